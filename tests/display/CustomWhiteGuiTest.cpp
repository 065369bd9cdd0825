// "Custom White Point" used as a user would: the radio buttons clicked with
// the pointer, numbers typed, OK and Cancel clicked; out-of-range
// temperatures and x, y pairs that are no colour refused with a message.
#include "tests/display/DisplayTestSupport.h"

#include "display/CustomWhiteDlg.h"

#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

using disptest::DisplayDocTest;
using namespace quarel::test;

namespace {

// Fixture for driving the modal dialog with real input. A test queues its clicks and typing with
// CallAfter, ShowModal then runs them in its own event loop, and the results are checked once the
// dialog has closed.
class CustomWhite : public DisplayDocTest
{
protected:
    CustomWhite() : DisplayDocTest("customwhite") {}

    // Gives null both for an unknown name and for a control of another class, so the tests assert
    // the pointers before using them.
    template <class T>
    static T* Item(wxDialog& dialog, const char* name)
    {
        return dynamic_cast<T*>(dialog.FindWindow(XRCID(name)));
    }
    // Near the left end, where an edit's text starts; handled when it returns.
    static void ClickOn(wxWindow* window)
    {
        EXPECT_TRUE(quarel::test::PointerClick(window, wxPoint(6, window->GetClientSize().y / 2)));
    }
    // Selecting the whole text first makes the typed characters replace the old value instead of
    // adding to it. Events are pumped before typing so the selection is in place, and afterwards
    // so the text has arrived.
    static void TypeInto(wxTextCtrl* edit, const char* text)
    {
        wxUIActionSimulator sim;
        ClickOn(edit);
        edit->SetFocus();
        edit->SelectAll();
        PumpEvents();
        sim.Text(text);
        PumpEvents();
    }
};

} // namespace

TEST_F(CustomWhite, CoordinatesThatAreNoColourAreRefused)
{
    // The second argument picks the starting mode: 1 is by temperature, 0 by coordinates.
    CCustomWhiteDlg dialog(frame, 1);
    auto* byXy = Item<wxRadioButton>(dialog, "IDC_BY_XY");
    auto* kelvin = Item<wxTextCtrl>(dialog, "IDC_CUSTOM_TEMPERATURE");
    auto* x = Item<wxTextCtrl>(dialog, "IDC_CUSTOM_X");
    auto* y = Item<wxTextCtrl>(dialog, "IDC_CUSTOM_Y");
    wxWindow* ok = dialog.FindWindow(wxID_OK);
    ASSERT_TRUE(byXy && kelvin && x && y && ok);
    EXPECT_EQ("Custom White Point", dialog.GetTitle());
    EXPECT_EQ("CIE xy Coordinates:", byXy->GetLabel());
    bool startedByTemperature = false, switched = false;
    wxString shownKelvin, shownX;
    // Has to be queued before ShowModal, which does not return until the dialog closes. The locals
    // captured by reference outlive the lambda's run for the same reason.
    frame->CallAfter([&] {
        WaitFor([&] { return dialog.IsShownOnScreen(); });
        PumpEvents();
        startedByTemperature = kelvin->IsEnabled() && !x->IsEnabled() && !y->IsEnabled();
        shownKelvin = kelvin->GetValue();
        shownX = x->GetValue();
        ClickOn(byXy);
        switched = !kelvin->IsEnabled() && x->IsEnabled() && y->IsEnabled();
        // x 0.7, y 0.4 add up to more than 1: no colour.
        TypeInto(x, "0.7");
        TypeInto(y, "0.4");
        SaveWindowPng(&dialog, "custom-white-xy");
        ClickOn(ok);
        // The refusal is recorded in env.boxes, so the count tells when the click on OK has been
        // handled and typing may go on.
        WaitFor([&] { return env.boxes.size() == 1; });
        // A zero y neither.
        TypeInto(y, "0");
        ClickOn(ok);
        WaitFor([&] { return env.boxes.size() == 2; });
        // 0.7 + 0.29 = 0.99 stays below 1, so this pair is accepted and OK closes the dialog.
        TypeInto(y, "0.29");
        ClickOn(ok);
    });
    EXPECT_EQ(wxID_OK, dialog.ShowModal());
    EXPECT_TRUE(startedByTemperature);
    EXPECT_TRUE(switched);
    EXPECT_EQ("6500", shownKelvin);
    EXPECT_EQ("0.3127", shownX);
    EXPECT_EQ(2u, env.boxes.size()) << dialog.m_x << " " << dialog.m_y << " " << dialog.m_byTemperature;
    for (const auto& box : env.boxes)
        EXPECT_EQ("These x and y coordinates are not a color. Both must be above 0, and together below 1.", box.text);
    EXPECT_EQ(0, dialog.m_byTemperature);
    EXPECT_DOUBLE_EQ(0.7, dialog.m_x);
    EXPECT_DOUBLE_EQ(0.29, dialog.m_y);
    // Choosing coordinates leaves the stored temperature as it was.
    EXPECT_EQ(6500u, dialog.m_temperature);
}

TEST_F(CustomWhite, TemperatureOutsideItsRangeIsRefusedAndCancelKeepsTheValues)
{
    {
        // Lives in its own block, so it is gone before the second dialog is made on the same
        // frame.
        CCustomWhiteDlg dialog(frame, 0);
        dialog.m_temperature = 7100;
        dialog.m_x = 0.305;
        dialog.m_y = 0.315;
        auto* byKelvin = Item<wxRadioButton>(dialog, "IDC_BY_TEMPERATURE");
        auto* kelvin = Item<wxTextCtrl>(dialog, "IDC_CUSTOM_TEMPERATURE");
        wxWindow* ok = dialog.FindWindow(wxID_OK);
        ASSERT_TRUE(byKelvin && kelvin && ok);
        bool startedByXy = false;
        frame->CallAfter([&] {
            WaitFor([&] { return dialog.IsShownOnScreen(); });
            PumpEvents();
            startedByXy = !kelvin->IsEnabled();
            ClickOn(byKelvin);
            // 999 here and 15001 below are the nearest integers outside the range of 1000 to
            // 15000.
            TypeInto(kelvin, "999");
            ClickOn(ok);
            WaitFor([&] { return env.boxes.size() == 1; });
            TypeInto(kelvin, "15001");
            ClickOn(ok);
            WaitFor([&] { return env.boxes.size() == 2; });
            TypeInto(kelvin, "5000");
            SaveWindowPng(&dialog, "custom-white-temperature");
            ClickOn(ok);
        });
        EXPECT_EQ(wxID_OK, dialog.ShowModal());
        EXPECT_TRUE(startedByXy);
        ASSERT_EQ(2u, env.boxes.size());
        EXPECT_EQ("Please enter an integer between 1000 and 15000.", env.boxes[0].text);
        EXPECT_EQ(1, dialog.m_byTemperature);
        EXPECT_EQ(5000u, dialog.m_temperature);
        // The x, y fields were not touched.
        EXPECT_DOUBLE_EQ(0.305, dialog.m_x);
    }
    CCustomWhiteDlg dialog(frame, 1);
    dialog.m_temperature = 9300;
    auto* kelvin = Item<wxTextCtrl>(dialog, "IDC_CUSTOM_TEMPERATURE");
    ASSERT_TRUE(kelvin);
    frame->CallAfter([&] {
        WaitFor([&] { return dialog.IsShownOnScreen(); });
        // Text that OK would refuse. Cancel must close without checking it and without storing it.
        TypeInto(kelvin, "abc");
        ClickOn(dialog.FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(wxID_CANCEL, dialog.ShowModal());
    EXPECT_EQ(9300u, dialog.m_temperature);
    EXPECT_EQ(1, dialog.m_byTemperature);
    // Still the two messages from the first dialog, so cancelling added none.
    EXPECT_EQ(2u, env.boxes.size());
}
