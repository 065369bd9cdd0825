#pragma once
// The dark grey backdrop of display measuring: one window over the whole
// virtual screen (every monitor), directly behind the main window, taken
// away while the program is minimised or in the background.

#include "engine/CmsBase.h"

#include <functional>
#include <vector>

#include <wx/frame.h>
#include <wx/weakref.h>

// The backdrop window: solid 0x404040, never takes the mouse or the focus.
class CGreyBackGround : public wxFrame
{
public:
    CGreyBackGround();
    bool Create();

private:
    void OnPaint(wxPaintEvent& e);
};

class CGreyBGHandler
{
public:
    // mainWindow: the window the backdrop stays behind; without one the
    // application's main window is used.
    explicit CGreyBGHandler(wxWindow* mainWindow = nullptr);
    virtual ~CGreyBGHandler();
    CGreyBGHandler(const CGreyBGHandler&) = delete;
    CGreyBGHandler& operator=(const CGreyBGHandler&) = delete;

    BOOL Show();
    BOOL Hide();
    BOOL IsShown() const;
    BOOL Suspend();
    BOOL Resume();
    // before: ahead of the frame's own handling of the command.
    BOOL OnSysCommand(BOOL before, unsigned command);
    void OnActivateApp(BOOL active, unsigned long threadId);

    bool IsSuspended() const { return m_bSuspended; }
    CGreyBackGround* GetBackdropWindow() const { return m_backdrop.get(); }

    // The union of every monitor's rectangle.
    static wxRect GetVirtualScreenRect();
    // Monitor rectangles come from wxDisplay; a layout of monitors the test
    // server cannot have is put in here (empty function: wxDisplay again).
    using MonitorSource = std::function<std::vector<wxRect>()>;
    static void SetMonitorSource(MonitorSource source);

private:
    wxWindow* GetMainWindow() const;

    wxWeakRef<CGreyBackGround> m_backdrop;
    wxWeakRef<wxWindow> m_mainWindow;
    BOOL m_bSuspended = 0;
    BOOL m_bWasShown = 0;
};
