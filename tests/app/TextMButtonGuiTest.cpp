// Picture buttons with captions, fitting, alpha and radio groups.
#include "tests/app/ShellTestSupport.h"

#include "controls/TextMButton.h"

#include <wx/frame.h>
#include <wx/image.h>

using namespace quarel::test;

namespace {

// A w x h picture of one colour; 32-bit with the given alpha.
void Fill(CDibSection& dib, int w, int h, bool alpha, std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // A fatal assertion in a helper leaves only the helper: after a failed Create the calling test
    // goes on, with a picture that was not filled.
    ASSERT_TRUE(alpha ? dib.Create32(w, h) : dib.Create24(w, h));
    auto* bits = static_cast<std::uint8_t*>(dib.GetBits());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stepped by GetStride and not by w times the pixel size, since rows of a
            // bitmap may be padded. The bytes of a pixel run blue, green, red and, with 32 bits,
            // alpha.
            std::uint8_t* p = bits + y * dib.GetStride() + x * (alpha ? 4 : 3);
            p[0] = b;
            p[1] = g;
            p[2] = r;
            if (alpha)
                p[3] = a;
        }
}

// A press and release of the left button inside the control.
void Press(wxWindow* w)
{
    // Both events go straight into the handler chain, so the real pointer plays no part and the
    // handlers have run when this returns. The point (5, 5) must lie inside the control; the
    // smallest button pressed here is 50 x 30.
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(5, 5));
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }
}

// Gives each test a shown frame with a red panel as parent for the buttons. The env member is
// built before SetUp runs and goes only after TearDown, so it outlives the windows.
class TextMButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "tmb", wxDefaultPosition, wxSize(320, 240));
        panel = new wxPanel(frame);
        // Pure red makes the parent recognisable in the screenshot test, which looks for it behind
        // the picture's transparent corner.
        panel->SetBackgroundColour(*wxRED);
        frame->Show();
        PumpEvents();
    }
    void TearDown() override
    {
        // Destroy on a top-level window only queues the deletion; the pumping afterwards lets it
        // happen before env is torn down.
        frame->Destroy();
        PumpEvents();
    }
    shelltest::ShellEnv env{"tmb"};
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

} // namespace

TEST_F(TextMButtonTest, OnlyANormalPictureIsDrawnInEveryState)
{
    auto* b = new CTextMButton(panel, 700, "Go", wxPoint(10, 10), wxSize(48, 48));
    ASSERT_TRUE(b->LoadTiffBitmaps(613));
    ASSERT_NE(b->GetCurrentPicture(CTextMButton::kNormal), nullptr);
    EXPECT_EQ(b->GetCurrentPicture(CTextMButton::kNormal)->GetBitsPerPixel(), 32);
    EXPECT_EQ(b->GetDrawnState(), CTextMButton::kNormal);
    // Asking for disabled drawing does not change the drawn state while only the normal picture is
    // loaded.
    b->SetTMBStyle(0, TMB_DRAW_DISABLED, true);
    EXPECT_EQ(b->GetDrawnState(), CTextMButton::kNormal);
    EXPECT_FALSE(b->LoadTiffBitmaps(9999)); // missing resource: no picture
    // A failed load also drops the picture loaded before; the button does not keep showing 613.
    EXPECT_EQ(b->GetCurrentPicture(CTextMButton::kNormal), nullptr);
}

TEST_F(TextMButtonTest, KeepProportionsAnchorsTheFittedPictureTopLeft)
{
    auto* b = new CTextMButton(panel, 701, "", wxPoint(10, 10), wxSize(60, 60));
    b->SetTMBStyle(0, TMB_KEEP_PROPORTIONS, false);
    CDibSection pic;
    Fill(pic, 100, 50, false, 0, 0, 0, 255);
    ASSERT_TRUE(b->SetStateBitmap(CTextMButton::kNormal, pic));
    // The scale is the smaller of 60/100 and 60/50, so 0.6: 100 x 50 becomes 60 x 30. It sits at
    // the top left; centred it would start at y 15.
    EXPECT_EQ(b->GetPictureRect(), wxRect(0, 0, 60, 30));
    b->FitPictures();
    ASSERT_NE(b->GetCurrentPicture(CTextMButton::kNormal), nullptr);
    // After FitPictures the stored picture itself has the fitted size, not just the rectangle it
    // is drawn in.
    EXPECT_EQ(b->GetCurrentPicture(CTextMButton::kNormal)->GetWidth(), 60);
    EXPECT_EQ(b->GetCurrentPicture(CTextMButton::kNormal)->GetHeight(), 30);
    // A state number outside the accepted ones is refused, even with a valid picture.
    EXPECT_FALSE(b->SetStateBitmap(6, pic));
}

TEST_F(TextMButtonTest, AutomaticRadioGroupChecksOneAndStaysQuietWhenCheckedAgain)
{
    CTextMButton* r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = new CTextMButton(panel, 710 + i, wxString::Format("R%d", i), wxPoint(10 + 60 * i, 80), wxSize(50, 30));
        r[i]->SetTMBStyle(0, TMB_RADIO | TMB_AUTO_RADIO, false);
    }
    // A group runs from a button marked as start up to the next one so marked, so r[0] to r[2]
    // form one group and the mark on the outside button begins another.
    r[0]->SetGroupStart(true);
    auto* outside = new CTextMButton(panel, 720, "X", wxPoint(10, 130), wxSize(50, 30));
    outside->SetTMBStyle(0, TMB_RADIO | TMB_AUTO_RADIO, false);
    outside->SetGroupStart(true);
    // These checks are set before the click handler is bound, so the counter sees only what the
    // press and the space key cause.
    outside->SetCheck(true, false);
    r[0]->SetCheck(true, false);
    r[2]->SetCheck(true, false);
    int clicks = 0;
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    Press(r[1]);
    PumpEvents();
    wxKeyEvent space(wxEVT_KEY_DOWN);
    space.m_keyCode = WXK_SPACE;
    // Space reaches a button that is already checked. It must stay checked, as a radio button does
    // not toggle off, and must send no second click.
    r[1]->GetEventHandler()->ProcessEvent(space);
    EXPECT_TRUE(r[1]->GetCheck());
    EXPECT_FALSE(r[0]->GetCheck());
    EXPECT_FALSE(r[2]->GetCheck());
    EXPECT_TRUE(outside->GetCheck()); // another group
    EXPECT_EQ(clicks, 1);             // the second press changed nothing
    EXPECT_EQ(r[1]->GetDrawnState(), CTextMButton::kNormal); // no selected picture: the normal one
}

TEST_F(TextMButtonTest, EnterClicksOnlyWithAFocusedPictureAndHoverIsNotified)
{
    auto* b = new CTextMButton(panel, 730, "Toggle", wxPoint(10, 10), wxSize(80, 40));
    CDibSection normal, focused;
    Fill(normal, 80, 40, false, 0, 200, 200, 200);
    Fill(focused, 80, 40, false, 0, 0, 0, 200);
    b->SetStateBitmap(CTextMButton::kNormal, normal);
    int clicks = 0;
    std::vector<int> notes;
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    panel->Bind(wxEVT_QUAREL_TMB_NOTIFY, [&](wxCommandEvent& e) { notes.push_back(e.GetInt()); });
    wxKeyEvent enter(wxEVT_KEY_DOWN);
    enter.m_keyCode = WXK_RETURN;
    // Without a focused picture Enter is not taken as a click; the same event sent again after
    // that picture is set is.
    b->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(clicks, 0);
    b->SetStateBitmap(CTextMButton::kFocused, focused);
    b->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b->GetCheck()); // plain buttons toggle their checked flag

    wxMouseEvent enterWin(wxEVT_ENTER_WINDOW);
    enterWin.SetPosition(wxPoint(5, 5));
    b->GetEventHandler()->ProcessEvent(enterWin);
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    // The point (500, 500) is far outside the 80 x 40 button, so the position agrees with the kind
    // of event.
    leave.SetPosition(wxPoint(500, 500));
    b->GetEventHandler()->ProcessEvent(leave);
    PumpEvents();
    // Fatal on purpose: the next lines index the vector and need both entries.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], CTextMButton::kNotifyEnter);
    EXPECT_EQ(notes[1], CTextMButton::kNotifyLeave);
}

TEST_F(TextMButtonTest, TransparentCornersShowTheParentBehind)
{
    auto* b = new CTextMButton(panel, 740, "", wxPoint(100, 60), wxSize(48, 48));
    ASSERT_TRUE(b->LoadTiffBitmaps(613));
    auto* grey = new CTextMButton(panel, 741, "Grey", wxPoint(170, 60), wxSize(60, 30));
    (void)grey; // no picture: a grey area
    // The saved picture shows only what has been painted, so the windows get time to draw first.
    PumpEvents(std::chrono::milliseconds(150));
    const auto png = SaveWindowPng(frame, "shell_textmbutton");
    ASSERT_FALSE(png.empty());
    // Loading a PNG fails without its handler, and another test in the same process may have
    // registered it already.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage img(png.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(img.IsOk());
    const wxPoint origin = frame->GetClientAreaOrigin();
    // Turns a panel point into a picture point: to the screen, back to the frame's client area,
    // then plus the offset of that area within the frame. The button starts at (100, 60), so (101,
    // 61) is one pixel inside its corner.
    const wxPoint corner = panel->ClientToScreen(wxPoint(101, 61)) - frame->ClientToScreen(wxPoint(0, 0)) + origin;
    const wxPoint centre = panel->ClientToScreen(wxPoint(108, 84)) - frame->ClientToScreen(wxPoint(0, 0)) + origin;
    // The panel is red and shows through the transparent corner.
    EXPECT_GT(img.GetRed(corner.x, corner.y), 200);
    EXPECT_LT(img.GetGreen(corner.x, corner.y), 80);
    // The point is 8 pixels from the button's left edge at half height. Bare panel would give red
    // 255 and blue 0, so more blue than red proves that the picture was drawn.
    EXPECT_GT(img.GetBlue(centre.x, centre.y), img.GetRed(centre.x, centre.y));
}
