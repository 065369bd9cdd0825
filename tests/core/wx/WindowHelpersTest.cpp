// Window and dialog helpers on real windows.

#include "tests/support/GuiTest.h"
#include "core/wx/WindowHelpers.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/radiobut.h>
#include <wx/rawbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace quarel::test;

namespace {

// Fixture with a shown, modeless dialog holding five static texts, ids 1000 to 1004. Tests add
// further controls as children of the dialog, so Destroy takes them along and no test deletes them
// itself.
class Helpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = new wxDialog(nullptr, wxID_ANY, "helpers", wxPoint(50, 50), wxSize(300, 200));
        for (int i = 0; i < 5; ++i)
            new wxStaticText(dialog, 1000 + i, "item", wxPoint(5, 5 + 20 * i));
        dialog->Show();
        PumpEvents();
    }
    void TearDown() override { dialog->Destroy(); }
    wxDialog* dialog = nullptr;
};

// Converts the whole bitmap for one pixel, which is fine for the tiny pictures here. No memory DC
// may still hold the bitmap at that time.
wxColour PixelAt(const wxBitmap& bmp, int x, int y)
{
    const wxImage img = bmp.ConvertToImage();
    return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

} // namespace

TEST_F(Helpers, RangesShowAndEnableLeadingItems)
{
    // Of seven ids the first two are shown and the rest hidden: 1000 and 1001 stay visible, 1002
    // to 1004 disappear.
    ShowDlgItemRange(dialog, 1000, 2, 7); // ids 1005, 1006 do not exist: skipped
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i < 2, dialog->FindWindow(1000 + i)->IsShown()) << i;
    EnableDlgItemRange(dialog, 1000, 3, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i < 3, dialog->FindWindow(1000 + i)->IsEnabled()) << i;
    ShowDlgItem(dialog, 1004, true);
    EnableDlgItem(dialog, 1004, true);
    EXPECT_TRUE(dialog->FindWindow(1004)->IsShown());
    EXPECT_TRUE(dialog->FindWindow(1004)->IsEnabled());
    ShowDlgItem(dialog, 4242, true); // nothing to do
    EXPECT_FALSE(SaveWindowPng(dialog, "window-helpers-ranges").empty());
    // A null dialog has to be tolerated; returning without a crash is the whole check.
    ShowDlgItemRange(nullptr, 1000, 1, 2);
}

TEST_F(Helpers, IntegerTexts)
{
    auto* edit = new wxTextCtrl(dialog, 2000, "");
    // Without allowNegative the minus sign is dropped rather than refused, so "-12" gives 12.
    // Leading blanks and trailing letters are skipped, and a number too large for an int is held
    // at 2147483647 and still counts as parsed.
    const struct
    {
        const char* text;
        bool allowNegative;
        int value;
        bool parsed;
    } cases[] = {{"-12", false, 12, true}, {"-12", true, -12, true}, {"", false, 0, false}, {"  42abc", false, 42, true},
                 {"abc", true, 0, false},  {"99999999999", true, 2147483647, true}};
    for (const auto& c : cases) {
        edit->SetValue(c.text);
        // Starts as the opposite of the expected flag, so a call that leaves it unset fails.
        bool parsed = !c.parsed;
        EXPECT_EQ(c.value, GetWindowInt(edit, &parsed, c.allowNegative)) << c.text;
        EXPECT_EQ(c.parsed, parsed) << c.text;
    }
    bool parsed = true;
    EXPECT_EQ(0, GetWindowInt(nullptr, &parsed, true));
    EXPECT_FALSE(parsed);
    EXPECT_TRUE(SetWindowInt(edit, -305));
    EXPECT_EQ("-305", edit->GetValue());
    EXPECT_FALSE(SetWindowInt(nullptr, 1));
}

TEST_F(Helpers, RadioGroupById)
{
    new wxStaticText(dialog, 2999, "before");
    auto* a = new wxRadioButton(dialog, 3000, "a", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* b = new wxRadioButton(dialog, 3001, "b");
    auto* c = new wxRadioButton(dialog, 3002, "c");
    auto* other = new wxRadioButton(dialog, 3010, "next group", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    other->SetValue(true);
    // The value is the id of the chosen button, not its position in the group. With false the call
    // sets the buttons from the value, with true it reads the value back.
    int value = 3002;
    DDX_RadioById(dialog, false, 3000, value);
    EXPECT_FALSE(a->GetValue());
    EXPECT_FALSE(b->GetValue());
    EXPECT_TRUE(c->GetValue());
    EXPECT_TRUE(other->GetValue()); // the next group is left alone
    b->SetValue(true);
    // An id that belongs to no button, so a stale value cannot pass for a result.
    value = -1;
    DDX_RadioById(dialog, true, 3000, value);
    EXPECT_EQ(3001, value);
}

TEST_F(Helpers, MovingAndKeepingOnScreen)
{
    auto* child = new wxStaticText(dialog, 4000, "x", wxPoint(10, 20), wxSize(30, 10));
    ASSERT_TRUE(MoveWindowBy(child, 5, -3));
    EXPECT_EQ(wxPoint(15, 17), child->GetPosition());
    EXPECT_EQ(wxSize(30, 10), child->GetSize());
    EXPECT_FALSE(MoveWindowBy(nullptr, 1, 1));

    const wxSize screen = wxDisplay(0u).GetGeometry().GetSize();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "off", wxDefaultPosition, wxSize(200, 100),
                              wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    frame->Show();
    PumpEvents();
    // The frame is 200 wide and its left edge goes to screen.x - 170, so its right edge lies 30
    // beyond the screen. The move takes effect asynchronously, hence the wait before the helper is
    // called.
    frame->Move(screen.x - 200 + 30, 40); // 30 pixels off the right edge
    ASSERT_TRUE(WaitFor([&] { return frame->GetScreenPosition().x == screen.x - 170; }));
    EXPECT_TRUE(KeepWindowOnScreen(frame));
    // The smallest shift that fits: 30 pixels to the left, with y untouched.
    EXPECT_TRUE(WaitFor([&] { return frame->GetScreenPosition().x == screen.x - 200; }))
        << frame->GetScreenPosition().x;
    EXPECT_EQ(40, frame->GetScreenPosition().y);
    EXPECT_FALSE(KeepWindowOnScreen(frame)); // inside now
    frame->Hide();
    frame->Move(-50, -50);
    EXPECT_FALSE(KeepWindowOnScreen(frame)); // hidden windows stay where they are
    frame->Destroy();
}

TEST_F(Helpers, ComboDropWidthCoversTheWidestItem)
{
    auto* choice = new wxChoice(dialog, 5000);
    choice->Append("short");
    choice->Append("a considerably longer entry");
    wxClientDC dc(choice);
    dc.SetFont(choice->GetFont());
    const int text = dc.GetTextExtent("a considerably longer entry").x;
    // GetMetric returns -1 for a metric the platform does not know; counting that as 0 keeps it
    // from narrowing the expected width.
    const int edge = std::max(0, wxSystemSettings::GetMetric(wxSYS_EDGE_X, choice));
    const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, choice));
    // Expected width is the widest text plus an edge on both sides; the flag adds room for a
    // vertical scroll bar.
    EXPECT_EQ(text + 2 * edge, GetComboDropWidth(choice, false));
    EXPECT_EQ(text + 2 * edge + bar, GetComboDropWidth(choice, true));
    EXPECT_EQ(-1, GetComboDropWidth(nullptr, true));
    EXPECT_EQ(-1, GetComboDropWidth(dialog->FindWindow(1000), true)); // not a list
}

TEST(WindowHelpersDrawing, TransparentColourLeavesTheBackground)
{
    wxBitmap picture(4, 4, 24);
    {
        // The inner scope ends the DC, and with it the hold on the bitmap, before the bitmap is
        // drawn or read elsewhere.
        wxMemoryDC dc(picture);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLUE_PEN);
        dc.DrawPoint(1, 1);
    }
    wxBitmap target(8, 8, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxGREEN_BRUSH);
        dc.Clear();
        // Drawn at offset 2,2: the red corner 0,0 falls on 2,2 and must stay green, while the blue
        // point 1,1 falls on 3,3.
        DrawTransparentBitmap(dc, picture, 2, 2, *wxRED);
    }
    EXPECT_EQ(*wxGREEN, PixelAt(target, 2, 2)); // red was transparent
    EXPECT_EQ(*wxBLUE, PixelAt(target, 3, 3));
    EXPECT_EQ(*wxGREEN, PixelAt(target, 0, 0));
    EXPECT_FALSE(picture.GetMask()); // the caller's bitmap is unchanged
    EXPECT_EQ(*wxRED, PixelAt(picture, 0, 0));
}

TEST(WindowHelpersDrawing, ItemBitmapStretchedWithEdge)
{
    wxBitmap picture(2, 2, 24);
    {
        wxMemoryDC dc(picture);
        dc.SetBackground(*wxBLUE_BRUSH);
        dc.Clear();
    }
    wxBitmap target(20, 10, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        // The 2 by 2 picture has to fill 20 by 10. The probes at 10,5 and 17,7 lie inside the
        // edge, while row 0 and column 19 belong to the edge itself.
        DrawItemBitmap(dc, picture, wxRect(0, 0, 20, 10), EDGE_SUNKEN, 0);
    }
    EXPECT_EQ(*wxBLUE, PixelAt(target, 10, 5)); // stretched over the whole item
    EXPECT_EQ(*wxBLUE, PixelAt(target, 17, 7));
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT);
    EXPECT_EQ(shadow.GetRGB(), PixelAt(target, 5, 0).GetRGB());      // top: sunken outer shadow
    EXPECT_EQ(highlight.GetRGB(), PixelAt(target, 19, 5).GetRGB());  // right: outer highlight
}

TEST(WindowHelpersSystem, VersionsEventsAndTwips)
{
    // A current system: the 9x releases are the other family, NT ones older.
    const int expected[] = {-2, -2, -2, -2, 1, 1, 1, -2};
    for (int code = 0; code <= 7; ++code)
        EXPECT_EQ(expected[code], CompareWindowsVersion(code)) << code;

    const int set = CreateInheritableEvent(true, true, nullptr);
    const int unset = CreateInheritableEvent(true, false, nullptr);
    ASSERT_GE(set, 0);
    ASSERT_GE(unset, 0);
    pollfd fds[2] = {{set, POLLIN, 0}, {unset, POLLIN, 0}};
    // The set state shows as a readable descriptor. With a zero timeout poll reports the present
    // state, so exactly one of the two may be ready.
    ASSERT_EQ(1, poll(fds, 2, 0));
    EXPECT_TRUE(fds[0].revents & POLLIN);
    EXPECT_FALSE(fds[1].revents & POLLIN);
    EXPECT_EQ(0, fcntl(set, F_GETFD) & FD_CLOEXEC); // children inherit it
    close(set);
    close(unset);
    // A name is refused with -1, though the same call without one succeeds.
    EXPECT_EQ(-1, CreateInheritableEvent(true, false, "Named"));

    const int ppi = wxScreenDC().GetPPI().x;
    ASSERT_GT(ppi, 0);
    // A twip is a twentieth of a point and an inch has 72 points: at 96 pixels per inch, 100
    // pixels are 144000 / 96 = 1500 twips.
    EXPECT_EQ(100 * 20 * 72 / ppi, PixelsToTwips(100));
    NotifyMeasuringStarted();
    NotifyMeasuringStopped();
}
