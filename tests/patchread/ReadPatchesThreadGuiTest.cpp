// The reading page with its measuring thread on the test's own X server: a
// simulated x-y table reads a printed CMYK target (FOGRA39L sets through the
// reference profile, with print noise) to the end, the user holds and
// releases it, chooses another patch, and leaves the page mid-reading.
// The rig header relies on the services and clock being declared first.
#include "instruments/InstrumentServices.h"
#include "platform/WaitClock.h"
#include "tests/instruments/HaldenRig.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "app/ProofView.h"
#include "controls/grid/GridCtrl.h"
#include "instruments/InstrumentIds.h"
#include "instruments/sim/ChartSheet.h"
#include "instruments/sim/GridPatchChart.h"

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

namespace {

// The first n FOGRA39L sets on pages of rows x perRow patches, printed
// through the reference profile with noise.
struct PrintedTarget
{
    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;

    PrintedTarget(long n, int rows, int perRow)
    {
        cmyk = LoadFogra39Cmyk();
        EXPECT_GE(cmyk.size(), static_cast<std::size_t>(n));
        cmyk.resize(static_cast<std::size_t>(n));
        CGridPatchChart::Layout layout = TwoPageLayout(n);
        layout.rowsPerPage = rows;
        layout.patchesPerRow = perRow;
        chart = std::make_unique<CGridPatchChart>(layout);
        ChartSheetOptions options;
        options.noise = 0.15;
        options.seed = 5;
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, options, &why);
        EXPECT_TRUE(sheet) << why;
    }
};

// CMYK in percent as 16-bit device records.
std::vector<ColorValue> CmykRecords(const std::vector<std::array<double, 4>>& cmyk)
{
    std::vector<ColorValue> patches(cmyk.size());
    for (std::size_t i = 0; i < cmyk.size(); ++i) {
        patches[i] = ColorValue{};
        patches[i].kind = ColorKind::Cmyk16;
        for (int k = 0; k < 4; ++k)
            ColorValueSet16(patches[i], k, static_cast<std::uint16_t>(std::lround(cmyk[i][k] / 100.0 * 65535)));
    }
    return patches;
}

// The test page whose driver measures the simulated table.
class CTablePage : public CTestReadPage
{
public:
    CTablePage(CProofPrintDoc* print, const IPatchChart* chart, std::vector<ColorValue> patches, HaldenRig& rig)
        : CTestReadPage(print, chart, std::move(patches)), m_rig(rig)
    {
        m_measures = true;
    }
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int id, int port) override
    {
        InstrumentServices services = m_rig.services;
        services.prompts = &m_rig.prompts;
        return CreateSpectroPhotometer(id, port, services);
    }
    IPromptService& Prompts() override { return m_rig.prompts; }

private:
    HaldenRig& m_rig;
};

class ReadPageThread : public printerwizard::PrinterPages
{
protected:
    ReadPageThread() : PrinterPages("readpage-thread") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        print->SetProfileAction(kActionNewProfile);
        print->SetPrinterType(PT_CMYKPrinter);
        print->m_bScrambleColor = 0;
    }
    void TearDown() override
    {
        if (view)
            view->ShowPage(nullptr);
        PumpEvents();
        page.reset();
        halden.reset();
        PrinterPages::TearDown();
    }
    // replyDelay slows the table's answers so that the user can act between readings.
    void Open(std::chrono::milliseconds replyDelay = 0ms)
    {
        HaldenSimOptions options;
        options.mode = HaldenSimMode::ReflectiveTable;
        options.replyDelay = replyDelay;
        halden = std::make_unique<HaldenRig>(options);
        halden->sim.SetSheet(rig.sheet, rig.chart.get());
        print->m_nSpectroDevice = kInstrumentMarvotab;
        print->SetColorChart(std::make_unique<CDocPatchCount>(static_cast<int>(rig.cmyk.size())));
        page = std::make_unique<CTablePage>(print, rig.chart.get(), CmykRecords(rig.cmyk), *halden);
        page->m_bPostShowMessage = true;
        view->ShowPage(page.get());
        ASSERT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
    }
    wxWindow* Item(int id) const { return page->GetSafeWindow()->FindWindow(id); }
    int LastRead() const { return page->GetReadingState()->m_lastValidPatch.load(); }
    bool IsRead(int patch) const
    {
        double lab[3];
        return page->GetReadingState()->GetReading(patch, lab) && lab[0] > -128;
    }
    void ExpectPrinted(const std::vector<double>& values, int from, int to)
    {
        for (int i = from; i < to; ++i) {
            const auto printed = rig.sheet->PrintedLab(i);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(values[3 * i + k], printed[k], 0.006) << "patch " << i;
        }
    }

    PrintedTarget rig{140, 4, 29};
    std::unique_ptr<HaldenRig> halden;
    std::unique_ptr<CTablePage> page;
};

} // namespace

TEST_F(ReadPageThread, TableReadsTheTargetToTheEndAndNextEnables)
{
    Open();
    wxWindow* next = view->FindWindow(IDC_NEXT);
    // Nothing read yet: the page starts measuring by itself.
    ASSERT_TRUE(WaitFor([&] { return LastRead() >= 5; }, 30s));
    EXPECT_TRUE(WaitFor([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Pause"; }));
    SaveWindowPng(page->GetSafeWindow(), "readpage-thread-reading");
    ASSERT_TRUE(WaitFor([&] { return next->IsEnabled(); }, 60s));
    EXPECT_EQ(LastRead(), 139);
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    EXPECT_EQ(Item(CReadPatchesDlg::IDC_RESUME)->GetLabel(), "Resume");
    ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 140);
    // The grid shows every reading.
    EXPECT_EQ(page->GetGrid()->GetItemText(page->PatchToGridRow(139), 2),
              wxString::Format("%.2f", rig.sheet->PrintedLab(139)[0]).ToStdString());
    SaveWindowPng(page->GetSafeWindow(), "readpage-thread-done");
    view->ShowPage(nullptr);
    PumpEvents();
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, 140);
    ExpectPrinted(std::vector<double>(block, block + 420), 0, 140);
}

TEST_F(ReadPageThread, HoldAnotherPatchAndLeavingMidReading)
{
    Open(25ms);
    ASSERT_TRUE(WaitFor([&] { return LastRead() >= 3; }, 30s));
    // Pause holds the reading: nothing more is stored while held.
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitFor([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Resume"; }));
    PumpEvents(300ms);
    const int held = LastRead();
    PumpEvents(500ms);
    EXPECT_LE(LastRead(), held + 1);
    // A patch on the second printed page: the reading lands there and goes on.
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_NEXT_PAGE)));
    PumpEvents();
    const int chosen = 120;
    const wxRect cell = page->GetPatchCellRect(chosen);
    ASSERT_FALSE(cell.IsEmpty());
    ASSERT_TRUE(PointerClick(page->GetPreviewWindow(), wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2)));
    PumpEvents();
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitFor([&] { return IsRead(chosen + 2); }, 30s));
    EXPECT_TRUE(IsRead(chosen));
    EXPECT_TRUE(IsRead(chosen + 1));
    EXPECT_FALSE(IsRead(100));
    PumpEvents(400ms); // the page shows what was stored on its next tick
    SaveWindowPng(page->GetSafeWindow(), "readpage-thread-chosen");
    // Leaving the page mid-reading: no thread stays, the values reach the document.
    view->ShowPage(nullptr);
    PumpEvents();
    EXPECT_EQ(page->GetReadingState()->m_threadRunning.load(), 0);
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, 140);
    std::vector<double> values(block, block + 420);
    ExpectPrinted(values, 0, 3);
    ExpectPrinted(values, chosen, chosen + 2);
}
