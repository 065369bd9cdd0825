// The profile-matching page as a user works it. Its profiles are made the
// way the measuring and profile pages make them: the virtual display (on a
// manual clock) read by the simulated colorimeter through the display
// document, the engine's build saved. Profiles are added with the filtering
// chooser, warnings answered with the pointer, the save dialogs by a script.
// lcms2 and the profiles' own 'Mdat' are the oracles.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/Ticker.h"

#include "controls/MButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/EngineClient.h"
#include "display/ViewMatchPage.h"
#include "engine/CmsError.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "platform/WaitClock.h"

#include <lcms2.h>

#include <wx/checkbox.h>
#include <wx/listctrl.h>

#include <cmath>
#include <deque>
#include <fstream>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

enum class Kind { Bright, Dim, CustomCurve, LargeSet };

class ViewMatchPage : public disptest::VirtualDisplayTest
{
protected:
    ViewMatchPage() : VirtualDisplayTest("viewmatch") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(VirtualDisplayTest::SetUp());
        m_out = env.root / "matched";
        fs::create_directories(m_out);
        disptest::ConnectEngine(program);
    }
    void TearDown() override
    {
        CFileDialog::SetRunHook(nullptr);
        CFilterFileDlg::SetWindowHook(nullptr);
        SetDisplayProfileEngineAccess({});
        VirtualDisplayTest::TearDown();
    }

    // A profile of the virtual display as the profile page builds it:
    // 6500 K with gamma 2.2 (or an L* point file), the standard or the
    // large patch set.
    fs::path MakeProfile(Kind kind, const std::string& name)
    {
        VirtualDisplayModel model = VirtualDisplayModel::Lcd();
        if (kind == Kind::Dim) {
            model.whiteLuminance *= 0.6;
            model.blackLuminance *= 0.6;
        }
        StartWith(model);
        vd->ReleaseEngineObjects();
        vd->m_targetWhite.SelectFixed(2);
        if (kind == Kind::CustomCurve) {
            const fs::path file = m_folder / "lstar.txt";
            std::ofstream out(file);
            out << "0, 0\n0.25, 0.0570\n0.5, 0.1842\n0.75, 0.5225\n1, 1\n";
            out.close();
            EXPECT_EQ(1, vd->SetCustomGammaFile(wxString::FromUTF8(file.string())));
        } else {
            EXPECT_EQ(S_OK, vd->SetGammaSelection(139));
        }
        disptest::MeasurePatches(vd, kind == Kind::LargeSet);
        vd->RepaintAllWindows();

        return BuildAndSave(name, 0, 40.0);
    }

    CViewMatchPage* OpenPage()
    {
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(38, kWizardDisplay));
        PumpEvents(100ms);
        auto* page = dynamic_cast<CViewMatchPage*>(program.ShownPage());
        if (page)
            m_list = dynamic_cast<wxListCtrl*>(page->GetDlgItem(IDC_VM_LIST));
        return page;
    }
    // "Add..." pressed, the file typed into the chooser.
    void Add(CViewMatchPage* page, const fs::path& path)
    {
        shelltest::ChooseInDialog(path);
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VM_ADD)));
        PumpEvents(50ms);
        CFilterFileDlg::SetWindowHook(nullptr);
    }
    wxString Cell(long row, int column) { return m_list ? m_list->GetItemText(row, column) : wxString(); }

    // The save dialogs answer with the next path; the folder each one
    // started in is kept.
    void AnswerSaves(std::deque<fs::path> paths)
    {
        m_saveQueue = std::move(paths);
        CFileDialog::SetRunHook([this](wxFileDialog& dialog, std::vector<std::string>& out, int&) {
            m_saveFolders.push_back(fs::path(dialog.GetDirectory().utf8_string()));
            m_offeredNames.push_back(dialog.GetFilename());
            if (m_saveQueue.empty())
                return int(IDCANCEL);
            out = {m_saveQueue.front().string()};
            m_saveQueue.pop_front();
            return int(IDOK);
        });
    }
    // Every profile warning is answered with the pointer on button; their
    // texts are kept.
    std::function<bool()> AnswerWarnings(int button, int expected)
    {
        return [=, this] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* dlg = dynamic_cast<CMatchWarnDlg*>(w); dlg && dlg->IsShownOnScreen()) {
                    // The dialog wraps its text to its width.
                    wxString text = dlg->FindWindow(IDC_MW_TEXT)->GetLabel();
                    text.Replace("\n", " ");
                    if (m_warnings.empty() || m_warnings.back() != text) {
                        m_warnings.push_back(text);
                        SaveWindowPng(dlg, "display_match_warning");
                        PointerClick(dlg->FindWindow(button));
                    }
                }
            return int(m_warnings.size()) >= expected;
        };
    }
    double PredictedWhite(const fs::path& path)
    {
        double white = -1, black = -1;
        EXPECT_EQ(1, vd->ReadMeasurementTag(wxString::FromUTF8(path.string()), &white, &black));
        return white;
    }

    fs::path m_out;
    wxListCtrl* m_list = nullptr;
    std::deque<fs::path> m_saveQueue;
    std::vector<fs::path> m_saveFolders;
    std::vector<wxString> m_offeredNames;
    std::vector<wxString> m_warnings;
};

} // namespace

// Two profiles of one display at two brightness settings (same white and
// gamma) among a custom-curve and a large-set profile: the two odd ones are
// named and skipped, the two others matched and saved, each save starting in
// its source's folder; their predicted whites agree within 1 %.
TEST_F(ViewMatchPage, MatchesTwoBrightnessesAndSkipsTheOthers)
{
    const fs::path custom = MakeProfile(Kind::CustomCurve, "Custom Curve");
    const fs::path bright = MakeProfile(Kind::Bright, "Bright");
    const fs::path large = MakeProfile(Kind::LargeSet, "Large Set");
    const fs::path dim = MakeProfile(Kind::Dim, "Dim");
    ASSERT_FALSE(custom.empty() || bright.empty() || large.empty() || dim.empty());
    ASSERT_GT(PredictedWhite(bright), 1.5 * PredictedWhite(dim));

    CViewMatchPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(m_list, nullptr);
    EXPECT_EQ("Match Profiles", program.TitleText());
    EXPECT_FALSE(page->GetDlgItem(IDC_VM_MATCH)->IsEnabled());
    EXPECT_FALSE(page->GetDlgItem(IDC_VM_REMOVE)->IsEnabled());
    for (const fs::path& p : {custom, bright, large, dim}) {
        ASSERT_NO_FATAL_FAILURE(Add(page, p));
        if (p == custom) {
            EXPECT_FALSE(page->GetDlgItem(IDC_VM_MATCH)->IsEnabled());
        }
    }
    // The same file again is listed once.
    ASSERT_NO_FATAL_FAILURE(Add(page, bright));
    ASSERT_EQ(4, m_list->GetItemCount());
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ("Custom Curve.icm", Cell(0, 0));
    EXPECT_EQ("Custom Gamma Curve", Cell(0, 4));
    EXPECT_EQ("2.2", Cell(1, 4));
    EXPECT_TRUE(Cell(1, 3).Contains("6500")) << Cell(1, 3);
    EXPECT_TRUE(Cell(1, 1).Contains("cd/m")) << Cell(1, 1);
    EXPECT_TRUE(page->GetDlgItem(IDC_VM_MATCH)->IsEnabled());
    SaveWindowPng(frame, "display_match_listed");

    AnswerSaves({m_out / "Bright Matched.icm", m_out / "Dim Matched.icm"});
    CTicker ticker(AnswerWarnings(wxID_OK, 2));
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VM_MATCH)));
    ASSERT_TRUE(WaitFor([&] { return page->GetSavedCount() == 2; }, 20s));
    EXPECT_TRUE(ticker.Done());
    ASSERT_EQ(2u, m_warnings.size());
    EXPECT_TRUE(m_warnings[0].StartsWith("The profile \"Custom Curve.icm\" has a custom gamma curve.")) << m_warnings[0];
    EXPECT_TRUE(m_warnings[1].StartsWith("The profile \"Large Set.icm\" was created using the large patch set"))
        << m_warnings[1];
    EXPECT_TRUE(env.boxes.empty());
    ASSERT_EQ(2u, m_saveFolders.size());
    EXPECT_EQ(fs::canonical(bright.parent_path()), fs::canonical(m_saveFolders[0]));
    EXPECT_TRUE(m_offeredNames[0].StartsWith("Bright")) << m_offeredNames[0];
    EXPECT_TRUE(m_offeredNames[1].StartsWith("Dim")) << m_offeredNames[1];

    const double a = PredictedWhite(m_out / "Bright Matched.icm");
    const double b = PredictedWhite(m_out / "Dim Matched.icm");
    EXPECT_LE(std::fabs(a - b) / b, 0.01) << a << " " << b;
    cmsHPROFILE h = cmsOpenProfileFromFile((m_out / "Bright Matched.icm").c_str(), "r");
    ASSERT_NE(h, nullptr);
    char description[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", description, sizeof description);
    EXPECT_EQ(std::string("Bright Matched.icm"), description);
    EXPECT_NE(nullptr, cmsReadTag(h, cmsSigVcgtTag));
    cmsCloseProfile(h);
    // The sources are untouched.
    EXPECT_GT(PredictedWhite(bright), 1.5 * PredictedWhite(dim));
    EXPECT_TRUE(page->GetDlgItem(IDC_VM_DONE)->IsShown());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    SaveWindowPng(frame, "display_match_done");
}

// One valid profile is not enough (2517); "Stop" ends matching silently; a
// file that is no profile offered to the chooser lists nothing; Remove
// takes the chosen row away.
TEST_F(ViewMatchPage, TooFewProfilesStopAndFilesThatAreNoProfiles)
{
    const fs::path custom = MakeProfile(Kind::CustomCurve, "Custom Curve");
    const fs::path bright = MakeProfile(Kind::Bright, "Bright");
    ASSERT_FALSE(custom.empty() || bright.empty());
    CViewMatchPage* page = OpenPage();
    ASSERT_NE(page, nullptr);

    const fs::path notes = m_folder / "Notes.icm";
    std::ofstream(notes) << "these are no colour data\n";
    ASSERT_NO_FATAL_FAILURE(Add(page, notes));
    EXPECT_EQ(0, m_list->GetItemCount());
    for (const shelltest::Box& box : env.boxes)
        EXPECT_TRUE(box.text.StartsWith("Unable to open the file Notes.icm for matching.")) << box.text;
    env.boxes.clear();

    ASSERT_NO_FATAL_FAILURE(Add(page, custom));
    ASSERT_NO_FATAL_FAILURE(Add(page, bright));
    ASSERT_EQ(2, m_list->GetItemCount());
    AnswerSaves({});
    {
        CTicker ticker(AnswerWarnings(wxID_OK, 1));
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VM_MATCH)));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done() && !env.boxes.empty(); }, 10s));
    }
    EXPECT_EQ(1, env.Count("You must have at least two valid profiles for matching."));
    EXPECT_TRUE(m_saveFolders.empty());

    m_warnings.clear();
    env.boxes.clear();
    {
        CTicker ticker(AnswerWarnings(wxID_CANCEL, 1));
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VM_MATCH)));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 10s));
        PumpEvents(100ms);
    }
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_TRUE(m_saveFolders.empty());
    EXPECT_FALSE(page->GetDlgItem(IDC_VM_DONE)->IsShown());
    EXPECT_EQ(2, m_list->GetItemCount());

    // Remove the first row by choosing it with the pointer.
    wxRect row;
    ASSERT_TRUE(m_list->GetItemRect(0, row));
    ASSERT_TRUE(PointerClick(m_list, row.GetPosition() + wxPoint(20, row.height / 2)));
    ASSERT_TRUE(WaitFor([&] { return page->GetDlgItem(IDC_VM_REMOVE)->IsEnabled(); }));
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VM_REMOVE)));
    ASSERT_EQ(1, m_list->GetItemCount());
    EXPECT_EQ("Bright.icm", Cell(0, 0));
    ASSERT_EQ(1u, page->GetPaths().size());
    EXPECT_EQ(wxString::FromUTF8(bright.string()), page->GetPaths()[0]);
    EXPECT_FALSE(page->GetDlgItem(IDC_VM_MATCH)->IsEnabled());
    // The check box is the document's preference.
    auto* black = dynamic_cast<wxCheckBox*>(page->GetDlgItem(IDC_VM_BLACK));
    ASSERT_NE(black, nullptr);
    const int before = vd->m_matchBlackLevel;
    ASSERT_TRUE(PointerClick(black));
    EXPECT_EQ(before ? 0 : 1, vd->m_matchBlackLevel);
    SaveWindowPng(frame, "display_match_removed");
}
