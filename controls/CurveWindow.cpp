/*
 * Lets the user edit curves on a grid by mouse and keyboard, and lets the owner do the same by
 * calls. Mouse positions become logical points in ClientToLogical, the CCurve objects decide what
 * a press or drag does to their points, and PaintScene draws the result through CWxCurveCanvas.
 * Changes are reported through Notify, which runs the owner's handler before it returns. That
 * handler may destroy the window, so after a false result no member may be touched. Curves can be
 * made before the native window exists; Create then ties them to it.
 */
#include "controls/CurveWindow.h"
#include "controls/ControlNotify.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

wxDEFINE_EVENT(EVT_CURVE_NOTIFY, CCurveNotifyEvent);

namespace {

constexpr int kRange = CCurve::kRange;

// Red sits in the low byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
wxColour ToColour(CurveColor c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Owners use 0..1, the curves whole steps up to kRange. Adding 0.5 before the cut rounds positive
// values to the nearest step: 0.12346 gives 1235.1 and so 1235.
int ToLogical(double v) { return static_cast<int>(std::trunc(v * 10000.0 + 0.5)); }
// Rounds to thousandths, one digit fewer than ToLogical keeps: 1237 becomes 123.7, then 124, then
// 0.124. A value set as 0.1237 therefore reads back as 0.124.
double FromLogical(int l) { return std::trunc(l * 0.0001 * 1000.0 + 0.5) * 0.001; }

// Draws a curve through a wx DC in the window's logical square. The target
// cannot combine pixels by XOR, and every drag step repaints the whole
// picture, so an XOR pen is drawn in the colour it shows on screen: the
// complement of its complemented colour.
class CWxCurveCanvas : public ICurveCanvas
{
public:
    CWxCurveCanvas(wxDC& dc, const wxSize& size) : m_dc(dc), m_w(std::max(size.x, 1)), m_h(std::max(size.y, 1)) {}

    int X(int lx) const { return static_cast<int>(std::lround(static_cast<double>(lx) * m_w / kRange)); }
    // Logical y grows upwards and DC y downwards, so the axis is turned over. At 200 pixels high,
    // 9999 maps to row 0 and 4999 to row 100.
    int Y(int ly) const { return static_cast<int>(std::lround(static_cast<double>(9999 - ly) * m_h / kRange)); }

    void SetPen(CurveColor colour, int width, int rop) override
    {
        if (rop == kCurveRopXor)
            colour = ~colour & 0xFFFFFF;
        // Pen widths are logical and scale with the window width. The lower limit of 1 keeps a
        // thin pen from rounding to 0 in a small window.
        const int px = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * m_w / kRange)));
        m_dc.SetPen(wxPen(ToColour(colour), px, wxPENSTYLE_SOLID));
    }
    void SetBrush(CurveColor colour, int rop) override
    {
        if (rop == kCurveRopXor)
            colour = ~colour & 0xFFFFFF;
        m_dc.SetBrush(wxBrush(ToColour(colour)));
    }
    void Polyline(const CurvePoint* points, int count) override
    {
        // A line needs two points; empty or single-point input draws nothing.
        if (count < 2)
            return;
        std::vector<wxPoint> pts(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            pts[i] = wxPoint(X(points[i].x), Y(points[i].y));
        m_dc.DrawLines(count, pts.data());
    }
    void Rectangle(int l, int t, int r, int b) override { m_dc.DrawRectangle(Box(l, t, r, b)); }
    void Ellipse(int l, int t, int r, int b) override { m_dc.DrawEllipse(Box(l, t, r, b)); }

private:
    wxRect Box(int l, int t, int r, int b) const
    {
        // Y turns top and bottom over, so the corners are sorted before the rectangle is built.
        const int x0 = X(l), x1 = X(r), y0 = Y(t), y1 = Y(b);
        // This wxRect constructor counts both corners as inside, hence the -1: edges at 10 and 20
        // give a rectangle 10 pixels wide.
        return wxRect(wxPoint(std::min(x0, x1), std::min(y0, y1)), wxPoint(std::max(x0, x1) - 1, std::max(y0, y1) - 1));
    }
    wxDC& m_dc;
    int m_w;
    int m_h;
};

template <class T>
class CCurveWindowXmlHandler : public wxXmlResourceHandler
{
public:
    wxObject* DoCreateResource() override
    {
        // Uses the two-step form, since XRC supplies the parent, id and geometry to Create. From
        // then on the parent window owns the control and deletes it.
        auto* w = new T(4);
        w->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
        SetupWindow(w);
        return w;
    }
    // The class named in the XRC node is compared with T's own kWindowClass, so window types
    // sharing a name could not be told apart.
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, T::kWindowClass); }
};

template <class T>
bool RegisterOnce()
{
    // Each T has its own flag, because the static belongs to the instantiation. wxXmlResource
    // takes ownership of the handler, so it is not deleted here.
    static bool registered = false;
    if (!registered) {
        wxXmlResource::Get()->AddHandler(new CCurveWindowXmlHandler<T>);
        registered = true;
    }
    return true;
}

} // namespace

// ---- construction --------------------------------------------------------

CCurveWindow::CCurveWindow(int nCurves) { Init(nCurves); }

// One-step form. The curves are made first so that Create finds them and can set their owner.
CCurveWindow::CCurveWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int nCurves)
{
    Init(nCurves);
    Create(parent, id, pos, size);
}

// Names CCurve outright instead of calling SetCurveCount, because overrides of derived classes are
// not in force while this constructor runs.
void CCurveWindow::Init(int nCurves) { GrowCurves<CCurve>(nCurves); }

CCurveWindow::~CCurveWindow()
{
    // wxWidgets expects a window to give up the mouse capture before it is destroyed.
    if (HasCapture())
        ReleaseMouse();
    for (int i = 0; i < m_nAllocated; ++i)
        delete m_curves[i];
}

bool CCurveWindow::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                          const wxString& name)
{
    // wxWANTS_CHARS makes a dialog pass the arrow keys to OnKeyDown instead of using them to move
    // the focus.
    if (!wxWindow::Create(parent, id, pos, size, style | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, name))
        return false;
    // The wxAutoBufferedPaintDC in OnPaint requires this style. PaintScene fills the whole
    // background itself, so no erase step is missed.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CCurveWindow::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CCurveWindow::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click in place of a button-down, so it
    // has to start a drag too.
    Bind(wxEVT_LEFT_DCLICK, &CCurveWindow::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CCurveWindow::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CCurveWindow::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CCurveWindow::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CCurveWindow::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CCurveWindow::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CCurveWindow::OnKillFocus, this);
    Bind(wxEVT_SIZE, &CCurveWindow::OnSize, this);
    // GrowCurves gives no owner to curves made before the native window existed, so they get it
    // here.
    for (int i = 0; i < m_nCurveCount; ++i)
        m_curves[i]->m_pOwner = this;
    return true;
}

bool CCurveWindow::RegisterWindowClass() { return RegisterOnce<CCurveWindow>(); }
bool CCurveWindowEx::RegisterWindowClass() { return RegisterOnce<CCurveWindowEx>(); }
bool CCurveWindowDouble::RegisterWindowClass() { return RegisterOnce<CCurveWindowDouble>(); }

// Adds curves of class T until there are n, capped at kMaxCurves. It does not shrink: a smaller n
// changes nothing, and existing curves keep their class. If memory runs out, the count stays at
// what was reached, which GetCurveCount reports.
template <class T>
void CCurveWindow::GrowCurves(int n)
{
    n = std::min(n, kMaxCurves);
    while (m_nCurveCount < n) {
        auto* curve = new (std::nothrow) T;
        if (!curve)
            break;
        // The low byte of the window flags belongs to the curves; later changes reach them through
        // ModifyCurveFlags.
        curve->m_dwFlags = m_dwFlags & 0xFF;
        curve->m_pOwner = GetHandle() ? this : nullptr;
        m_curves[m_nCurveCount] = curve;
        m_shown[m_nCurveCount] = false;
        ++m_nCurveCount;
        m_nAllocated = m_nCurveCount;
    }
}

void CCurveWindow::SetCurveCount(int n) { GrowCurves<CCurve>(n); }

// The base is given 0 curves because GrowCurves cannot replace existing ones. With 4 there, the
// slots would hold plain CCurve objects and SetCurveCount(4) would find nothing to add.
CCurveWindowEx::CCurveWindowEx(int nCurves) : CCurveWindow(0) { SetCurveCount(nCurves); }

CCurveWindowEx::CCurveWindowEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int nCurves)
    : CCurveWindow(0)
{
    SetCurveCount(nCurves);
    Create(parent, id, pos, size);
}

void CCurveWindowEx::SetCurveCount(int n) { GrowCurves<CCurveEx>(n); }

// Reaches the curves that exist now; curves added later need another call. The userData pointer is
// stored as given, so it has to stay valid as long as the callback can run.
void CCurveWindowEx::SetCurveCallback(CurveSampler callback, void* userData)
{
    for (int i = 0; i < GetCurveCount(); ++i)
        if (auto* c = dynamic_cast<CCurveEx*>(GetCurve(i))) {
            c->m_pfnSampler = callback;
            c->m_pSamplerData = userData;
        }
}

// Passes 0 for the same reason as CCurveWindowEx does: the middle class must not fill the slots
// with CCurveEx objects first.
CCurveWindowDouble::CCurveWindowDouble(int nCurves) : CCurveWindowEx(0) { SetCurveCount(nCurves); }

CCurveWindowDouble::CCurveWindowDouble(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                       int nCurves)
    : CCurveWindowEx(0)
{
    SetCurveCount(nCurves);
    Create(parent, id, pos, size);
}

void CCurveWindowDouble::SetCurveCount(int n) { GrowCurves<CCurveDouble>(n); }

// ---- helpers -------------------------------------------------------------

int CCurveWindow::FirstSelected() const
{
    for (int i = 0; i < m_nCurveCount; ++i)
        if (m_curves[i]->m_bSelected)
            return i;
    return -1;
}

// Packs curve and value into one word, 16 bits each: curve 2 with value 300 gives 0x012C0002.
// Higher bits are cut, so a value of -1 reads back as 65535.
bool CCurveWindow::Notify(int i, int code, int value)
{
    CCurveNotifyEvent event(EVT_CURVE_NOTIFY, GetId());
    event.SetEventObject(this);
    event.m_nMessage = m_nNotifyMessage;
    event.m_wParam = (static_cast<std::uint32_t>(value & 0xFFFF) << 16) | (static_cast<std::uint32_t>(i) & 0xFFFF);
    event.m_lParam = code;
    // Synchronous: the owner answers before the control goes on.
    return SendFromControl(this, event);
}

// Reports the x of the current point in logical units, then makes sure the window has the focus.
// Without a valid current point nothing is sent and the result is still true: it means that the
// window exists, not that the owner was told.
bool CCurveWindow::NotifyCurrent(int i)
{
    const CCurve* c = m_curves[i];
    if (c->m_nCurrent < 0 || c->m_nCurrent >= c->m_nCount)
        return true;
    if (!Notify(i, CURVE_NOTIFY_CURRENT, c->m_points[c->m_nCurrent].x))
        return false;
    if (GetHandle() && FindFocus() != this)
        SetFocus();
    return true;
}

void CCurveWindow::RedrawRequest()
{
    if (!GetHandle() || !IsShownOnScreen())
        return;
    // In this state PaintScene stops after the grid, so a change to a curve would not show.
    if (!IsEnabled() && (m_dwFlags & kCurveWndHideDisabled))
        return;
    // Update paints at once instead of waiting for the event loop, so a drag step is on screen
    // before the owner hears of it.
    Refresh(true);
    Update();
}

// Rounds to the nearest logical unit: 1 pixel of 300 is (10000 + 150) / 300 = 33. Before the
// window exists, or at zero width, the pixel count comes back unchanged.
int CCurveWindow::PixelsToLogical(int px) const
{
    const int w = GetHandle() ? GetClientSize().x : 0;
    if (w <= 0)
        return px;
    return (px * kRange + w / 2) / w;
}

// Scales by size - 1 and clamps, so a mouse dragged outside sticks to the edge. In an area 201
// wide, x 100 gives 4999, x 200 gives 9999, and x 201 gives 10048, cut to 10000. Height is
// measured from the bottom.
CurvePoint CCurveWindow::ClientToLogical(const wxPoint& p) const
{
    const wxSize size = GetClientSize();
    const int right = size.x;
    const int bottom = size.y;
    const int x = std::clamp(p.x, 0, right);
    const int y = std::clamp(p.y, 0, bottom);
    // A side of 1 pixel would divide by zero here, so sides that small yield 0.
    int lx = right > 1 ? static_cast<int>(static_cast<long long>(x) * 9999 / (right - 1)) : 0;
    int ly = bottom > 1 ? static_cast<int>(static_cast<long long>(bottom - y) * 9999 / (bottom - 1)) : 0;
    return {std::clamp(lx, 0, kRange), std::clamp(ly, 0, kRange)};
}

// Undoes ClientToLogical up to rounding: at 201 wide, 4999 returns to x 100. Logical y 0 maps to
// size.y itself, just as ClientToLogical reads it.
wxPoint CCurveWindow::LogicalToClient(const CurvePoint& p) const
{
    const wxSize size = GetClientSize();
    return wxPoint(static_cast<int>(std::lround(p.x * (size.x - 1) / 9999.0)),
                   size.y - static_cast<int>(std::lround(p.y * (size.y - 1) / 9999.0)));
}

// ---- operations ----------------------------------------------------------

bool CCurveWindow::SelectCurve(int i, bool select)
{
    // True means that the state changed. Other curves keep their selection and nothing is
    // repainted; both are left to the caller.
    if (!ValidIndex(i) || m_curves[i]->m_bSelected == select)
        return false;
    m_curves[i]->m_bSelected = select;
    // Sent for a deselection as well, so this event alone does not tell the owner that a curve
    // became selected.
    if (GetHandle() && IsShown())
        NotifyCurrent(i);
    return true;
}

bool CCurveWindow::IsCurveSelected(int i) const { return ValidIndex(i) && m_curves[i]->m_bSelected; }

void CCurveWindow::ShowCurve(int i, bool show)
{
    if (!ValidIndex(i) || m_shown[i] == show)
        return;
    m_shown[i] = show;
    m_curves[i]->m_pOwner = this;
    // A newly shown curve becomes the sole selection. Hiding a curve deselects it without choosing
    // another, so none may be selected afterwards.
    if (show)
        for (int j = 0; j < m_nCurveCount; ++j)
            SelectCurve(j, false);
    SelectCurve(i, show);
    RedrawRequest();
}

bool CCurveWindow::IsCurveVisible(int i) const { return ValidIndex(i) && m_shown[i]; }

// Takes values in owner units. Points beyond 100 are cut off, and a missing array counts as zero
// points. The result is the number handed to the curve. No notification is sent from here.
int CCurveWindow::SetCurvePoints(int i, const double* xs, const double* ys, int n, bool keepCurrent)
{
    if (!ValidIndex(i))
        return 0;
    n = std::clamp(n, 0, 100);
    if (!xs || !ys)
        n = 0;
    std::array<CurvePoint, 100> pts{};
    for (int k = 0; k < n; ++k)
        pts[k] = {ToLogical(xs[k]), ToLogical(ys[k])};
    CCurve* c = m_curves[i];
    // The old index is read before SetPoints replaces the points, and is put back just for a
    // selected curve.
    const bool keep = keepCurrent && c->m_bSelected;
    const int old = c->m_nCurrent;
    c->SetPoints(pts.data(), n);
    if (keep)
        c->SetCurrentIndex(old);
    RedrawRequest();
    return n;
}

// Returns how many points were copied; array entries beyond that stay as they were.
int CCurveWindow::GetCurvePoints(int i, double* xs, double* ys, int n) const
{
    if (!ValidIndex(i) || !xs || !ys || n <= 0)
        return 0;
    const CCurve* c = m_curves[i];
    n = std::min(n, c->m_nCount);
    for (int k = 0; k < n; ++k) {
        xs[k] = FromLogical(c->m_points[k].x);
        ys[k] = FromLogical(c->m_points[k].y);
    }
    return n;
}

int CCurveWindow::GetPointCount(int i) const { return ValidIndex(i) ? m_curves[i]->m_nCount : 0; }

// Gives the visible curves a straight diagonal; hidden ones keep their points. The owner is told
// as after a drag, with changed and then done for one curve after the other.
void CCurveWindow::ResetCurves()
{
    const CurvePoint line[2] = {{0, 0}, {kRange, kRange}};
    for (int i = 0; i < m_nCurveCount; ++i) {
        if (!m_shown[i])
            continue;
        m_curves[i]->SetPoints(line, 2);
        // Once the first event reports the window gone, || skips the second, and the return skips
        // the focus and the redraw.
        if (!Notify(i, CURVE_NOTIFY_CHANGED, m_curves[i]->m_nCount) ||
            !Notify(i, CURVE_NOTIFY_DONE, m_curves[i]->m_nCount))
            return;
        if (GetHandle())
            SetFocus();
    }
    RedrawRequest();
}

// A negative i means the first selected curve, and a hidden curve is refused. True says that the
// point was set, not that the window survived the notifications.
bool CCurveWindow::MoveCurrentPoint(double x, double y, int i)
{
    if (i < 0)
        i = FirstSelected();
    if (!ValidIndex(i) || !m_shown[i])
        return false;
    CCurve* c = m_curves[i];
    CurvePoint p{ToLogical(x), ToLogical(y)};
    if (!c->SetPoint(c->m_nCurrent, &p))
        return false;
    if (Notify(i, CURVE_NOTIFY_CHANGED, c->m_nCount))
        Notify(i, CURVE_NOTIFY_DONE, c->m_nCount);
    return true;
}

// Succeeds for a valid curve even if the point was already current, and then sends nothing. On an
// unselected curve the index changes without an event.
bool CCurveWindow::SetCurrentPoint(int i, int point)
{
    if (!ValidIndex(i))
        return false;
    CCurve* c = m_curves[i];
    if (point != c->m_nCurrent) {
        c->SetCurrentIndex(point);
        if (c->m_bSelected)
            NotifyCurrent(i);
    }
    return true;
}

// A negative point means the current one. Either output may be null if the caller wants a single
// coordinate.
bool CCurveWindow::GetPoint(double* x, double* y, int i, int point) const
{
    if (!ValidIndex(i))
        return false;
    const CCurve* c = m_curves[i];
    if (point < 0)
        point = c->m_nCurrent;
    if (point < 0 || point >= c->m_nCount)
        return false;
    if (x)
        *x = FromLogical(c->m_points[point].x);
    if (y)
        *y = FromLogical(c->m_points[point].y);
    return true;
}

// Answers for the first selected curve. On failure none of the outputs is written.
bool CCurveWindow::GetCurrentPoint(double* x, double* y, int* curve, int* point) const
{
    const int i = FirstSelected();
    if (i < 0 || !GetPoint(x, y, i, -1))
        return false;
    if (curve)
        *curve = i;
    if (point)
        *point = m_curves[i]->m_nCurrent;
    return true;
}

// The caller's arrays are filled after ComputeSamples has returned 0, so a failure leaves them
// untouched. At most 1 << 20, or 1048576, samples can be asked for.
bool CCurveWindow::SampleCurve(double* xs, double* ys, int n, int i) const
{
    if (i < 0)
        i = FirstSelected();
    // A straight-segment curve is sampled as its smooth line: that is what
    // the owners ask for.
    if (!ValidIndex(i) || !xs || !ys || n < 1 || n > 1 << 20)
        return false;
    std::vector<CurvePoint> samples;
    try {
        samples.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    CCurve* c = m_curves[i];
    if (c->ComputeSamples(c->m_points.data(), c->m_nCount, kRange, samples.data(), n) != 0)
        return false;
    for (int k = 0; k < n; ++k) {
        xs[k] = FromLogical(samples[k].x);
        ys[k] = FromLogical(samples[k].y);
    }
    return true;
}

// The event order is removed with the old index, then the current point, then changed with the new
// count. If the curve refuses the removal, the last two are still sent. The result tells whether a
// point went, even if the owner has closed the window.
bool CCurveWindow::DeletePoint(int i, int point)
{
    if (!ValidIndex(i))
        return false;
    CCurve* c = m_curves[i];
    const bool removed = c->DeletePoint(point);
    if ((removed && !Notify(i, CURVE_NOTIFY_REMOVED, point)) || !NotifyCurrent(i))
        return removed;
    Notify(i, CURVE_NOTIFY_CHANGED, c->m_nCount);
    return removed;
}

void CCurveWindow::SetCurveColor(int i, CurveColor colour)
{
    if (ValidIndex(i))
        m_curves[i]->SetColor(colour);
}

// A negative colour is stored as -1, which makes PaintScene look up the parent's background at
// each paint.
void CCurveWindow::SetBackgroundColor(long colour) { m_crBackground = colour < 0 ? -1 : (colour & 0xFFFFFF); }

void CCurveWindow::SetSmoothing(bool smooth)
{
    for (int i = 0; i < m_nCurveCount; ++i)
        m_curves[i]->m_bStraight = !smooth;
}

// Widths are converted at the present window width and kept in logical units: 2 pixels at 400 wide
// become 50, which the canvas turns into 4 at 800. A negative i sets them for all curves.
void CCurveWindow::SetCurvePenWidths(int selectedPx, int otherPx, int i)
{
    const int sel = PixelsToLogical(selectedPx);
    const int other = PixelsToLogical(otherPx);
    for (int k = 0; k < m_nCurveCount; ++k)
        if (i < 0 || k == i) {
            m_curves[k]->m_nSelectedPenWidth = sel;
            m_curves[k]->m_nUnselectedPenWidth = other;
        }
}

// The added bits go in last, so a bit in both masks ends up set. From 0x3000, removing 0x2000 and
// adding 0x40 gives 0x1040.
void CCurveWindow::ModifyCurveFlags(std::uint32_t remove, std::uint32_t add)
{
    m_dwFlags = (m_dwFlags & ~remove) | add;
    // The masks are applied to each curve's own flags instead of copying the window's byte, so
    // bits set on a single curve survive.
    if ((remove | add) & 0xFF)
        for (int i = 0; i < m_nCurveCount; ++i)
            m_curves[i]->m_dwFlags = (m_curves[i]->m_dwFlags & ~(remove & 0xFF)) | (add & 0xFF);
}

void CCurveWindow::SetPointMarkers(int shape, CurveColor marker, CurveColor current, int markerPx, int currentPx)
{
    // Sizes are taken when both are positive; otherwise just the shape and colours change.
    const bool sizes = markerPx > 0 && currentPx > 0;
    for (int i = 0; i < m_nCurveCount; ++i) {
        CCurve* c = m_curves[i];
        c->m_nMarkerShape = shape;
        c->m_crMarker = marker & 0xFFFFFF;
        c->m_crCurrentMarker = current & 0xFFFFFF;
        if (sizes) {
            c->m_nMarkerSize = PixelsToLogical(markerPx);
            c->m_nCurrentMarkerSize = PixelsToLogical(currentPx);
        }
    }
}

// ---- painting ------------------------------------------------------------

void CCurveWindow::PaintScene(wxDC& dc, const wxSize& size)
{
    if (!m_bInitialised) {
        m_bInitialised = true;
        for (int i = 0; i < m_nCurveCount; ++i)
            m_curves[i]->m_pOwner = this;
    }
    CWxCurveCanvas canvas(dc, size);
    wxColour background;
    if (m_crBackground >= 0)
        background = ToColour(static_cast<CurveColor>(m_crBackground));
    else if (GetParent())
        background = GetParent()->GetBackgroundColour();
    // Reached with an invalid colour when there is no parent or the parent has none to give.
    if (!background.IsOk())
        background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(background));
    dc.DrawRectangle(0, 0, size.x, size.y);

    dc.SetPen(wxPen(ToColour(m_crGrid), 1));
    const int cols = std::max(m_nGridColumns, 1);
    const int rows = std::max(m_nGridRows, 1);
    for (int c = 0; c <= cols; ++c) {
        const int x = canvas.X((cols / 2 + c * 9999) / cols);
        dc.DrawLine(x, canvas.Y(0), x, canvas.Y(kRange));
    }
    for (int r = 0; r <= rows; ++r) {
        const int y = canvas.Y((rows / 2 + r * 9999) / rows);
        dc.DrawLine(canvas.X(0), y, canvas.X(kRange), y);
    }

    // The background and grid are already drawn, so a disabled window shows an empty plot.
    if (!IsEnabled() && (m_dwFlags & kCurveWndHideDisabled))
        return;
    const bool markers = !((m_dwFlags & kCurveWndHideMarkersReadOnly) && !m_bEditable);
    // Drawn last to first so that curve 0 ends on top, in step with OnLeftDown, which tests curve
    // 0 first.
    for (int i = m_nCurveCount - 1; i >= 0; --i)
        if (m_shown[i])
            m_curves[i]->Draw(canvas, true, markers);
}

// Paints the same scene into another DC at the size of the window's client area, whatever the size
// of that DC.
void CCurveWindow::DrawTo(wxDC* dc)
{
    if (dc)
        PaintScene(*dc, GetClientSize());
}

void CCurveWindow::OnPaint(wxPaintEvent&)
{
    // Buffered so a drag step repaints without flicker.
    wxAutoBufferedPaintDC dc(this);
    PaintScene(dc, GetClientSize());
}

void CCurveWindow::OnSize(wxSizeEvent& event)
{
    Refresh(false);
    event.Skip();
}

// ---- mouse ---------------------------------------------------------------

void CCurveWindow::OnLeftDown(wxMouseEvent& event)
{
    if (FindFocus() != this)
        SetFocus();
    if (m_bDragging)
        return;
    const CurvePoint p = ClientToLogical(event.GetPosition());
    // Selected curves are tested before the others, so where two cross, the press stays with the
    // selected one.
    int hit = -1;
    for (int i = 0; i < m_nCurveCount && hit < 0; ++i)
        if (m_shown[i] && m_curves[i]->m_bSelected && m_curves[i]->HitCurve(p, nullptr))
            hit = i;
    if (hit < 0) {
        // With this flag a press off the selected curves ends before the unselected ones are
        // tested, so clicking cannot change the selection.
        if (m_dwFlags & kCurveWndIgnoreMisses)
            return;
        for (int i = 0; i < m_nCurveCount && hit < 0; ++i)
            if (m_shown[i] && !m_curves[i]->m_bSelected && m_curves[i]->HitCurve(p, nullptr))
                hit = i;
        if (hit < 0 && (m_dwFlags & kCurveWndKeepSelection))
            return;
        bool any = false;
        // Using |= still calls SelectCurve once any is true; || would leave later curves selected.
        for (int i = 0; i < m_nCurveCount; ++i)
            any |= SelectCurve(i, false);
        if (hit < 0) {
            if (any)
                RedrawRequest();
            return;
        }
        SelectCurve(hit, true);
        RedrawRequest();
    }
    // A read-only window lets the user change the selection but starts no drag.
    if (!m_bEditable)
        return;
    // The capture keeps motion and the button release coming when the mouse leaves the window.
    if (!HasCapture())
        CaptureMouse();
    m_bDragging = true;
    // The press goes to the selected curves in turn, not just to the one that was hit.
    for (int i = 0; i < m_nCurveCount; ++i) {
        CCurve* c = m_curves[i];
        if (!c->m_bSelected)
            continue;
        c->BeginDrag();
        RedrawRequest();
        // PressStep may insert a point; a changed count is how that is noticed.
        const int count = c->m_nCount;
        c->PressStep(p);
        RedrawRequest();
        if (c->m_nCount != count && !Notify(i, CURVE_NOTIFY_ADDED, c->m_nCurrent))
            return;
        if (!NotifyCurrent(i))
            return;
    }
}

void CCurveWindow::OnMotion(wxMouseEvent& event)
{
    const CurvePoint p = ClientToLogical(event.GetPosition());
    // Without a drag, motion just picks the cursor: a sizing arrow over a visible, selected curve.
    if (!m_bDragging) {
        bool over = false;
        for (int i = 0; i < m_nCurveCount && !over; ++i)
            over = m_shown[i] && m_curves[i]->m_bSelected && m_curves[i]->HitCurve(p, nullptr);
        SetCursor(over ? wxCursor(wxCURSOR_SIZENWSE) : wxNullCursor);
        event.Skip();
        return;
    }
    for (int i = 0; i < m_nCurveCount; ++i) {
        CCurve* c = m_curves[i];
        if (!c->m_bSelected)
            continue;
        c->DragStep(p);
        RedrawRequest();
        if (!Notify(i, CURVE_NOTIFY_CHANGED, c->m_nCount))
            return;
    }
}

void CCurveWindow::OnLeftUp(wxMouseEvent& event)
{
    if (!m_bDragging) {
        event.Skip();
        return;
    }
    const CurvePoint p = ClientToLogical(event.GetPosition());
    // Cleared before the release so the capture-lost path does not end it
    // twice; released before the owner hears of it, as the owner may close
    // the window.
    m_bDragging = false;
    if (HasCapture())
        ReleaseMouse();
    for (int i = 0; i < m_nCurveCount; ++i) {
        CCurve* c = m_curves[i];
        if (!c->m_bSelected)
            continue;
        // The release position is applied before the drag is closed, so the changed event that
        // follows carries the final state.
        c->ReleaseStep(p);
        c->EndDrag();
        RedrawRequest();
        if (!Notify(i, CURVE_NOTIFY_CHANGED, c->m_nCount) || !Notify(i, CURVE_NOTIFY_DONE, c->m_nCount))
            return;
    }
}

// Ends a drag that has no release position: ReleaseStep is left out, and the owner gets done
// without a changed event before it.
void CCurveWindow::EndDragOnFocusLoss()
{
    if (!m_bDragging)
        return;
    // Cleared first because giving up the capture can lead back here; the second call then returns
    // at once.
    m_bDragging = false;
    if (HasCapture())
        ReleaseMouse();
    for (int i = 0; i < m_nCurveCount; ++i) {
        CCurve* c = m_curves[i];
        if (!c->m_bSelected)
            continue;
        c->EndDrag();
        RedrawRequest();
        if (!Notify(i, CURVE_NOTIFY_DONE, c->m_nCount))
            return;
    }
}

// wxWidgets requires a window that captures the mouse to handle this event.
void CCurveWindow::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDragOnFocusLoss(); }

// ---- keyboard and focus --------------------------------------------------

void CCurveWindow::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // A key press moves the point by 100 logical units, which is 0.01 in owner values.
    int dx = 0;
    int dy = 0;
    switch (key) {
    case WXK_LEFT: dx = -100; break;
    case WXK_RIGHT: dx = 100; break;
    case WXK_UP: dy = 100; break;
    case WXK_DOWN: dy = -100; break;
    case WXK_DELETE: {
        const int i = FirstSelected();
        if (i < 0)
            return;
        const int point = m_curves[i]->m_nCurrent;
        if (point < 0 || point >= m_curves[i]->m_nCount)
            return;
        // DeletePoint notifies the owner, and its result does not tell whether the window
        // survived. The weak reference does, and is checked before repainting.
        wxWeakRef<wxWindow> alive(this);
        if (DeletePoint(i, point) && alive) {
            Refresh(true);
            Update();
        }
        return;
    }
    // Other keys are skipped so that further handlers get them.
    default: event.Skip(); return;
    }
    const int i = FirstSelected();
    if (i < 0)
        return;
    CCurve* c = m_curves[i];
    const int cur = c->m_nCurrent;
    if (cur < 0 || cur >= c->m_nCount)
        return;
    // With this flag an end point keeps its x and moves just up and down.
    if ((m_dwFlags & kCurveWndEndsKeyX) && c->IsEndPoint(cur))
        dx = 0;
    // A step over the border is cut short: x 9950 plus 100 ends at 10000.
    CurvePoint p{std::clamp(c->m_points[cur].x + dx, 0, kRange), std::clamp(c->m_points[cur].y + dy, 0, kRange)};
    c->SetPoint(cur, &p);
    RedrawRequest();
    if (Notify(i, CURVE_NOTIFY_CHANGED, c->m_nCount))
        Notify(i, CURVE_NOTIFY_DONE, c->m_nCount);
}

void CCurveWindow::OnSetFocus(wxFocusEvent& event)
{
    Refresh(true);
    event.Skip();
}

void CCurveWindow::OnKillFocus(wxFocusEvent& event)
{
    // Losing the focus in mid-drag ends the drag in the same way as a lost capture.
    EndDragOnFocusLoss();
    Refresh(true);
    event.Skip();
}
