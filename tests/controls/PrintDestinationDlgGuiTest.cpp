// Our print dialog driven as a user would: pointer clicks and typed pages
// through the X server, a screenshot of it as shown.

#include "controls/PrintDestinationDlg.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>

namespace {

using quarel::test::FindByName;
using quarel::test::FindById;
using quarel::test::PointerClick;
using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;
using quarel::test::WaitFor;

// Runs steps inside the dialog's modal loop; they end it with a click.
int RunDialog(PrintDestinationChoice& choice, const std::function<void(wxDialog&)>& steps)
{
    // ShowPrintDestinationDialog returns only after the dialog has ended, so the steps must run
    // from an event that its modal loop delivers. The timer provides that event.
    wxTimer timer;
    // The timer keeps firing while the steps handle events of their own, so the handler can be
    // entered again. Set before PumpEvents, this flag makes the steps run just once.
    bool done = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            // A dialog that is not on screen yet is passed over, and the next tick looks again.
            if (done || !dialog || dialog->GetName() != "PrintDestinationDlg" || !dialog->IsShownOnScreen())
                continue;
            done = true;
            // Handles what is still waiting, such as the first paint, before the steps click or
            // take a picture.
            PumpEvents();
            steps(*dialog);
            // A dialog the steps left open is closed, so the test goes on.
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
        }
    });
    timer.Start(200);
    const int result = ShowPrintDestinationDialog(nullptr, choice);
    timer.Stop();
    return result;
}

PrintDestinationChoice ThreeQueues()
{
    PrintDestinationChoice choice;
    choice.destinations = {{"office", "Office laser (office)"},
                           {"proofer", "Proofing printer (proofer)"},
                           {"Virtual printer", "Virtual printer"}};
    // The second entry, so a dialog that just picked the first one would be noticed.
    choice.selected = "proofer";
    choice.pageCount = 3;
    choice.firstPage = 1;
    choice.lastPage = 3;
    return choice;
}

TEST(PrintDestinationDlg, PagesChosenWithThePointer)
{
    PrintDestinationChoice choice = ThreeQueues();
    bool fromEnabledAtStart = true;
    int shownSelection = -1;
    // The locals captured here carry what the steps saw out of the dialog. A failed ASSERT leaves
    // only this lambda, and RunDialog then cancels the dialog.
    const int result = RunDialog(choice, [&](wxDialog& dialog) {
        auto* destination = dynamic_cast<wxChoice*>(FindByName(&dialog, "destination"));
        ASSERT_TRUE(destination);
        shownSelection = destination->GetSelection();
        fromEnabledAtStart = FindByName(&dialog, "from")->IsEnabled();
        SaveWindowPng(&dialog, "print_destination_dialog");
        ASSERT_TRUE(PointerClick(FindByName(&dialog, "pages")));
        ASSERT_TRUE(WaitFor([&] { return FindByName(&dialog, "from")->IsEnabled(); }));
        // Type 2 into "from" as a user would: click, select, type.
        auto* from = dynamic_cast<wxSpinCtrl*>(FindByName(&dialog, "from"));
        // The point near the left edge, at half height, is meant for the text and not the arrows.
        ASSERT_TRUE(PointerClick(from, wxPoint(20, from->GetClientSize().y / 2)));
        wxUIActionSimulator sim;
        // Selects the "1" already there, so that the typed 2 replaces it instead of joining it to
        // 12 or 21.
        sim.Char('a', wxMOD_CONTROL);
        sim.Text("2");
        // Leaving the field makes the control take the typed text as its value.
        sim.Char(WXK_TAB);
        ASSERT_TRUE(WaitFor([&] { return from->GetValue() == 2; }));
        SaveWindowPng(&dialog, "print_destination_dialog_pages");
        ASSERT_TRUE(PointerClick(FindById(&dialog, wxID_OK)));
    });
    EXPECT_EQ(shownSelection, 1); // the preset destination
    EXPECT_FALSE(fromEnabledAtStart);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(choice.selected, "proofer");
    EXPECT_EQ(choice.firstPage, 2);
    EXPECT_EQ(choice.lastPage, 3);
    EXPECT_EQ(choice.copies, 1);
}

TEST(PrintDestinationDlg, CancelAndNothingToPrintOn)
{
    PrintDestinationChoice choice = ThreeQueues();
    const int cancelled = RunDialog(choice, [&](wxDialog& dialog) { PointerClick(FindById(&dialog, wxID_CANCEL)); });
    EXPECT_EQ(cancelled, -1);
    EXPECT_EQ(choice.selected, "proofer"); // unchanged

    // No page choice: the range stays 0 to 0 and cannot be changed.
    PrintDestinationChoice single = ThreeQueues();
    single.pageCount = 0;
    single.firstPage = single.lastPage = 0;
    // Starts as true, so the false expected below must come from the dialog.
    bool pagesEnabled = true;
    EXPECT_EQ(RunDialog(single,
                        [&](wxDialog& dialog) {
                            pagesEnabled = FindByName(&dialog, "pages")->IsEnabled();
                            SaveWindowPng(&dialog, "print_destination_dialog_single");
                            PointerClick(FindById(&dialog, wxID_OK));
                        }),
              1);
    EXPECT_FALSE(pagesEnabled);
    EXPECT_EQ(single.firstPage, 0);
    EXPECT_EQ(single.lastPage, 0);

    PrintDestinationChoice none;
    // Without destinations the call returns 0, as against 1 for OK and -1 for cancel. It is made
    // without RunDialog, since no dialog should appear that would need closing.
    EXPECT_EQ(ShowPrintDestinationDialog(nullptr, none), 0);
}

} // namespace
