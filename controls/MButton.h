#pragma once
// A push button that shows one picture per state instead of a button face:
// 0 normal, 1 selected (pressed), 2 focused, 3 disabled, 4 hover, 5 pressed
// while focused. A click sends wxEVT_BUTTON with the button's id; Enter
// clicks it when it has a focused picture. Drawn over what its parent shows.

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/timer.h>

class CMButton : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CMButton);

public:
    enum { kNormal, kSelected, kFocused, kDisabled, kHover, kPressedFocused, kStates };

    CMButton();
    CMButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);
    ~CMButton() override;

    // "BITMAP" resources; 0 = none. Sizes the button to the normal picture.
    bool LoadBitmaps(int normal, int selected = 0, int focused = 0, int disabled = 0, int hover = 0,
                     int pressedFocused = 0);
    // "GZDATA" resources, the same way.
    bool LoadGzipBitmaps(int normal, int selected = 0, int focused = 0, int disabled = 0, int hover = 0,
                         int pressedFocused = 0);
    void SetStateBitmap(int state, const wxBitmap& bitmap);
    const wxBitmap& GetStateBitmap(int state) const;
    virtual void FreeBitmaps();
    // The home page's name for the same thing.
    void FreeStateBitmaps() { FreeBitmaps(); }
    void SizeToContent();
    void UpdateTipText(const wxString& text);
    void SetButtonCursor(const wxCursor& cursor);

    // The state the next paint shows (for tests).
    int GetDrawnState() const;
    bool IsHovering() const { return m_bHovering; }
    bool IsPressed() const { return m_bPressed; }

    bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }
    bool Enable(bool enable = true) override;

protected:
    virtual void DrawButton(wxDC& dc, int state);

private:
    void Init();
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent&);
    void OnKey(wxKeyEvent&);
    void OnFocus(wxFocusEvent&);
    // False when a handler destroyed the button.
    bool Click();

    wxBitmap m_bitmaps[kStates];
    wxCursor m_cursor;
    wxString m_tipText;
    bool m_bHovering = false;
    bool m_bPressed = false;
};
