// The instrument dialogs as a user meets them: asked for by a driver on its
// own thread through the prompt service, ended by the simulated
// instrument's button or the table's key, or by the pointer and keyboard.
#include "controls/GzipDibSection.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "instruments/HaldenScan.h"
#include "instruments/HaldenScanT.h"
#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/Camvessa.h"
#include "instruments/Ketro.h"
#include "instruments/sim/GridPatchChart.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "instruments/wx/CamvessaOptionsDlg.h"
#include "instruments/wx/HaldenAlignDlg.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/InstrumentSettings.h"
#include "instruments/wx/MarvotabTOptions.h"
#include "instruments/wx/PictDlg.h"
#include "instruments/wx/WxPromptService.h"
#include "tests/instruments/HaldenRig.h"
#include "tests/instruments/wx/InstrumentGuiTest.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>
#include <thread>


using namespace quarel::test;
using namespace std::chrono_literals;
using namespace instrumentgui;

namespace {

wxString Str(unsigned id)
{
    return LoadStringResource(id);
}

// A string's lines joined, as LabelOf gives wrapped texts.
wxString Joined(unsigned id)
{
    wxString text = Str(id);
    text.Replace("\n", " ");
    return text;
}

class InstrumentDialogs : public instrumentgui::InstrumentGuiTest
{
protected:
    InstrumentDialogs() : InstrumentGuiTest("instrument-dialogs") {}
};

} // namespace

// Two threads take part: the driver thread blocks in Ask, while the main thread pumps events in
// WaitFor and runs the ticker that inspects the dialog. The simulated button press then reaches
// the dialog through the poll handed to Ask, not through a click.
TEST_F(InstrumentDialogs, PictureDialogsAskedFromAWorkerEndWithTheInstrumentsButton)
{
    struct Case
    {
        // The first five fields go into the request, the strings are what the dialog has to show.
        // Where useText is set, the instruction comes from the string textId names.
        int dialog, picture;
        bool useText;
        unsigned textId;
        bool fit;
        wxString caption, instruction, ok, cancel;
    };
    const wxString templateText575 = "Place the device on the calibration plate, then click \"Calibrate\".";
    const Case cases[] = {
        {573, 137, false, 0, false, Str(573), Str(2424), Str(2422), Str(2423)},
        {574, 138, false, 0, false, Str(574), Str(2425), Str(2422), Str(2423)},
        {575, 135, true, IDS_MARVOLIN_CALIBRATE_FIRST, false, "Calibrate Marvolin", Joined(2141), "Calibrate", "Cancel"},
        {548, 136, false, 0, false, Str(548), Str(2003), Str(2422), "Cancel"},
        {591, 136, false, 0, false, Str(591), Str(2004), Str(2422), Str(2423)},
        {589, 146, false, 0, true, "Calibrate NorvelColor Lumatrim",
         "Place the device on a flat, completely opaque surface such as the top of a desk, then click \"Calibrate\".",
         "Calibrate", "Cancel"},
        {8024, 636, false, 0, true, "Calibrate Norvel Pimbar",
         "Take the Pimbar off its base and put the calibration reference cover over the measurement aperture. Click "
         "\"Calibrate\", wait for the steady green light, then put the Pimbar back on its base.",
         "Calibrate", Str(2417)},
    };
    HaldenSimOptions options;
    options.mode = HaldenSimMode::TransmissiveTable;
    HaldenRig rig(options);
    CWxPromptService prompts;
    auto table = rig.Make<CHaldenScanT>();
    ASSERT_EQ(table->Open(1, 9600, 'N', 8, 1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        PromptRequest request;
        request.kind = PromptRequest::Kind::Picture;
        request.dialogId = c.dialog;
        request.pictureId = c.picture;
        request.useText = c.useText;
        request.textId = c.textId;
        request.fitPicture = c.fit;
        // A press is noticed at the next poll, about 200 ms later at most, well inside the 10 s
        // the test waits.
        request.pollIntervalMs = 200;
        // -1 stands for "still asking". It is atomic because the driver thread writes it while the
        // main thread reads it.
        std::atomic<int> result{-1};
        // The driver's thread waits while its poll asks the instrument for a press.
        std::thread driver([&] {
            result = prompts.Ask(request, [&] { return table->UserResponded(nullptr) != 0; }, &rig.stop);
        });
        bool checked = false;
        // The ticker calls this again while it returns false and stops once it returns true, so a
        // dialog that is not up yet just means another round.
        CTicker ticker([&] {
            CPictDlg* dlg = ShownDialog<CPictDlg>();
            if (!dlg)
                return false;
            EXPECT_EQ(dlg->GetDialogId(), c.dialog);
            EXPECT_EQ(dlg->GetTitle(), c.caption);
            EXPECT_EQ(LabelOf(dlg, IDC_INSTRUCTION), c.instruction);
            EXPECT_EQ(LabelOf(dlg, wxID_OK), c.ok);
            EXPECT_EQ(LabelOf(dlg, wxID_CANCEL), c.cancel);
            EXPECT_TRUE(dlg->HasPicture());
            const wxSize item = FindInstrumentItem(dlg, IDC_PICTURE)->GetClientSize();
            // The expected rectangle is worked out for a 200 x 190 picture in the item's client
            // area. Without fit the picture has to take the full width of the item.
            const PictureRect drawn = dlg->GetPictureDrawRect();
            EXPECT_EQ(drawn, FitPictureRect(200, 190, {0, 0, item.GetWidth(), item.GetHeight()}, c.fit));
            if (!c.fit) {
                EXPECT_EQ(drawn.width, item.GetWidth());
            }
            EXPECT_FALSE(SaveWindowPng(dlg, "pictdlg_" + std::to_string(c.dialog)).empty());
            // Pressed after all the checks, since the dialog may close at the next poll.
            rig.sim.PressKey(); // the user presses the instrument's button
            checked = true;
            return true;
        });
        // The wait must come before the join: the dialog lives on the main thread, and joining
        // first would stop the event handling that the driver is waiting for.
        EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 10s));
        driver.join();
        EXPECT_TRUE(checked);
        EXPECT_EQ(result.load(), kPromptOk);
        // Ask can return before the window has gone. Waiting here keeps the next case from finding
        // the old dialog and checking it against the wrong row.
        EXPECT_TRUE(WaitFor([] { return ShownDialog<CPictDlg>() == nullptr; }));
    }
}

TEST_F(InstrumentDialogs, PictureDialogOkByPointerAndAStopEndsItWithCancel)
{
    CWxPromptService prompts;
    CManualResetEvent stop;
    PromptRequest request;
    request.kind = PromptRequest::Kind::Picture;
    request.dialogId = 575;
    request.pictureId = 135;
    // Clicked by the user.
    std::atomic<int> result{-1};
    // An empty poll means that no instrument can answer, which leaves the pointer and the stop
    // event to end the dialog.
    std::thread driver([&] { result = prompts.Ask(request, {}, &stop); });
    CTicker click([&] {
        CPictDlg* dlg = ShownDialog<CPictDlg>();
        if (!dlg)
            return false;
        ClickOn(dlg->FindWindow(wxID_OK));
        return true;
    });
    EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 10s));
    driver.join();
    EXPECT_EQ(result.load(), kPromptOk);

    // A stop while the dialog is up: the main thread stops and joins the
    // waiting thread (no deadlock), the dialog then closes with Cancel.
    result = -1;
    std::thread second([&] { result = prompts.Ask(request, {}, &stop); });
    bool joined = false;
    // This runs on the main thread and blocks it in join, so it finishes only if Ask wakes on the
    // stop event without any help from the event loop. Set has to come before join, or the two
    // threads would wait for each other.
    CTicker stopper([&] {
        if (!ShownDialog<CPictDlg>())
            return false;
        stop.Set();
        second.join();
        joined = true;
        return true;
    });
    // Waits for joined and not for result, so that the thread has been joined before the test goes
    // on. joined needs no atomic, as it is written and read on the main thread.
    EXPECT_TRUE(WaitFor([&] { return joined; }, 10s));
    EXPECT_EQ(result.load(), kPromptCancel);
    // The window can close only now that the main thread handles events again.
    EXPECT_TRUE(WaitFor([] { return ShownDialog<CPictDlg>() == nullptr; }));
}

TEST_F(InstrumentDialogs, MessagesFromADriverByKeyboardAndPointer)
{
    CWxPromptService prompts;
    CManualResetEvent stop;
    std::atomic<int> result{-1};
    std::thread driver([&] {
        // The 2 in braces is the argument put into the message text, seen again as "page 2" below.
        result = prompts.Ask(PromptRequest::Message(IDS_PLACE_PAGE, kPromptButtonsOk, {2}), {}, &stop);
    });
    wxString shownText;
    CTicker enter([&] {
        wxDialog* box = nullptr;
        // The prompt is looked up by window name among the top-level windows, and it counts only
        // while it is shown.
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetName() == "CPromptMessageDlg" && w->IsShown())
                box = static_cast<wxDialog*>(w);
        if (!box)
            return false;
        shownText = FindByName(box, "PromptText")->GetLabel();
        SaveWindowPng(box, "prompt_2092");
        // Without a window manager the keyboard follows the pointer.
        wxUIActionSimulator sim;
        const wxRect r = box->GetScreenRect();
        sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
        // Gives the pointer move time to bring the keyboard focus along; sent at once, Return
        // could miss the box.
        PumpEvents(50ms);
        sim.Char(WXK_RETURN);
        return true;
    });
    EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 10s));
    driver.join();
    EXPECT_EQ(result.load(), kPromptOk);
    // Compared letter for letter, including the two spaces before "page".
    EXPECT_EQ(shownText, "Please place  page 2 on the scanner bed.");

    // Back to the waiting value before the next thread starts; otherwise the earlier kPromptOk
    // would end the wait below at once.
    result = -1;
    std::thread retry([&] {
        result = prompts.Ask(PromptRequest::Message(IDS_MARVOLIN_CALIBRATE_FAILED,
                                                    kPromptButtonsRetryCancel | kPromptIconExclamation),
                             {}, &stop);
    });
    // Retry is clicked because its result differs from the OK of the first message, so a stale
    // answer could not pass.
    CTicker click([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetName() == "CPromptMessageDlg" && w->IsShown()) {
                SaveWindowPng(w, "prompt_2143");
                ClickOn(w->FindWindow(wxID_RETRY));
                return true;
            }
        return false;
    });
    EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 10s));
    retry.join();
    EXPECT_EQ(result.load(), kPromptRetry);
}

TEST_F(InstrumentDialogs, AlignmentDialogThroughItsThreeStagesEndedByTheTablesKey)
{
    HaldenSimOptions options;
    options.userDelay = std::chrono::hours(1); // the user steers, the test presses the key
    HaldenRig rig(options);
    // 40 patches at 12 to a row need four rows, one more than the three a page holds. The table is
    // expected to report the three rows of a full page at the end.
    CGridPatchChart::Layout layout;
    layout.patches = 40;
    layout.rowsPerPage = 3;
    layout.patchesPerRow = 12;
    const CGridPatchChart chart(layout);
    rig.sim.SetSheet(nullptr, &chart);
    CWxPromptService wxPrompts;
    // Wraps the wx service so that the simulator hears of each request as well. It is put into the
    // rig's services before the driver is made, so that the driver's questions pass through it.
    CObservedPromptService prompts(&wxPrompts, [&](const PromptRequest& r) { rig.sim.OnPrompt(r); });
    rig.services.prompts = &prompts;
    auto table = rig.Make<CHaldenScan>();
    ASSERT_EQ(table->Open(1, 9600, 'N', 8, 1), 1);
    table->SetTarget(&chart);

    // -9 marks a stage that has not returned; -1 would not do, because that is what a cancelled
    // stage gives.
    std::atomic<int> results[4] = {{-9}, {-9}, {-9}, {-9}};
    std::atomic<bool> done{false};
    // PrepareTarget blocks until its dialog is answered, so the stages come up one after another:
    // 0, 1, 2 and then 0 again. done is set last and tells the main thread that the join will not
    // block.
    std::thread driver([&] {
        for (int stage = 0; stage < 3; ++stage)
            results[stage] = table->PrepareTarget(stage);
        results[3] = table->PrepareTarget(0); // again, to be cancelled
        done = true;
    });
    // Counts the dialogs already answered; seen % 3 gives the stage due next, 0, 1, 2, 0.
    int seen = 0;
    int waited = 0;
    CTicker user([&] {
        CHaldenAlignDlg* dlg = ShownDialog<CHaldenAlignDlg>();
        if (seen == 4)
            return dlg == nullptr; // the cancelled dialog has gone
        // Right after an answer the old dialog may still be up. Its stage differs from the one
        // due, so it is passed over and not answered twice.
        if (!dlg || dlg->GetStage() != seen % 3)
            return false;
        if (++waited < 3)
            return false; // let it be mapped and placed before the user acts
        // Starts the count afresh, so that each dialog gets its own two idle ticks.
        waited = 0;
        const int stage = dlg->GetStage();
        EXPECT_EQ(dlg->GetTitle(), Str(CHaldenAlignDlg::DialogIdOf(stage)));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(LabelOf(dlg, IDC_ALIGN_TEXT_FIRST + 4 * stage + i), Str(IDC_ALIGN_TEXT_FIRST + 4 * stage + i))
                << stage << "/" << i;
        }
        EXPECT_EQ(dlg->GetAnchorPictureId(), 185 + stage);
        EXPECT_TRUE(dlg->HasPictures());
        EXPECT_EQ(LabelOf(dlg, wxID_CANCEL), Str(IDS_CANCEL));
        if (seen < 3) {
            SaveWindowPng(dlg, "align_stage" + std::to_string(stage + 1));
            rig.sim.PressKey(); // the Enter key on the table
        } else {
            // The fourth dialog is cancelled by pointer, which has to come back from PrepareTarget
            // as -1.
            ClickOn(dlg->FindWindow(wxID_CANCEL));
        }
        ++seen;
        return false;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 20s));
    driver.join();
    EXPECT_EQ(results[0].load(), 1);
    EXPECT_EQ(results[1].load(), 1);
    EXPECT_EQ(results[2].load(), 1);
    EXPECT_EQ(results[3].load(), -1);
    // The head was steered onto the anchors: the table took them.
    EXPECT_EQ(table->GetTable().GetRows(), 3);
    // Different heights show that the two anchors were taken at separate places, not both at one
    // head position.
    EXPECT_NE(table->GetTable().GetAnchor(1).y, table->GetTable().GetAnchor(0).y);
}

TEST_F(InstrumentDialogs, TransmissiveOptionsRefuseOutOfRangeValuesAndWriteBothSettings)
{
    // Known starting values, other than those typed later, so the test can tell what was loaded
    // from what was saved.
    WriteProfileInt(kPreferencesSection, "HaldenScanCalFreq", 10);
    WriteProfileInt(kPreferencesSection, "HaldenScanTSleepTime", 120);
    CMarvotabTOptions options(nullptr);
    // The click gives the field the focus and Ctrl+A selects its content, so the text replaces the
    // old value: 10 becomes 0, not 100.
    auto type = [](wxWindow* edit, const char* text) {
        ClickOn(edit);
        PumpEvents(50ms);
        wxUIActionSimulator sim;
        sim.Char('a', wxMOD_CONTROL);
        sim.Text(text);
    };
    // Each step waits for what the user would wait for (the typed value, the message).
    CMarvotabTOptions* dlg = nullptr;
    // Filled in by the ticker before a step runs. The steps capture these pointers by reference
    // and so see the current controls.
    wxTextCtrl* calFreq = nullptr;
    wxTextCtrl* sleep = nullptr;
    int mapped = 0;
    // Each pair is a condition and the action to take once it holds. The run types 0 (below 1,
    // first message), then 25 and 601 (above 600, second message), then 600, the highest value
    // accepted. Typing and clicking are separate steps because simulated input arrives later,
    // through the event loop.
    const std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps = {
        {[&] { return ++mapped > 3; },
         [&] {
             EXPECT_EQ(dlg->GetTitle(), "Marvotab Transmissive Options");
             EXPECT_EQ(LabelOf(dlg, IDC_CALFREQ_LABEL), "# of readings until recalibration:");
             EXPECT_EQ(LabelOf(dlg, IDC_SLEEP_LABEL), "Time between readings (1/60 sec):");
             EXPECT_EQ(calFreq->GetValue(), "10");
             EXPECT_EQ(sleep->GetValue(), "120");
             SaveWindowPng(dlg, "marvotab_options");
             type(calFreq, "0");
         }},
        {[&] { return calFreq->GetValue() == "0"; }, [&] { ClickOn(dlg->FindWindow(wxID_OK)); }},
        {[&] { return boxes.size() == 1; }, [&] { type(calFreq, "25"); }}, // refused, the dialog stays
        {[&] { return calFreq->GetValue() == "25"; }, [&] { type(sleep, "601"); }},
        {[&] { return sleep->GetValue() == "601"; }, [&] { ClickOn(dlg->FindWindow(wxID_OK)); }},
        {[&] { return boxes.size() == 2; }, [&] { type(sleep, "600"); }},
        {[&] { return sleep->GetValue() == "600"; }, [&] { ClickOn(dlg->FindWindow(wxID_OK)); }},
    };
    std::size_t step = 0;
    CTicker user([&] {
        dlg = ShownDialog<CMarvotabTOptions>();
        if (!dlg)
            return false;
        calFreq = static_cast<wxTextCtrl*>(FindInstrumentItem(dlg, IDC_CALFREQ_EDIT));
        sleep = static_cast<wxTextCtrl*>(FindInstrumentItem(dlg, IDC_SLEEP_EDIT));
        // One step at most is done per tick; an unmet condition is tried again on the next.
        if (!steps[step].first())
            return false;
        steps[step].second();
        return ++step == steps.size();
    });
    // ShowModal runs its own event loop, and the ticker works inside it. The two refused values
    // must not end it; the third OK does.
    EXPECT_EQ(options.ShowModal(), wxID_OK);
    // ASSERT, because the two lines below index into the list.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Please enter an integer between 1 and 10000.");
    EXPECT_EQ(boxes[1], "Please enter an integer between 0 and 600.");
    // The fallback of 0 differs from both typed values, so a setting that was not written would
    // show up.
    EXPECT_EQ(GetProfileInt(kPreferencesSection, "HaldenScanCalFreq", 0), 25);
    EXPECT_EQ(GetProfileInt(kPreferencesSection, "HaldenScanTSleepTime", 0), 600);
    EXPECT_EQ(ReadHaldenCalibrationInterval(), 25);
    EXPECT_EQ(ReadHaldenPauseBetweenReadings(), 600);

    // Cancel writes nothing.
    CMarvotabTOptions again(nullptr);
    // Two stages: type 77, then cancel once the field really shows it.
    int cancelStep = 0;
    CTicker canceller([&] {
        CMarvotabTOptions* shown = ShownDialog<CMarvotabTOptions>();
        if (!shown)
            return false;
        auto* edit = static_cast<wxTextCtrl*>(FindInstrumentItem(shown, IDC_CALFREQ_EDIT));
        if (cancelStep == 0 && ++mapped > 3) {
            type(edit, "77");
            cancelStep = 1;
            return false;
        }
        if (cancelStep == 0 || edit->GetValue() != "77")
            return false;
        ClickOn(shown->FindWindow(wxID_CANCEL));
        return true;
    });
    EXPECT_EQ(again.ShowModal(), wxID_CANCEL);
    // 77 lies within the accepted range, so the stored 25 shows that Cancel, and not the range
    // check, kept it out.
    EXPECT_EQ(GetProfileInt(kPreferencesSection, "HaldenScanCalFreq", 0), 25);
}

TEST_F(InstrumentDialogs, SettingsGiveTheDriversTheirConfiguration)
{
    WriteProfileString("Ports", "COM2", "/dev/serial/by-id/usb-Halden-if00");
    WriteProfileInt("Simulation", "Instruments", 1);
    WriteProfileInt("Simulation", "InstrumentUserDelay", 0);
    const InstrumentConfig config = ReadInstrumentConfig();
    EXPECT_TRUE(config.simulate);
    EXPECT_EQ(config.portPaths[0], "");
    // The paths are indexed from zero, so COM2 is entry 1, while DeviceOf below takes the port
    // number itself.
    EXPECT_EQ(config.portPaths[1], "/dev/serial/by-id/usb-Halden-if00");
    EXPECT_EQ(config.halden.baud, 9600u);
    EXPECT_EQ(config.halden.userDelay, 0ms);
    CSystemSerialPorts ports(config.portPaths);
    // No path was written for COM1, and port 1 resolves to the system's first serial device.
    EXPECT_EQ(ports.DeviceOf(1), "/dev/ttyS0");
    EXPECT_EQ(ports.DeviceOf(2), "/dev/serial/by-id/usb-Halden-if00");
}

TEST_F(InstrumentDialogs, VirtualPrinterSettings)
{
    WriteProfileString("Simulation", "PrinterJobFolder", "/tmp/quarel-sheets");
    // Stored as text, since the integer settings could not hold a fraction.
    WriteProfileString("Simulation", "PrinterNoise", "0.5");
    WriteProfileInt("Simulation", "PrinterSeed", 42);
    VirtualPrinterOptions options = ReadVirtualPrinterOptions();
    EXPECT_EQ(options.jobFolder, "/tmp/quarel-sheets");
    EXPECT_DOUBLE_EQ(options.noise, 0.5);
    EXPECT_EQ(options.seed, 42u);
    EXPECT_TRUE(options.cmykProfile.empty());
    // Unusable values fall back to the defaults.
    for (const char* noise : {"nan", "-1", "lots"}) {
        // Three ways to be unusable: "nan" may parse as a floating point number without being one,
        // "-1" is a number but no valid spread, and "lots" is no number at all.
        WriteProfileString("Simulation", "PrinterNoise", noise);
        EXPECT_DOUBLE_EQ(ReadVirtualPrinterOptions().noise, 0.3) << noise;
    }
    WriteProfileString("Simulation", "PrinterJobFolder", "");
    EXPECT_NE(ReadVirtualPrinterOptions().jobFolder.find("Norvel/VirtualPrinter"), std::string::npos);
}

TEST_F(InstrumentDialogs, PackedPicturesBecomeDibSections)
{
    struct Case
    {
        // A width of 0 marks an id that must not load; 99999 is that case.
        int id;
        int width, height;
    };
    const Case cases[] = {{135, 200, 190}, {185, 200, 190}, {636, 200, 190}, {130, 466, 328}, {99999, 0, 0}};
    for (const Case& c : cases) {
        DibHandle handle = LoadGzipDibSection(c.id);
        EXPECT_EQ(handle != nullptr, c.width > 0) << c.id;
        // The check above has already judged the missing picture, and there is nothing further to
        // measure.
        if (!handle)
            continue;
        CDibSection dib;
        DibBitmapDesc desc;
        ASSERT_TRUE(DibGetBitmap(handle, &desc));
        // The bitmap's bits come from the description just fetched, so DibGetBitmap has to succeed
        // before the handle is attached.
        dib.Attach(handle, desc.bits);
        EXPECT_EQ(dib.GetWidth(), c.width);
        EXPECT_EQ(dib.GetHeight(), c.height);
        EXPECT_EQ(dib.GetBitsPerPixel(), 24);
    }
}

// The Ketro's calibration dialog, asked by the driver on its thread: Skip by
// the pointer, or ended by the instrument once the plaque was read.
TEST_F(InstrumentDialogs, KetroCalibrationSkippedByPointerOrEndedByTheInstrument)
{
    InstrumentConfig config;
    config.simulate = true;
    config.tintpipe.simulatedUser = false; // the test plays the user
    CWxPromptService wx;
    InstrumentServices services = MakeInstrumentServices(config, kInstrumentKetro, &wx);
    // A static call: the calibration state is not tied to one CKetro object, and a state left by
    // earlier use would spoil the check for 0 after Skip.
    CKetro::ForgetCalibration();
    CKetro ketro(services);
    CManualResetEvent stop;
    ketro.SetStopEvent(&stop);
    ASSERT_EQ(ketro.Open(1, 9600, 'N', 8, 1), 1) << ketro.GetErrorText();
    // Fetched after Open, when the simulator on port 1 is running. Both passes below talk to this
    // same one.
    CTintpipeSimulator* sim = SimulatedTintpipePortsOf(services)->Running(1);
    ASSERT_NE(sim, nullptr);

    // Skip has to go first. It expects an uncalibrated instrument, while the plaque pass leaves it
    // calibrated and nothing in the loop clears that.
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip" : "plaque");
        std::atomic<int> result{-1};
        std::thread driver([&] { result = ketro.Calibrate(); });
        bool checked = false;
        CTicker ticker([&] {
            CPictDlg* dlg = ShownDialog<CPictDlg>();
            if (!dlg)
                return false;
            EXPECT_EQ(dlg->GetDialogId(), IDD_CALIBRATE_KETRO);
            EXPECT_EQ(dlg->GetTitle(), "Calibrate Digital Tabrelle");
            wxWindow* first = dlg->FindWindow(wxXmlResource::GetXRCID("IDC_KETRO_TEXT1", wxID_NONE));
            wxWindow* second = dlg->FindWindow(wxXmlResource::GetXRCID("IDC_KETRO_TEXT2", wxID_NONE));
            EXPECT_TRUE(first && first->GetLabel() == "The Norvel Ketro should be calibrated before use.");
            EXPECT_TRUE(second && second->GetLabel().Contains("calibration plaque"));
            EXPECT_EQ(LabelOf(dlg, wxID_CANCEL), "Skip");
            // With no OK button, the dialog is left through Skip or by the instrument itself.
            EXPECT_EQ(dlg->FindWindow(wxID_OK), nullptr);
            if (skip) {
                EXPECT_FALSE(SaveWindowPng(dlg, "ketro_calibrate_531").empty());
                ClickOn(dlg->FindWindow(wxID_CANCEL));
            } else {
                // The count of two includes the command from the skipped pass. Waiting for it
                // ensures that the driver has started this calibration before the plaque message
                // is sent.
                EXPECT_TRUE(sim->WaitForReceived("D:1CA", 2, 5s));
                sim->SendInstrumentMessage(2, 0); // the plaque was read
            }
            checked = true;
            return true;
        });
        EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 10s));
        driver.join();
        EXPECT_TRUE(checked);
        // Calibrate returns 1 in both passes, so Skip is no error; IsCalibrated tells the two
        // apart.
        EXPECT_EQ(result.load(), 1);
        EXPECT_EQ(ketro.IsCalibrated(), skip ? 0 : 1);
        EXPECT_TRUE(WaitFor([] { return ShownDialog<CPictDlg>() == nullptr; }));
    }
    EXPECT_TRUE(sim->WaitForReceived("D:\r", 1, 5s)); // Skip told the instrument
}

namespace {

// The printer document's share the options dialog edits.
class CCountsDocument final : public ICamvessaOptionsDocument
{
public:
    // Counted from zero here, which is why the simulator is later asked for port 2.
    int GetSpectroPort() const override { return 1; } // COM2
    void GetCamvessaCounts(int& averaging, int& missed) const override
    {
        averaging = m_averaging;
        missed = m_missed;
    }
    void SetCamvessaCounts(int averaging, int missed) override
    {
        m_averaging = averaging;
        m_missed = missed;
    }
    // Public so that the test can read what the dialog stored. 7 puts the slider at 16 - 7 = 9; 12
    // is not the 15 that slider 9 stands for, so the starting pair is not one the slider would
    // produce.
    int m_averaging = 7;
    int m_missed = 12;
};

} // namespace

// Stored 7 opens the slider at 9 showing 8; End moves it to 15 (showing 14);
// OK stores 1 and 27. Calibrate opens the instrument on the document's port
// and runs the library's calibration, whose question the user answers.
TEST_F(InstrumentDialogs, CamvessaOptionsSetTheCountsAndCalibrate)
{
    EXPECT_EQ(CCamvessaOptionsDlg::SliderFromAveraging(7), 9);
    // In these cases the averaging count is 16 less the slider value: 15 gives 1, 9 gives 7, 2
    // gives 14. The missed count rises with the slider.
    for (const auto& [slider, averaging, missed] : {std::tuple{15, 1, 27}, std::tuple{2, 14, 8}, std::tuple{9, 7, 15}}) {
        int a = 0, m = 0;
        CCamvessaOptionsDlg::CountsFromSlider(slider, &a, &m);
        EXPECT_EQ(a, averaging) << slider;
        EXPECT_EQ(m, missed) << slider;
    }
    // Stored counts outside the slider's range end at its limits: 16 - 40 = -24 becomes 2, and 16
    // + 3 = 19 becomes 15.
    EXPECT_EQ(CCamvessaOptionsDlg::SliderFromAveraging(40), 2);
    EXPECT_EQ(CCamvessaOptionsDlg::SliderFromAveraging(-3), 15);

    // A program-wide setting that tells where the calibration library is loaded from; the last
    // line of the test resets it for the tests that follow.
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));
    InstrumentConfig config;
    config.simulate = true;
    CWxPromptService wx;
    InstrumentServices services = MakeInstrumentServices(config, kInstrumentCamvessaStrips, &wx);
    CCountsDocument document;
    // The dialog gets a factory, not an instrument, so a CCamvessa is made when one is wanted. The
    // lambda holds services by reference, so services must outlive the dialog.
    CCamvessaOptionsDlg dialog(nullptr, &document, [&services] { return std::make_unique<CCamvessa>(services); });
    int step = 0;
    CTicker ticker([&] {
        auto* dlg = ShownDialog<CCamvessaOptionsDlg>();
        if (!dlg)
            return false;
        auto* slider = dynamic_cast<wxSlider*>(dlg->FindWindow(wxXmlResource::GetXRCID("IDC_CAMVESSA_SPEED")));
        wxWindow* number = dlg->FindWindow(wxXmlResource::GetXRCID("IDC_CAMVESSA_NUMBER"));
        // Ends the dialog on failure, because ShowModal below would otherwise wait for a user who
        // does not come.
        if (!slider || !number) {
            ADD_FAILURE() << "no slider";
            dlg->EndModal(wxID_CANCEL);
            return true;
        }
        // The step moves on before the case runs, so a case that is not ready takes it back with
        // --step and is tried again on the next tick.
        switch (step++) {
        case 0:
            EXPECT_EQ(dlg->GetTitle(), "Camvessa Options");
            EXPECT_EQ(slider->GetValue(), 9);
            EXPECT_EQ(number->GetLabel(), "8");
            EXPECT_FALSE(SaveWindowPng(dlg, "camvessa_options_538").empty());
            ClickOn(dlg->FindWindow(wxXmlResource::GetXRCID("IDC_CAMVESSA_CALIBRATE")));
            return false;
        case 1: {
            // The library's question, asked on the main thread: answered by the pointer.
            wxDialog* question = nullptr;
            // The options dialog is modal too, so it is left out of the search for the library's
            // question.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d != dlg && d->IsModal())
                    question = d;
            if (!question) {
                --step;
                return false;
            }
            EXPECT_FALSE(SaveWindowPng(question, "camvessa_library_calibration").empty());
            ClickOn(question->FindWindow(wxID_OK));
            return false;
        }
        case 2: {
            CSimulatedCamvessaPorts* ports = SimulatedCamvessaPortsOf(services);
            CCamvessaSimulator* sim = ports ? ports->Running(2) : nullptr;
            // Waits until the simulator on COM2 has counted a calibration, so the slider is not
            // touched while the library is still at work.
            if (!sim || sim->Calibrations() < 1) {
                --step;
                return false;
            }
            // The key goes to whichever control has the focus; on the slider, End jumps to the
            // maximum of 15.
            slider->SetFocus();
            wxUIActionSimulator keys;
            keys.Char(WXK_END);
            return false;
        }
        case 3:
            // The key press arrives through the event loop, so the new position may take a few
            // ticks to show.
            if (slider->GetValue() != 15) {
                --step;
                return false;
            }
            EXPECT_EQ(number->GetLabel(), "14");
            dlg->Refresh();
            PumpEvents(100ms); // let the slider draw its new place
            EXPECT_FALSE(SaveWindowPng(dlg, "camvessa_options_fastest").empty());
            ClickOn(dlg->FindWindow(wxID_OK));
            return true;
        }
        return true;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // Shows that the script ran to its end; the early exit above also finishes the ticker, but
    // with Cancel, which the line before this one would catch.
    EXPECT_TRUE(ticker.Done());
    EXPECT_EQ(document.m_averaging, 1);
    EXPECT_EQ(document.m_missed, 27);
    CSharedLibrary::SetProgramLibraryFolder({});
}
