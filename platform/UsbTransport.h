#pragma once
// USB instruments as a pair of bulk pipes: the IN and OUT endpoints of
// interface 0 of a device found by vendor and product id. The transport is
// libusb on real hardware and a simulated one in tests and simulation; the
// drivers see only these interfaces. Every transfer has a time-out and ends
// early on the caller's stop event.

#include "platform/SerialDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IUsbPipeDevice
{
public:
    virtual ~IUsbPipeDevice() = default;
    virtual const std::string& Name() const = 0;
    virtual IoStatus BulkWrite(const std::uint8_t* data, std::size_t size, std::size_t* written,
                               std::chrono::milliseconds timeout, const CManualResetEvent* stop,
                               DeviceError* error) = 0;
    // One transfer of at most capacity bytes (got may be less).
    virtual IoStatus BulkRead(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                              std::chrono::milliseconds timeout, const CManualResetEvent* stop,
                              DeviceError* error) = 0;
};

// A device plugged in or pulled out, as the transport's hot-plug watch
// reports it. The name is "VID_vvvv&PID_pppp" (upper-case hex) followed by
// where the device sits, for logs and messages.
struct UsbDeviceChange
{
    bool arrived = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string deviceName;
};
// Runs on the transport's own thread (libusb's event thread, or whoever
// plugs a simulated device): it must only hand the change on, never wait.
using UsbDeviceChangeHandler = std::function<void(const UsbDeviceChange& change)>;

class IUsbTransport
{
public:
    virtual ~IUsbTransport() = default;
    // Hot-plug notifications of every USB device: a non-zero watch id, 0
    // when the transport cannot report them.
    virtual int WatchHotplug(UsbDeviceChangeHandler /*handler*/) { return 0; }
    // Once it returns the handler no longer runs (at once when called from
    // the handler itself).
    virtual void UnwatchHotplug(int /*watchId*/) {}
    // Devices with the ids that are present now.
    virtual int CountDevices(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // The instance-th present device with the ids (0 = the first found),
    // opened with interface 0 claimed. Null with the reason in error.
    virtual std::unique_ptr<IUsbPipeDevice> OpenDevice(std::uint16_t vendorId, std::uint16_t productId, int instance,
                                                       DeviceError* error) = 0;
};

// libusb-1.0. Devices are taken in bus and address order so instance
// numbers stay put while nothing is plugged in or out.
class CLibUsbTransport final : public IUsbTransport
{
public:
    CLibUsbTransport();
    ~CLibUsbTransport() override;
    bool IsAvailable() const { return m_context != nullptr; }
    int CountDevices(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<IUsbPipeDevice> OpenDevice(std::uint16_t vendorId, std::uint16_t productId, int instance,
                                               DeviceError* error) override;
    // libusb's hot-plug callbacks, delivered on an event thread of ours that
    // runs while any watch is registered.
    int WatchHotplug(UsbDeviceChangeHandler handler) override;
    void UnwatchHotplug(int watchId) override;

private:
    struct Hotplug;
    struct libusb_context* m_context = nullptr;
    std::unique_ptr<Hotplug> m_hotplug;
};

// "VID_vvvv&PID_pppp" and the place, the name a UsbDeviceChange carries.
std::string UsbDeviceChangeName(std::uint16_t vendorId, std::uint16_t productId, const std::string& where);

// The text of a libusb failure for a device (group of its node for access).
DeviceError UsbError(const std::string& device, const std::string& node, int libusbError);
