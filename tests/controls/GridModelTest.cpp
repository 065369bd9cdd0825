// The grid's model without a window: storage, items, states, sorting,
// modified marks, geometry and scrolling, keyboard navigation, edit ends and
// virtual mode.

#include "controls/grid/GridModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the grid model with no window behind it. TestGrid overrides the hooks through which the
// model reports to its owner and asks for repainting, so each such call leaves a trace that a test
// can compare, and the answers it gives steer the model. Shape gives a grid round sizes, so that
// scroll positions, hit points and painted cells can be worked out by hand. Tests share no grid.
// Where a test compares traces it calls ClearLogs after its setup, since setup calls can leave
// entries of their own.
struct Note
{
    int code, row, col;
    // Lets a test compare the whole vector at once, so a missing, extra or misordered notification
    // fails as well as a wrong one.
    bool operator==(const Note&) const = default;
};

// A grid whose owner records every notification and can answer some.
class TestGrid : public CGridModel
{
public:
    using CGridModel::CGridModel;

    std::vector<Note> notes;
    std::vector<CCellRange> hints;
    std::vector<GridRect> invalidated;
    // Returned to the model for GVN_ENDLABELEDIT: 0 accepts the new text, -1 refuses it.
    int answerEndEdit = 0;
    // The same for GVN_BEGINLABELEDIT, where -1 keeps the edit from starting.
    int answerBeginEdit = 0;
    // While this is false, requests are counted but left unanswered, like an owner that has no
    // data.
    bool fillRequests = false;
    int requests = 0;

    // Leaves the answers and fillRequests alone, so a test may set up how the owner behaves before
    // it clears the records.
    void ClearLogs()
    {
        notes.clear();
        hints.clear();
        invalidated.clear();
        requests = 0;
    }

protected:
    long NotifyOwner(GridNotify& nm) override
    {
        // Recorded before the answer is chosen, so a refused edit shows up in the notes too.
        notes.push_back({nm.hdr.code, nm.row, nm.col});
        if (nm.hdr.code == GVN_ENDLABELEDIT)
            return answerEndEdit;
        if (nm.hdr.code == GVN_BEGINLABELEDIT)
            return answerBeginEdit;
        return 0;
    }
    long NotifyCacheHint(GridCacheHint& hint) override
    {
        hints.push_back(hint.range);
        return 0;
    }
    long SendDispInfoRequest(GridDispInfo& info) override
    {
        // The text names the cell it was asked for, such as "3,4" for row 3 and column 4, so data
        // that ends up in the wrong cell is noticed.
        ++requests;
        if (fillRequests)
            info.item.text = std::to_string(info.item.row) + "," + std::to_string(info.item.col);
        return 0;
    }
    // A call without a rectangle is kept as four times -1, which sets it apart from a real area.
    void Invalidate(const GridRect* rect) override { invalidated.push_back(rect ? *rect : GridRect{-1, -1, -1, -1}); }
};

// 1 fixed row and column, every row 20 high and column 50 wide, client
// 300 x 120 (one fixed row plus five body rows).
void Shape(TestGrid& g, int rows, int cols, int fixedRows = 1, int fixedCols = 1)
{
    g.SetModelClientSize(300, 120);
    // The totals come before the fixed counts, because a fixed count above the total would grow
    // the grid. A failed ASSERT leaves only Shape, and the calling test runs on.
    ASSERT_TRUE(g.SetRowCount(rows));
    ASSERT_TRUE(g.SetColumnCount(cols));
    ASSERT_TRUE(g.SetFixedRowCount(fixedRows));
    ASSERT_TRUE(g.SetFixedColumnCount(fixedCols));
    for (int r = 0; r < rows; ++r)
        g.SetRowHeight(r, 20);
    for (int c = 0; c < cols; ++c)
        g.SetColumnWidth(c, 50);
    // Comes last, so that the scroll ranges are worked out from the final counts and sizes.
    g.ResetScrollBars();
}

TEST(GridModel, EmptyGridHasNoCells)
{
    TestGrid g;
    EXPECT_EQ(g.GetRowCount(), 0);
    EXPECT_EQ(g.GetColumnCount(), 0);
    // With no rows or columns even 0,0 is out of range: reads give an empty text, -1 for a size, 0
    // for the state and null for the cell, and the write reports false.
    EXPECT_EQ(g.GetItemText(0, 0), "");
    EXPECT_FALSE(g.SetItemText(0, 0, "x"));
    EXPECT_EQ(g.GetRowHeight(0), -1);
    EXPECT_EQ(g.GetColumnWidth(0), -1);
    EXPECT_EQ(g.GetItemState(0, 0), 0u);
    EXPECT_EQ(g.GetCell(0, 0), nullptr);
    EXPECT_EQ(g.GetTotalRowHeight(), 0);
    EXPECT_FALSE(g.GetModified());
}

TEST(GridModel, CountsCreateCellsWithFixedBits)
{
    TestGrid g(4, 3, 1, 1);
    ASSERT_EQ(g.GetRowCount(), 4);
    ASSERT_EQ(g.GetColumnCount(), 3);
    // A fixed row gives 0x30 and a fixed column 0x50. The corner belongs to both, so it has 0x30 |
    // 0x50 = 0x70, and a body cell has none of these bits.
    const struct
    {
        int row, col;
        std::uint32_t state;
    } expected[] = {{0, 0, 0x70}, {0, 2, 0x30}, {3, 0, 0x50}, {2, 2, 0x00}};
    for (const auto& e : expected)
        EXPECT_EQ(g.GetItemState(e.row, e.col) & 0x70, e.state) << e.row << "," << e.col;
    // Invalid positions answer with their neutral values.
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}}) {
        EXPECT_FALSE(g.SetItemText(r, c, "x"));
        EXPECT_EQ(g.GetItemText(r, c), "");
        EXPECT_FALSE(g.IsValid(r, c));
    }
    // Shrinking below the fixed rows lowers the fixed count; the focus in a
    // removed row goes.
    g.SetFocusCell(3, 2);
    EXPECT_EQ(g.GetFocusCell(), CCellID(3, 2));
    // Rows 0 to 2 remain, so the focus in row 3 has lost its cell and becomes -1,-1 rather than
    // moving to a neighbour.
    ASSERT_TRUE(g.SetRowCount(3));
    EXPECT_EQ(g.GetFocusCell(), CCellID(-1, -1));
    // One fixed row cannot stay in a grid of no rows, so the fixed count follows the total down to
    // 0.
    ASSERT_TRUE(g.SetRowCount(0));
    EXPECT_EQ(g.GetFixedRowCount(), 0);
    EXPECT_FALSE(g.SetRowCount(-1));
}

TEST(GridModel, RaisingFixedRowsGrowsTheGridWithDefaultColours)
{
    TestGrid g(1, 2);
    ASSERT_TRUE(g.SetItemBkColor(0, 1, 0x0000FF));
    // Three fixed rows do not fit into one row, so the grid grows to three instead of refusing the
    // call.
    ASSERT_TRUE(g.SetFixedRowCount(3));
    EXPECT_EQ(g.GetRowCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(g.GetItemState(r, c) & 0x30, 0x30u);
            // Cell 0,1 was there before and had its own colour, so this also shows that existing
            // cells lose their colours when they become fixed.
            EXPECT_EQ(g.GetCell(r, c)->GetBackColor(), kGridDefaultColor);
            EXPECT_EQ(g.GetCell(r, c)->GetTextColor(), kGridDefaultColor);
        }
}

TEST(GridModel, LoweringFixedColumnsClearsBitsByRow)
{
    TestGrid g(3, 3, 1, 2);
    ASSERT_TRUE(g.SetItemTextColor(2, 1, 0x00FF00));
    ASSERT_TRUE(g.SetItemTextColor(0, 1, 0x00FF00));
    // Column 1 turns from fixed into body while column 0 stays fixed. Cell 0,1 is still in the
    // fixed row, so it takes another path than cell 2,1.
    ASSERT_TRUE(g.SetFixedColumnCount(1));
    // Fixed row keeps 0x30 and its colour; other rows lose 0x50 and get defaults.
    EXPECT_EQ(g.GetItemState(0, 1) & 0x70, 0x30u);
    EXPECT_EQ(g.GetCell(0, 1)->GetTextColor(), 0x00FF00u);
    EXPECT_EQ(g.GetItemState(2, 1) & 0x70, 0x00u);
    EXPECT_EQ(g.GetCell(2, 1)->GetTextColor(), kGridDefaultColor);
    EXPECT_EQ(g.GetItemState(2, 0) & 0x70, 0x50u);
}

TEST(GridModel, NewColumnsTakeTheFixedColumnDefaultWidth)
{
    TestGrid g;
    g.GetDefaultCell(false, false)->SetWidth(99);
    g.GetDefaultCell(false, true)->SetWidth(33);
    g.GetDefaultCell(false, false)->SetHeight(17);
    // The default cells got their sizes first, because new rows and columns take theirs when they
    // are created. The width comes out as 33 and not 99 although no fixed column was asked for,
    // while the height comes from the body default.
    ASSERT_TRUE(g.SetRowCount(2));
    ASSERT_TRUE(g.SetColumnCount(2));
    EXPECT_EQ(g.GetColumnWidth(1), 33);
    EXPECT_EQ(g.GetRowHeight(1), 17);
    EXPECT_FALSE(g.SetColumnWidth(0, -1));
    EXPECT_FALSE(g.SetRowHeight(5, 10));
}

TEST(GridModel, ItemStateDrivesTheSelectionSet)
{
    TestGrid g(5, 5, 1, 1);
    // The selected bit and the set of selected cells are kept in step: setting the bit adds the
    // cell to the set, and writing a state without it takes the cell out again.
    ASSERT_TRUE(g.SetItemState(2, 3, GVIS_SELECTED | GVIS_READONLY));
    EXPECT_TRUE(g.IsCellSelected(2, 3));
    EXPECT_EQ(g.GetSelectedCount(), 1u);
    EXPECT_FALSE(g.IsCellEditable(2, 3));
    EXPECT_TRUE(g.IsCellEditable(2, 2));
    ASSERT_TRUE(g.SetItemState(2, 3, 0));
    EXPECT_FALSE(g.IsCellSelected(2, 3));
    EXPECT_EQ(g.GetSelectedCount(), 0u);
    // With selection switched off the bit in a written state no longer brings the cell into the
    // set.
    g.EnableSelection(false);
    g.SetItemState(1, 1, GVIS_SELECTED);
    EXPECT_FALSE(g.IsCellSelected(1, 1));
}

TEST(GridModel, ModifiedMarksAndSortColumn)
{
    TestGrid g(5, 6, 1, 1);
    // Has to come before SetSortColumn, because clearing the whole grid also drops the sort
    // column, as the last check of this test shows.
    g.SetModified(false);
    g.SetSortColumn(3);
    // The changed cell lies in the sort column, so the rows may no longer be in order and the sort
    // column falls back to -1.
    g.SetModified(true, 2, 3);
    EXPECT_EQ(g.GetSortColumn(), -1);
    EXPECT_TRUE(g.GetModified());
    EXPECT_TRUE(g.GetCell(2, 3)->IsModified());

    g.SetSortColumn(4);
    // Column 3 has no say in an order made by column 4, so the sort column stays.
    g.SetModified(true, 2, 3);
    EXPECT_EQ(g.GetSortColumn(), 4);
    ASSERT_TRUE(g.SetItemText(1, 1, "x"));
    EXPECT_TRUE(g.GetCell(1, 1)->IsModified());

    // Clearing a single cell leaves the grid flag; clearing the grid clears all.
    g.SetModified(false, 1, 1);
    EXPECT_FALSE(g.GetCell(1, 1)->IsModified());
    EXPECT_TRUE(g.GetModified());
    g.SetModified(false);
    EXPECT_FALSE(g.GetModified());
    EXPECT_FALSE(g.GetCell(2, 3)->IsModified());
    EXPECT_EQ(g.GetSortColumn(), -1);
}

TEST(GridModel, SortMovesRowsWithTheirHeights)
{
    TestGrid g(4, 2, 1, 1);
    const char* texts[] = {"head", "b", "a", "c"};
    for (int r = 0; r < 4; ++r) {
        g.SetItemText(r, 1, texts[r]);
        g.SetItemText(r, 0, std::to_string(r));
        g.SetRowHeight(r, 10 + r);
    }
    // Row 2 holds "a" and is 12 high. It moves to row 1, and "b" with its height of 11 goes to row
    // 2, so the heights read 10, 12, 11, 13. The fixed row keeps its place and is not compared.
    ASSERT_TRUE(g.SortTextItems(1, true));
    const char* asc[] = {"head", "a", "b", "c"};
    const int ascHeights[] = {10, 12, 11, 13};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(g.GetItemText(r, 1), asc[r]);
        EXPECT_EQ(g.GetRowHeight(r), ascHeights[r]);
    }
    EXPECT_EQ(g.GetSortColumn(), 1);
    EXPECT_TRUE(g.GetSortAscending());

    ASSERT_TRUE(g.SortTextItems(1, false));
    const char* desc[] = {"head", "c", "b", "a"};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(g.GetItemText(r, 1), desc[r]);
    // The other column travels with its row.
    EXPECT_EQ(g.GetItemText(1, 0), "3");
    // The grid has only columns 0 and 1, so column 5 is refused.
    EXPECT_FALSE(g.SortTextItems(5, true));
}

TEST(GridModel, SortLeavesEqualRowsInPlace)
{
    TestGrid g(5, 2, 1, 0);
    for (int r = 1; r < 5; ++r)
        g.SetItemText(r, 0, "same");
    // The texts are all equal and could not show a swap, so the cells' addresses serve as their
    // identity. Entry 0 belongs to row 1, hence the r - 1 below.
    std::vector<CGridCellBase*> before;
    for (int r = 1; r < 5; ++r)
        before.push_back(g.GetCell(r, 1));
    ASSERT_TRUE(g.SortTextItems(0, true));
    for (int r = 1; r < 5; ++r)
        EXPECT_EQ(g.GetCell(r, 1), before[r - 1]);
}

TEST(GridModel, SortWithOwnCompareOrdersNumbers)
{
    TestGrid g(6, 1, 1, 0);
    // Entry 0 only fills the place of the fixed row and is not written to the grid, so that the
    // index equals the row.
    const int values[] = {0, 10, 9, 100, 1, 55};
    for (int r = 1; r < 6; ++r)
        g.SetItemTextFmt(r, 0, "%d", values[r]);
    // Negative puts a first, positive b, and 0 means equal. Compared as text the values would come
    // out as 1, 10, 100, 55, 9. The fixed row's cell has no text, for which std::stoi would throw,
    // so this relies on fixed rows staying out of the sort.
    auto numeric = [](const CGridCellBase* a, const CGridCellBase* b, GridLParam) {
        return std::stoi(a->GetText()) - std::stoi(b->GetText());
    };
    ASSERT_TRUE(g.SortItems(numeric, 0, true));
    const char* sorted[] = {"1", "9", "10", "55", "100"};
    for (int r = 1; r < 6; ++r)
        EXPECT_EQ(g.GetItemText(r, 0), sorted[r - 1]);
}

TEST(GridModel, NumberCellReadsLeadingDigits)
{
    const struct
    {
        const char* text;
        int value;
        bool ok;
    } cases[] = {{"42ab", 42, true}, {"ab", 0, false}, {"-7", -7, true}, {"", 0, false}};
    for (const auto& c : cases) {
        CNumberCell cell;
        cell.SetText(c.text);
        // Starts as the opposite of the expected answer, so the check passes only if GetNumber
        // really writes the flag.
        bool ok = !c.ok;
        EXPECT_EQ(cell.GetNumber(&ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(GridModel, CellsFallBackToTheirDefaultCell)
{
    TestGrid g(2, 2, 1, 1);
    CGridDefaultCell* fixedRow = g.GetDefaultCell(true, false);
    fixedRow->SetFormat(GDT_CENTER);
    fixedRow->SetMargin(7);
    CGridCellBase* header = g.GetCell(0, 1);
    // All bits set stands for "no format of its own", so the cell answers with the format of its
    // default cell.
    header->SetFormat(0xFFFFFFFFu);
    EXPECT_EQ(header->GetFormat(), GDT_CENTER);
    EXPECT_EQ(header->GetMargin(), 7u);
    // There is one default cell for each mix of fixed row and fixed column, and a cell's place
    // decides which one it falls back to.
    EXPECT_EQ(header->GetDefaultCell(), fixedRow);
    EXPECT_EQ(g.GetCell(1, 1)->GetDefaultCell(), g.GetDefaultCell(false, false));
    EXPECT_EQ(g.GetCell(0, 0)->GetDefaultCell(), g.GetDefaultCell(true, true));

    // The default cell always reads read-only and ignores data and state.
    fixedRow->SetData(5);
    fixedRow->SetState(GVIS_SELECTED);
    EXPECT_EQ(fixedRow->GetData(), 0);
    EXPECT_EQ(fixedRow->GetState(), GVIS_READONLY);

    // Reset keeps the data value; CopyFrom resolves format and margin.
    CGridCell copy;
    g.GetCell(1, 1)->SetData(77);
    g.GetCell(1, 1)->SetText("t");
    copy.CopyFrom(*g.GetCell(1, 1));
    EXPECT_EQ(copy.GetText(), "t");
    EXPECT_EQ(copy.GetData(), 77);
    EXPECT_EQ(copy.GetMargin(), g.GetDefaultCell(false, false)->GetMargin());
    copy.Reset();
    EXPECT_EQ(copy.GetText(), "");
    EXPECT_EQ(copy.GetData(), 77);
    // Neither CopyFrom nor Reset ties the copy to a grid: it takes over values, not the place of
    // its source.
    EXPECT_EQ(copy.GetGrid(), nullptr);
}

TEST(GridModel, ScrollingMovesByWholeRows)
{
    TestGrid g;
    Shape(g, 21, 4); // 20 body rows of 20 = 400 high; view 100 high
    // The range ends at the last pixel of the body, 20 * 20 - 1 = 399, and not at the last useful
    // top position.
    EXPECT_EQ(g.GetScrollMax(GSB_VERT), 399);
    EXPECT_TRUE(g.GetScrollBarVisibility() & 2);

    // 40 pixels are two rows of 20, so rows 1 and 2 are scrolled away and row 3 sits right below
    // the fixed row, at y 20.
    g.SetScrollPos32(GSB_VERT, 40);
    EXPECT_EQ(g.GetTopLeftNonFixedCell().row, 3);
    GridPoint origin;
    ASSERT_TRUE(g.GetCellOrigin(3, 1, origin));
    EXPECT_EQ(origin.y, 20);
    EXPECT_FALSE(g.GetCellOrigin(2, 1, origin)); // scrolled away

    g.ClearLogs();
    // One line is the height of the row now on top, so 40 + 20 = 60. Only the area below the fixed
    // row is repainted, as that row does not move when scrolling down.
    g.OnScroll(GSB_VERT, GSB_LINEDOWN);
    EXPECT_EQ(g.GetScrollPos32(GSB_VERT), 60);
    ASSERT_EQ(g.invalidated.size(), 1u);
    EXPECT_EQ(g.invalidated[0], (GridRect{0, 20, 300, 120}));

    // A hidden row at the top is stepped over by the next visible one.
    g.SetRowHeight(4, 0);
    // Rows 1 to 3 take up 60 pixels and row 4 none, so at position 60 row 5 is the first one to be
    // seen. One line down has to pass its 30 pixels and ends at 60 + 30 = 90.
    g.SetRowHeight(5, 30);
    g.SetScrollPos32(GSB_VERT, 60);
    g.OnScroll(GSB_VERT, GSB_LINEDOWN);
    EXPECT_EQ(g.GetScrollPos32(GSB_VERT), 90);

    // Page moves stay inside the range; top and bottom do nothing there.
    for (int i = 0; i < 30; ++i)
        g.OnScroll(GSB_VERT, GSB_PAGEDOWN);
    // The exact end is left open. The body is now 390 high, so 30 pages are more than enough to
    // reach it.
    const int bottom = g.GetScrollPos32(GSB_VERT);
    EXPECT_LE(bottom, g.GetScrollMax(GSB_VERT));
    EXPECT_GT(bottom, 0);
    g.ClearLogs();
    g.OnScroll(GSB_VERT, GSB_BOTTOM);
    for (int i = 0; i < 30; ++i)
        g.OnScroll(GSB_VERT, GSB_PAGEUP);
    EXPECT_EQ(g.GetScrollPos32(GSB_VERT), 0);
    g.ClearLogs();
    // The position is already 0, so nothing moves and nothing may be repainted.
    g.OnScroll(GSB_VERT, GSB_TOP);
    EXPECT_TRUE(g.invalidated.empty());
}

TEST(GridModel, HitTestUsesLastPixelOfEachColumn)
{
    TestGrid g;
    Shape(g, 5, 5);
    // Column 2 spans x 100..149 (fixed column 0..49, column 1 50..99).
    EXPECT_EQ(g.GetCellFromPoint({149, 30}).col, 2);
    // The next pixel already belongs to column 3: each column owns its first pixel and its last
    // one, but not the one after.
    EXPECT_EQ(g.GetCellFromPoint({150, 30}).col, 3);
    EXPECT_EQ(g.GetCellFromPoint({10, 10}), CCellID(0, 0));
    // With the second argument false fixed cells do not count as a hit, so a point in the corner
    // finds no cell at all.
    EXPECT_EQ(g.GetCellFromPoint({10, 10}, false), CCellID(-1, -1));
    EXPECT_EQ(g.GetCellFromPoint({-1, 30}).col, -1);
    // Five columns of 50 end at pixel 249.
    EXPECT_EQ(g.GetCellFromPoint({249, 30}).col, 4);
    EXPECT_EQ(g.GetCellFromPoint({250, 30}).col, -1); // past the last column
    GridRect rect;
    ASSERT_TRUE(g.GetCellRect(1, 2, rect));
    // The right and bottom edges are inside the cell: 100 + 50 - 1 = 149 and 20 + 20 - 1 = 39.
    EXPECT_EQ(rect, (GridRect{100, 20, 149, 39}));
}

TEST(GridModel, FixedAreaTallerThanClientShowsNoBars)
{
    TestGrid g;
    Shape(g, 50, 50, 8, 1); // 8 fixed rows of 20 = 160 > 120
    // This goes for both directions: the 50 columns are 2500 wide in a client of 300, and still
    // there is no horizontal bar.
    EXPECT_EQ(g.GetScrollBarVisibility(), 0);
    EXPECT_EQ(g.GetScrollMax(GSB_VERT), 0);
}

TEST(GridModel, PaintVisitsOnlyVisibleCells)
{
    TestGrid g;
    Shape(g, 1000, 40);
    std::vector<CCellID> seen;
    auto visit = [&](int r, int c, CGridCellBase&, const GridRect&) { seen.push_back({r, c}); };
    g.VisitCellsToPaint(GridRect{0, 0, 300, 120}, visit);
    // 6 visible rows by 6 visible columns (the last ones partly).
    EXPECT_EQ(seen.size(), 36u);
    for (const CCellID& id : seen) {
        EXPECT_LT(id.row, 6);
        EXPECT_LT(id.col, 6);
    }
    // A clip over one body cell draws the corner plus that cell.
    seen.clear();
    // The clip's right and bottom edges are outside it: column 3 begins at 150 and row 3 at 60,
    // and neither is visited. The corner comes along although the clip does not touch it.
    g.VisitCellsToPaint(GridRect{100, 40, 150, 60}, visit);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], CCellID(0, 0));
    EXPECT_EQ(seen[1], CCellID(2, 2));
}

TEST(GridModel, TabWrapsAndStopsAtTheEnds)
{
    TestGrid g;
    Shape(g, 8, 4);
    g.SetFocusCell(5, 3);
    // Column 3 is the last one, so Tab goes on in the next row at column 1, the first that is not
    // fixed. The first flag after the key is shift, which turns the direction round.
    g.OnKeyDown(GVK_TAB, false, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(6, 1));
    g.OnKeyDown(GVK_TAB, true, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(5, 3));
    g.SetFocusCell(7, 3);
    // From the last cell Tab has nowhere to go, and the focus stays instead of starting again at
    // the top. The same holds for shift and Tab in the first body cell.
    g.OnKeyDown(GVK_TAB, false, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(7, 3));
    g.SetFocusCell(1, 1);
    g.OnKeyDown(GVK_TAB, true, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(1, 1));
    // Plain moves select the new cell only.
    g.OnKeyDown(GVK_RIGHT, false, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(1, 2));
    EXPECT_TRUE(g.IsCellSelected(1, 2));
    EXPECT_FALSE(g.IsCellSelected(1, 1));
}

TEST(GridModel, ArrowKeysSkipHiddenRowsAndExtendWithShift)
{
    TestGrid g;
    Shape(g, 8, 4);
    // A height of 0 hides the row, so Down from row 3 has to land on row 5.
    g.SetRowHeight(4, 0);
    g.SetFocusCell(3, 2);
    g.OnKeyDown(GVK_DOWN, false, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(5, 2));
    // Now no row below 5 can be seen, and the key must leave the focus alone rather than put it on
    // a hidden row.
    for (int r = 6; r < 8; ++r)
        g.SetRowHeight(r, 0);
    g.OnKeyDown(GVK_DOWN, false, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(5, 2));

    g.SetRowHeight(4, 20);
    g.SetFocusCell(3, 2);
    // The start of the selection is set apart from the focus. Shift extends from this start, so
    // rows 1 to 4 are selected, four cells in one column. Counted from the old focus in row 3 it
    // would be two.
    g.SetSelectionStart(CCellID(1, 2));
    g.OnKeyDown(GVK_DOWN, true, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(4, 2));
    for (int r = 1; r <= 4; ++r)
        EXPECT_TRUE(g.IsCellSelected(r, 2)) << r;
    EXPECT_FALSE(g.IsCellSelected(5, 2));
    EXPECT_FALSE(g.IsCellSelected(2, 1));
    EXPECT_EQ(g.GetSelectedCount(), 4u);
}

TEST(GridModel, KeyboardScrollsTheFocusIntoView)
{
    TestGrid g;
    Shape(g, 50, 4);
    g.SetFocusCell(1, 1);
    // Ten steps from row 1 lead to row 11, whose bottom edge would lie at 12 * 20 = 240 without
    // scrolling, twice the client height.
    for (int i = 0; i < 10; ++i)
        g.OnKeyDown(GVK_DOWN, false, false);
    EXPECT_EQ(g.GetFocusCell(), CCellID(11, 1));
    EXPECT_TRUE(g.IsCellVisible(11, 1));
    GridRect rect;
    ASSERT_TRUE(g.GetCellRect(11, 1, rect));
    // The row has to fit in as a whole, not just show its upper edge.
    EXPECT_LE(rect.bottom, 120);
    // The second flag is ctrl. Home then goes to the first body cell and scrolls back to 0, and
    // End goes to the last cell of the grid.
    g.OnKeyDown(GVK_HOME, false, true);
    EXPECT_EQ(g.GetFocusCell(), CCellID(1, 1));
    EXPECT_EQ(g.GetScrollPos32(GSB_VERT), 0);
    g.OnKeyDown(GVK_END, false, true);
    EXPECT_EQ(g.GetFocusCell(), CCellID(49, 3));
    EXPECT_TRUE(g.IsCellVisible(49, 3));
}

TEST(GridModel, SingleSelectionKeepsTheFarCorner)
{
    TestGrid g;
    Shape(g, 8, 8);
    g.SetSingleSelection(true);
    g.SetSelectionStart(CCellID(1, 2));
    // The mode tells OnSelecting what to do with the cell it gets. Without single selection the
    // block from 1,2 to 4,5 would be 4 * 4 = 16 cells; here only the cell reached last is left.
    g.SetMouseMode(MOUSE_SELECT_CELLS);
    g.OnSelecting(CCellID(4, 5));
    g.SetMouseMode(MOUSE_NOTHING);
    EXPECT_EQ(g.GetSelectedCount(), 1u);
    EXPECT_TRUE(g.IsCellSelected(4, 5));
}

TEST(GridModel, DeleteKeyEditsWithNotifications)
{
    TestGrid g;
    Shape(g, 4, 4);
    g.SetItemText(2, 2, "old");
    g.SetFocusCell(2, 2);
    g.ClearLogs();
    // Delete runs as a complete edit of the cell, so the owner is asked at the start and again at
    // the end, in this order.
    g.OnKeyDown(GVK_DELETE, false, false);
    EXPECT_EQ(g.GetItemText(2, 2), "");
    EXPECT_EQ(g.notes, (std::vector<Note>{{GVN_BEGINLABELEDIT, 2, 2}, {GVN_ENDLABELEDIT, 2, 2}}));

    // A refused end puts the text back.
    g.SetItemText(2, 2, "keep");
    // The owner gives its verdict on the end of the edit, so the old text must still be at hand to
    // be put back.
    g.answerEndEdit = -1;
    g.OnKeyDown(GVK_DELETE, false, false);
    EXPECT_EQ(g.GetItemText(2, 2), "keep");

    // A refused start or a read-only cell changes nothing.
    g.answerEndEdit = 0;
    g.answerBeginEdit = -1;
    g.OnKeyDown(GVK_DELETE, false, false);
    EXPECT_EQ(g.GetItemText(2, 2), "keep");
    g.answerBeginEdit = 0;
    // SetItemState replaces the whole state, so the bits already set are read and passed along
    // with the new one.
    g.SetItemState(2, 2, g.GetItemState(2, 2) | GVIS_READONLY);
    g.ClearLogs();
    g.OnKeyDown(GVK_DELETE, false, false);
    EXPECT_EQ(g.GetItemText(2, 2), "keep");
    // A read-only cell is turned down before the owner is asked, so there is not even a begin
    // notification.
    EXPECT_TRUE(g.notes.empty());
}

TEST(GridModel, EndOfEditStoresTextAndMovesOnWithTab)
{
    TestGrid g;
    Shape(g, 4, 4);
    g.SetItemText(1, 1, "a");
    // Storing "a" has marked the cell and the grid as modified. The marks are cleared so that
    // those checked below can only come from the edit.
    g.SetModified(false);
    g.SetFocusCell(1, 1);
    g.OnEditCell(1, 1, GridPoint{-1, -1}, '7');
    EXPECT_TRUE(g.IsItemEditing(1, 1));
    // Drops what the start of the first edit left behind, so that the notes hold only what ending
    // it brings about.
    g.ClearLogs();

    GridDispInfo info;
    info.item.row = 1;
    info.item.col = 1;
    info.item.text = "7";
    // Carries the key that ended the edit. Tab stores the text, moves the focus one cell to the
    // right and starts an edit there.
    info.item.lParam = GVK_TAB;
    g.OnEndInPlaceEdit(info);
    EXPECT_EQ(g.GetItemText(1, 1), "7");
    EXPECT_TRUE(g.GetModified());
    EXPECT_TRUE(g.GetCell(1, 1)->IsModified());
    EXPECT_FALSE(g.IsItemEditing(1, 1));
    EXPECT_EQ(g.GetFocusCell(), CCellID(1, 2));
    EXPECT_TRUE(g.IsItemEditing(1, 2));
    // The edit in the old cell is closed before the owner hears of the one in the next cell.
    EXPECT_EQ(g.notes, (std::vector<Note>{{GVN_ENDLABELEDIT, 1, 1}, {GVN_BEGINLABELEDIT, 1, 2}}));

    // Escape brings the text back unchanged: no end notification.
    g.ClearLogs();
    // The row is still 1 from above, so this now describes the edit that Tab opened in cell 1,2.
    info.item.col = 2;
    info.item.text = g.GetItemText(1, 2);
    info.item.lParam = GVK_ESCAPE;
    g.OnEndInPlaceEdit(info);
    EXPECT_TRUE(g.notes.empty());
    EXPECT_FALSE(g.IsItemEditing(1, 2));
}

TEST(GridModel, VirtualModeAsksTheOwnerForVisibleCellsOnly)
{
    TestGrid g;
    // Switched on before the grid gets its rows and columns.
    g.SetVirtualMode(true);
    Shape(g, 100, 5);
    g.fillRequests = true;
    g.ClearLogs();
    int drawn = 0;
    g.VisitCellsToPaint(GridRect{0, 0, 300, 120}, [&](int r, int c, CGridCellBase& cell, const GridRect&) {
        EXPECT_EQ(cell.GetText(), std::to_string(r) + "," + std::to_string(c));
        ++drawn;
    });
    // The five columns take 250 of the 300 pixels, so all of them are seen, in six rows of 20.
    EXPECT_EQ(drawn, 6 * 5);
    // Each cell drawn costs exactly one request, and no other cell is asked for.
    EXPECT_EQ(g.requests, drawn);
    ASSERT_EQ(g.hints.size(), 2u);
    // The hint covers the visible body only, rows 1 to 5 and columns 1 to 4. Fixed cells are
    // requested as well, but they are not part of it.
    EXPECT_EQ(g.hints[0], CCellRange(1, 1, 5, 4));
    // The second hint is an empty range.
    EXPECT_EQ(g.hints[1], CCellRange());
}

TEST(GridModel, VirtualModeKeepsNoCellData)
{
    TestGrid g;
    g.SetVirtualMode(true);
    Shape(g, 10, 5);
    g.ClearLogs();
    EXPECT_FALSE(g.SetItemText(2, 2, "x"));
    EXPECT_FALSE(g.SetItemBkColor(2, 2, 0xFF));
    // Both writes are refused without asking the owner for the cell first.
    EXPECT_EQ(g.requests, 0);

    // Selection lives in the set and comes back in the request's state.
    g.SetSelectionStart(CCellID(2, 2));
    g.SetMouseMode(MOUSE_SELECT_CELLS);
    g.OnSelecting(CCellID(3, 3));
    g.SetMouseMode(MOUSE_NOTHING);
    // The block from 2,2 to 3,3 has 2 * 2 = 4 cells.
    EXPECT_EQ(g.GetSelectedCount(), 4u);
    EXPECT_TRUE(g.GetItemState(3, 3) & GVIS_SELECTED);
    EXPECT_FALSE(g.GetItemState(4, 4) & GVIS_SELECTED);
    // The fixed bits follow from the position alone, since no cell is stored that could hold them.
    EXPECT_EQ(g.GetItemState(0, 0) & 0x70, 0x70u);

    // An owner that answers nothing gets empty cells with default colours.
    CGridCellBase* cell = g.GetCell(4, 4);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetText(), "");
    EXPECT_EQ(cell->GetBackColor(), g.GetDefaultCell(false, false)->GetBackColor());
}

TEST(GridModel, VirtualSortSwapsOnlyHeights)
{
    TestGrid g;
    g.SetVirtualMode(true);
    Shape(g, 5, 2);
    g.fillRequests = true;
    for (int r = 0; r < 5; ++r)
        g.SetRowHeight(r, 10 + r);
    EXPECT_TRUE(g.SortTextItems(1, false));
    // Only the sum is checked, not which row ends up with which height: heights may change places,
    // but none may be lost or doubled.
    int total = 0;
    for (int r = 1; r < 5; ++r)
        total += g.GetRowHeight(r);
    EXPECT_EQ(total, 11 + 12 + 13 + 14);
    // The fixed row takes no part in the sort.
    EXPECT_EQ(g.GetRowHeight(0), 10);
}

} // namespace
