// The grid control in a real window: scrolling, Tab wrap, selection by mouse
// and keyboard, column-border drags, in-place edits and their notifications,
// virtual-mode requests per paint.

#include "controls/grid/GridCtrl.h"
#include "controls/grid/GridInPlaceEdit.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/uiaction.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <string>
#include <vector>

namespace {

using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;
using quarel::test::WaitFor;

// With these fixed sizes, positions can be worked out by hand: before scrolling, column c starts
// at c * 60 and row r at r * 20.
constexpr int kRowH = 20, kColW = 60;

// One recorded notification. The defaulted comparison lets a test compare whole logs at once,
// including their order.
struct Note
{
    int code, row, col;
    bool operator==(const Note&) const = default;
};

class GridWindow : public ::testing::Test
{
protected:
    // The grid is filled before the handlers are bound, so nothing sent while filling reaches the
    // log. The scroll bars are reset only after the frame has been shown and its events have run,
    // when the client size is the real one.
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Grid", wxDefaultPosition, wxSize(420, 300));
        grid = new CGridCtrl(frame, 5000, wxPoint(0, 0), wxSize(400, 260), 0, 0, 0, 0);
        Fill(100, 6);
        // One handler serves eight event types. The types are run-time values here, so
        // wxEventTypeTag supplies the event class that Bind needs to know.
        for (wxEventType t : {EVT_GRID_SELCHANGING, EVT_GRID_SELCHANGED, EVT_GRID_BEGINLABELEDIT,
                              EVT_GRID_ENDLABELEDIT, EVT_GRID_CLICK, EVT_GRID_DBLCLK, EVT_GRID_RCLICK,
                              EVT_GRID_EDITCHANGE})
            frame->Bind(wxEventTypeTag<CGridNotifyEvent>(t), [this](CGridNotifyEvent& e) {
                // Notes are stored in order of arrival. The owner's answer is read at the moment
                // an edit ends, so a test can change answerEndEdit at any point and it applies
                // from the next edit on.
                notes.push_back({e.Code(), e.GetRow(), e.GetCol()});
                if (e.Code() == GVN_ENDLABELEDIT)
                    e.SetResult(answerEndEdit);
            });
        // A click also reaches the parent as an ordinary button event carrying the grid's id; it
        // is counted apart from the notes.
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetId() == 5000)
                ++clicks;
        });
        frame->Show();
        PumpEvents(std::chrono::milliseconds(150));
        grid->ResetScrollBars();
        PumpEvents();
    }

    void TearDown() override
    {
        frame->Destroy();
        PumpEvents();
    }

    // The counts are set first because heights, widths and texts need existing rows and columns.
    // Row 0 and column 0 become the fixed headers.
    void Fill(int rows, int cols)
    {
        grid->SetRowCount(rows);
        grid->SetColumnCount(cols);
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(1);
        for (int r = 0; r < rows; ++r) {
            grid->SetRowHeight(r, kRowH);
            // Headers read "Col 3" in row 0 and "4" in column 0; body cells read row.column, such
            // as "2.3". In column 0 the format has one placeholder and the extra argument is
            // ignored.
            for (int c = 0; c < cols; ++c)
                grid->SetItemTextFmt(r, c, r == 0 ? "Col %d" : (c == 0 ? "%d" : "%d.%d"), r == 0 ? c : r, c);
        }
        for (int c = 0; c < cols; ++c)
            grid->SetColumnWidth(c, kColW);
        // Filling counts as a change; clearing the flag means that GetModified later reports only
        // what the test did.
        grid->SetModified(false);
    }

    // Centre of a cell in client coordinates.
    wxPoint CellCentre(int row, int col)
    {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. A failure
        // names the cell.
        GridRect r;
        EXPECT_TRUE(grid->GetCellRect(row, col, r)) << row << "," << col;
        return wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    // Sends the event directly to the grid, so its effects can be checked on return unless the
    // grid queues them. The left-button state matters for motion: it is the only thing that tells
    // Drag from Hover.
    void Mouse(wxEventType type, wxPoint p, bool leftDown, bool shift = false, bool ctrl = false)
    {
        wxMouseEvent e(type);
        e.SetPosition(p);
        e.m_leftDown = leftDown;
        e.SetShiftDown(shift);
        e.SetControlDown(ctrl);
        e.SetEventObject(grid);
        e.SetId(grid->GetId());
        grid->GetEventHandler()->ProcessEvent(e);
    }

    void Press(wxPoint p, bool shift = false, bool ctrl = false) { Mouse(wxEVT_LEFT_DOWN, p, true, shift, ctrl); }
    void Drag(wxPoint p) { Mouse(wxEVT_MOTION, p, true); }
    void Hover(wxPoint p) { Mouse(wxEVT_MOTION, p, false); }
    void Release(wxPoint p) { Mouse(wxEVT_LEFT_UP, p, false); }

    // Sends the key press alone; no character event follows as it would from a real keyboard. Text
    // is therefore typed with Char, and Key is for navigation and commands.
    static void Key(wxWindow* target, int code, bool shift = false, bool ctrl = false)
    {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.m_shiftDown = shift;
        e.m_controlDown = ctrl;
        e.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(e);
    }

    static void Char(wxWindow* target, wchar_t ch)
    {
        wxKeyEvent e(wxEVT_CHAR);
        // Both fields are filled so that the handler finds the character whichever one it reads.
        e.m_keyCode = ch;
        e.m_uniChar = ch;
        e.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(e);
    }

    // Finds the editor among the grid's children. A finished editor can remain a child for a
    // while, so hidden ones are passed over; null means that none is open.
    CGridInPlaceEdit* OpenEdit()
    {
        for (wxWindow* child : grid->GetChildren())
            if (auto* edit = dynamic_cast<CGridInPlaceEdit*>(child); edit && edit->IsShown())
                return edit;
        return nullptr;
    }

    // Picks out the notes with one code and keeps their order, so back() is the latest of that
    // kind.
    std::vector<Note> NotesWith(int code) const
    {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.code == code)
                out.push_back(n);
        return out;
    }

    wxFrame* frame = nullptr;
    CGridCtrl* grid = nullptr;
    std::vector<Note> notes;
    int clicks = 0;
    long answerEndEdit = 0;
    // Virtual-mode owner's log (the frame may paint after a test body).
    int requests = 0;
    std::vector<CCellRange> hints;
};

TEST_F(GridWindow, ScrollBarsFollowTheContent)
{
    const wxSize client = grid->GetClientSize();
    ASSERT_GT(client.y, 100);
    EXPECT_TRUE(grid->GetScrollBarVisibility() & 2);
    // The fixed row does not scroll, which leaves 99 rows of 20 pixels: a range of 1980 whose last
    // position is 1979. For the same reason the thumb is the client height less one row.
    EXPECT_EQ(grid->GetScrollMax(GSB_VERT), 99 * kRowH - 1);
    EXPECT_EQ(grid->GetScrollRange(wxVERTICAL), 99 * kRowH);
    EXPECT_EQ(grid->GetScrollThumb(wxVERTICAL), client.y - kRowH);

    wxScrollWinEvent line(wxEVT_SCROLLWIN_LINEDOWN, 0, wxVERTICAL);
    grid->GetEventHandler()->ProcessEvent(line);
    // The grid's own position and the one held by the window's scroll bar must agree.
    EXPECT_EQ(grid->GetScrollPos32(GSB_VERT), kRowH);
    EXPECT_EQ(grid->GetScrollPos(wxVERTICAL), kRowH);
    EXPECT_EQ(grid->GetTopLeftNonFixedCell().row, 2);

    wxScrollWinEvent thumb(wxEVT_SCROLLWIN_THUMBTRACK, 10 * kRowH, wxVERTICAL);
    grid->GetEventHandler()->ProcessEvent(thumb);
    // 200 pixels are ten rows, and row 1 is the first that scrolls, so row 11 is now at the top.
    EXPECT_EQ(grid->GetTopLeftNonFixedCell().row, 11);
    // Five pixels inside the corner where the fixed row and column end: the hit must take the
    // scrolling into account but not the header.
    const CCellID hit = grid->GetCellFromPoint(GridPoint{kColW + 5, kRowH + 5});
    EXPECT_EQ(hit, CCellID(11, 1));

    // One wheel notch back: three lines up, queued.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    grid->GetEventHandler()->ProcessEvent(wheel);
    // Still row 11 directly after the event, because the wheel only queues the scrolling; row 8
    // appears once the event loop has run.
    EXPECT_EQ(grid->GetTopLeftNonFixedCell().row, 11);
    ASSERT_TRUE(WaitFor([&] { return grid->GetTopLeftNonFixedCell().row == 8; }));

    wxScrollWinEvent bottom(wxEVT_SCROLLWIN_BOTTOM, 0, wxVERTICAL);
    grid->GetEventHandler()->ProcessEvent(bottom);
    EXPECT_TRUE(grid->IsCellVisible(99, 1));
    PumpEvents();
    // Painting draws only what is in view.
    grid->Refresh();
    grid->Update();
    EXPECT_GT(grid->GetCellsDrawnLastPaint(), 0);
    // Two rows are allowed on top of those that fit, for the header and a partly visible row. A
    // client 240 high gives at most 14 * 6 = 84 cells out of 600.
    EXPECT_LE(grid->GetCellsDrawnLastPaint(), (client.y / kRowH + 2) * 6);
}

TEST_F(GridWindow, TabWrapsToTheNextRowAndScrolls)
{
    // Column 5 is the last one. Wrapping goes to column 1 and not 0, since the fixed column cannot
    // take the focus.
    grid->SetFocusCell(3, 5);
    Key(grid, WXK_TAB);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(4, 1));
    EXPECT_TRUE(grid->IsCellSelected(4, 1));
    Key(grid, WXK_TAB, true);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 5));

    // Wrapping below the view scrolls it.
    const CCellRange vis = grid->GetVisibleNonFixedCellRange();
    grid->SetFocusCell(vis.maxRow, 5);
    Key(grid, WXK_TAB);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(vis.maxRow + 1, 1));
    EXPECT_TRUE(grid->IsCellVisible(vis.maxRow + 1, 1));
    GridRect r;
    ASSERT_TRUE(grid->GetCellRect(vis.maxRow + 1, 1, r));
    // The row must be in view down to its lower edge, not just partly.
    EXPECT_LE(r.bottom, grid->GetClientSize().y);

    // The last cell of the grid stays put.
    grid->SetFocusCell(99, 5);
    Key(grid, WXK_TAB);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(99, 5));
}

TEST_F(GridWindow, MouseDragSelectsARectangle)
{
    Press(CellCentre(2, 2));
    Drag(CellCentre(3, 2));
    Drag(CellCentre(4, 3));
    Release(CellCentre(4, 3));
    // From (2,2) to (4,3) makes 3 rows by 2 columns.
    EXPECT_EQ(grid->GetSelectedCount(), 6u);
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 3; ++c)
            EXPECT_TRUE(grid->IsCellSelected(r, c)) << r << "," << c;
    EXPECT_EQ(grid->GetFocusCell(), CCellID(4, 3));
    // The whole drag gives a single changing and changed pair, however many cells it crosses. The
    // click names the cell where the button went down, not the one where it came up.
    EXPECT_EQ(notes, (std::vector<Note>{{GVN_SELCHANGING, 2, 2}, {GVN_SELCHANGED, 4, 3}, {NM_GRID_CLICK, 2, 2}}));
    // The button event arrives through the event loop, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return clicks == 1; }));

    // Ctrl adds a second rectangle; a plain press starts again.
    Press(CellCentre(6, 5), false, true);
    Release(CellCentre(6, 5));
    EXPECT_EQ(grid->GetSelectedCount(), 7u);
    EXPECT_TRUE(grid->IsCellSelected(2, 2));
    // Ctrl on a selected cell deselects it and focuses it.
    Press(CellCentre(2, 2), false, true);
    Release(CellCentre(2, 2));
    EXPECT_FALSE(grid->IsCellSelected(2, 2));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2));
    Press(CellCentre(5, 1));
    Release(CellCentre(5, 1));
    EXPECT_EQ(grid->GetSelectedCount(), 1u);

    // Shift extends from the selection start.
    Press(CellCentre(7, 3), true);
    Release(CellCentre(7, 3));
    // The selection starts at (5,1), the last plain press, and reaches (7,3): 3 by 3 cells.
    EXPECT_EQ(grid->GetSelectedCount(), 9u);

    // A header click selects the whole column.
    Press(CellCentre(0, 4));
    Release(CellCentre(0, 4));
    // The 99 body cells of the column; the header cell that was clicked does not count.
    EXPECT_EQ(grid->GetSelectedCount(), 99u);
    EXPECT_TRUE(grid->IsCellSelected(99, 4));

    // A right click moves the focus, not the selection.
    Mouse(wxEVT_RIGHT_UP, CellCentre(3, 2), false);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 2));
    EXPECT_EQ(grid->GetSelectedCount(), 99u);
    EXPECT_EQ(notes.back(), (Note{NM_GRID_RCLICK, 3, 2}));
}

TEST_F(GridWindow, KeyboardSelectsAndExtends)
{
    Press(CellCentre(2, 2));
    Release(CellCentre(2, 2));
    Key(grid, WXK_DOWN, true);
    Key(grid, WXK_RIGHT, true);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 3));
    // Shift keeps (2,2) as the start, so going down and right gives a 2 by 2 block. The plain
    // arrow after it drops the block and selects only the cell it lands on.
    EXPECT_EQ(grid->GetSelectedCount(), 4u);
    Key(grid, WXK_RIGHT);
    EXPECT_EQ(grid->GetSelectedCount(), 1u);
    EXPECT_TRUE(grid->IsCellSelected(3, 4));
    Key(grid, 'A', false, true);
    // Ctrl+A takes the body cells and leaves out the fixed row and column.
    EXPECT_EQ(grid->GetSelectedCount(), 99u * 5u);
    Key(grid, WXK_PAGEDOWN);
    // How far a page goes depends on the client height, so only the direction and the visibility
    // are checked.
    EXPECT_GT(grid->GetFocusCell().row, 3);
    EXPECT_TRUE(grid->IsCellVisible(grid->GetFocusCell().row, grid->GetFocusCell().col));
}

TEST_F(GridWindow, ColumnBorderDragSetsTheWidth)
{
    // The border between columns 1 and 2 in the header row.
    const wxPoint border(2 * kColW - 1, kRowH / 2);
    // Column 1 covers x = 60 to 119, so the pointer is on its last pixel.
    Hover(border);
    ASSERT_EQ(grid->GetMouseMode(), MOUSE_OVER_COL_DIVIDE);
    Press(border);
    EXPECT_EQ(grid->GetMouseMode(), MOUSE_SIZING_COL);
    Drag(border + wxPoint(30, 0));
    EXPECT_EQ(grid->GetDragLine(), border.x + 30);
    Release(border + wxPoint(30, 0));
    // The new width is the release position less the column's left edge: 149 - 60 = 89. Column 2
    // keeps its width and only moves.
    EXPECT_EQ(grid->GetColumnWidth(1), 2 * kColW - 1 + 30 - kColW);
    EXPECT_EQ(grid->GetColumnWidth(2), kColW);
    EXPECT_EQ(grid->GetMouseMode(), MOUSE_NOTHING);

    // Just right of the border means the same column; released in place, nothing.
    const int width = grid->GetColumnWidth(1);
    // Column 1 now ends at x = 148, which puts x = 150 inside column 2 yet close enough to mean
    // the border of column 1. Measured from the left edge the release would give 90, but without a
    // drag the width stays 89.
    const wxPoint border2(kColW + width + 1, kRowH / 2);
    Hover(border2);
    ASSERT_EQ(grid->GetMouseMode(), MOUSE_OVER_COL_DIVIDE);
    Press(border2);
    Release(border2);
    EXPECT_EQ(grid->GetColumnWidth(1), width);

    // Dragged left past the column's start: hidden (width 0).
    Hover(border2);
    Press(border2);
    // x = 50 lies ten pixels left of the column's start; the width stops at 0 and does not go
    // negative.
    Release(wxPoint(kColW - 10, kRowH / 2));
    EXPECT_EQ(grid->GetColumnWidth(1), 0);
    // Hidden columns are skipped by the keyboard.
    grid->SetFocusCell(3, 2);
    Key(grid, WXK_LEFT);
    // To the left are only the hidden column 1 and the fixed column 0, so the focus has nowhere to
    // go.
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 2));
}

TEST_F(GridWindow, TypingEditsInPlaceAndReportsTheEnd)
{
    Press(CellCentre(2, 2));
    Release(CellCentre(2, 2));
    // Drops the notes from the selecting click, so that the log holds only what the edit sends.
    notes.clear();
    Char(grid, '5');
    CGridInPlaceEdit* edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    // The typed character replaces the old text "2.2" and is not added to it.
    EXPECT_EQ(edit->GetValue(), "5");
    EXPECT_TRUE(grid->IsItemEditing(2, 2));
    EXPECT_EQ(notes, (std::vector<Note>{{GVN_BEGINLABELEDIT, 2, 2}}));

    // Typing more reports each change of the text.
    edit->AppendText("7");
    // Only the presence of a report is checked, not how many there are.
    EXPECT_FALSE(NotesWith(GVN_EDITCHANGE).empty());
    Key(edit, WXK_RETURN);
    EXPECT_EQ(grid->GetItemText(2, 2), "57");
    EXPECT_TRUE(grid->GetModified());
    EXPECT_TRUE(grid->GetCell(2, 2)->IsModified());
    EXPECT_FALSE(grid->IsItemEditing(2, 2));
    EXPECT_EQ(NotesWith(GVN_ENDLABELEDIT), (std::vector<Note>{{GVN_ENDLABELEDIT, 2, 2}}));
    // The closed editor disappears only once events run. Waiting here makes sure that the next
    // OpenEdit finds the new editor and not this one.
    ASSERT_TRUE(WaitFor([&] { return OpenEdit() == nullptr; }));

    // Escape puts the old text back: nothing changes, nothing is reported.
    notes.clear();
    Char(grid, '9');
    edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    Key(edit, WXK_ESCAPE);
    EXPECT_EQ(grid->GetItemText(2, 2), "57");
    EXPECT_TRUE(NotesWith(GVN_ENDLABELEDIT).empty());
    ASSERT_TRUE(WaitFor([&] { return OpenEdit() == nullptr; }));

    // Tab ends the edit, moves on and opens the next cell's editor.
    Char(grid, '1');
    edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    Key(edit, WXK_TAB);
    EXPECT_EQ(grid->GetItemText(2, 2), "1");
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 3));
    EXPECT_TRUE(grid->IsItemEditing(2, 3));
    // Two editors can exist for a moment after Tab; pumping lets the finished one go before the
    // open one is looked up.
    PumpEvents();
    edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    // Opened by Tab and not by a character, the editor starts with the cell's own text.
    EXPECT_EQ(edit->GetValue(), "2.3");

    // The owner refuses the change: the old text stays.
    answerEndEdit = -1;
    // ChangeValue sets the text without sending a text event, so the only thing the owner is asked
    // about is the end of the edit.
    edit->ChangeValue("nope");
    Key(edit, WXK_RETURN);
    EXPECT_EQ(grid->GetItemText(2, 3), "2.3");
    EXPECT_EQ(NotesWith(GVN_ENDLABELEDIT).back(), (Note{GVN_ENDLABELEDIT, 2, 3}));
}

TEST_F(GridWindow, ClickOnTheFocusCellTextEditsAtRelease)
{
    Press(CellCentre(4, 2));
    Release(CellCentre(4, 2));
    // The first click only moves the focus to the cell. A second press on the focused cell
    // prepares the edit, and the editor opens when the button is released.
    EXPECT_EQ(OpenEdit(), nullptr);
    Press(CellCentre(4, 2));
    EXPECT_EQ(grid->GetMouseMode(), MOUSE_PREPARE_EDIT);
    EXPECT_EQ(OpenEdit(), nullptr);
    Release(CellCentre(4, 2));
    CGridInPlaceEdit* edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    // Started by the mouse: the caret goes to the end and arrows stay inside.
    EXPECT_EQ(edit->GetInsertionPoint(), edit->GetLastPosition());
    Key(edit, WXK_LEFT);
    EXPECT_TRUE(grid->IsItemEditing(4, 2));
    // Scrolling ends the edit.
    wxScrollWinEvent line(wxEVT_SCROLLWIN_LINEDOWN, 0, wxVERTICAL);
    grid->GetEventHandler()->ProcessEvent(line);
    EXPECT_FALSE(grid->IsItemEditing(4, 2));
}

TEST_F(GridWindow, VirtualModeRequestsOnlyVisibleCellsPerPaint)
{
    // The stored cells go first, then the mode is switched, and only then are the new counts set.
    grid->DeleteAllItems();
    grid->SetVirtualMode(true);
    grid->SetRowCount(10000);
    grid->SetColumnCount(6);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    frame->Bind(EVT_GRID_GETDISPINFO, [this](CGridNotifyEvent& e) {
        ++requests;
        GridItem& item = e.GetDispInfo()->item;
        // The colon tells the owner's texts from those of Fill, which use a dot: "5:2" can only
        // have come from this handler.
        item.text = std::to_string(item.row) + ":" + std::to_string(item.col);
    });
    frame->Bind(EVT_GRID_CACHEHINT, [this](CGridNotifyEvent& e) { hints.push_back(e.GetRange()); });
    PumpEvents();
    // Paints still pending from the setup have run by now. From here the counters see only the one
    // paint that Refresh requests and Update carries out at once.
    requests = 0;
    hints.clear();
    grid->Refresh();
    grid->Update();
    const CCellRange vis = grid->GetVisibleNonFixedCellRange();
    // Both ends of the range are included, which gives + 1, and the fixed row and column are drawn
    // as well, which gives another + 1. Rows 1 to 13 and columns 1 to 5 would make 14 * 6 = 84.
    const int visibleCells = (vis.maxRow - vis.minRow + 2) * (vis.maxCol - vis.minCol + 2);
    EXPECT_EQ(requests, grid->GetCellsDrawnLastPaint());
    EXPECT_EQ(requests, visibleCells);
    // The first hint announces the visible body cells before they are requested; the second, an
    // empty range, closes the series.
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0], vis);
    EXPECT_EQ(hints[1], CCellRange());
    EXPECT_EQ(grid->GetItemText(5, 2), "5:2");
    // In virtual mode the texts belong to the owner, so the grid refuses to store one.
    EXPECT_FALSE(grid->SetItemText(5, 2, "x"));
}

TEST_F(GridWindow, DoubleClickOnABorderAutoSizesTheColumnLeftOfIt)
{
    grid->SetItemText(7, 1, "a much longer text than the others");
    // One pixel to either side of the border, x = 118 in column 1 and x = 120 in column 2, must
    // mean column 1. The width is reset in both rounds because the first has already enlarged the
    // column.
    for (int side : {-1, +1}) {
        grid->SetColumnWidth(1, kColW);
        const wxPoint border(2 * kColW - 1 + side, kRowH / 2);
        Hover(border);
        ASSERT_EQ(grid->GetMouseMode(), MOUSE_OVER_COL_DIVIDE) << side;
        Mouse(wxEVT_LEFT_DCLICK, border, true);
        EXPECT_GT(grid->GetColumnWidth(1), 2 * kColW) << side;
        EXPECT_EQ(grid->GetColumnWidth(2), kColW) << side;
        Release(border);
    }
    // A hidden column is not sized.
    grid->SetColumnWidth(3, 0);
    EXPECT_FALSE(grid->AutoSizeColumn(3));
    EXPECT_EQ(grid->GetColumnWidth(3), 0);
}

TEST_F(GridWindow, WheelPagesWhenSetToAPagePerNotch)
{
    // Starting from the end leaves room above for a full page.
    wxScrollWinEvent bottom(wxEVT_SCROLLWIN_BOTTOM, 0, wxVERTICAL);
    grid->GetEventHandler()->ProcessEvent(bottom);
    const int before = grid->GetScrollPos32(GSB_VERT);
    // The setting of -1 means a page per notch, so the event needs no line count of its own.
    grid->SetWheelScrollLines(-1);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    grid->GetEventHandler()->ProcessEvent(wheel);
    // A page is what is visible below the fixed row, so no row is skipped between pages.
    const int page = grid->GetClientSize().y - kRowH;
    ASSERT_TRUE(WaitFor([&] { return grid->GetScrollPos32(GSB_VERT) != before; }));
    // Runs whatever is still queued, so that a notch that scrolled twice would show in the
    // position.
    PumpEvents();
    EXPECT_EQ(grid->GetScrollPos32(GSB_VERT), before - page);
}

TEST_F(GridWindow, DeleteClearsThroughTheOwner)
{
    Press(CellCentre(3, 3));
    Release(CellCentre(3, 3));
    notes.clear();
    Key(grid, WXK_DELETE);
    EXPECT_EQ(grid->GetItemText(3, 3), "");
    // Clearing a cell asks the owner just as an edit would, with a begin and an end note, though
    // nothing was typed into an editor. A negative answer keeps the text, as the second half
    // shows.
    EXPECT_EQ(notes, (std::vector<Note>{{GVN_BEGINLABELEDIT, 3, 3}, {GVN_ENDLABELEDIT, 3, 3}}));
    grid->SetItemText(3, 3, "back");
    answerEndEdit = -1;
    Key(grid, WXK_DELETE);
    EXPECT_EQ(grid->GetItemText(3, 3), "back");
}

TEST_F(GridWindow, VirtualAutoSizeAnnouncesItsCells)
{
    grid->DeleteAllItems();
    grid->SetVirtualMode(true);
    grid->SetRowCount(50);
    grid->SetColumnCount(4);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    frame->Bind(EVT_GRID_GETDISPINFO, [this](CGridNotifyEvent& e) {
        ++requests;
        e.GetDispInfo()->item.text = e.GetRow() == 20 ? "a rather long text in row twenty" : "x";
    });
    frame->Bind(EVT_GRID_CACHEHINT, [this](CGridNotifyEvent& e) { hints.push_back(e.GetRange()); });
    PumpEvents();
    requests = 0;
    hints.clear();
    ASSERT_TRUE(grid->AutoSizeColumn(2));
    // One request for each of the 50 rows, the fixed one included, although far fewer are in view:
    // sizing has to measure the whole column.
    EXPECT_EQ(requests, 50);
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0], CCellRange(0, 2, 49, 2));
    EXPECT_EQ(hints[1], CCellRange());
    // Only row 20 has the long text, so the width shows that rows out of view were measured too.
    EXPECT_GT(grid->GetColumnWidth(2), 100);
    hints.clear();
    ASSERT_TRUE(grid->AutoSizeRow(20));
    ASSERT_EQ(hints.size(), 2u);
    // Sizing a row announces it across the 4 columns, again with the fixed one.
    EXPECT_EQ(hints[0], CCellRange(20, 0, 20, 3));
}

// Paints the grid into a bitmap and reads pixels back.
wxImage PaintToImage(CGridCtrl* grid)
{
    wxBitmap target(grid->GetClientSize());
    {
        // The inner block destroys the DC, which releases the bitmap before it is converted. The
        // black background makes places that the grid leaves unpainted stand out.
        wxMemoryDC dc(target);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        // Draws directly, with the whole client area as the region to repaint, so the result does
        // not depend on the window being painted on the screen.
        grid->OnDraw(dc, wxRect(wxPoint(0, 0), grid->GetClientSize()));
    }
    return target.ConvertToImage();
}

wxColour Pixel(const wxImage& image, wxPoint p)
{
    return wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
}

TEST_F(GridWindow, CellsDrawWithTheirDefaultsUnlessTheyHaveTheirOwn)
{
    // Empty texts keep the centre of both cells free, so the pixel there is pure background.
    grid->SetItemText(2, 2, "");
    grid->SetItemText(2, 3, "");
    grid->SetItemBkColor(2, 3, 0x0000FF); // red, 0x00BBGGRR
    // The first flag selects the fixed row's default cell: green is for the body, blue for the
    // header.
    grid->GetDefaultCell(false, false)->SetBackColor(0x00FF00);
    grid->GetDefaultCell(true, false)->SetBackColor(0xFF0000);
    const wxImage image = PaintToImage(grid);
    EXPECT_EQ(Pixel(image, CellCentre(2, 2)), wxColour(0, 255, 0));
    EXPECT_EQ(Pixel(image, CellCentre(2, 3)), wxColour(255, 0, 0));
    // Taken 20 pixels left of the centre, because the header still has its text.
    EXPECT_EQ(Pixel(image, CellCentre(0, 2) + wxPoint(-20, 0)), wxColour(0, 0, 255));
    // Grid lines run along the last pixel column and row of each body cell.
    GridRect r;
    ASSERT_TRUE(grid->GetCellRect(2, 2, r));
    EXPECT_EQ(Pixel(image, wxPoint(r.right, (r.top + r.bottom) / 2)), wxColour(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(Pixel(image, wxPoint((r.left + r.right) / 2, r.bottom)), wxColour(0xC0, 0xC0, 0xC0));
    // Without grid lines the cells' own background reaches there.
    grid->SetGridLines(GVL_NONE);
    const wxImage plain = PaintToImage(grid);
    // The same pixel that held the line before.
    EXPECT_EQ(Pixel(plain, wxPoint(r.right, (r.top + r.bottom) / 2)), wxColour(0, 255, 0));
    // Right of the last column: the grid's own background.
    grid->SetGridBkColor(0x808000);
    grid->SetColumnCount(3);
    const wxImage narrow = PaintToImage(grid);
    // Three columns end at x = 180, so x = 200 is past the last one. 0x808000 reads as blue 80,
    // green 80, red 0.
    EXPECT_EQ(Pixel(narrow, wxPoint(3 * kColW + 20, 3 * kRowH)), wxColour(0, 0x80, 0x80));
}

TEST_F(GridWindow, SortMarkShowsInTheHeaderRowOnly)
{
    // With two header rows, the second serves as a comparison: it must stay exactly as it was when
    // the mark appears in the first.
    grid->SetFixedRowCount(2);
    grid->SetItemText(0, 2, "");
    grid->SetItemText(1, 2, "");
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    // Counts shadow-coloured pixels inside the header cell of column 2. The outermost pixels are
    // left out because borders may use the same colour, and the counts taken before sorting
    // account for whatever else does.
    auto shadowPixels = [&](const wxImage& image, int row) {
        GridRect r;
        EXPECT_TRUE(grid->GetCellRect(row, 2, r));
        int n = 0;
        for (int y = r.top + 2; y < r.bottom - 1; ++y)
            for (int x = r.left + 2; x < r.right - 1; ++x)
                n += Pixel(image, wxPoint(x, y)) == shadow;
        return n;
    };
    const wxImage before = PaintToImage(grid);
    const int base0 = shadowPixels(before, 0), base1 = shadowPixels(before, 1);
    grid->SetSortColumn(2);
    const wxImage after = PaintToImage(grid);
    EXPECT_GT(shadowPixels(after, 0), base0 + 5);
    EXPECT_EQ(shadowPixels(after, 1), base1);
}

TEST_F(GridWindow, NumberCellsEditDigitsOnly)
{
    grid->DeleteAllItems();
    // The type has to be set after the old cells are gone and before Fill, since it decides the
    // class of the cells that Fill creates.
    ASSERT_TRUE(grid->SetDefaultCellType(GridCellClassOf<CNumberCell>()));
    Fill(10, 4);
    grid->SetItemText(2, 2, "15");
    Press(CellCentre(2, 2));
    Release(CellCentre(2, 2));
    Char(grid, 'x');
    CGridInPlaceEdit* edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    // A letter still opens the editor, but it is dropped and the old number stays in place. A
    // digit, below, replaces the number.
    EXPECT_EQ(edit->GetValue(), "15");
    Key(edit, WXK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return OpenEdit() == nullptr; }));
    Char(grid, '8');
    edit = OpenEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetValue(), "8");
    Key(edit, WXK_RETURN);
    auto* cell = dynamic_cast<CNumberCell*>(grid->GetCell(2, 2));
    ASSERT_NE(cell, nullptr);
    bool ok = false;
    // The committed text is read back as a number; ok tells a real 8 from a failed conversion.
    EXPECT_EQ(cell->GetNumber(&ok), 8);
    EXPECT_TRUE(ok);
}

TEST_F(GridWindow, CellsWithOwnFontsShareOneFontObject)
{
    GridFont big;
    big.faceName = "DejaVu Sans";
    big.pointSize = 16;
    GridFont bold = big;
    bold.pointSize = 8;
    bold.weight = 700;
    grid->GetCell(2, 2)->SetFont(&big);
    grid->GetCell(3, 3)->SetFont(&bold);
    const wxFont* first = grid->GetCell(2, 2)->GetFontObject();
    ASSERT_NE(first, nullptr);
    // Checked before the second cell asks for its font, because that call fills the same object
    // with other settings. A returned font pointer therefore holds only until the next cell with
    // its own font asks for one.
    EXPECT_EQ(first->GetPointSize(), 16);
    const wxFont* second = grid->GetCell(3, 3)->GetFontObject();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->GetPointSize(), 8);
    EXPECT_EQ(second->GetWeight(), wxFONTWEIGHT_BOLD);
    // Cells without their own font use their default cell's object.
    const wxFont* plain = grid->GetCell(4, 4)->GetFontObject();
    // The default font has an object of its own, so asking for it leaves the shared one alone.
    EXPECT_NE(plain, first);
    EXPECT_EQ(plain, grid->GetDefaultCell(false, false)->GetFontObject());
    // A cell in a bigger font measures bigger.
    const GridSize small = grid->GetCell(4, 4)->GetCellExtent(nullptr);
    const GridSize large = grid->GetCell(2, 2)->GetCellExtent(nullptr);
    EXPECT_GT(large.cy, small.cy);
}

TEST_F(GridWindow, DragBelowTheGridScrollsAndExtendsTheSelection)
{
    const CCellRange vis = grid->GetVisibleNonFixedCellRange();
    const wxPoint start = grid->ClientToScreen(CellCentre(2, 2));
    // A point 15 pixels below the client area, in screen coordinates as the simulator needs them.
    const wxPoint below = grid->ClientToScreen(wxPoint(CellCentre(2, 2).x, grid->GetClientSize().y + 15));
    // A real drag through the display: the pointer leaves the grid at the
    // bottom and the timer keeps scrolling.
    wxUIActionSimulator sim;
    sim.MouseMove(start);
    PumpEvents();
    sim.MouseDown();
    PumpEvents();
    sim.MouseMove(below);
    // The pointer stands still during the wait, so a focus well past the last visible row can only
    // come from repeated scrolling.
    const bool scrolled = WaitFor([&] { return grid->GetFocusCell().row > vis.maxRow + 2; });
    // The button is released and the pointer parked before the result is judged, so that a skipped
    // test leaves no pressed button behind.
    sim.MouseUp();
    PumpEvents();
    // Park the pointer away from any window of other tests.
    const wxSize screen = wxGetDisplaySize();
    sim.MouseMove(screen.x - 1, screen.y - 1);
    PumpEvents();
    if (!scrolled)
        GTEST_SKIP() << "the display does not take synthetic pointer input";
    EXPECT_GT(grid->GetTopLeftNonFixedCell().row, 1);
    EXPECT_TRUE(grid->IsCellSelected(2, 2));
    EXPECT_TRUE(grid->IsCellSelected(vis.maxRow + 2, 2));
    // The pointer stayed in column 2, so the selection grows downwards only.
    EXPECT_FALSE(grid->IsCellSelected(vis.maxRow + 2, 3));
    EXPECT_EQ(grid->GetMouseMode(), MOUSE_NOTHING);
}

TEST(GridResource, DialogResourcesNameTheWindowClass)
{
    // The class must be registered before the resource is loaded, or the loader could not create
    // the grid from its name.
    ASSERT_TRUE(CGridCtrl::RegisterWindowClass());
    wxXmlResource::Get()->InitAllHandlers();
    const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="page5134">
    <object class="QuarelGridCtrl" name="grid5000">
      <pos>7,7d</pos>
      <size>189,120d</size>
    </object>
  </object>
</resource>)";
    wxStringInputStream in(xrc);
    auto* doc = new wxXmlDocument(in);
    ASSERT_TRUE(doc->IsOk());
    // The resource system takes over the document, so it is not deleted here. The name is what
    // Unload uses at the end to remove it again, keeping it out of other tests.
    ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(doc, "grid-test"));
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "xrc");
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(frame, "page5134");
    ASSERT_NE(panel, nullptr);
    auto* grid = dynamic_cast<CGridCtrl*>(quarel::test::FindByName(panel, "grid5000"));
    ASSERT_NE(grid, nullptr);
    // The "d" in the resource marks dialog units, which depend on the font, so the expected size
    // is converted and not given in pixels.
    EXPECT_EQ(grid->GetSize(), panel->ConvertDialogToPixels(wxSize(189, 120)));
    // Set before the counts, so that the cells created by them are already number cells.
    grid->SetDefaultCellType(GridCellClassOf<CNumberCell>());
    grid->SetRowCount(3);
    grid->SetColumnCount(3);
    EXPECT_NE(dynamic_cast<CNumberCell*>(grid->GetCell(1, 1)), nullptr);
    wxXmlResource::Get()->Unload("grid-test");
    frame->Destroy();
    PumpEvents();
}

TEST_F(GridWindow, Screenshot)
{
    grid->SetSortColumn(2);
    grid->SetItemBkColor(3, 3, 0x80FFFF);
    grid->SetItemTextColor(3, 3, 0x0000C0);
    Press(CellCentre(2, 2));
    Drag(CellCentre(4, 4));
    Release(CellCentre(4, 4));
    grid->SetColumnWidth(1, 90);
    grid->Refresh();
    PumpEvents(std::chrono::milliseconds(200));
    const auto path = SaveWindowPng(frame, "grid_ctrl");

    ASSERT_FALSE(path.empty());
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(path.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    // The selected block shows in the highlight colour.
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    // The picture shows the frame, so the cell's position is taken relative to the frame's corner,
    // decorations included.
    const wxPoint onScreen = grid->ClientToScreen(CellCentre(3, 2)) - frame->GetScreenPosition();
    // Reading outside the picture is not allowed, so the colour check is left out when the cell
    // falls beyond it. The sample sits 6 pixels below the centre to stay clear of the text.
    if (onScreen.x >= 0 && onScreen.y >= 0 && onScreen.x < image.GetWidth() && onScreen.y < image.GetHeight()) {
        const wxColour got(image.GetRed(onScreen.x, onScreen.y + 6), image.GetGreen(onScreen.x, onScreen.y + 6),
                           image.GetBlue(onScreen.x, onScreen.y + 6));
        EXPECT_NEAR(got.Red(), highlight.Red(), 40);
        EXPECT_NEAR(got.Blue(), highlight.Blue(), 40);
    }
    // A second picture: scrolled down, an edit open over a cell.
    for (int i = 0; i < 40; ++i)
        Key(grid, WXK_DOWN);
    Char(grid, '4');
    // The second character is also sent to the grid and not to the editor, and must still join the
    // first in the open edit.
    Char(grid, '2');
    ASSERT_NE(OpenEdit(), nullptr);
    EXPECT_EQ(OpenEdit()->GetValue(), "42");
    PumpEvents(std::chrono::milliseconds(200));
    EXPECT_FALSE(SaveWindowPng(frame, "grid_ctrl_edit").empty());
}

} // namespace
