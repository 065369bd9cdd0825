/*
 * Draws a horizontal scale with a marker at the position of a value. The scale picture is kept at
 * its own size in m_background, and a copy fitted to the client area in m_stretched; an overlay is
 * pasted into a temporary copy, which is then stretched again. Building the stretched picture also
 * sets m_dHScale and m_dVScale, which size the marker, so the background must be set before the
 * markers. The picture setters prepare bitmaps and request a repaint; OnPaint blends the marker
 * over the scale from the current value, range and enabled state.
 */
#include "controls/RangeReadoutCtrl.h"

#include "controls/DibSectionDraw.h"
#include "controls/RangeReadoutLayout.h"
#include "controls/TrendGraphAxis.h"
#include "core/wx/ResourceModule.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cstring>

wxIMPLEMENT_DYNAMIC_CLASS(CRangeReadoutCtrl, wxControl);

namespace {

// Image row y (top first) of a section, whichever way its rows are stored.
std::uint8_t* DibRow(const CDibSection& dib, int y)
{
    DibInfoHeader h;
    dib.GetInfoHeader(&h, sizeof h);
    // A positive biHeight means the rows are stored bottom-up: in a picture 22 rows high, image
    // row 0 is then memory row 21.
    const int memRow = h.biHeight > 0 ? dib.GetHeight() - 1 - y : y;
    return static_cast<std::uint8_t*>(dib.GetBits()) + static_cast<std::size_t>(memRow) * dib.GetStride();
}

bool Is24(const CDibSection& dib)
{
    return dib.GetSafeHandle() && dib.GetBits() && dib.GetBitsPerPixel() == 24;
}

} // namespace

bool LoadBitmap24(int resourceId, CDibSection& dib)
{
    // Emptied first, so a missing resource leaves no old picture behind for the caller to use.
    dib.DeleteObject();
    const ResourceBlock* block = FindResourceBlock("TIFFDATA", resourceId);
    if (!block || !LoadTiffResource(block->data, block->size, dib))
        return false;
    if (dib.GetBitsPerPixel() != 24)
    {
        dib.DeleteObject();
        return false;
    }
    return true;
}

CRangeReadoutCtrl::CRangeReadoutCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CRangeReadoutCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    // wxAutoBufferedPaintDC requires this style; OnPaint therefore has to cover the whole client
    // area itself, which its Clear does.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CRangeReadoutCtrl::OnPaint, this);
    return true;
}

void CRangeReadoutCtrl::DropPictures()
{
    m_background.DeleteObject();
    m_stretched.DeleteObject();
    m_marker.DeleteObject();
    m_disabledMarker.DeleteObject();
}

// Fits source to the client area: the whole picture is scaled by the height ratio, then only the
// columns between a and b are stretched or shrunk to reach the client width. On failure dest is
// left empty.
bool CRangeReadoutCtrl::StretchToClient(const CDibSection& source, CDibSection& dest, int a, int b) const
{
    dest.DeleteObject();
    if (!Is24(source))
        return false;
    const wxSize client = GetClientSize();
    // A picture that already fits is copied as it is, so a and b are not even checked here.
    if (source.GetWidth() == client.x && source.GetHeight() == client.y)
    {
        dest.CopyFrom(source);
        return dest.GetSafeHandle() != nullptr;
    }
    RRStretchPlan plan;
    if (!RangePlanStretch(client.x, client.y, source.GetWidth(), source.GetHeight(), a, b, plan))
        return false;
    CDibSection scaled;
    if (!scaled.CreateScaled(source.GetSafeHandle(), plan.width, plan.height) || !Is24(scaled) ||
        scaled.GetHeight() != client.y || !dest.Create24(client.x, client.y))
    {
        dest.DeleteObject();
        return false;
    }
    bool ok = true;
    // One row per call, with stride 0 and height 1, because DibRow has to find each row: the two
    // sections may store their rows in opposite orders.
    for (int y = 0; y < client.y && ok; ++y)
        ok = StretchMiddleBand(DibRow(scaled, y), scaled.GetWidth(), 0, DibRow(dest, y), client.x, 0, 1, 3,
                               plan.leftEnd, plan.rightEnd);
    if (!ok)
        dest.DeleteObject();
    return ok;
}

bool CRangeReadoutCtrl::BuildStretchedBackground(const CDibSection& source, int leftEnd, int rightEnd)
{
    // Dropped before the attempt, so after a failure HasStretchedBackground is false and OnPaint
    // shows just the parent's colour.
    m_stretched.DeleteObject();
    if (!StretchToClient(source, m_stretched, leftEnd, rightEnd))
        return false;
    const wxSize client = GetClientSize();
    // These are ratios to the unscaled source: a 384 by 44 picture in a 192 by 22 client gives 0.5
    // for both. MakeMarkerBitmap applies them to the marker pictures.
    m_dHScale = static_cast<double>(client.x) / source.GetWidth();
    m_dVScale = static_cast<double>(client.y) / source.GetHeight();
    m_nLeftEnd = leftEnd;
    m_nRightEnd = rightEnd;
    Refresh();
    return true;
}

bool CRangeReadoutCtrl::SetBackgroundDib(const CDibSection& picture, int leftEnd, int rightEnd)
{
    m_background.DeleteObject();
    if (!Is24(picture))
        return false;
    m_background.CopyFrom(picture);
    if (!BuildStretchedBackground(m_background, leftEnd, rightEnd))
    {
        m_background.DeleteObject();
        return false;
    }
    return true;
}

bool CRangeReadoutCtrl::SetBackgroundBitmap(int resourceId, int leftEnd, int rightEnd)
{
    CDibSection picture;
    if (!LoadBitmap24(resourceId, picture))
    {
        m_background.DeleteObject();
        return false;
    }
    return SetBackgroundDib(picture, leftEnd, rightEnd);
}

bool CRangeReadoutCtrl::OverlayDibRect(const CDibSection& band, const wxRect& rectIn)
{
    if (!Is24(m_background) || !Is24(band))
        return false;
    wxRect rect = rectIn;
    // A rectangle dragged leftwards or upwards is turned round: x 50 with width -20 becomes x 30
    // with width 20.
    if (rect.width < 0)
    {
        rect.x += rect.width;
        rect.width = -rect.width;
    }
    if (rect.height < 0)
    {
        rect.y += rect.height;
        rect.height = -rect.height;
    }
    // GetRight and GetBottom name the last pixel inside the rectangle, hence >= against the width
    // and height. The check keeps the memcpy below within the picture.
    if (rect.IsEmpty() || rect.x < 0 || rect.y < 0 || rect.GetRight() >= m_background.GetWidth() ||
        rect.GetBottom() >= m_background.GetHeight())
        return false;
    CDibSection scaled, copy;
    if (!scaled.CreateScaled(band.GetSafeHandle(), rect.width, rect.height) || !Is24(scaled))
        return false;
    // Pasting into a copy keeps m_background free of bands, so a second overlay replaces the first
    // instead of adding to it.
    copy.CopyFrom(m_background);
    if (!Is24(copy))
        return false;
    for (int y = 0; y < rect.height; ++y)
        std::memcpy(DibRow(copy, rect.y + y) + static_cast<std::size_t>(rect.x) * 3, DibRow(scaled, y),
                    static_cast<std::size_t>(rect.width) * 3);
    return BuildStretchedBackground(copy, m_nLeftEnd, m_nRightEnd);
}

bool CRangeReadoutCtrl::OverlayBitmapRect(int resourceId, const wxRect& rect)
{
    CDibSection band;
    if (!Is24(m_background) || !LoadBitmap24(resourceId, band))
        return false;
    return OverlayDibRect(band, rect);
}

// Turns a 24-bit picture into a 32-bit marker: pixels of the key colour become transparent, the
// rest opaque, then the result is scaled like the background. Without a stretched background there
// is no valid scale, so it fails.
bool CRangeReadoutCtrl::MakeMarkerBitmap(CDibSection& dest, const CDibSection& picture, std::uint32_t key) const
{
    dest.DeleteObject();
    if (!HasStretchedBackground() || !Is24(picture))
        return false;
    const int w = picture.GetWidth(), h = picture.GetHeight();
    CDibSection keyed;
    if (!keyed.Create32(w, h))
        return false;
    for (int y = 0; y < h; ++y)
    {
        const std::uint8_t* s = DibRow(picture, y);
        std::uint8_t* d = DibRow(keyed, y);
        for (int x = 0; x < w; ++x, s += 3, d += 4)
        {
            // Blue is stored first, so the key reads 0xRRGGBB: the bytes 0, 0, 255 make 0xFF0000,
            // pure red.
            const std::uint32_t value = s[0] | (s[1] << 8) | (s[2] << 16);
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = value == key ? 0 : 255;
        }
    }
    // At least one pixel, so that a small marker in a small control does not round down to
    // nothing.
    const int sw = std::max(1, static_cast<int>(RoundHalfAway(w * m_dHScale)));
    const int sh = std::max(1, static_cast<int>(RoundHalfAway(h * m_dVScale)));
    if (!dest.CreateScaled(keyed.GetSafeHandle(), sw, sh) || dest.GetBitsPerPixel() != 32)
    {
        dest.DeleteObject();
        return false;
    }
    // OnPaint adds the marker's colours without weighting them by alpha, so they must be
    // multiplied by it here.
    dest.PremultiplyAlpha();
    return true;
}

bool CRangeReadoutCtrl::SetMarkerDibs(const CDibSection& marker, std::uint32_t keyColour, const CDibSection* disabled)
{
    m_marker.DeleteObject();
    m_disabledMarker.DeleteObject();
    // The two markers are built independently: one may fail and the other still be used, and the
    // result is true if either succeeded.
    const bool a = MakeMarkerBitmap(m_marker, marker, keyColour);
    const bool b = disabled && MakeMarkerBitmap(m_disabledMarker, *disabled, keyColour);
    Refresh();
    return a || b;
}

bool CRangeReadoutCtrl::SetMarkerBitmaps(int resourceId, std::uint32_t keyColour, int disabledResourceId)
{
    CDibSection marker, disabled;
    LoadBitmap24(resourceId, marker);
    const bool haveDisabled = disabledResourceId != 0 && LoadBitmap24(disabledResourceId, disabled);
    return SetMarkerDibs(marker, keyColour, haveDisabled ? &disabled : nullptr);
}

void CRangeReadoutCtrl::SetValue(double value)
{
    if (value == m_dValue)
        return;
    m_dValue = value;
    // Refresh only marks the control as dirty; Update then paints before returning, so the new
    // value shows even while the caller keeps the event loop busy.
    Refresh();
    Update();
}

void CRangeReadoutCtrl::ShowMarker(bool show)
{
    if (show == m_bShowMarker)
        return;
    m_bShowMarker = show;
    Refresh();
    Update();
}

bool CRangeReadoutCtrl::Enable(bool enable)
{
    const bool changed = wxControl::Enable(enable);
    // The enabled state decides which marker is drawn, so a change needs a repaint.
    Refresh();
    Update();
    return changed;
}

wxPoint CRangeReadoutCtrl::ClientToBitmapPoint(const wxPoint* p) const
{
    if (!p || !Is24(m_background))
        return wxPoint(0, 0);
    const wxSize client = GetClientSize();
    int bx = 0, by = 0;
    RangeClientToBitmapPoint(p->x, p->y, client.x, client.y, m_background.GetWidth(), m_background.GetHeight(),
                             m_nLeftEnd, m_nRightEnd, bx, by);
    return wxPoint(bx, by);
}

wxRect CRangeReadoutCtrl::GetMarkerRect() const
{
    // IsThisEnabled looks at the control's own state: disabling just a parent keeps the normal
    // marker. OnPaint must choose by the same test, as it reads the marker's pixels using this
    // rectangle's size.
    const CDibSection& marker = !IsThisEnabled() && HasDisabledMarker() ? m_disabledMarker : m_marker;
    if (!marker.GetSafeHandle())
        return wxRect();
    const wxSize client = GetClientSize();
    const RRRect r =
        RangeMarkerRect(client.x, client.y, m_dValue, m_dMin, m_dMax, marker.GetWidth(), marker.GetHeight());
    return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CRangeReadoutCtrl::OnPaint(wxPaintEvent&)
{
    ++m_paintCount;
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxWHITE));
    dc.Clear();
    const CDibSection& marker = !IsThisEnabled() && HasDisabledMarker() ? m_disabledMarker : m_marker;
    // A marker picture is required even when ShowMarker(false) hides it; without one the scale is
    // not drawn either.
    if (!HasStretchedBackground() || !marker.GetSafeHandle() || client.x <= 0 || client.y <= 0)
        return;
    wxImage picture = DibSectionToImage(m_stretched, wxRect(0, 0, m_stretched.GetWidth(), m_stretched.GetHeight()));
    if (!picture.IsOk())
        return;
    // After a resize m_stretched still has its earlier size. It is rescaled as a whole for this
    // paint, ends included, and the stored section stays unchanged.
    if (picture.GetWidth() != client.x || picture.GetHeight() != client.y)
        picture.Rescale(client.x, client.y, wxIMAGE_QUALITY_BILINEAR);
    if (m_bShowMarker)
    {
        const wxRect r = GetMarkerRect();
        unsigned char* rgb = picture.GetData();
        for (int y = 0; y < r.height; ++y)
        {
            const int py = r.y + y;
            // A marker taller than the client starts at a negative row, so pixels outside the
            // picture are skipped.
            if (py < 0 || py >= client.y)
                continue;
            const std::uint8_t* m = DibRow(marker, y);
            for (int x = 0; x < r.width; ++x, m += 4)
            {
                const int px = r.x + x;
                if (px < 0 || px >= client.x)
                    continue;
                unsigned char* d = rgb + (static_cast<std::size_t>(py) * client.x + px) * 3;
                const int inv = 255 - m[3];
                // Premultiplied "over" blend, swapping the marker's blue-first order to the
                // image's red-first. With alpha 128, marker 100 and scale 200: 100 + 200 * 127 /
                // 255 = 199.
                d[0] = static_cast<unsigned char>(std::min(255, m[2] + d[0] * inv / 255));
                d[1] = static_cast<unsigned char>(std::min(255, m[1] + d[1] * inv / 255));
                d[2] = static_cast<unsigned char>(std::min(255, m[0] + d[2] * inv / 255));
            }
        }
    }
    dc.DrawBitmap(wxBitmap(picture), 0, 0);
}
