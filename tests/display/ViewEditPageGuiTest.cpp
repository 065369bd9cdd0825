// The curve-editing page as a user works it: a display profile whose three
// video-card curves differ (made with lcms2), opened for editing, the
// curves dragged with the pointer, numbers typed, Revert, Save... and the
// questions answered with the pointer. Oracles: the X server's ramp read
// back through XRandR, lcms2 reading the saved profile's 'vcgt', xprop.
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/ProfileOracles.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/Ticker.h"

#include "controls/CurveWindow.h"
#include "controls/MButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Paths.h"
#include "display/ViewEditPage.h"

#include <lcms2.h>

#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

using disptest::DisplayDocTest;
using disptest::FileBytes;
using disptest::RootIccProfile;
using disptest::VcgtRamp;
using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using disptest::FirstMonitor;
using disptest::Ramp;
constexpr double kExponents[3] = {0.6, 1.0, 1.6}; // red above green above blue

int Level(double v) { return std::clamp(int(std::lround(v * 255.0)), 0, 255); }

// An sRGB display profile whose 'vcgt' holds a power curve per channel.
void WriteCurvesProfile(const fs::path& path)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    ASSERT_NE(h, nullptr);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        cmsUInt16Number table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = cmsUInt16Number(std::lround(std::pow(i / 255.0, kExponents[c]) * 65535.0));
        curves[c] = cmsBuildTabulatedToneCurve16(nullptr, 256, table);
    }
    ASSERT_TRUE(cmsWriteTag(h, cmsSigVcgtTag, curves));
    ASSERT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
    for (cmsToneCurve* c : curves)
        cmsFreeToneCurve(c);
    cmsCloseProfile(h);
}




class ViewEditPage : public DisplayDocTest
{
protected:
    ViewEditPage() : DisplayDocTest("viewedit") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        m_area = FirstMonitor();
        m_icc = disptest::UserIccFolder();
        ASSERT_FALSE(m_icc.empty());
        m_profile = env.root / "curves" / "Edited Display.icc";
        fs::create_directories(m_profile.parent_path());
        ASSERT_NO_FATAL_FAILURE(WriteCurvesProfile(m_profile));
    }
    void TearDown() override
    {
        CFileDialog::SetRunHook(nullptr);
        DisplayDocTest::TearDown();
        if (m_x) {
            WriteRamp256(*m_x, m_area, m_foundRamp.data());
            RunTool({"xprop", "-root", "-remove", "_ICC_PROFILE"});
        }
    }
    // The X server's ramp (skips without XRandR gamma).
    bool UseXRamps()
    {
        m_x = MakeXRandrRampBackend();
        if (m_x->RampSize(m_area) <= 0)
            return false;
        EXPECT_TRUE(ReadRamp256(*m_x, m_area, m_foundRamp.data()));
        SetGammaRampBackend(m_x);
        return true;
    }
    void UseSimulatedCard()
    {
        m_card = std::make_shared<CSimulatedRampBackend>();
        SetGammaRampBackend(m_card);
    }
    // What the home page does before it shows the editor.
    CViewEditPage* OpenEditor()
    {
        vd->UpdateCurrentMonitor();
        EXPECT_EQ(1, vd->InitMonitorGamma());
        EXPECT_EQ(1, vd->CanSetGammaRamp());
        EXPECT_EQ(1, vd->LoadEditGammaTable(wxString::FromUTF8(m_profile.string())));
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(37, kWizardDisplay));
        PumpEvents(150ms);
        auto* page = dynamic_cast<CViewEditPage*>(program.ShownPage());
        if (page)
            m_curve = page->GetCurveWindow();
        return page;
    }
    // The level of point index of a curve.
    int Out(int curve, int index)
    {
        double y = -1;
        m_curve->GetPoint(nullptr, &y, curve, index);
        return Level(y);
    }
    int In(int curve, int index)
    {
        double x = -1;
        m_curve->GetPoint(&x, nullptr, curve, index);
        return Level(x);
    }
    // Drags point index of curve up by levels with the pointer, to the
    // pixel row that lands exactly there.
    void DragUp(int curve, int index, int levels)
    {
        double x = 0, y = 0;
        ASSERT_TRUE(m_curve->GetPoint(&x, &y, curve, index));
        const wxPoint from = m_curve->LogicalToClient({int(std::lround(x * 10000)), int(std::lround(y * 10000))});
        const int goal = Level(y) + levels;
        int row = from.y;
        while (row > 0 && Level(m_curve->ClientToLogical({from.x, row}).y / 10000.0) < goal)
            --row;
        wxUIActionSimulator sim;
        sim.MouseMove(m_curve->ClientToScreen(from));
        WaitFor([&] { return wxGetMousePosition() == m_curve->ClientToScreen(from); }, 500ms);
        PumpEvents(30ms);
        sim.MouseDown();
        PumpEvents(30ms);
        for (int step = 1; step <= 4; ++step) {
            sim.MouseMove(m_curve->ClientToScreen({from.x, from.y + (row - from.y) * step / 4}));
            PumpEvents(30ms);
        }
        sim.MouseUp();
        PumpEvents(100ms);
    }
    // Clicks into an edit, selects what it holds and types text.
    void TypeInto(wxWindow* window, const wxString& text)
    {
        auto* edit = dynamic_cast<wxTextCtrl*>(window);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->IsEnabled());
        ASSERT_TRUE(PointerClick(edit));
        // Xvfb has no window manager to hand the frame the keyboard.
        edit->SetFocus();
        PumpEvents();
        edit->SelectAll();
        wxUIActionSimulator sim;
        sim.Text(text.utf8_str());
        PumpEvents(150ms);
    }
    Ramp XRamp()
    {
        Ramp r{};
        EXPECT_TRUE(ReadRamp256(*m_x, m_area, r.data()));
        return r;
    }
    Ramp PageRamp(CViewEditPage* page)
    {
        Ramp r{};
        EXPECT_TRUE(page->BuildRamp(r.data()));
        return r;
    }
    void AnswerSave(const fs::path& path, wxString* offeredName = nullptr, wxString* offeredFolder = nullptr)
    {
        CFileDialog::SetRunHook([=](wxFileDialog& dialog, std::vector<std::string>& paths, int&) {
            if (offeredName)
                *offeredName = dialog.GetFilename();
            if (offeredFolder)
                *offeredFolder = dialog.GetDirectory();
            paths = {path.string()};
            return int(IDOK);
        });
    }
    bool Shown(CPageDialog* page, int id)
    {
        wxWindow* w = page->GetDlgItem(id);
        return w && w->IsShown();
    }

    std::shared_ptr<CGammaRampBackend> m_x;
    std::shared_ptr<CSimulatedRampBackend> m_card;
    RampArea m_area;
    Ramp m_foundRamp{};
    fs::path m_icc, m_profile;
    CCurveWindow* m_curve = nullptr;
};

} // namespace

// The profile's curves as five points each, loaded into the X server; in
// "All" mode the green point at input 128 dragged up by 10 levels takes red
// and blue up by 10 with it, and the X ramp follows at once. A non-number
// typed into the red edit sets red to 128; Revert brings the profile's
// points back.
TEST_F(ViewEditPage, LinkedDragMovesAllChannelsAndTheXRamp)
{
    if (!UseXRamps())
        GTEST_SKIP() << "no XRandR gamma on this X server";
    CViewEditPage* page = OpenEditor();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(m_curve, nullptr);
    EXPECT_EQ("Edit Calibration Curves", program.TitleText());
    EXPECT_EQ("Edited Display.icc", page->GetDlgItem(IDC_VE_PROFILE)->GetLabel());
    EXPECT_EQ("N/A", page->GetDlgItem(IDC_VE_GAMMA)->GetLabel());
    EXPECT_EQ(0, page->GetChannel());
    EXPECT_TRUE(Shown(page, IDC_VE_R_EDIT));
    EXPECT_FALSE(Shown(page, IDC_VE_SINGLE_EDIT));
    EXPECT_FALSE(Shown(page, IDC_VE_CANNOT_LOAD));
    EXPECT_FALSE(page->GetDlgItem(IDC_VE_SAVE)->IsEnabled());
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(5, m_curve->GetPointCount(c));
        const int inputs[5] = {0, 64, 128, 191, 255};
        for (int d = 0; d < 5; ++d) {
            EXPECT_EQ(inputs[d], In(c, d));
            EXPECT_NEAR(std::pow(inputs[d] / 255.0, kExponents[c]) * 255.0, Out(c, d), 0.51) << c << " " << d;
        }
    }
    // What the card shows is what the five points describe.
    EXPECT_EQ(PageRamp(page), XRamp());
    SaveWindowPng(frame, "display_edit_start");

    const int before[3] = {Out(0, 2), Out(1, 2), Out(2, 2)};
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 10));
    EXPECT_EQ(1, page->GetLeadCurve());
    EXPECT_EQ(before[1] + 10, Out(1, 2));
    EXPECT_EQ(before[0] + 10, Out(0, 2));
    EXPECT_EQ(before[2] + 10, Out(2, 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(5, m_curve->GetPointCount(c));
    EXPECT_EQ(wxString::Format("%d", before[0] + 10), static_cast<wxTextCtrl*>(page->GetDlgItem(IDC_VE_R_EDIT))->GetValue());
    const Ramp card = XRamp();
    EXPECT_EQ(PageRamp(page), card);
    EXPECT_EQ((before[1] + 10) * 257, card[256 + 128]);
    EXPECT_EQ(1, page->GetModifiedState());
    EXPECT_TRUE(page->GetDlgItem(IDC_VE_SAVE)->IsEnabled());
    EXPECT_TRUE(env.boxes.empty());
    SaveWindowPng(frame, "display_edit_dragged");

    // Letters count as 128; the other channels keep their offsets to red.
    const int redBefore = Out(0, 2), greenBefore = Out(1, 2);
    ASSERT_NO_FATAL_FAILURE(TypeInto(page->GetDlgItem(IDC_VE_R_EDIT), "abc"));
    EXPECT_EQ("abc", static_cast<wxTextCtrl*>(page->GetDlgItem(IDC_VE_R_EDIT))->GetValue());
    EXPECT_EQ(128, Out(0, 2));
    EXPECT_EQ(std::clamp(greenBefore + 128 - redBefore, 0, 255), Out(1, 2));
    EXPECT_EQ(PageRamp(page), XRamp());

    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VE_REVERT)));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(std::pow(128 / 255.0, kExponents[c]) * 255.0, Out(c, 2), 0.51);
    EXPECT_EQ(0, page->GetModifiedState());
    EXPECT_FALSE(page->NeedsSave());
    EXPECT_FALSE(page->GetDlgItem(IDC_VE_SAVE)->IsEnabled());
    EXPECT_EQ(PageRamp(page), XRamp());
}

// One channel at a time: the label names it, the single edit and the spin
// move that channel's current point only.
TEST_F(ViewEditPage, SingleChannelEditsMoveOnlyThatCurve)
{
    UseSimulatedCard();
    CViewEditPage* page = OpenEditor();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VE_BLUE)));
    EXPECT_EQ(3, page->GetChannel());
    EXPECT_EQ("B:", page->GetDlgItem(IDC_VE_SINGLE_LABEL)->GetLabel());
    EXPECT_TRUE(Shown(page, IDC_VE_SINGLE_EDIT));
    EXPECT_FALSE(Shown(page, IDC_VE_R_EDIT));
    EXPECT_TRUE(m_curve->IsCurveSelected(2));
    // The blue point at 128 chosen with the pointer, then typed over.
    double x = 0, y = 0;
    ASSERT_TRUE(m_curve->GetPoint(&x, &y, 2, 2));
    const wxPoint at = m_curve->LogicalToClient({int(std::lround(x * 10000)), int(std::lround(y * 10000))});
    ASSERT_TRUE(PointerClick(m_curve, at));
    const int red = Out(0, 2), green = Out(1, 2);
    ASSERT_NO_FATAL_FAILURE(TypeInto(page->GetDlgItem(IDC_VE_SINGLE_EDIT), "200"));
    EXPECT_EQ(200, Out(2, 2));
    EXPECT_EQ(red, Out(0, 2));
    EXPECT_EQ(green, Out(1, 2));
    EXPECT_EQ("128", static_cast<wxTextCtrl*>(page->GetDlgItem(IDC_VE_INPUT))->GetValue());
    // The spin's upper arrow adds one.
    wxWindow* spin = page->GetDlgItem(IDC_VE_SPIN);
    ASSERT_TRUE(PointerClick(spin, wxPoint(spin->GetClientSize().x / 2, spin->GetClientSize().y / 4)));
    EXPECT_EQ(201, Out(2, 2));
    EXPECT_EQ(1, page->GetModifiedState());
    SaveWindowPng(frame, "display_edit_single_channel");
}

// Save... with "Activate saved profile": the default name is the
// profile's "… Modified" name; the saved file's 'vcgt' equals the ramp in
// the X server, the desktop's profile is the new file, and the page is no
// longer modified.
TEST_F(ViewEditPage, SaveActivatedInstallsTheModifiedProfile)
{
    if (!UseXRamps())
        GTEST_SKIP() << "no XRandR gamma on this X server";
    CViewEditPage* page = OpenEditor();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 10));
    ASSERT_TRUE(static_cast<wxCheckBox*>(page->GetDlgItem(IDC_VE_ACTIVATE))->GetValue());
    const wxString expectedName = GetFileNamePart(MakeModifiedProfileName(wxString::FromUTF8(m_profile.string())));
    EXPECT_TRUE(expectedName.Contains("Modified")) << expectedName;
    const fs::path target = m_icc / expectedName.utf8_string();
    wxString offered;
    AnswerSave(target, &offered);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VE_SAVE)));
    EXPECT_EQ(expectedName, offered);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_TRUE(env.boxes.empty());

    Ramp vcgt{};
    ASSERT_TRUE(VcgtRamp(target, vcgt));
    EXPECT_EQ(XRamp(), vcgt);
    EXPECT_EQ(PageRamp(page), vcgt);
    cmsHPROFILE h = cmsOpenProfileFromFile(target.c_str(), "r");
    ASSERT_NE(h, nullptr);
    char description[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", description, sizeof description);
    EXPECT_EQ(target.filename().string(), description);
    cmsCloseProfile(h);
    EXPECT_TRUE(FileBytes(target) == RootIccProfile());
    EXPECT_EQ(wxString::FromUTF8(target.string()), program.Shell().GetDefDisplayProfile());
    std::ifstream table(CProofViewDoc::GetGammaTableFilePath().utf8_string());
    int first[3] = {-1, -1, -1};
    table >> first[0] >> first[1] >> first[2];
    EXPECT_EQ(vcgt[0], first[0]);
    EXPECT_EQ(expectedName, page->GetDlgItem(IDC_VE_PROFILE)->GetLabel());
    EXPECT_EQ(0, page->GetModifiedState());
    EXPECT_FALSE(page->NeedsSave());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    // Revert now goes back to the saved curves.
    const int saved = Out(1, 2);
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 5));
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VE_REVERT)));
    EXPECT_EQ(saved, Out(1, 2));
    SaveWindowPng(frame, "display_edit_saved");
}

// Back with edits asks (Next stays off until a save); Cancel stays on the
// page, "Don't Save" leaves. A
// save into a folder that cannot be written says so (2519) and stays, the
// edits kept.
TEST_F(ViewEditPage, LeavingAsksAndAFailedSaveSaysSo)
{
    UseSimulatedCard();
    CViewEditPage* page = OpenEditor();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 10));
    ASSERT_TRUE(page->NeedsSave());

    // The question answered with the pointer on one of its buttons.
    auto answer = [](int button, bool* seen) {
        return [=] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* dlg = dynamic_cast<CSaveWarnDlg*>(w); dlg && dlg->IsShownOnScreen()) {
                    *seen = true;
                    SaveWindowPng(dlg, "display_edit_save_question");
                    return PointerClick(dlg->FindWindow(button));
                }
            return false;
        };
    };
    bool asked = false;
    {
        EXPECT_FALSE(program.NextButton()->IsEnabled());
        CTicker ticker(answer(wxID_CANCEL, &asked));
        ASSERT_TRUE(PointerClick(program.BackButton()));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }));
        PumpEvents(100ms);
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(page, program.ShownPage());
    EXPECT_TRUE(page->NeedsSave());

    // A folder that is a file: the engine cannot write there.
    const fs::path blocker = env.root / "not a folder";
    std::ofstream(blocker) << "x";
    AnswerSave(blocker / "Edited Display Modified.icm");
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VE_SAVE)));
    EXPECT_EQ(1, env.Count("Unable to save the profile as \"Edited Display Modified.icm\"."));
    EXPECT_EQ(page, program.ShownPage());
    EXPECT_TRUE(page->NeedsSave());
    EXPECT_EQ(1, page->GetModifiedState());

    asked = false;
    {
        CTicker ticker(answer(XRCID("IDC_SW_DONT_SAVE"), &asked));
        ASSERT_TRUE(PointerClick(program.BackButton()));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done() && program.ShownPage() != page; }));
    }
    EXPECT_TRUE(asked);
    // The display options page (ids 17 and 39).
    EXPECT_EQ(17, program.Shell().GetCurrentPageId());
}

// A card that refuses the edited curves: the identity ramp instead, the red
// text, and the warning once per visit; curves refused from the start warn
// when the page shows and not again.
TEST_F(ViewEditPage, RefusedCurvesWarnOnce)
{
    UseSimulatedCard();
    CViewEditPage* page = OpenEditor();
    ASSERT_NE(page, nullptr);
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty());
    m_card->SetRefuseWrites(true);
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 10));
    const char* refused = "The video card cannot load the color curves created by this edit.  Less drastic";
    EXPECT_EQ(1, env.Count(refused));
    EXPECT_TRUE(Shown(page, IDC_VE_CANNOT_LOAD));
    SaveWindowPng(frame, "display_edit_refused");
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 5));
    EXPECT_EQ(1, env.Count(refused));
    // Accepted again: the red text goes.
    m_card->SetRefuseWrites(false);
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 3));
    EXPECT_FALSE(Shown(page, IDC_VE_CANNOT_LOAD));

    // A new visit on a refusing card, as the home page opens it.
    program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(39, kWizardDisplay));
    PumpEvents(50ms);
    env.boxes.clear();
    m_card->SetRefuseWrites(true);
    ASSERT_EQ(1, vd->LoadEditGammaTable(wxString::FromUTF8(m_profile.string())));
    program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(37, kWizardDisplay));
    PumpEvents(150ms);
    page = dynamic_cast<CViewEditPage*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    m_curve = page->GetCurveWindow();
    ASSERT_TRUE(WaitFor([&] { return !env.boxes.empty(); }));
    EXPECT_EQ(1, env.Count("The video card cannot load the color curves in the current display profile."));
    EXPECT_TRUE(Shown(page, IDC_VE_CANNOT_LOAD));
    ASSERT_NO_FATAL_FAILURE(DragUp(1, 2, 10));
    EXPECT_EQ(0, env.Count(refused));
}
