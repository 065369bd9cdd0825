/*
 * Turns failures of serial ports and instruments into DeviceError values: a kind for the program,
 * a system number and a sentence for the user. Make fills the three fields; the public functions
 * choose the kind and wording. SerialOpenError sorts errno values, passing some on to
 * PortInUseError or SystemError, and names the owning group when access is denied. Commands and
 * replies pass through PrintableDeviceText before they are quoted.
 */
#include "platform/DeviceError.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Empty only when stat fails; a group id without a name comes back as its number in decimal.
std::string DeviceGroupName(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct group entry{};
    struct group* found = nullptr;
    // ERANGE means the buffer is too small for the group's entry, whose member list can be long.
    // It doubles up to 1 MiB, six times from 16384; after that found stays null and the number is
    // used.
    while (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->gr_name)
        return found->gr_name;
    return std::to_string(st.st_gid);
}

namespace {

std::string ErrnoText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text (maybe not in buffer).
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "unknown error";
}

DeviceError Make(DeviceErrorKind kind, int error, std::string text)
{
    DeviceError e;
    e.kind = kind;
    e.systemError = error;
    e.text = std::move(text);
    return e;
}

} // namespace

DeviceError SerialOpenError(const std::string& path, int portNumber, int error)
{
    // Port 3 adds "; set COM3 in the Ports settings"; with 0 there is no setting to name, so
    // nothing is added.
    const std::string setting =
        portNumber > 0 ? "; set COM" + std::to_string(portNumber) + " in the Ports settings" : "";
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO: // a ttyS node without a UART behind it
        return Make(DeviceErrorKind::NoSuchPort, error, "there is no serial port " + path + setting);
    case EACCES:
    case EPERM: {
        const std::string group = DeviceGroupName(path);
        std::string text = "permission denied for " + path;
        if (!group.empty())
            text += ": it belongs to group " + group + "; add your user to that group (sudo usermod -a -G " +
                    group + " $USER) and log in again";
        else
            text += ": ask your administrator for access to it";
        return Make(DeviceErrorKind::PermissionDenied, error, text);
    }
    case EBUSY:
        return PortInUseError(path);
    case ENOTTY:
        return Make(DeviceErrorKind::NotSerial, error, path + " is not a serial port" + setting);
    default:
        return SystemError(path, "opening", error);
    }
}

// Reports EBUSY whatever call found the port taken, so the number always fits the kind.
DeviceError PortInUseError(const std::string& path)
{
    return Make(DeviceErrorKind::InUse, EBUSY,
                path + " is in use by another program; close that program and try again");
}

DeviceError DisconnectedError(const std::string& device)
{
    return Make(DeviceErrorKind::Disconnected, EIO,
                device + " was disconnected; check the cable and that the instrument is switched on");
}

DeviceError NoReplyError(const std::string& device, const std::string& command, long timeoutMs)
{
    char seconds[32];
    // Shown in seconds with one decimal: 1500 ms reads "1.5 s".
    std::snprintf(seconds, sizeof seconds, "%.1f s", static_cast<double>(timeoutMs) / 1000.0);
    return Make(DeviceErrorKind::NoReply, ETIMEDOUT,
                "no reply to \"" + PrintableDeviceText(command) + "\" from " + device + " within " + seconds +
                    "; check that the instrument is switched on and connected to this port");
}

DeviceError StoppedError(const std::string& device)
{
    return Make(DeviceErrorKind::Stopped, ECANCELED, "stopped while waiting for " + device);
}

DeviceError SystemError(const std::string& device, const std::string& action, int error)
{
    return Make(DeviceErrorKind::Failed, error, action + " " + device + " failed: " + ErrnoText(error));
}

DeviceError BadReplyError(const std::string& device, const std::string& command, const std::string& reply)
{
    const std::string answer = reply.empty() ? "an empty line" : "\"" + PrintableDeviceText(reply) + "\"";
    // The system number is 0 because the transfer itself worked; only the content was refused.
    return Make(DeviceErrorKind::BadReply, 0,
                "the instrument on " + device + " answered \"" + PrintableDeviceText(command) + "\" with " +
                    answer);
}

std::string PrintableDeviceText(const std::string& text, std::size_t maxChars)
{
    std::string out;
    std::size_t end = text.size();
    // Only line ends at the very end are dropped; one inside the text is shown as \x0D or \x0A.
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    for (std::size_t i = 0; i < end; ++i) {
        // Without the unsigned type a byte such as 0xE9 would be negative where char is signed and
        // print as more than two hex digits.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Tested before adding, so exactly maxChars plain characters get no dots. An escape counts
        // as four and is not split: started at 59 of 60, it brings the text to 63.
        if (out.size() >= maxChars) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}
