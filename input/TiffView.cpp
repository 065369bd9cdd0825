/*
 * Draws a document's picture in a window and lets the user put markers on it. Two rectangles
 * govern everything: the source in image pixels and the display in client pixels. Drawing maps the
 * first onto the second, and ClientToImage takes mouse positions the other way. A paint has the
 * document prepare its bitmap, scales it into a cached picture, adds border and markers, and
 * copies the result to the screen from a backing bitmap. The constructor makes no window, so
 * Create or SubclassDlgItem has to follow it.
 */
#include "input/TiffView.h"

#include "controls/PaintBehind.h"
#include "core/wx/ResourceModule.h"
#include "input/TiffDoc.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>

// The bitmap takes ownership of the mask, so it is not deleted here. A picture that fails to load
// comes back invalid, which SetMarkerIcon reports as false.
wxBitmap LoadMarkerBitmap(int id)
{
    wxBitmap b = LoadBitmapResource(id);
    if (b.IsOk())
        b.SetMask(new wxMask(b, wxColour(255, 0, 255)));
    return b;
}

wxCursor LoadPageCursor(int id, int hotX, int hotY)
{
    wxBitmap b = LoadBitmapResource(id);
    if (!b.IsOk())
        return wxCursor();
    // The hot spot travels as options of the image, which is why the bitmap is converted before
    // the cursor is made.
    wxImage image = b.ConvertToImage();
    image.SetMaskColour(255, 0, 255);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hotX);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hotY);
    return wxCursor(image);
}

CTiffView::CTiffView(bool scrolling) : m_bScrolling(scrolling) {}

CTiffView::~CTiffView() = default;

bool CTiffView::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    // With this style the background is not erased beforehand, so OnPaint has to cover the whole
    // client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    Bind(wxEVT_PAINT, &CTiffView::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CTiffView::OnLeftDown, this);
    // A second click soon after the first arrives as a double click.
    Bind(wxEVT_LEFT_DCLICK, &CTiffView::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CTiffView::OnLeftUp, this);
    Bind(wxEVT_SIZE, &CTiffView::OnSize, this);
    return true;
}

// Place, name and id are read while the control still exists, and it also serves as the anchor for
// the tab order, so it is destroyed last. If Create fails, the control stays in use.
bool CTiffView::SubclassDlgItem(wxWindow* control)
{
    if (!control || !control->GetParent())
        return false;
    const wxRect r = control->GetRect();
    const wxString name = control->GetName();
    const int id = control->GetId();
    wxWindow* parent = control->GetParent();
    if (!Create(parent, id, r.GetPosition(), r.GetSize()))
        return false;
    SetName(name);
    MoveAfterInTabOrder(control);
    control->Destroy();
    return true;
}

// Drops the cached picture but keeps rectangles already set, so an image of another size needs
// them set again by the caller. No repaint is requested.
void CTiffView::SetDocument(std::shared_ptr<CTiffDoc> doc)
{
    m_doc = std::move(doc);
    m_picture = wxBitmap();
    m_pictureOf = nullptr;
}

void CTiffView::SetDisplayRect(int left, int top, int right, int bottom, bool keepAspect)
{
    ViewRect r{left, top, right, bottom};
    const ViewRect source = GetSourceRect();
    const int w = right - left, h = bottom - top;
    if (keepAspect && w > 0 && h > 0 && source.Width() > 0 && source.Height() > 0) {
        // The axis with the larger ratio keeps its full length and the other is shrunk and
        // centred. A source of 400 x 200 in a 100 x 100 box gives 4 and 2, so the height becomes
        // 50, from top + 25 to top + 75. The source in force now is used, so set it before the
        // display.
        const float fx = float(source.Width()) / float(w);
        const float fy = float(source.Height()) / float(h);
        if (fx > fy) {
            const float ph = float(source.Height()) * (float(w) / float(source.Width()));
            r.top = top + h / 2 - int(ph / 2.0f);
            r.bottom = r.top + int(ph);
        } else {
            const float pw = float(source.Width()) * (float(h) / float(source.Height()));
            r.left = left + w / 2 - int(pw / 2.0f);
            r.right = r.left + int(pw);
        }
    }
    m_display = r;
    m_bDisplaySet = true;
}

int CTiffView::SetSourceRect(int left, int top, int right, int bottom, bool repaint)
{
    const int w = m_doc ? m_doc->GetImageWidth() : 0, h = m_doc ? m_doc->GetImageHeight() : 0;
    // On an image 400 wide, a span from -10 to 500 becomes 0 to 400. Without a document the size
    // counts as 0, so the document comes first.
    m_source = ViewRect{std::max(left, 0), std::max(top, 0), std::min(right, w), std::min(bottom, h)};
    m_bSourceSet = true;
    const int result = UpdateScrollBars();
    if (repaint)
        Refresh(false);
    return result;
}

ViewRect CTiffView::GetSourceRect() const
{
    if (m_bSourceSet)
        return m_source;
    return ViewRect{0, 0, m_doc ? m_doc->GetImageWidth() : 0, m_doc ? m_doc->GetImageHeight() : 0};
}

// The border is drawn outside the display rectangle, so a picture fitted in here leaves room for
// it: 100 x 80 with a border of 2 gives 2, 2 to 98, 78.
ViewRect CTiffView::GetInnerClientRect() const
{
    const wxSize s = GetClientSize();
    return ViewRect{m_nBorder, m_nBorder, s.x - m_nBorder, s.y - m_nBorder};
}

void CTiffView::SetOpaque(bool opaque) { m_bOpaque = opaque; }

bool CTiffView::SetBorder(const wxColour& colour, int width)
{
    if (!colour.IsOk())
        return false;
    m_borderColour = colour;
    m_nBorder = std::max(0, width);
    return true;
}

void CTiffView::SetCursorId(int id)
{
    if (id == 0) {
        m_cursor = wxCursor();
        SetCursor(wxNullCursor);
        return;
    }
    // Cursors and marker icons share their pictures; the hot spot of each
    // is where the picture's corner or centre is.
    const int hot[6][2] = {{30, 0}, {30, 30}, {0, 0}, {0, 30}, {15, 15}, {15, 15}};
    // Ids 1001 to 1005 take rows 0 to 4 and other ids the last row; 1002, for example, gets the
    // hot spot 30, 30.
    const int k = id >= 1001 && id <= 1005 ? id - 1001 : 5;
    m_cursor = LoadPageCursor(id, hot[k][0], hot[k][1]);
    SetCursor(m_cursor.IsOk() ? m_cursor : wxNullCursor);
}

bool CTiffView::SetMarkerIcon(int iconId, int hotX, int hotY, int marker)
{
    if (marker < 0 || marker > 3)
        return false;
    m_markers[marker].icon = LoadMarkerBitmap(iconId);
    m_markers[marker].hotX = hotX;
    m_markers[marker].hotY = hotY;
    return m_markers[marker].icon.IsOk();
}

// The point is filled in for a hidden marker too, so the result has to be checked before using it.
bool CTiffView::GetMarker(wxPoint& point, int marker) const
{
    if (marker < 0 || marker > 3)
        return false;
    point = wxPoint(m_markers[marker].x, m_markers[marker].y);
    return m_markers[marker].shown;
}

void CTiffView::SetMarker(int x, int y, int marker)
{
    if (marker < 0 || marker > 3)
        return;
    Marker& m = m_markers[marker];
    m.x = x;
    m.y = y;
    // The point -1, -1 hides the marker. This returns before the Refresh, so the mark goes with
    // the next paint.
    if (x == -1 && y == -1) {
        m.shown = false;
        return;
    }
    m.shown = true;
    Refresh(true);
}

int CTiffView::UpdateScrollBars()
{
    // Every view of the wizard is made without scrolling.
    return 0;
}

void CTiffView::ClientToImage(wxPoint& p) const
{
    const ViewRect s = GetSourceRect();
    const ViewRect d = m_display;
    if (d.Width() <= 0 || d.Height() <= 0)
        return;
    // With a display from 10 to 110 and a source from 0 to 400, client x 60 becomes (60 - 10) * 4
    // = 200. Nothing is clamped: a click beside the picture gives a point outside the source.
    p.x = int(double(p.x - d.left) * (double(s.Width()) / double(d.Width())) + s.left);
    p.y = int(double(p.y - d.top) * (double(s.Height()) / double(d.Height())) + s.top);
}

// Rectangles not chosen by a caller become the whole image at its own size. From then on they
// count as set and no longer follow the document.
void CTiffView::EnsureRects()
{
    const int w = m_doc ? m_doc->GetImageWidth() : 0, h = m_doc ? m_doc->GetImageHeight() : 0;
    if (!m_bDisplaySet) {
        m_display = ViewRect{0, 0, w, h};
        m_bDisplaySet = true;
    }
    if (!m_bSourceSet) {
        m_source = ViewRect{0, 0, w, h};
        m_bSourceSet = true;
    }
}

void CTiffView::RenderClient(wxDC& dc)
{
    const wxSize client = GetClientSize();
    // Drawn off-screen first, so the page behind costs no flicker even for
    // an opaque view; around its picture the page shows.
    if (!PaintParentBehind(this, dc, wxRect(client))) {
        dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxWHITE));
        dc.Clear();
    }
    if (!m_doc)
        return;
    // The first paint decodes the file here. If that fails there is no bitmap, and only the
    // background is drawn.
    m_doc->PrepareBitmap(&dc);
    if (!m_doc->HasBitmap())
        return;
    EnsureRects();
    const wxRect display = m_display.ToWx();
    if (display.IsEmpty())
        return;
    // The scaled picture is made again only when what it shows changed.
    const void* of = m_doc->GetDib().GetSafeHandle();
    // The display's position is not compared, as moving the picture needs no new scaling. The
    // section's handle stands for the image itself.
    if (!m_picture.IsOk() || m_pictureSource != m_source || m_pictureSize != display.GetSize() || m_pictureOf != of) {
        const wxImage image = m_doc->GetDib().Render(m_source.ToWx(), display.GetSize(), true);
        m_picture = image.IsOk() ? wxBitmap(image) : wxBitmap();
        m_pictureSource = m_source;
        m_pictureSize = display.GetSize();
        m_pictureOf = of;
    }
    if (!m_picture.IsOk())
        return;
    dc.DrawBitmap(m_picture, display.GetPosition());
    if (m_nBorder > 0) {
        dc.SetPen(wxPen(m_borderColour, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        wxRect r = display;
        // Each pass grows the frame outward by one pixel, so the border never covers the picture.
        for (int i = 0; i < m_nBorder; ++i) {
            r.Inflate(1);
            dc.DrawRectangle(r);
        }
    }
    const ViewRect s = m_source;
    if (s.Width() <= 0 || s.Height() <= 0)
        return;
    // An opaque view cuts marker icons at its border; otherwise they may hang over into the rest
    // of the window.
    const wxRect clip = m_bOpaque ? wxRect(display).Inflate(m_nBorder) : wxRect(client);
    dc.SetClippingRegion(clip);
    for (Marker& m : m_markers) {
        // The right and bottom edges are exclusive. A marker outside the source is skipped but
        // stays shown, so it returns once the source covers it again.
        if (!m.shown || !m.icon.IsOk() || m.x < s.left || m.x >= s.right || m.y < s.top || m.y >= s.bottom)
            continue;
        // With 400 source pixels drawn 100 wide, image point 200 lies 50 from the display's left
        // edge. Taking off the hot spot puts that spot of the icon, not its corner, on the point.
        m.offsetX = int(double(m.x - s.left) * (double(display.width) / double(s.Width())));
        m.offsetY = int(double(m.y - s.top) * (double(display.height) / double(s.Height())));
        dc.DrawBitmap(m.icon, display.x + m.offsetX - m.hotX, display.y + m.offsetY - m.hotY, true);
    }
    dc.DestroyClippingRegion();
}

void CTiffView::OnPaint(wxPaintEvent&)
{
    wxPaintDC out(this);
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0)
        return;
    if (!m_backing.IsOk() || m_backing.GetSize() != client)
        m_backing.Create(client);
    {
        // The inner block ends this DC, and with it the selection of m_backing, before the bitmap
        // is drawn to the window.
        wxMemoryDC mem(m_backing);
        RenderClient(mem);
    }
    out.DrawBitmap(m_backing, 0, 0);
}

void CTiffView::OnSize(wxSizeEvent& e)
{
    Refresh(false);
    e.Skip();
}

void CTiffView::OnLeftDown(wxMouseEvent& e)
{
    m_bPressed = true;
    // Without an icon for the active marker the press places nothing, but it still counts towards
    // a click.
    if (m_activeMarker >= 0 && m_activeMarker <= 3 && m_markers[m_activeMarker].icon.IsOk()) {
        Marker& m = m_markers[m_activeMarker];
        wxPoint p = e.GetPosition();
        ClientToImage(p);
        m.shown = true;
        m.x = p.x;
        m.y = p.y;
        Refresh(true);
    }
    e.Skip();
}

void CTiffView::OnLeftUp(wxMouseEvent& e)
{
    // The button this view replaces would tell its parent of the click.
    if (m_bPressed) {
        // A release whose press did not start in this view sends no click. The flag is cleared
        // before the handlers run, so one press gives one click.
        m_bPressed = false;
        // Carries the view's id, which SubclassDlgItem took from the control, so handlers bound to
        // that id receive it.
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    }
    e.Skip();
}
