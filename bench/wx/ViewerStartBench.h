// Shared by the viewer start benchmarks: the program object started in this
// process (wx itself stays the harness's) and ended as the user ends it,
// fresh settings folders for each start, and the X-server look for a built
// program's painted window.
#pragma once

#include "bench/wx/WxBenchMain.h"
#include "controls/Splash.h"
#include "core/wx/Messages.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/TessmarDoc.h"

#include <wx/eventfilter.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace viewerbench {

// Fresh settings and data folders, so each start is a first start: folder
// leaf of the scratch folder named scratch.
inline std::filesystem::path FreshFolders(const std::string& scratch, const std::string& leaf)
{
    const std::filesystem::path root = BenchScratchFolder(scratch) / leaf;
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "data");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    return root;
}

class CBenchTessmarApp : public CTessmarApp
{
public:
    std::vector<wxString> args;
    std::vector<wxString> GetCommandLineArguments() const override { return args; }
    bool GetScreenProfile(wxString& path) override
    {
        path.clear();
        return false;
    }
};

// Notes the first paint of any window of the frame.
class CFirstPaint : public wxEventFilter
{
public:
    CFirstPaint() { wxEvtHandler::AddFilter(this); }
    ~CFirstPaint() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT && frame)
            if (auto* w = wxDynamicCast(event.GetEventObject(), wxWindow); w && wxGetTopLevelParent(w) == frame)
                painted = true;
        return Event_Skip;
    }
    wxWindow* frame = nullptr;
    bool painted = false;
};

inline void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// Refusals are counted, never shown.
class QuietMessages
{
public:
    QuietMessages()
    {
        m_previous = SetMessageBoxHook([this](const wxString&, const wxString&, unsigned, wxWindow*) {
            ++count;
            return IDOK;
        });
    }
    ~QuietMessages() { SetMessageBoxHook(m_previous); }
    int count = 0;

private:
    MessageBoxHook m_previous;
};

// The program object started in this process with the command line args
// (wx itself stays the harness's), and ended as the user ends it.
class ScopedTessmarApp
{
public:
    explicit ScopedTessmarApp(const std::vector<wxString>& args)
    {
        wxApp* harness = wxTheApp;
        m_app = new CBenchTessmarApp;
        wxApp::SetInstance(harness);
        m_app->args = args;
        for (const wxString& a : args)
            m_args.Add(a);
        CSplash::SetCommandLineForTests(&m_args);
    }
    ~ScopedTessmarApp()
    {
        if (CMainFrame* frame = m_app->GetMainFrame()) {
            if (frame->GetDocument())
                frame->GetDocument()->SetModifiedFlag(false);
            frame->Close(true);
        }
        for (int i = 0; i < 20; ++i)
            Pump();
        m_app->ExitInstance();
        CSplash::SetCommandLineForTests(nullptr);
        wxApp* harness = wxTheApp;
        delete m_app;
        wxApp::SetInstance(harness);
    }
    ScopedTessmarApp(const ScopedTessmarApp&) = delete;
    ScopedTessmarApp& operator=(const ScopedTessmarApp&) = delete;

    CBenchTessmarApp& App() const { return *m_app; }

    // InitInstance and the events until the frame has painted and ready
    // answers true, for limit at the most.
    template <class Ready>
    bool StartUntil(std::chrono::seconds limit, Ready ready)
    {
        using Clock = std::chrono::steady_clock;
        CFirstPaint filter;
        if (!m_app->InitInstance())
            return false;
        filter.frame = m_app->GetMainFrame();
        const auto end = Clock::now() + limit;
        while (!(filter.painted && ready()) && Clock::now() < end)
            Pump();
        return filter.painted && ready();
    }

private:
    CBenchTessmarApp* m_app = nullptr;
    wxArrayString m_args;
};

// A top-level window of process pid, mapped, painted (its top strip, the
// menu bar, no longer one colour) and, when titleHas is given, whose title
// holds it.
inline bool PaintedWindowOf(Display* dpy, pid_t pid, const std::string* titleHas = nullptr)
{
    const Atom netPid = XInternAtom(dpy, "_NET_WM_PID", False);
    const Atom netName = titleHas ? XInternAtom(dpy, "_NET_WM_NAME", False) : None;
    const Atom utf8 = titleHas ? XInternAtom(dpy, "UTF8_STRING", False) : None;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return false;
    bool painted = false;
    for (unsigned i = 0; i < count && !painted; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], netPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
                Success ||
            !data)
            continue;
        const bool ours = n == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        XWindowAttributes a;
        if (!ours || !XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.width < 400)
            continue;
        if (titleHas) {
            data = nullptr;
            std::string title;
            if (XGetWindowProperty(dpy, children[i], netName, 0, 256, False, utf8, &type, &format, &n, &after,
                                   &data) == Success &&
                data) {
                title.assign(reinterpret_cast<const char*>(data), n);
                XFree(data);
            }
            if (title.find(*titleHas) == std::string::npos)
                continue;
        }
        XImage* image = XGetImage(dpy, children[i], 0, 0, unsigned(a.width), 40, AllPlanes, ZPixmap);
        if (!image)
            continue;
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < 40 && !painted; ++y)
            for (int x = 0; x < a.width && !painted; ++x)
                painted = XGetPixel(image, x, y) != first;
        XDestroyImage(image);
    }
    XFree(children);
    return painted;
}

// Polls for a painted window of process pid (see PaintedWindowOf) until one
// shows, the process ends or 30 seconds from t0 have gone.
inline bool WaitForPaintedWindow(Display* dpy, pid_t pid, std::chrono::steady_clock::time_point t0,
                                 const std::string* titleHas = nullptr)
{
    bool painted = false;
    const auto end = t0 + std::chrono::seconds(30);
    int status = 0;
    while (!painted && std::chrono::steady_clock::now() < end && ::waitpid(pid, &status, WNOHANG) == 0) {
        painted = PaintedWindowOf(dpy, pid, titleHas);
        if (!painted) {
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    return painted;
}

} // namespace viewerbench
