#pragma once
// The editor frame's three small palettes for the coarse edits: colour
// adjust (the colour-balance page, zones on tabs), tone (the tone page) and
// "Editing Tools" (both pages over one background with one Apply). Each is
// a tool window of the frame: made hidden, shown and hidden by its command,
// reloaded when the document changes, and on closing it asks about changes
// not yet applied and then shows the document's values again.

#include "editor/TweakToolWindow.h"

#include <wx/panel.h>

class CColorBalancePage;
class CPalettePage;
class CTonePage;
class CTweakFrame;
class wxButton;
class wxKeyEvent;

// A palette holding one page: the frame's questions, Apply and reloads go to
// the page, and closing asks about changes not yet applied.
class COnePagePalette : public CTweakToolWindow
{
public:
    ~COnePagePalette() override;

    bool IsModified() const override;
    void ApplyChanges() override;
    void Reload(bool reset) override;

protected:
    COnePagePalette(CTweakFrame* frame, int which, const wxString& title, const wxString& placementName,
                    bool closeBox, unsigned closeQuestion);
    // Takes the page made for this palette (null when it could not be made).
    void HoldPage(CPalettePage* page);

private:
    void OnClose(wxCloseEvent& event);

    CPalettePage* m_held = nullptr;
    unsigned m_closeQuestion;
};

class CColorAdjustFrame : public COnePagePalette
{
public:
    CColorAdjustFrame(CTweakFrame* frame, int which, const wxString& title, const wxString& placementName,
                      bool closeBox);

    CColorBalancePage* m_page = nullptr;
};

class CToneFrame : public COnePagePalette
{
public:
    CToneFrame(CTweakFrame* frame, int which, const wxString& title, const wxString& placementName, bool closeBox);

    CTonePage* m_page = nullptr;
};

// The Editing Tools palette's background: the two pages' places, their
// labels and separators, and the one Apply.
class CComboToolPage : public wxPanel
{
public:
    enum : int
    {
        IDC_COMBO_APPLY = 5037,
        IDC_COMBO_PLACE_TONE = 5149,
        IDC_COMBO_PLACE_BALANCE = 5150,
        IDC_COMBO_SEP_TONE = 5151,
        IDC_COMBO_SEP_BOTTOM = 5153,
        IDC_COMBO_SEP_TONE2 = 5156,
        IDC_COMBO_COLOR_LABEL = 5159,
        IDC_COMBO_TONE_LABEL = 5160,
        IDD_EDITING_TOOLS = 5128,
    };

    bool Create(wxWindow* parent);
    // The placeholders fitted to a page of w x h pixels; the rest of the
    // page moves and widens with them.
    void FitBalancePlace(int w, int h);
    void FitTonePlace(int w, int h);

    wxWindow* m_sepTone2 = nullptr;
    wxWindow* m_labelTone = nullptr;
    wxWindow* m_sepTone = nullptr;
    wxButton* m_btnApply = nullptr;
    wxWindow* m_placeTone = nullptr;
    wxWindow* m_placeBalance = nullptr;
    wxWindow* m_sepBottom = nullptr;

private:
    void Grow(int dx, int dy);
};

class CComboToolDlgFrm : public CTweakToolWindow
{
public:
    CComboToolDlgFrm(CTweakFrame* frame, int which, const wxString& title, const wxString& placementName,
                     bool closeBox);
    ~CComboToolDlgFrm() override;

    bool IsModified() const override;
    void ApplyChanges() override;
    void Reload(bool reset) override;

    CColorBalancePage* m_balancePage = nullptr;
    CTonePage* m_tonePage = nullptr;
    CComboToolPage* m_comboPage = nullptr;

private:
    void OnClose(wxCloseEvent& event);
    void OnApply();
    void UpdateApply();
    CTweakFrame* m_editorFrame;
};
