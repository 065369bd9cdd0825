// The colour reading page with the simulated scanning reader the settings
// choose: an extended IT8.7/3 target printed on the virtual printer and read
// page by page, as a user walks through the printer wizard. The test is the
// user who lays each printed page on the instrument.
#include "tests/patchread/PrintedWalkSupport.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/patchread/ScannerPageSupport.h"

#include "controls/CancelDlg.h"
#include "controls/IDCombo.h"
#include "core/wx/Preferences.h"
#include "engine/CmsPrinterTypes.h"
#include "instruments/InstrumentIds.h"
#include "instruments/sim/RovakSimulator.h"
#include "instruments/sim/SimulatedUsbInstruments.h"
#include "instruments/sim/VirtualPrinter.h"
#include "instruments/wx/InstrumentSettings.h"
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/chart/PatchChart.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrinterPageIds.h"

#include <wx/button.h>

#include <algorithm>
#include <mutex>

using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// Page 9 itself, which also keeps the simulated reader its driver talks to
// within the test's reach. The reader waits for the test to lay a page on.
using CScannerPage = CScannerReadingPage<CColorReadPatchesDlg>;

class ScannerWalk : public printedwalk::PrintedTargetWalk
{
protected:
    ScannerWalk() : PrintedTargetWalk("scanner-walk") {}
    void SetUp() override
    {
        PrintedTargetWalk::SetUp();
        if (HasFatalFailure())
            return;
        WriteProfileInt("Simulation", "Instruments", 1);
        page = ReplaceReadingPage<CScannerPage>();
        ASSERT_NE(page, nullptr);
        print->m_nSpectroDevice = kInstrumentRovak;
        print->m_nSpectroPort = 5;
    }
    void TearDown() override
    {
        program.ShowPage(nullptr);
        PumpEvents();
        PrintedTargetWalk::TearDown();
    }
    wxWindow* PageItem(int id) const { return page->GetSafeWindow() ? page->GetSafeWindow()->FindWindow(id) : nullptr; }
    // The reader has taken the nth page layout.
    bool WaitUploads(int n) { return WaitForWork([&] { return page->Uploads() >= n; }, 20s); }
    int LastRead() const { return page->GetReadingState()->m_lastValidPatch.load(); }
    // The user lays printed page (0-based) on the reader, which scans it.
    void Scan(int sheet, bool fails = false)
    {
        CRovakSimulator* reader = page->Reader();
        ASSERT_NE(reader, nullptr);
        reader->ChangeOptions([&](RovakSimOptions& o) { o.failScan = fails; });
        ASSERT_TRUE(reader->UserScansPage(sheet));
    }
    std::vector<double> Acquired() const
    {
        int count = 0;
        double* block = nullptr;
        print->GetAcquiredColorData(&count, &block);
        return block ? std::vector<double>(block, block + 3 * count) : std::vector<double>();
    }

    CScannerPage* page = nullptr;
};

} // namespace

TEST_F(ScannerWalk, ExtendedTargetPrintedThenReadPageByPage)
{
    // A new CMYK profile, read with the scanning reader on USB.
    ASSERT_NO_FATAL_FAILURE(PrintCmykTarget(CmsPatchLevel::It873Extended));
    ASSERT_EQ(print->m_nPatchSetLevel, CmsPatchLevel::It873Extended);

    // Page 9 opens the reader and sends it the first printed page.
    PressNext();
    GoTo(9);
    ASSERT_EQ(Current(), page);
    ASSERT_TRUE(page->HasPaddedPatches());
    ASSERT_EQ(page->GetMeasuredCount(), CColorReadPatchesDlg::kPaddedPatches);
    const IPatchChart* chart = page->m_pChart;
    ASSERT_NE(chart, nullptr);
    const int pages = chart->GetPageCount();
    ASSERT_EQ(pages, 2);
    ASSERT_TRUE(WaitUploads(1));
    EXPECT_FALSE(PageItem(CReadPatchesDlg::IDC_RESUME)->IsEnabled());

    // ">>": the reader gets the second page instead.
    ASSERT_TRUE(PointerClick(PageItem(CReadPatchesDlg::IDC_NEXT_PAGE)));
    ASSERT_TRUE(WaitUploads(2));
    ASSERT_TRUE(WaitFor([&] { return page->GetCurrentPage() == 2; }));
    // A scan that ends with an error: the user is told why and asked; Retry
    // sends the same page again.
    {
        readtest::CPromptAnswer retry(wxID_RETRY, "scanner-walk-failed-scan");
        ASSERT_NO_FATAL_FAILURE(Scan(1, true));
        ASSERT_TRUE(WaitForWork([&] { return retry.Done(); }, 10s));
        EXPECT_EQ(retry.Text().rfind("Error reading from device.", 0), 0u) << retry.Text();
        EXPECT_NE(retry.Text().find("E12 paper jam"), std::string::npos) << retry.Text();
    }
    ASSERT_TRUE(WaitUploads(3));
    EXPECT_EQ(page->GetReadingState()->m_currentPage.load(), 2);
    ASSERT_NO_FATAL_FAILURE(Scan(1));
    // Then the reader gets the first page.
    ASSERT_TRUE(WaitUploads(4));
    ASSERT_TRUE(WaitFor([&] { return page->GetCurrentPage() == 1; }));
    PumpEvents(400ms);
    SaveWindowPng(program.MainFrame(), "scanner-walk-second-page-read");
    const int secondPageFirst = static_cast<int>(chart->GetChartPatch(1, 0, 0));
    EXPECT_EQ(LastRead(), CColorReadPatchesDlg::kPaddedPatches - 1);
    EXPECT_FALSE(page->GetReadingState()->IsPatchRead(0));
    EXPECT_TRUE(page->GetReadingState()->IsPatchRead(secondPageFirst));
    EXPECT_FALSE(NextButton()->IsEnabled());

    ASSERT_NO_FATAL_FAILURE(Scan(0));
    ASSERT_TRUE(WaitForWork([&] { return NextButton()->IsEnabled(); }, 20s));
    // Every patch read: the reading ends by itself, the target is not sent
    // again, and Connect is back.
    ASSERT_TRUE(WaitForWork([&] { return page->GetReadingState()->m_threadRunning.load() == 0; }, 5s));
    EXPECT_EQ(page->Uploads(), 4);
    ASSERT_TRUE(WaitFor([&] { return PageItem(CReadPatchesDlg::IDC_RESUME)->IsEnabled(); }));
    EXPECT_EQ(PageItem(CReadPatchesDlg::IDC_RESUME)->GetLabel(), "Connect");
    const int shown = page->GetCurrentPage();
    PumpEvents(400ms);
    EXPECT_EQ(page->GetCurrentPage(), shown);
    SaveWindowPng(program.MainFrame(), "scanner-walk-all-read");
    const std::vector<double> read = page->GetReadingState()->CopyValues();
    ASSERT_GE(read.size(), 3u * CColorReadPatchesDlg::kPaddedPatches);
    // Every position holds a reading; the first and last lie on the two pages.
    for (int i : {0, secondPageFirst - 1, secondPageFirst, CColorReadPatchesDlg::kPaddedPatches - 1})
        EXPECT_TRUE(page->GetReadingState()->IsPatchRead(i)) << i;

    // Every reading is what the printer put on the paper at its patch. The
    // printer centred the picture on paper of another size; the reader
    // found it by the printed marks.
    const auto printed = std::dynamic_pointer_cast<const CPrintedSheetFile>(page->Printed());
    ASSERT_NE(printed, nullptr);
    const int onChart = static_cast<int>(std::min<long>(chart->GetPatchCount(0), CColorReadPatchesDlg::kPaddedPatches));
    ExpectReadAsPrinted(chart, *printed, read, onChart, 0.006);

    // Next: the reader stops; the readings of the document's own patches
    // reach it (the positions after them are paper).
    PressNext();
    GoTo(12);
    EXPECT_FALSE(page->HasPaddedPatches());
    EXPECT_EQ(page->GetReadingState()->m_threadRunning.load(), 0);
    const std::vector<double> handed = Acquired();
    int listed = 0;
    ColorValue* list = nullptr;
    print->GetColorPatches(&listed, nullptr, &list);
    ASSERT_GT(listed, 0);
    ASSERT_LE(listed, CColorReadPatchesDlg::kScannerTargetPatches);
    ASSERT_EQ(handed.size(), 3u * static_cast<std::size_t>(listed));
    EXPECT_TRUE(std::equal(handed.begin(), handed.end(), read.begin()));
}
