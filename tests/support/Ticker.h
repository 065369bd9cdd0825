#pragma once
// A step run every 50 ms on the main thread, also inside modal and nested
// event loops, until it says it is done: how GUI tests answer dialogs that
// the code under test opens and waits for.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>

namespace quarel::test {

// Runs a step every 50 ms on the main thread, also inside modal loops, until it says it is done.
class CTicker
{
public:
    explicit CTicker(std::function<bool()> step) : m_step(std::move(step))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!m_done && ++m_ticks > kGiveUpTicks) {
                // A step that never came true: close what is open rather than hang.
                ADD_FAILURE() << "a dialog step did not happen";
                m_done = true;
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal())
                        d->EndModal(wxID_CANCEL);
                return;
            }
            if (m_done || m_busy)
                return; // a step that pumps events must not run again inside itself
            m_busy = true;
            m_done = m_step();
            m_busy = false;
        });
        m_timer.Start(50);
    }
    ~CTicker() { m_timer.Stop(); }
    bool Done() const { return m_done; }

private:
    std::function<bool()> m_step;
    wxTimer m_timer;
    bool m_done = false;
    bool m_busy = false;
    int m_ticks = 0;
    static constexpr int kGiveUpTicks = 160; // 8 s
};

} // namespace quarel::test
