/*
 * Holds an ICC profile in memory as checked bytes plus an open Little CMS handle, and serves its
 * tags, header, description, colourant names and saving. A profile starts either from a full image
 * or from an overlay, which lists where the bytes of a base image and of changed tags lie and
 * joins them only when the whole image is needed. An edit works on a temporary handle, is
 * serialized, checked and then committed as the new image. The object's mutex covers this state;
 * methods whose names end in Locked expect it to be held.
 */
#include "engine/CmsProfileObject.h"
#include "engine/CmsError.h"

#include "engine/CmsIccImage.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsTagCodec.h"
#include "engine/CmsText.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace cms {

namespace {

constexpr CLSID CLSID_CmsProfileObject = CmsGuidFromText("B5E0F7A3-1C44-4B7E-8D2A-6E3F9C1D7A20");
constexpr char kDefaultCopyright[] = "Copyright Norvel. Made by the Norvel colour engine.";

cmsHPROFILE OpenHandle(cmsContext context, const std::vector<std::uint8_t>& image)
{
    // Little CMS copies the block when it opens a profile for reading, so the caller may move or
    // free image afterwards, as CommitLocked does.
    return cmsOpenProfileFromMemTHR(context, image.data(), static_cast<cmsUInt32Number>(image.size()));
}

// An image laid out from a base image and changed tags: its own header and
// tag table, each tag's bytes where they lie (in the base or a change), zero
// padding between them. The layout is RewriteIccImage's.
struct ImageLayout
{
    std::shared_ptr<const std::vector<std::uint8_t>> base; // may be empty when held elsewhere
    // The pieces point into the vectors owned by base and changes, so whoever leaves these two
    // empty must keep that memory alive as long as the layout.
    IccTagChanges changes;
    std::vector<std::uint8_t> head; // header and tag table
    struct Piece
    {
        std::uint32_t at, size;
        const std::uint8_t* data;
    };
    std::vector<Piece> pieces; // in image order, not overlapping
    std::uint32_t size = 0;
    bool verbatim = false; // one piece: the base as it is, ID and all

    // The header and tag table in one block.
    const std::uint8_t* Head() const { return verbatim ? pieces[0].data : head.data(); }
    // A verbatim layout has no separate head, so the whole image is given and the tag table is
    // found inside it.
    std::size_t HeadSize() const { return verbatim ? size : head.size(); }

    // Copies n bytes from image offset at (within size).
    void Read(std::uint32_t at, std::uint32_t n, std::uint8_t* out) const
    {
        // Each round copies one run from a single source: the head, a piece, or the zero gap
        // before the next piece. A verbatim layout has an empty head and goes straight to its
        // piece.
        while (n > 0) {
            std::uint32_t k;
            if (at < head.size()) {
                k = std::min<std::uint32_t>(n, std::uint32_t(head.size()) - at);
                std::memcpy(out, head.data() + at, k);
            } else {
                // Finds the first piece that ends after at. With pieces at 156..166 and 168..180,
                // offset 166 finds the second one, which starts later, so two zero bytes are
                // written before it is copied.
                const auto p = std::upper_bound(pieces.begin(), pieces.end(), at,
                                                [](std::uint32_t v, const Piece& q) { return v < q.at + q.size; });
                if (p != pieces.end() && p->at <= at) {
                    k = std::min(n, p->at + p->size - at);
                    std::memcpy(out, p->data + (at - p->at), k);
                } else {
                    // Past the last piece the gap runs to the end of the image. At the very end k
                    // is 0, and without the return the loop would never finish.
                    k = std::min(n, (p != pieces.end() ? p->at : size) - at);
                    if (k == 0)
                        return;
                    std::memset(out, 0, k);
                }
            }
            at += k;
            out += k;
            n -= k;
        }
    }

    // The bytes of a tag, null when they do not lie within one piece.
    const std::uint8_t* TagAt(std::uint32_t offset, std::uint32_t tagSize) const
    {
        const auto p = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                        [](std::uint32_t v, const Piece& q) { return v < q.at + q.size; });
        // The sums are made in 64 bits because offset + tagSize may pass 32 bits and would then
        // wrap to a small, seemingly valid end.
        if (p == pieces.end() || p->at > offset || std::uint64_t(offset) + tagSize > std::uint64_t(p->at) + p->size)
            return nullptr;
        return p->data + (offset - p->at);
    }

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> out(size);
        Read(0, size, out.data());
        // LayOut leaves the ID zero, and it can only be computed over the joined bytes. A verbatim
        // image keeps the ID it came with.
        if (!verbatim)
            UpdateProfileId(out);
        return out;
    }
};

// Lays out image with changes; a damaged directory keeps the tags read
// before the damage.
std::shared_ptr<ImageLayout> LayOut(const std::vector<std::uint8_t>& image, const IccTagChanges& changes)
{
    auto layout = std::make_shared<ImageLayout>();
    struct Entry
    {
        std::uint32_t sig, offset, size;
    };
    std::vector<Entry> dir;
    if (image.size() >= 132) {
        const std::uint32_t n = ReadBE32(image.data() + 128);
        // The count comes from the file, so it is also limited by the number of 12-byte entries
        // that fit behind the first 132 bytes.
        for (std::uint32_t i = 0; i < n && i < (image.size() - 132) / 12; ++i) {
            const std::uint8_t* e = image.data() + 132 + 12 * i;
            const Entry t{ReadBE32(e), ReadBE32(e + 4), ReadBE32(e + 8)};
            // Comparing the size with what is left after the offset avoids a sum that could
            // overflow.
            if (t.offset > image.size() || t.size > image.size() - t.offset)
                break;
            dir.push_back(t);
        }
    }
    struct Out
    {
        std::uint32_t sig;
        const std::vector<std::uint8_t>* data; // null: the original bytes
        Entry original;
    };
    // Base tags keep their order. One without a change keeps its bytes, one with data gets the new
    // bytes, and one whose change is null is left out.
    std::vector<Out> tags;
    for (const Entry& t : dir) {
        const auto c = changes.find(t.sig);
        if (c == changes.end())
            tags.push_back({t.sig, nullptr, t});
        else if (c->second)
            tags.push_back({t.sig, c->second.get(), t});
    }
    // Changes for signatures the base lacks are appended; a null change for such a signature does
    // nothing.
    for (const auto& [sig, data] : changes)
        if (data && std::none_of(dir.begin(), dir.end(), [&](const Entry& t) { return t.sig == sig; }))
            tags.push_back({sig, data.get(), {}});
    std::vector<std::uint8_t>& head = layout->head;
    // An image shorter than 128 bytes gives what it has, and the resize fills the rest of the
    // header with zeros.
    head.assign(image.begin(), image.begin() + std::min<std::size_t>(128, image.size()));
    head.resize(132 + 12 * tags.size(), 0);
    WriteBE32(head.data() + 128, std::uint32_t(tags.size()));
    std::uint64_t end = head.size();
    // Maps the original offset and size of base bytes already laid out to their new offset, so
    // tags that shared data in the base still share it. A changed tag does not take part: its
    // former sharers keep the old bytes.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> placed;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const Out& t = tags[i];
        std::uint32_t offset = 0, size = 0;
        const auto key = std::make_pair(t.original.offset, t.original.size);
        const auto again = t.data ? placed.end() : placed.find(key);
        if (again != placed.end()) {
            offset = again->second;
            size = t.original.size;
        } else {
            // Tag data starts on a multiple of 4. With two tags the head is 132 + 24 = 156 bytes;
            // a first tag of 10 bytes lies at 156 and ends at 166, and the second starts at 168.
            end = (end + 3) & ~std::uint64_t(3);
            offset = std::uint32_t(end);
            const std::uint8_t* bytes;
            if (t.data) {
                bytes = t.data->data();
                size = std::uint32_t(t.data->size());
            } else {
                bytes = image.data() + t.original.offset;
                size = t.original.size;
                placed[key] = offset;
            }
            layout->pieces.push_back({offset, size, bytes});
            end += size;
        }
        std::uint8_t* e = head.data() + 132 + 12 * i;
        WriteBE32(e, t.sig);
        WriteBE32(e + 4, offset);
        WriteBE32(e + 8, size);
    }
    // The padding after the last tag counts as part of the image, so the declared size is a
    // multiple of 4 too.
    end = (end + 3) & ~std::uint64_t(3);
    layout->size = std::uint32_t(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
    if (head.size() >= 128) {
        WriteBE32(head.data(), layout->size);
        std::memset(head.data() + 84, 0, 16); // the ID, until the bytes are put together
    }
    return layout;
}

// Little CMS reads an overlay through this stream, each read copying only
// what it asks for.
struct LayoutStream
{
    // A share of its own: the handle can go on reading after the object has dropped its layout.
    std::shared_ptr<const ImageLayout> layout;
    std::uint32_t pos = 0;
};

cmsUInt32Number LayoutRead(cmsIOHANDLER* io, void* buffer, cmsUInt32Number size, cmsUInt32Number count)
{
    auto* s = static_cast<LayoutStream*>(io->stream);
    const std::uint64_t n = std::uint64_t(size) * count;
    // Size times count is taken in 64 bits so it cannot wrap. A read that does not fit copies
    // nothing and leaves the position where it was.
    if (s->pos + n > s->layout->size) {
        cmsSignalError(io->ContextID, cmsERROR_READ, "read past the end of the profile");
        return 0;
    }
    s->layout->Read(s->pos, std::uint32_t(n), static_cast<std::uint8_t*>(buffer));
    s->pos += std::uint32_t(n);
    return count;
}

cmsBool LayoutSeek(cmsIOHANDLER* io, cmsUInt32Number offset)
{
    auto* s = static_cast<LayoutStream*>(io->stream);
    // Seeking to exactly the end is allowed; only a read of one or more bytes from there fails.
    if (offset > s->layout->size) {
        cmsSignalError(io->ContextID, cmsERROR_SEEK, "seek past the end of the profile");
        return FALSE;
    }
    s->pos = offset;
    return TRUE;
}

cmsUInt32Number LayoutTell(cmsIOHANDLER* io) { return static_cast<LayoutStream*>(io->stream)->pos; }

// The pieces belong to others and are never written through the stream; edits use a handle over
// joined bytes instead.
cmsBool LayoutWrite(cmsIOHANDLER*, cmsUInt32Number, const void*) { return FALSE; }

cmsBool LayoutClose(cmsIOHANDLER* io)
{
    // Little CMS calls this when the profile is closed. Deleting the stream gives up its share of
    // the layout, and io goes back to the context that allocated it.
    delete static_cast<LayoutStream*>(io->stream);
    _cmsFree(io->ContextID, io);
    return TRUE;
}

cmsHPROFILE OpenLayoutHandle(cmsContext context, const std::shared_ptr<const ImageLayout>& layout)
{
    auto* stream = new (std::nothrow) LayoutStream{layout, 0};
    auto* io = stream ? static_cast<cmsIOHANDLER*>(_cmsMallocZero(context, sizeof(cmsIOHANDLER))) : nullptr;
    if (!io) {
        // Until the open call below, both allocations belong to this function; stream is null here
        // when its own allocation failed.
        delete stream;
        return nullptr;
    }
    io->ContextID = context;
    io->stream = stream;
    io->ReportedSize = layout->size;
    io->Read = LayoutRead;
    io->Seek = LayoutSeek;
    io->Close = LayoutClose;
    io->Tell = LayoutTell;
    io->Write = LayoutWrite;
    // The handle owns io from here, also when it cannot be opened.
    return cmsOpenProfileFromIOhandlerTHR(context, io);
}

// The text of an MLU's first record.
std::u16string FirstRecordText(const cmsMLU* mlu)
{
    if (!mlu)
        return {};
    char lang[3] = {0, 0, 0};
    char country[3] = {0, 0, 0};
    // Asking with the first record's own language and country makes cmsMLUgetWide return that
    // record. If the codes cannot be read they are cleared, and Little CMS picks the text.
    if (!cmsMLUtranslationsCodes(mlu, 0, lang, country)) {
        lang[0] = lang[1] = 0;
        country[0] = country[1] = 0;
    }
    const cmsUInt32Number bytes = cmsMLUgetWide(mlu, lang, country, nullptr, 0);
    if (bytes < sizeof(wchar_t))
        return {};
    std::wstring w(bytes / sizeof(wchar_t), L'\0');
    cmsMLUgetWide(mlu, lang, country, w.data(), bytes);
    // The byte count includes the terminating zero, so the string is cut at the first zero.
    w.resize(std::wcslen(w.c_str()));
    return WideToUtf16(w);
}

// One profile, opened or editable. m_handle, m_header, m_directory and the bytes (m_image, or
// m_layout before they are joined) describe the same profile and must change together under
// m_mutex. After construction, Init or InitLayout must succeed before the object is handed out,
// since other methods count on a handle and a header.
class ProfileObject final
    : public CmsInterfaceMap<CmsInterfaceEntry<ICmsEditableProfile, IID_ICmsEditableProfile>,
                             CmsInterfaceVia<ICmsProfileObject, IID_ICmsProfileObject, ICmsEditableProfile>,
                             CmsInterfaceEntry<ICmsPersistFile, IID_ICmsPersistFile>,
                             CmsInterfaceEntry<ICmsColorantNames, IID_ICmsColorantNames>,
                             CmsInterfaceEntry<ICmsLcmsProfile, IID_ICmsLcmsProfile>>
{
public:
    ProfileObject(std::shared_ptr<LcmsContext> context, bool editable, bool readOnly)
        : m_context(std::move(context)), m_editable(editable), m_readOnly(readOnly)
    {
    }

    ~ProfileObject() override
    {
        // Replaced handles are closed only here, so a handle taken from LcmsHandle stays open as
        // long as its user keeps a reference to this object.
        if (cmsHPROFILE h = m_handle.load())
            cmsCloseProfile(h);
        for (cmsHPROFILE h : m_retired)
            cmsCloseProfile(h);
    }

    // Takes a checked image; false when Little CMS cannot open it.
    bool Init(std::vector<std::uint8_t> image, const std::filesystem::path& path, std::string* why)
    {
        std::lock_guard lock(m_mutex);
        if (!CommitLocked(std::move(image), why))
            return false;
        m_path = path;
        return true;
    }

    // Takes a layout whose base was checked; false when it or Little CMS
    // refuses it.
    bool InitLayout(std::shared_ptr<const ImageLayout> layout, std::string* why)
    {
        std::lock_guard lock(m_mutex);
        std::vector<CmsTagEntry> directory;
        // The check gets each tag's bytes through the callback, so an overlay is validated without
        // being joined. A tag that does not lie within one piece shows up as null.
        if (!ValidateIccParts(
                layout->Head(), layout->HeadSize(), layout->size,
                [&](const CmsTagEntry& t) { return layout->TagAt(t.offset, t.size); }, &directory, why))
            return false;
        ClearLcmsError();
        cmsHPROFILE h = OpenLayoutHandle(m_context->Get(), layout);
        if (!h) {
            if (why)
                *why = "the profile cannot be parsed: " + LcmsError();
            return false;
        }
        // The object is changed only from here on, after both the check and Little CMS have
        // accepted the layout; a refusal leaves the members as they were.
        m_handle.store(h);
        m_header = DecodeHeader(layout->Head());
        m_directory = std::move(directory);
        m_layout = std::move(layout);
        return true;
    }

    // ---- ICmsProfileObject
    HRESULT GetEditableCopy(ICmsEditableProfile** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<std::uint8_t> image;
        std::filesystem::path path;
        {
            // Bytes and path are taken together under the lock, while the costly check and opening
            // of the copy run without it. The copy has its own image, so edits to it do not reach
            // this object, but it inherits the path and a Save without a name goes there.
            std::lock_guard lock(m_mutex);
            image = ImageLocked();
            path = m_path;
        }
        return CreateProfileFromImage(m_context, std::move(image), path, true, false, out, nullptr);
    }

    HRESULT GetDescription(char16_t** text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        std::u16string desc;
        {
            // Reading the description goes through the shared Little CMS handle, which must not be
            // used by two threads at once.
            std::lock_guard lock(m_mutex);
            desc = DescriptionLocked(m_handle.load());
        }
        *text = TaskString(desc);
        return *text ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for the description");
    }

    HRESULT ReadTag(std::uint32_t signature, std::uint32_t* size, std::uint8_t** data) override
    {
        if (!size || !data)
            return E_POINTER;
        *size = 0;
        *data = nullptr;
        std::vector<std::uint8_t> bytes;
        {
            std::lock_guard lock(m_mutex);
            const CmsTagEntry* e = FindLocked(signature);
            if (!e)
                return CmsFail(E_FAIL, "the profile has no '" + SignatureText(signature) + "' tag");
            // The bytes are copied out because the conversion below works in place and must not
            // touch the profile's image.
            const std::uint8_t* at = TagBytesLocked(*e);
            bytes.assign(at, at + e->size);
        }
        // Tags leave in host form and WriteTag takes them back in that form. The size reported is
        // the one after the conversion.
        TagFileToHost(signature, bytes);
        auto* p = static_cast<std::uint8_t*>(CmsTaskAlloc(bytes.size()));
        if (!p)
            return CmsFail(E_OUTOFMEMORY, "out of memory for " + std::to_string(bytes.size()) + " bytes of tag '" +
                                              SignatureText(signature) + "'");
        std::memcpy(p, bytes.data(), bytes.size());
        *size = static_cast<std::uint32_t>(bytes.size());
        *data = p;
        return S_OK;
    }

    HRESULT GetTagTable(std::int32_t* count, CmsTagEntry** entries) override
    {
        if (!count || !entries)
            return E_POINTER;
        *entries = nullptr;
        std::lock_guard lock(m_mutex);
        std::size_t n = m_directory.size();
        // On entry a positive count is a limit, and zero or less asks for the whole table. With 12
        // tags, a count of 5 returns the first 5 and a count of 0 returns 12.
        if (*count > 0)
            n = std::min<std::size_t>(n, std::size_t(*count));
        auto* p = static_cast<CmsTagEntry*>(CmsTaskAlloc(n * sizeof(CmsTagEntry)));
        if (!p) {
            *count = 0;
            return CmsFail(E_OUTOFMEMORY, "out of memory for the tag table");
        }
        std::copy_n(m_directory.begin(), n, p);
        *entries = p;
        *count = static_cast<std::int32_t>(n);
        return S_OK;
    }

    HRESULT GetProfileHeader(IccProfileHeader* header) override
    {
        if (!header)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        // LayOut leaves the ID zero, so joining the bytes fills it in and refreshes m_header.
        // Older versions keep a zero ID and a verbatim image has its own, so neither needs the
        // work.
        if (m_layout && !m_layout->verbatim && m_header.version >= 0x04000000)
            ImageLocked(); // a version-4 ID covers every byte
        *header = m_header;
        return S_OK;
    }

    // ---- ICmsEditableProfile
    HRESULT SetProfileDescription(const char16_t* text) override
    {
        const std::u16string t = ToU16(text);
        std::lock_guard lock(m_mutex);
        // The new tag holds a single en-US record, so translations in the old description are not
        // kept.
        return EditLocked([&](cmsHPROFILE work) { return WriteTextTag(work, cmsSigProfileDescriptionTag, t); });
    }

    HRESULT WriteTag(std::uint32_t signature, std::uint32_t size, const void* data) override
    {
        if (!data && size)
            return CmsFail(E_POINTER, "no data for tag '" + SignatureText(signature) + "'");
        if (size == 0 || size > kMaxProfileBytes)
            return CmsFail(E_INVALIDARG, "tag '" + SignatureText(signature) + "' of " + std::to_string(size) +
                                             " bytes: a tag holds 1 to " + std::to_string(kMaxProfileBytes) + " bytes");
        std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                        static_cast<const std::uint8_t*>(data) + size);
        // The conversion is done on a copy, so the caller's buffer stays as it was.
        TagHostToFile(signature, bytes);
        std::lock_guard lock(m_mutex);
        // Replacing a tag is still allowed when the table is full, because the count does not
        // grow.
        if (m_directory.size() >= kMaxTagCount && !FindLocked(signature))
            return CmsFail(E_FAIL, "the profile already holds " + std::to_string(kMaxTagCount) + " tags");
        // Tags that share this tag's data in the file keep their own copy.
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sharers;
        // If the three tone curves of a grey-balanced RGB profile lie at one offset, writing
        // 'rTRC' puts 'gTRC' and 'bTRC' on this list. Their bytes are copied now because
        // EditLocked may join the layout and free the memory they lie in.
        if (const CmsTagEntry* e = FindLocked(signature)) {
            for (const auto& o : m_directory)
                if (o.signature != signature && o.offset == e->offset)
                    sharers.push_back({o.signature, std::vector<std::uint8_t>(TagBytesLocked(o),
                                                                              TagBytesLocked(o) + o.size)});
        }
        return EditLocked([&](cmsHPROFILE work) {
            for (const auto& [sig, data] : sharers) {
                // Writing null deletes the entry, which breaks its link to the shared data before
                // its own bytes are written back.
                cmsWriteTag(work, static_cast<cmsTagSignature>(sig), nullptr);
                if (!cmsWriteRawTag(work, static_cast<cmsTagSignature>(sig), data.data(),
                                    static_cast<cmsUInt32Number>(data.size())))
                    return false;
            }
            // Drop the old entry first so a cooked copy never shadows the raw one.
            if (cmsIsTag(work, static_cast<cmsTagSignature>(signature)))
                cmsWriteTag(work, static_cast<cmsTagSignature>(signature), nullptr);
            return cmsWriteRawTag(work, static_cast<cmsTagSignature>(signature), bytes.data(),
                                  static_cast<cmsUInt32Number>(bytes.size())) != 0;
        });
    }

    HRESULT SetProfileHeader(const IccProfileHeader* header) override
    {
        if (!header)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        // Header changes are made directly in a copy of the bytes: EditLocked would write the old
        // m_header back over them. If the commit refuses the copy, the profile stays as it was.
        std::vector<std::uint8_t> image = ImageLocked();
        EncodeHeaderFields(*header, image.data());
        // The digest covers the header, so the ID has to be renewed after the fields are written
        // and before the commit.
        UpdateProfileId(image);
        std::string why;
        if (!CommitLocked(std::move(image), &why))
            return CmsFail(E_INVALIDARG, "header refused: " + why);
        m_dirty = true;
        return S_OK;
    }

    // ---- ICmsPersistFile
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_CmsProfileObject;
        return S_OK;
    }
    HRESULT IsDirty() override
    {
        std::lock_guard lock(m_mutex);
        // S_FALSE also passes SUCCEEDED, so callers have to compare with S_OK to learn whether
        // there are unsaved edits.
        return m_dirty ? S_OK : S_FALSE;
    }
    HRESULT Load(const char16_t*, std::uint32_t) override { return E_NOTIMPL; }

    HRESULT Save(const char16_t* pathText, BOOL remember) override
    {
        std::lock_guard lock(m_mutex);
        std::filesystem::path path;
        // A null name means the current file and works only when there is one. A name that is
        // given but cannot be converted is an error and does not fall back to the current file.
        if (!PathFromUtf16(pathText, &path)) {
            if (pathText || m_path.empty())
                return CmsFail(E_INVALIDARG, pathText ? "the file name is not valid" : "the profile has no file yet");
            path = m_path;
        }
        if (m_readOnly && !m_path.empty()) {
            std::error_code ec;
            // The equivalent test catches another spelling of, or a link to, the file that was
            // opened. If it fails, for instance because the target does not exist yet, it gives
            // false and the save goes on.
            if (path == m_path || std::filesystem::equivalent(path, m_path, ec)) {
                CmsSetLastError("profile was opened read-only: " + path.string());
                return E_FAIL;
            }
        }
        // What is written may differ from the held image, since missing or unsuitable text tags
        // are replaced in this buffer only.
        std::vector<std::uint8_t> image;
        if (!FileImageLocked(&image))
            return CmsFail(E_FAIL, "cannot prepare the profile for " + path.string() + ": " + LcmsError());
        std::string why;
        if (!WriteFileAtomically(path, image.data(), image.size(), &why)) {
            CmsSetLastError(why);
            return E_FAIL;
        }
        // With remember the new file becomes the current one, and the read-only mark goes because
        // it belonged to the former file. Without it this is a plain export: path, mark and dirty
        // state stay.
        if (remember) {
            m_path = path;
            m_readOnly = false;
            m_dirty = false;
        }
        return S_OK;
    }
    HRESULT SaveCompleted(const char16_t*) override { return S_OK; }
    HRESULT GetCurFile(char16_t** path) override
    {
        if (!path)
            return E_POINTER;
        *path = nullptr;
        std::lock_guard lock(m_mutex);
        if (m_path.empty())
            return CmsFail(E_FAIL, "the profile has no file");
        *path = TaskString(Utf8ToUtf16(m_path.string()));
        return *path ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for the file name");
    }

    // ---- ICmsColorantNames
    HRESULT GetColorantName(std::int32_t channel, char16_t** name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        std::lock_guard lock(m_mutex);
        if (channel < 0 || channel >= ColorantChannelCount(m_header.colorSpace))
            return NoChannel(channel, ColorantChannelCount(m_header.colorSpace));
        std::u16string text;
        // The digit of the tag name is counted up, so channel 3 reads 'CLR3'. Only channels 0 to 7
        // have such a tag; the others, and those whose tag gives no name, go to the colourant
        // table. S_FALSE with a null name means that neither has one.
        if (channel < 8 && ColorantFromTextTagLocked(CmsSig("CLR0") + std::uint32_t(channel), &text)) {
        } else if (!ColorantFromTableLocked(channel, &text)) {
            return S_FALSE;
        }
        *name = TaskString(text);
        return *name ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for a colourant name");
    }
    HRESULT SetColorantName(std::int32_t, const char16_t*) override
    {
        return CmsFail(E_NOTIMPL, "colourant names of a profile are read-only");
    }
    HRESULT GetColorantTag(std::int32_t channel, std::uint32_t* signature) override
    {
        if (!signature)
            return E_POINTER;
        *signature = 0;
        std::lock_guard lock(m_mutex);
        // The signature is worked out from the channel alone; success does not mean that the
        // profile holds the tag.
        if (channel < 0 || channel >= std::min(8, ColorantChannelCount(m_header.colorSpace)))
            return NoChannel(channel, std::min(8, ColorantChannelCount(m_header.colorSpace)));
        *signature = CmsSig("CLR0") + std::uint32_t(channel);
        return S_OK;
    }

    // ---- ICmsLcmsProfile
    cmsHPROFILE LcmsHandle() override { return m_handle.load(); }
    // Hold this while using LcmsHandle, because the object's own reads go through the same handle.
    // It is not recursive: calling a method here that locks it, such as ReadTag or ImageBytes,
    // while holding it would deadlock.
    std::mutex& LcmsMutex() override { return m_mutex; }
    std::vector<std::uint8_t> ImageBytes() override
    {
        std::lock_guard lock(m_mutex);
        return ImageLocked();
    }

protected:
    // Opened profiles are read-only: only copies answer ICmsEditableProfile.
    bool AnswersInterface(const IID& iid) const override
    {
        return m_editable || !(iid == IID_ICmsEditableProfile);
    }

private:
    static HRESULT NoChannel(std::int32_t channel, int channels)
    {
        return CmsFail(E_INVALIDARG, "no colourant channel " + std::to_string(channel) + " (the profile has " +
                                         std::to_string(channels) + ")");
    }

    // The bytes of an overlay are put together on first need.
    const std::vector<std::uint8_t>& ImageLocked()
    {
        // Joining keeps each tag at its offset, so m_directory stays valid, while the header is
        // decoded again because its ID may now be filled in. The open handle goes on reading the
        // layout through its stream's own share. The returned reference shows new bytes after the
        // next commit, so callers that outlive the lock take a copy.
        if (m_layout) {
            m_image = m_layout->Bytes();
            m_header = DecodeHeader(m_image.data());
            m_layout.reset();
        }
        return m_image;
    }

    // Where a listed tag's bytes lie.
    const std::uint8_t* TagBytesLocked(const CmsTagEntry& e) const
    {
        // The pointer is good only until the layout is joined or another image is committed.
        return m_layout ? m_layout->TagAt(e.offset, e.size) : m_image.data() + e.offset;
    }

    const CmsTagEntry* FindLocked(std::uint32_t signature) const
    {
        for (const auto& e : m_directory)
            if (e.signature == signature)
                return &e;
        return nullptr;
    }

    std::uint32_t TagTypeLocked(std::uint32_t signature) const
    {
        const CmsTagEntry* e = FindLocked(signature);
        // A tag's data begins with its type signature. An absent tag gives 0, which none of the
        // types compared in FileImageLocked equals.
        return e ? ReadBE32(TagBytesLocked(*e)) : 0;
    }

    static std::u16string DescriptionLocked(cmsHPROFILE h)
    {
        // Little CMS reads only the ASCII half of a version-2 description;
        // names in other scripts live in its Unicode half.
        std::u16string unicode = TextDescriptionUnicodeLocked(h);
        if (!unicode.empty())
            return unicode;
        const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(h, cmsSigProfileDescriptionTag));
        return FirstRecordText(mlu);
    }

    // The Unicode part of a textDescriptionType 'desc', empty when absent.
    static std::u16string TextDescriptionUnicodeLocked(cmsHPROFILE h)
    {
        const cmsUInt32Number size = cmsReadRawTag(h, cmsSigProfileDescriptionTag, nullptr, 0);
        // At least the 12 bytes up to the ASCII text are needed, and a tag above 1 MiB is not
        // searched.
        if (size < 12 || size > (1u << 20))
            return {};
        std::vector<std::uint8_t> raw(size);
        if (cmsReadRawTag(h, cmsSigProfileDescriptionTag, raw.data(), size) != size)
            return {};
        if (ReadBE32(raw.data()) != CmsSig("desc"))
            return {};
        const std::uint64_t asciiCount = ReadBE32(raw.data() + 8);
        // After the ASCII text come a 4-byte language code, a 4-byte character count and the
        // characters. With an ASCII count of 6 the Unicode part starts at 18, its count lies at 22
        // and its text at 26. The arithmetic is in 64 bits, so a huge count fails the range check
        // instead of wrapping.
        const std::uint64_t unicodeAt = 12 + asciiCount;
        if (unicodeAt + 8 > size)
            return {};
        const std::uint64_t chars = ReadBE32(raw.data() + unicodeAt + 4);
        const std::uint64_t textAt = unicodeAt + 8;
        if (chars == 0 || textAt + 2 * chars > size)
            return {};
        std::u16string text;
        text.reserve(std::size_t(chars));
        for (std::uint64_t i = 0; i < chars; ++i) {
            const std::uint8_t* p = raw.data() + textAt + 2 * i;
            // Characters are stored high byte first. Surrogate pairs pass through unchanged, as
            // the result is UTF-16 too.
            const char16_t c = char16_t((p[0] << 8) | p[1]);
            if (c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }

    static bool WriteTextTag(cmsHPROFILE work, cmsTagSignature sig, const std::u16string& text)
    {
        cmsMLU* mlu = cmsMLUalloc(cmsGetProfileContextID(work), 1);
        if (!mlu)
            return false;
        // Little CMS keeps wide (UTF-32) texts; go through code points.
        std::wstring w;
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::uint32_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00);
                ++i;
            }
            w += wchar_t(c);
        }
        // Little CMS stores its own copy of the MLU, so it is freed here whether or not the write
        // succeeded. The tag type written follows the version of the profile behind work.
        const bool ok = cmsMLUsetWide(mlu, "en", "US", w.c_str()) && cmsWriteTag(work, sig, mlu);
        cmsMLUfree(mlu);
        return ok;
    }

    bool CommitLocked(std::vector<std::uint8_t> image, std::string* why)
    {
        std::vector<CmsTagEntry> directory;
        // Replaces the whole state or none of it: the check and the opening come first, and a
        // failure in either returns before a member is touched.
        if (!ValidateIccImage(image.data(), image.size(), &directory, why))
            return false;
        // Only the declared size belongs to the profile.
        image.resize(ReadBE32(image.data()));
        // Clears older messages so that the reason given below comes from this opening.
        ClearLcmsError();
        cmsHPROFILE h = OpenHandle(m_context->Get(), image);
        if (!h) {
            if (why)
                *why = "the profile cannot be parsed: " + LcmsError();
            return false;
        }
        if (cmsHPROFILE old = m_handle.exchange(h))
            m_retired.push_back(old); // others may still hold it under our mutex
        m_header = DecodeHeader(image.data());
        m_image = std::move(image);
        // A layout left here would make the next ImageLocked put the old bytes over the new image.
        m_layout.reset();
        m_directory = std::move(directory);
        return true;
    }

    // Runs edit on a fresh handle over the current image and makes the result
    // the new image; the header fields stay as they are.
    template <class Edit>
    HRESULT EditLocked(Edit edit)
    {
        if (!m_editable)
            return CmsFail(E_FAIL, "the profile is not an editable copy");
        ClearLcmsError();
        // The edit runs on a handle of its own, so one that fails halfway is simply closed and
        // m_handle never shows it.
        cmsHPROFILE work = OpenHandle(m_context->Get(), ImageLocked());
        if (!work)
            return CmsFail(E_FAIL, "the profile cannot be reopened for editing: " + LcmsError());
        std::vector<std::uint8_t> image;
        // m_header is written back over what Little CMS puts in the header when it saves.
        const bool ok = edit(work) && SerializeProfile(work, &m_header, &image);
        cmsCloseProfile(work);
        std::string why;
        // An empty reason means that the edit or the serializing failed and Little CMS has the
        // message; otherwise the reason comes from the commit.
        if (!ok || !CommitLocked(std::move(image), &why))
            return CmsFail(E_FAIL, "the edit cannot be made: " + (why.empty() ? LcmsError() : why));
        m_dirty = true;
        return S_OK;
    }

    // The image as it goes to a file: 'desc' and 'cprt' present and of the
    // type the header's version asks for.
    bool FileImageLocked(std::vector<std::uint8_t>* out)
    {
        const bool v4 = m_header.version >= 0x04000000;
        const std::uint32_t descType = TagTypeLocked(CmsSig("desc"));
        const std::uint32_t cprtType = TagTypeLocked(CmsSig("cprt"));
        const bool descOk = descType == (v4 ? CmsSig("mluc") : CmsSig("desc"));
        const bool cprtOk = v4 ? cprtType == CmsSig("mluc") : (cprtType == CmsSig("text"));
        if (descOk && cprtOk) {
            *out = ImageLocked();
            return true;
        }
        // Repairs are made on a separate handle and go only to out, so saving does not alter the
        // held profile or its dirty state.
        cmsHPROFILE work = OpenHandle(m_context->Get(), ImageLocked());
        if (!work)
            return false;
        bool ok = true;
        if (!descOk) {
            // The old text has to be read before its tag is deleted; it is then written again in
            // the type that suits the version.
            const std::u16string desc = DescriptionLocked(work);
            cmsWriteTag(work, cmsSigProfileDescriptionTag, nullptr);
            ok = ok && WriteTextTag(work, cmsSigProfileDescriptionTag, desc);
        }
        if (!cprtOk) {
            std::u16string text;
            if (cprtType)
                text = FirstRecordText(static_cast<const cmsMLU*>(cmsReadTag(work, cmsSigCopyrightTag)));
            if (text.empty())
                text = Utf8ToUtf16(kDefaultCopyright);
            cmsWriteTag(work, cmsSigCopyrightTag, nullptr);
            ok = ok && WriteTextTag(work, cmsSigCopyrightTag, text);
        }
        ok = ok && SerializeProfile(work, &m_header, out);
        cmsCloseProfile(work);
        return ok;
    }

    bool ColorantFromTextTagLocked(std::uint32_t signature, std::u16string* name) const
    {
        const CmsTagEntry* e = FindLocked(signature);
        // The first 8 bytes are the type signature and a reserved field, so a tag of 8 bytes or
        // fewer holds no text.
        if (!e || e->size <= 8)
            return false;
        std::string text(reinterpret_cast<const char*>(TagBytesLocked(*e) + 8), e->size - 8);
        text = text.substr(0, text.find('\0'));
        std::size_t a = text.find_first_not_of(" \t\r\n");
        if (a == std::string::npos)
            return false;
        // The name is the first word, with underscores standing for spaces: "Light_Cyan 75 -20
        // -15" gives "Light Cyan". Text after a zero byte was cut off above.
        std::size_t b = text.find_first_of(" \t\r\n", a);
        if (b == std::string::npos)
            return false; // a name must be followed by its L a b
        std::string word = text.substr(a, b - a);
        std::replace(word.begin(), word.end(), '_', ' ');
        *name = Utf8ToUtf16(word);
        return true;
    }

    bool ColorantFromTableLocked(int channel, std::u16string* name) const
    {
        if (!FindLocked(CmsSig("clrt")))
            return false;
        // The list belongs to the profile handle and must not be freed here.
        auto* list = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(m_handle.load(), cmsSigColorantTableTag));
        if (!list || channel >= static_cast<int>(cmsNamedColorCount(list)))
            return false;
        // cmsNamedColorInfo is not told the buffer's size and expects room for cmsMAX_PATH
        // characters.
        char buf[cmsMAX_PATH] = {};
        if (!cmsNamedColorInfo(list, static_cast<cmsUInt32Number>(channel), buf, nullptr, nullptr, nullptr, nullptr))
            return false;
        buf[sizeof(buf) - 1] = 0;
        if (!buf[0])
            return false;
        *name = Utf8ToUtf16(buf);
        return true;
    }

    std::shared_ptr<LcmsContext> m_context;
    std::mutex m_mutex;
    // Atomic because LcmsHandle reads it without the mutex; it is replaced only while the mutex is
    // held.
    std::atomic<cmsHPROFILE> m_handle{nullptr};
    std::vector<cmsHPROFILE> m_retired;
    // Not current while m_layout is set, so the bytes have to be fetched through ImageLocked or
    // TagBytesLocked.
    std::vector<std::uint8_t> m_image;
    std::shared_ptr<const ImageLayout> m_layout; // set while the bytes are not put together
    // Offsets count from the start of the image and hold for both the layout and the joined bytes.
    std::vector<CmsTagEntry> m_directory;
    IccProfileHeader m_header{};
    std::filesystem::path m_path;
    const bool m_editable;
    // Protects only the file in m_path; saving under another name is allowed.
    bool m_readOnly;
    bool m_dirty = false;
};

} // namespace

int ColorantChannelCount(std::uint32_t space)
{
    switch (space) {
    case CmsSignature::Gray:
        return 1;
    case CmsSignature::Clr2:
        return 2;
    case CmsSignature::CMYK:
    case CmsSignature::Clr4:
        return 4;
    default:
        break;
    }
    // nCLR: '2'..'9' then 'A'..'F'
    if ((space & 0x00FFFFFF) == (CmsSig("2CLR") & 0x00FFFFFF)) {
        // The comparison leaves out the first character, which carries the count: '6CLR' gives 6
        // and 'BCLR' gives 10 + 1 = 11.
        const char c = char(space >> 24);
        if (c >= '2' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return 10 + (c - 'A');
    }
    // RGB and Lab end here, and so does a signature that is not recognised.
    return 3;
}

void UpdateProfileId(std::vector<std::uint8_t>& image)
{
    if (image.size() < 128)
        return;
    // The ID must be zero while the digest is taken, and it stays zero for versions before 4 or
    // when no digest can be allocated.
    std::memset(image.data() + 84, 0, 16);
    if (ReadBE32(image.data() + 8) < 0x04000000)
        return;
    // The digest also treats flags and rendering intent as zero. They are cleared in a copy so
    // that the image keeps its real values.
    std::vector<std::uint8_t> copy = image;
    std::memset(copy.data() + 44, 0, 4); // flags
    std::memset(copy.data() + 64, 0, 4); // rendering intent
    cmsHANDLE md5 = cmsMD5alloc(nullptr);
    if (!md5)
        return;
    cmsMD5add(md5, copy.data(), static_cast<cmsUInt32Number>(copy.size()));
    cmsProfileID id;
    // Finishing also frees the digest handle.
    cmsMD5finish(&id, md5);
    std::memcpy(image.data() + 84, id.ID8, 16);
}

bool SerializeProfile(cmsHPROFILE handle, const IccProfileHeader* keep, std::vector<std::uint8_t>* out)
{
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only measures. Less than 132 bytes cannot hold a header
    // and a tag count.
    if (!cmsSaveProfileToMem(handle, nullptr, &size) || size < 132 || size > kMaxProfileBytes)
        return false;
    out->assign(size, 0);
    if (!cmsSaveProfileToMem(handle, out->data(), &size))
        return false;
    out->resize(size);
    // The kept fields go in before the ID is computed, because the digest covers them. Without
    // keep, the header stays as Little CMS wrote it.
    if (keep)
        EncodeHeaderFields(*keep, out->data());
    UpdateProfileId(*out);
    return true;
}

HRESULT CreateProfileFromImage(const std::shared_ptr<LcmsContext>& context, std::vector<std::uint8_t> image,
                               const std::filesystem::path& path, bool editable, bool readOnly,
                               ICmsEditableProfile** out, std::string* why)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!context)
        return CmsFail(E_FAIL, "no engine context for the profile");
    auto* p = new (std::nothrow) ProfileObject(context, editable, readOnly);
    if (!p)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a profile object");
    std::string reason;
    if (!p->Init(std::move(image), path, &reason)) {
        // Drops the only reference and so destroys the object. On success that reference passes to
        // the caller instead.
        p->Release();
        if (!path.empty())
            reason = path.string() + ": " + reason;
        if (why)
            *why = reason;
        return CmsFail(E_FAIL, reason);
    }
    *out = p;
    return S_OK;
}

std::vector<std::uint8_t> RewriteIccImage(const std::vector<std::uint8_t>& image, const IccTagChanges& changes)
{
    // The layout's base stays empty here: its pieces point into the arguments, which outlive the
    // temporary layout.
    return LayOut(image, changes)->Bytes();
}

HRESULT CreateProfileOverlay(const std::shared_ptr<LcmsContext>& context,
                             std::shared_ptr<const std::vector<std::uint8_t>> image, IccTagChanges changes,
                             bool editable, ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!context || !image)
        return CmsFail(E_FAIL, "no engine context or image for the profile");
    std::shared_ptr<ImageLayout> layout;
    // Without changes the base is served as it is, from a single piece that covers all of it, so
    // its header, padding and ID are kept byte for byte.
    if (changes.empty()) {
        if (image->size() > 0xFFFFFFFFu || image->empty())
            return CmsFail(E_INVALIDARG, "the profile image is empty or too large");
        layout = std::make_shared<ImageLayout>();
        layout->pieces.push_back({0, std::uint32_t(image->size()), image->data()});
        layout->size = std::uint32_t(image->size());
        layout->verbatim = true;
    } else {
        layout = LayOut(*image, changes);
    }
    // Set only after the layout is made, since LayOut reads both arguments. Moving the owners does
    // not move the byte vectors, so the pointers in the pieces stay valid.
    layout->base = std::move(image);
    layout->changes = std::move(changes);
    // An overlay has no path, so its first Save needs a file name.
    auto* p = new (std::nothrow) ProfileObject(context, editable, false);
    if (!p)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a profile object");
    std::string reason;
    if (!p->InitLayout(std::move(layout), &reason)) {
        p->Release();
        return CmsFail(E_FAIL, reason);
    }
    *out = p;
    return S_OK;
}

HRESULT OpenProfileFile(const std::shared_ptr<LcmsContext>& context, const std::filesystem::path& path,
                        std::uint32_t options, ICmsProfileObject** out, std::string* why)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!ReadFileBytes(path, kMaxProfileBytes, &bytes, &reason)) {
        if (why)
            *why = reason;
        return CmsFail(E_FAIL, reason);
    }
    // This type is only the way to the ICmsProfileObject it derives from. The object is created as
    // not editable, so it refuses ICmsEditableProfile when queried, and EditLocked fails on it.
    ICmsEditableProfile* p = nullptr;
    const HRESULT hr = CreateProfileFromImage(context, std::move(bytes), path, false,
                                              (options & kCmsOpenReadOnly) != 0, &p, why);
    if (FAILED(hr))
        return hr;
    *out = p;
    return S_OK;
}

} // namespace cms
