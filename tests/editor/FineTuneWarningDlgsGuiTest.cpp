// The editor's fine-tune warnings and "Enter a Name" on a real display,
// answered with the pointer and keys through the X server while they run
// modally.

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/FineTuneWarningDlgs.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>

// These tests run the fine-tune warnings and the name prompt modally and answer them as a user
// would. Each test builds a dialog, sets its members, and gives RunAnswered a callback that
// inspects the open window and then clicks or types an answer. Once DoModal returns, its result
// and the dialog's members are compared with what that answer should leave. The fixture installs
// the resource module before each test body, and so before a dialog is constructed.
const ResourceModule& QuarelProfilerResources();

// Named, so that the unity build keeps these helpers apart from other files'.
namespace finetunetest {
namespace {

using namespace quarel::test;

// A missing control gives "(none)", so a text comparison fails with a readable value instead of
// dereferencing null.
wxString Label(wxWindow* dialog, int id)
{
    wxWindow* w = FindById(dialog, id);
    return w ? w->GetLabel() : wxString("(none)");
}

// False for a missing control as well as a hidden one, so the check on the Cancel button accepts
// either when no Cancel is expected.
bool Shown(wxWindow* dialog, int id)
{
    wxWindow* w = FindById(dialog, id);
    return w && w->IsShown();
}

// The key goes to whatever window has the focus, since no target is named. Pumping for 50 ms gives
// the dialog time to handle it before the caller goes on.
void PressKey(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
    PumpEvents(std::chrono::milliseconds(50));
}

// Runs dialog.DoModal() while act() answers it once it is on screen.
template <class D>
int RunAnswered(D& dialog, const std::function<void(D&)>& act)
{
    // D cannot be deduced from a lambda passed as a std::function, so callers name it. This also
    // lets the warnings run through their base class.
    return editortest::RunWhileActed<D>(dialog, [&] { return dialog.DoModal(); }, act);
}

class FineTuneDialogs : public ::testing::Test
{
protected:
    void SetUp() override { SetResourceModule(&QuarelProfilerResources()); }
};

// Warning and InformOnly are the same class and differ only in m_bAllowCancel; Start is a class of
// its own.
enum class Kind { Warning, InformOnly, Start };
// All but OkOnly tick the box first, so the value left in m_bDontShow shows whether the answer
// read it.
enum class Answer { CheckThenOk, CheckThenCancel, CheckThenEscape, OkOnly };

struct WarningCase
{
    // Serves as both the test's suffix and part of the screenshot's name, so it must be unique and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Kind kind;
    Answer answer;
    int result;
    int dontShow;
};

class WarningAnswers : public FineTuneDialogs, public ::testing::WithParamInterface<WarningCase>
{
};

// Each warning's texts, icon and buttons, and what an answer leaves: OK
// reads the box; Cancel ends with IDCANCEL and leaves m_bDontShow alone;
// the form without Cancel hides the button and Escape ends it with IDOK,
// the box read.
TEST_P(WarningAnswers, EndAsAnswered)
{
    const WarningCase& c = GetParam();
    std::unique_ptr<CFineTuneWarningBase> dialog;
    if (c.kind == Kind::Start) {
        dialog = std::make_unique<CFineTuneStartWarningDlg>(nullptr);
    } else {
        // Kept under its own type until m_bAllowCancel is set, which happens before the dialog
        // runs.
        auto d = std::make_unique<CFineTuneWarningDlg>(nullptr);
        EXPECT_EQ(1, d->m_bAllowCancel);
        if (c.kind == Kind::InformOnly)
            d->m_bAllowCancel = 0;
        dialog = std::move(d);
    }
    EXPECT_EQ(0, dialog->m_bDontShow);
    const int answer = RunAnswered<CFineTuneWarningBase>(*dialog, [&](CFineTuneWarningBase& d) {
        EXPECT_EQ("Warning!", d.GetTitle());
        if (c.kind == Kind::Start) {
            EXPECT_EQ("Make sure you are done with all other edits before fine tuning.", Label(&d, IDC_FT_START_TITLE));
            EXPECT_EQ("All fine edits in this profile will be lost if you go back and perform course editing.",
                      Label(&d, IDC_FT_START_TEXT));
        } else {
            EXPECT_EQ("This profile contains fine tune edits", Label(&d, IDC_FT_WARNING_TITLE));
            EXPECT_EQ("All fine edits will be lost if you perform any course editing.", Label(&d, IDC_FT_WARNING_TEXT));
        }
        EXPECT_EQ("Don't show this again.", Label(&d, IDC_FT_DONT_SHOW));
        EXPECT_EQ("OK", Label(&d, wxID_OK));
        EXPECT_EQ(c.kind != Kind::InformOnly, Shown(&d, wxID_CANCEL));
        auto* icon = dynamic_cast<wxStaticBitmap*>(FindById(&d, IDC_FT_WARNING_ICON));
        // A failed ASSERT leaves only this callback; the expectations after RunAnswered still run
        // once it returns.
        ASSERT_NE(nullptr, icon);
        EXPECT_TRUE(icon->GetBitmap().IsOk());
        auto* box = dynamic_cast<wxCheckBox*>(FindById(&d, IDC_FT_DONT_SHOW));
        ASSERT_NE(nullptr, box);
        EXPECT_FALSE(box->GetValue());
        if (c.answer != Answer::OkOnly) {
            EXPECT_TRUE(PointerClick(box));
            // The click arrives through the X server, so the box changes only once its events are
            // handled.
            EXPECT_TRUE(WaitFor([&] { return box->GetValue(); }));
        }
        // Saved before the answer, because the answer closes the window.
        SaveWindowPng(&d, std::string("editor_fine_tune_") + c.name);
        switch (c.answer) {
        case Answer::CheckThenOk:
        case Answer::OkOnly: EXPECT_TRUE(PointerClick(FindById(&d, wxID_OK))); break;
        case Answer::CheckThenCancel: EXPECT_TRUE(PointerClick(FindById(&d, wxID_CANCEL))); break;
        case Answer::CheckThenEscape: PressKey(WXK_ESCAPE); break;
        }
    });
    EXPECT_EQ(c.result, answer);
    // In warning_cancel the box was ticked on screen, yet 0 is expected; inform_escape ticks it
    // too and expects 1.
    EXPECT_EQ(c.dontShow, dialog->m_bDontShow);
}

INSTANTIATE_TEST_SUITE_P(
    FineTuneDialogs, WarningAnswers,
    ::testing::Values(WarningCase{"warning_ok", Kind::Warning, Answer::CheckThenOk, IDOK, 1},
                      WarningCase{"warning_cancel", Kind::Warning, Answer::CheckThenCancel, IDCANCEL, 0},
                      WarningCase{"warning_escape", Kind::Warning, Answer::CheckThenEscape, IDCANCEL, 0},
                      WarningCase{"inform_escape", Kind::InformOnly, Answer::CheckThenEscape, IDOK, 1},
                      WarningCase{"inform_ok", Kind::InformOnly, Answer::OkOnly, IDOK, 0},
                      WarningCase{"start_ok", Kind::Start, Answer::CheckThenOk, IDOK, 1},
                      WarningCase{"start_cancel", Kind::Start, Answer::CheckThenCancel, IDCANCEL, 0}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// The name edit takes 80 characters and no 81st; OK takes the text.
TEST_F(FineTuneDialogs, EnterANameKeepsEightyCharacters)
{
    CEnterNameDlg dialog(nullptr);
    EXPECT_TRUE(dialog.m_strName.empty());
    // 40 + 40 + 1 = 81 characters. The lone "c" comes last, so Left(80) ends in "b" and shows that
    // the extra character was dropped at the end.
    const wxString typed = wxString('a', 40) + wxString('b', 40) + "c";
    const int answer = RunAnswered<CEnterNameDlg>(dialog, [&](CEnterNameDlg& d) {
        EXPECT_EQ("Enter a Name", d.GetTitle());
        EXPECT_NE(nullptr, FindByLabel(&d, "Name: "));
        auto* edit = dynamic_cast<wxTextCtrl*>(FindById(&d, IDC_ENTER_NAME_EDIT));
        ASSERT_NE(nullptr, edit);
        EXPECT_TRUE(PointerClick(edit));
        EXPECT_TRUE(TypeKeys(typed));
        // Checked in the open edit, so the limit applies while typing and not just when OK copies
        // the text.
        EXPECT_EQ(typed.Left(80), edit->GetValue());
        SaveWindowPng(&d, "editor_enter_a_name");
        EXPECT_TRUE(PointerClick(FindById(&d, wxID_OK)));
    });
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ(typed.Left(80), dialog.m_strName);
}

// An empty name is accepted with Enter; Cancel keeps the name given before.
TEST_F(FineTuneDialogs, EnterANameTakesEmptyAndCancelKeeps)
{
    {
        CEnterNameDlg dialog(nullptr);
        dialog.m_strName = "Old";
        const int answer = RunAnswered<CEnterNameDlg>(dialog, [&](CEnterNameDlg& d) {
            auto* edit = dynamic_cast<wxTextCtrl*>(FindById(&d, IDC_ENTER_NAME_EDIT));
            ASSERT_NE(nullptr, edit);
            EXPECT_EQ("Old", edit->GetValue());
            edit->SetFocus();
            // With all the text selected, a single backspace empties the edit.
            edit->SelectAll();
            EXPECT_TRUE(TypeKeys("\b"));
            EXPECT_TRUE(edit->GetValue().empty());
            PressKey(WXK_RETURN);
        });
        EXPECT_EQ(IDOK, answer);
        EXPECT_TRUE(dialog.m_strName.empty());
    }
    {
        CEnterNameDlg dialog(nullptr);
        dialog.m_strName = "Kept";
        const int answer = RunAnswered<CEnterNameDlg>(dialog, [&](CEnterNameDlg& d) {
            EXPECT_TRUE(PointerClick(FindById(&d, IDC_ENTER_NAME_EDIT)));
            // Makes the edit differ from "Kept", so the final check would fail if Cancel copied
            // the text back.
            EXPECT_TRUE(TypeKeys("xyz"));
            EXPECT_TRUE(PointerClick(FindById(&d, wxID_CANCEL)));
        });
        EXPECT_EQ(IDCANCEL, answer);
        EXPECT_EQ("Kept", dialog.m_strName);
    }
}

} // namespace
} // namespace finetunetest
