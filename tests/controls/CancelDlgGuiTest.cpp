// The progress and cancel dialog on a real display: started from the main
// thread and from workers, status texts handed over, Cancel reaching the
// worker at once, stops before the window exists and instant workers.

#include "controls/CancelDlg.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quarel::test::Click;
using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;
using quarel::test::WaitFor;

// Finds a window by its name, not its title, and skips hidden ones, so a null result means that no
// such window is visible.
wxWindow* FindTopLevel(const wxString& name)
{
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == name && w->IsShown())
            return w;
    return nullptr;
}

// Runs body on a worker while the main thread keeps the display going;
// the worker is always joined.
bool RunWorker(const std::function<void()>& body, std::chrono::milliseconds limit = 5000ms)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    const bool finished = WaitFor([&] { return done.load(); }, limit);
    // The limit decides only the answer. The join still waits for body to end, since body uses
    // variables of the calling test.
    worker.join();
    // Gives the main thread time to carry out what the worker queued last, such as closing the
    // dialog, before the caller looks.
    PumpEvents(50ms);
    return finished;
}

class CancelDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(20, 20), wxSize(500, 300));
        frame->Show();
        PumpEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        PumpEvents();
        // Checked after every test: no dialog of either template may still be visible once the
        // owner is gone.
        EXPECT_EQ(FindTopLevel("CCancelDlg534"), nullptr);
        EXPECT_EQ(FindTopLevel("CCancelDlg535"), nullptr);
    }
    wxFrame* frame = nullptr;
};

TEST_F(CancelDlgTest, MainThreadStartShowsTemplateDisablesParentAndTakesLastStatus)
{
    CCancelDlgManager manager;
    auto cancel = std::make_shared<CCancelEvent>();
    manager.StartDialog(true, CCancelDlgManager::kCheckingTemplate, cancel, frame);
    ASSERT_TRUE(manager.IsThreadRunning());
    // With true as first argument the window already exists when StartDialog returns, so it can be
    // used without waiting.
    CCancelDlg* dlg = manager.GetDialogWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetTitle(), "QuarelPROFILER");
    auto* status = dynamic_cast<wxStaticText*>(dlg->FindWindow(CCancelDlgManager::kCheckingStatusId));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetLabel(), "Checking for a connected spectrophotometer, please wait...");
    // The owner is disabled while the dialog is up and must be enabled again after the stop below.
    EXPECT_FALSE(frame->IsEnabled());

    // Three texts within one tick collapse into the last.
    manager.SetStatus("one", CCancelDlgManager::kCheckingStatusId);
    manager.SetStatus("two", CCancelDlgManager::kCheckingStatusId);
    manager.SetStatus("Reading strip 3", CCancelDlgManager::kCheckingStatusId);
    EXPECT_TRUE(WaitFor([&] { return status->GetLabel() == "Reading strip 3"; }, 1000ms));
    // A text for a control the template lacks is dropped.
    manager.SetStatus("nowhere", 4242);
    // The answer is true without any waiting, so a text that no control takes does not stay
    // pending.
    EXPECT_TRUE(manager.FlushStatus(0));
    EXPECT_EQ(status->GetLabel(), "Reading strip 3");
    EXPECT_FALSE(SaveWindowPng(dlg, "cancel_dialog_534").empty());

    manager.StopDialog();
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_EQ(manager.GetDialogWindow(), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
    // Stopping is not cancelling: the event stays unset, so a worker can tell the two apart.
    EXPECT_FALSE(cancel->IsSet());
}

TEST_F(CancelDlgTest, WorkerFeedsStatusTextsAndEveryFlushIsTaken)
{
    CCancelDlgManager manager;
    auto cancel = std::make_shared<CCancelEvent>();
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<int> flushed{0};
    std::atomic<bool> sawWindow{false};
    ASSERT_TRUE(RunWorker([&] {
        manager.StartDialog(true, CCancelDlgManager::kPrintingTemplate, cancel, frame);
        sawWindow = manager.IsThreadRunning();
        for (int page = 1; page <= 4; ++page)
        {
            const std::string text = "Printing page " + std::to_string(page) + " of 4, please wait....";
            manager.SetStatus(text.c_str(), CCancelDlgManager::kPrintingStatusId);
            // Waits up to two seconds for the main thread to take the text. Flushing before the
            // next SetStatus keeps a page from being replaced by its successor, so all four must
            // count.
            if (manager.FlushStatus(2000))
                ++flushed;
            std::this_thread::sleep_for(20ms);
        }
        manager.StopDialog();
    }));
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(flushed, 4);
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(CancelDlgTest, CancelReachesTheWorkerAtOnceAndTheDialogStaysUntilStopped)
{
    CCancelDlgManager manager;
    auto cancel = std::make_shared<CCancelEvent>();
    // The release flag holds the worker between waking up and StopDialog, so the main thread can
    // examine the dialog after the cancel while it is still open.
    std::atomic<bool> started{false}, cancelled{false}, release{false};
    std::atomic<bool> woke{false};
    std::thread worker([&] {
        manager.StartDialog(true, CCancelDlgManager::kCheckingTemplate, cancel, frame);
        started = true;
        // Wait answers true when the event was set and false when the time ran out, so this also
        // tells why the worker woke.
        cancelled = cancel->Wait(5000ms);
        woke = true;
        while (!release)
            std::this_thread::sleep_for(5ms);
        manager.StopDialog();
    });
    ASSERT_TRUE(WaitFor([&] { return started.load() && FindTopLevel("CCancelDlg534") != nullptr; }));
    auto* dlg = dynamic_cast<CCancelDlg*>(FindTopLevel("CCancelDlg534"));
    ASSERT_NE(dlg, nullptr);
    Click(dlg->FindWindow(wxID_CANCEL));
    // Set by the click itself; the waiting worker wakes on it.
    EXPECT_TRUE(cancel->IsSet());
    EXPECT_TRUE(WaitFor([&] { return woke.load(); }));
    EXPECT_TRUE(cancelled);
    // Cancel twice changes nothing more; the window stays with the wait cursor.
    Click(dlg->FindWindow(wxID_CANCEL));
    // Long enough for a dialog that closed itself on Cancel to be gone by the next check.
    PumpEvents(250ms);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_TRUE(dlg->IsCancelRequested());
    // The close box also only asks to cancel.
    dlg->Close();
    PumpEvents(50ms);
    EXPECT_EQ(FindTopLevel("CCancelDlg534"), dlg);
    release = true;
    // The window is awaited before the join. Joining first would stop the event handling on the
    // main thread that closing the window depends on.
    EXPECT_TRUE(WaitFor([&] { return FindTopLevel("CCancelDlg534") == nullptr; }));
    worker.join();
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(CancelDlgTest, StopBeforeTheWindowExistsShowsNothing)
{
    // Starts as true, so the check below fails unless the worker really stored the manager's
    // answer.
    std::atomic<bool> running{true};
    ASSERT_TRUE(RunWorker([&] {
        CCancelDlgManager manager;
        // With false the start does not wait for the window, so the stop can overtake its
        // creation. No cancel event is passed; none is required.
        manager.StartDialog(false, CCancelDlgManager::kCheckingTemplate, nullptr, frame);
        manager.StopDialog();
        running = manager.IsThreadRunning();
    }));
    EXPECT_FALSE(running);
    // A window created late by a request still in the queue would show up during this time.
    PumpEvents(150ms);
    EXPECT_EQ(FindTopLevel("CCancelDlg534"), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(CancelDlgTest, WorkersThatFinishImmediatelyLeaveNothingBehind)
{
    for (int round = 0; round < 5; ++round)
    {
        ASSERT_TRUE(RunWorker([&] {
            CCancelDlgManager manager;
            // Rounds 0, 2 and 4 wait for the window, rounds 1 and 3 do not, so the destructor
            // meets both an open dialog and one still being made.
            manager.StartDialog(round % 2 == 0, CCancelDlgManager::kPrintingTemplate, nullptr, frame);
            manager.SetStatus("done", CCancelDlgManager::kPrintingStatusId);
            // The manager's destructor stops what is left.
        }));
    }
    PumpEvents(150ms);
    EXPECT_EQ(FindTopLevel("CCancelDlg535"), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(CancelDlgTest, IdleManagerAnswersAtOnceAndCanRestart)
{
    CCancelDlgManager manager;
    // Without a dialog the calls return at once: stopping does nothing, flushing answers true as
    // no text is pending, and posting or fetching answers false.
    manager.StopDialog();
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_TRUE(manager.FlushStatus(0));
    EXPECT_FALSE(manager.PostToDialog(wxCommandEvent(wxEVT_BUTTON, wxID_CANCEL)));
    EXPECT_EQ(manager.GetDialogWindow(), nullptr);
    wxString text;
    int id = 0;
    EXPECT_FALSE(manager.FetchStatus(text, id));

    // A template the system does not have: the start ends at once.
    manager.StartDialog(true, 999, nullptr, frame);
    // Although the start was told to wait for a window, it must return when none can be made, and
    // leave the owner enabled.
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_TRUE(frame->IsEnabled());

    // Started again after a stop, with a derived dialog class.
    int made = 0;
    // The function set here is kept across restarts and called once for each dialog started, so
    // two rounds give two.
    manager.SetDialogClass([&made]() -> CCancelDlg* {
        ++made;
        return new CCancelDlg;
    });
    for (int i = 0; i < 2; ++i)
    {
        // A new event for each round: the one from the round before is already set and would make
        // the wait succeed without a cancel.
        auto cancel = std::make_shared<CCancelEvent>();
        manager.StartDialog(true, CCancelDlgManager::kPrintingTemplate, cancel, frame);
        ASSERT_TRUE(manager.IsThreadRunning());
        // Events posted to the dialog run on the main thread.
        EXPECT_TRUE(manager.PostToDialog(wxCommandEvent(wxEVT_BUTTON, wxID_CANCEL)));
        EXPECT_TRUE(WaitFor([&] { return cancel->IsSet(); }, 1000ms));
        manager.StopDialog();
        EXPECT_FALSE(manager.IsThreadRunning());
    }
    EXPECT_EQ(made, 2);

    // Escape asks to cancel like the button.
    auto cancel = std::make_shared<CCancelEvent>();
    manager.StartDialog(true, CCancelDlgManager::kCheckingTemplate, cancel, frame);
    ASSERT_NE(manager.GetDialogWindow(), nullptr);
    // The toolkit offers keys to the top-level window through this event before the focused
    // control gets them. It is handled directly here, so the cancel event can be checked without
    // waiting.
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(manager.GetDialogWindow());
    manager.GetDialogWindow()->GetEventHandler()->ProcessEvent(key);
    EXPECT_TRUE(cancel->IsSet());
    // Escape only sets the event; the dialog keeps running until StopDialog.
    EXPECT_TRUE(manager.IsThreadRunning());
    manager.StopDialog();
}

} // namespace
