#pragma once
// The viewer's colour swatch button: a raised (or pressed) frame around a
// swatch of m_color, dotted when focused, without swatch when disabled.
// A click sends wxEVT_BUTTON; the owner sets m_color and repaints.

#include "viewer/model/DisplayItem.h"

#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/control.h>

#include <functional>

class wxColourData;

class CColorButton : public wxControl
{
public:
    CColorButton() = default;
    CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, const wxString& name = "ColorButton");
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, const wxString& name = "ColorButton");

    // Draws the button into rect as its state gives.
    void DrawItem(wxDC& dc, const wxRect& rect, bool pressed, bool focused, bool disabled);
    // The brush of m_color, made again only when the colour changed.
    const wxBrush& CtlColor();
    bool AcceptsFocus() const override { return IsEnabled(); }
    bool Enable(bool enable = true) override;

    // The toolkit's colour dialog starting at initial; IDOK with the chosen
    // colour in chosen, else IDCANCEL. Tests answer it through the hook.
    static int ChooseColor(wxWindow* parent, COLORREF initial, COLORREF& chosen);
    using DialogHook = std::function<int(wxColourData& data)>;
    static DialogHook SetDialogHook(DialogHook hook);

    static wxColour ToColour(COLORREF color) { return wxColour(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }
    static COLORREF FromColour(const wxColour& colour)
    {
        return COLORREF(colour.Red()) | COLORREF(colour.Green()) << 8 | COLORREF(colour.Blue()) << 16;
    }

    COLORREF m_color = 0x404040;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void SetPressed(bool pressed);
    void Click();

    bool m_pressed = false;
    bool m_tracking = false;
    wxBrush m_brush;
    COLORREF m_brushColor = 0;
    bool m_hasBrush = false;
};
