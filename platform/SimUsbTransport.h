#pragma once
// A USB transport without hardware: simulated devices, found by vendor and
// product id like real ones, that tests (and the simulators of USB
// instruments) plug in and pull out. A device sees every packet the host
// writes and answers by queueing packets for the host to read.

#include "platform/UsbHotplugWatchers.h"
#include "platform/UsbTransport.h"
#include "platform/WaitClock.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class CSimUsbDevice
{
public:
    using Packet = std::vector<std::uint8_t>;
    // Called for every packet the host writes, on the host's thread.
    using WriteHandler = std::function<void(const Packet& packet, CSimUsbDevice& device)>;

    CSimUsbDevice(std::uint16_t vendorId, std::uint16_t productId, WriteHandler handler = {});

    std::uint16_t VendorId() const { return m_vendorId; }
    std::uint16_t ProductId() const { return m_productId; }

    // A packet for the host's next read.
    void QueueIn(const Packet& packet);
    void QueueIn(const std::string& text) { QueueIn(Packet(text.begin(), text.end())); }
    // A packet the host can read once the device's clock reaches readyAt
    // (an instrument that answers when its measurement ends).
    void QueueInAt(const Packet& packet, IWaitClock::Duration readyAt);
    // The clock reads wait on and ready times refer to; null: the system
    // clock. With a manual clock a read that finds nothing moves the clock
    // on instead of sleeping, so tests run in virtual time.
    void SetClock(IWaitClock* clock);
    IWaitClock& Clock() const;
    // Every packet the host wrote, in order.
    std::vector<Packet> Written() const;
    bool IsPlugged() const;
    // The write-side packet size limit (a longer write fails).
    static constexpr std::size_t kMaxPacket = 64;

private:
    friend class CSimUsbTransport;
    friend class CSimUsbPipes;
    void SetPlugged(bool plugged);
    IoStatus HostWrite(const std::uint8_t* data, std::size_t size, std::size_t* written);
    IoStatus HostRead(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                      std::chrono::milliseconds timeout, const CManualResetEvent* stop);

    const std::uint16_t m_vendorId;
    const std::uint16_t m_productId;
    WriteHandler m_handler;
    mutable std::mutex m_lock;
    struct Queued
    {
        Packet packet;
        IWaitClock::Duration readyAt{0};
    };
    std::deque<Queued> m_in;
    IWaitClock* m_clock = nullptr;
    CManualResetEvent m_gone;     // set while unplugged
    std::vector<Packet> m_written;
    bool m_plugged = false;
    CManualResetEvent m_readable; // set while a packet waits or the device is gone
    // Waits up to duration for a packet, the device going or stop; true on stop.
    bool WaitForInput(IWaitClock::Duration duration, bool packetQueued, const CManualResetEvent* stop);
};

class CSimUsbTransport final : public IUsbTransport
{
public:
    // Devices are found in the order they were plugged in. Hot-plug watches
    // hear of both on the caller's thread, after the device list changed.
    void Plug(const std::shared_ptr<CSimUsbDevice>& device);
    void Unplug(const std::shared_ptr<CSimUsbDevice>& device);
    int WatchHotplug(UsbDeviceChangeHandler handler) override { return m_watchers.Add(std::move(handler)); }
    void UnwatchHotplug(int watchId) override { m_watchers.Remove(watchId); }
    int CountDevices(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<IUsbPipeDevice> OpenDevice(std::uint16_t vendorId, std::uint16_t productId, int instance,
                                               DeviceError* error) override;

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<CSimUsbDevice>> m_devices;
    CUsbHotplugWatchers m_watchers;
};
