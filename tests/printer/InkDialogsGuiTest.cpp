// The printer workflow's ink dialogs driven through the X server with the
// real pointer and keyboard. Screenshots go to the build folder.
#include "tests/support/ShellEnv.h"

#include "controls/ColorControl.h"
#include "core/ColorValue.h"
#include "printer/InkEditDlg.h"
#include "printer/InkLimitDlg.h"
#include "printer/model/PrintDocCore.h"
#include "tests/printer/model/PrintDocTestHost.h"
#include "tests/support/GuiTest.h"

#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

using namespace quarel::test;

namespace {

// A control that does not exist yields the text "<missing>", so a wrong id fails the caller's
// comparison with a readable message instead of crashing on a null pointer.
wxString Label(wxWindow* dlg, int id)
{
    wxWindow* w = dlg->FindWindow(id);
    return w ? w->GetLabel() : wxString("<missing>");
}

// The simulated keys go to whichever window has the focus, so callers must focus the control
// first. Events are pumped after each key so that one step is handled before the next arrives. A
// zero or negative count sends nothing and only waits.
void Keys(int code, int times)
{
    wxUIActionSimulator sim;
    for (int i = 0; i < times; ++i) {
        sim.Char(code);
        PumpEvents(std::chrono::milliseconds(10));
    }
    PumpEvents(std::chrono::milliseconds(100));
}

} // namespace

TEST(InkLimitDialog, TickLabelsAndTheSliderValue)
{
    shelltest::ShellEnv env("inklimit");
    CInkLimitDlg dlg(nullptr);
    dlg.m_nMinimum = 200;
    dlg.m_nMaximum = 400;
    dlg.m_nValue = 300;
    // A failed ASSERT inside the lambda returns from the lambda alone, not from the test. This
    // flag is set after the last check in it, so a body that stopped half way still fails the
    // test.
    bool checked = false;
    // ShowModal below blocks this function, so the checks are handed over beforehand and run while
    // the dialog is open. They also have to close it, here with the click on OK.
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(200));
        EXPECT_EQ(dlg.GetTitle(), "Advanced Options");
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_GROUP), "Color Patch Ink Limit");
        wxString guide = Label(&dlg, IDC_INK_LIMIT_GUIDE);
        guide.Replace("\n", " "); // wrapped to the template's width
        EXPECT_EQ(guide,
                  "For specific details about when to use this feature, please see the QuarelPROFILER  user guide.");
        EXPECT_EQ(Label(&dlg, wxID_CANCEL), "Cancel");
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_VALUE), "300");

        // Five labels 200..400, evenly spaced under the slider and inside it.
        auto* slider = dynamic_cast<wxSlider*>(dlg.FindWindow(IDC_INK_LIMIT_SLIDER));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetMin(), 200);
        EXPECT_EQ(slider->GetMax(), 400);
        const wxRect track = slider->GetRect();
        // The horizontal middle of each label, kept so that the spacing can be compared once all
        // five are known. Widths may differ with the text, so left edges would not do.
        int centres[5];
        for (int i = 0; i < 5; ++i) {
            wxWindow* label = dlg.FindWindow(IDC_INK_LIMIT_TICK0 + i);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->GetLabel(), wxString::Format("%d", 200 + 50 * i));
            const wxRect r = label->GetRect();
            centres[i] = r.x + r.width / 2;
            EXPECT_GE(r.y, track.GetBottom() - 2) << i;
            EXPECT_GT(centres[i], track.x) << i;
            EXPECT_LT(centres[i], track.GetRight()) << i;
        }
        // Every gap is measured against the first one, with two pixels allowed for rounding.
        for (int i = 1; i < 5; ++i)
            EXPECT_NEAR(centres[i] - centres[i - 1], centres[1] - centres[0], 2) << i;
        SaveWindowPng(&dlg, "ink_limit_300");

        // Focus the slider with a click on its thumb (in the middle at 300),
        // then 20 steps to the right.
        ASSERT_TRUE(PointerClick(slider, wxPoint(slider->GetClientSize().x / 2, slider->GetClientSize().y / 2)));
        ASSERT_TRUE(WaitFor([&] { return slider->HasFocus(); }));
        // The click may itself move the thumb, so the number of key presses is taken from the
        // value it left: 20 presses from 300, 12 from 308. A value already past 320 gives a
        // negative count, no keys, and a failure on the next check.
        const int after = slider->GetValue();
        Keys(WXK_RIGHT, 320 - after);
        EXPECT_EQ(slider->GetValue(), 320);
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_VALUE), "320");
        // The member follows the slider while the dialog is still open, before OK is pressed. That
        // is why a caller must look at the result of ShowModal before using it.
        EXPECT_EQ(dlg.m_nValue, 320);
        SaveWindowPng(&dlg, "ink_limit_320");
        checked = true;
        PointerClick(dlg.FindWindow(wxID_OK));
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dlg.m_nValue, 320);
}

TEST(InkLimitDialog, CancelLeavesTheCallersSetting)
{
    shelltest::ShellEnv env("inklimit-cancel");
    // The caller's copy is kept apart from the dialog's member, which changes as the slider moves.
    // It is overwritten only after wxID_OK.
    int setting = 260;
    CInkLimitDlg dlg(nullptr);
    dlg.m_nMinimum = 100;
    dlg.m_nMaximum = 300;
    dlg.m_nValue = setting;
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        auto* slider = dynamic_cast<wxSlider*>(dlg.FindWindow(IDC_INK_LIMIT_SLIDER));
        ASSERT_NE(slider, nullptr);
        // The third of five ticks is the middle of the range: 100 + 2 * (300 - 100) / 4 = 200.
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_TICK0 + 2), "200");
        slider->SetFocus();
        PumpEvents();
        // Five steps of one from 260 give 255, so there is a real change for Cancel to discard.
        Keys(WXK_LEFT, 5);
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_VALUE), "255");
        PointerClick(dlg.FindWindow(wxID_CANCEL));
    });
    if (dlg.ShowModal() == wxID_OK)
        setting = dlg.m_nValue;
    EXPECT_EQ(setting, 260);
}

TEST(InkLimitDialog, ValueOutsideTheRangeStartsAtTheNearerEnd)
{
    shelltest::ShellEnv env("inklimit-range");
    CInkLimitDlg dlg(nullptr);
    dlg.m_nMinimum = 200;
    dlg.m_nMaximum = 400;
    // Far above the maximum of 400, so the value shown on opening has to be 400.
    dlg.m_nValue = 999;
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_VALUE), "400");
        // Just closes the dialog; how it was left does not matter here, so the result of ShowModal
        // is ignored.
        dlg.EndModal(wxID_CANCEL);
    });
    dlg.ShowModal();
}

// ---- ink colour dialog -------------------------------------------------------

namespace {

// Reads what an edit field holds. As in Label, a missing control, or one that is not a text
// control, gives a text that no comparison expects.
wxString Field(wxWindow* dlg, int id)
{
    auto* e = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(id));
    return e ? e->GetValue() : wxString("<missing>");
}

// Clicks into a field, selects its text and types over it.
void TypeIntoId(wxWindow* dlg, int id, const char* text)
{
    wxWindow* field = dlg->FindWindow(id);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(PointerClick(field));
    // The keys below go to the focused window, so typing before the focus has arrived would put
    // the text somewhere else.
    ASSERT_TRUE(WaitFor([&] { return field->HasFocus(); }));
    wxUIActionSimulator sim;
    sim.Char('a', wxMOD_CONTROL);
    PumpEvents(std::chrono::milliseconds(50));
    sim.Text(text);
    PumpEvents(std::chrono::milliseconds(150));
}

// Without the swatch control the result is an invalid colour, which does not equal one built by
// Expected.
wxColour Swatch(wxWindow* dlg)
{
    auto* s = dynamic_cast<CColorControl*>(dlg->FindWindow(IDC_INK_EDIT_SWATCH));
    return s ? s->GetShownColour() : wxColour();
}

// The display colour the swatch should have for a Lab value. It uses the document's own
// conversion, so a match proves that the dialog shows the right Lab value, not that the conversion
// is right.
wxColour Expected(CProofPrintDocCore& doc, double L, double a, double b)
{
    ColorValue lab{};
    lab.kind = ColorKind::LabDouble;
    ColorValueSetDouble(lab, 0, L);
    ColorValueSetDouble(lab, 1, a);
    ColorValueSetDouble(lab, 2, b);
    unsigned char rgb[3];
    doc.LabToDisplayRGB(rgb, lab);
    return wxColour(rgb[0], rgb[1], rgb[2]);
}

} // namespace

TEST(InkEditDialog, TypingClampsLettersCountAsZeroDefaultRestores)
{
    shelltest::ShellEnv env("inkedit");
    printdoctest::TestHost host;
    CProofPrintDocCore doc(&host);
    CInkEditDlg dlg(&doc, nullptr);
    // The starting colour and the default differ in every component and in the name, so a field
    // that Default failed to restore would be noticed.
    dlg.SetColor(48.0, 68.25, 48.5, "Red");
    dlg.SetDefaultColor(55.0, 80.0, -10.0, "Magenta");
    bool checked = false;
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(200));
        EXPECT_EQ(dlg.GetTitle(), "Dialog");
        EXPECT_EQ(Label(&dlg, IDC_INK_EDIT_NAME_LABEL), "Name:");
        EXPECT_EQ(Label(&dlg, IDC_INK_EDIT_DEFAULT), "&Default");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_L), "48.00");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_A), "68.25");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_B), "48.50");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_NAME), "Red");
        const wxColour red = Swatch(&dlg);
        EXPECT_EQ(red, Expected(doc, 48, 68.25, 48.5));
        // A check that does not lean on LabToDisplayRGB being right: a conversion giving grey for
        // everything would pass the comparison above but not this one.
        EXPECT_GT(red.Red(), red.Green() + 60);
        SaveWindowPng(&dlg, "ink_edit_start");

        // 150 in L* becomes 100.00 at once, the others are rewritten too.
        TypeIntoId(&dlg, IDC_INK_EDIT_L, "150");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_L), "100.00");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_A), "68.25");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_B), "48.50");
        auto* l = dynamic_cast<wxTextCtrl*>(dlg.FindWindow(IDC_INK_EDIT_L));
        long from = 0, to = 0;
        l->GetSelection(&from, &to);
        // After the clamp the whole text "100.00", six characters, is selected, so the next key
        // replaces it instead of being appended.
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, 6);
        EXPECT_EQ(Swatch(&dlg), Expected(doc, 100, 68.25, 48.5));
        SaveWindowPng(&dlg, "ink_edit_L150");

        // A letter in a* counts as 0 and stays in the field.
        TypeIntoId(&dlg, IDC_INK_EDIT_A, "x");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_A), "x");
        EXPECT_EQ(Swatch(&dlg), Expected(doc, 100, 0, 48.5));
        // So do "nan" and "inf" in b*: neither passes as a number.
        TypeIntoId(&dlg, IDC_INK_EDIT_B, "inf");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_B), "inf");
        EXPECT_EQ(Swatch(&dlg), Expected(doc, 100, 0, 0));
        TypeIntoId(&dlg, IDC_INK_EDIT_B, "-200");
        // A real number out of range is rewritten to the limit, here -127.00, unlike the words
        // around it, which stay as typed.
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_B), "-127.00");
        TypeIntoId(&dlg, IDC_INK_EDIT_B, "nan");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_B), "nan");
        EXPECT_EQ(Swatch(&dlg), Expected(doc, 100, 0, 0));
        TypeIntoId(&dlg, IDC_INK_EDIT_NAME, "Warm Red");
        SaveWindowPng(&dlg, "ink_edit_letters");

        // Default brings back the channel's name and colour.
        ASSERT_TRUE(PointerClick(dlg.FindWindow(IDC_INK_EDIT_DEFAULT)));
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_L), "55.00");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_A), "80.00");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_B), "-10.00");
        EXPECT_EQ(Field(&dlg, IDC_INK_EDIT_NAME), "Magenta");
        EXPECT_EQ(Swatch(&dlg), Expected(doc, 55, 80, -10));
        SaveWindowPng(&dlg, "ink_edit_default");

        // One field is changed after Default so that the result must be a mixture: L* 55 and b*
        // -10 from the default, a* 12.5 and the name from typing.
        TypeIntoId(&dlg, IDC_INK_EDIT_A, "12.5");
        TypeIntoId(&dlg, IDC_INK_EDIT_NAME, "Pink");
        checked = true;
        PointerClick(dlg.FindWindow(wxID_OK));
    });
    ASSERT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_TRUE(checked);
    ColorValue c{};
    wxString name;
    // Read after the dialog has closed, so the values must outlast the modal loop.
    dlg.GetColor(c, name);
    EXPECT_EQ(c.kind, ColorKind::LabDouble);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(c, 0), 55.0);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(c, 1), 12.5);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(c, 2), -10.0);
    EXPECT_EQ(name, "Pink");
}
