#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quarel::test {

namespace {
std::function<void()>& WaitStep()
{
    static std::function<void()> step;
    return step;
}

void RunWaitStep()
{
    if (WaitStep())
        WaitStep()();
}
} // namespace

CWaitStep::CWaitStep(std::function<void()> step) : m_previous(std::exchange(WaitStep(), std::move(step))) {}

CWaitStep::~CWaitStep()
{
    WaitStep() = std::move(m_previous);
}

void PumpEvents(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        std::unique_ptr<wxEventLoop> temp;
        if (!loop) {
            temp = std::make_unique<wxEventLoop>();
            wxEventLoopBase::SetActive(temp.get());
            loop = temp.get();
        }
        while (loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        loop->ProcessIdle();
        if (temp)
            wxEventLoopBase::SetActive(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

namespace {
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout, bool step)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        if (step)
            RunWaitStep();
        PumpEvents(std::chrono::milliseconds(10));
    }
    return true;
}
} // namespace

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return WaitUntil(pred, timeout, true);
}

bool WaitForWork(const std::function<bool()>& pred, std::chrono::milliseconds cpuBudget)
{
    const auto end = ProcessCpuTime() + cpuBudget;
    while (!pred()) {
        if (ProcessCpuTime() >= end)
            return pred();
        RunWaitStep();
        PumpEvents(std::chrono::milliseconds(10));
    }
    return true;
}

void LetPendingMotionThrough(wxWindow* window)
{
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    if (!top)
        return;
    if (GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle())))
        if (GdkFrameClock* clock = gdk_window_get_frame_clock(gdk))
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
}

namespace {
// Records the last pointer motion handed to one window.
class CMotionSeen : public wxEventFilter
{
public:
    explicit CMotionSeen(wxWindow* window) : m_window(window) { wxEvtHandler::AddFilter(this); }
    ~CMotionSeen() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_MOTION && event.GetEventObject() == m_window)
            m_last = static_cast<wxMouseEvent&>(event).GetPosition();
        return Event_Skip;
    }
    wxPoint Last() const { return m_last; }

private:
    wxWindow* m_window;
    wxPoint m_last{-1, -1};
};
} // namespace

bool PointerDrag(wxWindow* window, wxPoint from, wxPoint to, int steps)
{
    wxUIActionSimulator sim;
    const wxPoint start = window->ClientToScreen(from);
    sim.MouseMove(start);
    if (!WaitFor([&] { return wxGetMousePosition() == start; })) {
        ADD_FAILURE() << "the pointer did not reach " << start.x << "," << start.y;
        return false;
    }
    PumpEvents(std::chrono::milliseconds(20));
    CMotionSeen seen(window);
    sim.MouseDown();
    bool ok = WaitFor([&] { return window->HasCapture(); });
    if (!ok)
        ADD_FAILURE() << "the window did not take the pointer";
    {
        const CWaitStep letThrough([window] { LetPendingMotionThrough(window); });
        for (int step = 1; ok && step <= steps; ++step) {
            const wxPoint c = from + (to - from) * step / steps;
            sim.MouseMove(window->ClientToScreen(c));
            ok = WaitFor([&] { return seen.Last() == c; });
            if (!ok)
                ADD_FAILURE() << "step " << step << " to " << c.x << "," << c.y << ": the window last saw "
                              << seen.Last().x << "," << seen.Last().y;
        }
    }
    sim.MouseUp();
    if (!WaitFor([&] { return !window->HasCapture(); })) {
        ADD_FAILURE() << "the window kept the pointer after the release";
        if (window->HasCapture())
            window->ReleaseMouse();
        return false;
    }
    return ok;
}

namespace {
wxWindow* FindIf(wxWindow* root, const std::function<bool(wxWindow*)>& match)
{
    if (!root)
        return nullptr;
    if (match(root))
        return root;
    for (wxWindow* child : root->GetChildren())
        if (wxWindow* found = FindIf(child, match))
            return found;
    return nullptr;
}
} // namespace

wxWindow* FindByName(wxWindow* root, const wxString& name)
{
    return FindIf(root, [&](wxWindow* w) { return w->GetName() == name; });
}

wxWindow* FindByLabel(wxWindow* root, const wxString& label)
{
    return FindIf(root, [&](wxWindow* w) { return w->GetLabel() == label; });
}

wxWindow* FindById(wxWindow* root, wxWindowID id)
{
    return FindIf(root, [&](wxWindow* w) { return w->GetId() == id; });
}

namespace {

void NoteFramePainted(GdkFrameClock*, gpointer painted)
{
    *static_cast<bool*>(painted) = true;
}

// GTK lays out and draws in the frames of the window's clock: a control
// just moved into place (reparented, resized) shows only from the next
// frame on, which a loaded machine can hold back for a while. Waits until
// a frame asked for now has been painted.
void WaitForNextFrame(GtkWidget* widget)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock)
        return;
    bool painted = false;
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(NoteFramePainted), &painted);
    gtk_widget_queue_draw(widget);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    WaitFor([&] { return painted; }, std::chrono::seconds(10));
    g_signal_handler_disconnect(clock, handler);
}

} // namespace

std::filesystem::path SaveWindowPng(wxWindow* window, const std::string& fileStem)
{
    if (!window)
        return {};
    window->Refresh();
    window->Update();
    PumpEvents(std::chrono::milliseconds(100));

    // Read the window back from the X server: what the user would see.
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (!widget)
        return {};
    WaitForNextFrame(widget);
    GdkWindow* gdkWin = gtk_widget_get_window(widget);
    if (!gdkWin)
        return {};
    const int w = gdk_window_get_width(gdkWin);
    const int h = gdk_window_get_height(gdkWin);
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(gdkWin, 0, 0, w, h);
    if (!pix)
        return {};
    // Written beside and renamed into place: a test reading back its
    // picture never meets one half written by another run of the same test.
    const std::filesystem::path out = OutputDir() / (fileStem + ".png");
    std::filesystem::path part = out;
    part += ".part-" + std::to_string(getpid());
    GError* err = nullptr;
    bool ok = gdk_pixbuf_save(pix, part.c_str(), "png", &err, nullptr);
    if (err)
        g_error_free(err);
    g_object_unref(pix);
    std::error_code ec;
    if (ok)
        std::filesystem::rename(part, out, ec);
    if (!ok || ec) {
        std::filesystem::remove(part, ec);
        return {};
    }
    return out;
}

void Click(wxWindow* button)
{
    if (!button)
        return;
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
}

namespace {
// Counts the button presses and releases GTK hands to this program's
// widgets while it lives.
class CButtonEvents
{
public:
    CButtonEvents()
        : m_press(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET)),
          m_release(g_signal_lookup("button-release-event", GTK_TYPE_WIDGET)),
          m_pressHook(g_signal_add_emission_hook(m_press, 0, &Count, &presses, nullptr)),
          m_releaseHook(g_signal_add_emission_hook(m_release, 0, &Count, &releases, nullptr))
    {
    }
    ~CButtonEvents()
    {
        g_signal_remove_emission_hook(m_press, m_pressHook);
        g_signal_remove_emission_hook(m_release, m_releaseHook);
    }
    CButtonEvents(const CButtonEvents&) = delete;
    CButtonEvents& operator=(const CButtonEvents&) = delete;
    int presses = 0;
    int releases = 0;

private:
    static gboolean Count(GSignalInvocationHint*, guint, const GValue*, gpointer counter)
    {
        ++*static_cast<int*>(counter);
        return TRUE;
    }
    guint m_press, m_release;
    gulong m_pressHook, m_releaseHook;
};

// The X connection the program's windows use, when it has XTest.
Display* XTestDisplay()
{
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk))
        return nullptr;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk);
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy, &event, &error, &major, &minor) ? dpy : nullptr;
}
} // namespace

namespace {
// Moves the pointer to the screen point (in device pixels) and clicks there;
// wait bounds how long each button event may take to reach GTK.
void ClickOnScreen(Display* dpy, wxPoint target, int scale, std::chrono::milliseconds wait)
{
    XTestFakeMotionEvent(dpy, -1, target.x * scale, target.y * scale, CurrentTime);
    XSync(dpy, False);
    // The window hears the pointer arrive before the button goes down. A
    // click takes none of the time a test's waits move on.
    WaitUntil([&] { return wxGetMousePosition() == target; }, std::chrono::milliseconds(500), false);
    PumpEvents(std::chrono::milliseconds(20));
    // Each button event is handled before the next is sent and before the
    // test goes on: a busy X server may deliver them late.
    CButtonEvents events;
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XSync(dpy, False);
    WaitUntil([&] { return events.presses > 0; }, wait, false);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    WaitUntil([&] { return events.releases > 0; }, wait, false);
    PumpEvents(std::chrono::milliseconds(20));
}
} // namespace

bool PointerClick(wxWindow* window, wxPoint at)
{
    if (!window || !window->IsShownOnScreen())
        return false;
    Display* dpy = XTestDisplay();
    if (!dpy)
        return false;
    if (at == wxDefaultPosition)
        at = wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2);
    const wxPoint target = window->ClientToScreen(at);
    // The active window has the keyboard, as it has after a user's click;
    // the program's own connection sends the input, so no second connection
    // is opened and nothing sleeps.
    wxWindow* active = wxGetActiveWindow();
    if (!active || !active->IsTopLevel())
        active = wxGetTopLevelParent(window);
    GtkWidget* widget = active ? static_cast<GtkWidget*>(active->GetHandle()) : nullptr;
    GdkWindow* gdkWin = widget ? gtk_widget_get_window(widget) : nullptr;
    const int scale = widget ? gtk_widget_get_scale_factor(widget) : 1;
    if (gdkWin) {
        GdkDisplay* gdk = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk);
        XSetInputFocus(dpy, GDK_WINDOW_XID(gdkWin), RevertToPointerRoot, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored(gdk);
    }
    // A disabled window hears neither button event, and is not waited for.
    ClickOnScreen(dpy, target, scale, std::chrono::milliseconds(window->IsEnabled() ? 2000 : 0));
    return true;
}

bool PointerClickAt(wxPoint screen)
{
    Display* dpy = XTestDisplay();
    if (!dpy)
        return false;
    GdkWindow* root = gdk_get_default_root_window();
    ClickOnScreen(dpy, screen, root ? gdk_window_get_scale_factor(root) : 1, std::chrono::milliseconds(2000));
    return true;
}

} // namespace quarel::test
