/*
 * Shows one side of the document's picture in a scrolling, zooming canvas under an optional title
 * strip: CTweakView the before side, CTweakViewMod the after side. Mouse, key and scroll events of
 * the canvas are handled by the view, which changes the document's shared m_zoom or its own
 * m_scroll. The document's updates come back through Link into OnDocumentUpdate, which recomputes
 * the scroll range, repaints or rebuilds the title. Views of one document follow each other
 * through SendToOthers and ScrollBoth. Scroll positions count zoomed image pixels and are clamped
 * against m_total, so that extent must be current before a position is set.
 */
#include "editor/TweakView.h"

#include "controls/Dib.h"
#include "core/wx/ProfileDisplayName.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/ZoomDlg.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/docview.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

// ---- the document's side ---------------------------------------------------------------

// What the document knows of a view: its updates and its client size.
class CTweakView::Link : public wxView, public ITweakViewArea
{
public:
    // The view must outlive its link; DetachDocument deletes the link.
    explicit Link(CTweakView* view) : m_view(view) {}
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override
    {
        // A missing hint becomes 0, which OnDocumentUpdate takes as a general refresh, and a
        // sender that is not a Link becomes null.
        auto* h = dynamic_cast<CTweakUpdateHint*>(hint);
        auto* from = dynamic_cast<Link*>(sender);
        m_view->OnDocumentUpdate(from ? from->m_view : nullptr, h ? h->m_hint : 0, h ? h->m_pObject : nullptr);
    }
    wxSize GetViewClientSize() const override { return m_view->GetCanvasClientSize(); }
    CTweakView* View() const { return m_view; }

private:
    CTweakView* m_view;
};

// ---- the title strip -------------------------------------------------------------------

class CTweakView::Strip : public wxWindow
{
public:
    Strip(wxWindow* parent, bool thin) : wxWindow(parent, wxID_ANY)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        if (thin)
            font = font.Smaller();
        SetFont(font);
        // The font must be set first, since GetCharHeight measures it. In the normal strip a
        // 16-pixel font gives 24 pixels, and the text is then drawn with 4 above and 4 below.
        m_height = GetCharHeight() + (thin ? 4 : 8);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            const wxSize size = GetClientSize();
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(0, 0, size.x, size.y);
            dc.SetFont(GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT));
            dc.SetClippingRegion(0, 0, size.x, size.y);
            dc.DrawText(GetLabel(), 4, (size.y - dc.GetCharHeight()) / 2);
        });
    }
    int StripHeight() const { return m_height; }

private:
    int m_height = 0;
};

// ---- the image canvas ------------------------------------------------------------------

class CTweakView::Canvas : public wxWindow
{
public:
    explicit Canvas(CTweakView* view)
        : wxWindow(view, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxBORDER_NONE)
    {
        // Every pixel is painted: no erasing first.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        // These handlers run on the view, the canvas's parent, so they must take sizes, focus and
        // capture from m_canvas and not from the view itself.
        Bind(wxEVT_PAINT, &CTweakView::OnPaint, view);
        Bind(wxEVT_LEFT_DOWN, &CTweakView::OnLeftDown, view);
        // wxWidgets sends a double click in place of the second press; without this line, fast
        // zoom clicks would lose steps.
        Bind(wxEVT_LEFT_DCLICK, &CTweakView::OnLeftDown, view);
        Bind(wxEVT_MOTION, &CTweakView::OnMouseMove, view);
        Bind(wxEVT_LEFT_UP, &CTweakView::OnLeftUp, view);
        Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTweakView::OnCaptureLost, view);
        Bind(wxEVT_MOUSEWHEEL, &CTweakView::OnWheel, view);
        Bind(wxEVT_SIZE, [view](wxSizeEvent& e) {
            view->AdjustScrollbars();
            e.Skip();
        });
        Bind(wxEVT_ENTER_WINDOW, [view](wxMouseEvent& e) {
            view->UpdateCursor();
            e.Skip();
        });
        // The modifier keys change the tool in force.
        auto keys = [view](wxKeyEvent& e) {
            view->UpdateCursor();
            e.Skip();
        };
        Bind(wxEVT_KEY_DOWN, keys);
        Bind(wxEVT_KEY_UP, keys);
        // Any button makes the view the one the frame's commands go to.
        Bind(wxEVT_RIGHT_DOWN, [this, view](wxMouseEvent& e) {
            view->Activate();
            SetFocus();
            e.Skip();
        });
        Bind(wxEVT_SET_FOCUS, [view](wxFocusEvent& e) {
            view->Activate();
            e.Skip();
        });
        Bind(wxEVT_SCROLLWIN_TOP, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_BOTTOM, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_LINEUP, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_LINEDOWN, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_PAGEUP, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CTweakView::OnScroll, view);
        Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CTweakView::OnScroll, view);
    }
};

// ---- cursors ---------------------------------------------------------------------------

namespace {

// Picture ids and hot spots of the tools' cursors (32 x 32, magenta is
// transparent).
struct CursorPicture
{
    int id;
    int hotX, hotY;
};
// The index is the tool number given to GetTweakToolCursor, so the order must match the kTool
// values.
constexpr CursorPicture kCursorPictures[5] = {
    {5133, 1, 1},   // none: the arrow
    {5117, 15, 15}, // grab
    {5116, 12, 12}, // zoom in: the lens's centre
    {5114, 12, 12}, // zoom out
    {5115, 2, 29},  // eyedropper: the tip
};

// Filled on demand and kept for the rest of the run; null means not made yet, or that the picture
// was missing.
wxCursor* g_cursors[5] = {};

// Null when the picture is not there (no resources yet).
wxCursor* MakeCursor(const CursorPicture& picture)
{
    wxBitmap bitmap = LoadBitmapResource(picture.id);
    if (!bitmap.IsOk())
        return nullptr;
    wxImage image = bitmap.ConvertToImage();
    // Mask and hot spot must be in the image before the cursor is built from it.
    image.SetMaskColour(255, 0, 255);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, picture.hotX);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, picture.hotY);
    return new wxCursor(image);
}

// Shared by all views: the one that last got a button press or the focus. It is a raw pointer, so
// the destructor clears it when that view goes.
CTweakView* g_activeView = nullptr;

} // namespace

void LoadTweakToolCursors()
{
    // Cursors need the display; without it (or without the pictures) they
    // are made when a view first asks.
    if (!wxTheApp || !wxTheApp->IsGUI())
        return;
    // Only empty slots are tried, so a picture that failed earlier gets another chance at the next
    // request.
    for (int i = 0; i < 5; ++i)
        if (!g_cursors[i])
            g_cursors[i] = MakeCursor(kCursorPictures[i]);
}

const wxCursor& GetTweakToolCursor(int tool)
{
    if (tool < 0 || tool > 4)
        return *wxSTANDARD_CURSOR;
    LoadTweakToolCursors();
    return g_cursors[tool] ? *g_cursors[tool] : *wxSTANDARD_CURSOR;
}

// ---- the view --------------------------------------------------------------------------

CTweakView::CTweakView(wxWindow* parent, CTweakDoc* doc, int caption, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_doc(doc), m_caption(caption)
{
    // Caption 0 leaves m_strip null, 2 makes the thin strip, and other values make the normal one.
    if (caption != 0)
        m_strip = new Strip(this, caption == 2);
    m_canvas = new Canvas(this);
    // Bound only after the canvas exists, because LayoutChildren uses m_canvas without a null
    // check.
    Bind(wxEVT_SIZE, &CTweakView::OnSize, this);
    // This binds a range of ids, so a preset zoom command arrives here only while its number lies
    // between these two.
    Bind(wxEVT_MENU, &CTweakView::OnCommand, this, ID_TWEAK_ZOOM_FIT, ID_TWEAK_ZOOM_IN);
    Bind(wxEVT_MENU, &CTweakView::OnCommand, this, ID_TWEAK_ZOOM_CUSTOM);
    if (m_doc) {
        m_link = new Link(this);
        // SetDocument also enters the link in the document's view list, which is how
        // UpdateAllViews reaches this view.
        m_link->SetDocument(m_doc);
    }
    LayoutChildren();
}

// The active pointer and the link must go, or commands and document updates could still reach a
// destroyed view. The canvas is a child window that still exists here, so DetachDocument may use
// it.
CTweakView::~CTweakView()
{
    if (g_activeView == this)
        g_activeView = nullptr;
    if (m_dragging && m_canvas->HasCapture())
        m_canvas->ReleaseMouse();
    DetachDocument();
}

void CTweakView::DetachDocument()
{
    if (m_link) {
        // Off the list by hand: the class library's removal closes a
        // document that loses its last view.
        if (m_doc)
            m_doc->GetViews().DeleteObject(m_link);
        // With its document cleared, the link's destructor has no view list to remove itself from.
        m_link->SetDocument(nullptr);
        delete m_link;
        m_link = nullptr;
    }
    m_doc = nullptr;
    // An empty extent hides both scroll bars in AdjustScrollbars, and the repaint then finds no
    // document and fills with white.
    m_total = wxSize(0, 0);
    m_scroll = wxPoint(0, 0);
    if (m_canvas) {
        AdjustScrollbars();
        m_canvas->Refresh(false);
    }
}

// Bitmap, tool mode, redraw hints and title text are what set the two sides apart; CTweakViewMod
// answers these for the after side.
CDibSection* CTweakView::GetBitmap() const { return m_doc ? m_doc->GetBeforeBitmap() : nullptr; }
int CTweakView::GetToolMode() const { return m_doc ? m_doc->GetBeforeViewToolMode() : kToolNone; }
bool CTweakView::RedrawsOn(long hint) const { return (hint & (kHintNewImage | kHintBefore)) != 0; }

// 0 stands for no title text; OnDocumentUpdate then leaves the present title alone.
int CTweakView::TitleStringId() const
{
    const CTweakEditor* editor = GetCurrentTweakEditor();
    return editor ? editor->m_nBeforeTitleId : 0;
}

CDibSection* CTweakViewMod::GetBitmap() const { return GetDocument() ? GetDocument()->GetAfterBitmap() : nullptr; }
int CTweakViewMod::GetToolMode() const { return GetDocument() ? GetDocument()->GetAfterViewToolMode() : kToolNone; }
bool CTweakViewMod::RedrawsOn(long hint) const { return (hint & (kHintNewImage | kHintAfter)) != 0; }

int CTweakViewMod::TitleStringId() const
{
    const CTweakEditor* editor = GetCurrentTweakEditor();
    return editor ? editor->m_nAfterTitleId : 0;
}

void CTweakView::SetViewTitle(const wxString& title)
{
    m_title = title;
    if (m_strip) {
        m_strip->SetLabel(title);
        m_strip->Refresh(false);
    }
}

wxString CTweakView::GetViewTitle() const { return m_title; }

wxWindow* CTweakView::GetCanvas() const { return m_canvas; }

wxSize CTweakView::GetCanvasClientSize() const { return m_canvas->GetClientSize(); }

void CTweakView::OnSize(wxSizeEvent& event)
{
    LayoutChildren();
    event.Skip();
}

// The strip takes its height first and the canvas gets the rest, never less than 0: with 20 pixels
// of height, a 24-pixel strip is cut to 20 and the canvas gets 0.
void CTweakView::LayoutChildren()
{
    const wxSize size = GetClientSize();
    int top = 0;
    if (m_strip) {
        top = std::min(size.y, m_strip->StripHeight());
        m_strip->SetSize(0, 0, size.x, top);
    }
    m_canvas->SetSize(0, top, size.x, std::max(0, size.y - top));
}

// Brings m_scroll back into range after the extent or the client size has changed, and shows a bar
// only in a direction where the image does not fit.
void CTweakView::AdjustScrollbars()
{
    const wxSize client = m_canvas->GetClientSize();
    const wxPoint before = m_scroll;
    // The outer max decides when the image is smaller than the window: 300 wide in 400 gives -100,
    // raised to 0. With 1000 wide, 600 is the largest position.
    m_scroll.x = std::max(0, std::min(m_scroll.x, m_total.x - client.x));
    m_scroll.y = std::max(0, std::min(m_scroll.y, m_total.y - client.y));
    if (m_total.x > client.x)
        m_canvas->SetScrollbar(wxHORIZONTAL, m_scroll.x, client.x, m_total.x);
    else
        m_canvas->SetScrollbar(wxHORIZONTAL, 0, 0, 0);
    if (m_total.y > client.y)
        m_canvas->SetScrollbar(wxVERTICAL, m_scroll.y, client.y, m_total.y);
    else
        m_canvas->SetScrollbar(wxVERTICAL, 0, 0, 0);
    if (m_scroll != before)
        m_canvas->Refresh(false);
}

// Clamps as AdjustScrollbars does, so callers may pass positions beyond either end. It does not
// tell the other view; ScrollBoth, SetZoom and OnMouseMove see to that.
void CTweakView::ScrollToPosition(const wxPoint& position)
{
    const wxSize client = m_canvas->GetClientSize();
    wxPoint p;
    p.x = std::max(0, std::min(position.x, m_total.x - client.x));
    p.y = std::max(0, std::min(position.y, m_total.y - client.y));
    if (p == m_scroll)
        return;
    m_scroll = p;
    if (m_total.x > client.x)
        m_canvas->SetScrollPos(wxHORIZONTAL, p.x);
    if (m_total.y > client.y)
        m_canvas->SetScrollPos(wxVERTICAL, p.y);
    m_canvas->Refresh(false);
}

// Finds the first linked view other than this one, so with more than two views on a document only
// that one is followed.
CTweakView* CTweakView::OtherView() const
{
    if (!m_doc)
        return nullptr;
    for (wxView* view : m_doc->GetViewsVector())
        if (auto* link = dynamic_cast<Link*>(view); link && link != m_link)
            return link->View();
    return nullptr;
}

void CTweakView::SendToOthers(long hint)
{
    if (!m_doc)
        return;
    // The hint may live on the stack because UpdateAllViews calls the views before it returns.
    // Passing m_link as the sender leaves this view out.
    CTweakUpdateHint h(hint, nullptr);
    m_doc->UpdateAllViews(m_link, &h);
}

// Recomputes the zoomed extent from the document and, with follow, takes over the other view's
// scroll position.
void CTweakView::UpdateScrollSizes(bool follow)
{
    const double zoom = m_doc ? m_doc->m_zoom : 1.0;
    const int width = m_doc ? m_doc->GetImageWidth() : 0;
    const int height = m_doc ? m_doc->GetImageHeight() : 0;
    m_total = wxSize(int(width * zoom), int(height * zoom));
    AdjustScrollbars();
    if (!follow)
        return;
    if (CTweakView* other = OtherView()) {
        ScrollToPosition(other->GetScrollPosition());
        AdjustScrollbars();
    }
}

// Converts in place and returns whether the result lies on the image. At scroll 100 and zoom 2,
// client x 50 becomes image x 75. Without a positive zoom the point stays as it was.
bool CTweakView::ClientToImage(wxPoint& point) const
{
    const double zoom = m_doc ? m_doc->m_zoom : 0;
    if (!(zoom > 0))
        return false;
    point.x = int((m_scroll.x + point.x) / zoom);
    point.y = int((m_scroll.y + point.y) / zoom);
    return point.x >= 0 && point.y >= 0 && point.x < m_doc->GetImageWidth() && point.y < m_doc->GetImageHeight();
}

// Sets the document's zoom and brings the image point under x, y to the centre, as far as the
// edges allow. Returns false with nothing changed when there is no document, a side would reach
// kTweakMaxViewSide or the zoom is below the minimum; one above the maximum is lowered to it.
bool CTweakView::SetZoom(double zoom, int x, int y)
{
    if (!m_doc)
        return false;
    const int width = m_doc->GetImageWidth(), height = m_doc->GetImageHeight();
    if (width * zoom >= kTweakMaxViewSide || height * zoom >= kTweakMaxViewSide)
        return false;
    if (zoom > kTweakMaxZoom)
        zoom = kTweakMaxZoom;
    else if (zoom < kTweakMinZoom)
        return false;

    // In view pixels: the clicked point and the client area.
    const double old = m_doc->m_zoom;
    const wxSize client = m_canvas->GetClientSize();
    // The old zoom locates the clicked pixel, the new one measures the window. Going from 1 to
    // 1.25 with scroll 100, x 250 and a client width of 500, ix is 350, the window spans 480 - 80
    // = 400 image pixels, cx is 150 and the new scroll is 187.
    const int ix = int((m_scroll.x + x) / old), iy = int((m_scroll.y + y) / old);
    const int left = int(m_scroll.x / zoom), right = int((m_scroll.x + client.x) / zoom);
    const int top = int(m_scroll.y / zoom), bottom = int((m_scroll.y + client.y) / zoom);
    // The clicked image point comes to the centre.
    const int cx = ix - (right - left) / 2, cy = iy - (bottom - top) / 2;
    const wxPoint position(int(zoom * cx), int(zoom * cy));

    m_doc->m_zoom = zoom;
    // Without this, ScrollToPosition would clamp to the extent of the old zoom.
    UpdateScrollSizes(false);
    ScrollToPosition(position);
    // This view already has its position, so its own update goes without kHintScroll; the other
    // view gets that hint and follows.
    OnDocumentUpdate(this, kHintZoom | kHintBefore | kHintAfter, nullptr);
    SendToOthers(kHintZoom | kHintBefore | kHintAfter | kHintScroll);
    UpdateScrollSizes(false);
    return true;
}

// Hint 0 recomputes the extent and repaints, but neither follows the other view nor touches the
// title.
void CTweakView::OnDocumentUpdate(CTweakView*, long hint, wxObject* object)
{
    if (hint == 0 || (hint & (kHintNewImage | kHintZoom | kHintScroll)))
        UpdateScrollSizes((hint & kHintScroll) != 0);
    if (hint == 0 || RedrawsOn(hint))
        m_canvas->Refresh(false);
    if ((hint & kHintTitles) && object) {
        auto* titles = dynamic_cast<CtwTitleStrings*>(object);
        const int id = TitleStringId();
        if (titles && id != 0) {
            wxArrayString parts;
            parts.Add(titles->m_strImageName);
            parts.Add(titles->m_strColorSpace);
            parts.Add(titles->m_strProfileDescription);
            SetViewTitle(FormatInsertArguments(LoadStringResource(unsigned(id)), parts));
        }
    }
}

// ---- drawing ---------------------------------------------------------------------------

void CTweakView::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(m_canvas);
    wxRect clip = m_canvas->GetUpdateRegion().GetBox();
    if (clip.IsEmpty())
        clip = wxRect(m_canvas->GetClientSize());
    // From here on coordinates count zoomed image pixels. With scroll 100, a box at client x 0
    // moves to 100, and the device origin of -100 brings its drawing back to 0.
    clip.Offset(m_scroll);
    dc.SetDeviceOrigin(-m_scroll.x, -m_scroll.y);
    DrawImage(dc, clip);
}

namespace {

void FillWhite(wxDC& dc, const wxRect& rect)
{
    // The bands computed in DrawImage may have no width or height.
    if (rect.IsEmpty())
        return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(rect);
}

} // namespace

void CTweakView::DrawImage(wxDC& dc, const wxRect& clip)
{
    // Zoom is 0 without a document, so the test below also guards the later uses of m_doc.
    const double zoom = m_doc ? m_doc->m_zoom : 0;
    CDibSection* bitmap = GetBitmap();
    if (!bitmap || !bitmap->GetSafeHandle() || !(zoom > 0)) {
        FillWhite(dc, clip);
        return;
    }
    CDib dib;
    if (!dib.Attach(bitmap->GetSafeHandle()))
        return;
    // The image pixels the clip box touches, within the image (and the
    // bitmap, should the two ever differ).
    const wxSize bits = dib.GetSize();
    const int width = std::min(m_doc->GetImageWidth(), bits.x), height = std::min(m_doc->GetImageHeight(), bits.y);
    // Rounding outward takes in partly visible pixels: at zoom 4, a clip from 10 to 15 needs image
    // columns 2 up to 4, which are drawn from 8 to 16.
    const int left = int(std::floor(clip.x / zoom)), top = int(std::floor(clip.y / zoom));
    const int right = int(std::ceil((clip.x + clip.width) / zoom));
    const int bottom = int(std::ceil((clip.y + clip.height) / zoom));
    const int sl = std::max(left, 0), st = std::max(top, 0);
    const int sr = std::min(right, width), sb = std::min(bottom, height);
    // True when clamping moved an edge, which means the clip box may need white beside the
    // picture.
    const bool border = sl != left || st != top || sr != right || sb != bottom;
    if (sr <= sl || sb <= st) {
        FillWhite(dc, clip);
        // The handle still belongs to the CDibSection, so each way out after a successful Attach
        // detaches it.
        dib.Detach();
        return;
    }
    const wxRect source(sl, st, sr - sl, sb - st);
    // Both edges are scaled and cut the same way, so areas painted separately meet: at zoom 1.5,
    // one ending at pixel 3 ends at 4, just where one starting at pixel 3 begins.
    const int dl = int(sl * zoom), dt = int(st * zoom), dr = int(sr * zoom), db = int(sb * zoom);
    const wxRect destination(dl, dt, dr - dl, db - dt);
    if (border) {
        // The clip box less the picture: up to four bands.
        const int cr = clip.x + clip.width, cb = clip.y + clip.height;
        FillWhite(dc, wxRect(clip.x, clip.y, clip.width, std::max(0, dt - clip.y)));
        FillWhite(dc, wxRect(clip.x, db, clip.width, std::max(0, cb - db)));
        // The side bands keep to the picture's rows, so they do not overlap the upper and lower
        // ones. For a clip of 100 x 100 at 0, 0 and a picture of 60 x 40, the lower band is 100 x
        // 60 and the right one 40 x 40.
        const int bt = std::max(dt, clip.y), bb = std::min(db, cb);
        FillWhite(dc, wxRect(clip.x, bt, std::max(0, dl - clip.x), std::max(0, bb - bt)));
        FillWhite(dc, wxRect(dr, bt, std::max(0, cr - dr), std::max(0, bb - bt)));
    }
    dib.DrawDirect(dc, destination, source, true);
    dib.Detach();
}

// ---- pointer tools ---------------------------------------------------------------------

void CTweakView::UpdateCursor()
{
    // The grab cursor holds for the whole drag, even if a modifier key changes the tool meanwhile.
    const int tool = m_dragging ? kToolGrab : GetToolMode();
    if (tool == m_cursorShown)
        return;
    m_cursorShown = tool;
    m_canvas->SetCursor(GetTweakToolCursor(tool));
}

void CTweakView::Activate() { g_activeView = this; }

// Prefers the view last activated, but only if it shows this document; otherwise gives the first
// linked view, or null when there is none.
CTweakView* CTweakView::GetActiveView(const CTweakDoc* doc)
{
    if (!doc)
        return nullptr;
    if (g_activeView && g_activeView->m_doc == doc)
        return g_activeView;
    for (wxView* view : const_cast<CTweakDoc*>(doc)->GetViewsVector())
        if (auto* link = dynamic_cast<Link*>(view))
            return link->View();
    return nullptr;
}

void CTweakView::OnLeftDown(wxMouseEvent& event)
{
    Activate();
    m_canvas->SetFocus();
    const wxPoint at = event.GetPosition();
    const int tool = GetToolMode();
    const double zoom = m_doc ? m_doc->m_zoom : 1.0;
    switch (tool) {
    case kToolGrab:
        // OnMouseMove works from the pointer and scroll positions stored here, and the capture
        // keeps moves coming when the pointer leaves the canvas.
        m_dragging = true;
        m_canvas->CaptureMouse();
        m_dragStart = at;
        m_dragScrollPos = m_scroll;
        UpdateCursor();
        [[fallthrough]];
    case kToolPick: {
        wxPoint point = at;
        // A grab press is reported too, through the fallthrough, but presses off the image are
        // not. The last argument is 1 for a press and 0 for a plain move.
        if (ClientToImage(point))
            if (ITweakViewHost* host = GetTweakViewHost())
                host->OnImagePointPicked(m_doc, point.x, point.y, 1);
        break;
    }
    case kToolZoomIn:
        // 1.25 and 0.8 are reciprocal, so one step in and one step out cancel, unless a zoom limit
        // applies.
        SetZoom(zoom * 1.25, at.x, at.y);
        break;
    case kToolZoomOut:
        SetZoom(zoom * 0.8, at.x, at.y);
        break;
    default:
        break;
    }
}

void CTweakView::OnMouseMove(wxMouseEvent& event)
{
    const wxPoint at = event.GetPosition();
    if (m_dragging) {
        // Measured from the start of the drag, so clamped or skipped moves add no error. With the
        // press at x 100, the pointer now at 70 and a starting scroll of 200, the new scroll is
        // 230.
        ScrollToPosition(m_dragScrollPos + m_dragStart - at);
        // Paints at once rather than when the event queue empties, so the image keeps up with the
        // pointer.
        m_canvas->Update();
        SendToOthers(kHintBefore | kHintAfter | kHintScroll);
        UpdateScrollSizes(false);
        return;
    }
    UpdateCursor();
    wxPoint point = at;
    // The result is not checked: moves off the image are reported as well, with coordinates that
    // can lie outside it.
    ClientToImage(point);
    if (m_doc)
        if (ITweakViewHost* host = GetTweakViewHost())
            host->OnImagePointPicked(m_doc, point.x, point.y, 0);
    event.Skip();
}

void CTweakView::EndDrag()
{
    m_dragging = false;
    UpdateCursor();
}

void CTweakView::OnLeftUp(wxMouseEvent& event)
{
    if (!m_dragging) {
        event.Skip();
        return;
    }
    m_dragging = false;
    if (m_canvas->HasCapture())
        m_canvas->ReleaseMouse();
    UpdateCursor();
}

// The capture is already gone, so unlike OnLeftUp this does not release it. wxWidgets requires a
// window that captures the mouse to handle this event.
void CTweakView::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(); }

// ---- scrolling -------------------------------------------------------------------------

void CTweakView::ScrollBoth(const wxPoint& position)
{
    ScrollToPosition(position);
    // Passes on the clamped m_scroll rather than the requested position; the other view clamps it
    // again to its own size.
    if (CTweakView* other = OtherView())
        other->ScrollToPosition(m_scroll);
}

void CTweakView::OnScroll(wxScrollWinEvent& event)
{
    const bool horizontal = event.GetOrientation() == wxHORIZONTAL;
    const int total = horizontal ? m_total.x : m_total.y;
    const int client = horizontal ? m_canvas->GetClientSize().x : m_canvas->GetClientSize().y;
    const int pos = horizontal ? m_scroll.x : m_scroll.y;
    // Steps grow with the zoomed image: 2000 pixels give a page of 200 and a line of 20. The lower
    // bound of 1 keeps tiny extents scrolling.
    const int page = std::max(1, total / 10), line = std::max(1, page / 10);
    const wxEventType type = event.GetEventType();
    int to = pos;
    if (type == wxEVT_SCROLLWIN_TOP)
        to = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        to = total - client;
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        to = pos - line;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        to = pos + line;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        to = pos - page;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        to = pos + page;
    else
        to = event.GetPosition();
    ScrollBoth(horizontal ? wxPoint(to, m_scroll.y) : wxPoint(m_scroll.x, to));
}

void CTweakView::OnWheel(wxMouseEvent& event)
{
    const int total = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? m_total.x : m_total.y;
    const int line = std::max(1, std::max(1, total / 10) / 10);
    const int steps = event.GetWheelDelta() > 0 ? event.GetWheelRotation() / event.GetWheelDelta() : 0;
    // With a line of 20 and 3 lines per action, one positive notch gives -60, which moves the view
    // up by 60 pixels.
    const int by = -steps * event.GetLinesPerAction() * line;
    // A positive rotation on the horizontal axis means right, so here by is subtracted.
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        ScrollBoth(wxPoint(m_scroll.x - by, m_scroll.y));
    else
        ScrollBoth(wxPoint(m_scroll.x, m_scroll.y + by));
}

// ---- commands --------------------------------------------------------------------------

void CTweakView::OnCommand(wxCommandEvent& event)
{
    if (!DoViewCommand(event.GetId()))
        event.Skip();
}

// True means the command is dealt with. Without a document the zoom ids are still claimed, so they
// do nothing and do not travel on to another handler.
bool CTweakView::DoViewCommand(int id)
{
    if (!m_doc)
        return id == ID_TWEAK_ZOOM_CUSTOM || (id >= ID_TWEAK_ZOOM_FIT && id <= ID_TWEAK_ZOOM_IN);
    const wxSize client = m_canvas->GetClientSize();
    // Passing the middle of the window as the clicked point keeps the centre of the view in place.
    const int cx = client.x / 2, cy = client.y / 2;
    const double zoom = m_doc->m_zoom;
    switch (id) {
    case ID_TWEAK_ZOOM_FIT:
        m_doc->ZoomToFit();
        return true;
    case ID_TWEAK_ZOOM_OUT:
        SetZoom(zoom * 0.8, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_IN:
        SetZoom(zoom * 1.25, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_400:
        SetZoom(4.0, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_200:
        SetZoom(2.0, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_100:
        SetZoom(1.0, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_50:
        SetZoom(0.5, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_25:
        SetZoom(0.25, cx, cy);
        return true;
    case ID_TWEAK_ZOOM_CUSTOM: {
        CZoomDlg dialog(this);
        // Rounds the percentage to two decimals: a zoom of one third gives 3333.8, cut to 3333,
        // shown as 33.33.
        dialog.zoomPercent = std::trunc(zoom * 100 * 100 + 0.5) * 0.01;
        if (dialog.ShowModal() == wxID_OK)
            SetZoom(dialog.zoomPercent * 0.01, cx, cy);
        return true;
    }
    default:
        return false;
    }
}
