// The custom page size dialog driven with the pointer and keys: units,
// the range warnings and Cancel keeping the page's media. Screenshots go
// to the build folder.
#include "tests/support/ShellEnv.h"

#include "printer/CustomSizeDlg.h"
#include "printer/model/PrintDocCore.h"
#include "tests/support/GuiTest.h"

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>

using namespace quarel::test;

namespace {

// Runs the modal size dialog from inside its own event loop: a callback handed to CWhenShown
// clicks, types and copies what it sees into locals while ShowModal blocks, and most expectations
// are checked once the dialog has closed. Sizes go in through Set and come out through Get in
// millimetres, whatever unit is on screen. Message boxes are collected in env.boxes, so a warning
// shows up as an entry there. One test calls the two static conversion functions without a window,
// and the last reaches the dialog through AskCustomPageSize and a timer.
wxString Shown(wxWindow* dlg, int id)
{
    wxWindow* w = dlg->FindWindow(id);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
        return edit->GetValue();
    return w ? w->GetLabel() : wxString("<missing>");
}

// Opens the choice's list with the pointer and moves down steps items.
void PickWithKeys(wxChoice* choice, int steps)
{
    // The old selection is what the final wait compares against, so steps must lead to another
    // item. The units run inches, millimetres, centimetres: two steps from inches or one from
    // millimetres reach centimetres.
    const int before = choice->GetSelection();
    ASSERT_TRUE(PointerClick(choice));
    // Simulated keys go to whichever window has the focus, so the list needs time to open before
    // the first one is sent.
    PumpEvents(std::chrono::milliseconds(300));
    wxUIActionSimulator sim;
    for (int i = 0; i < steps; ++i) {
        sim.Char(WXK_DOWN);
        PumpEvents(std::chrono::milliseconds(50));
    }
    sim.Char(WXK_RETURN);
    WaitFor([&] { return choice->GetSelection() != before; });
}

// Replaces an edit's text as the user would: click, select all, type.
void TypeIntoEdit(wxWindow* edit, const char* text)
{
    ASSERT_TRUE(PointerClick(edit));
    // The shortcut and the text below are sent to the focused window, not to edit itself, so
    // typing before the focus arrives would land elsewhere.
    WaitFor([&] { return edit->HasFocus(); });
    wxUIActionSimulator sim;
    // Selecting everything first makes the typed text replace the old value; without it the digits
    // would be inserted into it.
    sim.Char('a', wxMOD_CONTROL);
    PumpEvents(std::chrono::milliseconds(50));
    sim.Text(text);
    PumpEvents(std::chrono::milliseconds(100));
}

} // namespace

TEST(CustomSizeDialog, InchesAndCentimetresOfLetterWidth)
{
    shelltest::ShellEnv env("custom-size-units");
    CCustomSizeDlg dlg(nullptr, nullptr);
    // Set takes millimetres and the unit only chooses the display: 215.9 / 25.4 = 8.5 inches wide,
    // 279.4 / 25.4 = 11 inches high.
    dlg.Set(215.9, 279.4, CCustomSizeDlg::kInches);
    wxString inches, cm, maxInches;
    // Must be in place before ShowModal, which does not return until the callback has pressed OK.
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(200));
        EXPECT_EQ(dlg.GetTitle(), "Set Custom Page Size");
        inches = Shown(&dlg, CCustomSizeDlg::IDC_WIDTH);
        maxInches = Shown(&dlg, CCustomSizeDlg::IDC_MAX_WIDTH);
        SaveWindowPng(&dlg, "custom_size_inches");
        auto* unit = dynamic_cast<wxChoice*>(dlg.FindWindow(CCustomSizeDlg::IDC_UNIT));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->GetStringSelection(), "Inches");
        PickWithKeys(unit, 2);
        PumpEvents(std::chrono::milliseconds(200));
        cm = Shown(&dlg, CCustomSizeDlg::IDC_WIDTH);
        SaveWindowPng(&dlg, "custom_size_cm");
        PointerClick(dlg.FindWindow(wxID_OK));
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_EQ(inches, "8.50");
    EXPECT_EQ(maxInches, "200.00");
    EXPECT_EQ(cm, "21.59");
    double w, h;
    int unit;
    dlg.Get(w, h, unit);
    EXPECT_EQ(unit, CCustomSizeDlg::kCentimetres);
    // 215.9 mm is shown as 21.59 cm, and Get turns it back into millimetres, so the unit change
    // must not alter the size.
    EXPECT_DOUBLE_EQ(w, 215.9);
}

TEST(CustomSizeDialog, LengthsShownAndReadBack)
{
    // Each row gives a stored length, a unit, the text shown and the length read back. 210 mm /
    // 25.4 is 8.2677, shown as 8.27; 8.27 * 25.4 is 210.058, which reads back as 210.1, so an inch
    // entry comes back to a tenth of a millimetre. Unit -1 shows nothing and returns the stored
    // 12.
    const struct
    {
        double mm;
        int unit;
        const char* shown;
        double back;
    } rows[] = {{215.9, CCustomSizeDlg::kInches, "8.50", 215.9},     {210, CCustomSizeDlg::kInches, "8.27", 210.1},
                {215.9, CCustomSizeDlg::kCentimetres, "21.59", 215.9}, {210.04, CCustomSizeDlg::kMillimetres, "210.04", 210.04},
                {12, -1, "", 12}};
    for (const auto& r : rows) {
        const wxString shown = CCustomSizeDlg::FormatLength(r.mm, r.unit);
        EXPECT_EQ(shown, r.shown) << r.mm;
        if (r.unit == CCustomSizeDlg::kMillimetres)
            EXPECT_EQ(CCustomSizeDlg::ReadLength(shown, r.mm, r.unit), r.mm); // untouched keeps it exactly
        else
            EXPECT_NEAR(CCustomSizeDlg::ReadLength(shown, r.mm, r.unit), r.back, 1e-9) << r.mm;
    }
    // A number in cm that equals the stored mm is still centimetres.
    EXPECT_DOUBLE_EQ(CCustomSizeDlg::ReadLength("10", 10, CCustomSizeDlg::kCentimetres), 100);
    // Text without a number gives 0 instead of falling back to the stored 50.
    EXPECT_DOUBLE_EQ(CCustomSizeDlg::ReadLength("junk", 50, CCustomSizeDlg::kMillimetres), 0);
}

TEST(CustomSizeDialog, FourWarningsKeepTheDialogOpen)
{
    shelltest::ShellEnv env("custom-size-warnings");
    // Each row breaks one limit and leaves the other side at 100, which is in range. The tests
    // against 100 further down rely on this to find the field to correct.
    const struct
    {
        double w, h;
        const char* start;
    } rows[] = {{10, 100, "The paper width is too small"},
                {100, 10, "The paper height is too small"},
                {6000, 100, "The paper width is too big"},
                {100, 6000, "The paper height is too big"}};
    for (const auto& r : rows) {
        env.boxes.clear();
        CCustomSizeDlg dlg(nullptr, nullptr);
        dlg.Set(r.w, r.h, CCustomSizeDlg::kMillimetres);
        bool stayedOpen = false;
        CWhenShown run([&] {
            ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
            PointerClick(dlg.FindWindow(wxID_OK));
            // The first OK must have produced its message before the dialog's state is worth
            // looking at.
            WaitFor([&] { return !env.boxes.empty(); });
            PumpEvents(std::chrono::milliseconds(100));
            // Has to be read here, because the dialog is closed again by the time ShowModal
            // returns.
            stayedOpen = dlg.IsShown();
            // Put the value right and OK closes.
            TypeIntoEdit(dlg.FindWindow(r.w != 100 ? CCustomSizeDlg::IDC_WIDTH : CCustomSizeDlg::IDC_HEIGHT), "120");
            PointerClick(dlg.FindWindow(wxID_OK));
        });
        EXPECT_EQ(dlg.ShowModal(), wxID_OK) << r.start;
        EXPECT_TRUE(stayedOpen) << r.start;
        // Exactly one box also proves that the second OK, with 120 entered, raised no further
        // warning.
        ASSERT_EQ(env.boxes.size(), 1u) << r.start;
        EXPECT_TRUE(env.boxes[0].text.StartsWith(r.start)) << env.boxes[0].text;
        // The mask keeps the icon bits of the message box style and drops the button bits: 0x31 &
        // 0xF0 is 0x30, the warning icon.
        EXPECT_EQ(env.boxes[0].style & 0xF0, MB_ICONWARNING);
        double w, h;
        int unit;
        dlg.Get(w, h, unit);
        EXPECT_DOUBLE_EQ(r.w != 100 ? w : h, 120);
    }
    // Just under the smallest width rounds into range and is kept as typed.
    env.boxes.clear();
    CCustomSizeDlg dlg(nullptr, nullptr);
    dlg.Set(37.6, 100, CCustomSizeDlg::kMillimetres);
    // OK is pressed once and nothing is corrected, so ShowModal returns only if that first press
    // is accepted.
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        PointerClick(dlg.FindWindow(wxID_OK));
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_TRUE(env.boxes.empty());
    double w, h;
    int unit;
    dlg.Get(w, h, unit);
    EXPECT_DOUBLE_EQ(w, 37.6);
}

TEST(CustomSizeDialog, InstrumentLimitsAndAUnitChangeThatDoesNotCheck)
{
    shelltest::ShellEnv env("custom-size-limits");
    CProofPrintDocCore doc(nullptr);
    doc.m_nSpectroDevice = 25; // pages from 101.6 x 152.4 to 279.4 x 266.7 mm
    CCustomSizeDlg dlg(nullptr, &doc);
    // The width of 200 mm is within the instrument's range, while 300 mm is over its 266.7 mm
    // height, so only the height can be refused.
    dlg.Set(200, 300, CCustomSizeDlg::kMillimetres);
    wxString maxW, maxH, heightCm;
    // Starts at a value the test does not expect, so a callback that ends early cannot pass the
    // comparison with 0.
    std::size_t boxesAfterUnit = 99;
    bool stayedOpen = false;
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(200));
        maxW = Shown(&dlg, CCustomSizeDlg::IDC_MAX_WIDTH);
        maxH = Shown(&dlg, CCustomSizeDlg::IDC_MAX_HEIGHT);
        // mm -> cm: the height over the limit is carried over unchecked.
        PickWithKeys(dynamic_cast<wxChoice*>(dlg.FindWindow(CCustomSizeDlg::IDC_UNIT)), 1);
        PumpEvents(std::chrono::milliseconds(200));
        // Counted before OK is pressed, to separate a message caused by the unit change from the
        // one OK must cause.
        boxesAfterUnit = env.boxes.size();
        heightCm = Shown(&dlg, CCustomSizeDlg::IDC_HEIGHT);
        SaveWindowPng(&dlg, "custom_size_instrument_limits");
        PointerClick(dlg.FindWindow(wxID_OK));
        WaitFor([&] { return !env.boxes.empty(); });
        PumpEvents(std::chrono::milliseconds(100));
        stayedOpen = dlg.IsShown();
        // The field is in centimetres by now: 25 means 250 mm, which is below the 266.7 mm limit.
        TypeIntoEdit(dlg.FindWindow(CCustomSizeDlg::IDC_HEIGHT), "25");
        PointerClick(dlg.FindWindow(wxID_OK));
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_EQ(maxW, "279.40");
    EXPECT_EQ(maxH, "266.70");
    EXPECT_EQ(boxesAfterUnit, 0u);
    EXPECT_EQ(heightCm, "30.00");
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_TRUE(env.boxes[0].text.StartsWith("The paper height is too big")) << env.boxes[0].text;
    double w, h;
    int unit;
    dlg.Get(w, h, unit);
    EXPECT_EQ(unit, CCustomSizeDlg::kCentimetres);
    EXPECT_DOUBLE_EQ(w, 200);
    EXPECT_DOUBLE_EQ(h, 250);
}

TEST(CustomSizeDialog, CancelKeepsThePagesMedia)
{
    shelltest::ShellEnv env("custom-size-cancel");
    // The options page's media list in small: "Custom..." asks for the size
    // and Cancel puts the previous media back.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Media", wxDefaultPosition, wxSize(300, 120));
    auto* media = new wxChoice(frame, wxID_ANY, wxPoint(20, 20), wxSize(200, -1));
    media->Append("Letter");
    media->Append("A4");
    media->Append("Custom...");
    media->SetSelection(1);
    // Must match the selection set above, since setting it from code sends no choice event and the
    // handler does not run.
    int previous = 1;
    double size[2] = {200, 250};
    int unit = CCustomSizeDlg::kMillimetres;
    bool asked = false;
    media->Bind(wxEVT_CHOICE, [&](wxCommandEvent&) {
        if (media->GetSelection() != 2) {
            previous = media->GetSelection();
            return;
        }
        asked = true;
        // The dialog runs inside this call, so the handler stays on the stack until Cancel.
        // Putting the selection back sends no event and cannot start the handler again.
        if (!AskCustomPageSize(frame, nullptr, size, unit))
            media->SetSelection(previous);
    });
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    // Polled from whichever loop runs: the dialog opens inside the list's handler.
    bool acted = false;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // PumpEvents below lets the timer fire again while this handler is still running; acted is
        // set before the first pump so that the nested call returns here.
        if (acted)
            return;
        CCustomSizeDlg* dlg = nullptr;
        // AskCustomPageSize creates the dialog itself, so it has to be looked for among the
        // top-level windows. Until it is visible, each tick just returns.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CCustomSizeDlg*>(w); d && d->IsShownOnScreen())
                dlg = d;
        if (!dlg)
            return;
        acted = true;
        PumpEvents(std::chrono::milliseconds(100));
        TypeIntoEdit(dlg->FindWindow(CCustomSizeDlg::IDC_WIDTH), "300");
        SaveWindowPng(dlg, "custom_size_before_cancel");
        PointerClick(dlg->FindWindow(wxID_CANCEL));
    });
    poll.Start(100);
    PickWithKeys(media, 1);
    // A4 is also the starting selection, so the index alone would prove nothing; asked shows that
    // the dialog really came in between.
    ASSERT_TRUE(WaitFor([&] { return asked && media->GetSelection() == 1; }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(media->GetStringSelection(), "A4");
    // 300 was typed before Cancel, so an unchanged 200 shows that the entry was dropped.
    EXPECT_EQ(size[0], 200);
    SaveWindowPng(frame, "custom_size_media_restored");
    // Destroy only queues a frame for deletion. The pump after it carries that out while the
    // locals captured by the handler still exist.
    frame->Destroy();
    PumpEvents();
}
