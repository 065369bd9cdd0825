// The tests' typing helper: real key presses through the X server, every
// printable character of the keyboard arriving in order, shifted ones too,
// and a text with a character the keyboard lacks typed not at all.
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class TypeKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "typing");
        edit = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxSize(600, -1));
        frame->Show();
        ASSERT_TRUE(quarel::test::WaitFor([&] { return edit->IsShownOnScreen(); }));
        ASSERT_TRUE(quarel::test::PointerClick(edit));
        // Xvfb has no window manager to hand the frame the keyboard.
        edit->SetFocus();
        quarel::test::PumpEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        quarel::test::PumpEvents();
    }
    wxFrame* frame = nullptr;
    wxTextCtrl* edit = nullptr;
};

TEST_F(TypeKeysTest, EveryPrintableCharacterArrivesInOrder)
{
    wxString all;
    for (char c = ' '; c <= '~'; ++c)
        all += c;
    ASSERT_TRUE(quarel::test::TypeKeys(all));
    EXPECT_TRUE(quarel::test::WaitFor([&] { return edit->GetValue() == all; }, 5s)) << edit->GetValue();
}

TEST_F(TypeKeysTest, TextWithACharacterWithoutAKeyIsNotTyped)
{
    EXPECT_FALSE(quarel::test::TypeKeys(wxString::FromUTF8("ab\u20ac")));
    ASSERT_TRUE(quarel::test::TypeKeys("cd"));
    EXPECT_TRUE(quarel::test::WaitFor([&] { return edit->GetValue() == "cd"; }, 5s)) << edit->GetValue();
}

} // namespace
