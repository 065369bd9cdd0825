/*
 * Paints a flat swatch from one packed colour. SetColorFromLab ends in SetColor, which drops the
 * top byte and asks for a repaint, and OnPaint takes its fill from GetShownColour, so a caller's
 * query matches the drawn face.
 */
#include "controls/ColorControl.h"

#include "core/ColorMath.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

wxIMPLEMENT_DYNAMIC_CLASS(CColorControl, wxControl);

CColorControl::CColorControl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CColorControl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    // With this style wx erases nothing first, so OnPaint has to cover the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CColorControl::OnPaint, this);
    return true;
}

void CColorControl::SetColor(std::uint32_t colour)
{
    m_color = colour & 0xFFFFFF;
    Refresh();
}

void CColorControl::SetColorFromLab(double L, double a, double b)
{
    const double lab[3] = {L, a, b};
    std::uint8_t rgb[3] = {0, 0, 0};
    LabToRgbBytes(lab, rgb, 1.8);
    // Red goes into the low byte: bytes 255, 128, 0 pack to 0x0080FF.
    SetColor(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
}

wxColour CColorControl::GetShownColour() const
{
    // IsThisEnabled ignores the parents' state, so only disabling the swatch itself greys it.
    if (!IsThisEnabled())
        return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    return wxColour(m_color & 0xFF, (m_color >> 8) & 0xFF, (m_color >> 16) & 0xFF);
}

void CColorControl::OnPaint(wxPaintEvent&)
{
    // wx draws device RGB: colour management is off either way here.
    wxPaintDC dc(this);
    const wxRect r = GetClientRect();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(GetShownColour()));
    dc.DrawRectangle(r);
}

bool IsPaletteDisplay()
{
    return wxDisplayDepth() == 8;
}
