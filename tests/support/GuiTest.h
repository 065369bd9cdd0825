#pragma once
// Helpers for tests that drive real wx windows under a display (Xvfb in CI).
// wx is started once per test executable by the harness's main().

#include <wx/timer.h>
#include <wx/wx.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quarel::test {

// Runs pending events for a while so windows map, size and paint.
void PumpEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(50));

// Pumps events until pred() is true or the timeout passes; returns pred().
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// For a condition that comes true when work done in this process ends (a
// computation, a build): pumps events until pred() is true or the process
// has used cpuBudget of processor time since the call; returns pred(). A
// loaded machine stretches the wait, not the budget; work that hangs
// without using the processor is ended by the test's own time-out.
bool WaitForWork(const std::function<bool()>& pred, std::chrono::milliseconds cpuBudget);

// While alive, step runs each time WaitFor or WaitForWork looks at its
// condition and finds it false: how a test moves a manual clock on while
// it waits, so that what runs on that clock goes on at the pace of the
// test's looks (one step between two looks) and never on real time.
class CWaitStep
{
public:
    explicit CWaitStep(std::function<void()> step);
    ~CWaitStep();
    CWaitStep(const CWaitStep&) = delete;
    CWaitStep& operator=(const CWaitStep&) = delete;

private:
    std::function<void()> m_previous;
};

// GTK holds a pointer motion back to merge it with the next, and has the
// window's frame clock let it through only when nothing else is queued: a
// motion that came in behind other events waits for the next event. A user's
// next move or release lets it through; a test that waits for a motion's
// effect with nothing after it asks the clock (for instance as a CWaitStep).
void LetPendingMotionThrough(wxWindow* window);

// A real left-button drag through the X server across window, from one
// client point to another in steps. Each step waits until the window has
// been handed its motion, not just for the pointer to be there, and lets a
// motion GTK holds back through, so every step reaches the window however
// loaded the machine. The button is released in any case; false (with the
// failure recorded) when a step or the release did not arrive.
bool PointerDrag(wxWindow* window, wxPoint from, wxPoint to, int steps = 4);

// Depth-first search below (and including) root.
wxWindow* FindByName(wxWindow* root, const wxString& name);
wxWindow* FindByLabel(wxWindow* root, const wxString& label);
wxWindow* FindById(wxWindow* root, wxWindowID id);

template <class T>
T* FindTyped(wxWindow* root, const wxString& name)
{
    return dynamic_cast<T*>(FindByName(root, name));
}

// Saves what the window shows on screen as a PNG under the build folder's
// test-output directory; returns the file's path (empty on failure).
std::filesystem::path SaveWindowPng(wxWindow* window, const std::string& fileStem);

// Sends a button click as the user's click would arrive.
void Click(wxWindow* button);

// Moves the real pointer (XTest through the X server) onto window at the
// given client point (its centre by default) and clicks the left button
// there. False when the window is not on screen.
bool PointerClick(wxWindow* window, wxPoint at = wxDefaultPosition);

// The same at a point of the screen (a pop-up menu's item, which is no wx
// window); false without XTest.
bool PointerClickAt(wxPoint screen);

// Types text into the control that has the keyboard as real key presses
// through the X server (XTest), shift held for the characters on a key's
// second level, without a pause between keys; the events are handled
// before it returns. False (nothing typed) when a character has no key on
// the server's keyboard.
bool TypeKeys(const wxString& text);

// Runs f once, 100 ms from now, from whichever event loop runs then: the way
// a test acts inside a modal dialog it is about to open.
class CWhenShown : public wxTimer
{
public:
    explicit CWhenShown(std::function<void()> f) : m_f(std::move(f)) { StartOnce(100); }
    void Notify() override { m_f(); }

private:
    std::function<void()> m_f;
};

} // namespace quarel::test
