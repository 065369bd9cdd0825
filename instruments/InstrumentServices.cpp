/*
 * Turns a port number into a device path, a configured one first, and opens a serial port on it.
 */
#include "instruments/InstrumentServices.h"

#include "platform/SerialPort.h"

std::string CSystemSerialPorts::DeviceOf(int port) const
{
    if (port >= 1 && port <= 4 && !m_paths[static_cast<std::size_t>(port - 1)].empty())
        return m_paths[static_cast<std::size_t>(port - 1)];
    // Port 2 without a set path gives /dev/ttyS1. Port 5 gives /dev/ttyS4, as only ports 1 to 4
    // can have a path set.
    if (port >= 1)
        return "/dev/ttyS" + std::to_string(port - 1);
    return {};
}

std::unique_ptr<ISerialDevice> CSystemSerialPorts::OpenPort(int port, const SerialFraming& framing,
                                                            DeviceError* error)
{
    if (port < 1) {
        if (error)
            *error = DeviceError{DeviceErrorKind::NoSuchPort, 0, "there is no serial port COM" + std::to_string(port)};
        return nullptr;
    }
    return CSerialPort::Open(DeviceOf(port), port <= 4 ? port : 0, framing, error);
}
