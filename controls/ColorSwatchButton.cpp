/*
 * Keeps one packed display colour, draws it as a circle or rectangle, and turns a left-button
 * release inside itself into wxEVT_BUTTON. SetColorValue tries the held converter first and
 * otherwise uses SetColorValueDirect, whose formula depends on the record's kind.
 * SetDisplayProfile keeps a converter only if it reports RGB output, and owns one reference to it
 * until it is replaced or the control is destroyed.
 */
#include "controls/ColorSwatchButton.h"

#include "core/ColorMath.h"
#include "core/ColorValue.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr std::uint32_t kRgbSpace = 0x52474220; // 'RGB '
std::uint32_t Rgb(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
} // namespace

CColorSwatchButton::CColorSwatchButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

CColorSwatchButton::~CColorSwatchButton()
{
    if (m_pConverter)
        m_pConverter->Release();
}

bool CColorSwatchButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CColorSwatchButton::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (GetClientRect().Contains(e.GetPosition()) && IsEnabled()) {
            wxCommandEvent clicked(wxEVT_BUTTON, GetId());
            clicked.SetEventObject(this);
            ProcessWindowEvent(clicked);
        }
    });
    return true;
}

void CColorSwatchButton::Invalidate()
{
    // The colour may be set on a default-constructed object before Create, when there is no window
    // to repaint.
    if (GetHandle())
        Refresh(true);
}

void CColorSwatchButton::SetColor(std::uint32_t colour)
{
    m_crColor = colour & 0xFFFFFF;
    Invalidate();
}

BOOL CColorSwatchButton::SetColorValue(const ColorValue* value)
{
    if (!value)
        return FALSE;
    if (m_pConverter) {
        // Lab doubles are rewritten as 16-bit Lab in place, so a copy is used to leave the
        // caller's record unchanged.
        ColorValue source = *value;
        if (source.kind == ColorKind::LabDouble)
            LabToLab16(&source, &source);
        ColorValue out{};
        if (SUCCEEDED(m_pConverter->TranslateColors(&source, 1, &out, 0))) {
            // High bytes of the three 16-bit channels.
            m_crColor = Rgb(out.channels[1], out.channels[3], out.channels[5]);
            Invalidate();
            return TRUE;
        }
    }
    // A failed translation also ends up here, so FALSE means a null value or a kind the fixed
    // formulas do not know.
    return SetColorValueDirect(value);
}

BOOL CColorSwatchButton::SetColorValueDirect(const ColorValue* value)
{
    if (!value)
        return FALSE;
    switch (value->kind) {
    case ColorKind::Rgb16:
        // Each channel is a low byte followed by its high byte, so 0x8040 is shown as 0x80.
        m_crColor = Rgb(value->channels[1], value->channels[3], value->channels[5]);
        break;
    case ColorKind::RgbDouble: {
        int c[3];
        for (int i = 0; i < 3; ++i) {
            // Values are truncated and masked, not clamped: 300.7 becomes 300 & 0xFF = 44.
            // Infinite, NaN or huge values become 0.
            const double v = ColorValueGetDouble(*value, i);
            // Out-of-range doubles must not reach the integer conversion.
            c[i] = std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int>(std::trunc(v)) & 0xFF : 0;
        }
        m_crColor = Rgb(c[0], c[1], c[2]);
        break;
    }
    case ColorKind::Cmyk16: {
        const int c = value->channels[1], m = value->channels[3], y = value->channels[5], k = value->channels[7];
        // Black is subtracted from every channel with a floor at 0: c=100, m=0, y=200, k=80 gives
        // 75, 175, 0.
        m_crColor = Rgb(std::max(0, 255 - c - k), std::max(0, 255 - m - k), std::max(0, 255 - y - k));
        break;
    }
    case ColorKind::LabDouble: {
        const double lab[3] = {ColorValueGetDouble(*value, 0), ColorValueGetDouble(*value, 1),
                               ColorValueGetDouble(*value, 2)};
        std::uint8_t rgb[3] = {0, 0, 0};
        LabToRgbBytes(lab, rgb, 1.8);
        m_crColor = Rgb(rgb[0], rgb[1], rgb[2]);
        break;
    }
    default:
        // An unknown kind leaves the old colour in place and causes no repaint.
        return FALSE;
    }
    Invalidate();
    return TRUE;
}

void CColorSwatchButton::SetDisplayProfile(ICmsColorConverter* converter)
{
    if (!converter)
        return;
    // Taking the new reference before releasing the old one keeps the object alive when the same
    // converter is passed again.
    converter->AddRef();
    if (m_pConverter)
        m_pConverter->Release();
    m_pConverter = converter;
    std::uint32_t space = 0;
    // SetColorValue reads the output as R, G, B, so any other space is refused. The previous
    // converter is already released by then, which leaves the fixed formulas in use.
    if (FAILED(m_pConverter->GetColorSpaces(&m_dwConverterValue, &space)) || space != kRgbSpace) {
        m_pConverter->Release();
        m_pConverter = nullptr;
    }
}

void CColorSwatchButton::DrawItem(wxDC& dc, const wxRect& rect)
{
    const wxColour colour(m_crColor & 0xFF, (m_crColor >> 8) & 0xFF, (m_crColor >> 16) & 0xFF);
    const wxBrush brush(colour);
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    if (m_bRound) {
        // Without an outline the edge is drawn in the fill colour.
        dc.SetPen(m_bOutline ? *wxBLACK_PEN : wxPen(colour, 1));
        dc.SetBrush(brush);
        dc.DrawEllipse(rect);
    } else if (m_bOutline) {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(brush);
        dc.DrawRectangle(rect);
    } else {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(brush);
        dc.DrawRectangle(rect);
    }
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

void CColorSwatchButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // The corners around a circle show the parent's background, so they blend with the
    // surroundings.
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();
    DrawItem(dc, GetClientRect());
}
