/*
 * Starts the real program inside the test process and steers its printer pages with simulated
 * pointer clicks and key strokes. SetUp launches it and takes the print document from its shell,
 * so a test can act on the pages and then compare the document's fields directly. The click
 * helpers pump events before they return, because the program handles input in the test's own
 * thread. They check with ASSERT, which leaves just the helper, so a test that must stop there
 * wraps the call in ASSERT_NO_FATAL_FAILURE.
 */
#pragma once
// The whole program started with its printer workflow reachable from the
// home page, and the ways a user drives its pages: the pointer on buttons,
// lists opened and clicked, text typed into edits.

#include "tests/support/GuiTest.h"
#include "tests/support/ListByPointer.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "wizard/PageDialog.h"
#include "wizard/Shell.h"
#include "printer/CreatePrintProfile.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrintSelectDeviceDlg.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FilterFileDlg.h"
#include "printer/ProofPrintDoc.h"
#include "printer/print/PrintImage.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/cmndata.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace printerwizard {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the first top-level window of type T that is on screen, or null. Hidden windows are passed
// over, since a closed dialog can still be in the list.
template <class T>
T* ShownDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShownOnScreen())
            return d;
    return nullptr;
}

using quarel::test::ChooseByPointer;

// Clicks into an edit, selects what it holds and types text over it.
inline void TypeInto(wxTextCtrl* edit, const std::string& text)
{
    using namespace quarel::test;
    ASSERT_NE(edit, nullptr);
    // The click gives the edit the keyboard focus; the simulator's keys go to whatever window
    // holds it.
    ASSERT_TRUE(PointerClick(edit));
    PumpEvents();
    // Without the selection, typing 260 into an edit that holds 300 would add digits instead of
    // replacing them.
    edit->SelectAll();
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
    PumpEvents(150ms);
}

class PrinterPages : public ::testing::Test
{
protected:
    explicit PrinterPages(const char* tag = "printer-pages", bool seedPreferences = true) : env(tag)
    {
        m_seedPreferences = seedPreferences;
    }
    void SetUp() override
    {
        using namespace quarel::test;
        // Unseeded: a first start, which makes the preference folder itself.
        if (m_seedPreferences)
            env.SeedPreferenceFolder();
        // When an ASSERT in SetUp fails, googletest skips the test body but still runs TearDown.
        ASSERT_TRUE(program.Start());
        print = program.Shell().GetPrintDoc();
        ASSERT_NE(print, nullptr);
    }
    void TearDown() override
    {
        // The hook is static and would outlive the fixture, so it goes before the program is shut
        // down.
        CFilterFileDlg::SetWindowHook(nullptr);
        program.Finish();
    }
    CPageDialog* Current() const { return program.ShownPage(); }
    // Controls of the pane in front come first: the hidden panes have
    // controls with the same ids.
    template <class T>
    T* Item(int id) const
    {
        if (auto* data = dynamic_cast<CPrintSelectDataDlg*>(Current()); data && data->GetPaneInFront())
            if (wxWindow* pane = data->GetPaneInFront()->GetSafeWindow())
                if (auto* found = dynamic_cast<T*>(pane->FindWindow(id)))
                    return found;
        // Falls back to the whole page; null when there is no page, no such id or a control of
        // another type.
        return Current() && Current()->GetSafeWindow()
                   ? dynamic_cast<T*>(Current()->GetSafeWindow()->FindWindow(id))
                   : nullptr;
    }
    wxWindow* NextButton() const { return program.NextButton(); }
    void EnterPrinterWizard()
    {
        using namespace quarel::test;
        ASSERT_TRUE(PointerClick(program.ViewWindow()->FindWindow(IDC_TASK_PRINTER)));
        ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CPrintSelectDataDlg*>(Current()) != nullptr; }));
        PumpEvents(100ms);
    }
    void PressNext()
    {
        using namespace quarel::test;
        ASSERT_TRUE(PointerClick(NextButton()));
        PumpEvents(100ms);
    }
    void PressBack()
    {
        using namespace quarel::test;
        ASSERT_TRUE(PointerClick(program.BackButton()));
        PumpEvents(100ms);
    }
    void ClickItem(int id)
    {
        using namespace quarel::test;
        wxWindow* w = Item<wxWindow>(id);
        ASSERT_NE(w, nullptr) << id;
        // Aims 6 pixels from the left edge at half height, where a radio button or check box has
        // its mark, instead of the middle of a wide control.
        ASSERT_TRUE(PointerClick(w, wxPoint(6, w->GetClientSize().y / 2))) << id;
        PumpEvents();
    }
    int CurrentId() const { return program.Shell().GetCurrentPageId(); }
    fs::path JobFolder() const { return env.root / "cache/Norvel/VirtualPrinter"; }
    // Presses the page's Print button and answers our print dialog with OK
    // on the virtual printer.
    void PrintToVirtualPrinter(int printButtonId)
    {
        using namespace quarel::test;
        auto setup = std::make_unique<wxPrintData>();
        setup->SetPrinterName(kVirtualPrinterName);
        print->SetPrintSetup(std::move(setup));
        // Has to exist before the click: the dialog is modal, so it must be answered from within
        // its own event loop.
        CTicker ok([&] {
            wxDialog* dlg = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShownOnScreen() && d->GetName() == "PrintDestinationDlg")
                    dlg = d;
            if (!dlg)
                return false;
            PumpEvents();
            auto* destination = dynamic_cast<wxChoice*>(FindByName(dlg, "destination"));
            EXPECT_NE(destination, nullptr);
            if (destination) {
                EXPECT_EQ(destination->GetStringSelection(), kVirtualPrinterName);
            }
            SaveWindowPng(dlg, "patch_options_print_dialog");
            // If OK can't be clicked, the dialog is cancelled so that its modal loop ends and the
            // test doesn't hang.
            if (!PointerClick(FindById(dlg, wxID_OK)))
                dlg->EndModal(wxID_CANCEL);
            return true;
        });
        wxWindow* button = Item<wxWindow>(printButtonId);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsEnabled());
        ASSERT_TRUE(PointerClick(button));
        PumpEvents(100ms);
        EXPECT_TRUE(WaitFor([&] { return ok.Done(); }, 10s));
        PumpEvents(200ms);
    }
    fs::path Pref() const { return fs::path(print->GetHost()->GetPreferenceFolder()); }

    bool m_seedPreferences = true;
    shelltest::ShellEnv env;
    quarel::test::CProgramUnderTest program;
    // Belongs to the program's shell; null until SetUp has run, so Pref() can't be called earlier.
    CProofPrintDoc* print = nullptr;
};

} // namespace printerwizard
