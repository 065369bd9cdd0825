/*
 * Wraps a transport's hot-plug watch in an object that ends the watch when destroyed, and
 * separately answers whether a device with a given product text is listed in a sysfs tree.
 * RegisterDeviceArrival gives the caller the owning object, and UnregisterDeviceArrival destroys
 * it, which calls UnwatchHotplug. The presence test shares no state with the watches and scans the
 * folders afresh on each call.
 */
#include "platform/UsbArrival.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Longer product texts are no description we look for (USB string
// descriptors hold at most 126 characters).
constexpr std::size_t kMaxDescription = 255;

// The file's text when it is short enough, without one trailing line feed.
bool ReadShortText(const std::string& path, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A text of 255 characters and its line feed take 256 of these 257 bytes. A full buffer
    // therefore still holds at least 256 after the line feed is dropped, and is refused below
    // instead of being taken for a shorter text.
    char buffer[kMaxDescription + 2];
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof buffer)
            break;
    }
    ::close(fd);
    if (got > 0 && buffer[got - 1] == '\n')
        --got;
    if (got > kMaxDescription)
        return false;
    text->assign(buffer, got);
    return true;
}

} // namespace

CDeviceArrivalWatch::CDeviceArrivalWatch(std::shared_ptr<IUsbTransport> transport, int watchId)
    : m_transport(std::move(transport)), m_watchId(watchId)
{
}

CDeviceArrivalWatch::~CDeviceArrivalWatch()
{
    if (m_transport && m_watchId != 0)
        m_transport->UnwatchHotplug(m_watchId);
}

bool RegisterDeviceArrival(const std::shared_ptr<IUsbTransport>& transport, UsbDeviceChangeHandler handler,
                           std::unique_ptr<CDeviceArrivalWatch>* notify)
{
    if (!notify)
        return false;
    // Ends a registration the caller still holds before the new one starts, so the two never
    // overlap.
    notify->reset();
    if (!transport || !handler)
        return false;
    const int id = transport->WatchHotplug(std::move(handler));
    if (id == 0)
        return false;
    *notify = std::make_unique<CDeviceArrivalWatch>(transport, id);
    return true;
}

bool UnregisterDeviceArrival(std::unique_ptr<CDeviceArrivalWatch>* notify)
{
    if (!notify || !*notify)
        return false;
    notify->reset();
    return true;
}

int IsUsbDevicePresent(const std::string& description, const std::string& sysfsRoot)
{
    if (description.empty() || description.size() > kMaxDescription)
        return 0;
    DIR* dir = ::opendir(sysfsRoot.c_str());
    if (!dir)
        return 0;
    int found = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string text;
        // An entry without a readable product file is passed over and the scan goes on.
        if (ReadShortText(sysfsRoot + "/" + entry->d_name + "/product", &text) && text == description) {
            found = 1;
            break;
        }
    }
    ::closedir(dir);
    return found;
}
