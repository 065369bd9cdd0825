// The strip reader and the hand-held spot instrument in the program's own
// simulation, walked as a user walks the printer wizard: the instrument and
// its port chosen with the pointer and keys, the 300-patch CMYK target
// printed on the virtual printer (two tiles to a sheet for the Strell, the
// second turned), and read to the end. The reading page counts the sheets
// the target options page showed and the printer printed; every reading is
// what was printed at its patch, checked against the paper and against
// lcms2 on the printer's own profile.
#include "tests/instruments/ChartFixture.h"
#include "tests/instruments/CountingClock.h"
#include "tests/patchread/PrintedWalkSupport.h"
#include "tests/patchread/ReadThreadTestSupport.h"

#include "core/ColorValue.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "instruments/sim/ReferencePrint.h"
#include "instruments/Strell.h"
#include "instruments/sim/StrellUsbSimulator.h"
#include "instruments/wx/InstrumentSettings.h"
#include "instruments/wx/PictDlg.h"
#include "printer/reading/ColorReadPatchesDlg.h"

#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <functional>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

namespace {

// The Marvolin's calibration texts and the note on skipping it (the
// drivers' string ids; their header clashes with the reading thread's).
constexpr unsigned kCalibrateFirst = 2141, kCalibrateAgain = 2142, kNotCalibrated = 9870;

// Opens a list with the pointer and moves to an item with the keys.
void PickWithKeys(CIDCombo* list, int item)
{
    ASSERT_NE(list, nullptr);
    ASSERT_GE(item, 0);
    ASSERT_LT(static_cast<unsigned>(item), list->GetCount());
    const int from = list->GetSelection();
    if (from == item)
        return;
    ASSERT_TRUE(PointerClick(list));
    PumpEvents(300ms);
    wxUIActionSimulator sim;
    const int steps = from < 0 ? item + 1 : item - from;
    for (int i = 0; i < std::abs(steps); ++i) {
        sim.Char(steps > 0 ? WXK_DOWN : WXK_UP);
        PumpEvents(50ms);
    }
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return list->GetSelection() == item; })) << list->GetValue();
    PumpEvents(100ms);
}

// Line breaks as blanks: a message's text is wrapped to the dialog's width.
wxString Unwrapped(wxString text)
{
    text.Replace("\n", " ");
    return text.Trim();
}

// What a shown dialog says: a picture dialog's instruction, else its texts.
wxString DialogText(wxDialog* dialog)
{
    if (auto* picture = dynamic_cast<CPictDlg*>(dialog); picture && picture->m_bUseText)
        return Unwrapped(picture->m_strText);
    wxString text;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child))
            text += label->GetLabel() + " ";
    return Unwrapped(text);
}

class StrellWalk : public printedwalk::SimulatedWalk
{
protected:
    StrellWalk() : SimulatedWalk("strell-walk", 5) {}
    void SetUp() override
    {
        SimulatedWalk::SetUp();
        if (HasFatalFailure())
            return;
        // On the reading page the user reads each message once and answers
        // it (OK, or as the test says).
        user.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                if (!dialog || !dialog->IsModal() || !dialog->IsShownOnScreen())
                    continue;
                // Made on the stack, a new dialog may take an old one's address.
                if (std::any_of(answered.begin(), answered.end(), [&](const wxWeakRef<wxDialog>& a) { return a.get() == dialog; }))
                    continue;
                answered.emplace_back(dialog);
                const wxString text = DialogText(dialog);
                seen.push_back({text, page->GetReadingState()->m_lastValidPatch.load()});
                if (onDialog && onDialog(dialog, text))
                    continue;
                if (wxWindow* ok = dialog->FindWindow(wxID_OK)) {
                    EXPECT_TRUE(PointerClick(ok)) << text;
                }
            }
            answered.erase(std::remove_if(answered.begin(), answered.end(),
                                          [](const wxWeakRef<wxDialog>& a) { return !a.get(); }),
                           answered.end());
        });
    }

    // Home, a new CMYK profile without linearisation; on the instrument
    // page the instrument and port picked with the pointer and keys; the
    // 300-patch set printed on the virtual printer. The target options
    // page's page counter is kept.
    void PrintTarget(int instrument, int port)
    {
        ASSERT_NO_FATAL_FAILURE(StartCmykProfile());
        auto* devices = Item<CIDCombo>(IDC_DEVICE_LIST);
        ASSERT_NE(devices, nullptr);
        ASSERT_NO_FATAL_FAILURE(PickWithKeys(devices, devices->FindItemData(instrument)));
        auto* ports = Item<CIDCombo>(IDC_PORT_LIST);
        ASSERT_NE(ports, nullptr);
        ASSERT_NO_FATAL_FAILURE(PickWithKeys(ports, ports->FindItemData(port)));
        SaveWindowPng(program.MainFrame(), "strell-walk-instrument-" + std::to_string(instrument) + "-" + std::to_string(port));
        PressNext();
        GoTo(7);
        auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
        ASSERT_NE(sets, nullptr);
        const int level = instrument == kInstrumentMarvolin ? 5 : 1; // 200 and 300 patches
        ASSERT_NO_FATAL_FAILURE(PickWithKeys(sets, sets->FindItemData(level)));
        ASSERT_TRUE(WaitFor([&] { return print->GetColorChart() != nullptr; }));
        PumpEvents(300ms);
        optionsCounter = Item<wxWindow>(IDC_PREVIEW_PAGE)->GetLabel();
        SaveWindowPng(program.MainFrame(), "strell-walk-options-" + std::to_string(instrument));
        PrintToVirtualPrinter(IDC_PRINT_PATCHES);
        ASSERT_TRUE(WaitForWork([&] { return !printerwizard::ShownDialog<CCancelDlg>(); }, std::chrono::seconds(20)));
        user.Start(250);
        PressNext();
        GoTo(9);
        ASSERT_EQ(Current(), page);
    }

    // Every reading as printed: at its patch on the printer's paper, and
    // against lcms2 on the printer's profile for the patch's device values
    // (a reading of another patch, of paper or an invented value fails).
    void ExpectEveryPatchReadAsPrinted(int count)
    {
        const std::vector<double> read = page->GetReadingState()->CopyValues();
        std::string why;
        const auto printed = CPrintedSheetFile::Open(ReadVirtualPrinterOptions().jobFolder, &why);
        ASSERT_TRUE(printed) << why;
        EXPECT_EQ(printed->GetPageCount(), page->GetSheetCount());
        // Two tiles fill the Letter sheet the printer now loads, so the
        // picture lies within a millimetre of the chart's place; the
        // second tile is turned, which the positions check still sees.
        ExpectReadAsPrinted(page->m_pChart, *printed, read, count, 0.1, false);
        const auto reference = CReferencePrint::Create(0x434D594B, ReadVirtualPrinterOptions().cmykProfile, &why);
        ASSERT_TRUE(reference) << why;
        CLcmsOracle oracle(reference->ProfilePath());
        ASSERT_TRUE(oracle.IsValid());
        double worst = 0;
        for (int i = 0; i < count; ++i) {
            const ColorValue& record = page->m_patches[i];
            const std::array<double, 4> cmyk = {ColorValueGet16(record, 0) / 655.35, ColorValueGet16(record, 1) / 655.35,
                                                ColorValueGet16(record, 2) / 655.35, ColorValueGet16(record, 3) / 655.35};
            const double dE = DeltaE2000(oracle.Lab(cmyk), read.data() + 3 * i);
            worst = std::max(worst, dE);
            EXPECT_LE(dE, 2.0) << "patch " << i;
        }
        std::printf("%d readings, worst %.2f dE00 from lcms2 on the printer's profile\n", count, worst);
    }

    // The Strell reads the whole target; the counters and the readings.
    void ReadStrellTarget(const char* tag)
    {
        const int sheets = page->GetSheetCount();
        EXPECT_EQ(sheets, 2);
        EXPECT_EQ(page->m_pChart->GetPageCount(), 3); // three tiles on two sheets
        EXPECT_EQ(optionsCounter, wxString::Format("1/%d", sheets));
        // (Which sheet shows depends on how far the reading got already.)
        EXPECT_TRUE(PageItem(CReadPatchesDlg::IDC_PAGE_COUNTER)->GetLabel().EndsWith(wxString::Format(" of %d", sheets)))
            << PageItem(CReadPatchesDlg::IDC_PAGE_COUNTER)->GetLabel();
        // The second tile is printed on the first sheet, the third on the second.
        const int secondTile = page->m_pChart->GetPatchesOfPage(0, 0);
        const int perStrip = page->m_pChart->GetPatchesPerRow(-1);
        EXPECT_EQ(page->GetSheetOfPatch(secondTile - 1), 1);
        EXPECT_EQ(page->GetSheetOfPatch(secondTile), 1);
        EXPECT_EQ(page->GetSheetOfPatch(299), 2);
        ASSERT_TRUE(WaitForWork([&] { return page->GetReadingState()->m_lastValidPatch.load() >= 20; }, std::chrono::seconds(20)));
        PumpEvents(300ms);
        SaveWindowPng(program.MainFrame(), std::string("strell-walk-") + tag + "-reading");
        ASSERT_TRUE(WaitForWork([&] { return NextButton()->IsEnabled(); }, std::chrono::seconds(25)))
            << "read " << page->GetReadingState()->m_lastValidPatch.load();
        PumpEvents(300ms);
        EXPECT_EQ(PageItem(CReadPatchesDlg::IDC_PAGE_COUNTER)->GetLabel(), wxString::Format("2 of %d", sheets));
        SaveWindowPng(program.MainFrame(), std::string("strell-walk-") + tag + "-sheet2");
        // Back to the first sheet with the pointer: both tiles, read.
        ASSERT_TRUE(PointerClick(PageItem(CReadPatchesDlg::IDC_PREVIOUS_PAGE)));
        ASSERT_TRUE(WaitFor([&] { return page->GetCurrentPage() == 1; }));
        PumpEvents(300ms);
        SaveWindowPng(program.MainFrame(), std::string("strell-walk-") + tag + "-all-read");
        EXPECT_FALSE(page->GetPatchCellRect(0).IsEmpty());
        EXPECT_FALSE(page->GetPatchCellRect(secondTile).IsEmpty());
        // The turned tile is drawn turned: right of the first tile, its first
        // strip rightmost.
        EXPECT_GT(page->GetPatchCellRect(secondTile).x, page->GetPatchCellRect(secondTile - 1).x);
        EXPECT_GT(page->GetPatchCellRect(secondTile).x, page->GetPatchCellRect(secondTile + perStrip).x);
        EXPECT_FALSE(page->GetPatchCellRect(secondTile + perStrip).IsEmpty());
        ASSERT_NO_FATAL_FAILURE(ExpectEveryPatchReadAsPrinted(300));
    }

    std::vector<wxWeakRef<wxDialog>> answered;
    // Messages the user saw, with the last patch read when each came.
    std::vector<std::pair<wxString, int>> seen;
    // Answers a dialog itself when it returns true.
    std::function<bool(wxDialog*, const wxString&)> onDialog;
    wxString optionsCounter;
    CManualWaitClock userClock;
};

} // namespace

TEST_F(StrellWalk, SerialStrellReadsAllThreeTilesOfTwoSheetsWhereTheyWerePrinted)
{
    print->m_nSpectroDevice = kInstrumentMarvolin;
    ASSERT_NO_FATAL_FAILURE(PrintTarget(kInstrumentStrell, 1));
    EXPECT_EQ(print->m_nSpectroPort, 1);
    ASSERT_NO_FATAL_FAILURE(ReadStrellTarget("com1"));
}

TEST_F(StrellWalk, UsbStrellReadsAllThreeTilesOfTwoSheetsWhereTheyWerePrinted)
{
    print->m_nSpectroDevice = kInstrumentMarvolin;
    ASSERT_NO_FATAL_FAILURE(PrintTarget(kInstrumentStrell, kPortSelectionUsb));
    EXPECT_EQ(print->m_nSpectroPort, kPortSelectionUsb);
    ASSERT_NO_FATAL_FAILURE(ReadStrellTarget("usb"));
}

TEST_F(StrellWalk, StrellKeepsThePortChosenWhenThePageIsShownAgain)
{
    print->m_nSpectroDevice = kInstrumentMarvolin;
    EnterPrinterWizard();
    PressNext();
    GoTo(2);
    auto* devices = Item<CIDCombo>(IDC_DEVICE_LIST);
    ASSERT_NO_FATAL_FAILURE(PickWithKeys(devices, devices->FindItemData(kInstrumentStrell)));
    auto* ports = Item<CIDCombo>(IDC_PORT_LIST);
    EXPECT_EQ(ports->GetValue(), "USB"); // a newly chosen Strell starts on USB
    ASSERT_NO_FATAL_FAILURE(PickWithKeys(ports, ports->FindItemData(3)));
    EXPECT_EQ(ports->GetValue(), "COM3");
    PressNext();
    ASSERT_NE(CurrentId(), 2);
    EXPECT_EQ(print->m_nSpectroPort, 3);
    // Back on the page: COM3 still, and stored again as such.
    while (CurrentId() != 2) {
        const int before = CurrentId();
        PressBack();
        ASSERT_TRUE(WaitFor([&] { return CurrentId() != before; }));
    }
    PumpEvents(200ms);
    ports = Item<CIDCombo>(IDC_PORT_LIST);
    EXPECT_EQ(ports->GetValue(), "COM3");
    SaveWindowPng(program.MainFrame(), "strell-walk-port-kept");
    PressNext();
    EXPECT_EQ(print->m_nSpectroPort, 3);
    EXPECT_EQ(print->m_nSpectroDevice, kInstrumentStrell);
    // Choosing the Strell anew starts on USB again.
    PressBack();
    ASSERT_TRUE(WaitFor([&] { return CurrentId() == 2; }));
    devices = Item<CIDCombo>(IDC_DEVICE_LIST);
    ports = Item<CIDCombo>(IDC_PORT_LIST);
    ASSERT_NO_FATAL_FAILURE(PickWithKeys(devices, devices->FindItemData(kInstrumentStrellTransmissive)));
    EXPECT_EQ(ports->GetValue(), "USB");
}

TEST_F(StrellWalk, MarvolinIsCalibratedEveryHundredPatchesNotBeforeItsLast)
{
    // The instrument's polls and its user's pauses on simulated time.
    page->clock = &userClock;
    print->m_nSpectroDevice = kInstrumentStrell;
    ASSERT_NO_FATAL_FAILURE(PrintTarget(kInstrumentMarvolin, 2));
    ASSERT_TRUE(WaitForWork([&] { return NextButton()->IsEnabled(); }, std::chrono::seconds(25)))
        << "read " << page->GetReadingState()->m_lastValidPatch.load();
    PumpEvents(300ms);
    const int count = page->GetMeasuredCount();
    EXPECT_EQ(count, 200);
    wxString first, again;
    LoadStringResource(kCalibrateFirst, first);
    LoadStringResource(kCalibrateAgain, again);
    first = Unwrapped(first);
    again = Unwrapped(again);
    std::vector<int> firsts, agains;
    for (const auto& [text, last] : seen) {
        if (text == first)
            firsts.push_back(last);
        if (text == again)
            agains.push_back(last);
    }
    EXPECT_EQ(firsts, std::vector<int>{-1}); // before the first reading
    // Once, after the hundredth reading; none before the last patch.
    EXPECT_EQ(agains, std::vector<int>{99});
    ASSERT_NO_FATAL_FAILURE(ExpectEveryPatchReadAsPrinted(count));
}

TEST_F(StrellWalk, MarvolinReadingWithoutCalibrationSaysSo)
{
    wxString first, note;
    LoadStringResource(kCalibrateFirst, first);
    LoadStringResource(kNotCalibrated, note);
    first = Unwrapped(first);
    note = Unwrapped(note);
    bool noteShown = false;
    // The user skips the calibration with the pointer.
    onDialog = [&](wxDialog* dialog, const wxString& text) {
        if (text == first) {
            wxWindow* skip = dialog->FindWindow(wxID_CANCEL);
            if (!skip)
                skip = FindByLabel(dialog, "&Skip");
            EXPECT_NE(skip, nullptr);
            if (skip) {
                EXPECT_TRUE(PointerClick(skip));
            }
            return true;
        }
        if (text == note) {
            noteShown = true;
            SaveWindowPng(dialog, "strell-walk-marvolin-not-calibrated");
        }
        return false;
    };
    page->clock = &userClock;
    print->m_nSpectroDevice = kInstrumentStrell;
    ASSERT_NO_FATAL_FAILURE(PrintTarget(kInstrumentMarvolin, 2));
    ASSERT_TRUE(WaitForWork([&] { return page->GetReadingState()->m_lastValidPatch.load() >= 3; }, std::chrono::seconds(10)));
    EXPECT_TRUE(noteShown);
    // The note came before any reading, and the reading went on.
    bool noteBeforeReading = false;
    for (const auto& [text, last] : seen)
        if (text == note)
            noteBeforeReading = last == -1;
    EXPECT_TRUE(noteBeforeReading);
    SaveWindowPng(program.MainFrame(), "strell-walk-marvolin-uncalibrated-reading");
}

namespace {

wxDialog* ShownMessage()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen())
            return d;
    return nullptr;
}

} // namespace

TEST_F(ReadPageThread, StrellThatSendsNoStripTellsTheUser)
{
    auto transport = std::make_shared<CSimUsbTransport>();
    CStrellUsbSimulator strell(StrellUsbModel::Strell);
    strell.PlugInto(transport);
    strell.SetSheet(rig.sheet, rig.chart.get());
    CCountingClock clock;
    InstrumentServices services;
    services.usb = transport;
    services.clock = &clock;
    print->m_nSpectroDevice = kInstrumentStrell;
    print->m_nSpectroPort = kPortSelectionUsb;
    print->SetColorChart(std::make_unique<CDocPatchCount>(static_cast<int>(rig.cmyk.size())));
    auto silent = std::make_unique<CHeldInstrumentPage>(print, rig.chart.get(), CmykRecords(rig.cmyk), services);
    silent->m_bPostShowMessage = true;
    // The user answers "ready, begin reading" and waits for the strip; told
    // of the strip that never came, the user cancels.
    const wxString errorText = Unwrapped(LoadStringResource(2090));
    wxString told;
    // Dialogs are made on the stack: a new one may take an old one's address.
    wxWeakRef<wxDialog> handled;
    wxTimer user;
    user.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* shown = ShownMessage();
        if (!shown || handled.get() == shown)
            return;
        handled = shown;
        const wxString text = DialogText(shown);
        if (text.StartsWith(errorText)) {
            told = text;
            SaveWindowPng(shown, "strell-walk-no-strip");
            EXPECT_TRUE(PointerClick(shown->FindWindow(wxID_CANCEL)));
        } else {
            EXPECT_TRUE(PointerClick(shown->FindWindow(wxID_OK))) << text;
        }
    });
    user.Start(250);
    program.ShowPage(silent.get());
    ASSERT_TRUE(WaitForWork([&] { return clock.Looks() >= 2; }, std::chrono::seconds(10)));
    PumpEvents(500ms);
    EXPECT_TRUE(told.empty()) << "told within the strip wait: " << told;
    EXPECT_EQ(silent->GetReadingState()->m_lastValidPatch.load(), -1);
    clock.Advance(std::chrono::milliseconds(kStrellStripWaitMs + 1000));
    ASSERT_TRUE(WaitForWork([&] { return !told.empty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(told.Contains("no strip came from the Strell within 300 s")) << told;
    ASSERT_TRUE(WaitForWork([&] { return !silent->IsMeasuring(); }, std::chrono::seconds(10)));
    user.Stop();
    EXPECT_EQ(silent->GetReadingState()->m_lastValidPatch.load(), -1);
    program.ShowPage(nullptr);
    PumpEvents();
}
