#include "viewer/model/ViewerSession.h"

#include "platform/AtomicFile.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerArchive.h"

#include <fstream>
#include <new>

std::vector<std::uint8_t> StoreSession(const std::vector<CDisplayItem*>& items)
{
    CViewerArchive ar;
    std::int32_t count = 0;
    for (const CDisplayItem* item : items)
        count += item && item->GetItemType() != EmbeddedProfileItem;
    std::size_t blocks = 0;
    for (const CDisplayItem* item : items)
        if (item && item->GetItemType() == ImageItem) {
            const auto* image = static_cast<const CDisplayImage*>(item);
            blocks += std::size_t(image->GetBytesPerRow()) * std::size_t(image->GetHeight());
        }
    ar.Reserve(blocks + 1024 * items.size());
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
    return ar.TakeBytes();
}

int SaveSessionFile(const std::filesystem::path& path, const std::vector<CDisplayItem*>& items)
{
    const std::vector<std::uint8_t> bytes = StoreSession(items);
    return SaveFileAtomically(path, bytes.data(), bytes.size());
}

SessionLoadReport LoadSession(const std::uint8_t* data, std::size_t size, const SessionLoadCallbacks& callbacks)
{
    SessionLoadReport report;
    // An empty file is an empty session.
    if (size == 0) {
        report.result = SessionLoadResult::Loaded;
        return report;
    }
    CViewerArchive ar(data, size);
    std::uint32_t magic = 0;
    if (!ar.ReadUInt32(magic) || magic != kSessionMagic) {
        report.result = SessionLoadResult::NotSession;
        return report;
    }
    std::int32_t count = 0;
    if (!ar.ReadInt32(count))
        return report.error = ar.Error(), report;
    // Every item needs at least its type and class tag: a count the file
    // cannot hold is refused before anything is read.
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

SessionLoadReport LoadSessionFile(const std::filesystem::path& path, const SessionLoadCallbacks& callbacks)
{
    SessionLoadReport report;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        report.error = "the file cannot be opened";
        return report;
    }
    const std::streamoff size = in.tellg();
    std::vector<std::uint8_t> bytes;
    if (size < 0) {
        report.error = "the file cannot be read";
        return report;
    }
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        report.error = "no memory for the file";
        return report;
    }
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        report.error = "the file cannot be read";
        return report;
    }
    return LoadSession(bytes.data(), bytes.size(), callbacks);
}
