// The reading page with its measuring thread on the test's own X server: a
// simulated x-y table reads a printed CMYK target (FOGRA39L sets through the
// reference profile, with print noise) to the end, the user holds and
// releases it, chooses another patch, and leaves the page mid-reading.
#include "tests/patchread/ReadThreadTestSupport.h"

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

TEST_F(ReadPageThread, TableReadsTheTargetToTheEndAndNextEnables)
{
    Open(3ms); // slow enough that the reading is still on when the button is looked at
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
    // Leaving the page mid-reading: no thread stays, the values up to the
    // last one read reach the document.
    view->ShowPage(nullptr);
    PumpEvents();
    EXPECT_EQ(page->GetReadingState()->m_threadRunning.load(), 0);
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, LastRead() + 1);
    ASSERT_GE(count, chosen + 3);
    std::vector<double> values(block, block + 3 * count);
    ExpectPrinted(values, 0, 3);
    ExpectPrinted(values, chosen, chosen + 2);
}

// A small target: the table reads all of it in a moment.
class ReadPageFirstShow : public ReadPageThread
{
protected:
    ReadPageFirstShow() : ReadPageThread("readpage-first-show", 24) {}
};

TEST_F(ReadPageFirstShow, ReadingDoneBeforeThePageFirstShowsEnablesNext)
{
    // The page's first paint is slow (a loaded machine): the table reads the
    // whole target before the page's start-up returns and its deferred show
    // step runs.
    bool readBeforeShown = false;
    ASSERT_NO_FATAL_FAILURE(Open(0ms, false, CommTimeouts{}, [&] {
        CReadingState& state = *page->GetReadingState();
        readBeforeShown = state.WaitSignal([&] { return state.m_threadRunning.load() == 0; }, 20s) &&
                          page->GetShownCallCount() == 0;
    }));
    ASSERT_TRUE(readBeforeShown);
    ASSERT_EQ(page->GetReadingState()->m_allPatchesRead.load(), 1);

    // The page shows what was read, and Next goes on.
    EXPECT_TRUE(WaitFor([&] { return view->FindWindow(IDC_NEXT)->IsEnabled(); }, 5s));
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    for (int patch : {0, 23})
        EXPECT_EQ(page->GetGrid()->GetItemText(page->PatchToGridRow(patch), 2),
                  wxString::Format("%.2f", rig.sheet->PrintedLab(patch)[0]).ToStdString())
            << patch;
    SaveWindowPng(page->GetSafeWindow(), "readpage-first-show");
    ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 24);
}
