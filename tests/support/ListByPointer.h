#pragma once
// Choosing from one of our owner-drawn lists as a user does: the list opened
// with the pointer and the item clicked in its popup.

#include "tests/support/GuiTest.h"

#include "controls/SuperComboBox.h"

#include <gtest/gtest.h>
#include <wx/vlbox.h>

#include <chrono>

namespace quarel::test {

inline void ChooseByPointer(CSuperComboBox* combo, int item)
{
    using namespace std::chrono_literals;
    ASSERT_NE(combo, nullptr);
    ASSERT_GE(item, 0);
    ASSERT_TRUE(PointerClick(combo));
    auto* list = dynamic_cast<wxVListBox*>(combo->GetPopupControl() ? combo->GetPopupControl()->GetControl() : nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return list->IsShownOnScreen(); }));
    PumpEvents(100ms);
    list->ScrollToRow(static_cast<size_t>(item));
    PumpEvents(50ms);
    const wxRect r = list->GetItemRect(static_cast<size_t>(item));
    ASSERT_TRUE(PointerClick(list, wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
    ASSERT_TRUE(WaitFor([&] { return !list->IsShownOnScreen(); }));
    PumpEvents(150ms);
}

} // namespace quarel::test
