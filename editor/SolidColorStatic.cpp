/*
 * Paints a borderless panel in one colour, redrawing it only when SetColor brings a different
 * value.
 */
#include "editor/SolidColorStatic.h"

#include <wx/dcclient.h>

namespace {

wxColour FromColorRef(std::uint32_t c)
{
    // Red sits in the lowest byte, so 0x0000FF is red and 0xFF0000 blue.
    return wxColour(static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>((c >> 8) & 0xFF),
                    static_cast<unsigned char>((c >> 16) & 0xFF));
}

} // namespace

CSolidColorStatic::CSolidColorStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CSolidColorStatic::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    // Turns off the separate background erase, which avoids flicker; OnPaint must therefore cover
    // the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPanel::Create(parent, id, pos, size, wxBORDER_NONE))
        return false;
    Bind(wxEVT_PAINT, &CSolidColorStatic::OnPaint, this);
    return true;
}

void CSolidColorStatic::SetColor(std::uint32_t colour)
{
    if (colour == color)
        return;
    color = colour;
    Refresh(false);
}

void CSolidColorStatic::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxColour c = FromColorRef(color);
    dc.SetBrush(wxBrush(c));
    // The pen matches the brush, otherwise the rectangle would get an outline in another colour.
    dc.SetPen(wxPen(c));
    dc.DrawRectangle(GetClientRect());
}
