#pragma once
// What a driver is handed when it is made: where its serial ports and USB
// devices come from (real ones, or simulated instruments), how it talks to
// the user, the clock its fixed waits run on, and the channel time-outs.
// Drivers read no settings; the program builds this from them.

#include "instruments/PromptService.h"
#include "platform/SerialDevice.h"
#include "platform/UsbTransport.h"
#include "platform/WaitClock.h"

#include <array>
#include <memory>
#include <string>

// Serial time-outs in ms, as the instruments' protocol fixes them: one
// byte may take multiplier + constant, a write of n bytes n x multiplier +
// constant.
struct CommTimeouts
{
    int readInterval = 100;
    int readTotalMultiplier = 100;
    int readTotalConstant = 5000;
    int writeTotalMultiplier = 100;
    int writeTotalConstant = 500;
};

// Opens serial port n (1 = COM1) with a framing.
class ISerialPortProvider
{
public:
    virtual ~ISerialPortProvider() = default;
    virtual std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError* error) = 0;
    // The device a port number stands for, for texts.
    virtual std::string DeviceOf(int port) const = 0;
};

// Port n is the path set for it ("COM<n>" in the Ports settings), else
// /dev/ttyS<n-1>. Paths such as /dev/ttyUSB0 or /dev/serial/by-id/... work the same.
class CSystemSerialPorts final : public ISerialPortProvider
{
public:
    explicit CSystemSerialPorts(std::array<std::string, 4> paths = {}) : m_paths(std::move(paths)) {}
    std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError* error) override;
    std::string DeviceOf(int port) const override;

private:
    std::array<std::string, 4> m_paths;
};

class IIrisetDevice;
class IIrisetVInstrument;

struct InstrumentServices
{
    std::shared_ptr<ISerialPortProvider> ports; // null: the system's ports with default paths
    std::shared_ptr<IUsbTransport> usb;         // null: no USB instruments
    IPromptService* prompts = nullptr;          // null: every prompt is cancelled
    IWaitClock* clock = nullptr;                // null: the system clock
    CommTimeouts timeouts;
    // The instrument library the Iriset's handler drives (a simulated
    // instrument); null: the handler cannot resolve one.
    std::shared_ptr<IIrisetDevice> irisetDevice;
    // The same for the display handler library of the Iriset on a display.
    std::shared_ptr<IIrisetVInstrument> irisetVInstrument;
    // Whatever the services above rely on (simulated instruments), kept
    // alive as long as the driver.
    std::shared_ptr<void> keepAlive;
};
