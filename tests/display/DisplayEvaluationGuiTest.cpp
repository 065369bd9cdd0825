// The display evaluation as a user runs it: the installed profile's curves
// loaded, the default swatch set measured on the virtual display by the
// simulated colorimeter (its virtual time: a run takes seconds), reports and
// swatch files saved, the trend appended on Next and graphed on the trend
// page, which also shows hand-made trends by week and month and resets them.
// Oracles: lcms2 on the saved profile, the X server's ramp, the files read
// back.
#include "tests/display/EvaluationSupport.h"
#include "tests/display/MeasuringPageTestSupport.h"
#include "tests/display/ProfilePagesSupport.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/Ticker.h"

#include "controls/IDCombo.h"
#include "controls/MButton.h"
#include "controls/TrendGraphCtrl.h"
#include "controls/choosers/FileDialog.h"
#include "core/DisplayProfileInfo.h"
#include "core/wx/ColorDirectory.h"
#include "display/ColorsEvalListBox.h"
#include "display/CreateViewProfile.h"
#include "display/EvalLabEdit.h"
#include "display/format/EvalSwatchFile.h"
#include "display/ViewEvalReadPage.h"
#include "display/ViewEvalTrendPage.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "platform/WaitClock.h"

#include <lcms2.h>

#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/uiaction.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>

using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using disptest::LcmsOracle;
using disptest::ReadTrend;

namespace {

using disptest::Ramp;
using disptest::kEvalPage;
using disptest::kTrendPage;

// The records go through CTrendFile, so the file on disk has the form the program itself writes.
// ASSERT_TRUE returns from this function alone, not from the test, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE; without that a failed write would let the test go on with a missing or
// partial file.
void WriteTrend(const fs::path& path, const std::vector<TrendRecord>& records)
{
    CTrendFile file;
    ASSERT_TRUE(file.OpenForAppend(path));
    for (const TrendRecord& r : records)
        ASSERT_TRUE(file.AppendRecord(r));
    ASSERT_TRUE(file.Close());
}

// Builds the moment in the machine's own time zone, so a date given here falls on the same
// calendar day wherever the test runs.
std::time_t LocalTime(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    // mktime counts years from 1900 and months from 0: 9 December 2026 goes in as tm_year 126,
    // tm_mon 11, tm_mday 9.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative value lets the C library decide whether summer time applies on that date; the 0
    // left by the initialiser would claim standard time and could shift a summer date by an hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The save or open dialog answers with this path.
void AnswerFile(const fs::path& path)
{
    // The path is captured by value because the hook runs later, after this function has returned.
    // The hook stays in force until another call replaces it, so a second dialog would get the
    // same answer.
    CFileDialog::SetRunHook([path](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {path.string()};
        return int(IDOK);
    });
}

// ---- the whole evaluation on the virtual display --------------------------------

class DisplayEvaluation : public disptest::DisplayDocTest
{
protected:
    DisplayEvaluation() : DisplayDocTest("dispeval") {}
    void SetUp() override
    {
        // ASSERT_NO_FATAL_FAILURE is needed because a fatal failure in the base SetUp would return
        // from that function alone, and the steps below would run on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        // The ramps are taken before anything loads curves, and TearDown hands them back.
        // GoogleTest still runs TearDown after a skip or a failure here, so the calls made there
        // have to cope with a SetUp that stopped early.
        if (!m_x.Take())
            GTEST_SKIP() << "no XRandR gamma on this X server";
        disptest::ConnectEngine(program);
        ASSERT_NO_FATAL_FAILURE(disptest::StartSimulatedLcd(vd, m_clock));
        m_pref = disptest::PreferenceFolderWithSwatchSet();
        m_icc = disptest::UserIccFolder();
        ASSERT_FALSE(m_icc.empty());
    }
    void TearDown() override
    {
        // The display pages are left while the program and the display object still exist, then
        // the base class takes its part down. The ramps go back last, so nothing the earlier steps
        // load can overwrite them.
        disptest::LeaveDisplayPages(program, vd);
        DisplayDocTest::TearDown();
        UseVirtualDisplay(false);
        m_x.Restore();
    }

    // A profile of the virtual display made and installed the way the
    // profile page does it.
    void InstallProfile(const fs::path& file)
    {
        // The profile is built from measured patches, so the measurement has to be complete before
        // the page that creates the profile is opened.
        ASSERT_NO_FATAL_FAILURE(disptest::MeasurePatches(vd, false));
        vd->RepaintAllWindows();
        // The target is found as the page after the one with id 33. A page inserted between the
        // two would put another class on show, and the dynamic_cast below would then give null and
        // stop the test.
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(33, kWizardDisplay) + 1);
        PumpEvents(100ms);
        auto* create = dynamic_cast<CCreateViewProfile*>(program.ShownPage());
        ASSERT_NE(create, nullptr);
        // Unlike AnswerFile, this hook also sets the dialog's index argument, to 0, so the choice
        // does not depend on what the dialog had preselected.
        CFileDialog::SetRunHook([file](wxFileDialog&, std::vector<std::string>& paths, int& index) {
            paths = {file.string()};
            index = 0;
            return int(IDOK);
        });
        ASSERT_TRUE(PointerClick(create->GetDlgItem(IDC_VCP_CREATE)));
        // The click returns while the build may still be running, so the page is polled until
        // IsBuilding turns false. Checking the boxes or the monitor profile any earlier could look
        // at an unfinished build.
        ASSERT_TRUE(WaitForWork([&] { return !create->IsBuilding(); }, disptest::kBuildWork));
        PumpEvents(100ms);
        // The text streamed after the assertion is evaluated only when it fails, which is exactly
        // when the list has a front element. On success front() is not called on the empty list.
        ASSERT_TRUE(env.boxes.empty()) << env.boxes.front().text;
        // This is the proof of installation: the display now names the new file as its profile.
        ASSERT_EQ(wxString::FromUTF8(file.string()), vd->GetMonitorProfile());
        // Dropped so that a later dialog cannot be answered with the profile's path by accident.
        CFileDialog::SetRunHook(nullptr);
    }
    CViewEvalReadPage* OpenEvalPage()
    {
        // Goes straight to the page by index instead of clicking through the wizard. The cast
        // yields null if another page is on show, so callers check the pointer before using it.
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(kEvalPage, kWizardDisplay));
        PumpEvents(100ms);
        return dynamic_cast<CViewEvalReadPage*>(program.ShownPage());
    }
    // Returns the progress texts seen during the run, in order, so that a test can check the first
    // and the last of them; an empty list means no progress was seen.
    std::vector<wxString> MeasureOnPage(CViewEvalReadPage* page, const std::string& shot = {})
    {
        return disptest::MeasureEvalPage(program, page, shot);
    }
    fs::path TrendPath() const { return m_pref / "Trend Data.txt"; }

    CManualWaitClock m_clock;
    disptest::TickedMeasuring m_ticks;
    disptest::XRandrRamps m_x;
    fs::path m_pref, m_icc;
};

} // namespace

// The installed profile evaluated end to end: its curves go into the card,
// the default swatch set is measured, the colours the screen can show come
// out within 1 delta E; the report (with and without Shift) and the swatch
// set read back; Next appends one trend record per run; the trend page
// graphs both and names the profile under the pointer.
TEST_F(DisplayEvaluation, InstalledProfileMeasuredReportedAndTrended)
{
    const fs::path profile = m_icc / "Eval Screen.icm";
    ASSERT_NO_FATAL_FAILURE(InstallProfile(profile));
    // The evaluation must load the profile's curves itself.
    ASSERT_EQ(1, vd->LoadLinearGammaRamp());

    CViewEvalReadPage* page = OpenEvalPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_TRUE(page->HasTransforms());
    Ramp vcgt{};
    ASSERT_TRUE(disptest::VcgtRamp(profile, vcgt));
    // Read back from the X server and not from the program's own state, so the loop tests what
    // reached the card. One step of difference per entry is let through for rounding.
    const Ramp card = m_x.Read();
    for (std::size_t i = 0; i < 768; ++i)
        ASSERT_NEAR(int(vcgt[i]), int(card[i]), 1) << "ramp entry " << i;

    // The default swatch set, each colour through the profile as lcms2 puts it.
    CColorsEvalListBox* list = page->GetColorList();
    ASSERT_NE(list, nullptr);
    const std::vector<EvalLab> defaults = DefaultSwatchColors();
    // Checked before the loop because an empty or shortened list would otherwise skip colours
    // without a failure.
    ASSERT_EQ(defaults.size(), list->GetEntryList().size());
    LcmsOracle oracle(profile);
    ASSERT_TRUE(oracle.Ok());
    int outOfGamut = 0;
    for (const celbEntry& e : list->GetEntryList()) {
        SCOPED_TRACE(testing::Message() << e.referenceLab[0] << " " << e.referenceLab[1] << " " << e.referenceLab[2]);
        const std::array<int, 3> rgb = oracle.Rgb(e.referenceLab);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[std::size_t(k)], int(e.referenceRgb[k]), 1);
        const double move = oracle.RoundTripMove(e.referenceLab);
        // The limit is a round trip of 5, but close to it the page and lcms2 may round to
        // different sides, so moves from 4.5 to 5.5 are not judged. A move of 3.0 must be marked
        // in gamut and one of 6.2 out of gamut, while 4.8 passes either way.
        if (std::abs(move - 5.0) > 0.5) {
            EXPECT_EQ(move <= 5.0, e.referenceInGamut != 0) << "moved by " << move;
        }
        outOfGamut += e.referenceInGamut ? 0 : 1;
    }
    EXPECT_GT(outOfGamut, 0) << "the strong colours of the set lie outside an ordinary screen";
    // The note goes with the out-of-gamut colours counted above; with none of them in the set this
    // expectation would have no ground.
    EXPECT_TRUE(page->GetDlgItem(IDC_EVAL_GAMUT_NOTE)->IsShown());
    EXPECT_TRUE(page->GetDlgItem(IDC_EVAL_INTRO)->IsShown());
    // Before a run there is nothing to report, and with no colour selected there is none to set.
    // Next stays open all the same, as evaluating is optional in the wizard.
    EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_SAVE_REPORT)->IsEnabled());
    EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_SET_COLOR)->IsEnabled());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    SaveWindowPng(frame, "display_eval_idle");

    const int colours = int(defaults.size());
    std::vector<wxString> seen = MeasureOnPage(page, "display_eval_measuring");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(wxString::Format("Measuring sample 1 of %d...", colours), seen.front());
    // The white is read as well but is not counted in this text, so the last sample's number
    // equals the number of colours and not one more.
    EXPECT_EQ(wxString::Format("Measuring sample %d of %d...", colours, colours), seen.back());
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(1, page->IsMeasured());
    EXPECT_GT(page->GetWhiteY(), 1.0);
    // Stops the test on a bad reading, because the report checks that follow compare the files
    // with these same list entries.
    ASSERT_NO_FATAL_FAILURE(disptest::ExpectMeasuredWithinOne(list->GetEntryList()));
    EXPECT_TRUE(page->GetDlgItem(IDC_VIEW_CHECK)->IsShown());
    EXPECT_TRUE(page->GetDlgItem(IDC_VIEW_COMPLETE)->IsShown());
    EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_INTRO)->IsShown());
    EXPECT_TRUE(page->GetDlgItem(IDC_EVAL_SAVE_REPORT)->IsEnabled());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_EQ("Measure", page->GetDlgItem(IDC_VIEW_MEASURE)->GetLabel());
    SaveWindowPng(frame, "display_eval_measured");

    // The report, then with Shift held the one with the displayed RGB.
    const fs::path report = env.root / "report.txt", reportRgb = env.root / "report rgb.txt";
    AnswerFile(report);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_SAVE_REPORT)));
    PumpEvents(50ms);
    AnswerFile(reportRgb);
    {
        // The simulator sends real key events to the X server. Events are pumped after the key
        // goes down so that Shift is registered as held before the click arrives.
        wxUIActionSimulator sim;
        sim.KeyDown(WXK_SHIFT);
        PumpEvents(50ms);
        const bool clicked = PointerClick(page->GetDlgItem(IDC_EVAL_SAVE_REPORT));
        PumpEvents(50ms);
        sim.KeyUp(WXK_SHIFT);
        PumpEvents(50ms);
        // Asserted only after Shift has been released: a failed ASSERT returns at once and would
        // leave the key down on the X server for whatever runs next.
        ASSERT_TRUE(clicked);
    }
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    for (const fs::path& file : {report, reportRgb}) {
        SCOPED_TRACE(file.string());
        const bool rgb = file == reportRgb;
        const std::string text = quarel::test::ReadWholeFile(file);
        std::istringstream in(text);
        std::string line;
        // Walks the list in step with the file, so the report must hold one line per colour in
        // list order; a swapped or missing line shows up as a value mismatch.
        auto e = list->GetEntryList().begin();
        int lines = 0;
        while (std::getline(in, line)) {
            // Has to come before the next check, since back() on an empty string is undefined.
            // getline takes off the line feed and leaves the carriage return, which is how the CR
            // LF line ends are seen.
            ASSERT_FALSE(line.empty());
            EXPECT_EQ('\r', line.back());
            ASSERT_NE(e, list->GetEntryList().end());
            double v[7] = {};
            int c[3] = {-1, -1, -1};
            // sscanf returns the number of fields it filled. On a plain line the blank after dE
            // matches the carriage return and the text ends before RGB, which gives 7; a line with
            // the displayed colour gives 7 + 3 = 10. So the count tells both report forms apart.
            const int got = std::sscanf(line.c_str(),
                                        "Displayed: L=%lf a=%lf b=%lf Measured: L=%lf a=%lf b=%lf dE=%lf RGB "
                                        "Displayed=%d,%d,%d",
                                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &c[0], &c[1], &c[2]);
            ASSERT_EQ(rgb ? 10 : 7, got) << line;
            for (int k = 0; k < 3; ++k) {
                // The tolerances allow for rounding in the text: a Lab value of 53.24 written as
                // 53.2 is off by 0.04 and passes at 0.051. For delta E a value of 0.314 written as
                // 0.31 passes at 0.0051.
                EXPECT_NEAR(e->referenceLab[k], v[k], 0.051);
                EXPECT_NEAR(e->measuredLab[k], v[3 + k], 0.051);
                if (rgb) {
                    EXPECT_EQ(int(e->referenceRgb[k]), c[k]);
                }
            }
            EXPECT_NEAR(e->deltaE, v[6], 0.0051);
            ++e;
            ++lines;
        }
        // Catches a report that ends too early, which the loop itself would accept; the iterator
        // check inside it catches one that is too long.
        EXPECT_EQ(colours, lines);
    }

    // The swatch set saved and read back.
    const fs::path chart = env.root / "chart.txt";
    AnswerFile(chart);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_SAVE_CHART)));
    PumpEvents(50ms);
    const std::vector<EvalLab> back = ReadSwatchFile(chart);
    ASSERT_EQ(defaults.size(), back.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(defaults[i][std::size_t(k)], back[i][std::size_t(k)], 1e-6);
    // The raw bytes are searched because the parsed colours above say nothing about the line ends.
    EXPECT_NE(quarel::test::ReadWholeFile(chart).find("\r\n"), std::string::npos);

    // Next: one record, then the trend page.
    ASSERT_TRUE(PointerClick(program.NextButton()));
    // The page change is awaited before the trend is read, since the record is written on the way
    // out of the evaluation page.
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kTrendPage; }));
    std::vector<TrendRecord> trend = ReadTrend(TrendPath());
    ASSERT_EQ(1u, trend.size());
    EXPECT_EQ("Eval Screen.icm", trend[0].profileName);
    EXPECT_EQ(colours, trend[0].swatchCount);
    int count = 0;
    // The average is recomputed from the swatch list the display object holds, not from the page,
    // which has been left. If the list is missing, an empty one stands in, so the count check
    // below fails instead of the test crashing on a null pointer.
    const double average = AverageEvalDeltaE(vd->GetEvalSwatchList() ? *vd->GetEvalSwatchList() : celbEntryList{},
                                             &count);
    EXPECT_EQ(colours, count);
    EXPECT_NEAR(average, trend[0].deltaE, 0.0051);
    // The word struct is required here, because a function named stat hides the type of the same
    // name.
    struct stat st{};
    ASSERT_EQ(0, ::stat(profile.c_str(), &st));
    // The record carries the profile file's modification time, which lets a remade profile under
    // the same name be told from the old one.
    EXPECT_EQ(st.st_mtime, trend[0].profileDate);

    // Back and Next without a new run append nothing; a second run appends.
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kEvalPage; }));
    // The shown page is fetched again after each page change; the earlier page pointer, and the
    // list taken from it, are not used past that point.
    page = dynamic_cast<CViewEvalReadPage*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(1, page->IsMeasured());
    // A run is pending until Next has recorded it. The flag is already clear here, which is why
    // the second Next below leaves the file at one record.
    EXPECT_EQ(0, page->IsTrendPending());
    EXPECT_TRUE(page->GetColorList()->GetEntryList().front().hasMeasured) << "the measurements come back";
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kTrendPage; }));
    EXPECT_EQ(1u, ReadTrend(TrendPath()).size());
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kEvalPage; }));
    page = dynamic_cast<CViewEvalReadPage*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    seen = MeasureOnPage(page);
    EXPECT_EQ(1, page->IsMeasured());
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kTrendPage; }));
    trend = ReadTrend(TrendPath());
    ASSERT_EQ(2u, trend.size());
    // Not strictly less: two runs that end within the same second carry equal dates.
    EXPECT_LE(trend[0].evalDate, trend[1].evalDate);

    auto* trendPage = dynamic_cast<CViewEvalTrendPage*>(program.ShownPage());
    ASSERT_NE(trendPage, nullptr);
    ASSERT_EQ(2u, trendPage->GetRecords().size());
    CTrendGraphCtrl* graph = trendPage->GetGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(trendPage->GetDlgItem(IDC_TREND_RESET)->IsEnabled());
    EXPECT_DOUBLE_EQ(10.0, graph->GetValueHigh());
    // The pointer on a point names its profile, date and value.
    const TrendRecord& last = trendPage->GetRecords().back();
    // TimeToX counts from the start of the scrollable graph, while HitTest and the pointer work in
    // window coordinates, so the scroll position is taken off. With the graph scrolled by 300, a
    // point at 420 is found at 120.
    const wxPoint at(graph->TimeToX(last.evalDate) - graph->GetScrollPosition(), graph->ValueToY(last.deltaE));
    const int hit = graph->HitTest(at);
    ASSERT_GE(hit, 0);
    // Both runs lie so close in time that their points may share a pixel, and the hit can then be
    // the first record instead of the last. The expected texts are therefore taken from the record
    // that was hit.
    const TrendRecord& pointed = *std::next(trendPage->GetRecords().begin(), hit);
    wxUIActionSimulator sim;
    sim.MouseMove(graph->ClientToScreen(at));
    ASSERT_TRUE(WaitFor([&] { return !trendPage->GetDlgItem(IDC_TREND_PROFILE)->GetLabel().empty(); }));
    EXPECT_EQ("Eval Screen.icm", trendPage->GetDlgItem(IDC_TREND_PROFILE)->GetLabel());
    EXPECT_EQ(wxString::Format("%.2f", pointed.deltaE), trendPage->GetDlgItem(IDC_TREND_DELTA_E)->GetLabel());
    EXPECT_EQ(CViewEvalTrendPage::DateText(pointed.evalDate), trendPage->GetDlgItem(IDC_TREND_DATE)->GetLabel());
    EXPECT_FALSE(trendPage->GetDlgItem(IDC_TREND_DATE)->GetLabel().empty());
    SaveWindowPng(frame, "display_eval_trend");
    // A spot in the corner, away from the points: leaving a point must empty the labels again.
    sim.MouseMove(graph->ClientToScreen(wxPoint(2, 2)));
    ASSERT_TRUE(WaitFor([&] { return trendPage->GetDlgItem(IDC_TREND_PROFILE)->GetLabel().empty(); }));
}

namespace {

// ---- the evaluation page read by a scripted instrument, without a profile ----

class EvaluationScripted : public disptest::MeasuringPageTest
{
protected:
    EvaluationScripted() : MeasuringPageTest("evalscript", 2) {}
    void TearDown() override
    {
        // The hook set by AnswerFile outlives the test that set it, so it is cleared here, before
        // the base class shuts down, to keep its path out of the next test.
        CFileDialog::SetRunHook(nullptr);
        MeasuringPageTest::TearDown();
    }
    CViewEvalReadPage* Open()
    {
        auto* page = GoTo<CViewEvalReadPage>(kEvalPage);
        return page;
    }
    fs::path Pref() const { return fs::path(GetPreferenceFolder().utf8_str().data()); }
};

} // namespace

// Without a profile the page says it cannot evaluate, shows its colours in
// grey as out of gamut, and still measures.
TEST_F(EvaluationScripted, NoProfileWarnsAndShowsGreyColours)
{
    // The set has to lie in the preference folder before the page is opened, because the entries
    // are checked straight afterwards with no load click in between.
    ASSERT_TRUE(ProvideDefaultSwatchSet(Pref()));
    CViewEvalReadPage* page = Open();
    ASSERT_NE(page, nullptr);
    // Two separate messages, checked in the order they appear: first the profile, then the
    // transforms.
    ASSERT_EQ(2u, env.boxes.size());
    EXPECT_TRUE(env.boxes[0].text.StartsWith("The current display profile cannot be evaluated.")) << env.boxes[0].text;
    EXPECT_TRUE(env.boxes[1].text.StartsWith("Unxepected error setting up transforms.")) << env.boxes[1].text;
    EXPECT_FALSE(page->HasTransforms());
    const celbEntryList& entries = page->GetColorList()->GetEntryList();
    ASSERT_EQ(DefaultSwatchColors().size(), entries.size());
    for (const celbEntry& e : entries) {
        // Without transforms no screen colour can be worked out, so the entry falls back to the
        // middle grey 128 and counts as out of gamut, which also brings up the gamut note.
        EXPECT_EQ(0, e.referenceInGamut);
        EXPECT_EQ(128, e.referenceRgb[0]);
        EXPECT_EQ(128, e.referenceRgb[2]);
    }
    EXPECT_TRUE(page->GetDlgItem(IDC_EVAL_GAMUT_NOTE)->IsShown());
    SaveWindowPng(frame, "display_eval_no_profile");
}

// A white that gives no light, or a colour whose reading has no Lab: the
// run ends as a failed reading, nothing holds NaN, and Next records nothing.
TEST_F(EvaluationScripted, UnusableReadingsEndTheRunWithoutARecord)
{
    // Each reading is Y, x, y, and the first of a run is the white. In the last row the white and
    // the first colour are usable, but the second colour has y = 1e-320: it is not zero, yet 0.31
    // * 10 / 1e-320 exceeds the largest double and becomes infinite, so no Lab can follow.
    struct Row
    {
        const char* what;
        std::vector<_viewReading> readings;
    } rows[] = {
        {"white Y 0", {{0.0, 0.31, 0.32}}},
        {"white Y below 0", {{-2.0, 0.31, 0.32}}},
        {"a colour without Lab", {{30.0, 0.31, 0.32}, {10.0, 0.31, 0.32}, {10.0, 0.31, 1e-320}}},
    };
    const fs::path swatches = Pref() / "three.txt";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the page loads it.
    std::ofstream(swatches) << "50 0 0\n60 10 10\n70 -10 -10\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Opened anew for each row, because the previous row ended on the trend page.
        CViewEvalReadPage* page = Open();
        ASSERT_NE(page, nullptr);
        // Opening the page without a profile brings its own messages; they are dropped so that the
        // single box counted after the run is the run's.
        env.boxes.clear();
        AnswerFile(swatches);
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_LOAD_CHART)));
        PumpEvents(50ms);
        ASSERT_EQ(3u, page->GetColorList()->GetEntryList().size());
        {
            // The queue is shared with the measuring side, hence the lock. The braces release it
            // before Measure is clicked; held any longer, it would block the readings the test
            // then waits for.
            std::lock_guard<std::mutex> lock(m_script->lock);
            m_script->queue.assign(row.readings.begin(), row.readings.end());
        }
        ASSERT_TRUE(ClickMeasure(page));
        ASSERT_TRUE(Stopped(page));
        PumpEvents(50ms);
        ASSERT_EQ(1u, env.boxes.size());
        EXPECT_EQ("Error reading from device.", env.boxes[0].text);
        EXPECT_EQ(0, page->IsMeasured());
        // The failed run must leave finite numbers in every entry, including the colours it did
        // not reach, as the list goes on showing them.
        for (const celbEntry& e : page->GetColorList()->GetEntryList()) {
            EXPECT_TRUE(std::isfinite(e.measuredLab[0]) && std::isfinite(e.measuredLab[1]) &&
                        std::isfinite(e.measuredLab[2]));
            EXPECT_TRUE(std::isfinite(e.deltaE));
        }
        EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_SAVE_REPORT)->IsEnabled());
        EXPECT_TRUE(program.NextButton()->IsEnabled());
        ASSERT_TRUE(PointerClick(program.NextButton()));
        ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kTrendPage; }));
        // The file must be absent after each row, so no row can be hidden by a record that an
        // earlier one left behind.
        EXPECT_FALSE(fs::exists(Pref() / "Trend Data.txt"));
    }
}

// Two of five colours selected: white and those two are read, the others
// lose their old readings; the trend box unticked keeps the run out of the
// trend until it is ticked again.
TEST_F(EvaluationScripted, SelectedColoursAndTheTrendBox)
{
    const fs::path five = Pref() / "five.txt";
    std::ofstream(five) << "20 0 0\n40 0 0\n60 0 0\n80 0 0\n90 0 0\n";
    CViewEvalReadPage* page = Open();
    ASSERT_NE(page, nullptr);
    AnswerFile(five);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_LOAD_CHART)));
    PumpEvents(50ms);
    CColorsEvalListBox* list = page->GetColorList();
    ASSERT_EQ(5u, list->GetEntryList().size());
    // All five measured first.
    ASSERT_TRUE(ClickMeasure(page));
    ASSERT_TRUE(Stopped(page));
    PumpEvents(50ms);
    ASSERT_EQ(1, page->IsMeasured());
    // Five colours and the white make six readings.
    EXPECT_EQ(6, page->GetSampleCount());

    // Gives the middle of an item in the list's own coordinates; the simulator needs them turned
    // into screen coordinates, as is done for item 3 below.
    auto at = [&](int item) {
        const wxRect r = list->GetItemRect(std::size_t(item));
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    };
    // The plain click selects item 1 alone, and the Control click then adds item 3. A second plain
    // click would replace the selection instead of extending it.
    ASSERT_TRUE(PointerClick(list, at(1)));
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(at(3)));
    PumpEvents();
    sim.KeyDown(WXK_CONTROL);
    sim.MouseClick();
    sim.KeyUp(WXK_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return list->GetSelectedCount() == 2; }));
    // Set Color works on a single colour, so it is off with two selected, while Clear Color can
    // take several at once.
    EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_SET_COLOR)->IsEnabled());
    EXPECT_TRUE(page->GetDlgItem(IDC_EVAL_CLEAR_COLOR)->IsEnabled());

    // The white and the two colours held back until the first look.
    m_script->holdFrom = m_script->measures + 1;
    ASSERT_TRUE(ClickMeasure(page));
    // Two selected colours and the white give three readings, while the label counts the colours
    // alone.
    EXPECT_EQ(3, page->GetSampleCount());
    EXPECT_EQ("Measuring sample 1 of 2...", page->GetDlgItem(IDC_VIEW_SAMPLE)->GetLabel());
    int measured = 0;
    for (const celbEntry& e : list->GetEntryList())
        measured += e.hasMeasured;
    EXPECT_EQ(0, measured) << "a run starts from no readings";
    // Cleared before the release, so that the readings after the freed one are not held again and
    // the run can finish.
    m_script->holdFrom = 0;
    m_script->release.Set();
    ASSERT_TRUE(Stopped(page));
    PumpEvents(50ms);
    int i = 0;
    for (const celbEntry& e : list->GetEntryList()) {
        EXPECT_EQ(i == 1 || i == 3, e.hasMeasured != 0) << i;
        ++i;
    }
    EXPECT_EQ(1, page->IsMeasured());

    // Unticked: Next records nothing; ticked again later: the run goes in.
    auto* box = dynamic_cast<wxCheckBox*>(page->GetDlgItem(IDC_EVAL_TREND_CHECK));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsEnabled());
    ASSERT_TRUE(PointerClick(box));
    ASSERT_TRUE(WaitFor([&] { return !box->GetValue(); }));
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kTrendPage; }));
    const fs::path trend = Pref() / "Trend Data.txt";
    EXPECT_FALSE(fs::exists(trend));
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kEvalPage; }));
    // Both the page and its check box are fetched again, since the ones from before the page
    // change are no longer the ones to click.
    page = dynamic_cast<CViewEvalReadPage*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    box = dynamic_cast<wxCheckBox*>(page->GetDlgItem(IDC_EVAL_TREND_CHECK));
    EXPECT_FALSE(box->GetValue());
    // The unticked box held the record back without discarding the run, so ticking it and pressing
    // Next is enough and no new measurement is needed.
    EXPECT_EQ(1, page->IsTrendPending());
    ASSERT_TRUE(PointerClick(box));
    ASSERT_TRUE(WaitFor([&] { return box->GetValue(); }));
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kTrendPage; }));
    const std::vector<TrendRecord> records = ReadTrend(trend);
    ASSERT_EQ(1u, records.size());
    // The record counts the colours that were measured: not the five in the list, and not the
    // white.
    EXPECT_EQ(2, records[0].swatchCount);
}

// Swatch files as users bring them: tabs, CR CR LF lines, a first line of
// words (one empty entry and the load message), more lines than the set
// holds, and the colour edit and clear commands on what was loaded.
TEST_F(EvaluationScripted, SwatchFilesLoadedEditedAndCleared)
{
    const fs::path dir = Pref();
    const fs::path tabs = dir / "tabs.txt", words = dir / "words.txt", many = dir / "many.txt";
    // Opened in binary mode so that the doubled carriage returns reach the file exactly as
    // written. The third line also has a blank in front and words behind its numbers, and both
    // must be ignored.
    std::ofstream(tabs, std::ios::binary) << "50\t0\t0\r\r\n60 10 -10\r\r\n 70\t-20 5 trailing words\r\n";
    std::ofstream(words) << "L a b\n50 0 0\n";
    {
        std::ofstream out(many);
        for (int i = 0; i < 1100; ++i)
            out << (i % 100) << " 1 -1\n";
    }
    CViewEvalReadPage* page = Open();
    ASSERT_NE(page, nullptr);
    env.boxes.clear();
    CColorsEvalListBox* list = page->GetColorList();

    AnswerFile(tabs);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_LOAD_CHART)));
    PumpEvents(50ms);
    EXPECT_TRUE(env.boxes.empty());
    ASSERT_EQ(3u, list->GetEntryList().size());
    const double expected[3][3] = {{50, 0, 0}, {60, 10, -10}, {70, -20, 5}};
    int i = 0;
    for (const celbEntry& e : list->GetEntryList()) {
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(expected[i][k], e.referenceLab[k]);
        ++i;
    }
    // A load also stores the file's folder, which is the value checked here.
    EXPECT_EQ(wxString::FromUTF8(tabs.parent_path().string()), GetPreferenceDir("EvalSwatchDir"));

    // The second colour chosen with the pointer, set to a typed colour.
    wxRect r = list->GetItemRect(1);
    ASSERT_TRUE(PointerClick(list, wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
    ASSERT_TRUE(WaitFor([&] { return page->GetDlgItem(IDC_EVAL_SET_COLOR)->IsEnabled(); }));
    // The edit dialog is modal, so the click below does not come back until it is closed. The
    // ticker must therefore be set up first and act while the dialog runs; it returns false to be
    // called again and true once it has pressed OK.
    CTicker typer([&] {
        CEvalLabEdit* dlg = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CEvalLabEdit*>(w); d && d->IsModal())
                dlg = d;
        if (!dlg)
            return false;
        auto* L = dynamic_cast<wxTextCtrl*>(FindByName(dlg, "IDC_EVAL_L"));
        // EXPECT is used because ASSERT returns without a value and would not compile in a lambda
        // that returns bool. Going on also matters: OK is pressed even after a failure, so the
        // dialog cannot hang the test.
        EXPECT_NE(L, nullptr);
        if (L) {
            double shown = 0;
            EXPECT_TRUE(L->GetValue().ToCDouble(&shown));
            EXPECT_DOUBLE_EQ(60.0, shown);
            L->ChangeValue("42.5");
        }
        wxWindow* ok = dlg->FindWindow(wxID_OK);
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(press);
        return true;
    });
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_SET_COLOR)));
    PumpEvents(50ms);
    // The entry is looked up again after the edit. Only L was typed over, so 60 10 -10 has to
    // become 42.5 10 -10.
    auto second = std::next(list->GetEntryList().begin());
    EXPECT_TRUE(second->hasReference);
    EXPECT_DOUBLE_EQ(42.5, second->referenceLab[0]);
    EXPECT_DOUBLE_EQ(10.0, second->referenceLab[1]);

    // Clear Color empties the selected slot; it stays in the list.
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_CLEAR_COLOR)));
    PumpEvents(50ms);
    EXPECT_EQ(3u, list->GetEntryList().size());
    EXPECT_FALSE(std::next(list->GetEntryList().begin())->hasReference);

    AnswerFile(many);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_LOAD_CHART)));
    PumpEvents(50ms);
    // The surplus lines are left out without a message: the list is filled to its limit and the
    // load still counts as a success.
    EXPECT_EQ(kMaxSwatchLines, list->GetEntryList().size());
    EXPECT_TRUE(env.boxes.empty());

    AnswerFile(words);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_EVAL_LOAD_CHART)));
    PumpEvents(50ms);
    // The new load replaces the long list completely. Reading stops at the line of words, so the
    // 50 0 0 below it does not arrive and a single empty entry remains.
    ASSERT_EQ(1u, list->GetEntryList().size());
    EXPECT_FALSE(list->GetEntryList().front().hasReference);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Error loading chart from file.", env.boxes[0].text);
    // Nothing to measure: Measure and Save Chart are off.
    EXPECT_FALSE(page->GetDlgItem(IDC_VIEW_MEASURE)->IsEnabled());
    EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_SAVE_CHART)->IsEnabled());
    SaveWindowPng(frame, "display_eval_empty_set");
}

// ---- the trend page on hand-made trends -------------------------------------

namespace {

class EvaluationTrend : public disptest::DisplayDocTest
{
protected:
    EvaluationTrend() : DisplayDocTest("evaltrend") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        m_pref = fs::path(GetPreferenceFolder().utf8_str().data());
    }
    // The page takes its records from the file when it is opened, so a test writes the trend first
    // and calls this again after changing the file.
    CViewEvalTrendPage* Open()
    {
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(kTrendPage, kWizardDisplay));
        PumpEvents(100ms);
        return dynamic_cast<CViewEvalTrendPage*>(program.ShownPage());
    }
    fs::path TrendPath() const { return m_pref / "Trend Data.txt"; }
    // Three evaluations from Wednesday 9 December 2026 on; the profile's
    // date changes before the third.
    std::vector<TrendRecord> Records() const
    {
        const std::time_t made = LocalTime(2026, 12, 1, 9, 0);
        return {{"Desk.icm", made, LocalTime(2026, 12, 9, 10, 30), 1.5, 26},
                {"Desk.icm", made, LocalTime(2026, 12, 11, 9, 0), 3.2, 26},
                {"Desk.icm", made + 86400, LocalTime(2026, 12, 14, 12, 0), 2.25, 26}};
    }
    // The graph starts at start (local midnight) when that moment is at the
    // plot's left edge and a few hours later is right of it.
    static void ExpectStart(CTrendGraphCtrl* graph, std::time_t start)
    {
        // Times before the graph's start are clamped to its left edge, so an hour earlier gives
        // the same x. Had the graph begun a day sooner, the two would differ. The check after it
        // fails if the graph begins later; three hours are 1/248 of a 31-day view, enough to move
        // the point by a pixel.
        EXPECT_EQ(graph->TimeToX(start - 3600), graph->TimeToX(start));
        EXPECT_GT(graph->TimeToX(start + 3 * 3600), graph->TimeToX(start));
    }
    void ChooseView(CViewEvalTrendPage* page, int downs)
    {
        auto* combo = dynamic_cast<CIDCombo*>(page->GetDlgItem(IDC_TREND_VIEW));
        ASSERT_NE(combo, nullptr);
        combo->SetFocus();
        PumpEvents();
        wxUIActionSimulator sim;
        // Read before the keys are sent, because the wait below compares with it: from entry 0
        // with downs = 1, the selection must come to 1. A negative number moves up the list.
        const int from = combo->GetSelection();
        for (int i = 0; i < std::abs(downs); ++i)
            sim.Char(downs > 0 ? WXK_DOWN : WXK_UP);
        ASSERT_TRUE(WaitFor([&] { return combo->GetSelection() == from + downs; }));
        PumpEvents();
    }

    fs::path m_pref;
};

} // namespace

// Week, month and whole-trend views start where they should; the points
// that start a new profile are told apart; the value axis fits the points.
TEST_F(EvaluationTrend, ViewsStartAtTheirDaysAndNewProfilesAreMarked)
{
    ASSERT_NO_FATAL_FAILURE(WriteTrend(TrendPath(), Records()));
    CViewEvalTrendPage* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(3u, page->GetRecords().size());
    CTrendGraphCtrl* graph = page->GetGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(CViewEvalTrendPage::kWeek, page->GetViewRange());
    // Wednesday the 9th: the week starts on Sunday the 6th.
    EXPECT_EQ(7, graph->GetDaysShown());
    // The view opens on the week of the first record, not the last: Monday the 14th lies outside
    // the 6th to the 12th.
    ExpectStart(graph, LocalTime(2026, 12, 6, 0, 0));
    EXPECT_DOUBLE_EQ(0.0, graph->GetValueLow());
    EXPECT_DOUBLE_EQ(10.0, graph->GetValueHigh());
    EXPECT_TRUE(page->GetDlgItem(IDC_TREND_RESET)->IsEnabled());
    EXPECT_TRUE(page->GetDlgItem(IDC_TREND_PROFILE)->GetLabel().empty());
    SaveWindowPng(frame, "display_trend_week");

    ASSERT_NO_FATAL_FAILURE(ChooseView(page, 1));
    EXPECT_EQ(CViewEvalTrendPage::kMonth, page->GetViewRange());
    EXPECT_EQ(31, graph->GetDaysShown());
    ExpectStart(graph, LocalTime(2026, 12, 1, 0, 0));
    SaveWindowPng(frame, "display_trend_month");

    ASSERT_NO_FATAL_FAILURE(ChooseView(page, 1));
    EXPECT_EQ(CViewEvalTrendPage::kWhole, page->GetViewRange());
    // The whole trend begins at midnight of the first day with a record. From there to noon on the
    // 14th is five and a half days, hence at least 5 days shown.
    ExpectStart(graph, LocalTime(2026, 12, 9, 0, 0));
    EXPECT_GE(graph->GetDaysShown(), 5);

    // The view is kept while the page goes and comes back.
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == kEvalPage; }));
    page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(CViewEvalTrendPage::kWhole, page->GetViewRange());

    // Value axes of the largest averages.
    struct Axis
    {
        // The axis top is at least 10 and at most 25, with some room above the largest value in
        // between: 3.2 stays at 10, 9.2 gives 11, 12.6 gives 14, and 40 is cut at 25.
        double largest, top;
    } axes[] = {{0.0, 10.0}, {3.2, 10.0}, {9.2, 11.0}, {12.6, 14.0}, {40.0, 25.0}};
    for (const Axis& a : axes)
        EXPECT_DOUBLE_EQ(a.top, CViewEvalTrendPage::ValueAxisTop(a.largest)) << a.largest;
}

// Reset asks, keeps the header and the last point, and leaves the old file
// beside it as ".last" (replacing an older one); with one point it only asks.
TEST_F(EvaluationTrend, ResetKeepsTheLastPointAndTheOldFileAsLast)
{
    ASSERT_NO_FATAL_FAILURE(WriteTrend(TrendPath(), Records()));
    fs::path backup = TrendPath();
    // += extends the file name itself, giving "Trend Data.txt.last"; the / operator would have
    // named an entry inside a folder.
    backup += ".last";
    // The older backup holds different text, so the comparison after the reset proves that it was
    // replaced and not just left in place.
    std::ofstream(backup) << "an older backup";
    const std::string before = quarel::test::ReadWholeFile(TrendPath());
    CViewEvalTrendPage* page = Open();
    ASSERT_NE(page, nullptr);

    // With no answer queued, the question counts as accepted and the reset goes ahead; the
    // cancelled case below queues its answer before the click.
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_TREND_RESET)));
    PumpEvents(50ms);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Are you sure you want to delete all the collected trend data except for the most recent point?",
              env.boxes[0].text);
    EXPECT_EQ(before, quarel::test::ReadWholeFile(backup));
    const std::vector<TrendRecord> left = ReadTrend(TrendPath());
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(Records().back().evalDate, left[0].evalDate);
    EXPECT_NEAR(2.25, left[0].deltaE, 1e-9);
    // Position 0 means the header is at the very start of the file; a missing header gives npos
    // and fails as well.
    EXPECT_EQ(0u, quarel::test::ReadWholeFile(TrendPath()).find(kTrendFileHeader));
    ASSERT_EQ(1u, page->GetRecords().size());
    EXPECT_FALSE(page->GetDlgItem(IDC_TREND_RESET)->IsEnabled());
    SaveWindowPng(frame, "display_trend_reset");

    // Cancelled: nothing changes.
    ASSERT_NO_FATAL_FAILURE(WriteTrend(TrendPath(), Records()));
    // The snapshot is taken after the write, as the file already held the point kept by the first
    // reset; what matters is that cancelling leaves these bytes as they are.
    const std::string twice = quarel::test::ReadWholeFile(TrendPath());
    page = Open();
    ASSERT_NE(page, nullptr);
    env.answers.push_back(IDCANCEL);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_TREND_RESET)));
    PumpEvents(50ms);
    EXPECT_EQ(twice, quarel::test::ReadWholeFile(TrendPath()));
    EXPECT_EQ(before, quarel::test::ReadWholeFile(backup));
}

// When the old trend cannot be put aside, Reset says so and changes nothing.
TEST_F(EvaluationTrend, ResetWithoutABackupChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(WriteTrend(TrendPath(), Records()));
    fs::path backup = TrendPath();
    backup += ".last";
    // A folder with something in it takes the backup's name. A file cannot be renamed or copied
    // over it, and a plain remove fails too, so putting the old trend aside is bound to fail.
    fs::create_directories(backup / "in the way");
    const std::string before = quarel::test::ReadWholeFile(TrendPath());
    CViewEvalTrendPage* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_TREND_RESET)));
    PumpEvents(50ms);
    // The question comes first and the error second, so the error text is looked up at index 1.
    ASSERT_EQ(2u, env.boxes.size());
    EXPECT_EQ("Error writing trend file:\n" + wxString::FromUTF8(TrendPath().string()), env.boxes[1].text);
    EXPECT_EQ(before, quarel::test::ReadWholeFile(TrendPath()));
    // The page must keep its three points too, or it would show a reset that did not happen on
    // disk.
    EXPECT_EQ(3u, page->GetRecords().size());
}

// A trend file of someone else's: an empty graph, no message, the file kept
// as it was.
TEST_F(EvaluationTrend, ForeignFileGivesAnEmptyGraphAndIsKept)
{
    // The lines below the first look like a trend record, so it is the wrong first line that must
    // turn the file away.
    const std::string foreign = "Not a trend\nSTART\n  DELTA_E 3\nEND\n";
    std::ofstream(TrendPath(), std::ios::binary) << foreign;
    CViewEvalTrendPage* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->GetRecords().empty());
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_DOUBLE_EQ(10.0, page->GetGraph()->GetValueHigh());
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_TREND_RESET)));
    PumpEvents(50ms);
    EXPECT_EQ(1u, env.boxes.size());
    EXPECT_EQ(foreign, quarel::test::ReadWholeFile(TrendPath()));
    fs::path backup = TrendPath();
    backup += ".last";
    // No backup may appear either: a file that was not read as a trend is neither rewritten nor
    // moved aside.
    EXPECT_FALSE(fs::exists(backup));
    SaveWindowPng(frame, "display_trend_foreign");
}

// ---- files without windows ----------------------------------------------------

// The program's start writes the default swatch set into a fresh preference
// folder and never replaces a user's own.
TEST(EvaluationFiles, DefaultSwatchSetWrittenAtStartButNeverReplaced)
{
    {
        // Each half has its own block, so the first program and its folder are gone before the
        // second environment is set up. Within a block the program is declared after the
        // environment and is therefore destroyed before it.
        shelltest::ShellEnv env("evalstart");
        env.SeedPreferenceFolder();
        quarel::test::CProgramUnderTest program;
        ASSERT_TRUE(program.Start());
        wxString pref;
        program.Shell().GetPreferencePath(pref, true);
        const fs::path file = fs::path(pref.utf8_str().data()) / kDefaultSwatchSetName;
        const std::vector<EvalLab> read = ReadSwatchFile(file);
        const std::vector<EvalLab> colours = DefaultSwatchColors();
        ASSERT_EQ(colours.size(), read.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(colours[i][std::size_t(k)], read[i][std::size_t(k)], 1e-6);
    }
    {
        shelltest::ShellEnv env("evalstartown");
        // The path is spelled out because the folder must be filled before the program starts,
        // when there is no shell yet to ask for it.
        const fs::path pref = env.root / "data/Norvel/QuarelProfiler/Preferences";
        env.SeedPreferenceFolder(pref);
        std::ofstream(pref / kDefaultSwatchSetName) << "12 3 4\n";
        quarel::test::CProgramUnderTest program;
        ASSERT_TRUE(program.Start());
        // Compared as raw text, so even rewriting the same colour in another number format would
        // count as replacing the user's file.
        EXPECT_EQ("12 3 4\n", quarel::test::ReadWholeFile(pref / kDefaultSwatchSetName));
    }
}
