/*
 * Plays USB instruments in memory for code that talks through IUsbPipeDevice. The transport lists
 * the plugged devices and opens pipes onto them by vendor, product and instance. A pipe passes
 * writes to its device, whose handler may queue replies while the write is still running, and
 * takes reads from the device's packet queue. Ready times and deadlines are measured on a
 * replaceable clock. Each device has its own lock, which Plug and Unplug take while holding the
 * transport's.
 */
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
    // A ready time of 0 is due as soon as the clock reads 0 or more.
    m_in.push_back({packet, IWaitClock::Duration(0)});
    m_readable.Set();
}

// readyAt is a point on the device's clock, not a delay: with the clock at 500 ms, a packet due in
// 20 ms takes 520 ms. HostRead looks only at the front of the queue, so a packet not yet due holds
// back those behind it.
void CSimUsbDevice::QueueInAt(const Packet& packet, IWaitClock::Duration readyAt)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_in.push_back({packet, readyAt});
    m_readable.Set();
}

// The clock is not owned and must stay alive while the device uses it; null goes back to the
// system clock.
void CSimUsbDevice::SetClock(IWaitClock* clock)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = clock;
}

IWaitClock& CSimUsbDevice::Clock() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clock ? *m_clock : SystemWaitClock();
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
        m_gone.Set();
    } else {
        m_gone.Reset();
        // Unplugging left m_readable set with an empty queue, so it is reset here, unless packets
        // were queued while the device was out.
        if (m_in.empty())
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
        // Nothing is recorded and the handler does not run; the pipe reports this as EOVERFLOW.
        if (size > kMaxPacket)
            return IoStatus::Failed;
        // Recorded before the handler runs, so a handler that calls Written finds the packet it is
        // answering.
        m_written.push_back(packet);

    }
    *written = size;
    // Called with m_lock released, because QueueIn, Written and the other methods a handler may
    // use take the same lock.
    if (m_handler)
        m_handler(packet, *this);
    return IoStatus::Ok;
}

// True makes HostRead return Stopped; false sends it round its loop to look at the device and the
// queue again.
bool CSimUsbDevice::WaitForInput(IWaitClock::Duration duration, bool packetQueued, const CManualResetEvent* stop)
{
    IWaitClock& clock = Clock();
    if (dynamic_cast<CSystemWaitClock*>(&clock)) {
        // Real time: wake on a new packet (unless one is queued already and
        // only its time has not come), on the device going, or on stop.
        const CManualResetEvent* events[3] = {packetQueued ? &m_gone : &m_readable, stop, nullptr};
        // m_readable stays set while anything is queued, so waiting on it for a packet that is not
        // yet due would return at once and spin. A packet queued meanwhile goes behind that one
        // and need not wake the reader.
        return CManualResetEvent::WaitAny(events, 2, duration) == 1;
    }
    // A replaced clock decides how time passes, so the device's own events are not watched here.
    return clock.WaitFor(duration, stop);
}

IoStatus CSimUsbDevice::HostRead(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                                 std::chrono::milliseconds timeout, const CManualResetEvent* stop)
{
    *got = 0;
    const IWaitClock::Duration end = Clock().Now() + timeout;
    for (;;) {
        const IWaitClock::Duration now = Clock().Now();
        IWaitClock::Duration wait = end - now;
        bool queued = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_plugged)
                return IoStatus::Disconnected;
            if (!m_in.empty() && m_in.front().readyAt <= now) {
                Packet& front = m_in.front().packet;
                const std::size_t n = std::min(capacity, front.size());
                if (n > 0)
                    std::memcpy(buffer, front.data(), n);
                // A packet larger than the buffer is handed out in parts: 64 bytes read with a
                // capacity of 10 leave 54 at the front for the next read.
                front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
                // An empty packet is removed here as well and gives Ok with 0 bytes.
                if (front.empty())
                    m_in.pop_front();
                // Left set on an empty queue, the event would end each later wait at once.
                if (m_in.empty())
                    m_readable.Reset();
                *got = n;
                return IoStatus::Ok;
            }
            if (!m_in.empty()) {
                queued = true;
                // Sleeps to the nearer of the two times: with 100 ms left and the front packet due
                // in 30 ms, the wait is 30 ms.
                wait = std::min(wait, m_in.front().readyAt - now);
            }
        }
        // Stop and the deadline come after the queue, so a packet that is due wins over both, even
        // with a timeout of 0.
        if (IsEventSet(stop))
            return IoStatus::Stopped;
        if (end - now <= IWaitClock::Duration(0))
            return IoStatus::Timeout;
        if (WaitForInput(wait, queued, stop))
            return IoStatus::Stopped;
    }
}

// One open connection to a simulated device, adding error texts to the device's plain results. It
// shares ownership, so the device outlives its removal from the transport, and transfers then
// return Disconnected.
class CSimUsbPipes final : public IUsbPipeDevice
{
public:
    explicit CSimUsbPipes(std::shared_ptr<CSimUsbDevice> device, int instance) : m_device(std::move(device))
    {
        char text[64];
        // instance counts from 0 but the text from 1, so instance 0 is shown as #1.
        std::snprintf(text, sizeof text, "the simulated USB instrument %04x:%04x #%d", m_device->VendorId(),
                      m_device->ProductId(), instance + 1);
        m_name = text;
    }
    const std::string& Name() const override { return m_name; }
    // The timeout is unnamed because nothing here waits for room: the device takes the packet and
    // runs its handler within the call.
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
        // A time-out bypasses Fail, which would replace the text with one giving a time of 0.
        return status == IoStatus::Timeout ? status : Fail(status, error);
    }

private:
    // Returns status unchanged so that callers can report and return in one step; Ok leaves *error
    // as it was.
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

namespace {

UsbDeviceChange SimulatedChange(const CSimUsbDevice& device, bool arrived)
{
    UsbDeviceChange change;
    change.arrived = arrived;
    change.vendorId = device.VendorId();
    change.productId = device.ProductId();
    change.deviceName = UsbDeviceChangeName(change.vendorId, change.productId, "simulated");
    return change;
}

} // namespace

void CSimUsbTransport::Plug(const std::shared_ptr<CSimUsbDevice>& device)
{
    if (!device)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end())
            return; // plugged in already: nothing arrives
        m_devices.push_back(device);
        // Done under the transport's lock, so OpenDevice cannot find a listed device that still
        // counts as unplugged.
        device->SetPlugged(true);
    }
    // Sent after the lock is released, so a watcher that calls back into the transport does not
    // deadlock.
    m_watchers.Notify(SimulatedChange(*device, true));
}

void CSimUsbTransport::Unplug(const std::shared_ptr<CSimUsbDevice>& device)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = std::find(m_devices.begin(), m_devices.end(), device);
        // Covers a null device too, since Plug never lists one; the dereference below is thus not
        // reached with null.
        if (it == m_devices.end())
            return;
        (*it)->SetPlugged(false);
        m_devices.erase(it);
    }
    m_watchers.Notify(SimulatedChange(*device, false));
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
        // n counts matching devices in the order they were plugged in: for instance 1 the first
        // match compares 0 and is passed over, the second compares 1 and is opened. Unplugging an
        // earlier one moves the later ones down.
        if (n++ == instance) {
            if (error)
                error->Clear();
            return std::make_unique<CSimUsbPipes>(d, instance);
        }
    }
    if (error) {
        char text[80];
        // The temporary string lives until snprintf returns, so its c_str pointer holds for the
        // call. Instance 1 reads "number 2"; instance 0 gets no number.
        std::snprintf(text, sizeof text, "the USB instrument %04x:%04x%s is not connected", vendorId, productId,
                      instance > 0 ? (" number " + std::to_string(instance + 1)).c_str() : "");
        *error = DeviceError{DeviceErrorKind::NoSuchDevice, ENODEV, text};
    }
    return nullptr;
}
