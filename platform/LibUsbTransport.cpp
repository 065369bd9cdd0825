/*
 * Finds USB devices by vendor and product id, opens one as a pair of bulk pipes on interface 0,
 * and reports arrivals and departures to watchers. Opening lists the devices, sorts the matches,
 * picks one by index, finds its bulk endpoints, then opens and claims it; the returned object owns
 * the handle from there on. Hot-plug watches share one libusb callback and one event thread,
 * started with the first watch and stopped with the last. Failures from libusb pass through one
 * function that turns its codes into device errors.
 */
#include "platform/UsbHotplugWatchers.h"
#include "platform/UsbTransport.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Transfers run in slices so a stop is seen within this time.
constexpr std::chrono::milliseconds kSlice{50};

// Both ids are padded to four hex digits, so product 0x2c prints as 002c.
std::string DeviceLabel(std::uint16_t vendorId, std::uint16_t productId)
{
    char text[48];
    std::snprintf(text, sizeof text, "the USB instrument %04x:%04x", vendorId, productId);
    return text;
}

// Bus and address are padded to three digits: bus 1, address 5 gives /dev/bus/usb/001/005.
std::string NodePath(libusb_device* device)
{
    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return path;
}

// Owns an open handle on which interface 0 is already claimed; the destructor releases the
// interface before closing the handle.
class CLibUsbPipes final : public IUsbPipeDevice
{
public:
    CLibUsbPipes(libusb_device_handle* handle, std::string name, std::string node, unsigned char in,
                 unsigned char out)
        : m_handle(handle), m_name(std::move(name)), m_node(std::move(node)), m_in(in), m_out(out)
    {
    }
    ~CLibUsbPipes() override
    {
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
    }
    const std::string& Name() const override { return m_name; }

    IoStatus BulkWrite(const std::uint8_t* data, std::size_t size, std::size_t* written,
                       std::chrono::milliseconds timeout, const CManualResetEvent* stop, DeviceError* error) override
    {
        // libusb takes one non-const buffer type for both directions; for an OUT endpoint it only
        // reads from it, so the cast does not expose the caller's data to change.
        return Transfer(m_out, const_cast<std::uint8_t*>(data), size, written, timeout, stop, error, false);
    }
    IoStatus BulkRead(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                      std::chrono::milliseconds timeout, const CManualResetEvent* stop, DeviceError* error) override
    {
        return Transfer(m_in, buffer, capacity, got, timeout, stop, error, true);
    }

private:
    // Runs one bulk transfer as a series of short ones, adding up the bytes in *done. A read ends
    // with the first data that arrives, even if the buffer is not full; a write goes on until all
    // of size is sent. *done stays valid on failure too, so the caller can tell how much was
    // moved.
    IoStatus Transfer(unsigned char endpoint, std::uint8_t* data, std::size_t size, std::size_t* done,
                      std::chrono::milliseconds timeout, const CManualResetEvent* stop, DeviceError* error,
                      bool reading)
    {
        *done = 0;
        const auto end = Clock::now() + timeout;
        for (;;) {
            // Tested before each slice, the first included: with stop already set, nothing is
            // transferred.
            if (IsEventSet(stop)) {
                if (error)
                    *error = StoppedError(m_name);
                return IoStatus::Stopped;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // A timeout of 120 ms runs as slices of about 50, 50 and 20 ms. The lower bound of 1
            // ms matters because libusb takes 0 as no time limit; it also gives a zero timeout one
            // short try.
            const auto slice = std::max(std::chrono::milliseconds(1), std::min(left, kSlice));
            int transferred = 0;
            const int rc = libusb_bulk_transfer(m_handle, endpoint, data + *done, static_cast<int>(size - *done),
                                                &transferred, static_cast<unsigned>(slice.count()));
            *done += static_cast<std::size_t>(std::max(0, transferred));
            // A read that succeeds with no bytes (a zero-length packet) also counts as Ok.
            if (rc == 0 && (reading || *done == size))
                return IoStatus::Ok;
            // Reached by a slice that ran out or a write that was only partly accepted; the next
            // round continues at data + *done.
            if (rc == LIBUSB_ERROR_TIMEOUT || rc == 0) {
                // libusb can report a timeout after some bytes have already arrived; they are
                // handed over rather than waited on further.
                if (reading && *done > 0)
                    return IoStatus::Ok;
                if (Clock::now() >= end) {
                    if (error)
                        *error = NoReplyError(m_name, reading ? "a read" : "a write", timeout.count());
                    return IoStatus::Timeout;
                }
                continue;
            }
            if (error)
                *error = UsbError(m_name, m_node, rc);
            return rc == LIBUSB_ERROR_NO_DEVICE ? IoStatus::Disconnected : IoStatus::Failed;
        }
    }

    libusb_device_handle* m_handle;
    std::string m_name;
    std::string m_node;
    unsigned char m_in;
    unsigned char m_out;
};

// The device pointer is borrowed from the libusb list, so it must not be used after that list is
// freed unless a handle has been opened on it.
struct Candidate
{
    libusb_device* device;
    int bus;
    int address;
};

// Devices whose descriptor cannot be read are left out, as their ids are unknown.
std::vector<Candidate> Matching(libusb_device** list, ssize_t count, std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<Candidate> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0)
            continue;
        if (d.idVendor == vendorId && d.idProduct == productId)
            found.push_back({list[i], libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])});
    }
    // Ordering by bus, then address, makes an instance index independent of libusb's list order:
    // bus 1 address 9 comes before bus 2 address 3.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
    });
    return found;
}

} // namespace

// In each case except a vanished device, systemError is set here to the libusb code, replacing
// what the shared helper functions put there.
DeviceError UsbError(const std::string& device, const std::string& node, int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_NO_DEVICE:
        return DisconnectedError(device);
    case LIBUSB_ERROR_ACCESS: {
        // Borrows the serial port's permission-denied text for the device node and puts the device
        // name in front.
        DeviceError e = SerialOpenError(node, 0, EACCES);
        e.text = device + ": " + e.text;
        e.systemError = libusbError;
        return e;
    }
    case LIBUSB_ERROR_BUSY: {
        DeviceError e = PortInUseError(device);
        e.systemError = libusbError;
        return e;
    }
    case LIBUSB_ERROR_NOT_FOUND:
        return DeviceError{DeviceErrorKind::NoSuchDevice, libusbError, device + " is not connected"};
    case LIBUSB_ERROR_TIMEOUT:
        return DeviceError{DeviceErrorKind::NoReply, libusbError, device + " did not answer in time"};
    default:
        return DeviceError{DeviceErrorKind::Failed, libusbError,
                           device + ": " + libusb_strerror(static_cast<libusb_error>(libusbError))};
    }
}

CLibUsbTransport::CLibUsbTransport()
{
    // A null context marks USB as unavailable; counting, opening and watching each test for it
    // first.
    if (libusb_init(&m_context) != 0)
        m_context = nullptr;
}

// libusb reports hot-plug changes while its events are handled: our event
// thread does that in bounded slices until the last watch goes.
struct CLibUsbTransport::Hotplug
{
    CUsbHotplugWatchers watchers;
    std::mutex lock; // the thread and the registration
    libusb_hotplug_callback_handle callback = 0;
    bool registered = false;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Called by libusb while events are being handled, with the Hotplug object as user; that
    // object must therefore stay at its address while the callback is registered.
    static int LIBUSB_CALL OnChange(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                    void* user)
    {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(device, &d) != 0)
            return 0;
        UsbDeviceChange change;
        change.arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        change.vendorId = d.idVendor;
        change.productId = d.idProduct;
        change.deviceName = UsbDeviceChangeName(d.idVendor, d.idProduct, NodePath(device));
        static_cast<Hotplug*>(user)->watchers.Notify(change);
        return 0; // stay registered
    }
};

CLibUsbTransport::~CLibUsbTransport()
{
    // The callback and the thread both use the context, so they must be gone before libusb_exit.
    if (m_hotplug) {
        std::lock_guard<std::mutex> guard(m_hotplug->lock);
        m_hotplug->stop = true;
        if (m_hotplug->registered)
            libusb_hotplug_deregister_callback(m_context, m_hotplug->callback);
        if (m_hotplug->thread.joinable())
            m_hotplug->thread.join();
    }
    if (m_context)
        libusb_exit(m_context);
}

// Returns the watch's id, or 0 when no watch could be made.
int CLibUsbTransport::WatchHotplug(UsbDeviceChangeHandler handler)
{
    if (!m_context || !handler || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return 0;
    if (!m_hotplug)
        m_hotplug = std::make_unique<Hotplug>();
    Hotplug& h = *m_hotplug;
    // Added before registration, so a change reported right after it already finds the handler; a
    // failed registration takes it out again.
    const int id = h.watchers.Add(std::move(handler));
    std::lock_guard<std::mutex> guard(h.lock);
    if (!h.registered) {
        // Matches every device, since vendor and product are passed on in the change. Without the
        // enumerate flag, devices already plugged in are not reported.
        const int rc = libusb_hotplug_register_callback(
            m_context,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            &Hotplug::OnChange, &h, &h.callback);
        if (rc != LIBUSB_SUCCESS) {
            h.watchers.Remove(id);
            return 0;
        }
        h.registered = true;
    }
    if (h.thread.joinable() && h.stop) {
        // The last watch went a moment ago; its thread is ending.
        if (h.thread.get_id() == std::this_thread::get_id()) {
            // Here a handler is adding a watch from the event thread itself, which cannot join
            // itself. Clearing stop before control returns to the loop keeps the same thread
            // running.
            h.stop = false;
            return id;
        }
        h.thread.join();
    }
    if (!h.thread.joinable()) {
        h.stop = false;
        libusb_context* context = m_context;
        // The thread refers to h, so it has to be joined before the Hotplug object is destroyed.
        h.thread = std::thread([&h, context] {
            while (!h.stop) {
                // A quarter of a second bounds how long the loop waits before it looks at stop
                // again.
                timeval slice{0, 250000};
                libusb_handle_events_timeout_completed(context, &slice, nullptr);
            }
        });
    }
    return id;
}

void CLibUsbTransport::UnwatchHotplug(int watchId)
{
    if (!m_hotplug)
        return;
    Hotplug& h = *m_hotplug;
    h.watchers.Remove(watchId);
    if (!h.watchers.Empty())
        return;
    std::lock_guard<std::mutex> guard(h.lock);
    h.stop = true;
    if (h.registered) {
        // Deregistering also wakes the event thread's wait.
        libusb_hotplug_deregister_callback(m_context, h.callback);
        h.registered = false;
    }
    // A handler that removes the last watch runs on this thread, and joining itself would
    // deadlock. The loop then ends by itself, and the join is left to the next WatchHotplug or the
    // destructor.
    if (h.thread.joinable() && h.thread.get_id() != std::this_thread::get_id())
        h.thread.join();
}

int CLibUsbTransport::CountDevices(std::uint16_t vendorId, std::uint16_t productId)
{
    if (!m_context)
        return 0;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0)
        return 0;
    const int n = static_cast<int>(Matching(list, count, vendorId, productId).size());
    // The 1 also drops the list's reference on each device.
    libusb_free_device_list(list, 1);
    return n;
}

// The instance counts from 0 among the matching devices. Returns null on failure, with the reason
// in error if it is given; on success error is cleared.
std::unique_ptr<IUsbPipeDevice> CLibUsbTransport::OpenDevice(std::uint16_t vendorId, std::uint16_t productId,
                                                             int instance, DeviceError* error)
{
    const std::string label = DeviceLabel(vendorId, productId);
    auto fail = [&](DeviceError e) {
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    if (!m_context)
        return fail(DeviceError{DeviceErrorKind::Failed, 0, "USB support (libusb) could not be started"});
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    // A negative count is itself a libusb error code.
    if (count < 0)
        return fail(UsbError(label, "", static_cast<int>(count)));
    const std::vector<Candidate> found = Matching(list, count, vendorId, productId);
    if (instance < 0 || instance >= static_cast<int>(found.size())) {
        libusb_free_device_list(list, 1);
        // Messages count from 1: instance 1 reads "number 2", while instance 0 gets no number.
        return fail(DeviceError{DeviceErrorKind::NoSuchDevice, LIBUSB_ERROR_NOT_FOUND,
                                label + (instance > 0 ? " number " + std::to_string(instance + 1) : std::string()) +
                                    " is not connected"});
    }
    libusb_device* device = found[static_cast<std::size_t>(instance)].device;
    const std::string node = NodePath(device);
    const std::string name = label + " at " + node;

    // The first bulk IN and OUT endpoints of interface 0.
    unsigned char in = 0, out = 0;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == 0 && config) {
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                // The low two bits of bmAttributes hold the transfer type. The top bit of the
                // address gives the direction, so 0x81 is an IN endpoint and 0x02 an OUT one.
                if ((ep.bmAttributes & 0x3) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) && !in)
                    in = ep.bEndpointAddress;
                else if (!(ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) && !out)
                    out = ep.bEndpointAddress;
            }
        }
        libusb_free_config_descriptor(config);
    }
    if (!in || !out) {
        libusb_free_device_list(list, 1);
        return fail(DeviceError{DeviceErrorKind::NoSuchDevice, 0, name + " has no pair of bulk pipes"});
    }
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_open(device, &handle);
    // The list can go only now: until libusb_open takes its own reference, the list's reference
    // keeps the device alive.
    libusb_free_device_list(list, 1);
    if (rc != 0)
        return fail(UsbError(name, node, rc));
    // Lets the claim below detach a kernel driver bound to the interface; libusb attaches it again
    // on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claim = libusb_claim_interface(handle, 0);
    if (claim != 0) {
        libusb_close(handle);
        return fail(UsbError(name, node, claim));
    }
    if (error)
        error->Clear();
    return std::make_unique<CLibUsbPipes>(handle, name, node, in, out);
}
