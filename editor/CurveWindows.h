#pragma once
// The curve tool windows of the editor frame: the "Curves" palette, a
// notebook with the input-curve and output-curve pages, and the four curve
// windows that each hold one page on its own (input, output, and the two
// both-tables forms). Closing one with changes not applied asks whether to
// apply them; it then hides, never goes.

#include "editor/TweakToolWindow.h"

#include <wx/notebook.h>

class CCalibratePropertyPage;

// The pages of the palette; the frame's operations reach every page.
class CEditPropertySheet : public wxNotebook
{
public:
    CEditPropertySheet(wxWindow* parent);

    void AddCurvePage(CCalibratePropertyPage* page);
    CCalibratePropertyPage* GetCurvePage(int i) const;
    void ReloadPages();
    void SetupPageChannels();
    bool IsModified() const;
    void ApplyPages(bool updateView);
    // Asks messageId when a page holds changes; on Yes or OK applies them.
    // The answer, or 1 when nothing was asked.
    int PromptApply(unsigned messageId, unsigned style);
};

class CLutsEditFrame : public CTweakToolWindow
{
public:
    CLutsEditFrame(wxWindow* frame, int which, const wxString& title, const wxString& placementName,
                   bool closeBox);
    ~CLutsEditFrame() override;

    bool IsModified() const override;
    void ApplyChanges() override;
    void Reload(bool reset) override;

    CEditPropertySheet* GetSheet() const { return m_sheet; }

private:
    void FitToSheet();
    void OnClose(wxCloseEvent& event);

    CEditPropertySheet* m_sheet = nullptr;
};

// A curve page run as a window of its own; Enter and Escape never close it.
class CCurveDlgBase : public CTweakToolWindow
{
public:
    bool IsModified() const override;
    void ApplyChanges() override;
    void Reload(bool reset) override;

    CCalibratePropertyPage* GetPage() const { return m_page; }
    bool IsCreated() const { return m_created; }

protected:
    CCurveDlgBase(wxWindow* frame, int which, const wxString& placementName, bool closeBox,
                  CCalibratePropertyPage* page, bool activateMain);
    void FitToPage();
    void OnClose(wxCloseEvent& event);

    CCalibratePropertyPage* m_page = nullptr;
    bool m_created = false;
    bool m_activateMain = true;
};

class CInLutDlg : public CCurveDlgBase
{
public:
    CInLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox);
};

class COutLutDlg : public CCurveDlgBase
{
public:
    COutLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox);
    bool m_noCloseBox = false;
};

class CBothInLutDlg : public CCurveDlgBase
{
public:
    CBothInLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox);
};

class CBothOutLutDlg : public CCurveDlgBase
{
public:
    CBothOutLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox);
    bool m_noCloseBox = false;
};
