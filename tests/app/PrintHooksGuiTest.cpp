// The print jobs reach our print dialog and their messages reach a box, as
// the application connects them.

#include "app/PrintHooks.h"
#include "controls/PrintDestinationDlg.h"
#include "printer/print/PrintImage.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/timer.h>

namespace {

using quarel::test::FindByName;
using quarel::test::FindById;
using quarel::test::PointerClick;
using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;

// Answers the job's print dialog with nobody at the screen. A timer started before the blocking
// ShowPrintDialog finds the dialog among the top-level windows, notes the destinations it offers
// and clicks OK. The job's result, destination and page range are then checked.
TEST(PrintHooks, JobsAskOurDialog)
{
    InstallPrintHooks([] { return static_cast<wxWindow*>(nullptr); });
    std::vector<std::string> offered;
    wxTimer timer;
    bool done = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            // The timer keeps ticking and PumpEvents below may deliver a tick inside this one;
            // done is set before that call, so the dialog is handled once.
            if (done || !dialog || dialog->GetName() != "PrintDestinationDlg" || !dialog->IsShownOnScreen())
                continue;
            done = true;
            PumpEvents();
            auto* destination = dynamic_cast<wxChoice*>(FindByName(dialog, "destination"));
            for (unsigned i = 0; destination && i < destination->GetCount(); ++i)
                offered.push_back(destination->GetString(i).utf8_string());
            SaveWindowPng(dialog, "print_hooks_dialog");
            // If the click cannot be made, Cancel still ends the modal loop that would otherwise
            // hold the test.
            if (!PointerClick(FindById(dialog, wxID_OK)))
                dialog->EndModal(wxID_CANCEL);
        }
    });
    timer.Start(200);
    CPrintCMYKImage job;
    job.SetPageCount(2);
    PrintSetup setup;
    setup.destination = kVirtualPrinterName;
    const int result = job.ShowPrintDialog(&setup);
    timer.Stop();
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), kVirtualPrinterName);
    EXPECT_EQ(setup.destination, kVirtualPrinterName);
    int first = 0, last = 0;
    job.GetPageRange(&first, &last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    // The hooks are static and would outlast this test.
    CPrintImage::SetDialogHook(nullptr);
    CPrintImage::SetMessageHook(nullptr);
}

} // namespace
