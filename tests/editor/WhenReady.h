#pragma once
// A check run every 20 ms on the event loop until it says it is done: how a
// test acts inside a pop-up list, menu or modal loop that a click is about to
// open, without guessing when it opens.

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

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

} // namespace editortest
