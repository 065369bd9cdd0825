#include "viewer/model/ViewerSession.h"

#include "platform/AtomicFile.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerArchive.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void StoreSession(CViewerArchive& ar, const std::vector<CDisplayItem*>& items, ViewerSessionForm form)
{
    std::int32_t count = 0;
    for (const CDisplayItem* item : items)
        count += item && item->GetItemType() != EmbeddedProfileItem;
    ar.SetForm(form);
    if (form == ViewerSessionForm::Qvd)
        ar.WriteUInt32(kSessionMagic);
    ar.WriteInt32(count);
    for (CDisplayItem* item : items) {
        if (!item || item->GetItemType() == EmbeddedProfileItem)
            continue;
        const bool image = item->GetItemType() == ImageItem;
        ar.WriteInt32(item->GetItemType());
        ar.WriteObjectClass(image ? CDisplayImage::kClassName : CDisplayProfile::kClassName,
                            image ? CDisplayImage::kSchema : CDisplayProfile::kSchema);
        item->Serialize(ar);
    }
}

std::vector<std::uint8_t> StoreSession(const std::vector<CDisplayItem*>& items, ViewerSessionForm form)
{
    CViewerArchive ar;
    std::size_t blocks = 0;
    for (const CDisplayItem* item : items)
        if (item && item->GetItemType() == ImageItem) {
            const auto* image = static_cast<const CDisplayImage*>(item);
            blocks += std::size_t(image->GetBytesPerRow()) * std::size_t(image->GetHeight());
        }
    ar.Reserve(blocks + 1024 * items.size());
    StoreSession(ar, items, form);
    return ar.TakeBytes();
}

int SaveSessionFile(const std::filesystem::path& path, const std::vector<CDisplayItem*>& items,
                    ViewerSessionForm form)
{
    // Straight to the file: a copy of every image's pixels in memory would
    // cost as much as the writing itself.
    CAtomicFile file;
    if (!file.Begin(path))
        return file.Error() != 0 ? file.Error() : EIO;
    // The disk starts on each piece while the next one is written, so the
    // flush before the rename finds little left to do (best effort: the
    // flush reports any failure).
    constexpr std::size_t kPiece = 8u << 20;
    std::size_t written = 0, started = 0;
    CViewerArchive ar([&](const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (size) {
            const std::size_t n = std::min(size, kPiece);
            if (!file.Write(p, n))
                return false;
            p += n;
            size -= n;
            written += n;
            if (written - started >= kPiece) {
                ::sync_file_range(file.Fd(), off64_t(started), off64_t(written - started), SYNC_FILE_RANGE_WRITE);
                started = written;
            }
        }
        return true;
    });
    StoreSession(ar, items, form);
    if (!ar.Flush() || !file.Commit()) {
        const int error = file.Error() != 0 ? file.Error() : EIO;
        file.Abort();
        return error;
    }
    return 0;
}

namespace {

SessionLoadReport LoadFrom(CViewerArchive& ar, std::size_t size, const SessionLoadCallbacks& callbacks,
                           ViewerSessionForm form)
{
    SessionLoadReport report;
    ar.SetForm(form);
    const bool earlier = form == ViewerSessionForm::Tzpw;
    // An empty file is an empty session.
    if (size == 0) {
        report.result = SessionLoadResult::Loaded;
        return report;
    }
    std::uint32_t magic = 0;
    if (!earlier && (!ar.ReadUInt32(magic) || magic != kSessionMagic)) {
        report.result = SessionLoadResult::NotSession;
        return report;
    }
    std::int32_t count = 0;
    if (!ar.ReadInt32(count))
        return report.error = ar.Error(), report;
    // Every item needs at least its type and class tag: a count the file
    // cannot hold is refused before anything is read (in the earlier form a
    // ".qvd" file's magic reads as such a count).
    if (count < 0 || std::size_t(count) > ar.Remaining() / 6) {
        report.error = "a session of " + std::to_string(count) + " items in " + std::to_string(size) + " bytes";
        return report;
    }
    std::vector<std::unique_ptr<CDisplayItem>> found, missing;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t type = -1;
        if (!ar.ReadInt32(type))
            break;
        std::unique_ptr<CDisplayItem> item;
        if (type == ProfileItem && ar.ReadObjectClass(CDisplayProfile::kClassName, CDisplayProfile::kSchema))
            item = std::make_unique<CDisplayProfile>();
        else if (type == ImageItem && ar.ReadObjectClass(CDisplayImage::kClassName, CDisplayImage::kSchema))
            item = std::make_unique<CDisplayImage>();
        else if (type != ProfileItem && type != ImageItem)
            ar.Fail("an item of type " + std::to_string(type));
        if (!item || !item->Serialize(ar))
            break;
        if (earlier) {
            // Listed whether or not its file is still there.
            if (callbacks.addItem)
                callbacks.addItem(std::move(item));
            continue;
        }
        (item->FileExists() ? found : missing).push_back(std::move(item));
    }
    if (ar.Failed()) {
        report.error = ar.Error();
        return report;
    }
    for (const auto& item : missing)
        report.missing.push_back(item->GetPath());
    if (!missing.empty() && callbacks.confirmMissing && !callbacks.confirmMissing()) {
        report.result = SessionLoadResult::Cancelled;
        return report;
    }
    report.result = SessionLoadResult::Loaded;
    for (auto& item : found)
        if (callbacks.addItem)
            callbacks.addItem(std::move(item));
    return report;
}

} // namespace

SessionLoadReport LoadSession(const std::uint8_t* data, std::size_t size, const SessionLoadCallbacks& callbacks,
                              ViewerSessionForm form)
{
    CViewerArchive ar(data, size);
    return LoadFrom(ar, size, callbacks, form);
}

SessionLoadReport LoadSessionFile(const std::filesystem::path& path, const SessionLoadCallbacks& callbacks,
                                  ViewerSessionForm form)
{
    SessionLoadReport report;
    // Not blocking: a pipe or device under the name is refused below, not
    // waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        report.error = "the file cannot be opened";
        return report;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        report.error = "the file cannot be read";
        return report;
    }
    // Read as the fields need it, the pixels straight into the image's
    // memory: no copy of the whole file.
    CViewerArchive ar(
        [fd](void* data, std::size_t size) {
            auto* p = static_cast<std::uint8_t*>(data);
            while (size) {
                const ssize_t n = ::read(fd, p, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                p += n;
                size -= std::size_t(n);
            }
            return true;
        },
        std::size_t(st.st_size));
    report = LoadFrom(ar, std::size_t(st.st_size), callbacks, form);
    ::close(fd);
    return report;
}
