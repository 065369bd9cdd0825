#pragma once
// A button with a picture per state and an optional caption. It can fit its
// pictures to its size, blend 32-bit pictures with alpha over what its parent
// shows, and act as a check box or as a radio button in a group. Pictures
// come from "TIFFDATA" resources.
//
// Hover changes reach the parent as wxEVT_QUAREL_TMB_NOTIFY with the code
// (GetInt) 257 when the mouse has entered and 258 when it has left.

#include "input/imageformats/DibSection.h"

#include <wx/panel.h>

wxDECLARE_EVENT(wxEVT_QUAREL_TMB_NOTIFY, wxCommandEvent);

enum : unsigned {
    TMB_TEXT_AFTER_PICTURE = 0x1,
    TMB_KEEP_PROPORTIONS = 0x10,
    TMB_ERASE_BACKGROUND = 0x40,
    TMB_NO_PARENT_REDRAW = 0x80,
    TMB_FIT_PICTURES = 0x200,
    TMB_DRAW_DISABLED = 0x400,
    TMB_TEXT_LEFT = 0x2000,
    TMB_NO_TEXT = 0x4000,
    TMB_KEEP_PICTURES = 0x10000,
    TMB_TOGGLE = 0x100000,
    TMB_RADIO = 0x200000,
    TMB_AUTO_RADIO = 0x400000,
};

class CTextMButton : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CTextMButton);

public:
    enum { kNormal, kSelected, kFocused, kDisabled, kHover, kPressedFocused, kStates };
    enum { kNotifyEnter = 257, kNotifyLeave = 258 };

    CTextMButton();
    CTextMButton(wxWindow* parent, wxWindowID id, const wxString& caption = wxString(),
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~CTextMButton() override;

    bool LoadTiffBitmaps(int normal, int selected = 0, int focused = 0, int disabled = 0, int hover = 0,
                         int pressedFocused = 0);
    // A copy of the picture becomes the state's picture; not fitted.
    bool SetStateBitmap(int state, const CDibSection& picture);
    void SetTMBStyle(unsigned clear, unsigned set, bool redraw);
    unsigned GetTMBStyle() const { return m_nStyle; }
    void SetCheck(bool checked, bool redraw);
    bool GetCheck() const { return m_bChecked; }
    virtual void FreeStateBitmaps();
    void FitPictures();
    // Starts a group of radio buttons (the next group starts at the next
    // button that has it).
    void SetGroupStart(bool start) { m_bGroupStart = start; }
    bool IsGroupStart() const { return m_bGroupStart; }
    void SetHotFont(const wxFont& font) { m_hotFont = font; }
    void SetTextRect(const wxRect& rect) { m_textRect = rect; }

    // What the next paint shows (for tests).
    int GetDrawnState() const;
    wxRect GetPictureRect() const;
    const CDibSection* GetCurrentPicture(int state) const { return state >= 0 && state < kStates ? m_pCurrent[state] : nullptr; }
    bool IsHovering() const { return m_bHovering; }

    bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_strCaption; }

protected:
    virtual void DrawButton(wxDC& dc, int state);

private:
    void Init();
    void Attach(int state, const CDibSection& picture);
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent&);
    void OnKey(wxKeyEvent&);
    // False when a handler destroyed the button.
    bool Clicked();
    void AutoRadioDeselect();
    void NotifyHover();

    unsigned m_nStyle = TMB_FIT_PICTURES;
    bool m_bHovering = false;
    bool m_bPressed = false;
    bool m_bChecked = false;
    bool m_bHoverNotified = false;
    bool m_bGroupStart = false;
    wxFont m_hotFont;
    wxRect m_textRect;
    wxString m_strCaption;
    CDibSection m_source[kStates];
    CDibSection m_prepared[kStates];
    const CDibSection* m_pCurrent[kStates] = {};
};
