/*
 * Carries text commands and replies over a USB device's bulk pipes and reduces each outcome to an
 * int, 0 for success. OpenUsbPipes allocates the pair, the caller passes it to UsbWrite and
 * UsbRead, and CloseUsbPipes deletes it, after which the pointer must not be used. The pair holds
 * the time-outs, clock, stop event and last error that both directions share.
 */
#include "instruments/UsbPipes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPacketSize = 64;
constexpr std::chrono::milliseconds kPauseAfterWrite{50};

// Maps a transport status to a positive errno value. For a plain failure the system's own error is
// used, its sign removed, with EIO when there is none.
int CodeOf(IoStatus status, const DeviceError& error)
{
    switch (status) {
    case IoStatus::Ok: return 0;
    case IoStatus::Timeout: return ETIMEDOUT;
    case IoStatus::Stopped: return ECANCELED;
    case IoStatus::Disconnected: return ENODEV;
    case IoStatus::Failed: break;
    }
    return error.systemError != 0 ? std::abs(error.systemError) : EIO;
}

} // namespace

std::uint16_t UsbProductIdOf(const char* model)
{
    if (!model)
        return 0;
    for (const UsbModelId& m : kUsbModelIds)
        if (std::strcmp(m.model, model) == 0)
            return m.productId;
    return 0;
}

int OpenUsbPipes(IUsbTransport& transport, std::uint16_t productId, int instance, UsbPipePair** pair,
                 DeviceError* error)
{
    if (!pair)
        return 2;
    *pair = nullptr;
    DeviceError why;
    auto device = transport.OpenDevice(kNorvelUsbVendorId, productId, instance, &why);
    if (!device) {
        if (error)
            *error = why;
        return 2;
    }
    auto* made = new UsbPipePair;
    made->device = std::move(device);
    made->readPipe = made->writePipe = true;
    *pair = made;
    if (error)
        error->Clear();
    return 0;
}

int CloseUsbPipes(UsbPipePair* pair)
{
    if (!pair)
        return 2;
    delete pair;
    return 0;
}

int UsbWrite(UsbPipePair* pair, const char* text, unsigned long* length)
{
    if (!pair || !pair->writePipe || !pair->device || !length)
        return 2;
    // 62 characters is the longest text accepted, which leaves room in the 64-byte packet.
    if (*length == 0 || *length >= 63 || !text)
        return 3;
    std::uint8_t packet[kPacketSize] = {};
    std::size_t n = *length;
    std::memcpy(packet, text, n);
    // The instrument drops a packet whose length is a multiple of 8.
    if (n % 8 == 0)
        packet[n++] = ' ';
    std::size_t written = 0;
    const IoStatus status =
        pair->device->BulkWrite(packet, n, &written, pair->writeTimeout, pair->stop, &pair->lastError);
    if (status != IoStatus::Ok) {
        *length = 0;
        return CodeOf(status, pair->lastError);
    }
    *length = static_cast<unsigned long>(written);
    // The pause follows a completed write only, and a set stop event cuts it short.
    IWaitClock& clock = pair->clock ? *pair->clock : SystemWaitClock();
    clock.WaitFor(kPauseAfterWrite, pair->stop);
    return written < n ? 7 : 0;
}

int UsbRead(UsbPipePair* pair, char* buffer, unsigned long* size)
{
    if (!pair || !pair->readPipe || !pair->device)
        return 2;
    if (!buffer || !size || *size < 2)
        return 3;
    // One byte is kept back for the terminating zero, so a size of 64 reads at most 63 bytes.
    const std::size_t room = *size - 1;
    std::size_t got = 0;
    const IoStatus status = pair->device->BulkRead(reinterpret_cast<std::uint8_t*>(buffer), room, &got,
                                                   pair->readTimeout, pair->stop, &pair->lastError);
    if (got > room)
        got = room;
    // Done before the status is checked: after a time-out the buffer is still a valid string with
    // whatever arrived, and *size is 1 when nothing did.
    buffer[got] = 0;
    *size = static_cast<unsigned long>(got + 1);
    return status == IoStatus::Ok ? 0 : CodeOf(status, pair->lastError);
}
