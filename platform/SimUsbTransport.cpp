#include "platform/SimUsbTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

CSimUsbDevice::CSimUsbDevice(std::uint16_t vendorId, std::uint16_t productId, WriteHandler handler)
    : m_vendorId(vendorId), m_productId(productId), m_handler(std::move(handler))
{
}

void CSimUsbDevice::QueueIn(const Packet& packet)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_in.push_back(packet);
    m_readable.Set();
}

std::vector<CSimUsbDevice::Packet> CSimUsbDevice::Written() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_written;
}

bool CSimUsbDevice::IsPlugged() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_plugged;
}

void CSimUsbDevice::SetPlugged(bool plugged)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_plugged = plugged;
    if (!plugged) {
        m_in.clear();
        m_readable.Set(); // wakes a waiting reader, which then sees the device gone
    } else if (m_in.empty()) {
        m_readable.Reset();
    }
}

IoStatus CSimUsbDevice::HostWrite(const std::uint8_t* data, std::size_t size, std::size_t* written)
{
    Packet packet(data, data + size);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_plugged)
            return IoStatus::Disconnected;
        if (size > kMaxPacket)
            return IoStatus::Failed;
        m_written.push_back(packet);
    }
    *written = size;
    if (m_handler)
        m_handler(packet, *this);
    return IoStatus::Ok;
}

IoStatus CSimUsbDevice::HostRead(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                                 std::chrono::milliseconds timeout, const CManualResetEvent* stop)
{
    *got = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_plugged)
                return IoStatus::Disconnected;
            if (!m_in.empty()) {
                Packet& front = m_in.front();
                const std::size_t n = std::min(capacity, front.size());
                if (n > 0)
                    std::memcpy(buffer, front.data(), n);
                front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
                if (front.empty())
                    m_in.pop_front();
                if (m_in.empty())
                    m_readable.Reset();
                *got = n;
                return IoStatus::Ok;
            }
        }
        if (IsEventSet(stop))
            return IoStatus::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return IoStatus::Timeout;
        const CManualResetEvent* events[2] = {&m_readable, stop};
        CManualResetEvent::WaitAny(events, 2, left);
    }
}

class CSimUsbPipes final : public IUsbPipeDevice
{
public:
    explicit CSimUsbPipes(std::shared_ptr<CSimUsbDevice> device, int instance) : m_device(std::move(device))
    {
        char text[64];
        std::snprintf(text, sizeof text, "the simulated USB instrument %04x:%04x #%d", m_device->VendorId(),
                      m_device->ProductId(), instance + 1);
        m_name = text;
    }
    const std::string& Name() const override { return m_name; }
    IoStatus BulkWrite(const std::uint8_t* data, std::size_t size, std::size_t* written,
                       std::chrono::milliseconds, const CManualResetEvent* stop, DeviceError* error) override
    {
        *written = 0;
        if (IsEventSet(stop))
            return Fail(IoStatus::Stopped, error);
        return Fail(m_device->HostWrite(data, size, written), error);
    }
    IoStatus BulkRead(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                      std::chrono::milliseconds timeout, const CManualResetEvent* stop, DeviceError* error) override
    {
        const IoStatus status = m_device->HostRead(buffer, capacity, got, timeout, stop);
        if (status == IoStatus::Timeout && error)
            *error = NoReplyError(m_name, "a read", timeout.count());
        return status == IoStatus::Timeout ? status : Fail(status, error);
    }

private:
    IoStatus Fail(IoStatus status, DeviceError* error)
    {
        if (!error)
            return status;
        switch (status) {
        case IoStatus::Ok: break;
        case IoStatus::Stopped: *error = StoppedError(m_name); break;
        case IoStatus::Disconnected: *error = DisconnectedError(m_name); break;
        case IoStatus::Timeout: *error = NoReplyError(m_name, "a transfer", 0); break;
        case IoStatus::Failed: *error = SystemError(m_name, "a transfer to", EOVERFLOW); break;
        }
        return status;
    }
    std::shared_ptr<CSimUsbDevice> m_device;
    std::string m_name;
};

void CSimUsbTransport::Plug(const std::shared_ptr<CSimUsbDevice>& device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
        m_devices.push_back(device);
    device->SetPlugged(true);
}

void CSimUsbTransport::Unplug(const std::shared_ptr<CSimUsbDevice>& device)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it == m_devices.end())
        return;
    (*it)->SetPlugged(false);
    m_devices.erase(it);
}

int CSimUsbTransport::CountDevices(std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(std::count_if(m_devices.begin(), m_devices.end(), [&](const auto& d) {
        return d->VendorId() == vendorId && d->ProductId() == productId;
    }));
}

std::unique_ptr<IUsbPipeDevice> CSimUsbTransport::OpenDevice(std::uint16_t vendorId, std::uint16_t productId,
                                                             int instance, DeviceError* error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& d : m_devices) {
        if (d->VendorId() != vendorId || d->ProductId() != productId)
            continue;
        if (n++ == instance) {
            if (error)
                error->Clear();
            return std::make_unique<CSimUsbPipes>(d, instance);
        }
    }
    if (error) {
        char text[80];
        std::snprintf(text, sizeof text, "the USB instrument %04x:%04x%s is not connected", vendorId, productId,
                      instance > 0 ? (" number " + std::to_string(instance + 1)).c_str() : "");
        *error = DeviceError{DeviceErrorKind::NoSuchDevice, ENODEV, text};
    }
    return nullptr;
}
