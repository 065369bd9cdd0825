/*
 * Joins the grid model to a real wxWindow: wx paint, size, scroll, mouse, key and timer events
 * become model calls, and model notifications become CGridNotifyEvents sent to the owner window.
 * Create binds the handlers. Painting runs from OnPaint to OnDraw, where the model walks the cells
 * in need of paint and each draws itself. The mouse works as a state machine in m_MouseMode:
 * pressing picks the mode, motion follows it and release completes it. The model can exist before
 * its window, so hooks such as Invalidate, ClientRect and ApplyScrollInfo test the handle first.
 */
#include "controls/grid/GridCtrl.h"

#include "controls/grid/GridInPlaceEdit.h"

#include <wx/app.h>
#include <wx/weakref.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

// One wx event type for each notification code; GridEventTypeForCode holds the pairing and must be
// extended together with this list.
wxDEFINE_EVENT(EVT_GRID_SELCHANGING, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_SELCHANGED, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_BEGINLABELEDIT, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_ENDLABELEDIT, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_CLICK, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_DBLCLK, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_RCLICK, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_CACHEHINT, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_GETDISPINFO, CGridNotifyEvent);
wxDEFINE_EVENT(EVT_GRID_EDITCHANGE, CGridNotifyEvent);

// Both functions are defined in GridCellDraw.cpp, and these declarations must keep matching them.
void GridInstallFontMeasurer();
wxFont GridFontObject(const CGridCellBase& cell);

namespace {

// Must not be zero: the id is also stored in m_nTimerID, where zero means that no auto-scroll is
// running.
constexpr int kAutoScrollTimerId = 513;

// Process-wide guards, as the grids share them.
bool g_inSize = false;

wxColour GridToWx(GridColor c)
{
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The reverse of GridToWx: red 64, green 128 and blue 255 give 0xFF8040. Transparency is dropped.
GridColor FromWx(const wxColour& c)
{
    return static_cast<GridColor>(c.Red()) | (static_cast<GridColor>(c.Green()) << 8) |
           (static_cast<GridColor>(c.Blue()) << 16);
}

GridColor SysColor(wxSystemColour c)
{
    return FromWx(wxSystemSettings::GetColour(c));
}

GridPoint ToGrid(const wxPoint& p)
{
    return GridPoint{p.x, p.y};
}

// Creates the grid where a dialog resource names "QuarelGridCtrl".
class CGridCtrlXmlHandler : public wxXmlResourceHandler
{
public:
    // Builds the grid in two steps, as the default constructor makes no window, and then lets
    // SetupWindow apply the common window settings of the resource node.
    wxObject* DoCreateResource() override
    {
        auto* grid = new CGridCtrl;
        grid->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle());
        grid->SetName(GetName());
        SetupWindow(grid);
        return grid;
    }
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, CGridCtrl::kWindowClass); }
};

} // namespace

// Unknown codes give wxEVT_NULL, so a new code needs a case here before an owner can bind to it.
wxEventType GridEventTypeForCode(int code)
{
    switch (code) {
    case GVN_SELCHANGING: return EVT_GRID_SELCHANGING;
    case GVN_SELCHANGED: return EVT_GRID_SELCHANGED;
    case GVN_BEGINLABELEDIT: return EVT_GRID_BEGINLABELEDIT;
    case GVN_ENDLABELEDIT: return EVT_GRID_ENDLABELEDIT;
    case NM_GRID_CLICK: return EVT_GRID_CLICK;
    case NM_GRID_DBLCLK: return EVT_GRID_DBLCLK;
    case NM_GRID_RCLICK: return EVT_GRID_RCLICK;
    case GVN_ODCACHEHINT: return EVT_GRID_CACHEHINT;
    case GVN_GETDISPINFO: return EVT_GRID_GETDISPINFO;
    case GVN_EDITCHANGE: return EVT_GRID_EDITCHANGE;
    default: return wxEVT_NULL;
    }
}

bool CGridCtrl::RegisterWindowClass()
{
    // Each grid calls this from Init, and without the flag each would add one more handler. The
    // resource object takes ownership of the handler, so nothing deletes it here.
    static bool registered = false;
    if (registered)
        return true;
    wxXmlResource::Get()->AddHandler(new CGridCtrlXmlHandler);
    registered = true;
    return true;
}

// Sets up the model only. Create has to follow before the grid can be seen; until then the window
// hooks do nothing or use the model's own values.
CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols)
    : CGridModel(nRows, nCols, nFixedRows, nFixedCols), m_autoScrollTimer(this, kAutoScrollTimerId)
{
    Init();
}

// Makes the window at once. The model starts with no rows or columns and gets its real counts
// after Create.
CGridCtrl::CGridCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int nRows, int nCols,
                     int nFixedRows, int nFixedCols)
    : CGridModel(0, 0, 0, 0), m_autoScrollTimer(this, kAutoScrollTimerId)
{
    Init();
    Create(parent, id, pos, size);
    // Sized once the window exists, so the scroll bars follow.
    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
    // Starts with an empty selection, whatever the size changes above have put into the maps.
    m_SelectedCellMap.clear();
    m_PrevSelectedCellMap.clear();
}

// Runs before any window exists, so it uses only system colours and fonts. The system colours are
// remembered so that SysColorChanged can later tell them from colours set by the application.
void CGridCtrl::Init()
{
    RegisterWindowClass();
    // Measuring text needs an application object. Without one, no measurer is installed here.
    if (wxTheApp)
        GridInstallFontMeasurer();
    m_crWindowText = SysColor(wxSYS_COLOUR_WINDOWTEXT);
    m_crWindowColour = SysColor(wxSYS_COLOUR_WINDOW);
    m_cr3DFace = SysColor(wxSYS_COLOUR_BTNFACE);
    m_crShadow = SysColor(wxSYS_COLOUR_BTNSHADOW);
    // The cell body takes the window colour, while the three kinds of fixed default cells take the
    // button face.
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
        const GridFont font = CGridDefaultCell::SystemFont();
        def->SetFont(&font);
        def->SetTextColor(m_crWindowText);
        def->SetBackColor(def == &m_cellDefault ? m_crWindowColour : m_cr3DFace);
    }
    m_crGridBkColour = m_crShadow;
}

// Adds the styles the grid depends on to those given. wxWANTS_CHARS brings keys such as Tab and
// Enter to the grid instead of the dialog, and wxFULL_REPAINT_ON_RESIZE redraws the whole client
// area when the size changes.
bool CGridCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxWindow::Create(parent, id, pos, size,
                          style | wxHSCROLL | wxVSCROLL | wxWANTS_CHARS | wxBORDER_SUNKEN | wxFULL_REPAINT_ON_RESIZE,
                          kWindowClass))
        return false;
    // Tells wx that the paint handler covers all of the background. The buffered paint DC needs
    // this, and it avoids flicker from a separate erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollbar(wxHORIZONTAL, 0, 0, 0);
    SetScrollbar(wxVERTICAL, 0, 0, 0);

    Bind(wxEVT_PAINT, &CGridCtrl::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CGridCtrl::OnEraseBkgnd, this);
    Bind(wxEVT_SIZE, &CGridCtrl::OnSize, this);
    // All scroll events share one handler, which tells them apart by event type.
    for (const wxEventTypeTag<wxScrollWinEvent>& t : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                          wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                          wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(t, &CGridCtrl::OnScrollWin, this);
    Bind(wxEVT_MOUSEWHEEL, &CGridCtrl::OnMouseWheel, this);
    Bind(wxEVT_LEFT_DOWN, &CGridCtrl::OnLButtonDown, this);
    Bind(wxEVT_LEFT_UP, &CGridCtrl::OnLButtonUp, this);
    Bind(wxEVT_LEFT_DCLICK, &CGridCtrl::OnLButtonDblClk, this);
    Bind(wxEVT_RIGHT_UP, &CGridCtrl::OnRButtonUp, this);
    Bind(wxEVT_MOTION, &CGridCtrl::OnMouseMove, this);
    Bind(wxEVT_SET_CURSOR, &CGridCtrl::OnSetCursor, this);
    Bind(wxEVT_TIMER, &CGridCtrl::OnTimer, this, kAutoScrollTimerId);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CGridCtrl::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CGridCtrl::OnKeyDownEvent, this);
    Bind(wxEVT_CHAR, &CGridCtrl::OnCharEvent, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CGridCtrl::OnSysColourChanged, this);
    Bind(wxEVT_MENU, &CGridCtrl::OnSelectAllCommand, this, wxID_SELECTALL);
    Bind(wxEVT_UPDATE_UI, &CGridCtrl::OnUpdateSelectAll, this, wxID_SELECTALL);
    // These two come from the in-place edit control, which is recognised by its id, so the edit
    // must be created with IDC_INPLACE_CONTROL for its results to arrive.
    Bind(EVT_GRID_ENDLABELEDIT, &CGridCtrl::OnEndInPlaceEditEvent, this, IDC_INPLACE_CONTROL);
    Bind(wxEVT_TEXT, &CGridCtrl::OnEditTextChanged, this, IDC_INPLACE_CONTROL);

    // Replaces the system font that Init gave the default cells with the window's own. The scroll
    // bars are then set for rows and columns that were added before the window existed.
    ApplyFontToDefaults(GetFont());
    ResetScrollBars();
    return true;
}

CGridCtrl::~CGridCtrl()
{
    // Must come first: it makes HasWindow false, so Dispatch sends nothing to the owner while the
    // cells are being deleted.
    m_beingDeleted = true;
    m_autoScrollTimer.Stop();
    // A window must not be destroyed while it still holds the mouse capture.
    if (HasCapture())
        ReleaseMouse();
    DeleteAllItems();
}

// An owner set explicitly takes precedence; otherwise notifications go to the parent window.
wxWindow* CGridCtrl::GetOwnerWindow() const
{
    return m_owner ? m_owner : GetParent();
}

// Also false during destruction, when the handle may still exist but the owner must no longer be
// called.
bool CGridCtrl::HasWindow() const
{
    return GetHandle() != nullptr && !m_beingDeleted;
}

GridRect CGridCtrl::ClientRect() const
{
    if (!GetHandle())
        return CGridModel::ClientRect();
    const wxSize size = GetClientSize();
    return GridRect{0, 0, size.x, size.y};
}

// ---------------------------------------------------------------- owner

long CGridCtrl::Dispatch(CGridNotifyEvent& event)
{
    wxWindow* owner = GetOwnerWindow();
    // Returns 0, the same as an event whose handlers set no result, when the grid or its owner is
    // missing or going away.
    if (!HasWindow() || !owner || owner->IsBeingDeleted())
        return 0;
    event.SetEventObject(this);
    event.SetId(GetId());
    // Runs the owner's handlers before returning. They can set a result, change the grid or even
    // destroy it, so callers must be careful with members afterwards; NotifyFromMouse does this
    // check for the mouse handlers.
    owner->GetEventHandler()->ProcessEvent(event);
    return event.GetResult();
}

// The weak reference turns null when the window is destroyed. A false result means that this
// object is gone, and the caller must return without touching any member. The owner's answer
// itself is not passed on.
bool CGridCtrl::NotifyFromMouse(int row, int col, int code)
{
    wxWeakRef<wxWindow> alive(this);
    SendNotifyToOwner(row, col, code);
    return alive.get() != nullptr;
}

// Fills in the sender and copies code, row and column into a wx event. The return value is
// whatever the owner's handler set as its result.
long CGridCtrl::NotifyOwner(GridNotify& nm)
{
    nm.hdr.hwndFrom = this;
    nm.hdr.idFrom = GetId();
    CGridNotifyEvent event(GridEventTypeForCode(nm.hdr.code), GetId());
    event.m_code = nm.hdr.code;
    event.m_row = nm.row;
    event.m_col = nm.col;
    return Dispatch(event);
}

// Sends the range of cells about to be used, so that an owner supplying the data can load it in
// one go. An empty range marks the end of the use.
long CGridCtrl::NotifyCacheHint(GridCacheHint& hint)
{
    hint.hdr.hwndFrom = this;
    hint.hdr.idFrom = GetId();
    CGridNotifyEvent event(EVT_GRID_CACHEHINT, GetId());
    event.m_code = GVN_ODCACHEHINT;
    event.m_range = hint.range;
    return Dispatch(event);
}

long CGridCtrl::SendDispInfoRequest(GridDispInfo& info)
{
    info.hdr.hwndFrom = this;
    info.hdr.idFrom = GetId();
    info.hdr.code = GVN_GETDISPINFO;
    CGridNotifyEvent event(EVT_GRID_GETDISPINFO, GetId());
    event.m_code = GVN_GETDISPINFO;
    event.m_row = info.item.row;
    event.m_col = info.item.col;
    // The owner fills in the caller's structure through this pointer, so it is valid only while
    // the event is being handled and must not be kept.
    event.m_dispInfo = &info;
    return Dispatch(event);
}

// ---------------------------------------------------------------- window hooks

void CGridCtrl::Invalidate(const GridRect* rect)
{
    // Requests made while drawing is switched off are dropped, not stored, so whoever turns
    // drawing on again has to ask for a repaint.
    if (!GetHandle() || !m_bAllowDraw)
        return;
    // Null means the whole window. An empty rectangle does nothing. Refresh gets false because
    // OnDraw paints the background itself.
    if (rect) {
        const wxRect r(rect->left, rect->top, rect->Width(), rect->Height());
        if (r.width > 0 && r.height > 0)
            Refresh(false, &r);
    } else {
        Refresh(false);
    }
}

bool CGridCtrl::RedrawCell(int row, int col)
{
    // Cells are drawn in the paint handler only: mark the cell for it.
    if (!m_bAllowDraw || !IsCellVisible(row, col))
        return false;
    // Returns true only if the cell's area could be marked. The drawing itself comes later, with
    // the next paint event.
    return InvalidateCellRect(row, col);
}

void CGridCtrl::ApplyScrollInfo(int bar, int max, int page)
{
    if (!GetHandle())
        return;
    const int orient = bar == GSB_VERT ? wxVERTICAL : wxHORIZONTAL;
    // The model's own position is used, so that changing the range does not move the view.
    const int pos = GetScrollPos32(bar);
    // max is the last position, while wx wants the length of the range, hence the 1: a max of 499
    // with a page of 200 gives a range of 500 and a thumb that stops at 300. A range of zero
    // removes the bar.
    if (max > 0)
        SetScrollbar(orient, pos, page, max + 1, true);
    else
        SetScrollbar(orient, 0, 0, 0, true);
}

void CGridCtrl::ApplyScrollPos(int bar, int pos)
{
    if (GetHandle())
        SetScrollPos(bar == GSB_VERT ? wxVERTICAL : wxHORIZONTAL, pos, true);
}

int CGridCtrl::ScrollBarWidth() const
{
    // GetMetric gives -1 where the platform has no value, and the clamp turns that into no width
    // at all.
    return std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
}

int CGridCtrl::ScrollBarHeight() const
{
    return std::max(0, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this));
}

bool CGridCtrl::IsShiftHeld() const
{
    return wxGetKeyState(WXK_SHIFT);
}

// Busy cursors nest in wx, so each call with true needs one with false.
void CGridCtrl::OnSetWaitCursor(bool on)
{
    if (on)
        wxBeginBusyCursor();
    else
        wxEndBusyCursor();
}

// Takes the first image as the size for all, since images in one list share a size. Returns false
// and leaves size as it was if there is no list or it is empty.
bool CGridCtrl::ImageSize(GridSize& size) const
{
    if (!m_pImageList || m_pImageList->GetImageCount() == 0)
        return false;
    int w = 0, h = 0;
    m_pImageList->GetSize(0, w, h);
    size = GridSize{w, h};
    return true;
}

// Saves may be nested. Only the outermost one stores the focused window, so an inner save cannot
// overwrite it.
void CGridCtrl::KeyboardFocusSave()
{
    if (m_focusSaveDepth++ == 0)
        m_savedFocus = wxWindow::FindFocus();
}

void CGridCtrl::KeyboardFocusRestore()
{
    // Only the last restore of a nest goes on. The depth is set back to zero below, so an extra
    // restore does not leave it negative for the next save.
    if (--m_focusSaveDepth > 0)
        return;
    m_focusSaveDepth = 0;
    wxWindow* focus = m_savedFocus;
    m_savedFocus = nullptr;
    // Scrolling ends an open edit: its window is going, so the grid keeps it.
    if (focus && !focus->IsBeingDeleted() && focus->IsShown() && wxWindow::FindFocus() != focus)
        focus->SetFocus();
}

void CGridCtrl::ReportOutOfMemory()
{
    wxLogError("Out of memory.");
}

// ---------------------------------------------------------------- fonts and colours

void CGridCtrl::ApplyFontToDefaults(const wxFont& font)
{
    // An invalid font would give meaningless name and size values, so the default cells keep what
    // they have.
    if (!font.IsOk())
        return;
    GridFont f;
    f.faceName = font.GetFaceName().utf8_string();
    f.pointSize = font.GetPointSize();
    f.weight = font.GetNumericWeight();
    f.italic = font.GetStyle() == wxFONTSTYLE_ITALIC;
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef})
        def->SetFont(&f);
}

// Cells draw with the fonts of the default cells, not of the window, so both must be changed. This
// happens even if wx returns false, for example because the window already had that font.
bool CGridCtrl::SetFont(const wxFont& font)
{
    const bool result = wxWindow::SetFont(font);
    if (font.IsOk()) {
        ApplyFontToDefaults(font);
        Invalidate(nullptr);
    }
    return result;
}

// Replaces only colours that still equal the remembered system colour, which leaves colours chosen
// by the application alone. The remembered values must be updated after the comparisons, otherwise
// nothing would match.
void CGridCtrl::SysColorChanged()
{
    const GridColor text = SysColor(wxSYS_COLOUR_WINDOWTEXT), window = SysColor(wxSYS_COLOUR_WINDOW),
                    shadow = SysColor(wxSYS_COLOUR_BTNSHADOW);
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
        if (def->GetTextColor() == m_crWindowText)
            def->SetTextColor(text);
        if (def->GetBackColor() == m_crWindowColour)
            def->SetBackColor(window);
    }
    if (m_crGridBkColour == m_crShadow)
        m_crGridBkColour = shadow;
    m_crWindowText = text;
    m_crWindowColour = window;
    m_cr3DFace = SysColor(wxSYS_COLOUR_BTNFACE);
    m_crShadow = shadow;
}

void CGridCtrl::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    // Skipped so that the standard wx handling of the colour change still runs.
    event.Skip();
    SysColorChanged();
}

// ---------------------------------------------------------------- painting

void CGridCtrl::OnPaint(wxPaintEvent&)
{
    // The bounding box of all the damaged areas. Cells between two separate areas may be drawn
    // too, though the paint DC clips them.
    const wxRect clip = GetUpdateRegion().GetBox();
    if (m_bDoubleBuffer) {
        // Draws into a bitmap that is copied to the window when dc is destroyed at the end of the
        // block.
        wxBufferedPaintDC dc(this);
        OnDraw(dc, clip);
    } else {
        wxPaintDC dc(this);
        OnDraw(dc, clip);
    }
}

// Paints the default colours below the cells, so that cells without a colour of their own need no
// fill. c is the area to repaint, v the visible scrollable cells, and both are handled as
// rectangles with exclusive right and bottom edges.
void CGridCtrl::FillBackground(wxDC& dc, const wxRect& c, const GridRect& v)
{
    const int W = GetFixedColumnWidth(), H = GetFixedRowHeight();
    // wxRect gives the last pixel inside, hence the 1: a clip from 0 with a width of 100 has
    // GetRight 99 and cr 100.
    const int cl = c.GetLeft(), ct = c.GetTop(), cr = c.GetRight() + 1, cb = c.GetBottom() + 1;
    auto fill = [&](int l, int t, int r, int b, GridColor colour) {
        if (r > l && b > t) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(GridToWx(colour)));
            dc.DrawRectangle(l, t, r - l, b - t);
        }
    };
    if (cl < W && ct < v.bottom)
        fill(cl, ct, W, v.bottom, m_cellFixedColDef.GetBackColor());
    if (ct < H && cr > W && cl < v.right)
        fill(W - 1, ct, v.right, H, m_cellFixedRowDef.GetBackColor());
    // Comes after the fixed row and column strips because it lies on top of both.
    if (cl < W && ct < H)
        fill(cl, ct, W, H, m_cellFixedRowColDef.GetBackColor());
    const int il = std::max(cl, v.left), it = std::max(ct, v.top), ir = std::min(cr, v.right),
              ib = std::min(cb, v.bottom);
    if (ir > il && ib > it)
        fill(std::max(il, W), std::max(it, H), ir, ib, m_cellDefault.GetBackColor());
    // The area right of the cells is painted over its full height. The strip below them stops at
    // v.right, so the corner is painted just once.
    if (v.right < cr)
        fill(v.right, ct, cr, cb, m_crGridBkColour);
    if (v.bottom < cb && cl < v.right)
        fill(cl, v.bottom, v.right, cb, m_crGridBkColour);
}

void CGridCtrl::OnDraw(wxDC& dc, const wxRect& clip)
{
    if (!m_bAllowDraw)
        return;
    m_cellsDrawn = 0;
    // From here on the clip excludes its right and bottom edges, as FillBackground and the cell
    // walk work with such rectangles.
    const GridRect clipRect{clip.GetLeft(), clip.GetTop(), clip.GetRight() + 1, clip.GetBottom() + 1};
    GridRect visRect;
    // Fills in the pixel area of the scrollable cells in view, which the background, the cell walk
    // and the ends of the grid lines all use.
    GetVisibleNonFixedCellRange(&visRect);
    FillBackground(dc, clip, visRect);
    GridDrawContext ctx;
    ctx.dc = &dc;
    const wxFont oldFont = dc.GetFont();
    // In virtual mode the walk announces its cells with cache hints.
    const CCellRange vis = VisitCellsToPaint(
        clipRect,
        [&](int row, int col, CGridCellBase& cell, const GridRect& rect) {
            // The last argument is false because FillBackground has already painted the default
            // colour.
            cell.Draw(ctx, row, col, rect, false);
            ++m_cellsDrawn;
        },
        &visRect);
    // Cells leave their font in the DC to save changes between neighbours, so the original goes
    // back once, after the walk.
    if (oldFont.IsOk())
        dc.SetFont(oldFont);
    const int fixedH = GetFixedRowHeight(), fixedW = GetFixedColumnWidth();
    const CCellID tl = GetTopLeftNonFixedCell();
    // The lines start at the first cell scrolled into view and end at the last row and column the
    // walk reported.
    const int minRow = tl.row, minCol = tl.col, maxRow = vis.maxRow, maxCol = vis.maxCol;

    // Grid lines over the body only; the fixed cells draw their own edges.
    if (m_nGridLines != GVL_NONE && minRow >= 0 && minCol >= 0) {
        dc.SetPen(wxPen(GridToWx(m_crGridLineColour), 1));
        if (m_nGridLines == GVL_VERT || m_nGridLines == GVL_BOTH) {
            int x = fixedW;
            for (int col = minCol; col <= maxCol; ++col) {
                // Adds up the widths and draws on the last pixel of each column: with a fixed
                // width of 40 and columns of 60 and 80, the lines are at x 99 and 179.
                x += GetColumnWidth(col);
                dc.DrawLine(x - 1, fixedH, x - 1, visRect.bottom);
            }
        }
        if (m_nGridLines == GVL_HORZ || m_nGridLines == GVL_BOTH) {
            int y = fixedH;
            for (int row = minRow; row <= maxRow; ++row) {
                y += GetRowHeight(row);
                dc.DrawLine(fixedW, y - 1, visRect.right, y - 1);
            }
        }
        dc.SetPen(wxNullPen);
    }

    // The band of a border drag in progress.
    if (m_dragLine >= 0) {
        const wxSize client = GetClientSize();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        if (m_MouseMode == MOUSE_SIZING_COL)
            dc.DrawRectangle(m_dragLine, 0, 2, client.y);
        else if (m_MouseMode == MOUSE_SIZING_ROW)
            dc.DrawRectangle(0, m_dragLine, client.x, 2);
    }
}

// ---------------------------------------------------------------- sizes

bool CGridCtrl::AutoSizeColumn(int col, int style, bool resize)
{
    // A width of zero marks a hidden column, and measuring it would make it appear again. Without
    // a window there is no DC to measure with.
    if (col < 0 || col >= m_nCols || GetColumnWidth(col) == 0 || !GetHandle())
        return false;
    if (style == 0)
        style = m_nAutoSizeColumnStyle;
    // Bit 1 of style includes the fixed rows and bit 2 the rows below them. With 10 rows, 2 of
    // them fixed, style 1 measures rows 0 to 1, style 2 rows 2 to 9, and style 3 all of them.
    const int first = (style & 1) ? 0 : m_nFixedRows;
    const int last = (style & 2) ? m_nRows - 1 : m_nFixedRows - 1;
    wxClientDC dc(this);
    GridDrawContext ctx;
    ctx.dc = &dc;
    // In virtual mode the cells to be measured are announced first, and the empty hint after the
    // loop tells the owner that the range is done.
    if (m_bVirtualMode)
        SendCacheHint(CCellRange(first, col, last, col));
    int width = 0;
    for (int row = first; row <= last; ++row)
        if (CGridCellBase* cell = GetCell(row, col))
            width = std::max(width, cell->GetCellExtent(&ctx).cx);
    if (m_bVirtualMode)
        SendCacheHint(CCellRange());
    m_arColWidths[col] = width;
    // A caller sizing several columns can pass false and reset the scroll bars once at the end.
    if (resize)
        ResetScrollBars();
    return true;
}

// The counterpart of AutoSizeColumn: hidden rows are refused and the tallest cell decides. It has
// no style, so the fixed columns are measured as well.
bool CGridCtrl::AutoSizeRow(int row, bool resize)
{
    if (row < 0 || row >= m_nRows || GetRowHeight(row) == 0 || !GetHandle())
        return false;
    wxClientDC dc(this);
    GridDrawContext ctx;
    ctx.dc = &dc;
    if (m_bVirtualMode)
        SendCacheHint(CCellRange(row, 0, row, m_nCols - 1));
    int height = 0;
    for (int col = 0; col < m_nCols; ++col)
        if (CGridCellBase* cell = GetCell(row, col))
            height = std::max(height, cell->GetCellExtent(&ctx).cy);
    if (m_bVirtualMode)
        SendCacheHint(CCellRange());
    m_arRowHeights[row] = height;
    if (resize)
        ResetScrollBars();
    return true;
}

void CGridCtrl::ExpandLastColumn()
{
    if (m_nCols <= 0)
        return;
    // Steps back over hidden columns at the end to find the last visible one. If that search ends
    // at column 0, nothing is stretched.
    int last = m_nCols - 1;
    while (last > 0 && GetColumnWidth(last) == 0)
        --last;
    if (last <= 0)
        return;
    // The horizontal bar goes before the client area is read. With a client width of 500 and
    // columns adding up to 420, the last one grows by 80. Columns that are already too wide are
    // left as they are.
    EnableScrollBars(GSB_HORZ, false);
    const int client = ClientRect().Width();
    const int total = GetTotalColumnWidth();
    if (client > total) {
        m_arColWidths[last] += client - total;
        Invalidate(nullptr);
    }
    ResetScrollBars();
}

void CGridCtrl::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // Resetting the scroll bars can change the client size and bring another size event before
    // this one is done; the flag ends that loop.
    if (!GetHandle() || g_inSize)
        return;
    // GTK re-sends sizes when children come and go: act on real changes.
    const wxSize size = GetClientSize();
    if (size == m_lastClientSize)
        return;
    m_lastClientSize = size;
    g_inSize = true;
    // An open edit was placed for the old layout, so it is finished before the layout changes.
    EndEditing();
    ResetScrollBars();
    g_inSize = false;
}

// ---------------------------------------------------------------- scrolling

void CGridCtrl::OnScrollWin(wxScrollWinEvent& event)
{
    const int bar = event.GetOrientation() == wxVERTICAL ? GSB_VERT : GSB_HORZ;
    const wxEventType t = event.GetEventType();
    // An event type that matches nothing below is treated as the end of scrolling.
    int code = GSB_ENDSCROLL;
    if (t == wxEVT_SCROLLWIN_LINEUP) code = GSB_LINEUP;
    else if (t == wxEVT_SCROLLWIN_LINEDOWN) code = GSB_LINEDOWN;
    else if (t == wxEVT_SCROLLWIN_PAGEUP) code = GSB_PAGEUP;
    else if (t == wxEVT_SCROLLWIN_PAGEDOWN) code = GSB_PAGEDOWN;
    else if (t == wxEVT_SCROLLWIN_THUMBTRACK) code = GSB_THUMBTRACK;
    else if (t == wxEVT_SCROLLWIN_THUMBRELEASE) code = GSB_THUMBPOSITION;
    else if (t == wxEVT_SCROLLWIN_TOP) code = GSB_TOP;
    else if (t == wxEVT_SCROLLWIN_BOTTOM) code = GSB_BOTTOM;
    OnScroll(bar, code, event.GetPosition());
}

void CGridCtrl::OnMouseWheel(wxMouseEvent& event)
{
    // One notch of the wheel is 120. With 3 lines per notch, a rotation of -240 gives -6 and so
    // six steps down. A setting of -1 means a whole page per notch.
    const int delta = event.GetWheelRotation();
    const int lines = m_nRowsPerWheelNotch;
    int n = 0, code = 0;
    if (lines == -1) {
        n = delta / 120;
        code = n > 0 ? GSB_PAGEUP : GSB_PAGEDOWN;
    } else {
        n = delta * lines / 120;
        code = n > 0 ? GSB_LINEUP : GSB_LINEDOWN;
    }
    // Queued, as the scroll requests of a wheel notch are.
    for (int i = 0; i < std::abs(n); ++i)
        CallAfter([this, code]() { OnScroll(GSB_VERT, code); });
    event.Skip();
}

// ---------------------------------------------------------------- mouse

void CGridCtrl::StopAutoScroll()
{
    // The id doubles as a running flag, so this can be called when no timer is active.
    if (m_nTimerID) {
        m_autoScrollTimer.Stop();
        m_nTimerID = 0;
    }
}

// Works out what the press starts: an edit, the removal of a cell from the selection, a border
// drag or a selection drag. The choice is kept in m_MouseMode and m_LeftClickDownCell for the
// motion and release handlers.
void CGridCtrl::OnLButtonDown(wxMouseEvent& event)
{
    const GridPoint point = ToGrid(event.GetPosition());
    SetFocus();
    m_LeftClickDownPoint = point;
    m_bLMouseButtonDown = true;
    m_LeftClickDownCell = GetCellFromPoint(point);
    if (!IsValid(m_LeftClickDownCell))
        return;
    // The anchor of a selection moves with a plain click and stays with Shift, so that Shift
    // extends from the earlier cell. If there is no anchor yet, the current cell takes that part.
    if (!event.ShiftDown())
        m_SelectionStartCell = m_LeftClickDownCell;
    else if (!IsValid(m_SelectionStartCell))
        m_SelectionStartCell = m_idCurrentCell;

    // Ends any open edit before the clicked cell is looked up and hit-tested, so that the tests
    // see its final state.
    EndEditing();
    if (CGridCellBase* cell = GetCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col))
        cell->OnClickDown(GetPointInCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col, point));

    bool inText = false;
    {
        // GetTextRect narrows the cell rectangle to the text, so clicks on an image or a margin do
        // not count as text.
        GridRect rect;
        CGridCellBase* cell = GetCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col);
        if (cell && GetCellRect(m_LeftClickDownCell.row, m_LeftClickDownCell.col, rect) && cell->GetTextRect(rect))
            inText = point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
    }

    // A click on the text of the cell that already has the focus prepares an edit. It opens on
    // release, and returning here means that no capture or selection drag is started.
    if (m_LeftClickDownCell == m_idCurrentCell && !event.ControlDown() && inText &&
        IsCellEditable(m_LeftClickDownCell.row, m_LeftClickDownCell.col)) {
        m_MouseMode = MOUSE_PREPARE_EDIT;
        return;
    }
    if (IsCellSelected(m_LeftClickDownCell.row, m_LeftClickDownCell.col)) {
        // Ctrl on a selected cell takes it, or its row in list mode, out of the selection and
        // returns before a drag can begin.
        if (event.ControlDown()) {
            SetFocusCell(m_LeftClickDownCell);
            if (m_bListMode)
                SelectRows(m_LeftClickDownCell, true, false);
            else
                SelectCells(m_LeftClickDownCell, true, false);
            return;
        }
    } else if (m_MouseMode != MOUSE_OVER_COL_DIVIDE && m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
        // The focus is cleared and then set within the scrollable cells: a click on header cell
        // (0, 3) with one fixed row puts the focus on (1, 3). If only fixed cells exist, there is
        // no focus cell.
        SetFocusCell(-1, -1);
        if (m_nRows > m_nFixedRows && m_nCols > m_nFixedCols)
            SetFocusCell(std::max(m_LeftClickDownCell.row, m_nFixedRows),
                         std::max(m_LeftClickDownCell.col, m_nFixedCols));
    }

    // With the capture, motion and release still arrive when the pointer leaves the window.
    if (!HasCapture())
        CaptureMouse();
    // Usually motion has already detected a border under the pointer. This covers a press that
    // arrives without such a motion.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            SetCursor(wxCursor(wxCURSOR_SIZEWE));
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            SetCursor(wxCursor(wxCURSOR_SIZENS));
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    }

    const wxSize client = GetClientSize();
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        m_MouseMode = MOUSE_SIZING_COL;
        GridRect visible;
        GetVisibleNonFixedCellRange(&visible);
        // A last column that is hidden or very narrow can hardly be hit. A press near the right
        // edge of the cells is therefore taken as meant for it.
        const int lastCol = m_nCols - 1;
        if (GetColumnWidth(lastCol) < m_nResizeCaptureRange && std::abs(point.x - visible.right) < m_nResizeCaptureRange)
            m_LeftClickDownCell.col = lastCol;
        GridPoint start;
        if (!GetCellOrigin(0, m_LeftClickDownCell.col, start))
            return;
        // A border belongs to the column on its left. A press just right of a column's origin
        // therefore resizes the one before it.
        const bool nearLeft = point.x - start.x < m_nResizeCaptureRange;
        // Unless dragging may reveal hidden columns, those at the border are passed over. With
        // column 4 hidden and a press at the left of 5, the loop moves to 4 because column 4 has
        // no width, and the step below ends at the visible column 3.
        if (!m_bHiddenColUnhide) {
            const bool atLastRight = !nearLeft && m_LeftClickDownCell.col == lastCol;
            if (!atLastRight) {
                const int d = nearLeft ? 1 : 0;
                while (m_LeftClickDownCell.col - d >= 0 && GetColumnWidth(m_LeftClickDownCell.col - d) == 0)
                    m_LeftClickDownCell.col--;
                if (m_LeftClickDownCell.col - d < 0)
                    return;
            }
        }
        m_dragLine = point.x;
        Refresh(false);
        if (nearLeft && !(m_LeftClickDownCell.col == lastCol && GetColumnWidth(lastCol) < m_nResizeCaptureRange)) {
            m_LeftClickDownCell.col--;
            if (!GetCellOrigin(0, m_LeftClickDownCell.col, start))
                return;
        }
        (void)client;
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        // The same steps as for columns, turned by 90 degrees: the top edge of a row belongs to
        // the row above it, and hidden rows are passed over unless they may be revealed.
        m_MouseMode = MOUSE_SIZING_ROW;
        GridRect visible;
        GetVisibleNonFixedCellRange(&visible);
        const int lastRow = m_nRows - 1;
        if (GetRowHeight(lastRow) < m_nResizeCaptureRange && std::abs(point.y - visible.bottom) < m_nResizeCaptureRange)
            m_LeftClickDownCell.row = lastRow;
        GridPoint start;
        if (!GetCellOrigin(m_LeftClickDownCell.row, 0, start))
            return;
        const bool nearTop = point.y - start.y < m_nResizeCaptureRange;
        if (!m_bHiddenRowUnhide) {
            const bool atLastBottom = !nearTop && m_LeftClickDownCell.row == lastRow;
            if (!atLastBottom) {
                const int d = nearTop ? 1 : 0;
                while (m_LeftClickDownCell.row - d >= 0 && GetRowHeight(m_LeftClickDownCell.row - d) == 0)
                    m_LeftClickDownCell.row--;
                if (m_LeftClickDownCell.row - d < 0)
                    return;
            }
        }
        m_dragLine = point.y;
        Refresh(false);
        if (nearTop && !(m_LeftClickDownCell.row == lastRow && GetRowHeight(lastRow) < m_nResizeCaptureRange)) {
            m_LeftClickDownCell.row--;
            if (!GetCellOrigin(m_LeftClickDownCell.row, 0, start))
                return;
        }
    } else {
        // The owner may destroy the grid in its handler, in which case nothing below may run.
        if (!NotifyFromMouse(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING))
            return;
        // With Ctrl the current selection is kept aside before the new one is made; without it the
        // record is left empty.
        m_PrevSelectedCellMap.clear();
        if (event.ControlDown() && !m_SelectedCellMap.empty())
            m_PrevSelectedCellMap = m_SelectedCellMap;
        // Rows are tested first, so a cell in the top left corner counts as part of the fixed
        // rows.
        if (m_LeftClickDownCell.row < m_nFixedRows) {
            OnFixedRowClick(m_LeftClickDownCell);
        } else if (m_LeftClickDownCell.col < m_nFixedCols) {
            OnFixedColumnClick(m_LeftClickDownCell);
        } else {
            m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
            OnSelecting(m_LeftClickDownCell);
            // The timer runs for the whole drag. OnTimer does nothing while the pointer is inside
            // the scrollable area, so no separate check is needed when it leaves.
            m_nTimerID = kAutoScrollTimerId;
            m_autoScrollTimer.Start(m_nAutoScrollInterval);
        }
    }
    m_LastMousePoint = point;
}

// Has two parts: with the button down it continues the mode chosen by the press, otherwise it
// looks for borders under the pointer and sets the cursor.
void CGridCtrl::OnMouseMove(wxMouseEvent& event)
{
    const GridPoint point = ToGrid(event.GetPosition());
    // Both the recorded press and the real state of the button must agree, so motion after a
    // release that was missed is not taken for a drag.
    if (m_bLMouseButtonDown && event.LeftIsDown() && m_MouseMode != MOUSE_NOTHING) {
        if (!IsValid(m_LeftClickDownCell)) {
            m_LastMousePoint = point;
            return;
        }
        switch (m_MouseMode) {
        case MOUSE_SELECT_COL:
        case MOUSE_SELECT_ROW:
        case MOUSE_SELECT_CELLS: {
            const CCellID cell = GetCellFromPoint(point);
            if (!IsValid(cell))
                return;
            // Moves within the same cell are ignored; the selection and focus change only when the
            // pointer enters another cell.
            if (!(cell == m_idCurrentCell)) {
                OnSelecting(cell);
                // In a cell selection the focus does not go to fixed cells, although the selection
                // is still updated. Row and column selections may focus them.
                if (cell.row >= m_nFixedRows && cell.col >= m_nFixedCols) {
                    SetFocusCell(cell);
                } else if (m_MouseMode == MOUSE_SELECT_COL || m_MouseMode == MOUSE_SELECT_ROW) {
                    SetFocusCell(cell);
                }
            }
            break;
        }
        case MOUSE_SIZING_COL:
            // Only the band moves. The width changes on release, so nothing has to be laid out
            // again during the drag.
            m_dragLine = point.x;
            Refresh(false);
            break;
        case MOUSE_SIZING_ROW:
            m_dragLine = point.y;
            Refresh(false);
            break;
        default: break;
        }
        m_LastMousePoint = point;
        return;
    }

    // The mode set here is what the next press reads to start a resize. Columns are tested first,
    // so they win where both kinds of border meet.
    if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
        if (m_MouseMode != MOUSE_OVER_COL_DIVIDE) {
            SetCursor(wxCursor(wxCURSOR_SIZEWE));
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        }
    } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
        if (m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
            SetCursor(wxCursor(wxCURSOR_SIZENS));
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    } else if (m_MouseMode != MOUSE_NOTHING) {
        SetCursor(wxNullCursor);
        m_MouseMode = MOUSE_NOTHING;
    }
    // In virtual mode, passing over cells looks them up only if m_bHoverInVirtualMode allows it.
    if (m_MouseMode == MOUSE_NOTHING && (!m_bVirtualMode || m_bHoverInVirtualMode)) {
        const CCellID cell = GetCellFromPoint(point);
        if (IsValid(cell))
            if (CGridCellBase* c = GetCell(cell.row, cell.col))
                c->OnMouseOver();
    }
    m_LastMousePoint = point;
}

// Completes what the press began according to m_MouseMode, then returns to MOUSE_NOTHING. The
// capture and the timer are released first, so they are gone even if a branch returns early.
void CGridCtrl::OnLButtonUp(wxMouseEvent& event)
{
    event.Skip();
    const GridPoint point = ToGrid(event.GetPosition());
    m_bLMouseButtonDown = false;
    if (HasCapture())
        ReleaseMouse();
    // The timer goes even when the capture was already taken away.
    StopAutoScroll();
    const GridPoint p = GetPointInCell(m_idCurrentCell.row, m_idCurrentCell.col, point);

    if (m_MouseMode == MOUSE_PREPARE_EDIT) {
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, p, GVK_LBUTTON);
    } else if (m_MouseMode == MOUSE_SIZING_COL) {
        m_dragLine = -1;
        Refresh(false);
        // A press and release at the same point is a click, not a resize, so the width stays.
        if (!(point == m_LeftClickDownPoint) && !(point == GridPoint{0, 0})) {
            GridPoint start;
            if (!GetCellOrigin(m_LeftClickDownCell.row, m_LeftClickDownCell.col, start))
                return;
            // The drop is kept inside the range the pointer could reach.
            const int maxX = start.x + 1 + GetClientSize().x - GetFixedColumnWidth();
            const int x = std::min(point.x, maxX);
            // From a column start of 100, a drop at 160 gives a width of 60. A drop at 80 would
            // give -20, which becomes 0 and hides the column if that is allowed, or 1 if not.
            const int width = std::max(x - start.x, m_bAllowColHide ? 0 : 1);
            SetColumnWidth(m_LeftClickDownCell.col, width);
            ResetScrollBars();
            Refresh(false);
        }
    } else if (m_MouseMode == MOUSE_SIZING_ROW) {
        m_dragLine = -1;
        Refresh(false);
        if (!(point == m_LeftClickDownPoint) && !(point == GridPoint{0, 0})) {
            GridPoint start;
            if (!GetCellOrigin(m_LeftClickDownCell.row, m_LeftClickDownCell.col, start))
                return;
            // As with columns, the drop is limited to the height of the scrollable area and the
            // row keeps at least one pixel unless hiding is allowed.
            const int maxY = start.y + 1 + GetClientSize().y - GetFixedRowHeight();
            const int y = std::min(point.y, maxY);
            const int height = std::max(y - start.y, m_bAllowRowHide ? 0 : 1);
            SetRowHeight(m_LeftClickDownCell.row, height);
            ResetScrollBars();
            Refresh(false);
        }
    } else {
        // The order is the selection notice, the cell's own click, then the click notice. Each
        // notice may end the grid, so each result is checked. Taking back the skip stops wx from
        // passing the event on for a window that is gone.
        if (!NotifyFromMouse(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED)) {
            event.Skip(false);
            return;
        }
        if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            cell->OnClick(p);
        if (!NotifyFromMouse(m_LeftClickDownCell.row, m_LeftClickDownCell.col, NM_GRID_CLICK)) {
            event.Skip(false);
            return;
        }
    }
    m_MouseMode = MOUSE_NOTHING;
    SetCursor(wxNullCursor);
    // A left release whose press hit a valid cell also reaches the owner as a button event, even
    // after a resize. It is queued, so it is handled after this method has returned, and
    // wxQueueEvent takes ownership of the object.
    if (IsValid(m_LeftClickDownCell)) {
        if (wxWindow* owner = GetOwnerWindow()) {
            auto* click = new wxCommandEvent(wxEVT_BUTTON, GetId());
            click->SetEventObject(this);
            wxQueueEvent(owner->GetEventHandler(), click);
        }
    }
}

void CGridCtrl::OnLButtonDblClk(wxMouseEvent& event)
{
    const GridPoint point = ToGrid(event.GetPosition());
    CCellID cell = GetCellFromPoint(point);
    if (!IsValid(cell)) {
        event.Skip();
        return;
    }
    // A double click on a border fits the column to its left. The loop skips hidden columns, and
    // if none is visible, col ends at -1 and nothing happens.
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        GridPoint start;
        if (GetCellOrigin(0, cell.col, start)) {
            int col = cell.col;
            if (point.x - start.x < m_nResizeCaptureRange)
                --col;
            while (col >= 0 && GetColumnWidth(col) == 0)
                --col;
            if (col >= 0) {
                AutoSizeColumn(col, m_nAutoSizeColumnStyle, true);
                Refresh(false);
            }
        }
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        GridPoint start;
        if (GetCellOrigin(cell.row, 0, start)) {
            int row = cell.row;
            if (point.y - start.y < m_nResizeCaptureRange)
                --row;
            while (row >= 0 && GetRowHeight(row) == 0)
                --row;
            if (row >= 0) {
                AutoSizeRow(row, true);
                Refresh(false);
            }
        }
    } else if (m_MouseMode == MOUSE_NOTHING) {
        const GridPoint p = GetPointInCell(cell.row, cell.col, point);
        bool inText = false;
        GridRect rect;
        CGridCellBase* c = GetCell(cell.row, cell.col);
        // As in OnLButtonDown, only a hit on the text itself can open an edit.
        if (c && GetCellRect(cell.row, cell.col, rect) && c->GetTextRect(rect))
            inText = point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
        if (cell.row >= m_nFixedRows && IsValid(m_LeftClickDownCell) && cell.col >= m_nFixedCols && inText)
            OnEditCell(cell.row, cell.col, p, GVK_LBUTTON);
        else if (m_bListMode && cell.row >= m_nFixedRows && cell.col >= m_nFixedCols && inText)
            OnEditCell(cell.row, cell.col, p, GVK_LBUTTON);
        // Looked up again so that no cell pointer is held across OnEditCell.
        if (CGridCellBase* again = GetCell(cell.row, cell.col))
            again->OnDblClick(p);
        // If the grid was destroyed, the event is left unskipped and no member is touched.
        if (!NotifyFromMouse(cell.row, cell.col, NM_GRID_DBLCLK))
            return;
    }
    event.Skip();
}

void CGridCtrl::OnRButtonUp(wxMouseEvent& event)
{
    event.Skip();
    const GridPoint point = ToGrid(event.GetPosition());
    const CCellID cell = GetCellFromPoint(point);
    EndEditing();
    if (!IsValid(cell)) {
        // A click outside the cells is reported as row and column -1, which lets the owner still
        // offer a menu there.
        if (!NotifyFromMouse(-1, -1, NM_GRID_RCLICK))
            event.Skip(false);
        return;
    }
    SetFocusCell(-1, -1);
    // The focus is kept within the scrollable cells, while the cell callback and the notification
    // below get the cell that was really clicked, which may be a header.
    SetFocusCell(std::max(cell.row, m_nFixedRows), std::max(cell.col, m_nFixedCols));
    if (CGridCellBase* c = GetCell(cell.row, cell.col))
        c->OnRClick(GetPointInCell(cell.row, cell.col, point));
    if (!NotifyFromMouse(cell.row, cell.col, NM_GRID_RCLICK))
        event.Skip(false);
}

void CGridCtrl::OnSetCursor(wxSetCursorEvent& event)
{
    // The resize cursors come first and also hold during a drag, when the pointer may be far from
    // the border.
    if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE || m_MouseMode == MOUSE_SIZING_ROW) {
        event.SetCursor(wxCursor(wxCURSOR_SIZENS));
        return;
    }
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE || m_MouseMode == MOUSE_SIZING_COL) {
        event.SetCursor(wxCursor(wxCURSOR_SIZEWE));
        return;
    }
    // In virtual mode no cell is looked up just to choose a cursor.
    if (!m_bVirtualMode) {
        const CCellID cell = GetCellFromPoint(GridPoint{event.GetX(), event.GetY()});
        if (CGridCellBase* c = IsValid(cell) ? GetCell(cell.row, cell.col) : nullptr) {
            if (c->OnSetCursor()) {
                event.SetCursor(*wxSTANDARD_CURSOR);
                return;
            }
        }
    }
    event.SetCursor(*wxSTANDARD_CURSOR);
}

void CGridCtrl::OnTimer(wxTimerEvent&)
{
    // Asks for the pointer position itself, since a pointer resting outside the window sends no
    // motion events while the scrolling must go on.
    const wxPoint pt = ScreenToClient(wxGetMousePosition());
    const wxSize client = GetClientSize();
    const int fixedH = GetFixedRowHeight(), fixedW = GetFixedColumnWidth();
    // Keeps the lookup point inside the window. The inner max keeps the upper limit from falling
    // below the lower one in an empty window, which std::clamp does not allow.
    const int cx = std::clamp(pt.x, 0, std::max(0, client.x - 1));
    const int cy = std::clamp(pt.y, 0, std::max(0, client.y - 1));
    // Moves the current cell with an arrow key, which scrolls the view, then extends the selection
    // to the cell at that edge. With a client height of 200 and the pointer at y 250, the cell at
    // y 199 is used. Vertical and horizontal are tested separately, so a diagonal drag does both.
    if (pt.y > client.y) {
        CGridModel::OnKeyDown(GVK_DOWN, false, false);
        OnSelecting(GetCellFromPoint(GridPoint{cx, client.y - 1}));
    } else if (pt.y < fixedH) {
        CGridModel::OnKeyDown(GVK_UP, false, false);
        OnSelecting(GetCellFromPoint(GridPoint{cx, fixedH + 1}));
    }
    if (pt.x > client.x) {
        CGridModel::OnKeyDown(GVK_RIGHT, false, false);
        OnSelecting(GetCellFromPoint(GridPoint{client.x - 1, cy}));
    } else if (pt.x < fixedW) {
        CGridModel::OnKeyDown(GVK_LEFT, false, false);
        OnSelecting(GetCellFromPoint(GridPoint{fixedW + 1, cy}));
    }
}

// wx requires a window that captures the mouse to handle this event. Here it stops the timer, so
// the grid does not go on scrolling by itself.
void CGridCtrl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    StopAutoScroll();
}

// ---------------------------------------------------------------- keys

namespace {

// Turns wx key codes into the model's, with the number pad keys treated like the main ones.
// Letters pass unchanged, and 0 means that the key is not a command for the grid.
unsigned GridKeyFor(int key)
{
    switch (key) {
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return GVK_DELETE;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return GVK_DOWN;
    case WXK_UP: case WXK_NUMPAD_UP: return GVK_UP;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return GVK_RIGHT;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return GVK_LEFT;
    case WXK_TAB: case WXK_NUMPAD_TAB: return GVK_TAB;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: return GVK_NEXT;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: return GVK_PRIOR;
    case WXK_HOME: case WXK_NUMPAD_HOME: return GVK_HOME;
    case WXK_END: case WXK_NUMPAD_END: return GVK_END;
    case WXK_F2: return GVK_F2;
    default: return key >= 'A' && key <= 'Z' ? static_cast<unsigned>(key) : 0;
    }
}

} // namespace

void CGridCtrl::OnKeyDownEvent(wxKeyEvent& event)
{
    const unsigned key = GridKeyFor(event.GetKeyCode());
    // Ctrl+Tab leaves the grid even if the grid handles plain Tab, so there is still a way out by
    // keyboard.
    if (key == GVK_TAB && (!m_bHandleTabKey || event.ControlDown())) {
        // The grid does not take Tab: it moves on in the dialog.
        Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    // Skipping lets wx produce the character event that OnCharEvent needs. Of the letters, only
    // Ctrl+A is a command. Keys passed to the model below are not skipped and so produce no
    // character.
    if (key == 0 || (key >= 'A' && key <= 'Z' && !(key == 'A' && event.ControlDown()))) {
        event.Skip(); // becomes a character
        return;
    }
    CGridModel::OnKeyDown(key, event.ShiftDown(), event.ControlDown());
}

void CGridCtrl::OnCharEvent(wxKeyEvent& event)
{
    // Prefers the Unicode value and takes the plain key code where there is none.
    const int ch = event.GetUnicodeKey() != WXK_NONE ? static_cast<int>(event.GetUnicodeKey()) : event.GetKeyCode();
    if (ch == WXK_NONE || ch >= WXK_START) {
        event.Skip();
        return;
    }
    // Only Backspace, Return and codes from 0x20 up reach the model, so other control codes such
    // as Escape do not start an edit.
    if (ch == WXK_BACK || ch >= 0x20 || ch == WXK_RETURN)
        CGridModel::OnChar(static_cast<unsigned>(ch), event.ControlDown());
    event.Skip();
}

void CGridCtrl::OnSelectAllCommand(wxCommandEvent&)
{
    SelectAll();
}

void CGridCtrl::OnUpdateSelectAll(wxUpdateUIEvent& event)
{
    // Keeps the Select All command in menus and toolbars greyed out while selection is switched
    // off.
    event.Enable(m_bEnableSelection);
}

// ---------------------------------------------------------------- in-place edit

void CGridCtrl::OnEndInPlaceEditEvent(CGridNotifyEvent& event)
{
    // The edit control reports its final text through the attached structure; an event without one
    // changes nothing.
    if (GridDispInfo* info = event.GetDispInfo())
        OnEndInPlaceEdit(*info);
    event.SetResult(0);
}

void CGridCtrl::OnEditTextChanged(wxCommandEvent& /*event*/)
{
    // Text events can also arrive when the current cell is no longer being edited. Only a change
    // in the cell with the focus, while its edit is open, is passed on.
    if (!m_bEditable || !HasWindow() || !IsValid(m_idCurrentCell) ||
        !IsItemEditing(m_idCurrentCell.row, m_idCurrentCell.col))
        return;
    CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col);
    wxWindow* edit = cell ? cell->GetEditWnd() : nullptr;
    if (!edit)
        return;
    CGridNotifyEvent note(EVT_GRID_EDITCHANGE, GetId());
    note.m_code = GVN_EDITCHANGE;
    note.m_row = m_idCurrentCell.row;
    note.m_col = m_idCurrentCell.col;
    // Gives the owner the edit window, from which it can read the text typed so far.
    note.m_editWindow = edit;
    Dispatch(note);
}
