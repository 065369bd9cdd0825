// The reading page's remaining user paths on the test's own X server: the
// main frame's readings-per-patch menu picked with the keyboard while the
// x-y table reads, Device Options of the transmissive table and of the
// spot/scan instrument, and Stop while the instrument never answers.
#include "tests/patchread/ReadThreadTestSupport.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "controls/CancelDlg.h"
#include "core/wx/Preferences.h"
#include "instruments/wx/CamvessaOptionsDlg.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/MarvotabTOptions.h"

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

namespace {

// The measurements ("; 32") the table took at each patch it moved to, in
// order; moves without a measurement (the alignment) are left out.
std::vector<int> MeasurementsPerPatch(const std::vector<std::string>& texts)
{
    std::vector<int> perPatch;
    int current = -1;
    for (const std::string& t : texts) {
        if (t.rfind("; 208 0 0 ", 0) == 0) {
            if (current > 0)
                perPatch.push_back(current);
            current = 0;
        } else if (t == "; 32" && current >= 0) {
            ++current;
        }
    }
    return perPatch;
}

class ReadUserPaths : public ReadPageThread
{
protected:
    ReadUserPaths() : ReadPageThread("readpage-paths") {}
    void Hold()
    {
        ASSERT_EQ(Item(CReadPatchesDlg::IDC_RESUME)->GetLabel(), "Pause");
        ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
        ASSERT_TRUE(WaitFor([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Resume"; }));
    }
};

} // namespace

TEST_F(ReadUserPaths, ReadingsPerPatchMenuMakesTheTableMeasureEachPatchThatOften)
{
    // The table waits after the third patch until the user has changed the
    // setting, however slowly the menus open on this machine.
    HoldTableAfter(2, [this] { return print->m_nReadingsPerPatch.load() == 3; });
    Open(5ms, true);
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 2; }, 20s));
    EXPECT_EQ(print->m_nReadingsPerPatch.load(), 1);
    // Options > Readings Per Patch > 3, as the user picks it with the keys.
    program.MainFrame()->Raise();
    program.MainFrame()->SetFocus();
    PumpEvents(100ms);
    wxUIActionSimulator keys;
    keys.Char('o', wxMOD_ALT);
    PumpEvents(300ms);
    keys.Char('r');
    PumpEvents(300ms);
    keys.Char('3');
    ASSERT_TRUE(WaitForWork([&] { return print->m_nReadingsPerPatch.load() == 3; }, 5s));
    program.UpdateCommandStates();
    EXPECT_TRUE(program.MainFrame()->GetMenuBar()->IsChecked(ID_READINGS_3));
    const int changedAt = LastRead();
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= changedAt + 5; }, 20s))
        << "measuring " << page->IsMeasuring() << " held " << page->IsHeld() << " prompts "
        << ::testing::PrintToString(halden->prompts.RequestIds()) << " last "
        << ::testing::PrintToString(MeasurementsPerPatch(halden->sim.ReceivedTexts()));
    Hold();
    PumpEvents(200ms);
    const std::vector<int> perPatch = MeasurementsPerPatch(halden->sim.ReceivedTexts());
    ASSERT_GE(perPatch.size(), 8u);
    // The first patches were measured once, the last ones three times each.
    EXPECT_EQ(perPatch[0], 1);
    EXPECT_EQ(perPatch[1], 1);
    for (std::size_t i = perPatch.size() - 4; i < perPatch.size(); ++i)
        EXPECT_EQ(perPatch[i], 3) << "patch move " << i;
    // The mean of three readings of a patch is still that patch's Lab.
    ExpectPrinted(page->GetReadingState()->CopyValues(), 0, LastRead() + 1);
    SaveWindowPng(program.MainFrame(), "readpage-paths-readings-menu");
}

TEST_F(ReadUserPaths, StopEndsAThreadWhoseInstrumentNeverAnswersWithinOneSecond)
{
    // A table that answers nothing while its reads wait half a minute.
    CommTimeouts patient;
    patient.readTotalConstant = 30000;
    patient.readTotalMultiplier = 0;
    HaldenFault silence;
    silence.kind = HaldenFaultKind::NoReply;
    silence.times = -1;
    rigReady = [&] {
        halden->sim.SetSilenceEndsReads(false);
        halden->sim.AddFault(silence);
    };
    Open(0ms, false, patient);
    // The page opens the instrument behind its progress window.
    ASSERT_TRUE(WaitForWork([&] { return printerwizard::ShownDialog<CCancelDlg>() != nullptr; }, 10s));
    PumpEvents(300ms);
    SaveWindowPng(printerwizard::ShownDialog<CCancelDlg>(), "readpage-paths-silent-opening");
    ASSERT_EQ(page->GetReadingState()->m_threadRunning.load(), 1);
    const auto start = std::chrono::steady_clock::now();
    page->StopMeasuring();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(page->IsMeasuring());
    EXPECT_TRUE(WaitFor([&] { return printerwizard::ShownDialog<CCancelDlg>() == nullptr; }));
    // Started again and left while it waits: leaving the page ends it as quickly.
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitForWork([&] { return printerwizard::ShownDialog<CCancelDlg>() != nullptr; }, 10s));
    PumpEvents(300ms);
    const auto leaving = std::chrono::steady_clock::now();
    program.ShowPage(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - leaving, 1s);
    EXPECT_EQ(page->GetReadingState()->m_threadRunning.load(), 0);
    EXPECT_TRUE(WaitFor([&] { return printerwizard::ShownDialog<CCancelDlg>() == nullptr; }));
}

// ---- Device Options -----------------------------------------------------------------

namespace {

class DeviceOptions : public printerwizard::PrinterPages
{
protected:
    DeviceOptions() : PrinterPages("readpage-options") {}
    void TearDown() override
    {
        program.ShowPage(nullptr);
        PumpEvents();
        page.reset();
        PrinterPages::TearDown();
    }
    CTestReadPage& Open(int device)
    {
        print->SetProfileAction(kActionNewProfile);
        print->SetPrinterType(PT_CMYKPrinter);
        print->m_nSpectroDevice = device;
        print->SetColorChart(std::make_unique<CDocPatchCount>(60));
        page = std::make_unique<CTestReadPage>(print, &chart, MakeCmykPatches(60));
        page->m_bPostShowMessage = true;
        program.ShowPage(page.get());
        EXPECT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
        PumpEvents();
        return *page;
    }
    wxWindow* Item(int id) const { return page->GetSafeWindow()->FindWindow(id); }

    CGridChart chart{60, 12, 5};
    std::unique_ptr<CTestReadPage> page;
};

} // namespace

TEST_F(DeviceOptions, TransmissiveTableOptionsSetTheWaitBeforeEachReading)
{
    WriteProfileInt("Preferences", "HaldenScanTSleepTime", 120);
    WriteProfileInt("Preferences", "HaldenScanCalFreq", 10);
    CTestReadPage& p = Open(kInstrumentMarvotabTransmissive);
    EXPECT_EQ(p.m_patchWaitMs.load(), 2000);
    wxWindow* options = Item(CReadPatchesDlg::IDC_DEVICE_OPTIONS);
    ASSERT_TRUE(options && options->IsShown());
    EXPECT_EQ(options->GetLabel(), "Device Options");
    // The user types 30 sixtieths into the wait and presses OK.
    int step = 0;
    CTicker user([&] {
        auto* dlg = printerwizard::ShownDialog<CMarvotabTOptions>();
        if (!dlg)
            return false;
        auto* sleep = dynamic_cast<wxTextCtrl*>(FindInstrumentItem(dlg, IDC_SLEEP_EDIT));
        if (!sleep) {
            ADD_FAILURE() << "no wait field";
            dlg->EndModal(wxID_CANCEL);
            return true;
        }
        switch (step) {
        case 0:
            if (!PointerClick(sleep))
                return false;
            ++step;
            return false;
        case 1: {
            wxUIActionSimulator keys;
            keys.Char('a', wxMOD_CONTROL);
            keys.Text("30");
            ++step;
            return false;
        }
        default:
            if (sleep->GetValue() != "30")
                return false;
            SaveWindowPng(dlg, "readpage-options-transmissive");
            return PointerClick(dlg->FindWindow(wxID_OK));
        }
    });
    ASSERT_TRUE(PointerClick(options));
    ASSERT_TRUE(WaitForWork([&] { return user.Done() && !printerwizard::ShownDialog<CMarvotabTOptions>(); }, 20s));
    PumpEvents();
    EXPECT_EQ(p.m_patchWaitMs.load(), 500); // 30 * 1000 / 60
    EXPECT_EQ(GetProfileInt("Preferences", "HaldenScanTSleepTime", 0), 30);
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(DeviceOptions, SpotScanOptionsOpenOnTheDocumentThenAskForResume)
{
    CTestReadPage& p = Open(kInstrumentCamvessaStrips);
    (void)p;
    wxWindow* options = Item(CReadPatchesDlg::IDC_DEVICE_OPTIONS);
    ASSERT_TRUE(options && options->IsShown());
    bool seen = false;
    CTicker user([&] {
        auto* dlg = printerwizard::ShownDialog<CCamvessaOptionsDlg>();
        if (!dlg)
            return false;
        PumpEvents(100ms);
        // It shows the document's counts: stored 7 is slider 9.
        EXPECT_EQ(dlg->GetSliderValue(), 9);
        SaveWindowPng(dlg, "readpage-options-spotscan");
        seen = true;
        return PointerClick(dlg->FindWindow(wxID_CANCEL));
    });
    ASSERT_TRUE(PointerClick(options));
    ASSERT_TRUE(WaitForWork([&] { return user.Done() && !printerwizard::ShownDialog<CCamvessaOptionsDlg>(); }, 20s));
    PumpEvents();
    EXPECT_TRUE(seen);
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text, "Press the 'Resume' button to continue reading patches.");
}

TEST_F(DeviceOptions, OtherInstrumentsHaveNoDeviceOptions)
{
    for (int device : {kInstrumentMarvotab, kInstrumentKetro, kInstrumentDataFile}) {
        Open(device);
        EXPECT_FALSE(Item(CReadPatchesDlg::IDC_DEVICE_OPTIONS)->IsShown()) << device;
        program.ShowPage(nullptr);
        PumpEvents();
        page.reset();
    }
}
