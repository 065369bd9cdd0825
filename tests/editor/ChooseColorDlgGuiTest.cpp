// "Choose a Color" on a real display, run modally from a small host (the
// editor opened on the 33-grid CMYK profile with the 1600 x 1200 RGB
// picture): Lab typed with keys through the X server, and the eyedropper
// driven by real pointer motion and clicks over the editor's views.

#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/ChooseColorDlg.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "tests/editor/EditorDialogHost.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace choosecolortest {
namespace {

using namespace quarel::test;
using namespace editortest;

bool Shown(wxWindow* dialog, int id)
{
    wxWindow* w = FindById(dialog, id);
    return w && w->IsShown();
}

// Runs dialog.ShowModal() while act() works it once it is on screen.
int RunActed(CChooseColorDlg& dialog, const std::function<void(CChooseColorDlg&)>& act)
{
    return RunWhileActed<CChooseColorDlg>(dialog, [&] { return dialog.ShowModal(); }, act);
}

class ChooseColorDlgTest : public EditorDialogHost
{
protected:
    ChooseColorDlgTest() : EditorDialogHost("ChooseColorDlgTest") {}
};

// A new colour opens as L 100, a 0, b 0 with OK disabled and the values 0;
// the CMYK profile shows four names "%C" ... "%K" and hides the other four;
// typed 101, 128 and -129 become 100, 127 and -128; a colour typed shows
// the profile's ink values (lcms2 through the same profile, perceptual) and
// OK hands it back with the name.
TEST_F(ChooseColorDlgTest, TypedLabShowsInkValuesAndClampsToTheRanges)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CTweakDoc* doc = frame->GetActiveDocument();
    CChooseColorDlg dialog(frame, doc);
    dialog.m_strName = "Sky";
    const int answer = RunActed(dialog, [&](CChooseColorDlg& d) {
        EXPECT_EQ("Choose a Color", d.GetTitle());
        EXPECT_EQ("100", Text(&d, IDC_CHOOSE_L));
        EXPECT_EQ("0", Text(&d, IDC_CHOOSE_A));
        EXPECT_EQ("0", Text(&d, IDC_CHOOSE_B));
        EXPECT_FALSE(FindById(&d, wxID_OK)->IsEnabled());
        const char* letters[] = {"%C", "%M", "%Y", "%K"};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(i < 4, Shown(&d, IDC_CHOOSE_LETTER_FIRST + i)) << i;
            EXPECT_EQ(i < 4, Shown(&d, IDC_CHOOSE_VALUE_FIRST + i)) << i;
            if (i < 4) {
                EXPECT_EQ(letters[i], Text(&d, IDC_CHOOSE_LETTER_FIRST + i));
                EXPECT_EQ("0", Text(&d, IDC_CHOOSE_VALUE_FIRST + i));
                EXPECT_FALSE(FindById(&d, IDC_CHOOSE_VALUE_FIRST + i)->IsEnabled());
            }
        }
        EXPECT_EQ("Sky", Text(&d, IDC_CHOOSE_NAME));

        struct Typed
        {
            int id;
            const char* text;
            const char* shown;
        };
        for (const Typed& t : {Typed{IDC_CHOOSE_L, "101", "100"}, Typed{IDC_CHOOSE_A, "128", "127"},
                               Typed{IDC_CHOOSE_B, "-129", "-128"}}) {
            TypeInto(&d, t.id, t.text);
            EXPECT_EQ(t.shown, Text(&d, t.id)) << t.text;
        }
        EXPECT_TRUE(d.m_bHasColor);
        EXPECT_DOUBLE_EQ(100, ColorValueGetDouble(d.m_lab, 0));
        EXPECT_DOUBLE_EQ(127, ColorValueGetDouble(d.m_lab, 1));
        EXPECT_DOUBLE_EQ(-128, ColorValueGetDouble(d.m_lab, 2));
        EXPECT_TRUE(FindById(&d, wxID_OK)->IsEnabled());

        TypeInto(&d, IDC_CHOOSE_L, "60");
        TypeInto(&d, IDC_CHOOSE_A, "20");
        TypeInto(&d, IDC_CHOOSE_B, "-10");
        TypeInto(&d, IDC_CHOOSE_NAME, "Sky blue");
        EXPECT_FALSE(SaveWindowPng(&d, "choose_color_typed").empty());
        ASSERT_TRUE(PointerClick(FindById(&d, wxID_OK)));
    });
    ASSERT_EQ(IDOK, answer);
    EXPECT_EQ("Sky blue", dialog.m_strName);
    EXPECT_EQ(ColorKind::LabDouble, dialog.m_lab.kind);
    EXPECT_DOUBLE_EQ(60, ColorValueGetDouble(dialog.m_lab, 0));
    EXPECT_DOUBLE_EQ(20, ColorValueGetDouble(dialog.m_lab, 1));
    EXPECT_DOUBLE_EQ(-10, ColorValueGetDouble(dialog.m_lab, 2));
    EXPECT_EQ(ColorKind::Cmyk16, dialog.m_device.kind);

    // lcms2 on the same profile: the inks of Lab 60, 20, -10.
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(profile.string().c_str(), "r");
    ASSERT_NE(nullptr, cmyk);
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
    const cmsCIELab in = {60, 20, -10};
    double inks[4] = {};
    cmsDoTransform(t, &in, inks, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(inks[i], GetChannelPercent(i, &dialog.m_device), 3.0) << i;
        EXPECT_EQ(wxString::Format("%d", int(GetChannelPercent(i, &dialog.m_device) + 0.5)),
                  Text(&dialog, IDC_CHOOSE_VALUE_FIRST + i));
    }
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// The eyedropper: the pointer leaving the dialog over the after view takes
// the pointer with the pick cursor, a click there takes that pixel's Lab
// (the picture through the image's profile, before editing); over the before
// view the cursor is the plain one and a click takes nothing; back over the
// dialog the pointer is let go and the timer runs again.
TEST_F(ChooseColorDlgTest, EyedropperPicksFromTheAfterViewOnly)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CTweakDoc* doc = frame->GetActiveDocument();
    CChooseColorDlg dialog(frame, doc);
    ColorValue expected{};
    wxPoint afterPixel;
    const int answer = RunActed(dialog, [&](CChooseColorDlg& d) {
        // The pointer starts over the dialog: the timer runs, nothing held.
        wxUIActionSimulator sim;
        const wxPoint onDialog = FindById(&d, IDC_CHOOSE_NAME_GROUP)->GetScreenRect().GetBottomRight() - wxPoint(4, 4);
        sim.MouseMove(onDialog);
        ASSERT_TRUE(WaitFor([&] { return !d.IsPicking() && d.IsTimerRunning(); }));

        wxPoint afterAt, beforeAt, beforePixel;
        ASSERT_TRUE(FreePoint(frame->GetAfterView(), &afterAt, &afterPixel));
        ASSERT_TRUE(FreePoint(frame->GetBeforeView(), &beforeAt, &beforePixel));

        sim.MouseMove(afterAt - wxPoint(2, 2));
        ASSERT_TRUE(WaitFor([&] { return d.IsPicking(); }));
        EXPECT_FALSE(d.IsTimerRunning());
        // A move while held shows the cursor of the view under it.
        sim.MouseMove(afterAt);
        ASSERT_TRUE(WaitFor([&] { return d.GetShownCursorTool() == kToolPick; }));
        sim.MouseClick();
        ASSERT_TRUE(WaitFor([&] { return d.m_bHasColor != 0; }));
        ColorValue lab16{};
        ASSERT_TRUE(doc->GetImageColor(afterPixel.x, afterPixel.y, &lab16, 11));
        ASSERT_TRUE(Lab16ToLab(&expected, &lab16));
        EXPECT_TRUE(FindById(&d, wxID_OK)->IsEnabled());
        EXPECT_EQ(wxString::Format("%d", int(std::lround(ColorValueGetDouble(expected, 0)))),
                  Text(&d, IDC_CHOOSE_L));

        // Over the before view: the plain cursor, and a click takes nothing.
        sim.MouseMove(beforeAt);
        ASSERT_TRUE(WaitFor([&] { return d.GetShownCursorTool() == kToolNone; }));
        EXPECT_TRUE(d.IsPicking());
        const ColorValue kept = d.m_lab;
        sim.MouseClick();
        PumpEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(0, std::memcmp(&kept, &d.m_lab, sizeof kept));

        // Back over the dialog: let go, the timer again.
        sim.MouseMove(onDialog);
        ASSERT_TRUE(WaitFor([&] { return !d.IsPicking(); }));
        EXPECT_TRUE(d.IsTimerRunning());
        EXPECT_FALSE(d.HasCapture());
        EXPECT_FALSE(SaveWindowPng(frame, "choose_color_over_editor").empty());
        ASSERT_TRUE(PointerClick(FindById(&d, wxID_OK)));
    });
    ASSERT_EQ(IDOK, answer);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(ColorValueGetDouble(expected, i), ColorValueGetDouble(dialog.m_lab, i)) << i;

    // The pixel's Lab through lcms2 (sRGB, the picture's profile) agrees.
    const std::uint8_t rgb[3] = {Sample(std::uint32_t(afterPixel.x), std::uint32_t(afterPixel.y), 0),
                                 Sample(std::uint32_t(afterPixel.x), std::uint32_t(afterPixel.y), 1),
                                 Sample(std::uint32_t(afterPixel.x), std::uint32_t(afterPixel.y), 2)};
    cmsHPROFILE srgb = cmsOpenProfileFromFile((enginetest::IccDir() / "sRGB.icc").string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsCIELab want{};
    cmsDoTransform(t, rgb, &want, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    EXPECT_NEAR(want.L, ColorValueGetDouble(dialog.m_lab, 0), 3.0);
    EXPECT_NEAR(want.a, ColorValueGetDouble(dialog.m_lab, 1), 3.0);
    EXPECT_NEAR(want.b, ColorValueGetDouble(dialog.m_lab, 2), 3.0);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// An 8-ink profile shows all eight names and values.
TEST_F(ChooseColorDlgTest, EightInkProfileShowsEightChannels)
{
    const fs::path eight = MultiInkProfile(8);
    ASSERT_FALSE(eight.empty());
    CTweakFrame* frame = Open(eight);
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CChooseColorDlg dialog(frame, frame->GetActiveDocument());
    const int answer = RunActed(dialog, [&](CChooseColorDlg& d) {
        // "%" and the profile's own letter of each ink.
        const CProfileChannelInfo& channels = frame->GetActiveDocument()->GetChannelInfo();
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(Shown(&d, IDC_CHOOSE_LETTER_FIRST + i)) << i;
            EXPECT_TRUE(Shown(&d, IDC_CHOOSE_VALUE_FIRST + i)) << i;
            const std::string letter = channels.GetLetterForKind(i, 16);
            EXPECT_FALSE(letter.empty()) << i;
            EXPECT_EQ("%" + letter, Text(&d, IDC_CHOOSE_LETTER_FIRST + i).ToStdString()) << i;
        }
        EXPECT_EQ("%C", Text(&d, IDC_CHOOSE_LETTER_FIRST));
        EXPECT_EQ("%K", Text(&d, IDC_CHOOSE_LETTER_FIRST + 3));
        TypeInto(&d, IDC_CHOOSE_L, "40");
        EXPECT_TRUE(FindById(&d, wxID_OK)->IsEnabled());
        EXPECT_NE("0", Text(&d, IDC_CHOOSE_VALUE_FIRST));
        EXPECT_FALSE(SaveWindowPng(&d, "choose_color_eight_inks").empty());
        ASSERT_TRUE(PointerClick(FindById(&d, wxID_CANCEL)));
    });
    EXPECT_EQ(IDCANCEL, answer);
}

// Without an editor document there is no image to pick from: the message,
// and IDCANCEL without the dialog showing.
TEST_F(ChooseColorDlgTest, WithoutAnImageSaysSoAndCancels)
{
    CChooseColorDlg dialog(nullptr);
    EXPECT_EQ(IDCANCEL, dialog.ShowModal());
    EXPECT_FALSE(dialog.IsShown());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Unable to get image data.", boxes[0]);
}

} // namespace
} // namespace choosecolortest
