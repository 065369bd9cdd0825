// "Profile White Point" in the editor on a real display: run modally from
// its tool bar button and worked with the pointer and keys through the X
// server; what OK writes is read back from the saved profile with lcms2.

#include "editor/ProfileChannelInfo.h"
#include "editor/ProfileWhitePointDlg.h"
#include "editor/SolidColorStatic.h"
#include "tests/editor/EditorDialogHost.h"
#include "tests/editor/WhenReady.h"
#include "tests/editor/FrameButtons.h"
#include "tests/support/Ticker.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace whitepointtest {
namespace {

using namespace quarel::test;
using namespace editortest;

std::vector<std::string> Texts(wxWindow* dialog, int first)
{
    std::vector<std::string> out;
    for (int i = 0; i < 3; ++i)
        out.push_back(Text(dialog, first + i).ToStdString());
    return out;
}

using Strings = std::vector<std::string>;

// Chooses "Lab " or "LCh" in a kind list with keys.
void ChooseKind(wxWindow* dialog, int id, const wxString& text)
{
    auto* list = dynamic_cast<wxChoice*>(FindById(dialog, id));
    ASSERT_NE(nullptr, list);
    list->SetFocus();
    PumpEvents(std::chrono::milliseconds(30));
    wxUIActionSimulator sim;
    sim.Select(text);
    ASSERT_TRUE(WaitFor([&] { return list->GetStringSelection() == text; }));
    PumpEvents(std::chrono::milliseconds(30));
}

void ClickButton(wxWindow* dialog, int id)
{
    ASSERT_TRUE(PointerClick(FindById(dialog, id)));
    PumpEvents(std::chrono::milliseconds(30));
}

// The saved profile's media white as Lab (D50), and the Lab of its paper
// (no ink) through lcms2's absolute colorimetric transform.
struct SavedWhite
{
    bool ok = false;
    cmsCIELab white{};
    cmsCIELab paper{};
};

SavedWhite ReadSaved(const fs::path& path)
{
    SavedWhite out;
    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    if (!h)
        return out;
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    if (xyz) {
        cmsXYZ2Lab(cmsD50_XYZ(), &out.white, xyz);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM t =
            cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        const double paper[4] = {0, 0, 0, 0};
        if (t) {
            cmsDoTransform(t, paper, &out.paper, 1);
            cmsDeleteTransform(t);
            out.ok = true;
        }
        cmsCloseProfile(lab);
    }
    cmsCloseProfile(h);
    return out;
}

class WhitePointDlgTest : public EditorDialogHost
{
protected:
    WhitePointDlgTest() : EditorDialogHost("WhitePointDlgTest") {}

    // Clicks White Point and runs act once the dialog is up; act ends it.
    void RunDialog(CTweakFrame* frame, const std::function<void(CProfileWhitePointDlg&)>& act)
    {
        bool acted = false;
        CTicker ticker([&] {
            auto* d = ModalOnScreen<CProfileWhitePointDlg>();
            if (!d)
                return false;
            PumpEvents(std::chrono::milliseconds(50));
            acted = true;
            act(*d);
            return true;
        });
        ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_WHITE_POINT));
        EXPECT_TRUE(WaitFor([&] { return ticker.Done(); }));
        EXPECT_TRUE(acted);
    }

    static void EditedWhite(CTweakDoc* doc, double* lab) { ASSERT_TRUE(doc->GetWhitePoint(lab, FALSE)); }
};

// A D50 white opens as L 100, C 0, h 0 on both sides; in Lab, 150 typed
// into L becomes 100 and -200 into a becomes -128; Lab to LCh and back
// keeps the values; Cancel writes nothing.
TEST_F(WhitePointDlgTest, OpensInLChAndClampsTypedValues)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CTweakDoc* doc = frame->GetActiveDocument();
    double opened[3];
    EditedWhite(doc, opened);
    RunDialog(frame, [&](CProfileWhitePointDlg& d) {
        EXPECT_EQ("Profile White Point", d.GetTitle());
        EXPECT_NE(nullptr, FindByLabel(&d, "This tool allows you to edit the media white point tag ('wtpt') in the "
                                           "profile. This will affect the absolute colorimetric  rendering intent "
                                           "only; therefore, it will not modify the image in the edit window behind "
                                           "this dialog box."));
        EXPECT_NE(nullptr, FindByLabel(&d, "Before"));
        EXPECT_NE(nullptr, FindByLabel(&d, "After"));
        EXPECT_NE(nullptr, FindByLabel(&d, "Reset"));
        EXPECT_EQ((Strings{"100", "0", "0"}), Texts(&d, IDC_WP_BEFORE_VALUE));
        EXPECT_EQ((Strings{"100", "0", "0"}), Texts(&d, IDC_WP_AFTER_EDIT));
        EXPECT_EQ((Strings{"L:", "C:", "h:"}), Texts(&d, IDC_WP_BEFORE_LABEL));
        EXPECT_EQ((Strings{"L:", "C:", "h:"}), Texts(&d, IDC_WP_AFTER_LABEL));
        EXPECT_EQ("LCh", dynamic_cast<wxChoice*>(FindById(&d, IDC_WP_AFTER_KIND))->GetStringSelection());

        ChooseKind(&d, IDC_WP_AFTER_KIND, "Lab ");
        EXPECT_EQ((Strings{"L:", "a:", "b:"}), Texts(&d, IDC_WP_AFTER_LABEL));
        TypeInto(&d, IDC_WP_AFTER_EDIT, "150");
        EXPECT_EQ("100", Text(&d, IDC_WP_AFTER_EDIT));
        TypeInto(&d, IDC_WP_AFTER_EDIT + 1, "-200");
        EXPECT_EQ("-128", Text(&d, IDC_WP_AFTER_EDIT + 1));
        TypeInto(&d, IDC_WP_AFTER_EDIT + 1, "-10");
        TypeInto(&d, IDC_WP_AFTER_EDIT + 2, "6");
        EXPECT_EQ((std::vector<int>{100, -10, 6}), std::vector<int>(d.afterValues, d.afterValues + 3));
        // The arrows beside an edit step its integer, within the range.
        wxWindow* spinA = FindById(&d, IDC_WP_AFTER_SPIN2);
        wxWindow* spinL = FindById(&d, IDC_WP_AFTER_SPIN1);
        ASSERT_TRUE(spinA && spinL);
        ASSERT_TRUE(PointerClick(spinA, wxPoint(spinA->GetClientSize().x / 2, spinA->GetClientSize().y * 3 / 4)));
        ASSERT_TRUE(WaitFor([&] { return Text(&d, IDC_WP_AFTER_EDIT + 1) == "-11"; }));
        ASSERT_TRUE(PointerClick(spinA, wxPoint(spinA->GetClientSize().x / 2, spinA->GetClientSize().y / 4)));
        ASSERT_TRUE(WaitFor([&] { return Text(&d, IDC_WP_AFTER_EDIT + 1) == "-10"; }));
        ASSERT_TRUE(PointerClick(spinL, wxPoint(spinL->GetClientSize().x / 2, spinL->GetClientSize().y / 4)));
        PumpEvents(std::chrono::milliseconds(50));
        EXPECT_EQ("100", Text(&d, IDC_WP_AFTER_EDIT));
        ChooseKind(&d, IDC_WP_AFTER_KIND, "LCh");
        EXPECT_EQ((Strings{"100", "12", "149"}), Texts(&d, IDC_WP_AFTER_EDIT));
        ChooseKind(&d, IDC_WP_AFTER_KIND, "Lab ");
        EXPECT_EQ((Strings{"100", "-10", "6"}), Texts(&d, IDC_WP_AFTER_EDIT));
        // The Before side follows its own list.
        ChooseKind(&d, IDC_WP_BEFORE_KIND, "Lab ");
        EXPECT_EQ((Strings{"L:", "a:", "b:"}), Texts(&d, IDC_WP_BEFORE_LABEL));
        EXPECT_FALSE(SaveWindowPng(&d, "white_point_lab").empty());
        ClickButton(&d, wxID_CANCEL);
    });
    double after[3];
    EditedWhite(doc, after);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(opened[i], after[i]) << i;
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// A written white whose hue rounds to 360 shows 359; Reset brings back the
// unedited profile's white, not the one the dialog opened with.
TEST_F(WhitePointDlgTest, HueBelowFullCircleAndResetToTheUneditedWhite)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    const double h = 359.6 * 3.141592653589793 / 180;
    const double written[3] = {96, 10 * std::cos(h), 10 * std::sin(h)};
    ASSERT_TRUE(doc->SetWhitePoint(written));
    RunDialog(frame, [&](CProfileWhitePointDlg& d) {
        EXPECT_EQ((Strings{"96", "10", "359"}), Texts(&d, IDC_WP_AFTER_EDIT));
        EXPECT_EQ((Strings{"100", "0", "0"}), Texts(&d, IDC_WP_BEFORE_VALUE));
        auto* before = dynamic_cast<CSolidColorStatic*>(FindById(&d, IDC_WP_BEFORE_PATCH));
        auto* after = dynamic_cast<CSolidColorStatic*>(FindById(&d, IDC_WP_AFTER_PATCH));
        ASSERT_TRUE(before && after);
        EXPECT_NE(before->color, after->color);
        EXPECT_FALSE(SaveWindowPng(&d, "white_point_written").empty());
        ClickButton(&d, IDC_WP_RESET);
        EXPECT_EQ((Strings{"100", "0", "0"}), Texts(&d, IDC_WP_AFTER_EDIT));
        EXPECT_EQ(before->color, after->color);
        ClickButton(&d, wxID_CANCEL);
    });
    double now[3];
    EditedWhite(doc, now);
    EXPECT_NEAR(96, now[0], 0.05);
}

// OK with L 96, a 0, b -2 writes the white: the saved file's 'wtpt' gives
// that Lab and lcms2's absolute transform of the paper gives it too; a
// curve applied afterwards leaves it in the next saved file.
TEST_F(WhitePointDlgTest, OkWritesTheWhiteIntoTheSavedProfile)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    RunDialog(frame, [&](CProfileWhitePointDlg& d) {
        ChooseKind(&d, IDC_WP_AFTER_KIND, "Lab ");
        TypeInto(&d, IDC_WP_AFTER_EDIT, "96");
        TypeInto(&d, IDC_WP_AFTER_EDIT + 1, "0");
        TypeInto(&d, IDC_WP_AFTER_EDIT + 2, "-2");
        ClickButton(&d, wxID_OK);
    });
    const fs::path saved = TestDir("white-point") / "written.icc";
    ASSERT_TRUE(doc->SaveProfile(saved.string().c_str()));
    const SavedWhite first = ReadSaved(saved);
    ASSERT_TRUE(first.ok);
    EXPECT_NEAR(96, first.white.L, 0.2);
    EXPECT_NEAR(0, first.white.a, 0.2);
    EXPECT_NEAR(-2, first.white.b, 0.2);
    EXPECT_NEAR(96, first.paper.L, 0.5);
    EXPECT_NEAR(0, first.paper.a, 0.5);
    EXPECT_NEAR(-2, first.paper.b, 0.5);

    const double curve[6] = {0, 0, 0.5, 0.4, 1, 1};
    ASSERT_TRUE(doc->SetOutputCurve(0, 3, curve));
    ASSERT_TRUE(doc->BuildEditedProfile());
    doc->UpdatePreview();
    const fs::path again = TestDir("white-point") / "after-curve.icc";
    ASSERT_TRUE(doc->SaveProfile(again.string().c_str()));
    const SavedWhite second = ReadSaved(again);
    ASSERT_TRUE(second.ok);
    EXPECT_NEAR(96, second.white.L, 0.2);
    EXPECT_NEAR(-2, second.white.b, 0.2);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// A white of L 0 (and one whose b* clips Z) is refused: the message, the
// dialog stays with the L field selected, and nothing is written.
TEST_F(WhitePointDlgTest, UnusableWhiteIsRefusedAndNothingWritten)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    double opened[3];
    EditedWhite(doc, opened);
    RunDialog(frame, [&](CProfileWhitePointDlg& d) {
        ChooseKind(&d, IDC_WP_AFTER_KIND, "Lab ");
        struct Case
        {
            const char* l;
            const char* b;
        };
        for (const Case& c : {Case{"0", "0"}, Case{"50", "127"}}) {
            TypeInto(&d, IDC_WP_AFTER_EDIT, c.l);
            TypeInto(&d, IDC_WP_AFTER_EDIT + 2, c.b);
            boxes.clear();
            ClickButton(&d, wxID_OK);
            ASSERT_EQ(1u, boxes.size()) << c.l;
            EXPECT_NE(std::string::npos, boxes[0].find("cannot be used")) << boxes[0];
            EXPECT_TRUE(d.IsModal());
            auto* l = dynamic_cast<wxTextCtrl*>(FindById(&d, IDC_WP_AFTER_EDIT));
            EXPECT_EQ(l, wxWindow::FindFocus());
            long from = 0, to = 0;
            l->GetSelection(&from, &to);
            EXPECT_EQ(0, from);
            EXPECT_EQ(long(l->GetValue().size()), to);
        }
        boxes.clear();
        ClickButton(&d, wxID_CANCEL);
    });
    double after[3];
    EditedWhite(doc, after);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(opened[i], after[i]) << i;
}

} // namespace
} // namespace whitepointtest
