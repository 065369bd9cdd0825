// The linearization reading page on the test's own X server: a CMYK target
// of 11 steps printed on the virtual printer and read by a simulated x-y
// table, a six-channel target, the graph of the engine's step values with
// its grid, heading clicks, steps read out of order, the step limits, and
// what leaving the page hands to the document and the engine. The strip
// reader's page reads CMYK and six-ink targets strip by strip, keeps its
// completion line clear of the graph, and goes on to the profile build when
// an existing profile is re-linearized. Pointer clicks go through the X
// server; screenshots go to the build folder.
// The rig header relies on the services and clock being declared first.
#include "instruments/InstrumentServices.h"
#include "platform/WaitClock.h"
#include "tests/engine/PrinterBuildFixture.h"
#include "tests/instruments/HaldenRig.h"
#include "tests/patchread/PrintedWalkSupport.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/patchread/ReadThreadTestSupport.h"
#include "tests/patchread/ScannerPageSupport.h"
#include "tests/patchread/StripPageTestSupport.h"
#include "tests/patchread/strip/ThrumReadings.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "printer/PatchOptionsDlg.h"
#include "printer/reading/LinearReadPatchesDlg.h"
#include "printer/reading/LinearReadPatchesThrumDlg.h"
#include "controls/CurveWindow.h"
#include "controls/grid/GridCtrl.h"
#include "core/PatchSetHelpers.h"
#include "core/wx/Preferences.h"
#include "instruments/InstrumentIds.h"
#include "instruments/sim/ChartSheet.h"
#include "instruments/sim/ThrumSimulator.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/sim/VirtualPrinter.h"
#include "printer/reading/LinearReadPatchesDlg.h"
#include "printer/reading/LinearReadPatchesThrumDlg.h"
#include "printer/reading/PatchReadDialogs.h"
#include "platform/SimUsbTransport.h"
#include "printer/PatchOptionsDlg.h"

#include <wx/radiobut.h>

#include <cmath>

using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

bool IsReading(const double* lab) { return lab[0] >= -128 && lab[0] <= 128; }

// Sum of the CIELAB differences between consecutive read steps of a row:
// what the engine's step values must be.
std::vector<double> CumulativeDeltaE(const std::vector<double>& lab, int first, int steps)
{
    std::vector<double> out;
    double sum = 0;
    const double* last = nullptr;
    for (int j = 0; j < steps; ++j) {
        const double* v = lab.data() + 3 * (first + j);
        if (IsReading(v)) {
            if (last)
                sum += std::sqrt((v[0] - last[0]) * (v[0] - last[0]) + (v[1] - last[1]) * (v[1] - last[1]) +
                                 (v[2] - last[2]) * (v[2] - last[2]));
            last = v;
        }
        out.push_back(sum);
    }
    return out;
}

// The inks of each channel's ramp on sheets made from a chart: CMYK, then
// two mixtures for the fifth and sixth channels of six-ink printers.
const std::array<double, 4> kChannelInks[6] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                               {0, 0, 0, 1}, {0, 0.6, 1, 0}, {1, 0, 1, 0}};

// A linearization page whose x-y table is a simulated one measuring the
// sheets made for the page's own chart.
class CTableLinearPage : public CLinearReadPatchesDlg
{
public:
    using SheetMaker = std::function<std::shared_ptr<const IPrintedSheet>(const IPatchChart& chart)>;
    CTableLinearPage(CProofPrintDoc* print, HaldenRig& rig, SheetMaker sheet)
        : CLinearReadPatchesDlg(print), m_rig(rig), m_makeSheet(std::move(sheet))
    {
    }
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int id, int port) override
    {
        if (m_pChart)
            m_rig.sim.SetSheet(m_makeSheet(*m_pChart), m_pChart);
        return readtest::CreateRigDriver(m_rig, id, port);
    }
    IPromptService& Prompts() override { return m_rig.prompts; }

private:
    HaldenRig& m_rig;
    SheetMaker m_makeSheet;
};

// A page over a made-up chart of any step count; the values come from the
// document as on the real page.
class CStepsLinearPage : public CLinearReadPatchesDlg
{
public:
    CStepsLinearPage(CProofPrintDoc* print, int patches)
        : CLinearReadPatchesDlg(print), m_chart(patches, std::max(patches / 4, 1), 4)
    {
    }

protected:
    bool OnInitDialog() override
    {
        PrepareLinearTarget();
        m_pChart = &m_chart;
        m_gridBlock = m_chart.GetPatchesPerRow(0);
        const bool started = CReadPatchesDlg::OnInitDialog();
        StartGraphPanel();
        return started;
    }

private:
    readtest::CGridChart m_chart;
};

// The strip reader's linearization page with a simulated THRUM on the
// simulated USB transport; the THRUM holds the page's own chart, printed
// as a tint ramp per ink.
class CStripLinearPage : public CLinearReadPatchesThrumDlg
{
public:
    CStripLinearPage(CProofPrintDoc* print, CThrumSimulator& sim, std::shared_ptr<CSimUsbTransport> usb)
        : CLinearReadPatchesThrumDlg(print), m_sim(sim), m_usb(std::move(usb))
    {
    }
    const IPatchChart* Chart() const { return m_pWholeChart; }
    std::shared_ptr<CChartSheet> sheet;

protected:
    InstrumentServices MakeStripReaderServices() override
    {
        if (m_pWholeChart) {
            const int channels = std::max(m_graph.GetChannelCount(), 1);
            const long count = m_pWholeChart->GetPatchCount(0);
            const long steps = std::max(count / channels, 1L);
            std::vector<std::array<double, 4>> cmyk;
            for (long i = 0; i < count; ++i) {
                const auto& inks = kChannelInks[std::min<long>(i / steps, std::min(channels, 6) - 1)];
                const double tint = 100.0 * (i % steps) / std::max(steps - 1, 1L);
                cmyk.push_back({inks[0] * tint, inks[1] * tint, inks[2] * tint, inks[3] * tint});
            }
            std::string why;
            sheet = CChartSheet::Create(*m_pWholeChart, cmyk, ChartSheetOptions{}, &why);
            EXPECT_TRUE(sheet) << why;
            m_sim.SetTarget(sheet, m_pWholeChart);
        }
        InstrumentServices services;
        services.usb = m_usb;
        return services;
    }

private:
    CThrumSimulator& m_sim;
    std::shared_ptr<CSimUsbTransport> m_usb;
};

class LinearPages : public printerwizard::PrinterPages
{
protected:
    LinearPages() : PrinterPages("linear-pages") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        // The program connects its engine at start-up; a later first
        // connection starts the documents afresh.
        ICmsProfileFile* session = nullptr;
        ASSERT_EQ(S_OK, program.Shell().GetCmsInterface(&session));
        UseType(PT_CMYKPrinter);
    }
    void TearDown() override
    {
        program.ShowPage(nullptr);
        PumpEvents();
        page.reset();
        halden.reset();
        PrinterPages::TearDown();
    }
    void UseType(int type)
    {
        print->SetProfileAction(kActionNewProfile);
        print->SetPrinterType(type);
        print->m_bDoLinearize = 1;
        print->SetLinearSteps(11);
        // A data file: nothing measures behind the test's back.
        print->m_nSpectroDevice = kInstrumentDataFile;
    }
    // The linearization options page of the wizard (id 3).
    void ShowOptionsPage()
    {
        CPageDialog* options = program.SetCurrentPage(kWizardPrinter, program.Shell().GetPageIndex(3, kWizardPrinter));
        ASSERT_NE(dynamic_cast<CLinearizationOptionsDlg*>(options), nullptr);
        program.ShowPage(options);
        ASSERT_TRUE(WaitFor([&] { return options->GetSafeWindow() && options->GetSafeWindow()->IsShownOnScreen(); }));
        PumpEvents(100ms);
    }
    // From the options page to the reading page with Next.
    CLinearReadPatchesDlg* NextToReadingPage()
    {
        PressNext();
        EXPECT_TRUE(WaitForWork([&] { return dynamic_cast<CLinearReadPatchesDlg*>(Current()) != nullptr; }, 20s));
        auto* reading = dynamic_cast<CLinearReadPatchesDlg*>(Current());
        if (reading) {
            EXPECT_TRUE(WaitFor([&] { return reading->GetShownCallCount() > 0; }));
        }
        PumpEvents(100ms);
        return reading;
    }
    void ShowPage(CLinearReadPatchesDlg& shown)
    {
        shown.m_bPostShowMessage = true;
        program.ShowPage(&shown);
        ASSERT_TRUE(WaitFor([&] { return shown.GetSafeWindow() && shown.GetSafeWindow()->IsShownOnScreen(); }));
        ASSERT_TRUE(WaitFor([&] { return shown.GetShownCallCount() > 0; }));
        PumpEvents(100ms);
    }
    // The table reads every step on its own (on the rig's clock, however
    // slow the machine); once its reading ends Next is enabled. A reading
    // that ends early says what the instrument was asked.
    void ExpectTableReadsEveryStep(CLinearReadPatchesDlg& p)
    {
        CReadingState& state = *p.GetReadingState();
        ASSERT_TRUE(WaitForWork([&] { return state.m_threadRunning.load() == 0; }, 20s));
        std::string asked;
        for (const PromptRequest& r : halden->prompts.Requests())
            asked += " [" + std::to_string(r.textId) + " " + r.detail + "]";
        ASSERT_EQ(state.m_allPatchesRead.load(), 1) << "read to " << state.m_lastValidPatch.load() << "; asked" << asked;
        ASSERT_TRUE(WaitForWork([&] { return program.NextButton()->IsEnabled(); }, 5s));
    }
    // Measured values for the document: a tone ramp per channel, with the
    // steps of skip left unread.
    static std::vector<double> RampReadings(int channels, int steps, const std::vector<int>& unread = {})
    {
        std::vector<double> lab;
        const double dl = steps > 1 ? 60.0 / (steps - 1) : 0;
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < steps; ++j) {
                const int patch = c * steps + j;
                if (std::find(unread.begin(), unread.end(), patch) != unread.end())
                    lab.insert(lab.end(), {-10000.0, -10000.0, -10000.0});
                else
                    lab.insert(lab.end(), {95.0 - dl * j - c, -dl / 3 * j * (c == 0), dl / 2 * j * (c == 2)});
            }
        return lab;
    }
    void GiveReadings(const std::vector<double>& lab)
    {
        const int n = static_cast<int>(lab.size() / 3);
        double* block = CProofPrintDocCore::AllocMeasured(n);
        ASSERT_NE(block, nullptr);
        std::copy(lab.begin(), lab.end(), block);
        print->SetAcquiredLinearData(n, block);
    }
    // A CMYK page over a made-up chart of steps a channel, with the
    // document's patch list and readings to match, showing its graph.
    CStepsLinearPage& OpenStepsPage(int steps)
    {
        ColorValue* patches = CProofPrintDocCore::AllocPatches(4 * steps);
        EXPECT_NE(patches, nullptr);
        print->SetLinearPatches(4 * steps, CmsSignature::CMYK, patches);
        GiveReadings(RampReadings(4, steps));
        auto made = std::make_unique<CStepsLinearPage>(print, 4 * steps);
        CStepsLinearPage& shown = *made;
        page = std::move(made);
        ShowPage(shown);
        ViewGraph(shown);
        return shown;
    }
    // Either linearization page: the spot or the strip reader's.
    template <class Page>
    void ViewGraph(Page& p)
    {
        wxWindow* radio = p.GetSafeWindow()->FindWindow(CReadPatchesDlg::IDC_VIEW_GRAPH);
        ASSERT_NE(radio, nullptr);
        ASSERT_TRUE(PointerClick(radio, wxPoint(6, radio->GetClientSize().y / 2)));
        PumpEvents(300ms);
        ASSERT_TRUE(p.GetGraphPanel().GetCurves()->IsShownOnScreen());
    }
    // Clicks the middle of a grid cell.
    bool ClickCell(CGridCtrl* grid, int row, int col)
    {
        grid->EnsureVisible(row, col);
        PumpEvents();
        GridRect r{};
        if (!grid->GetCellRect(row, col, r))
            return false;
        const bool clicked = PointerClick(grid, wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        PumpEvents();
        return clicked;
    }
    // The engine's step values of a channel, as the set gives them now.
    std::vector<double> EngineSteps(int first, int steps)
    {
        CmsPtr<ICmsPatchSet> set;
        EXPECT_EQ(S_OK, print->GetLinearizationTarget(set.Out()));
        if (!set)
            return {};
        std::int32_t n = 0;
        double* values = nullptr;
        EXPECT_EQ(S_OK, set->GetStepValues(first, steps, &n, &values));
        std::vector<double> out(values, values + n);
        CmsTaskFree(values);
        return out;
    }
    std::vector<double> DocumentReadings()
    {
        int count = 0;
        double* block = nullptr;
        print->GetAcquiredLinearData(&count, &block);
        return block ? std::vector<double>(block, block + 3 * count) : std::vector<double>();
    }
    // The document holds the 11-step readings of the channels and the
    // engine's set their cumulative differences.
    void ExpectHandedOver(const std::vector<double>& lab, int channels = 4)
    {
        EXPECT_EQ(DocumentReadings(), lab);
        for (int c = 0; c < channels; ++c) {
            const std::vector<double> engine = EngineSteps(c * 11, 11);
            const std::vector<double> oracle = CumulativeDeltaE(lab, c * 11, 11);
            ASSERT_EQ(engine.size(), oracle.size());
            for (int j = 0; j < 11; ++j)
                EXPECT_NEAR(engine[j], oracle[j], 1e-6) << c << " " << j;
        }
    }
    // The grid column of a channel against the engine and the curve.
    void ExpectChannel(CLinearGraphPanel& panel, int channel, int steps, const std::vector<double>& lab)
    {
        SCOPED_TRACE(channel);
        CGridCtrl* grid = panel.GetGrid();
        const std::vector<double> engine = EngineSteps(channel * steps, steps);
        ASSERT_EQ(static_cast<int>(engine.size()), steps);
        const std::vector<double> oracle = CumulativeDeltaE(lab, channel * steps, steps);
        std::vector<double> xs(64), ys(64);
        const int points = panel.GetCurves()->GetCurvePoints(channel, xs.data(), ys.data(), 64);
        int lastRead = -1;
        for (int j = 0; j < steps; ++j)
            if (IsReading(lab.data() + 3 * (channel * steps + j)))
                lastRead = j;
        EXPECT_EQ(points, lastRead + 1);
        for (int j = 0; j < steps; ++j) {
            const std::string cell = grid->GetItemText(j + 1, channel);
            if (!IsReading(lab.data() + 3 * (channel * steps + j))) {
                EXPECT_EQ(cell, "") << "step " << j;
                continue;
            }
            EXPECT_EQ(cell, wxString::Format("%.2f", engine[j]).ToStdString()) << "step " << j;
            EXPECT_NEAR(engine[j], oracle[j], 1e-6) << "step " << j;
            EXPECT_NEAR(ys[j], engine[j] / 120.0, 0.002) << "step " << j;
            EXPECT_NEAR(xs[j], static_cast<double>(j) / (steps - 1), 0.002) << "step " << j;
        }
        if (IsReading(lab.data() + 3 * channel * steps)) {
            EXPECT_EQ(grid->GetItemText(1, channel), "0.00");
        }
    }

    // Page 6 of the wizard becomes a strip page over the simulated THRUM,
    // its cable pulled.
    // The document updates a profile of the program's own, linearized with
    // 11 steps, with a new linearization.
    void UpdateLinearizedProfile(const char* folder)
    {
        printertest::BuildOptions options;
        options.level = 5;
        options.tableSize = 9;
        options.linearSteps = 11;
        printertest::SyntheticPrinter printer(4, false, 61);
        const printertest::BuiltProfile built =
            printertest::PrinterBuild(MakeTempDir(folder)).Build(options, printer, "linearized");
        ASSERT_EQ(S_OK, built.hr) << built.error;
        print->SetProfileAction(kActionUpdateProfile);
        print->SetEditProfilePath(built.path.string());
        print->m_bDoReLinearize = 1;
    }
    // The wizard's page of the id becomes the test's own.
    template <class Page>
    Page* ReplaceWizardPage(int id)
    {
        auto& pages = program.WizardPages(kWizardPrinter);
        const int index = program.Shell().GetPageIndex(id, kWizardPrinter);
        EXPECT_GE(index, 0);
        if (index < 0)
            return nullptr;
        delete pages[static_cast<std::size_t>(index)];
        auto* page = new Page(print);
        page->m_bPostShowMessage = true;
        pages[static_cast<std::size_t>(index)] = page;
        return page;
    }
    CStripLinearPage* UseStripPage()
    {
        thrum.PlugInto(usb);
        thrum.PullCable();
        auto& pages = program.WizardPages(kWizardPrinter);
        const int index = program.Shell().GetPageIndex(6, kWizardPrinter);
        EXPECT_GE(index, 0);
        if (index < 0)
            return nullptr;
        delete pages[static_cast<std::size_t>(index)];
        auto* strip = new CStripLinearPage(print, thrum, usb);
        strip->m_bPostShowMessage = true;
        pages[static_cast<std::size_t>(index)] = strip;
        return strip;
    }

    // From the options page to the strip page; the THRUM plugged in, its
    // status window closed, and every strip of the target measured live.
    // Returns the page's readings.
    std::vector<double> ReadEveryStripLive(CStripLinearPage* p, int patches)
    {
        ShowOptionsPage();
        PressNext();
        EXPECT_TRUE(WaitForWork([&] { return Current() == p && p->GetShownCallCount() > 0; }, 20s));
        PumpEvents(100ms);
        EXPECT_EQ(CurrentId(), 6);
        EXPECT_EQ(p->GetMeasuredCount(), patches);
        {
            striptest::CWhenInfoOpen closer({p}, [](CThrumInfMsg& info) {
                PointerClick(FindInstrumentItem(&info, wxID_CANCEL));
                return true;
            }, true);
            thrum.PlugIn();
            EXPECT_TRUE(WaitForWork([&] { return closer.runs >= 1 && !p->IsInfoWindowOpen(); }, 10s));
        }
        EXPECT_TRUE(p->HasDevice());
        EXPECT_TRUE(WaitFor([&] { return p->GetStoredTargetState() == 0; }));
        for (int strip = 1; strip <= thrum.StripCount(); ++strip)
            EXPECT_TRUE(thrum.UserMeasuresStrip(strip)) << strip;
        EXPECT_TRUE(WaitForWork([&] { return p->m_allPatchesRead != 0 && program.NextButton()->IsEnabled(); }, 10s));
        PumpEvents(300ms);
        if (!p->Chart() || p->GetMeasuredCount() != patches)
            return {};
        thrumtest::ExpectReadExactly(p->GetMeasuredValues(), patches, *p->sheet, *p->Chart(), {{0, patches}});
        return std::vector<double>(p->GetMeasuredValues(), p->GetMeasuredValues() + 3 * patches);
    }
    // The completion line of a strip page lies inside the page, clear of
    // every part of the graph, and is wide enough for its text.
    void ExpectCompletionClearOfGraph(CLinearReadPatchesThrumDlg& p, const wxString& text)
    {
        wxWindow* w = p.GetSafeWindow();
        wxWindow* line = w->FindWindow(CReadPatchesThrumDlg::IDC_COMPLETION);
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->IsShown());
        EXPECT_EQ(line->GetLabel(), text);
        const wxRect r = line->GetRect();
        EXPECT_TRUE(wxRect(w->GetClientSize()).Contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_GE(r.width, line->GetTextExtent(text).x);
        EXPECT_GE(r.height, line->GetTextExtent(text).y);
        CLinearGraphPanel& panel = p.GetGraphPanel();
        std::vector<wxWindow*> parts = {panel.GetCurves(), panel.GetGrid(), panel.GetAxisTitle(),
                                        w->FindWindow(CLinearGraphPanel::IDC_TINT_TITLE)};
        for (wxWindow* label : panel.GetTintLabels())
            parts.push_back(label);
        for (wxWindow* label : panel.GetValueLabels())
            parts.push_back(label);
        for (wxWindow* part : parts) {
            ASSERT_NE(part, nullptr);
            if (!part->IsShown())
                continue;
            const wxRect g = part->GetRect();
            EXPECT_FALSE(r.Intersects(g)) << part->GetName() << " at " << g.x << "," << g.y << " " << g.width << "x"
                                          << g.height << "; the line at " << r.x << "," << r.y << " " << r.width
                                          << "x" << r.height;
        }
    }

    std::unique_ptr<HaldenRig> halden;
    std::unique_ptr<CLinearReadPatchesDlg> page;
    std::shared_ptr<CSimUsbTransport> usb = std::make_shared<CSimUsbTransport>();
    CThrumSimulator thrum;
};

} // namespace

TEST_F(LinearPages, CmykTargetPrintedAndReadOnTheTable)
{
    print->m_nSpectroDevice = kInstrumentMarvotab;
    ShowOptionsPage();
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    std::string why;
    std::shared_ptr<const CPrintedSheetFile> printed = CPrintedSheetFile::Open(JobFolder().string(), &why);
    ASSERT_TRUE(printed) << why;

    HaldenSimOptions options;
    options.mode = HaldenSimMode::ReflectiveTable;
    // The instrument's own time-outs: nothing here is silent, and a loaded
    // machine must not make a working reply late.
    halden = std::make_unique<HaldenRig>(options, CommTimeouts{});
    auto table = std::make_unique<CTableLinearPage>(print, *halden, [printed](const IPatchChart& chart) {
        auto* laidOut = dynamic_cast<const CPatchChart*>(&chart);
        EXPECT_NE(laidOut, nullptr);
        double left = 0, top = 0;
        if (laidOut)
            laidOut->GetPictureOrigin(&left, &top);
        // The table's user shows it the printed target (the locate page's work).
        return laidOut ? std::make_shared<CLaidOutSheet>(printed, left, top) : nullptr;
    });
    CTableLinearPage& p = *table;
    page = std::move(table);
    ShowPage(p);
    EXPECT_EQ(program.TitleText(), "Read Linear Patches");
    ASSERT_EQ(p.GetMeasuredCount(), 44);
    ASSERT_NO_FATAL_FAILURE(ExpectTableReadsEveryStep(p));
    PumpEvents(300ms);
    const std::vector<double> lab(p.GetMeasuredValues(), p.GetMeasuredValues() + 3 * 44);
    for (int i = 0; i < 44; ++i)
        ASSERT_TRUE(IsReading(lab.data() + 3 * i)) << i;
    // Each channel's ramp runs from paper to full ink.
    for (int c = 0; c < 4; ++c) {
        const double* paper = lab.data() + 3 * c * 11;
        const double* full = lab.data() + 3 * (c * 11 + 10);
        EXPECT_GT(std::hypot(paper[0] - full[0], paper[1] - full[1], paper[2] - full[2]), 40) << "channel " << c;
    }

    ViewGraph(p);
    CLinearGraphPanel& panel = p.GetGraphPanel();
    CGridCtrl* grid = panel.GetGrid();
    ASSERT_NE(grid, nullptr);
    SaveWindowPng(p.GetSafeWindow(), "linear-cmyk-graph");
    ASSERT_EQ(grid->GetRowCount(), 12);
    ASSERT_EQ(grid->GetColumnCount(), 4);
    for (int c = 1; c < 4; ++c)
        EXPECT_NEAR(grid->GetColumnWidth(c), grid->GetColumnWidth(0), 3) << c;
    const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grid->GetItemText(0, c), names[c]);
        ExpectChannel(panel, c, 11, lab);
        // The curve in the colourant's colour, made lighter.
        std::string name;
        ColorValue colour{};
        ASSERT_TRUE(print->GetColorantInfo(PT_CMYKPrinter, c, &name, &colour));
        unsigned char rgb[3];
        print->LabToDisplayRGB(rgb, colour);
        EXPECT_EQ(panel.GetCurves()->GetCurve(c)->m_crColor, CLinearGraphPanel::CurveColorOf(rgb, false));
        EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(c));
    }
    // The value axis runs to 120, the tint axis from 0 in tenths.
    EXPECT_EQ(panel.GetValueLabels().back()->GetLabel(), "120");
    EXPECT_EQ(panel.GetValueLabels().front()->GetLabel(), "10");
    EXPECT_EQ(panel.GetTintLabels()[9]->GetLabel(), "90");
    EXPECT_TRUE(panel.GetAxisTitle()->IsShownOnScreen());

    // A heading click hides the channel and takes its highlight; a second shows it again.
    ASSERT_TRUE(ClickCell(grid, 0, 1));
    EXPECT_FALSE(panel.GetCurves()->IsCurveVisible(1));
    EXPECT_EQ(grid->GetCell(0, 1)->GetBackColor(), kGridDefaultColor);
    EXPECT_EQ(grid->GetCell(0, 0)->GetBackColor(), panel.GetHeadingHighlight());
    SaveWindowPng(p.GetSafeWindow(), "linear-cmyk-magenta-hidden");
    ASSERT_TRUE(ClickCell(grid, 0, 1));
    EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(1));
    EXPECT_EQ(grid->GetCell(0, 1)->GetBackColor(), panel.GetHeadingHighlight());
    // A value cell changes nothing.
    ASSERT_TRUE(ClickCell(grid, 5, 2));
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(c));

    // Leaving hands the readings to the document and the engine's set.
    program.ShowPage(nullptr);
    PumpEvents();
    ExpectHandedOver(lab);
}

TEST_F(LinearPages, SixChannelTargetRepeatsTheFirstColumnsWidths)
{
    UseType(PT_Hexachrome);
    ASSERT_TRUE(print->SetColorantInfo(PT_Hexachrome, 4, "Hexachrome Orange"));
    print->m_nSpectroDevice = kInstrumentMarvotab;
    ShowOptionsPage();
    // Six inks do not go through the virtual printer: a sheet printed from
    // the page's chart stands in, each channel a ramp of CMYK mixtures.
    const IPatchChart* chart = dynamic_cast<CPatchChart*>(print->GetLinearChart());
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->GetPatchCount(0), 66);
    std::vector<std::array<double, 4>> cmyk;
    for (const auto& ink : kChannelInks)
        for (int j = 0; j < 11; ++j)
            cmyk.push_back({ink[0] * j * 10, ink[1] * j * 10, ink[2] * j * 10, ink[3] * j * 10});

    HaldenSimOptions simOptions;
    simOptions.mode = HaldenSimMode::ReflectiveTable;
    // The instrument's own time-outs: nothing here is silent, and a loaded
    // machine must not make a working reply late.
    halden = std::make_unique<HaldenRig>(simOptions, CommTimeouts{});
    auto table = std::make_unique<CTableLinearPage>(print, *halden, [cmyk](const IPatchChart& pageChart) {
        std::string why;
        std::shared_ptr<const IPrintedSheet> sheet = CChartSheet::Create(pageChart, cmyk, ChartSheetOptions{}, &why);
        EXPECT_TRUE(sheet) << why;
        return sheet;
    });
    CTableLinearPage& p = *table;
    page = std::move(table);
    ShowPage(p);
    ASSERT_NO_FATAL_FAILURE(ExpectTableReadsEveryStep(p));
    PumpEvents(300ms);
    const std::vector<double> lab(p.GetMeasuredValues(), p.GetMeasuredValues() + 3 * 66);
    ViewGraph(p);
    CLinearGraphPanel& panel = p.GetGraphPanel();
    CGridCtrl* grid = panel.GetGrid();
    SaveWindowPng(p.GetSafeWindow(), "linear-six-channel-graph");
    ASSERT_EQ(grid->GetColumnCount(), 6);
    ASSERT_EQ(grid->GetRowCount(), 12);
    // Four columns fill the grid; the fifth and sixth repeat the first two.
    EXPECT_EQ(grid->GetColumnWidth(4), grid->GetColumnWidth(0));
    EXPECT_EQ(grid->GetColumnWidth(5), grid->GetColumnWidth(1));
    const int four = grid->GetColumnWidth(0) + grid->GetColumnWidth(1) + grid->GetColumnWidth(2) + grid->GetColumnWidth(3);
    EXPECT_LE(four, grid->GetClientSize().x);
    EXPECT_GT(four, grid->GetClientSize().x - 40);
    EXPECT_EQ(grid->GetItemText(0, 4), " Orange");
    EXPECT_EQ(grid->GetItemText(0, 5), "Green");
    for (int c = 0; c < 6; ++c) {
        ExpectChannel(panel, c, 11, lab);
        EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(c));
    }
    // The sixth channel's heading, scrolled into view, hides its curve.
    ASSERT_TRUE(ClickCell(grid, 0, 5));
    EXPECT_FALSE(panel.GetCurves()->IsCurveVisible(5));
    EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(4));
    SaveWindowPng(p.GetSafeWindow(), "linear-six-channel-green-hidden");
}

TEST_F(LinearPages, CmykTargetPrintedAndReadOnTheScanningReader)
{
    // The program's own simulation: the target printed on the virtual
    // printer, read by the simulated scanning reader on USB.
    WriteProfileInt("Simulation", "Instruments", 1);
    print->m_nSpectroDevice = kInstrumentRovak;
    print->m_nSpectroPort = 5;
    using CScannerLinearPage = CScannerReadingPage<CLinearReadPatchesDlg>;
    CScannerLinearPage* p = ReplaceWizardPage<CScannerLinearPage>(5);
    ASSERT_NE(p, nullptr);
    ShowOptionsPage();
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return Current() == p && p->GetShownCallCount() > 0; }, 20s));
    ASSERT_EQ(p->GetMeasuredCount(), 44);
    const IPatchChart* chart = p->m_pChart;
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->GetPageCount(), 1);

    // The reader holds the page. The user lays the printed target on it
    // askew: the reader cannot find it, the user is told and stops.
    ASSERT_TRUE(WaitForWork([&] { return p->Uploads() >= 1; }, 20s));
    CRovakSimulator* reader = p->Reader();
    ASSERT_NE(reader, nullptr);
    wxWindow* connect = p->GetSafeWindow()->FindWindow(CReadPatchesDlg::IDC_RESUME);
    {
        readtest::CPromptAnswer stop(wxID_CANCEL, "linear-scanner-failed-scan");
        reader->ChangeOptions([](RovakSimOptions& o) { o.marksHidden = true; });
        ASSERT_TRUE(reader->UserScansPage(0));
        ASSERT_TRUE(WaitForWork([&] { return stop.Done(); }, 10s));
        EXPECT_EQ(stop.Text(), "Error reading from device.\n\nthe Rovak reported \"E07 alignment marks not found\"");
    }
    ASSERT_TRUE(WaitForWork([&] { return p->GetReadingState()->m_threadRunning.load() == 0 && connect->IsEnabled(); }, 5s));
    EXPECT_EQ(connect->GetLabel(), "Connect");
    EXPECT_FALSE(program.NextButton()->IsEnabled());

    // Connect sends the page again; laid on straight, it is read completely.
    ASSERT_TRUE(PointerClick(connect));
    ASSERT_TRUE(WaitForWork([&] { return p->Connections() == 2 && p->Uploads() >= 1; }, 20s));
    reader = p->Reader();
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->UserScansPage(0));
    ASSERT_TRUE(WaitForWork([&] { return program.NextButton()->IsEnabled(); }, 20s));
    // The reading ends, Connect is back; the page was sent once.
    ASSERT_TRUE(WaitForWork([&] { return p->GetReadingState()->m_threadRunning.load() == 0 && connect->IsEnabled(); }, 5s));
    EXPECT_EQ(p->Uploads(), 1);
    PumpEvents(300ms);
    SaveWindowPng(program.MainFrame(), "linear-scanner-read");

    // Every step is what the printer put on its paper there, and each
    // channel's ramp runs from paper to full ink.
    const auto printed = std::dynamic_pointer_cast<const CPrintedSheetFile>(p->Printed());
    ASSERT_NE(printed, nullptr);
    const std::vector<double> lab(p->GetMeasuredValues(), p->GetMeasuredValues() + 3 * 44);
    // The Letter sheet the printer loads leaves the picture within a
    // millimetre of the chart's place; the readings are still checked there.
    printedwalk::PrintedTargetWalk::ExpectReadAsPrinted(chart, *printed, lab, 44, 0.006, false);
    for (int c = 0; c < 4; ++c) {
        const double* paper = lab.data() + 3 * c * 11;
        const double* full = lab.data() + 3 * (c * 11 + 10);
        EXPECT_GT(std::hypot(paper[0] - full[0], paper[1] - full[1], paper[2] - full[2]), 40) << "channel " << c;
    }
    ViewGraph(*p);
    for (int c = 0; c < 4; ++c)
        ExpectChannel(p->GetGraphPanel(), c, 11, lab);
    SaveWindowPng(program.MainFrame(), "linear-scanner-graph");
    PressNext();
    EXPECT_TRUE(WaitForWork([&] { return CurrentId() == 7; }, 10s));
    ExpectHandedOver(lab);
}

TEST_F(LinearPages, StepsReadOutOfOrderLeaveGapsAndNextGoesToTheColourTarget)
{
    // Cyan read at steps 0-2, 5 and 7 only; the other channels in full.
    const std::vector<double> lab = RampReadings(4, 11, {3, 4, 6, 8, 9, 10});
    ShowOptionsPage();
    GiveReadings(lab);
    CLinearReadPatchesDlg* p = NextToReadingPage();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CurrentId(), 5);
    ASSERT_EQ(p->GetMeasuredCount(), 44);
    ViewGraph(*p);
    CLinearGraphPanel& panel = p->GetGraphPanel();
    SaveWindowPng(p->GetSafeWindow(), "linear-out-of-order");
    for (int c = 0; c < 4; ++c)
        ExpectChannel(panel, c, 11, lab);
    // The curve runs flat across the gap.
    std::vector<double> xs(16), ys(16);
    ASSERT_EQ(panel.GetCurves()->GetCurvePoints(0, xs.data(), ys.data(), 16), 8);
    EXPECT_EQ(ys[3], ys[2]);
    EXPECT_EQ(ys[4], ys[2]);
    EXPECT_GT(ys[5], ys[4]);
    EXPECT_EQ(ys[6], ys[5]);

    // Not every patch is read: Next stays off. Back goes to the options page.
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    PressBack();
    EXPECT_EQ(CurrentId(), 3);
    // With every patch read Next leads to the colour target's options.
    GiveReadings(RampReadings(4, 11));
    p = NextToReadingPage();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitFor([&] { return program.NextButton()->IsEnabled(); }));
    PressNext();
    EXPECT_TRUE(WaitForWork([&] { return CurrentId() == 7; }, 20s));
    EXPECT_EQ(DocumentReadings(), RampReadings(4, 11));
}

TEST_F(LinearPages, OnlyTheFirst41StepsAreListedAndOneStepMakesNoCurve)
{
    // 50 steps a channel: the grid has a row for each, values for 41.
    print->SetLinearSteps(41);
    CStepsLinearPage& p = OpenStepsPage(50);
    ASSERT_EQ(p.GetMeasuredCount(), 200);
    CLinearGraphPanel& panel = p.GetGraphPanel();
    CGridCtrl* grid = panel.GetGrid();
    ASSERT_EQ(grid->GetRowCount(), 51);
    // The engine's 41-step set reaches the first three channels' 41 steps
    // at their places (patch 50 c on); the fourth runs past its end and
    // stays empty.
    std::vector<double> xs(64), ys(64);
    EXPECT_EQ(grid->GetItemText(1, 0), "0.00");
    for (int c = 0; c < 4; ++c) {
        const std::vector<double> engine = EngineSteps(c * 50, 41);
        const bool inSet = engine.size() == 41u;
        EXPECT_EQ(inSet, c < 3) << c;
        EXPECT_EQ(panel.GetCurves()->GetCurvePoints(c, xs.data(), ys.data(), 64), inSet ? 41 : 0) << c;
        for (int j : {0, 40})
            EXPECT_EQ(grid->GetItemText(j + 1, c), inSet ? wxString::Format("%.2f", engine[j]).ToStdString() : "")
                << c << " " << j;
        EXPECT_EQ(grid->GetItemText(42, c), "") << c;
        EXPECT_EQ(grid->GetItemText(50, c), "") << c;
    }
    panel.GetCurves()->GetCurvePoints(0, xs.data(), ys.data(), 64);
    EXPECT_DOUBLE_EQ(xs[40], 1.0);
    SaveWindowPng(p.GetSafeWindow(), "linear-fifty-steps");
    program.ShowPage(nullptr);
    PumpEvents();

    // One step a channel: its value is listed, no curve is drawn.
    CStepsLinearPage& one = OpenStepsPage(1);
    ASSERT_EQ(one.GetGraphPanel().GetGrid()->GetRowCount(), 2);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(one.GetGraphPanel().GetCurves()->GetPointCount(c), 0) << c;
        EXPECT_EQ(one.GetGraphPanel().GetGrid()->GetItemText(1, c),
                  wxString::Format("%.2f", EngineSteps(c, 1).at(0)).ToStdString())
            << c;
    }
    SaveWindowPng(one.GetSafeWindow(), "linear-one-step");
}

TEST_F(LinearPages, RelinearizingShowsThePreviousCurvesAndTheDifference)
{
    // A profile of the program's own, linearized with 11 steps.
    ASSERT_NO_FATAL_FAILURE(UpdateLinearizedProfile("linear-relinearize"));

    // The stored readings, and new ones that moved: channel 0's odd steps
    // 1.5 lighter, channel 2's step 4 not read.
    CmsPtr<ICmsUnknown> object;
    ASSERT_EQ(S_OK, print->GetLinearizationCurveData(object.Out()));
    CmsPtr<ICmsCurveData> data;
    ASSERT_EQ(S_OK, CmsQueryRequired(object.Get(), IID_ICmsCurveData, data));
    std::int32_t total = 0;
    ASSERT_EQ(S_OK, data->GetCount(&total));
    ASSERT_EQ(total, 44);
    std::vector<double> stored(3 * 44), lab(3 * 44);
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ(S_OK, data->GetLab(i, stored.data() + 3 * i));
    lab = stored;
    for (int j = 1; j < 11; j += 2)
        lab[3 * j] += 1.5;
    for (int k = 0; k < 3; ++k)
        lab[3 * (22 + 4) + k] = -10000;
    ShowOptionsPage();
    GiveReadings(lab);
    CLinearReadPatchesDlg* p = NextToReadingPage();
    ASSERT_NE(p, nullptr);
    ViewGraph(*p);
    CLinearGraphPanel& panel = p->GetGraphPanel();
    ASSERT_TRUE(panel.IsRelinearizing());
    wxWindow* current = p->GetSafeWindow()->FindWindow(CLinearGraphPanel::IDC_VIEW_CURRENT);
    wxWindow* difference = p->GetSafeWindow()->FindWindow(CLinearGraphPanel::IDC_VIEW_DIFFERENCE);
    ASSERT_TRUE(current && difference);
    ASSERT_TRUE(difference->IsShownOnScreen());
    SaveWindowPng(p->GetSafeWindow(), "linear-relinearize-current");

    // The previous curves: the stored values / 120, darker and wider.
    CCurveWindow* curves = panel.GetCurves();
    std::vector<double> xs(64), ys(64);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(curves->IsCurveVisible(4 + c));
        ASSERT_EQ(curves->GetCurvePoints(4 + c, xs.data(), ys.data(), 64), 11);
        const std::vector<double> previous = CumulativeDeltaE(stored, 11 * c, 11);
        for (int j = 0; j < 11; ++j)
            EXPECT_NEAR(ys[j], previous[j] / 120, 0.002) << j;
        std::string name;
        ColorValue colour{};
        ASSERT_TRUE(print->GetColorantInfo(PT_Existing, c, &name, &colour));
        unsigned char rgb[3];
        print->LabToDisplayRGB(rgb, colour);
        EXPECT_EQ(curves->GetCurve(4 + c)->m_crColor, CLinearGraphPanel::CurveColorOf(rgb, true));
    }

    // The difference view: distances to the stored readings, the axis to 60.
    ASSERT_TRUE(PointerClick(difference, wxPoint(6, difference->GetClientSize().y / 2)));
    PumpEvents(300ms);
    ASSERT_TRUE(panel.IsDifferenceView());
    SaveWindowPng(p->GetSafeWindow(), "linear-relinearize-difference");
    EXPECT_EQ(p->GetSafeWindow()->FindWindow(CLinearGraphPanel::IDC_AXIS_TEXT)->GetLabel(), "DeltaE");
    EXPECT_EQ(panel.GetValueLabels().back()->GetLabel(), "60");
    EXPECT_EQ(panel.GetValueLabels().front()->GetLabel(), "5");
    CGridCtrl* grid = panel.GetGrid();
    for (int c = 0; c < 4; ++c) {
        EXPECT_FALSE(curves->IsCurveVisible(4 + c)) << c;
        EXPECT_TRUE(curves->IsCurveVisible(c)) << c;
    }
    for (int j = 0; j < 11; ++j) {
        EXPECT_EQ(grid->GetItemText(j + 1, 0), j % 2 ? "1.50" : "0.00") << j;
        EXPECT_EQ(grid->GetItemText(j + 1, 1), "0.00") << j;
        // The unread step shows 0 and the curve runs flat across it.
        EXPECT_EQ(grid->GetItemText(j + 1, 2), "0.00") << j;
    }
    ASSERT_EQ(curves->GetCurvePoints(0, xs.data(), ys.data(), 64), 11);
    EXPECT_NEAR(ys[1], 1.5 / 60, 0.002);
    EXPECT_NEAR(ys[2], 0, 0.002);

    // Back to the current view; with every patch read Next goes to the build page.
    ASSERT_TRUE(PointerClick(current, wxPoint(6, current->GetClientSize().y / 2)));
    PumpEvents(300ms);
    EXPECT_FALSE(panel.IsDifferenceView());
    EXPECT_EQ(panel.GetValueLabels().back()->GetLabel(), "120");
    EXPECT_TRUE(curves->IsCurveVisible(4));
    EXPECT_EQ(grid->GetItemText(5, 2), "");
    PressBack();
    lab = stored;
    lab[3 * 5] += 1.5;
    GiveReadings(lab);
    p = NextToReadingPage();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitFor([&] { return program.NextButton()->IsEnabled(); }));
    PressNext();
    EXPECT_TRUE(WaitForWork([&] { return CurrentId() == 13; }, 20s));
}

TEST_F(LinearPages, CmykTargetReadOnTheStripReaderWithLiveStrips)
{
    print->m_nSpectroDevice = kInstrumentThrum;
    CStripLinearPage* p = UseStripPage();
    ASSERT_NE(p, nullptr);
    ShowOptionsPage();
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return Current() == p && p->GetShownCallCount() > 0; }, 20s));
    PumpEvents(100ms);
    EXPECT_EQ(CurrentId(), 6);
    EXPECT_EQ(program.TitleText(), "Read Linear Patches");
    ASSERT_EQ(p->GetMeasuredCount(), 44);
    EXPECT_FALSE(p->IsTwoPart());
    // Nothing read, no instrument: the Target ID prompt, without the view buttons.
    wxWindow* w = p->GetSafeWindow();
    EXPECT_TRUE(w->FindWindow(CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE)->IsShown());
    EXPECT_FALSE(w->FindWindow(CReadPatchesDlg::IDC_VIEW_DATA)->IsShown());
    EXPECT_FALSE(w->FindWindow(CReadPatchesDlg::IDC_VIEW_GRAPH)->IsShown());
    SaveWindowPng(program.MainFrame(), "linear-strip-target-id");

    // Plugged in: connected; the status window is closed with its button.
    {
        striptest::CWhenInfoOpen closer({p}, [](CThrumInfMsg& info) {
            PointerClick(FindInstrumentItem(&info, wxID_CANCEL));
            return true;
        }, true);
        thrum.PlugIn();
        ASSERT_TRUE(WaitForWork([&] { return closer.runs >= 1 && !p->IsInfoWindowOpen(); }, 10s));
    }
    ASSERT_TRUE(p->HasDevice());
    // The instrument holds this page's target: the picture and the view buttons come back.
    ASSERT_TRUE(WaitFor([&] { return p->GetStoredTargetState() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return w->FindWindow(CReadPatchesDlg::IDC_VIEW_GRAPH)->IsShown(); }));
    EXPECT_TRUE(w->FindWindow(CReadPatchesDlg::IDC_PREVIEW)->IsShown());

    // Live strips, last first.
    const int strips = thrum.StripCount();
    ASSERT_GT(strips, 0);
    for (int strip = strips; strip >= 1; --strip)
        ASSERT_TRUE(thrum.UserMeasuresStrip(strip)) << strip;
    ASSERT_TRUE(WaitForWork([&] { return p->m_allPatchesRead != 0 && program.NextButton()->IsEnabled(); }, 10s));
    PumpEvents(300ms);
    ASSERT_NE(p->Chart(), nullptr);
    thrumtest::ExpectReadExactly(p->GetMeasuredValues(), 44, *p->sheet, *p->Chart(), {{0, 44}});
    const std::vector<double> lab(p->GetMeasuredValues(), p->GetMeasuredValues() + 3 * 44);

    // The graph: a column of step values per ink, as the engine gives them.
    ViewGraph(*p);
    CLinearGraphPanel& panel = p->GetGraphPanel();
    CGridCtrl* grid = panel.GetGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(w->FindWindow(CReadPatchesDlg::IDC_PREVIEW)->IsShown());
    SaveWindowPng(program.MainFrame(), "linear-strip-graph");
    ExpectCompletionClearOfGraph(*p, "Target complete!");
    ASSERT_EQ(grid->GetRowCount(), 12);
    ASSERT_EQ(grid->GetColumnCount(), 4);
    for (int c = 0; c < 4; ++c)
        ExpectChannel(panel, c, 11, lab);
    EXPECT_GT(std::stod(grid->GetItemText(11, 0)), 20.0);

    // Next: the THRUM still holds the strips. Cancel stays on the page.
    bool flagged = false;
    auto cancel = std::make_unique<striptest::CWhenDialog<CClearVansaWarnDlg>>([&](CClearVansaWarnDlg& d) {
        flagged = p->IsWarningShown();
        SaveWindowPng(&d, "linear-strip-clear-warning");
        PointerClick(d.FindWindow(wxID_CANCEL));
    });
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return cancel->runs == 1 && !printerwizard::ShownDialog<CClearVansaWarnDlg>(); }, 5s));
    PumpEvents(100ms);
    EXPECT_TRUE(flagged);
    EXPECT_FALSE(p->IsWarningShown());
    EXPECT_EQ(Current(), p);
    EXPECT_EQ(thrum.StoredStripCount(), strips);

    // Clear empties the THRUM and goes on to the colour target's options;
    // the readings are the document's.
    auto clear = std::make_unique<striptest::CWhenDialog<CClearVansaWarnDlg>>(
        [](CClearVansaWarnDlg& d) { PointerClick(d.FindWindow(wxID_OK)); });
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return clear->runs == 1 && CurrentId() == 7; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return thrum.StoredStripCount() == 0; }));
    ExpectHandedOver(lab);
}

TEST_F(LinearPages, StripPageTakesTheDocumentsReadingsAndGoesOnWithoutAnInstrument)
{
    // Cyan's steps 3 and 4 unread: Next stays off, Back goes to the options.
    print->m_nSpectroDevice = kInstrumentThrum;
    CStripLinearPage* p = UseStripPage();
    ASSERT_NE(p, nullptr);
    ShowOptionsPage();
    GiveReadings(RampReadings(4, 11, {3, 4}));
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return Current() == p && p->GetShownCallCount() > 0; }, 20s));
    PumpEvents(100ms);
    ASSERT_EQ(p->GetMeasuredCount(), 44);
    const std::vector<double> partly(p->GetMeasuredValues(), p->GetMeasuredValues() + 3 * 44);
    EXPECT_EQ(partly, RampReadings(4, 11, {3, 4}));
    // Something is read: no Target ID prompt, the view buttons are there.
    EXPECT_FALSE(p->GetSafeWindow()->FindWindow(CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE)->IsShown());
    ViewGraph(*p);
    for (int c = 0; c < 4; ++c)
        ExpectChannel(p->GetGraphPanel(), c, 11, partly);
    SaveWindowPng(program.MainFrame(), "linear-strip-document-readings");
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    PressBack();
    EXPECT_TRUE(WaitFor([&] { return CurrentId() == 3; }));
    EXPECT_EQ(DocumentReadings(), partly);

    // Every patch read and no instrument: Next goes on with no question.
    GiveReadings(RampReadings(4, 11));
    striptest::CWhenDialog<CClearVansaWarnDlg> never([](CClearVansaWarnDlg& d) { d.EndModal(wxID_CANCEL); });
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return Current() == p && program.NextButton()->IsEnabled(); }, 20s));
    EXPECT_FALSE(p->HasDevice());
    PressNext();
    EXPECT_TRUE(WaitForWork([&] { return CurrentId() == 7; }, 10s));
    EXPECT_EQ(never.runs, 0);
    ExpectHandedOver(RampReadings(4, 11));
}

TEST_F(LinearPages, SixChannelTargetReadOnTheStripReader)
{
    UseType(PT_Hexachrome);
    print->m_nSpectroDevice = kInstrumentThrum;
    CStripLinearPage* p = UseStripPage();
    ASSERT_NE(p, nullptr);
    const std::vector<double> lab = ReadEveryStripLive(p, 66);
    ASSERT_EQ(lab.size(), 3u * 66);

    // Six columns of step values and six curves, each channel's as the engine gives them.
    ViewGraph(*p);
    CLinearGraphPanel& panel = p->GetGraphPanel();
    CGridCtrl* grid = panel.GetGrid();
    ASSERT_NE(grid, nullptr);
    SaveWindowPng(program.MainFrame(), "linear-strip-six-channel-graph");
    ExpectCompletionClearOfGraph(*p, "Target complete!");
    ASSERT_EQ(grid->GetColumnCount(), 6);
    ASSERT_EQ(grid->GetRowCount(), 12);
    for (int c = 0; c < 6; ++c) {
        ExpectChannel(panel, c, 11, lab);
        EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(c)) << c;
        // Every ramp climbs from paper to full ink.
        EXPECT_GT(std::stod(grid->GetItemText(11, c)), 20.0) << c;
    }
    // The sixth channel's heading, scrolled into view, hides its curve only.
    ASSERT_TRUE(ClickCell(grid, 0, 5));
    EXPECT_FALSE(panel.GetCurves()->IsCurveVisible(5));
    EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(4));
    SaveWindowPng(program.MainFrame(), "linear-strip-six-channel-sixth-hidden");

    // Leaving with the THRUM cleared: all six channels reach the document and the engine.
    auto clear = std::make_unique<striptest::CWhenDialog<CClearVansaWarnDlg>>(
        [](CClearVansaWarnDlg& d) { PointerClick(d.FindWindow(wxID_OK)); });
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return clear->runs == 1 && CurrentId() == 7; }, 10s));
    ExpectHandedOver(lab, 6);
}

TEST_F(LinearPages, StripPageRelinearizingGoesToTheBuildPageAndBackWithDontClearKeepingEverything)
{
    // A profile of the program's own, linearized with 11 steps, updated with a new linearization.
    ASSERT_NO_FATAL_FAILURE(UpdateLinearizedProfile("linear-strip-relinearize"));
    print->m_nSpectroDevice = kInstrumentThrum;
    CStripLinearPage* p = UseStripPage();
    ASSERT_NE(p, nullptr);
    const std::vector<double> lab = ReadEveryStripLive(p, 44);
    ASSERT_EQ(lab.size(), 3u * 44);
    const int strips = thrum.StripCount();
    EXPECT_EQ(thrum.StoredStripCount(), strips);

    // The graph shows the profile's previous curves beside the new ones.
    ViewGraph(*p);
    CLinearGraphPanel& panel = p->GetGraphPanel();
    ASSERT_TRUE(panel.IsRelinearizing());
    wxWindow* difference = p->GetSafeWindow()->FindWindow(CLinearGraphPanel::IDC_VIEW_DIFFERENCE);
    ASSERT_NE(difference, nullptr);
    EXPECT_TRUE(difference->IsShownOnScreen());
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(c)) << c;
        EXPECT_TRUE(panel.GetCurves()->IsCurveVisible(4 + c)) << c;
        EXPECT_EQ(panel.GetCurves()->GetPointCount(4 + c), 11) << c;
        ExpectChannel(panel, c, 11, lab);
    }
    SaveWindowPng(program.MainFrame(), "linear-strip-relinearize");
    ExpectCompletionClearOfGraph(*p, "Target complete!");

    // Next: the THRUM still holds the strips. "Don't Clear" goes on to the
    // profile build and leaves them in the THRUM; the readings are the document's.
    bool flagged = false;
    auto dontClear = std::make_unique<striptest::CWhenDialog<CClearVansaWarnDlg>>([&](CClearVansaWarnDlg& d) {
        flagged = p->IsWarningShown();
        PointerClick(d.FindWindow(CClearVansaWarnDlg::IDC_DONT_CLEAR));
    });
    thrum.ClearCommands();
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return dontClear->runs == 1 && CurrentId() == 13; }, 20s));
    EXPECT_TRUE(flagged);
    EXPECT_EQ(thrum.StoredStripCount(), strips);
    for (const std::string& c : thrum.Commands())
        EXPECT_EQ(c.find("99CD"), std::string::npos) << c;
    EXPECT_EQ(DocumentReadings(), lab);

    // Back from the build page returns to this page, its readings kept; the
    // THRUM is still attached, so its status window opens again.
    striptest::CWhenInfoOpen closer({p}, [](CThrumInfMsg& info) {
        PointerClick(FindInstrumentItem(&info, wxID_CANCEL));
        return true;
    }, true);
    PressBack();
    ASSERT_TRUE(WaitForWork([&] { return Current() == p && p->GetSafeWindow() && p->GetShownCallCount() > 0; }, 20s));
    ASSERT_TRUE(WaitForWork([&] { return closer.runs >= 1 && !p->IsInfoWindowOpen(); }, 10s));
    PumpEvents(300ms);
    EXPECT_EQ(CurrentId(), 6);
    ASSERT_EQ(p->GetMeasuredCount(), 44);
    EXPECT_EQ(std::vector<double>(p->GetMeasuredValues(), p->GetMeasuredValues() + 3 * 44), lab);
    EXPECT_TRUE(WaitFor([&] { return program.NextButton()->IsEnabled(); }));
    SaveWindowPng(program.MainFrame(), "linear-strip-relinearize-back");
}
