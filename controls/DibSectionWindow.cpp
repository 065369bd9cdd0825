/*
 * Paints in two passes: the erase handler fills the clipped client area with white, then the paint
 * handler puts the scaled picture over it. Size and place are worked out anew by PictureRect for
 * each paint, so no layout is stored. SetDibSection only swaps the pointer and asks for a repaint;
 * nothing here deletes a bitmap, so the caller must keep it alive while it is shown.
 */
#include "controls/DibSectionWindow.h"

#include "controls/DibSectionDraw.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <cmath>

CDibSectionWindow::CDibSectionWindow() = default;

CDibSectionWindow::CDibSectionWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxString& name)
{
    Create(parent, id, pos, size, style, name);
}

bool CDibSectionWindow::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name)
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    // A new size moves and rescales the whole picture, so repainting just the uncovered strip
    // would leave old pixels behind.
    if (!wxWindow::Create(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name))
        return false;
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &CDibSectionWindow::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CDibSectionWindow::OnEraseBkgnd, this);
    return true;
}

CDibSection* CDibSectionWindow::SetDibSection(CDibSection* dib)
{
    CDibSection* previous = m_dib;
    m_dib = dib;
    // The bitmap may be set before Create, when there is no window to refresh yet.
    if (GetHandle())
        Refresh(true);
    return previous;
}

wxRect CDibSectionWindow::PictureRect(const wxSize& client) const
{
    if (!m_dib || m_dib->GetWidth() < 1 || m_dib->GetHeight() < 1 || client.x < 1 || client.y < 1)
        return wxRect();
    const double W = m_dib->GetWidth(), H = m_dib->GetHeight();
    const double CW = client.x, CH = client.y;
    // The picture is taller in proportion than the client, so the height fills and the width
    // follows: 100x200 in 300x300 becomes floor(300 / 2) = 150 wide at x = 75.
    if (H / W > CH / CW) {
        const int width = static_cast<int>(std::floor(CH / (H / W)));
        return wxRect((client.x - width) / 2, 0, width, client.y);
    }
    const int height = static_cast<int>(std::floor(CW * H / W));
    return wxRect(0, (client.y - height) / 2, client.x, height);
}

void CDibSectionWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxRect where = PictureRect(GetClientSize());
    if (where.IsEmpty())
        return;
    // Smooth scaling stands in for DrawDib's halftoning.
    wxImage image = DibSectionToImage(*m_dib, wxRect(0, 0, m_dib->GetWidth(), m_dib->GetHeight()));
    if (!image.IsOk())
        return;
    image.Rescale(where.width, where.height, wxIMAGE_QUALITY_HIGH);
    dc.DrawBitmap(wxBitmap(image), where.x, where.y, false);
}

void CDibSectionWindow::OnEraseBkgnd(wxEraseEvent& event)
{
    wxDC* dc = event.GetDC();
    if (!dc)
        return;
    wxCoord x = 0, y = 0, w = 0, h = 0;
    dc->GetClippingBox(&x, &y, &w, &h);
    wxRect area = wxRect(GetClientSize());
    if (w > 0 && h > 0)
        area.Intersect(wxRect(x, y, w, h));
    dc->SetPen(*wxTRANSPARENT_PEN);
    dc->SetBrush(*wxWHITE_BRUSH);
    dc->DrawRectangle(area);
}
