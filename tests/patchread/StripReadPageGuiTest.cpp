// The strip reader's colour reading page in the whole program, with the
// simulated THRUM on the simulated USB transport: plugging in connects and
// opens the status window, live strips land at their strip's place, stored
// strips are transferred (with Stop, unplugging and a strip that does not
// come in time on the way), Average takes the mean of measured-patch files,
// and a two-part target is read on pages 10 and 11. Buttons are pressed with the
// pointer; the status window and the clear warning are driven the same way.
#include "tests/instruments/ChartFixture.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/patchread/StripPageTestSupport.h"
#include "tests/patchread/strip/GatedClock.h"
#include "tests/patchread/strip/ThrumReadings.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "engine/CmsBase.h"
#include "engine/CmsPrinterTypes.h"
#include "instruments/sim/ThrumSimulator.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/ThrumInfMsg.h"
#include "printer/reading/ColorReadPatchesThrumDlg.h"
#include "printer/reading/PatchReadDialogs.h"
#include "controls/choosers/FilterFileDlg.h"
#include "controls/TComboBox.h"
#include "patchread/format/PatchData.h"
#include "platform/SimUsbTransport.h"

#include <wx/stattext.h>

using namespace quarel::test;
using namespace printerwizard;
using striptest::CWhenDialog;
using striptest::CWhenInfoOpen;

namespace {

// The colour strip page over a chart and a simulated THRUM the test owns.
class CTestStripPage : public CColorReadPatchesThrumDlg
{
public:
    CTestStripPage(CProofPrintDoc* print, IPatchChart* chart, InstrumentServices services)
        : CColorReadPatchesThrumDlg(print), m_chart(chart), m_services(std::move(services))
    {
    }
    IPatchChart* BuildTargetChart() override { return m_chart; }
    InstrumentServices MakeStripReaderServices() override { return m_services; }
    void PushColorDataToEngine() override { ++pushes; }
    int pushes = 0;

    using CReadPatchesThrumDlg::m_warningShown;

private:
    IPatchChart* m_chart;
    InstrumentServices m_services;
};

std::vector<std::array<double, 4>> TargetCmyk(long count)
{
    const auto fogra = LoadFogra39Cmyk();
    std::vector<std::array<double, 4>> out;
    for (long i = 0; i < count && !fogra.empty(); ++i)
        out.push_back(fogra[static_cast<std::size_t>(i) % fogra.size()]);
    return out;
}

class StripPage : public PrinterPages
{
protected:
    StripPage() : PrinterPages("strippage") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        readtest::NewCmykProfile(print, 25);
        dir = MakeTempDir("strippage-files");
    }
    void TearDown() override
    {
        program.ShowPage(nullptr);
        PumpEvents();
        PrinterPages::TearDown();
    }

    // A target of count patches, perStrip to a strip, stripsPerPage strips
    // to a printed page; the simulated THRUM holds its description and
    // measures its printed sheet. Pages 10 and 11 become strip pages over it.
    void MakeTarget(long count, int perStrip, int stripsPerPage)
    {
        CGridPatchChart::Layout layout = TwoPageLayout(count);
        layout.patchesPerRow = perStrip;
        layout.rowsPerPage = stripsPerPage;
        layout.patchY = 200.0 / perStrip;
        chart = std::make_unique<CGridPatchChart>(layout);
        cmyk = TargetCmyk(count);
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, ChartSheetOptions{}, &why);
        ASSERT_TRUE(sheet) << why;
        sim.SetTarget(sheet, chart.get());
        sim.PlugInto(transport);

        print->SetColorChart(std::make_unique<readtest::CDocPatchCount>(static_cast<int>(count)));
        auto* block = static_cast<ColorValue*>(CmsTaskAlloc(sizeof(ColorValue) * static_cast<std::size_t>(count)));
        ASSERT_NE(block, nullptr);
        const std::vector<ColorValue> list = readtest::MakeCmykPatches(static_cast<int>(count));
        std::copy(list.begin(), list.end(), block);
        print->SetColorPatches(static_cast<int>(count), CmsSignature::CMYK, block);

        InstrumentServices services;
        services.usb = transport;
        services.clock = clock;
        auto& pages = program.WizardPages(kWizardPrinter);
        for (int id : {10, 11}) {
            const int index = program.Shell().GetPageIndex(id, kWizardPrinter);
            ASSERT_GE(index, 0);
            delete pages[static_cast<std::size_t>(index)];
            auto* page = new CTestStripPage(program.Shell().GetPrintDoc(), chart.get(), services);
            page->m_bPostShowMessage = true;
            pages[static_cast<std::size_t>(index)] = page;
            (id == 10 ? page10 : page11) = page;
        }
    }
    // Shows page 10 or 11 as the wizard does.
    CTestStripPage& Show(int id)
    {
        CTestStripPage* page = id == 10 ? page10 : page11;
        program.Shell().GoToPage(kWizardPrinter, program.Shell().GetPageIndex(id, kWizardPrinter));
        EXPECT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
        EXPECT_TRUE(WaitFor([&] { return page->GetShownCallCount() > 0; }));
        PumpEvents(100ms);
        return *page;
    }
    // Closes the status window with its Close button each time it has read
    // the instrument, for as long as the closer lives.
    std::unique_ptr<CWhenInfoOpen> CloseInfoWhenOpen(std::string shot = {})
    {
        return std::make_unique<CWhenInfoOpen>(
            std::vector<CReadPatchesThrumDlg*>{page10, page11},
            [shot](CThrumInfMsg& info) {
                if (!shot.empty())
                    SaveWindowPng(&info, shot);
                PointerClick(FindInstrumentItem(&info, wxID_CANCEL));
                return true;
            },
            true);
    }
    // Presses Transfer Data in the page's status window once it may be used.
    std::unique_ptr<CWhenInfoOpen> TransferWhenShown(CReadPatchesThrumDlg& page, std::string shot = {})
    {
        return std::make_unique<CWhenInfoOpen>(
            std::vector<CReadPatchesThrumDlg*>{&page},
            [shot](CThrumInfMsg& info) {
                wxWindow* button = FindInstrumentItem(&info, IDC_THRUM_TRANSFER);
                if (!button || !button->IsEnabled())
                    return false;
                if (!shot.empty())
                    SaveWindowPng(&info, shot);
                PointerClick(button);
                return true;
            },
            false);
    }
    bool InfoClosed() { return !page10->IsInfoWindowOpen() && !page11->IsInfoWindowOpen(); }
    wxWindow* PageItem(CReadPatchesThrumDlg& page, int id) { return page.GetSafeWindow()->FindWindow(id); }
    wxString Label(CReadPatchesThrumDlg& page, int id)
    {
        wxWindow* w = PageItem(page, id);
        return w && w->IsShown() ? w->GetLabel() : wxString("<hidden>");
    }
    void Expected(long patch, double lab[3]) { thrumtest::SentLab(*sheet, *chart, patch, lab); }
    // The page's whole-target values hold the instrument's readings exactly
    // in [first, first + count) of the ranges; the rest is unread.
    void ExpectReadExactly(CReadPatchesThrumDlg& page, std::vector<std::pair<long, long>> ranges)
    {
        thrumtest::ExpectReadExactly(page.GetMeasuredValues(), page.GetMeasuredCount(), *sheet, *chart, ranges);
    }
    // A reading stored at patch that the page has taken in (its timer
    // showed it): the values are the document's buffer, seen at once.
    bool OnPage(CReadPatchesThrumDlg& page, long patch)
    {
        double lab[3];
        return page.Values().Buffer()->Get(patch, lab) && patchread::IsReadTriple(lab) &&
               !page.Values().HasUnseenValues();
    }
    // Plugs the simulated THRUM in and closes the status window it opens.
    void PlugInAndCloseInfo(const std::string& shot = {})
    {
        auto closer = CloseInfoWhenOpen(shot);
        sim.PlugIn();
        EXPECT_TRUE(WaitForWork([&] { return closer->runs >= 1 && InfoClosed(); }, 10s));
    }

    fs::path dir;
    // The transfer's waits run on it; null is the system clock.
    IWaitClock* clock = nullptr;
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CThrumSimulator sim;
    std::unique_ptr<CGridPatchChart> chart;
    std::vector<std::array<double, 4>> cmyk;
    std::shared_ptr<CChartSheet> sheet;
    CTestStripPage* page10 = nullptr;
    CTestStripPage* page11 = nullptr;
};

constexpr int kThrumInfo = CReadPatchesThrumDlg::IDC_THRUM_INFO;

TEST_F(StripPage, PluggingInConnectsAndGetThrumInfoReopensWithoutConnecting)
{
    MakeTarget(45, 20, 28);
    sim.PullCable();
    CTestStripPage& page = Show(10);
    EXPECT_EQ(page.GetTitleStringId(), 2077);
    EXPECT_EQ(page.GetTargetPart(), 0);
    EXPECT_FALSE(page.HasDevice());
    EXPECT_FALSE(PageItem(page, kThrumInfo)->IsEnabled());
    EXPECT_EQ(Label(page, kThrumInfo), "Get THRUM Info");
    // No reading yet: the Target ID prompt stands in for the picture.
    EXPECT_TRUE(PageItem(page, CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE)->IsShown());
    EXPECT_FALSE(PageItem(page, CReadPatchesDlg::IDC_PREVIEW)->IsShown());
    wxString prompt = Label(page, CReadPatchesThrumDlg::IDC_TARGET_ID_TEXT);
    prompt.Replace("\n", " ");
    EXPECT_EQ(prompt, "Identify the Target ID Row on your printed color target and measure it now with the THRUM "
                      "spectrophotometer.");
    SaveWindowPng(program.MainFrame(), "strippage-target-id");

    // Another USB device comes and goes: nothing happens.
    auto mouse = std::make_shared<CSimUsbDevice>(0x046D, 0xC077);
    transport->Plug(mouse);
    transport->Unplug(mouse);
    PumpEvents(200ms);
    EXPECT_FALSE(page.HasDevice());
    EXPECT_EQ(page.GetInfoWindow(), nullptr);

    // The strip reader: connected, and the status window read it.
    sim.ClearCommands();
    PlugInAndCloseInfo("strippage-status-window");
    EXPECT_TRUE(page.HasDevice());
    EXPECT_TRUE(PageItem(page, kThrumInfo)->IsEnabled());
    CVansa* driver = page.Link()->GetThrumDriver();
    ASSERT_NE(driver, nullptr);
    const std::size_t firstRead = sim.Commands().size();
    EXPECT_GT(firstRead, 0u);
    // The instrument holds this page's target: the prompt gives way to the picture.
    EXPECT_TRUE(WaitFor([&] { return page.GetStoredTargetState() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return PageItem(page, CReadPatchesDlg::IDC_PREVIEW)->IsShown(); }));

    // "Get THRUM Info": the same driver, the window shows what it holds.
    auto closer = CloseInfoWhenOpen();
    ASSERT_TRUE(PointerClick(PageItem(page, kThrumInfo)));
    EXPECT_TRUE(WaitForWork([&] { return closer->runs == 1 && InfoClosed(); }, 10s));
    EXPECT_EQ(page.Link()->GetThrumDriver(), driver);

    // Unplugged: released, the button disabled, the prompt back while nothing is read.
    sim.PullCable();
    EXPECT_TRUE(WaitFor([&] { return !page.HasDevice(); }));
    EXPECT_FALSE(PageItem(page, kThrumInfo)->IsEnabled());
    EXPECT_TRUE(PageItem(page, CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE)->IsShown());
}

TEST_F(StripPage, LiveStripsInAnyOrderLandAtTheirPlace)
{
    MakeTarget(45, 20, 28);
    sim.PullCable();
    CTestStripPage& page = Show(10);
    PlugInAndCloseInfo();
    ASSERT_TRUE(page.HasDevice());

    ASSERT_TRUE(sim.UserMeasuresStrip(3));
    ASSERT_TRUE(WaitFor([&] { return OnPage(page, 40); }));
    ExpectReadExactly(page, {{40, 5}});
    EXPECT_EQ(Label(page, CReadPatchesDlg::IDC_COLUMN_VALUE), "1"); // strip 3 was the last: back to the start

    ASSERT_TRUE(sim.UserMeasuresStrip(1));
    ASSERT_TRUE(WaitFor([&] { return OnPage(page, 0); }));
    ExpectReadExactly(page, {{0, 20}, {40, 5}});
    EXPECT_EQ(Label(page, CReadPatchesDlg::IDC_COLUMN_VALUE), "2");
    EXPECT_FALSE(PageItem(page, CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    EXPECT_EQ(Label(page, CReadPatchesThrumDlg::IDC_COMPLETION), "<hidden>");

    ASSERT_TRUE(sim.UserMeasuresStrip(2));
    ASSERT_TRUE(WaitFor([&] { return page.m_allPatchesRead != 0; }));
    ExpectReadExactly(page, {{0, 45}});
    EXPECT_TRUE(WaitFor([&] { return Label(page, CReadPatchesThrumDlg::IDC_COMPLETION) == "Target complete!"; }));
    EXPECT_TRUE(PageItem(page, CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    EXPECT_TRUE(NextButton()->IsEnabled());
    SaveWindowPng(program.MainFrame(), "strippage-live-complete");

    // Leaving hands the whole target to the document and the engine; the
    // THRUM still holds strips of this target: the clear warning, kept as is.
    CWhenDialog<CClearVansaWarnDlg> keep(
        [](CClearVansaWarnDlg& d) { PointerClick(d.FindWindow(CClearVansaWarnDlg::IDC_DONT_CLEAR)); });
    PressNext();
    EXPECT_TRUE(WaitFor([&] { return keep.runs == 1; }));
    EXPECT_TRUE(WaitFor([&] { return page.GetSafeWindow() == nullptr; }));
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, 45);
    for (long i = 0; i < 45; ++i) {
        double lab[3];
        Expected(i, lab);
        EXPECT_NEAR(block[i * 3], lab[0], 1e-9) << i;
    }
    EXPECT_EQ(page.pushes, 1);
}

TEST_F(StripPage, TheTargetIdRowDecidesWhetherStripsAreThisPagesOwn)
{
    MakeTarget(45, 20, 28);
    sim.PullCable();
    CTestStripPage& page = Show(10);
    auto closer = CloseInfoWhenOpen();
    sim.PlugIn();
    ASSERT_TRUE(WaitForWork([&] { return closer->runs >= 1 && InfoClosed() && page.HasDevice(); }, 10s));
    wxWindow* picture = PageItem(page, CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE);

    // The Target ID row of another target: the mismatch, the prompt stays,
    // the status window opens again to say so.
    const int before = closer->runs;
    sim.SendText("ST Strip Length 29 Total Patches 45");
    ASSERT_TRUE(WaitFor([&] { return page.GetStoredTargetState() == 1; }));
    EXPECT_TRUE(WaitForWork([&] { return closer->runs > before && InfoClosed(); }, 10s));
    EXPECT_TRUE(picture->IsShown());
    // Its strips are not this page's: nothing is stored.
    ASSERT_TRUE(sim.UserMeasuresStrip(1));
    PumpEvents(300ms);
    ExpectReadExactly(page, {});

    // This page's target: the prompt gives way to the picture, strips land.
    sim.SendText("ST Strip Length 20 Total Patches 45 User 3 2");
    ASSERT_TRUE(WaitFor([&] { return page.GetStoredTargetState() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return !picture->IsShown(); }));
    ASSERT_TRUE(sim.UserMeasuresStrip(2));
    ASSERT_TRUE(WaitFor([&] { return patchread::IsReadTriple(page.GetMeasuredValues() + 20 * 3); }));
    ExpectReadExactly(page, {{20, 20}});
    // Once a reading is held the prompt stays away whatever comes.
    sim.SendText("ST Strip Length 29 Total Patches 45");
    ASSERT_TRUE(WaitFor([&] { return page.GetStoredTargetState() == 1; }));
    PumpEvents(200ms);
    EXPECT_FALSE(picture->IsShown());
    EXPECT_TRUE(WaitForWork([&] { return InfoClosed(); }, 10s));
}

TEST_F(StripPage, ATransferOfStoredStripsThreeAndOneLandsEachAtItsPlace)
{
    MakeTarget(45, 20, 28);
    sim.PullCable();
    sim.UserMeasuresStrip(3);
    sim.UserMeasuresStrip(1);
    CTestStripPage& page = Show(10);

    auto transfer = TransferWhenShown(page, "strippage-status-stored");
    sim.PlugIn();
    ASSERT_TRUE(WaitForWork([&] { return transfer->runs == 1; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return page.Link()->TransferMode() == 0 && !page.IsMeasuring() &&
                                      Label(page, kThrumInfo) == "Get THRUM Info" &&
                                      patchread::IsReadTriple(page.GetMeasuredValues()) &&
                                      patchread::IsReadTriple(page.GetMeasuredValues() + 40 * 3); },
                        10s));
    ExpectReadExactly(page, {{0, 20}, {40, 5}});
    std::vector<std::string> requests;
    for (const std::string& c : sim.Commands())
        if (c.find("01TS") != std::string::npos)
            requests.push_back(c);
    // In the order the instrument lists them.
    EXPECT_EQ(requests, (std::vector<std::string>{"00101TS", "00301TS"}));
    EXPECT_EQ(program.BuildInProgress(), 0);
    EXPECT_TRUE(PageItem(page, CReadPatchesDlg::IDC_IMPORT)->IsEnabled());
    EXPECT_EQ(env.boxes.size(), 0u);
}

// A transfer whose second strip (3) the instrument does not answer: the
// page shows "Transferring data....", "Stop" and locked controls meanwhile.
class StripTransferHeld : public StripPage
{
protected:
    CTestStripPage& StartHeldTransfer()
    {
        MakeTarget(45, 20, 28);
        sim.PullCable();
        sim.UserMeasuresStrip(3);
        sim.UserMeasuresStrip(1);
        sim.HoldCommands("003");
        CTestStripPage& page = Show(10);
        auto transfer = TransferWhenShown(page);
        sim.PlugIn();
        EXPECT_TRUE(WaitForWork([&] { return transfer->runs == 1; }, 10s));
        EXPECT_TRUE(sim.WaitForHeld(1, 10s));
        EXPECT_TRUE(WaitFor([&] { return Label(page, kThrumInfo) == "Stop"; }));
        EXPECT_EQ(Label(page, CReadPatchesThrumDlg::IDC_COMPLETION), "Transferring data....");
        EXPECT_EQ(program.BuildInProgress(), 1);
        for (int id : {CReadPatchesDlg::IDC_IMPORT, CReadPatchesDlg::IDC_AVERAGE, CReadPatchesDlg::IDC_RESET,
                       CReadPatchesDlg::IDC_EXPORT})
            EXPECT_FALSE(PageItem(page, id)->IsEnabled()) << id;
        EXPECT_FALSE(NextButton()->IsEnabled());
        EXPECT_FALSE(program.BackButton()->IsEnabled());
        SaveWindowPng(program.MainFrame(), "strippage-transferring");
        return page;
    }
    void ExpectRestored(CTestStripPage& page)
    {
        EXPECT_TRUE(WaitFor([&] { return Label(page, kThrumInfo) == "Get THRUM Info"; }));
        EXPECT_EQ(program.BuildInProgress(), 0);
        EXPECT_TRUE(PageItem(page, CReadPatchesDlg::IDC_IMPORT)->IsEnabled());
        EXPECT_TRUE(PageItem(page, CReadPatchesDlg::IDC_AVERAGE)->IsEnabled());
        EXPECT_TRUE(program.BackButton()->IsEnabled());
        EXPECT_TRUE(WaitFor([&] { return PageItem(page, CReadPatchesDlg::IDC_RESET)->IsEnabled(); }));
        // Strip 1 arrived and stays.
        ExpectReadExactly(page, {{0, 20}});
    }
    thrumtest::CGatedClock gatedClock;
};

TEST_F(StripTransferHeld, StopEndsTheTransfer)
{
    CTestStripPage& page = StartHeldTransfer();
    ASSERT_TRUE(PointerClick(PageItem(page, kThrumInfo)));
    ExpectRestored(page);
    EXPECT_TRUE(page.HasDevice());
    EXPECT_EQ(env.boxes.size(), 0u);
}

TEST_F(StripTransferHeld, UnpluggingKeepsWhatArrivedAndSaysHowMany)
{
    CTestStripPage& page = StartHeldTransfer();
    sim.PullCable();
    ExpectRestored(page);
    EXPECT_FALSE(page.HasDevice());
    ASSERT_TRUE(WaitFor([&] { return env.boxes.size() == 1; }));
    EXPECT_EQ(env.boxes[0].text,
              "The THRUM was unplugged during the transfer. 1 strips were transferred; the other 1 are still in the "
              "THRUM.");
    // Reset still clears what arrived.
    ASSERT_TRUE(PointerClick(PageItem(page, CReadPatchesDlg::IDC_RESET)));
    EXPECT_TRUE(WaitFor([&] { return page.m_lastValidPatch == -1; }));
    ExpectReadExactly(page, {});
}

TEST_F(StripTransferHeld, AStripThatDoesNotComeInTimeEndsTheTransferAndKeepsWhatArrived)
{
    clock = &gatedClock;
    CTestStripPage& page = StartHeldTransfer();
    // Strip 3 is asked for and never sent: its wait runs out, the user is
    // asked and ends the transfer.
    {
        readtest::CPromptAnswer cancel(wxID_CANCEL, "strippage-transfer-timed-out-question");
        ASSERT_TRUE(gatedClock.ExpireNextWait());
        ASSERT_TRUE(WaitForWork([&] { return cancel.Done(); }, 10s));
        EXPECT_EQ(cancel.Text(), "The THRUM did not send strip 3 in time. Retry asks for it again; Cancel ends the "
                                 "transfer and leaves the strips not transferred in the THRUM.\n\nStrips transferred: "
                                 "1. Strips still only in the THRUM: 3.");
    }
    ExpectRestored(page);
    EXPECT_TRUE(page.HasDevice());
    EXPECT_EQ(gatedClock.Waits().back(), 10000ms);
    EXPECT_EQ(page.Link()->TransferMode(), 0);
    // The user's answer ended it: no second message.
    PumpEvents(300ms);
    EXPECT_EQ(env.boxes.size(), 0u);
    SaveWindowPng(program.MainFrame(), "strippage-transfer-timed-out");

    // Leaving the page hands strip 1 to the document.
    program.ShowPage(nullptr);
    ASSERT_TRUE(WaitFor([&] { return page.GetSafeWindow() == nullptr; }));
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, 20);
    ASSERT_NE(block, nullptr);
    thrumtest::ExpectReadExactly(block, 20, *sheet, *chart, {{0, 20}});
}

TEST_F(StripTransferHeld, RetryAsksAgainForAStripThatDidNotComeAndTheTransferEnds)
{
    clock = &gatedClock;
    CTestStripPage& page = StartHeldTransfer();
    // The THRUM lost the request for strip 3; the wait runs out and the user
    // has it asked for again.
    sim.DropHeld();
    {
        readtest::CPromptAnswer retry(wxID_RETRY, "strippage-transfer-retry");
        ASSERT_TRUE(gatedClock.ExpireNextWait());
        ASSERT_TRUE(WaitForWork([&] { return retry.Done(); }, 10s));
        EXPECT_EQ(retry.Text().rfind("The THRUM did not send strip 3 in time.", 0), 0u) << retry.Text();
    }
    // Asked again, it answers this time: the transfer ends with every strip.
    ASSERT_TRUE(sim.WaitForHeld(1, 10s));
    EXPECT_EQ(Label(page, kThrumInfo), "Stop");
    sim.ReleaseHeld();
    EXPECT_TRUE(WaitFor([&] { return Label(page, kThrumInfo) == "Get THRUM Info"; }));
    // Strips 1 and 3 were measured; strip 2 waits for the user.
    EXPECT_TRUE(WaitFor([&] { return page.m_lastValidPatch == 44; }));
    ExpectReadExactly(page, {{0, 20}, {40, 45}});
    EXPECT_EQ(page.Link()->TransferMode(), 0);
    PumpEvents(300ms);
    EXPECT_EQ(env.boxes.size(), 0u);
    const auto commands = sim.Commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("003", 0) == 0; }),
              2);
}

// A colour target of 3000 patches: part 1 is pages 1-5 (2500 patches, 100
// strips of 25), part 2 page 6 (500 patches).
class TwoPartTarget : public StripPage
{
protected:
    void SetUp() override
    {
        StripPage::SetUp();
        if (HasFatalFailure())
            return;
        MakeTarget(3000, 25, 20);
        sim.PullCable();
    }
    // Valid readings that tell their patch: L = 20 + patch / 100.
    static std::vector<double> Readings(int first, int count)
    {
        std::vector<double> v;
        for (int i = first; i < first + count; ++i) {
            v.push_back(20.0 + i / 100.0);
            v.push_back(1.0);
            v.push_back(-1.0);
        }
        return v;
    }
    void HoldInDocument(int count)
    {
        double* block = CProofPrintDocCore::AllocMeasured(count);
        const std::vector<double> v = Readings(0, count);
        std::copy(v.begin(), v.end(), block);
        print->SetAcquiredColorData(count, block);
    }
    int DocumentCount()
    {
        int count = 0;
        double* block = nullptr;
        print->GetAcquiredColorData(&count, &block);
        return block ? count : 0;
    }
    // Patch i of the whole target on a page holds Readings' value.
    static bool Holds(CReadPatchesThrumDlg& page, int i)
    {
        const double* v = page.GetMeasuredValues();
        return v && std::abs(v[i * 3] - (20.0 + i / 100.0)) < 1e-9;
    }
    bool ImportOn(CReadPatchesThrumDlg& page, int count)
    {
        return readtest::ImportReadingsFile(PageItem(page, CReadPatchesDlg::IDC_IMPORT), dir / "import.txt",
                                            Readings(0, count));
    }
    // The stored target the simulated THRUM reports: total patches, 25 a strip.
    void InstrumentHolds(long total)
    {
        sim.SetDescription("Strip Length 25 Total Patches " + std::to_string(total) +
                           " Patch Width 1000 Gap Width 0 User 1 1 User 2 2 User 3 2");
    }
    // Shows a page with the THRUM attached; the status windows it opens
    // are closed from now on.
    CTestStripPage& ShowConnected(int id)
    {
        sim.PlugIn();
        closer = CloseInfoWhenOpen();
        CTestStripPage& shown = Show(id);
        EXPECT_TRUE(WaitForWork([&] { return closer->runs >= 1 && InfoClosed(); }, 10s));
        EXPECT_TRUE(shown.HasDevice());
        EXPECT_TRUE(WaitFor([&] { return shown.GetStoredTargetState() != 2; }));
        return shown;
    }
    // Shown after a page change: connected and the status window closed.
    void ExpectShownConnected(CTestStripPage& page, int before)
    {
        ASSERT_TRUE(WaitForWork([&] { return page.GetSafeWindow() && page.GetSafeWindow()->IsShownOnScreen(); }, 5s));
        ASSERT_TRUE(WaitForWork([&] { return closer->runs > before && InfoClosed() && page.HasDevice(); }, 10s));
    }
    void TearDown() override
    {
        closer.reset();
        StripPage::TearDown();
    }
    std::unique_ptr<CWhenInfoOpen> closer;
};

TEST_F(TwoPartTarget, PartsOfTheValuesSurviveMovingBetweenThePages)
{
    HoldInDocument(2600);
    CTestStripPage& part1 = Show(10);
    EXPECT_EQ(part1.GetTitleStringId(), 4301);
    EXPECT_EQ(part1.GetTargetPart(), 1);
    EXPECT_EQ(print->GetTargetPart(), 1);
    EXPECT_EQ(part1.m_patchCount, 2500);
    EXPECT_EQ(part1.m_lastValidPatch, 2499);
    EXPECT_EQ(part1.GetMeasuredCount(), 3000);
    EXPECT_EQ(part1.GetPartPageCount(), 5);
    EXPECT_EQ(part1.CountPartStrips(1), 100);
    EXPECT_EQ(Label(part1, CReadPatchesDlg::IDC_PAGE_COUNTER), "1 of 5");
    EXPECT_TRUE(WaitFor([&] { return Label(part1, CReadPatchesThrumDlg::IDC_COMPLETION) == "Target Part 1 complete!"; }));
    // All of part 1 read, yet no Export on part 1.
    EXPECT_FALSE(PageItem(part1, CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    EXPECT_TRUE(NextButton()->IsEnabled());
    // "<<" and ">>" stop at the part's pages.
    EXPECT_FALSE(PageItem(part1, CReadPatchesDlg::IDC_PREVIOUS_PAGE)->IsEnabled());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(PointerClick(PageItem(part1, CReadPatchesDlg::IDC_NEXT_PAGE)));
    EXPECT_TRUE(WaitFor([&] { return Label(part1, CReadPatchesDlg::IDC_PAGE_COUNTER) == "5 of 5"; }));
    EXPECT_FALSE(PageItem(part1, CReadPatchesDlg::IDC_NEXT_PAGE)->IsEnabled());
    SaveWindowPng(program.MainFrame(), "strippage-part1");

    // Leaving part 1: the document keeps all 2600, the engine hears nothing yet.
    PressNext();
    CTestStripPage& part2 = *page11;
    ASSERT_TRUE(WaitFor([&] { return part2.GetSafeWindow() && part2.GetSafeWindow()->IsShownOnScreen(); }));
    PumpEvents(100ms);
    EXPECT_EQ(DocumentCount(), 2600);
    EXPECT_EQ(part1.pushes, 0);
    EXPECT_EQ(part2.GetTitleStringId(), 4302);
    EXPECT_EQ(print->GetTargetPart(), 2);
    EXPECT_EQ(part2.m_patchCount, 500);
    EXPECT_EQ(part2.m_lastValidPatch, 99);
    EXPECT_TRUE(Holds(part2, 0) && Holds(part2, 2599));
    EXPECT_EQ(Label(part2, CReadPatchesDlg::IDC_PAGE_COUNTER), "1 of 1");
    // It opens at the first unread patch; its strips follow part 1's 100.
    EXPECT_TRUE(WaitForWork([&] { return part2.GetCurrentPatch() == 100; }, 10s)) << part2.GetCurrentPatch();
    EXPECT_TRUE(WaitForWork([&] { return Label(part2, CReadPatchesDlg::IDC_COLUMN_VALUE) == "105"; }, 10s))
        << Label(part2, CReadPatchesDlg::IDC_COLUMN_VALUE);
    EXPECT_FALSE(PageItem(part2, CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    SaveWindowPng(program.MainFrame(), "strippage-part2");

    // Back to part 1 and forth again: nothing lost.
    PressBack();
    ASSERT_TRUE(WaitFor([&] { return part1.GetSafeWindow() && part1.GetSafeWindow()->IsShownOnScreen(); }));
    PumpEvents(100ms);
    EXPECT_EQ(part1.m_lastValidPatch, 2499);
    EXPECT_TRUE(Holds(part1, 2599));
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return part2.GetSafeWindow() && part2.GetSafeWindow()->IsShownOnScreen(); }));
    PumpEvents(100ms);

    // The rest of part 2 imported: Export, completion; leaving part 2 feeds the engine.
    ASSERT_TRUE(ImportOn(part2, 3000));
    EXPECT_TRUE(WaitFor([&] { return part2.m_allPatchesRead != 0; }));
    EXPECT_TRUE(WaitFor([&] { return PageItem(part2, CReadPatchesDlg::IDC_EXPORT)->IsEnabled(); }));
    EXPECT_TRUE(WaitFor([&] { return Label(part2, CReadPatchesThrumDlg::IDC_COMPLETION) == "Target complete!"; }));
    PressNext();
    EXPECT_TRUE(WaitFor([&] { return part2.GetSafeWindow() == nullptr; }));
    EXPECT_EQ(DocumentCount(), 3000);
    // The engine heard each time part 2 was left (Back included), never from part 1.
    EXPECT_EQ(part2.pushes, 2);
    EXPECT_EQ(part1.pushes, 0);
}

TEST_F(TwoPartTarget, ImportAndResetOnEitherPart)
{
    CTestStripPage& part1 = Show(10);
    // 3000 values on part 1: the page takes 2500, part 2's share goes to the array.
    ASSERT_TRUE(ImportOn(part1, 3000));
    EXPECT_EQ(part1.m_lastValidPatch, 2499);
    EXPECT_EQ(part1.GetLastFullTargetValidPatch(), 2999);
    EXPECT_TRUE(Holds(part1, 2999));
    // Reset on part 1 keeps part 2's values.
    ASSERT_TRUE(PointerClick(PageItem(part1, CReadPatchesDlg::IDC_RESET)));
    PumpEvents(100ms);
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes.back().text, "Are you sure you want to reset all patches in Part 1 of the target?");
    EXPECT_EQ(part1.m_lastValidPatch, -1);
    EXPECT_EQ(part1.GetLastFullTargetValidPatch(), 2999);
    EXPECT_FALSE(Holds(part1, 1000));
    EXPECT_TRUE(Holds(part1, 2999));
    // The prompt is back without readings.
    EXPECT_TRUE(PageItem(part1, CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE)->IsShown());
    EXPECT_FALSE(NextButton()->IsEnabled());

    ASSERT_TRUE(ImportOn(part1, 2500));
    EXPECT_TRUE(WaitFor([&] { return NextButton()->IsEnabled(); }));
    PressNext();
    EXPECT_EQ(DocumentCount(), 3000);
    CTestStripPage& part2 = *page11;
    ASSERT_TRUE(WaitFor([&] { return part2.GetSafeWindow() && part2.GetSafeWindow()->IsShownOnScreen(); }));
    PumpEvents(100ms);
    EXPECT_EQ(part2.m_lastValidPatch, 499);
    // 2000 values on part 2: all part 1's; the page's own stay.
    ASSERT_TRUE(ImportOn(part2, 2000));
    EXPECT_EQ(part2.m_lastValidPatch, 499);
    EXPECT_TRUE(Holds(part2, 1999) && Holds(part2, 2999));
    EXPECT_GE(part2.GetLastFullTargetValidPatch(), 1999);
    // Reset on part 2: part 1 stays, the document gets part 1 only.
    ASSERT_TRUE(PointerClick(PageItem(part2, CReadPatchesDlg::IDC_RESET)));
    PumpEvents(100ms);
    ASSERT_EQ(env.boxes.size(), 2u);
    EXPECT_EQ(env.boxes.back().text, "Are you sure you want to reset all patches in Part 2 of the target?");
    EXPECT_EQ(part2.GetLastFullTargetValidPatch(), 2499);
    EXPECT_EQ(part2.m_lastValidPatch, -1);
    PressBack();
    EXPECT_TRUE(WaitFor([&] { return part2.GetSafeWindow() == nullptr; }));
    EXPECT_EQ(DocumentCount(), 2500);
}

TEST_F(TwoPartTarget, ResetOfAtMostOneStripAsksNothing)
{
    HoldInDocument(20); // less than one strip of 25
    CTestStripPage& part1 = Show(10);
    EXPECT_EQ(part1.m_lastValidPatch, 19);
    ASSERT_TRUE(PointerClick(PageItem(part1, CReadPatchesDlg::IDC_RESET)));
    PumpEvents(100ms);
    EXPECT_EQ(env.boxes.size(), 0u);
    EXPECT_EQ(part1.m_lastValidPatch, -1);
}

TEST_F(TwoPartTarget, NoClearWarningWhenTheInstrumentHoldsPartTwo)
{
    HoldInDocument(3000);
    InstrumentHolds(500);
    CTestStripPage& part1 = ShowConnected(10);
    CWhenDialog<CClearVansaWarnDlg> never([](CClearVansaWarnDlg& d) { d.EndModal(wxID_CANCEL); });
    PressNext();
    EXPECT_TRUE(WaitFor([&] { return page11->GetSafeWindow() != nullptr; }));
    EXPECT_EQ(never.runs, 0);
    (void)part1;
}

TEST_F(TwoPartTarget, ClearWarningsOnNextAndBack)
{
    HoldInDocument(3000);
    InstrumentHolds(2500);
    CTestStripPage& part1 = ShowConnected(10);
    ASSERT_EQ(part1.GetStoredTargetState(), 0);

    // Next on part 1: the warning; Cancel stays.
    wxString text;
    bool warningFlag = false;
    auto cancel = std::make_unique<CWhenDialog<CClearVansaWarnDlg>>([&](CClearVansaWarnDlg& d) {
        text = d.FindWindow(CClearVansaWarnDlg::IDC_TEXT)->GetLabel();
        warningFlag = part1.m_warningShown != 0;
        SaveWindowPng(&d, "strippage-clear-warning");
        PointerClick(d.FindWindow(wxID_CANCEL));
    });
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return cancel->runs == 1 && !ShownDialog<CClearVansaWarnDlg>(); }, 5s));
    PumpEvents(100ms);
    text.Replace("\n", " ");
    EXPECT_EQ(text, "All measured data for part 1 of your target has been copied from the THRUM to this application. "
                    "However, the THRUM still contains measured data; thus, you will not be able to measure part 2 of "
                    "your target until the THRUM is cleared.");
    EXPECT_TRUE(warningFlag);
    EXPECT_FALSE(part1.IsWarningShown());
    EXPECT_EQ(Current(), &part1);

    // "Don't Clear" moves on to part 2 and leaves the instrument as it is.
    auto dontClear = std::make_unique<CWhenDialog<CClearVansaWarnDlg>>(
        [](CClearVansaWarnDlg& d) { PointerClick(d.FindWindow(CClearVansaWarnDlg::IDC_DONT_CLEAR)); });
    sim.ClearCommands();
    int mark = closer->runs;
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return dontClear->runs == 1; }, 5s));
    ExpectShownConnected(*page11, mark);
    for (const std::string& c : sim.Commands())
        EXPECT_EQ(c.find("99CD"), std::string::npos);

    // Back from part 2 while the THRUM holds part 1's 2500: no warning.
    CWhenDialog<CClearVansaWarnDlg> none([](CClearVansaWarnDlg& d) { d.EndModal(wxID_CANCEL); });
    mark = closer->runs;
    PressBack();
    ExpectShownConnected(part1, mark);
    EXPECT_EQ(none.runs, 0);
    none.Stop();

    // Any other stored count: the part 2 warning; Clear empties the THRUM.
    InstrumentHolds(700);
    auto goOn = std::make_unique<CWhenDialog<CClearVansaWarnDlg>>(
        [](CClearVansaWarnDlg& d) { PointerClick(d.FindWindow(CClearVansaWarnDlg::IDC_DONT_CLEAR)); });
    mark = closer->runs;
    PressNext();
    ExpectShownConnected(*page11, mark);
    ASSERT_TRUE(WaitFor([&] { return page11->GetStoredTargetState() == 1; }));
    text.clear();
    auto clear = std::make_unique<CWhenDialog<CClearVansaWarnDlg>>([&](CClearVansaWarnDlg& d) {
        text = d.FindWindow(CClearVansaWarnDlg::IDC_TEXT)->GetLabel();
        PointerClick(d.FindWindow(wxID_OK));
    });
    sim.ClearCommands();
    mark = closer->runs;
    PressBack();
    ASSERT_TRUE(WaitForWork([&] { return clear->runs == 1 && part1.GetSafeWindow() != nullptr; }, 5s));
    text.Replace("\n", " ");
    EXPECT_EQ(text, "The THRUM contains measured data from part 2 of your target. You will not be able to measure part 1 "
                    "of your target until the THRUM is cleared.");
    bool cleared = false;
    for (const std::string& c : sim.Commands())
        cleared = cleared || c.find("99CD") != std::string::npos;
    EXPECT_TRUE(cleared);
    ExpectShownConnected(part1, mark);
}

TEST_F(StripPage, AverageOfTwoMeasuredFilesGivesEachPatchTheirMean)
{
    MakeTarget(45, 20, 28);
    sim.PullCable();
    CTestStripPage& page = Show(10);
    // Two measurements of the target, saved as measured-patch files.
    const std::vector<double> first = readtest::Readings(45, 40);
    std::vector<double> second = first;
    for (std::size_t i = 0; i < second.size(); i += 3) {
        second[i] += 10;
        second[i + 1] -= 6 + (i / 3) % 7;
        second[i + 2] += 3;
    }
    for (const auto& [name, values] : {std::pair{"first", first}, std::pair{"second", second}}) {
        ASSERT_TRUE(readtest::ImportReadingsFile(PageItem(page, CReadPatchesDlg::IDC_IMPORT), dir / "import.txt", values));
        ASSERT_TRUE(WaitFor([&] { return page.m_allPatchesRead != 0; }));
        ASSERT_TRUE(page.ExportPatchData(wxString::FromUTF8((dir / (std::string(name) + ".tzpd")).string())).IsDone());
    }
    ASSERT_TRUE(PointerClick(PageItem(page, CReadPatchesDlg::IDC_RESET)));
    ASSERT_TRUE(WaitFor([&] { return page.m_lastValidPatch == -1 && page.m_allPatchesRead == 0; }));
    const std::size_t boxes = env.boxes.size();

    // Average...: both files added with "Add..", then "Done".
    std::size_t listed = 0;
    CWhenDialog<CAvePatchesDlg> average([&](CAvePatchesDlg& d) {
        auto* files = dynamic_cast<CTListBox*>(d.FindWindow(CAvePatchesDlg::IDC_FILE_LIST));
        std::size_t added = 0;
        for (const char* name : {"first.tzpd", "second.tzpd"}) {
            shelltest::ChooseInDialog(dir / name);
            PointerClick(d.FindWindow(CAvePatchesDlg::IDC_ADD));
            ++added;
            WaitFor([&] { return files && files->GetCount() == added; });
        }
        CFilterFileDlg::SetWindowHook(nullptr);
        listed = files ? files->GetCount() : 0;
        SaveWindowPng(&d, "strippage-average-two-files");
        PointerClick(d.FindWindow(wxID_OK));
    });
    ASSERT_TRUE(PointerClick(PageItem(page, CReadPatchesDlg::IDC_AVERAGE)));
    ASSERT_TRUE(WaitForWork([&] { return average.runs == 1 && !ShownDialog<CAvePatchesDlg>(); }, 10s));
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(env.boxes.size(), boxes);

    // Each patch holds the mean of its two readings; the target is complete.
    ASSERT_TRUE(WaitFor([&] { return page.m_allPatchesRead != 0; }));
    const double* values = page.GetMeasuredValues();
    ASSERT_NE(values, nullptr);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR(values[i], (first[i] + second[i]) / 2, 1e-4) << "patch " << i / 3;
    EXPECT_EQ(page.m_lastValidPatch, 44);
    EXPECT_TRUE(WaitFor([&] { return Label(page, CReadPatchesThrumDlg::IDC_COMPLETION) == "Target complete!"; }));
    EXPECT_TRUE(WaitFor([&] { return NextButton()->IsEnabled(); }));
    SaveWindowPng(program.MainFrame(), "strippage-averaged");
}

TEST_F(StripPage, ATargetOf2499PatchesIsReadInOnePart)
{
    MakeTarget(2499, 25, 20);
    sim.PullCable();
    CTestStripPage& page = Show(10);
    EXPECT_EQ(page.GetTitleStringId(), 2077);
    EXPECT_EQ(page.GetTargetPart(), 0);
    EXPECT_EQ(page.m_patchCount, 2499);
    EXPECT_EQ(page.GetPartPageCount(), 5);
    // Back from a single-part target never warns.
    EXPECT_EQ(page.GetBackPageId(), 7);
}

} // namespace
