// The printer workflow's ink dialogs driven through the X server with the
// real pointer and keyboard. Screenshots go to the build folder.
#include "tests/app/ShellTestSupport.h"

#include "printer/InkLimitDlg.h"
#include "tests/support/GuiTest.h"

#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

using namespace quarel::test;

namespace {

// Runs f from the event loop of the modal dialog about to open.
class CWhenShown : public wxTimer
{
public:
    explicit CWhenShown(std::function<void()> f) : m_f(std::move(f)) { StartOnce(100); }
    void Notify() override { m_f(); }

private:
    std::function<void()> m_f;
};

wxString Label(wxWindow* dlg, int id)
{
    wxWindow* w = dlg->FindWindow(id);
    return w ? w->GetLabel() : wxString("<missing>");
}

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
    bool checked = false;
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
        for (int i = 1; i < 5; ++i)
            EXPECT_NEAR(centres[i] - centres[i - 1], centres[1] - centres[0], 2) << i;
        SaveWindowPng(&dlg, "ink_limit_300");

        // Focus the slider with a click on its thumb (in the middle at 300),
        // then 20 steps to the right.
        ASSERT_TRUE(PointerClick(slider, wxPoint(slider->GetClientSize().x / 2, slider->GetClientSize().y / 2)));
        ASSERT_TRUE(WaitFor([&] { return slider->HasFocus(); }));
        const int after = slider->GetValue();
        Keys(WXK_RIGHT, 320 - after);
        EXPECT_EQ(slider->GetValue(), 320);
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_VALUE), "320");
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
    int setting = 260;
    CInkLimitDlg dlg(nullptr);
    dlg.m_nMinimum = 100;
    dlg.m_nMaximum = 300;
    dlg.m_nValue = setting;
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        auto* slider = dynamic_cast<wxSlider*>(dlg.FindWindow(IDC_INK_LIMIT_SLIDER));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_TICK0 + 2), "200");
        slider->SetFocus();
        PumpEvents();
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
    dlg.m_nValue = 999;
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        EXPECT_EQ(Label(&dlg, IDC_INK_LIMIT_VALUE), "400");
        dlg.EndModal(wxID_CANCEL);
    });
    dlg.ShowModal();
}
