// The tests' click helper: a real click through the X server whose effects
// are handled when it returns, without a pause after it, and the keyboard
// going to the window clicked.
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class PointerClickHelper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "clicks", wxPoint(0, 0), wxSize(400, 200));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        button = new wxButton(frame, wxID_ANY, "Press");
        check = new wxCheckBox(frame, wxID_ANY, "Tick");
        sizer->Add(button);
        sizer->Add(check);
        frame->SetSizer(sizer);
        frame->Layout();
        frame->Show();
        ASSERT_TRUE(quarel::test::WaitFor([&] { return button->IsShownOnScreen() && check->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        for (wxWindow* w : wxTopLevelWindows)
            w->Destroy();
        quarel::test::PumpEvents();
    }
    wxFrame* frame = nullptr;
    wxButton* button = nullptr;
    wxCheckBox* check = nullptr;
};

// Each click is handled once and before the helper returns, and so is what
// its handler posts: a test looks at the effect at once.
TEST_F(PointerClickHelper, EachClickAndWhatItPostsIsHandledWhenItReturns)
{
    int pressed = 0, posted = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++pressed;
        button->CallAfter([&] { ++posted; });
    });
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(quarel::test::PointerClick(button));
        ASSERT_EQ(pressed, i);
        ASSERT_EQ(posted, i);
        ASSERT_TRUE(quarel::test::PointerClick(check));
        ASSERT_EQ(check->GetValue(), i % 2 == 1);
    }
}

// A click on a control of a second window gives that window the keyboard:
// keys typed after it arrive there, not in the window clicked before.
TEST_F(PointerClickHelper, KeysTypedAfterAClickGoToTheWindowClicked)
{
    auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(450, 0), wxSize(400, 100));
    auto* edit = new wxTextCtrl(other, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1));
    other->Show();
    ASSERT_TRUE(quarel::test::WaitFor([&] { return edit->IsShownOnScreen(); }));
    auto* first = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 120), wxSize(300, -1));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return first->IsShownOnScreen(); }));
    ASSERT_TRUE(quarel::test::PointerClick(first));
    ASSERT_TRUE(quarel::test::PointerClick(edit));
    ASSERT_TRUE(quarel::test::TypeKeys("typed"));
    EXPECT_TRUE(quarel::test::WaitFor([&] { return edit->GetValue() == "typed"; }, 5s)) << edit->GetValue();
    EXPECT_EQ(first->GetValue(), "");
}

// A window that is not on screen is not clicked.
TEST_F(PointerClickHelper, HiddenWindowIsNotClicked)
{
    int pressed = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pressed; });
    button->Hide();
    EXPECT_FALSE(quarel::test::PointerClick(button));
    EXPECT_FALSE(quarel::test::PointerClick(nullptr));
    quarel::test::PumpEvents();
    EXPECT_EQ(pressed, 0);
}

} // namespace
