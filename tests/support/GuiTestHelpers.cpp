#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TimeBounds.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <wx/evtloop.h>

#include <thread>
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
    GdkWindow* gdkWin = gtk_widget_get_window(widget);
    if (!gdkWin)
        return {};
    const int w = gdk_window_get_width(gdkWin);
    const int h = gdk_window_get_height(gdkWin);
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(gdkWin, 0, 0, w, h);
    if (!pix)
        return {};
    std::filesystem::path out = OutputDir() / (fileStem + ".png");
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(pix, out.c_str(), "png", &err, nullptr);
    if (err)
        g_error_free(err);
    g_object_unref(pix);
    return ok ? out : std::filesystem::path{};
}

void Click(wxWindow* button)
{
    if (!button)
        return;
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
}

void HandleQueuedEvents()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoop> temp;
    if (!loop) {
        temp = std::make_unique<wxEventLoop>();
        wxEventLoopBase::SetActive(temp.get());
        loop = temp.get();
    }
    // A few rounds: what one round's handlers post is handled in the next,
    // and idle work that asks for more never holds the caller.
    for (int round = 0; round < 10; ++round) {
        while (loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        loop->ProcessIdle();
        if (!loop->Pending() && !wxTheApp->HasPendingEvents())
            break;
    }
    if (temp)
        wxEventLoopBase::SetActive(nullptr);
}

namespace {
// Once the server has answered a round trip on the toolkit's own
// connection, every event it made from the requests before it is in that
// connection's queue: handling the queue delivers them.
void Deliver(Display* dpy)
{
    XSync(dpy, False);
    HandleQueuedEvents();
}
} // namespace

bool PointerClick(wxWindow* window, wxPoint at)
{
    if (!window || !window->IsShownOnScreen())
        return false;
    if (at == wxDefaultPosition)
        at = wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2);
    const wxPoint target = window->ClientToScreen(at);
    GdkDisplay* gdk = gdk_display_get_default();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk) ||
        !XTestQueryExtension(GDK_DISPLAY_XDISPLAY(gdk), &event, &error, &major, &minor))
        return false;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk);
    // Keys typed after the click go to the window clicked, as with a window
    // manager that gives it the focus.
    wxWindow* focus = wxGetTopLevelParent(window);
    if (focus && focus->GetHandle())
        if (GdkWindow* gdkWin = gtk_widget_get_window(focus->GetHandle())) {
            gdk_x11_display_error_trap_push(gdk);
            XSetInputFocus(dpy, GDK_WINDOW_XID(gdkWin), RevertToPointerRoot, CurrentTime);
            gdk_x11_display_error_trap_pop_ignored(gdk);
        }
    const int scale = window->GetHandle() ? gtk_widget_get_scale_factor(window->GetHandle()) : 1;
    XTestFakeMotionEvent(dpy, -1, target.x * scale, target.y * scale, CurrentTime);
    // The window hears the pointer arrive before the button goes down, and
    // each button event is handled before the next is made. A click takes
    // none of the time a test's waits move on.
    Deliver(dpy);
    if (!WaitUntil([&] { return wxGetMousePosition() == target; }, std::chrono::milliseconds(500), false))
        return false;
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    Deliver(dpy);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    Deliver(dpy);
    return true;
}

} // namespace quarel::test
