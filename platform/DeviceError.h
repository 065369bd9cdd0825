#pragma once
// Why a device could not be used, in words a Linux user can act on: the
// port that does not exist, the group that owns a port the user may not
// open, another program holding it, a cable pulled, an instrument that did
// not answer. Drivers keep their numeric codes and show this text with them.

#include <string>

enum class DeviceErrorKind {
    None,
    NoSuchPort,       // no device file, or no hardware behind it
    PermissionDenied, // the user may not open it
    InUse,            // another program holds it
    NotSerial,        // the path is not a terminal device
    BadSetting,       // the port refuses the rate or framing
    Disconnected,     // hang-up, EIO, USB device gone
    NoReply,          // nothing arrived within the time-out
    Stopped,          // the user stopped the wait
    BadReply,         // an answer the driver cannot use
    NoSuchDevice,     // no USB device with the ids
    Failed,           // any other system error
};

struct DeviceError
{
    DeviceErrorKind kind = DeviceErrorKind::None;
    int systemError = 0; // errno or a libusb code, 0 when none
    std::string text;

    explicit operator bool() const { return kind != DeviceErrorKind::None; }
    void Clear() { *this = DeviceError{}; }
};

// The group that owns the file, "" when unknown.
std::string DeviceGroupName(const std::string& path);

// The error of a failed open() of a serial port. portNumber (1-based, 0 when
// the path was given directly) lets the text name the setting to change.
DeviceError SerialOpenError(const std::string& path, int portNumber, int error);
// flock or TIOCEXCL refused: someone else holds the port.
DeviceError PortInUseError(const std::string& path);
DeviceError DisconnectedError(const std::string& device);
DeviceError NoReplyError(const std::string& device, const std::string& command, long timeoutMs);
DeviceError StoppedError(const std::string& device);
DeviceError SystemError(const std::string& device, const std::string& action, int error);
// An answer the driver refused; the reply is shown cut and cleaned.
DeviceError BadReplyError(const std::string& device, const std::string& command, const std::string& reply);

// A command or reply made fit for a message: printable ASCII only (others
// as \xNN), line ends removed, at most maxChars characters ("..." after).
std::string PrintableDeviceText(const std::string& text, std::size_t maxChars = 60);
