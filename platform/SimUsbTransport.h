#pragma once
// A USB transport without hardware: simulated devices, found by vendor and
// product id like real ones, that tests (and the simulators of USB
// instruments) plug in and pull out. A device sees every packet the host
// writes and answers by queueing packets for the host to read.

#include "platform/UsbTransport.h"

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
    std::deque<Packet> m_in;
    std::vector<Packet> m_written;
    bool m_plugged = false;
    CManualResetEvent m_readable; // set while a packet waits or the device is gone
};

class CSimUsbTransport final : public IUsbTransport
{
public:
    // Devices are found in the order they were plugged in.
    void Plug(const std::shared_ptr<CSimUsbDevice>& device);
    void Unplug(const std::shared_ptr<CSimUsbDevice>& device);
    int CountDevices(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<IUsbPipeDevice> OpenDevice(std::uint16_t vendorId, std::uint16_t productId, int instance,
                                               DeviceError* error) override;

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<CSimUsbDevice>> m_devices;
};
