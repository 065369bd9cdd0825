#pragma once
// A modal dialog steered by one callback: asked once when it opens (code 2),
// on each tick of an optional timer (code 0) and whenever its modal loop
// runs out of events (code 1). An answer of 0 ends the dialog with the result
// the callback stored.

#include <wx/dialog.h>
#include <wx/timer.h>

using FloatingDialogProc = int (*)(void* context, int code, int reserved, int* result);

class CFloatingDialog : public wxDialog
{
public:
    enum { kCodeTimer = 0, kCodeIdle = 1, kCodeInit = 2, kTimerId = 107, kTimerFailed = 3 };

    CFloatingDialog(int templateId, FloatingDialogProc callback, void* context, wxWindow* parent, int timerMs);
    ~CFloatingDialog() override;

    // The modal run (DoModal): the callback's result, 3 when the timer could not start.
    int ShowModal() override;
    int DoModal() { return ShowModal(); }

    wxString m_strCaption; // set by derived dialogs before the window opens

protected:
    // Builds the window; derived dialogs lay out their own content.
    virtual bool CreateWindow(wxWindow* parent);
    virtual bool StartTimer();

private:
    bool Ask(int code);
    void OnTimer(wxTimerEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);

    wxWindow* m_pParent = nullptr;
    int m_nTemplateId = 0;
    FloatingDialogProc m_pCallback = nullptr;
    void* m_pContext = nullptr;
    bool m_bTimerStarted = false;
    int m_nTimerInterval = 0;
    wxTimer m_timer;
    bool m_bEnded = false;
};
