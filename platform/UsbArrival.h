#pragma once
// Whether a USB device is attached, and notice when one is plugged in or
// pulled out while a window waits for it. The notices come from the USB
// transport's hot-plug watch (libusb, or the simulated transport's plug and
// unplug); the presence test reads the product descriptions the kernel
// publishes in sysfs, so no device is opened for it.

#include "platform/UsbTransport.h"

#include <memory>
#include <string>

// Where the kernel lists USB devices; tests build their own tree.
inline constexpr const char* kUsbSysfsRoot = "/sys/bus/usb/devices";

// The registration of one handler; destroying it ends the notices.
class CDeviceArrivalWatch
{
public:
    CDeviceArrivalWatch(std::shared_ptr<IUsbTransport> transport, int watchId);
    ~CDeviceArrivalWatch();
    CDeviceArrivalWatch(const CDeviceArrivalWatch&) = delete;
    CDeviceArrivalWatch& operator=(const CDeviceArrivalWatch&) = delete;

private:
    std::shared_ptr<IUsbTransport> m_transport;
    int m_watchId;
};

// Registers handler for the arrival and removal of every USB device of the
// transport (callers filter by vendor and product id). True with the
// registration in *notify; false (and *notify empty) when the transport is
// missing or cannot report changes.
bool RegisterDeviceArrival(const std::shared_ptr<IUsbTransport>& transport, UsbDeviceChangeHandler handler,
                           std::unique_ptr<CDeviceArrivalWatch>* notify);
// Ends the notices: once it returns the handler no longer runs. True when
// there was a registration.
bool UnregisterDeviceArrival(std::unique_ptr<CDeviceArrivalWatch>* notify);

// 1 when a USB device under sysfsRoot has exactly this product description
// (case-sensitive, whole; the kernel's line feed is not part of it), else 0
// (no such device, an empty description, or a root that cannot be read).
int IsUsbDevicePresent(const std::string& description, const std::string& sysfsRoot = kUsbSysfsRoot);
