/*
 * Builds a small desktop for GUI tests out of three programs and lets tests ask what it shows.
 * Start launches the bus, points DBUS_SESSION_BUS_ADDRESS at it, and only then launches dunst and
 * trayer, which inherit that address; each must serve before the next step. Questions about
 * notifications go over a private bus connection, while the tray icon is looked up in the X window
 * tree through GDK's display. Stop ends the programs before the bus they use, then restores the
 * environment and removes the folder, after a failed Start too.
 */
#include "tests/support/TestDesktopSession.h"

#include "tests/support/ExternalTools.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TimeBounds.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

extern char** environ;

namespace quarel::test {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
// Processor time this process may spend waiting for a program to serve:
// the waiting itself costs little, so this is far above what it needs.
constexpr std::chrono::milliseconds kStartBudget{3000};

// Starts argv in a process group of its own that gets SIGTERM when this
// process ends, its output into log; 0 when it did not start.
pid_t StartOwned(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid); // either side may run first
    // A program that cannot be executed still yields a pid here: the child exits with 127, and
    // WaitServing then reports it as ended.
    return pid;
}

// True once the child has ended (it stays unreaped, so its group id stays ours).
bool Ended(pid_t pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == pid;
}

// Asks the whole group to end, allows its leader about 2 s (200 looks 10 ms apart), then kills
// what is left. It works on the caller's own variable and sets it to 0, so a repeated call does
// nothing.
void EndOwned(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    // A program that does not end on SIGTERM soon is killed: its end must
    // not hold up the test's.
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> held(lock);
    for (int i = 0; i < 200 && !Ended(pid); ++i)
        never.wait_for(held, std::chrono::milliseconds(10));
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
}

std::string LogText(const std::filesystem::path& log)
{
    // Must run before Stop removes the folder. Only the last 400 bytes go into the reason, and a
    // missing log gives an empty text.
    std::ifstream in(log);
    std::string text(std::istreambuf_iterator<char>(in), {});
    return text.size() > 400 ? text.substr(text.size() - 400) : text;
}

// Waits until ready() holds or the program has ended; false with the
// reason when it did not come to serve.
bool WaitServing(pid_t pid, const std::string& name, const std::filesystem::path& log,
                 const std::function<bool()>& ready, std::string* why)
{
    if (pid <= 0) {
        *why = name + " did not start";
        return false;
    }
    // The poll also ends when the program dies, so a crash is reported without using up the
    // budget. ready() is asked again afterwards to tell the cases apart, and so must bear repeated
    // calls.
    PollForWork([&] { return Ended(pid) || ready(); }, kStartBudget);
    if (ready())
        return true;
    *why = name + (Ended(pid) ? " ended: " : " does not serve: ") + LogText(log);
    return false;
}

Display* XDisplayOfGdk() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// By the system tray protocol a host owns a selection named after the screen, _NET_SYSTEM_TRAY_S0
// for screen 0; no owner means no host yet.
bool TrayHostServes()
{
    Display* dpy = XDisplayOfGdk();
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
}

// The window's _NET_WM_PID, or 0.
long WindowPid(Display* dpy, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    // Xlib hands 32-bit items back as an array of long, so the value is read as a long although
    // the property holds 32 bits. A missing property or one of another type leaves count at 0.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

bool HasProperty(Display* dpy, Window w, const char* name)
{
    int count = 0;
    Atom* atoms = XListProperties(dpy, w, &count);
    const Atom wanted = XInternAtom(dpy, name, False);
    const bool has = atoms && std::find(atoms, atoms + count, wanted) != atoms + count;
    if (atoms)
        XFree(atoms);
    return has;
}

// Depth-first: an embedded (XEmbed) window of this process, below a
// window that is not the root, shown on the screen.
Window FindEmbeddedIcon(Display* dpy, Window w, Window root)
{
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // A window that vanished during the walk counts as having no icon below it.
    if (!XQueryTree(dpy, w, &r, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        const Window c = children[i];
        XWindowAttributes attr;
        // Direct children of the root do not qualify, since an icon no host has taken in can sit
        // there, but they are still searched below. _XEMBED_INFO marks an embeddable window, the
        // pid makes it ours, and IsViewable means its ancestors are mapped too.
        if (w != root && HasProperty(dpy, c, "_XEMBED_INFO") && WindowPid(dpy, c) == ::getpid() &&
            XGetWindowAttributes(dpy, c, &attr) && attr.map_state == IsViewable)
            found = c;
        else
            found = FindEmbeddedIcon(dpy, c, root);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

TestDesktopSession::~TestDesktopSession() { Stop(); }

bool TestDesktopSession::Installed(std::string* why)
{
    for (const char* tool : {"dbus-daemon", "dunst", "trayer"})
        if (!HaveTool(tool)) {
            *why = std::string(tool) + " is not installed (scripts/bootstrap.sh installs it)";
            return false;
        }
    return true;
}

bool TestDesktopSession::Start(std::string* why)
{
    std::string reason;
    if (!why)
        why = &reason;
    m_dir = MakeTempDir("desktop-session");
    // A bus of our own: no service is started on demand, so every program
    // on it is one this session started and ends.
    const std::filesystem::path socket = m_dir / "bus";
    // The temporary stream closes at the end of this statement, so the configuration is written
    // out before dbus-daemon starts.
    std::ofstream(m_dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket.string()
        << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // --nofork keeps the daemon under the pid StartOwned returned; one that forked into the
    // background would look as if it had ended.
    m_bus = StartOwned({"dbus-daemon", "--nofork", "--config-file=" + (m_dir / "bus.conf").string()}, m_dir / "bus.log");
    const std::string address = "unix:path=" + socket.string();
    // Called repeatedly while the bus comes up: it tries only once the socket file exists, and a
    // connection once made is kept and reported again.
    auto connect = [&] {
        if (!m_connection && std::filesystem::exists(socket))
            m_connection = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        return m_connection != nullptr;
    };
    if (!WaitServing(m_bus, "dbus-daemon", m_dir / "bus.log", connect, why)) {
        Stop();
        return false;
    }
    // The address is replaced only now that the bus serves; the programs started below inherit the
    // new one.
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    m_hadAddress = old != nullptr;
    m_oldAddress = old ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Tells Stop that there is an address to put back; when the bus never served, the variable was
    // not touched.
    m_addressSet = true;
    // This process's shared session-bus connection (the one notifications
    // go through) would end the process when the bus ends: held here with
    // that turned off until the bus is gone.
    m_sessionBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!m_sessionBus) {
        *why = "cannot connect to the session bus";
        Stop();
        return false;
    }
    g_dbus_connection_set_exit_on_close(m_sessionBus, FALSE);

    m_daemon = StartOwned({"dunst"}, m_dir / "dunst.log");
    // Asks the bus itself rather than dunst, so there is an answer while dunst is still starting;
    // a failed call counts as not yet.
    auto named = [&] {
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", kNotifications), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        return has != FALSE;
    };
    if (!WaitServing(m_daemon, "dunst", m_dir / "dunst.log", named, why)) {
        Stop();
        return false;
    }
    // At the bottom right, away from the daemon's notifications at the top.
    m_tray = StartOwned({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                         "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false"},
                        m_dir / "trayer.log");
    if (!WaitServing(m_tray, "trayer", m_dir / "trayer.log", TrayHostServes, why)) {
        Stop();
        return false;
    }
    return true;
}

// Each step checks its own member, so this works from any point where Start gave up, and again
// from the destructor.
void TestDesktopSession::Stop()
{
    EndOwned(m_tray);
    EndOwned(m_daemon);
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        m_connection = nullptr;
    }
    EndOwned(m_bus);
    if (m_sessionBus) {
        g_object_unref(m_sessionBus);
        m_sessionBus = nullptr;
    }
    if (m_addressSet) {
        if (m_hadAddress)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress.c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_addressSet = false;
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        m_dir.clear();
    }
}

std::vector<ReceivedNotification> TestDesktopSession::Notifications()
{
    std::vector<ReceivedNotification> list;
    if (!m_connection)
        return list;
    auto call = [&](const char* method, const GVariantType* type) {
        return g_dbus_connection_call_sync(m_connection, kNotifications, "/org/freedesktop/Notifications",
                                           "org.dunstproject.cmd0", method, nullptr, type, G_DBUS_CALL_FLAGS_NONE, -1,
                                           nullptr, nullptr);
    };
    // This changes what is on screen: a test that also needs the number shown must call
    // ShownNotifications first.
    if (GVariant* closed = call("NotificationCloseAll", nullptr))
        g_variant_unref(closed);
    GVariant* reply = call("NotificationListHistory", G_VARIANT_TYPE("(aa{sv})"));
    if (!reply)
        return list;
    // Collected with their ids and sorted below, so the result does not depend on the order in
    // which the daemon lists them. An entry without an id counts as 0 and comes first.
    std::vector<std::pair<int, ReceivedNotification>> byId;
    GVariantIter* items = nullptr;
    g_variant_get(reply, "(aa{sv})", &items);
    GVariant* item = nullptr;
    // g_variant_iter_loop releases the previous item in each round, so item must not be kept, and
    // leaving the loop early would need an unref.
    while (g_variant_iter_loop(items, "@a{sv}", &item)) {
        // The format &s borrows the string from item, so it is copied before the item goes; a
        // missing key or another type gives an empty text.
        auto text = [&](const char* key) {
            const char* value = nullptr;
            return g_variant_lookup(item, key, "&s", &value) && value ? std::string(value) : std::string();
        };
        int id = 0;
        g_variant_lookup(item, "id", "i", &id);
        byId.push_back({id, {text("summary"), text("body")}});
    }
    g_variant_iter_free(items);
    g_variant_unref(reply);
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, n] : byId)
        list.push_back(std::move(n));
    return list;
}

unsigned TestDesktopSession::ShownNotifications()
{
    if (!m_connection)
        return 0;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, kNotifications, "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.dunstproject.cmd0", "displayedLength"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return 0;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property arrives wrapped in a variant, whose type is checked first because
    // g_variant_get_uint32 accepts nothing but uint32.
    const unsigned count = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return count;
}

wxRect TestDesktopSession::TrayIconRect() const
{
    // Windows of other programs may go while they are looked at: their
    // errors are not this process's.
    GdkDisplay* gdk = gdk_display_get_default();
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk);
    gdk_x11_display_error_trap_push(gdk);
    XSync(dpy, False);
    const Window root = DefaultRootWindow(dpy);
    const Window icon = FindEmbeddedIcon(dpy, root, root);
    XWindowAttributes attr;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes hold a position relative to the parent, so the icon's origin is translated to
    // the root: at (4, 2) in a tray at (900, 700) it becomes (904, 702). The chain stops at the
    // first failure, and attr is used only when all of it held.
    const bool found = icon && XGetWindowAttributes(dpy, icon, &attr) &&
                       XTranslateCoordinates(dpy, icon, root, 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    return found ? wxRect(x, y, attr.width, attr.height) : wxRect();
}

} // namespace quarel::test
