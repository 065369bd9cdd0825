/*
 * Keeps a grid's state in memory and leaves its display and its owner to virtual hooks. Rows of
 * cell pointers, row heights, column widths and a hashed set of selected cells are the shared
 * state that sorting, selection, geometry and scrolling work on. Requests come in through public
 * methods; notifications leave as small structs that each begin with a GridNotifyHeader, and
 * repaint or scroll bar changes leave through hooks whose defaults do little or nothing. Many
 * setters are inline and only store a value, which takes effect when other code next reads it.
 */
#pragma once
// The grid control's model: rows, columns, cells, sizes, settings, focus,
// selection, sorting, geometry and scrolling, virtual mode and keyboard
// navigation. It holds no window: whatever touches the screen or the owner
// goes through the protected hooks, which CGridCtrl fills in. Used alone it
// behaves as a grid whose window shows a client area of a set size.

#include "controls/grid/GridCell.h"

#include <cstdarg>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Row -1 and column -1 stand for "no cell", since 0 is a real index. IsValid here checks only the
// sign: in a 5 by 5 grid the cell (7, 2) passes, while CGridModel::IsValid rejects it because it
// also knows the counts.
struct CCellID
{
    int row = -1;
    int col = -1;
    CCellID() = default;
    CCellID(int r, int c) : row(r), col(c) {}
    bool IsValid() const { return row >= 0 && col >= 0; }
    // The defaulted comparison is member by member, so two default "no cell" values are equal to
    // each other.
    bool operator==(const CCellID&) const = default;
};

// Both ends are inclusive: the range (2, 1, 4, 3) covers rows 2 to 4 and columns 1 to 3, nine
// cells, and a single cell has equal minimum and maximum.
struct CCellRange
{
    int minRow = -1, minCol = -1, maxRow = -1, maxCol = -1;
    CCellRange() = default;
    CCellRange(int r0, int c0, int r1, int c1) : minRow(r0), minCol(c0), maxRow(r1), maxCol(c1) {}
    // An inverted range, such as rows 5 to 3, is invalid. The constructor doesn't reorder its
    // arguments, so two corners picked in either direction have to be sorted before they are
    // passed in.
    bool IsValid() const { return minRow >= 0 && minCol >= 0 && maxRow >= 0 && maxCol >= 0 && minRow <= maxRow && minCol <= maxCol; }
    // Compares bounds without asking whether the range is valid. The default range therefore
    // contains the cell (-1, -1), so check IsValid first when either side may be unset.
    bool InRange(int r, int c) const { return r >= minRow && r <= maxRow && c >= minCol && c <= maxCol; }
    bool operator==(const CCellRange&) const = default;
};

// Notification codes the grid sends its owner.
constexpr int GVN_SELCHANGING = -100;
constexpr int GVN_SELCHANGED = -101;
constexpr int GVN_BEGINLABELEDIT = -105;
constexpr int GVN_ENDLABELEDIT = -106;
constexpr int GVN_ODCACHEHINT = -113;
constexpr int GVN_GETDISPINFO = -150;
constexpr int GVN_EDITCHANGE = -198;
constexpr int NM_GRID_CLICK = -2;
constexpr int NM_GRID_DBLCLK = -3;
constexpr int NM_GRID_RCLICK = -5;

// The in-place edit's control id.
constexpr int IDC_INPLACE_CONTROL = 8;

// The sender is an opaque pointer, which keeps windowing types out of this header. The code member
// tells the receiver which kind of notification it holds.
struct GridNotifyHeader
{
    const void* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};

struct GridNotify
{
    GridNotifyHeader hdr;
    int row = -1;
    int col = -1;
};

struct GridCacheHint
{
    GridNotifyHeader hdr;
    CCellRange range;
};

struct GridEditChange
{
    GridNotifyHeader hdr;
    int row = -1;
    int col = -1;
    const void* editWindow = nullptr;
};

// Owns its text as a std::string, so it must be copied and reset as an object and not with memcpy
// or memset. Unlike the notification structs, row and col start at 0, which is a real cell, so a
// forgotten assignment is not visible as an invalid index.
struct GridItem
{
    int row = 0;
    int col = 0;
    std::uint32_t mask = 0;
    std::uint32_t state = 0;
    std::uint32_t format = 0;
    int image = -1;
    GridColor bkClr = kGridDefaultColor;
    GridColor fgClr = kGridDefaultColor;
    GridLParam lParam = 0;
    GridFont font;
    unsigned margin = 0;
    std::string text;
};

struct GridDispInfo
{
    GridNotifyHeader hdr;
    GridItem item;
};

using GridCallback = bool (*)(GridDispInfo* info, GridLParam data);
using GridCompareFunc = int (*)(const CGridCellBase* a, const CGridCellBase* b, GridLParam data);

// A cell class the grid can create cells from.
struct GridCellClass
{
    const char* name = nullptr;
    // Returns a raw pointer to a new cell, so ownership passes to whoever calls it.
    CGridCellBase* (*create)() = nullptr;
};

// Gives each cell type T one class record. T needs a default constructor and must convert to
// CGridCellBase.
template <class T>
const GridCellClass* GridCellClassOf()
{
    static_assert(std::is_base_of_v<CGridCellBase, T>);
    // The static is created on the first call for a given T and then lives until the program ends,
    // so its address can be kept, as m_pRtcDefault does. The lambda captures nothing, which is
    // what lets it convert to the plain function pointer. The text of typeid names differs between
    // compilers and is unfit for storing in files.
    static const GridCellClass cls{typeid(T).name(), []() -> CGridCellBase* { return new T; }};
    return &cls;
}

// Scroll bars and scroll request codes.
constexpr int GSB_HORZ = 0;
constexpr int GSB_VERT = 1;
// Not a bit mask of the two bars: 0 | 1 would give 1, so compare against this value instead of
// testing bits.
constexpr int GSB_BOTH = 3;
enum GridScrollCode
{
    GSB_LINEUP = 0,
    GSB_LINEDOWN = 1,
    GSB_PAGEUP = 2,
    GSB_PAGEDOWN = 3,
    GSB_THUMBPOSITION = 4,
    GSB_THUMBTRACK = 5,
    GSB_TOP = 6,
    GSB_BOTTOM = 7,
    GSB_ENDSCROLL = 8,
    // The horizontal names share the values of the vertical ones, so one switch can serve both
    // bars. Listing both names of a pair as case labels would not compile.
    GSB_LINELEFT = GSB_LINEUP,
    GSB_LINERIGHT = GSB_LINEDOWN,
    GSB_LEFT = GSB_TOP,
    GSB_RIGHT = GSB_BOTTOM,
};

// Grid line modes.
constexpr int GVL_NONE = 0;
constexpr int GVL_HORZ = 1;
constexpr int GVL_VERT = 2;
// Here the values are bits: 1 | 2 is 3, so a single direction can be tested with the & operator.
constexpr int GVL_BOTH = 3;

// Mouse modes.
enum GridMouseMode
{
    MOUSE_NOTHING = 0,
    MOUSE_SELECT_ALL = 1,
    MOUSE_SELECT_COL = 2,
    MOUSE_SELECT_ROW = 3,
    MOUSE_SELECT_CELLS = 4,
    MOUSE_OVER_ROW_DIVIDE = 6,
    MOUSE_SIZING_ROW = 7,
    MOUSE_OVER_COL_DIVIDE = 8,
    MOUSE_SIZING_COL = 9,
    MOUSE_PREPARE_EDIT = 10,
};

class CGridModel
{
public:
    // While this constructor or the destructor runs, virtual calls reach the versions in
    // CGridModel. Overrides in a derived class take no part in either, so a derived class must do
    // its own setup and cleanup.
    CGridModel(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0);
    virtual ~CGridModel();
    // The model holds rows and cells through raw pointers. A member-wise copy would leave two
    // grids pointing at the same cells, so copying is disabled.
    CGridModel(const CGridModel&) = delete;
    CGridModel& operator=(const CGridModel&) = delete;

    // Own overridable operations.
    virtual void SelectAll();
    virtual void OnFixedColumnClick(CCellID cell);
    virtual void OnFixedRowClick(CCellID cell);
    virtual void OnEditCell(int row, int col, GridPoint point, unsigned nChar);
    virtual void OnEndEditCell(int row, int col, const std::string& text);
    virtual bool ValidateEdit(int row, int col, const std::string& text);
    virtual void EndEditing();
    // Creation and disposal are separate virtuals. A class that allocates its cells in its own way
    // has to replace CreateCell and DestroyCell as a pair.
    virtual CGridCellBase* CreateCell(int row, int col);
    virtual void DestroyCell(int row, int col);

    // Structure and sizes.
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    bool SetRowCount(int nRows);
    bool SetColumnCount(int nCols);
    bool SetFixedRowCount(int nFixedRows);
    bool SetFixedColumnCount(int nFixedCols);
    bool DeleteAllItems();
    bool SetDefaultCellType(const GridCellClass* cls);
    CGridCellBase* GetCell(int row, int col);
    CGridDefaultCell* GetDefaultCell(bool fixedRow, bool fixedCol);
    // Indexes run from 0 to count - 1: with 10 rows and 4 columns, (9, 3) is valid and (10, 3) is
    // not. In a grid without rows or columns no cell is valid.
    bool IsValid(int row, int col) const { return row >= 0 && row < m_nRows && col >= 0 && col < m_nCols; }
    bool IsValid(CCellID cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CCellRange& r) const;
    int GetRowHeight(int row) const;
    int GetColumnWidth(int col) const;
    bool SetRowHeight(int row, int height);
    bool SetColumnWidth(int col, int width);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    int GetTotalRowHeight() const;
    int GetTotalColumnWidth() const;

    // Items.
    bool SetItemText(int row, int col, const std::string& text);
    // The attribute counts the hidden this pointer as argument 1, which makes the format string
    // number 4 and the first variable argument number 5. Adding a parameter means changing both
    // numbers.
    bool SetItemTextFmt(int row, int col, const char* format, ...) __attribute__((format(printf, 4, 5)));
    std::string GetItemText(int row, int col);
    bool SetItemBkColor(int row, int col, GridColor color);
    bool SetItemTextColor(int row, int col, GridColor color);
    bool SetItemState(int row, int col, std::uint32_t state);
    std::uint32_t GetItemState(int row, int col);
    bool IsItemEditing(int row, int col);
    void SetModified(bool modified = true, int row = -1, int col = -1);
    // Reports the flag of the whole grid, although SetModified can also be given a single cell.
    bool GetModified() const { return m_bModified; }

    // Settings.
    void EnableSelection(bool enable);
    bool IsSelectable() const { return m_bEnableSelection; }
    void SetSingleSelection(bool single);
    bool GetSingleSelection() const { return m_bSingleSelection; }
    // This setter and the inline ones below it, down to SetGrabHidden, only store the value. They
    // neither repaint nor alter an existing selection, so a caller that wants to see a change at
    // once must trigger the redraw itself.
    void SetFixedRowSelection(bool on) { m_bFixedRowSelection = on; }
    void SetFixedColumnSelection(bool on) { m_bFixedColumnSelection = on; }
    void SetTrackFocusInHeaders(bool on) { m_bTrackFocusCell = on; }
    void SetRowResize(bool on) { m_bAllowRowResize = on; }
    void SetColumnResize(bool on) { m_bAllowColumnResize = on; }
    bool GetRowResize() const { return m_bAllowRowResize; }
    bool GetColumnResize() const { return m_bAllowColumnResize; }
    void SetEditable(bool on) { m_bEditable = on; }
    bool IsEditable() const { return m_bEditable; }
    void SetListMode(bool on) { m_bListMode = on; }
    void SetSingleRowSelection(bool on) { m_bSingleRowSelection = on; }
    void SetSingleColSelection(bool on) { m_bSingleColSelection = on; }
    void SetHeaderSort(bool on) { m_bSortOnClick = on; }
    void SetGridLines(int mode) { m_nGridLines = mode; }
    int GetGridLines() const { return m_nGridLines; }
    void SetHandleTabKey(bool on) { m_bHandleTabKey = on; }
    bool GetHandleTabKey() const { return m_bHandleTabKey; }
    void SetDoubleBuffering(bool on) { m_bDoubleBuffer = on; }
    void SetFrameFocusCell(bool on) { m_bFrameFocus = on; }
    bool GetFrameFocusCell() const { return m_bFrameFocus; }
    bool GetTrackFocusCell() const { return m_bTrackFocusCell; }
    void SetAutoSizeStyle(int style) { m_nAutoSizeColumnStyle = style; }
    void SetGridLineColor(GridColor c) { m_crGridLineColour = c; }
    GridColor GetGridLineColor() const { return m_crGridLineColour; }
    void SetGridBkColor(GridColor c) { m_crGridBkColour = c; }
    GridColor GetGridBkColor() const { return m_crGridBkColour; }
    void SetResizeCaptureMargin(int m) { m_nResizeCaptureRange = m; }
    // Takes columns first and rows second, the reverse of the (row, col) order used for cells.
    // Swapped arguments compile without a warning, as both are bool. SetGrabHidden has the same
    // order.
    void SetDragToZero(bool columns, bool rows) { m_bAllowColHide = columns; m_bAllowRowHide = rows; }
    void SetGrabHidden(bool columns, bool rows) { m_bHiddenColUnhide = columns; m_bHiddenRowUnhide = rows; }
    bool GetRedraw() const { return m_bAllowDraw; }
    void SetRedraw(bool allow, bool resetScrollBars = false);

    // Sorting.
    bool SortTextItems(int col, bool ascending, GridLParam data = 0);
    bool SortItems(GridCompareFunc compare, int col, bool ascending, GridLParam data = 0);
    // Only stores the pointer; the rows keep their present order until a sort is run.
    void SetCompareFunction(GridCompareFunc compare) { m_pfnCompare = compare; }
    void SetSortColumn(int col);
    int GetSortColumn() const { return m_nSortColumn; }
    bool GetSortAscending() const { return m_bAscending; }
    // Static so that its address matches GridCompareFunc and can be handed to SortItems or
    // SetCompareFunction like a free function.
    static int CompareCellText(const CGridCellBase* a, const CGridCellBase* b, GridLParam data);

    // Virtual mode.
    void SetVirtualMode(bool on);
    bool GetVirtualMode() const { return m_bVirtualMode; }
    // The function and its data are replaced together, so a new callback is not left paired with
    // the data of the former one.
    void SetCallbackFunc(GridCallback callback, GridLParam data) { m_pfnCallback = callback; m_lParam = data; }
    void SetHoverInVirtualMode(bool on) { m_bHoverInVirtualMode = on; }

    // Focus and selection.
    CCellID SetFocusCell(int row, int col);
    CCellID SetFocusCell(CCellID cell) { return SetFocusCell(cell.row, cell.col); }
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    CCellID GetSelectionStart() const { return m_SelectionStartCell; }
    // Moves the anchor only; the set of selected cells stays as it is.
    void SetSelectionStart(CCellID cell) { m_SelectionStartCell = cell; }
    void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRedraw = false, bool select = true);
    void ResetSelectedRange();
    void SelectAllCells();
    void SelectColumns(CCellID cell, bool forceRedraw = false, bool select = true);
    void SelectRows(CCellID cell, bool forceRedraw = false, bool select = true);
    void SelectCells(CCellID cell, bool forceRedraw = false, bool select = true);
    void OnSelecting(CCellID cell);
    bool IsCellSelected(int row, int col);
    bool IsCellEditable(int row, int col);
    // Counts map entries. Each cell has one key, so a cell selected twice still counts once.
    std::size_t GetSelectedCount() const { return m_SelectedCellMap.size(); }
    int GetMouseMode() const { return m_MouseMode; }
    // Any int is accepted unchecked, so pass GridMouseMode values only.
    void SetMouseMode(int mode) { m_MouseMode = mode; }

    // Geometry.
    CCellID GetTopLeftNonFixedCell(bool force = false);
    CCellRange GetVisibleNonFixedCellRange(GridRect* rect = nullptr, bool force = false);
    bool GetCellOrigin(int row, int col, GridPoint& p);
    bool GetCellRect(int row, int col, GridRect& rect);
    CCellID GetCellFromPoint(GridPoint point, bool allowFixedCellCheck = true);
    GridPoint GetPointInCell(int row, int col, GridPoint point);
    bool IsCellVisible(int row, int col);
    bool MouseOverRowResizeArea(GridPoint point);
    bool MouseOverColumnResizeArea(GridPoint point);

    // Walks the cells a paint of the clip rectangle draws, in drawing order:
    // corner, fixed columns, fixed rows, body; cells wholly outside the clip
    // are skipped. In virtual mode the walk is announced by cache hints.
    // Returns the visible range; visibleRect gets the covered rectangle.
    using CellVisitor = std::function<void(int row, int col, CGridCellBase& cell, const GridRect& rect)>;
    // In virtual mode one shared cell is reused between requests, so the visitor must take what it
    // needs from the cell during the call and not keep a reference to it or to the rectangle.
    CCellRange VisitCellsToPaint(const GridRect& clip, const CellVisitor& visit, GridRect* visibleRect = nullptr);

    // Scrolling.
    void ResetScrollBars();
    void EnableScrollBars(int bar, bool show);
    int GetScrollBarVisibility() const { return m_nBarState; }
    // Everything other than GSB_HORZ gets the vertical maximum, GSB_BOTH included, so ask for one
    // bar at a time.
    int GetScrollMax(int bar) const { return bar == GSB_HORZ ? m_nHScrollMax : m_nVScrollMax; }
    int GetScrollPos32(int bar, bool tracking = false) const;
    bool SetScrollPos32(int bar, int pos, bool redraw = true);
    // Handles one scroll request as the scroll bars send it; trackPos is the
    // thumb position for GSB_THUMBTRACK and GSB_THUMBPOSITION.
    void OnScroll(int bar, int code, int trackPos = 0);
    void EnsureVisible(int row, int col);

    // Keyboard: returns true when the default processing should also run
    // (the key goes on to the dialog).
    bool OnKeyDown(unsigned key, bool shift, bool ctrl);
    void OnChar(unsigned ch, bool ctrl);

    // Edits made as by the user (the Delete key).
    void EditItemText(int row, int col, const std::string& text);
    // Result of the in-place edit: the text and the key that ended it.
    void OnEndInPlaceEdit(const GridDispInfo& info);

    long SendNotifyToOwner(int row, int col, int code);
    long SendCacheHint(const CCellRange& range);

    // Client area used when no window is attached (tests, measuring).
    void SetModelClientSize(int cx, int cy) { m_modelClient = {0, 0, cx, cy}; }
    // Goes through the virtual ClientRect, so a derived class that overrides the hook gets its own
    // rectangle here and not the size given to SetModelClientSize.
    GridRect GetModelClientRect() const { return ClientRect(); }

    bool IsDefaultCell(const CGridCellBase* cell) const;
    // The result has to be checked: the default hook returns false and leaves size as the caller
    // passed it.
    bool GetImageSize(GridSize& size) const { return ImageSize(size); }

protected:
    // Hooks to the window and the owner; defaults act window-less.
    virtual bool HasWindow() const { return true; }
    virtual GridRect ClientRect() const { return m_modelClient; }
    // The struct is passed by non-const reference, so an override can write an answer back into
    // it, as with the item in SendDispInfoRequest. Without an override these three requests answer
    // 0.
    virtual long NotifyOwner(GridNotify& /*nm*/) { return 0; }
    virtual long NotifyCacheHint(GridCacheHint& /*hint*/) { return 0; }
    virtual long SendDispInfoRequest(GridDispInfo& /*info*/) { return 0; }
    virtual void Invalidate(const GridRect* /*rect*/) {}
    virtual bool RedrawCell(int row, int col);
    virtual bool InvalidateCellRect(int row, int col);
    virtual void ApplyScrollInfo(int /*bar*/, int /*max*/, int /*page*/) {}
    virtual void ApplyScrollPos(int /*bar*/, int /*pos*/) {}
    virtual void ShowScrollBar(int /*bar*/, bool /*show*/) {}
    // A fixed 16 keeps the geometry of a model without a window the same on every machine; an
    // override can supply the real size.
    virtual int ScrollBarWidth() const { return 16; }
    virtual int ScrollBarHeight() const { return 16; }
    virtual bool IsShiftHeld() const { return false; }
    virtual void OnSetWaitCursor(bool) {}
    virtual bool ImageSize(GridSize&) const { return false; }
    virtual void KeyboardFocusSave() {}
    virtual void KeyboardFocusRestore() {}
    // Tells the user that memory ran out while growing the grid.
    virtual void ReportOutOfMemory() {}
    void InvalidateBelowFixedRows();
    // A null rectangle means the whole client area, so an override of Invalidate must accept null.
    void InvalidateAll() { Invalidate(nullptr); }

    // Copies a cell into a buffer when the grid is virtual, where every
    // request reuses one shared cell.
    const CGridCellBase* StableCell(int row, int col, std::unique_ptr<CGridCell>& keep);
    bool SortItemsRange(GridCompareFunc compare, int col, bool ascending, GridLParam data, int low, int high);
    void SwapRows(int r1, int r2);
    void SetCellFixedBits(int row, int col, std::uint32_t set, std::uint32_t clear, bool defaultColours);
    void RedrawOrInvalidate(int row, int col, bool force);
    static std::uint64_t CellKey(int row, int col)
    {
        // Puts the column in the upper 32 bits and the row in the lower: row 2, column 3 gives
        // 0x0000000300000002. The casts through 32-bit unsigned stop a negative row from
        // sign-extending over the column bits, and the column is widened first because shifting a
        // 32-bit value by 32 is undefined.
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(col)) << 32) | static_cast<std::uint32_t>(row);
    }

    using GridRow = std::vector<CGridCellBase*>;

    int m_nRows = 0, m_nFixedRows = 0, m_nCols = 0, m_nFixedCols = 0;
    std::vector<int> m_arRowHeights, m_arColWidths;
    // Two levels of raw pointers: dropping an entry from the outer vector frees neither the row
    // vector nor the cells in it, so both need explicit disposal.
    std::vector<GridRow*> m_RowData;
    // Points at a record the grid doesn't copy, which must outlive it. Records from
    // GridCellClassOf do.
    const GridCellClass* m_pRtcDefault = nullptr;
    // Four cells match the four combinations of the two flags that GetDefaultCell takes.
    CGridDefaultCell m_cellDefault, m_cellFixedColDef, m_cellFixedRowDef, m_cellFixedRowColDef;

    // This default and those on the next two lines are greys with three equal bytes, so they look
    // the same whichever end red is at. A coloured default would depend on the byte order of
    // GridColor.
    GridColor m_crGridBkColour = 0x808080;
    GridColor m_crGridLineColour = 0xC0C0C0;
    GridColor m_crWindowText = 0x000000, m_crWindowColour = 0xFFFFFF, m_cr3DFace = 0xF0F0F0, m_crShadow = 0x808080;

    int m_nGridLines = GVL_BOTH;
    bool m_bEditable = true;
    bool m_bModified = false;
    bool m_bVirtualMode = false;
    GridCallback m_pfnCallback = nullptr;
    GridLParam m_lParam = 0;
    bool m_bListMode = false;
    bool m_bSingleRowSelection = false;
    bool m_bSingleColSelection = false;
    bool m_bAllowDraw = true;
    bool m_bEnableSelection = true;
    bool m_bSingleSelection = false;
    bool m_bFixedRowSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bSortOnClick = false;
    bool m_bHandleTabKey = true;
    bool m_bDoubleBuffer = true;
    bool m_bHoverInVirtualMode = true;
    bool m_bHiddenColUnhide = true;
    bool m_bHiddenRowUnhide = true;
    bool m_bAllowColHide = true;
    bool m_bAllowRowHide = true;
    bool m_bTrackFocusCell = true;
    bool m_bFrameFocus = true;
    int m_nAutoSizeColumnStyle = 3;
    bool m_bAllowRowResize = true;
    bool m_bAllowColumnResize = true;
    int m_nResizeCaptureRange = 3;
    int m_nAutoScrollInterval = 25;

    CCellID m_idCurrentCell, m_SelectionStartCell, m_LeftClickDownCell;
    int m_MouseMode = MOUSE_NOTHING;
    bool m_bLMouseButtonDown = false;
    GridPoint m_LeftClickDownPoint, m_LastMousePoint;
    // The value repeats the cell held in the key, so a loop over the selection need not unpack it.
    // The order of such a loop is unspecified; sort first where order matters.
    std::unordered_map<std::uint64_t, CCellID> m_SelectedCellMap, m_PrevSelectedCellMap;

    CCellID m_idTopLeftCell;
    int m_nVScrollMax = 0, m_nHScrollMax = 0;
    int m_nBarState = 0;
    int m_nRowsPerWheelNotch = 3;
    // One entry per bar. GSB_HORZ (0) and GSB_VERT (1) fit as indexes, whereas GSB_BOTH (3) would
    // be past the end.
    int m_scrollPos[2] = {0, 0};
    int m_scrollPage[2] = {0, 0};
    GridRect m_modelClient;

    // -1 means no sort column, because 0 is a valid one.
    int m_nSortColumn = -1;
    bool m_bAscending = true;
    GridCompareFunc m_pfnCompare = nullptr;
};
