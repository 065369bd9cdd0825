// The manual brightness pages as a user meets them: boxes clicked with the
// pointer, Next only with a choice, the choice kept in the document and
// shown pressed on return, the patch picture of the choice, and the letter
// greys read back from the screen exactly as the pictures hold them.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/GuiTest.h"

#include "wizard/ControlIds.h"
#include "controls/StretchButton.h"
#include "display/ViewManualBright.h"

#include <wx/image.h>

#include <algorithm>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// Indexed by box number: the brightest grey expected on each box's face. Box 2 gives 10, the
// letter grey that the patch test also looks for after a stored choice of 2.
const int kGreys[6] = {2, 6, 10, 14, 20, 32};

// What part of a screenshot shows: the greys found and whether every pixel
// is neutral (R = G = B).
struct AreaStats
{
    // Stays -1 when the area holds no pixels, so an empty rectangle can't pass for black.
    int maxGrey = -1;
    bool neutral = true;
    bool has[256] = {};
};

// The area must lie inside the screenshot, since nothing is clipped here. GetBottom() and
// GetRight() name the last pixel inside the rectangle, hence the + 1: y = 2 with height 8 reads
// rows 2 to 9.
AreaStats Stats(const wxImage& shot, const wxRect& area)
{
    AreaStats s;
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
        for (int x = area.x; x < area.GetRight() + 1; ++x) {
            const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
            if (r != g || g != b)
                s.neutral = false;
            // Red stands for the grey, which holds only while neutral is true, so the tests check
            // neutral alongside these values.
            s.maxGrey = std::max(s.maxGrey, r);
            s.has[r] = true;
        }
    return s;
}

class ManualBright : public DisplayDocTest
{
protected:
    ManualBright() : DisplayDocTest("manualbright") {}

    // Looked up afresh on each call; the cast gives null when the page is of another type.
    CViewManualBrightSel* SelPage() { return dynamic_cast<CViewManualBrightSel*>(program.PageById(30)); }
    CViewManualBright* PatchPage() { return dynamic_cast<CViewManualBright*>(program.PageById(31)); }
    // Turns the page id into its index within wizard 3, then runs events for 100 ms so that the
    // page is up before a test looks at it.
    void Enter(int pageId) { program.Shell().GoToPage(3, program.Shell().GetPageIndex(pageId, 3)); PumpEvents(100ms); }
    wxWindow* Next() { return program.ViewWindow()->FindWindow(IDC_NEXT); }
    // A window's rectangle in its page's screenshot.
    static wxRect InPage(wxWindow* page, wxWindow* w, const wxRect& r)
    {
        // Both positions are in screen coordinates, so their difference moves r from w's
        // coordinates to the page's. With the page at (100, 50) and w at (140, 90), a rectangle at
        // (2, 2) lands at (42, 42).
        const wxPoint off = w->GetScreenPosition() - page->GetScreenPosition();
        return wxRect(r.GetPosition() + off, r.GetSize());
    }
    // Goes through a PNG file, which is lossless, so exact greys can be compared. A failure here
    // doesn't stop the test; callers that read pixels must check IsOk() first.
    wxImage Shot(wxWindow* page, const std::string& stem)
    {
        const auto path = SaveWindowPng(page, stem);
        EXPECT_FALSE(path.empty());
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxImage img;
        EXPECT_TRUE(img.LoadFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG));
        return img;
    }
};

TEST_F(ManualBright, BoxesChooseAndNextCarriesTheChoiceToThePatch)
{
    // Set before the page is entered, because the page takes its pressed box from the document.
    vd->m_manualBrightChoice = -1;
    Enter(30);
    CViewManualBrightSel* sel = SelPage();
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(program.ShownPage(), sel);
    wxWindow* page = sel->GetSafeWindow();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sel->GetChoice(), -1);
    EXPECT_FALSE(Next()->IsEnabled());
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(sel->GetBox(i)->IsPushed()) << i;
    Shot(page, "manualbright_none");

    ASSERT_TRUE(PointerClick(sel->GetBox(3)));
    // The click is handled by the event loop, so the choice is waited for rather than read at
    // once.
    ASSERT_TRUE(WaitFor([&] { return sel->GetChoice() == 3; }));
    EXPECT_TRUE(sel->GetBox(3)->IsPushed());
    EXPECT_TRUE(Next()->IsEnabled());

    ASSERT_TRUE(PointerClick(sel->GetBox(1)));
    ASSERT_TRUE(WaitFor([&] { return sel->GetChoice() == 1; }));
    EXPECT_TRUE(sel->GetBox(1)->IsPushed());
    // The boxes exclude each other: choosing 1 has to release 3.
    EXPECT_FALSE(sel->GetBox(3)->IsPushed());
    Shot(page, "manualbright_box1");

    ASSERT_TRUE(PointerClick(Next()));
    ASSERT_TRUE(WaitFor([&] { return program.ShownPage() == PatchPage(); }));
    EXPECT_EQ(vd->m_manualBrightChoice, 1);
    // Choice 1 shows picture 140 and choice 2 shows 141; a choice outside the boxes gives 0.
    EXPECT_EQ(PatchPage()->GetPatchPictureId(), 140);
    ASSERT_NE(PatchPage()->GetPatch(), nullptr);
    EXPECT_TRUE(PatchPage()->GetPatch()->HasPicture());
    EXPECT_FALSE(PatchPage()->GetPatch()->IsEnabled());
    EXPECT_EQ(PatchPage()->GetNextPageId(), 33);
}

TEST_F(ManualBright, StoredChoiceIsPressedOnReturnAndPicksItsPatch)
{
    vd->m_manualBrightChoice = 2;
    Enter(30);
    CViewManualBrightSel* sel = SelPage();
    ASSERT_EQ(program.ShownPage(), sel);
    EXPECT_EQ(sel->GetChoice(), 2);
    EXPECT_TRUE(sel->GetBox(2)->IsPushed());
    EXPECT_TRUE(Next()->IsEnabled());
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_FALSE(sel->GetBox(i)->IsPushed()) << i;

    ASSERT_TRUE(PointerClick(Next()));
    ASSERT_TRUE(WaitFor([&] { return program.ShownPage() == PatchPage(); }));
    EXPECT_EQ(PatchPage()->GetPatchPictureId(), 141);
    CStretchButton* patch = PatchPage()->GetPatch();
    ASSERT_NE(patch, nullptr);
    wxWindow* page = PatchPage()->GetSafeWindow();
    const wxImage shot = Shot(page, "manualbright_patch141");
    ASSERT_TRUE(shot.IsOk());
    wxRect face = InPage(page, patch, patch->GetClientRect());
    // Takes 4 pixels off each side, so that frame colours can't upset the neutral and maximum
    // checks.
    face.Deflate(4); // inside the frame and the picture's outer edge
    const AreaStats s = Stats(shot, face);
    EXPECT_TRUE(s.neutral);
    EXPECT_TRUE(s.has[128]); // the surround
    EXPECT_TRUE(s.has[0]);   // the black square
    EXPECT_TRUE(s.has[10]);  // the letter
    // Nothing may be brighter than the surround; a lighter pixel would mean the picture was
    // altered on its way to the screen.
    EXPECT_EQ(s.maxGrey, 128);

    // Back returns to the choice, still pressed.
    ASSERT_TRUE(PointerClick(program.ViewWindow()->FindWindow(IDC_BACK)));
    ASSERT_TRUE(WaitFor([&] { return program.ShownPage() == SelPage(); }));
    EXPECT_EQ(SelPage()->GetChoice(), 2);
    EXPECT_TRUE(SelPage()->GetBox(2)->IsPushed());
}

TEST_F(ManualBright, LetterGreysReachTheScreenUnchanged)
{
    vd->m_manualBrightChoice = -1;
    Enter(30);
    CViewManualBrightSel* sel = SelPage();
    wxWindow* page = sel->GetSafeWindow();
    ASSERT_NE(page, nullptr);
    const wxImage shot = Shot(page, "manualbright_greys");
    ASSERT_TRUE(shot.IsOk());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CManualBoxButton* box = sel->GetBox(i);
        const AreaStats s = Stats(shot, InPage(page, box, box->FaceRect()));
        EXPECT_TRUE(s.neutral);
        EXPECT_EQ(s.maxGrey, kGreys[i]);
        EXPECT_TRUE(s.has[0]);
    }
    // The surround between the boxes: exactly 128.
    wxWindow* bg = page->FindWindow(IDC_MANUAL_BACKGROUND);
    ASSERT_NE(bg, nullptr);
    // A strip over columns 2 to 9 of the background, leaving out 2 rows at the top and bottom.
    const wxRect gap = InPage(page, bg, wxRect(2, 2, 8, bg->GetClientSize().y - 4));
    const AreaStats g = Stats(shot, gap);
    EXPECT_TRUE(g.neutral);
    EXPECT_EQ(g.maxGrey, 128);
    // With the maximum at 128 and no grey from 0 to 127 present, each pixel of the strip must be
    // exactly 128.
    for (int v = 0; v < 128; ++v)
        EXPECT_FALSE(g.has[v]) << v;
}

TEST_F(ManualBright, StoredChoiceOutsideTheBoxesShowsNoneAndNoPatchPicture)
{
    // Valid choices are 0 to 5: 6 and 7 lie just past the end, -5 is a negative other than the
    // usual -1, and 1000 is far out.
    for (int stored : {6, 7, -5, 1000}) {
        SCOPED_TRACE(stored);
        vd->m_manualBrightChoice = stored;
        Enter(30);
        CViewManualBrightSel* sel = SelPage();
        ASSERT_EQ(program.ShownPage(), sel);
        EXPECT_FALSE(Next()->IsEnabled());
        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE(sel->GetBox(i)->IsPushed()) << i;

        // Next is disabled here, so the patch page is entered directly through the shell.
        Enter(31);
        ASSERT_EQ(program.ShownPage(), PatchPage());
        EXPECT_EQ(PatchPage()->GetPatchPictureId(), 0);
        ASSERT_NE(PatchPage()->GetPatch(), nullptr);
        EXPECT_FALSE(PatchPage()->GetPatch()->HasPicture());
        if (stored == 7)
            Shot(PatchPage()->GetSafeWindow(), "manualbright_nopatch");
    }
}

} // namespace
