#pragma once
// A check run every 20 ms on the event loop until it says it is done: how a
// test acts inside a pop-up list, menu or modal loop that a click is about to
// open, without guessing when it opens.

#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <functional>
#include <utility>

namespace editortest {

class CWhenReady : public wxTimer
{
public:
    explicit CWhenReady(std::function<bool()> f) : m_f(std::move(f)) { Start(20); }
    void Notify() override
    {
        if (m_done)
            return;
        if (m_f()) {
            m_done = true;
            Stop();
        }
    }
    bool Done() const { return m_done; }

private:
    std::function<bool()> m_f;
    bool m_done = false;
};

// The modal dialog of that class the screen shows now, or null: what a
// CWhenReady check looks for before it acts on a dialog.
template <class Dialog>
Dialog* ModalOnScreen()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<Dialog*>(w); d && d->IsModal() && d->IsShownOnScreen())
            return d;
    return nullptr;
}

// Runs the dialog's modal loop (modal) while act() works the dialog once the
// screen shows it; act ends it. The loop's answer.
template <class Dialog>
int RunWhileActed(Dialog& dialog, const std::function<int()>& modal, const std::function<void(Dialog&)>& act)
{
    bool acted = false;
    quarel::test::CTicker ticker([&] {
        if (!dialog.IsModal() || !dialog.IsShownOnScreen())
            return false;
        quarel::test::PumpEvents(std::chrono::milliseconds(50));
        acted = true;
        act(dialog);
        return true;
    });
    const int answer = modal();
    EXPECT_TRUE(acted);
    return answer;
}

} // namespace editortest
