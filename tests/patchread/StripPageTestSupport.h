#pragma once
// Timers that answer the strip reader's modal windows as a user would:
// the status window once it has read the instrument, and the first shown
// dialog of a type.

#include "instruments/wx/ThrumInfMsg.h"
#include "printer/reading/ReadPatchesThrumDlg.h"
#include "tests/printer/PrinterWizardTest.h"

#include <wx/timer.h>

#include <functional>
#include <utility>
#include <vector>

namespace striptest {

// Acts on the strip pages' status window whenever one is up and has read
// the instrument (it may open again when the instrument's target differs).
class CWhenInfoOpen : public wxTimer
{
public:
    // f answers false while the window is not ready for it yet.
    CWhenInfoOpen(std::vector<CReadPatchesThrumDlg*> pages, std::function<bool(CThrumInfMsg&)> f, bool repeat)
        : m_pages(std::move(pages)), m_f(std::move(f)), m_repeat(repeat)
    {
        Start(50);
    }
    void Notify() override
    {
        for (CReadPatchesThrumDlg* page : m_pages) {
            CThrumInfMsg* info = page->GetInfoWindow();
            if (!info || !info->IsModal() || !info->IsShownOnScreen() || info->IsWorkerBusy() ||
                info->IsClosePending())
                continue;
            if (!m_f(*info))
                return;
            if (!m_repeat)
                Stop();
            ++runs;
            return;
        }
    }
    int runs = 0;

private:
    std::vector<CReadPatchesThrumDlg*> m_pages;
    std::function<bool(CThrumInfMsg&)> m_f;
    bool m_repeat;
};

// The first shown dialog of a type, for a modal one the test answers.
template <class T>
class CWhenDialog : public wxTimer
{
public:
    explicit CWhenDialog(std::function<void(T&)> f) : m_f(std::move(f)) { Start(50); }
    void Notify() override
    {
        T* dialog = printerwizard::ShownDialog<T>();
        if (!dialog)
            return;
        Stop();
        ++runs;
        m_f(*dialog);
    }
    int runs = 0;

private:
    std::function<void(T&)> m_f;
};

} // namespace striptest
