#pragma once
// A desktop session of the test's own on its X server: a private D-Bus
// session bus, a notification daemon (dunst) on it and a system tray host
// (trayer). DBUS_SESSION_BUS_ADDRESS names the bus while the session runs,
// so the first connection this process makes to the session bus reaches it.
// Each program runs in a process group of its own that ends with the test
// process; Stop ends them by their ids and removes the session's folder.
// For GUI test programs that link GTK and X11.

#include <sys/types.h>

#include <wx/gdicmn.h>

#include <filesystem>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace quarel::test {

struct ReceivedNotification
{
    std::string summary, body;
};

class TestDesktopSession
{
public:
    TestDesktopSession() = default;
    ~TestDesktopSession();
    TestDesktopSession(const TestDesktopSession&) = delete;
    TestDesktopSession& operator=(const TestDesktopSession&) = delete;

    // True when the programs are installed; else why not.
    static bool Installed(std::string* why);
    // Starts the bus, the daemon and the tray host and waits until each
    // serves; false with the reason when one did not.
    bool Start(std::string* why);
    void Stop();

    // Every notification the daemon received, oldest first. Those still
    // shown are closed first: the daemon lists only closed ones.
    std::vector<ReceivedNotification> Notifications();
    // How many notifications the daemon shows now.
    unsigned ShownNotifications();
    // Where the tray host shows an icon of this process, in screen
    // coordinates; empty when it shows none.
    wxRect TrayIconRect() const;

private:
    std::filesystem::path m_dir;
    pid_t m_bus = 0, m_daemon = 0, m_tray = 0;
    GDBusConnection* m_connection = nullptr;
    GDBusConnection* m_sessionBus = nullptr;
    std::string m_oldAddress;
    bool m_hadAddress = false, m_addressSet = false;
};

} // namespace quarel::test
