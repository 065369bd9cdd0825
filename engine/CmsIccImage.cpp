/*
 * Checks ICC profile bytes before they are used, converts the 128-byte header to and from a
 * struct, and reads and writes the files. Validation goes from the outside in: file size, header,
 * tag table, then each tag's placement and its inner counts, stopping at the first failure with a
 * text in why. ValidateIccImage handles a profile held in memory by passing it to
 * ValidateIccParts, which can also fetch tag bytes one at a time. The header converters do no
 * checks of their own, so they rely on the caller for a large enough buffer.
 */
#include "engine/CmsIccImage.h"
#include "engine/CmsPixelFormats.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cms {

namespace {

// Little CMS sizes the storage of several tag types from counts inside the
// tag (records, table entries, grid points) and clears it before it checks
// that the tag really holds that much: a 428-byte profile made it clear half
// a gigabyte. Those counts are checked against the tag's size here first.
class TagSpan
{
public:
    // Borrows the tag's bytes, which must outlive it. A field beyond the end reads as 0, so
    // CountsFitTag can ask for its fixed offsets without testing the length for each type.
    TagSpan(const std::uint8_t* tag, std::uint32_t size) : m_tag(tag), m_size(size) {}
    std::uint32_t Size() const { return m_size; }
    std::uint8_t U8(std::uint32_t at) const { return at < m_size ? m_tag[at] : 0; }
    std::uint16_t U16(std::uint32_t at) const { return at + 2 <= m_size ? ReadBE16(m_tag + at) : 0; }
    std::uint32_t U32(std::uint32_t at) const { return at + 4 <= m_size ? ReadBE32(m_tag + at) : 0; }

private:
    const std::uint8_t* m_tag;
    std::uint32_t m_size;
};

// a x b, saturating well above any tag size.
std::uint64_t Times(std::uint64_t a, std::uint64_t b)
{
    // The cap lies above any 32-bit tag size, so a capped product fails the final comparison, and
    // a few of them can be added without overflowing 64 bits. Dividing first keeps the
    // multiplication itself from wrapping.
    constexpr std::uint64_t kCap = 1ull << 40;
    return a && b > kCap / a ? kCap : std::min(a * b, kCap);
}

// Grid points of a colour table: points^inputs, or the product of one
// count per input.
std::uint64_t GridPoints(const TagSpan& t, std::uint32_t gridAt, unsigned inputs, std::uint8_t uniform)
{
    // A nonzero uniform count applies to every input: 17 points and 4 inputs give 83521. Otherwise
    // one byte per input is read from gridAt, and a zero among them makes the product zero.
    std::uint64_t n = 1;
    for (unsigned i = 0; i < inputs; ++i)
        n = Times(n, uniform ? uniform : t.U8(gridAt + i));
    return n;
}

// Works out the least number of bytes the tag's own counts call for and compares it with the real
// size. Types not listed need 0 and pass.
bool CountsFitTag(const std::uint8_t* tag, std::uint32_t size)
{
    if (size < 12)
        return true;
    const TagSpan t(tag, size);
    std::uint64_t need = 0;
    switch (t.U32(0)) {
    case CmsSig("mluc"): // count, record size, 12-byte records
        // Two records need 16 + 24 = 40 bytes.
        need = 16 + Times(t.U32(8), 12);
        break;
    case CmsSig("curv"): // count, 16-bit entries
        need = 12 + Times(t.U32(8), 2);
        break;
    case CmsSig("clrt"): // count, 38-byte entries
        need = 12 + Times(t.U32(8), 38);
        break;
    case CmsSig("ncl2"): // count, device coordinates, entries of 32 + 6 + 2 x coordinates bytes
        // With 3 device coordinates an entry takes 44 bytes, so 10 colours need 524.
        need = 84 + Times(t.U32(12), 38 + Times(t.U32(16), 2));
        break;
    case CmsSig("mft1"): { // 8-bit tables: 256 entries per input and output
        const unsigned in = t.U8(8), out = t.U8(9);
        // For 3 inputs, 3 outputs and 33 grid points this is 48 + 1536 + 107811 = 109395 bytes.
        need = 48 + 256ull * (in + out) + Times(GridPoints(t, 0, in, t.U8(10)), out);
        break;
    }
    case CmsSig("mft2"): { // 16-bit tables with their own entry counts
        const unsigned in = t.U8(8), out = t.U8(9);
        // Entries are 2 bytes wide, hence the factor over the input tables, output tables and grid
        // together.
        need = 52 + 2 * (Times(t.U16(48), in) + Times(t.U16(50), out) +
                         Times(GridPoints(t, 0, in, t.U8(10)), out));
        break;
    }
    case CmsSig("mAB "):
    case CmsSig("mBA "): { // the colour table, when there is one, at its offset
        const unsigned in = t.U8(8), out = t.U8(9);
        const std::uint32_t clut = t.U32(24);
        // The table starts with 16 bytes of grid counts, one per input, followed by the byte width
        // of an entry. An offset of 0 means there is no colour table and nothing to measure.
        if (clut && in <= 16) {
            const std::uint8_t precision = t.U8(clut + 16);
            need = std::uint64_t(clut) + 20 + Times(Times(GridPoints(t, clut, in, 0), out), precision);
        }
        break;
    }
    case CmsSig("vcgt"): { // table form: channels x entries x entry size
        if (t.U32(8) == 0)
            need = 18 + Times(Times(t.U16(12), t.U16(14)), t.U16(16));
        break;
    }
    default:
        break;
    }
    // A tag may be longer than needed, so padding after the data is accepted.
    return need <= size;
}

} // namespace

bool ValidateIccImage(const std::uint8_t* data, std::size_t size, std::vector<CmsTagEntry>* directory,
                      std::string* why)
{
    // The callback can index data directly because it is called only after the tag's offset and
    // size have been checked against the profile.
    return ValidateIccParts(data, size, size, [&](const CmsTagEntry& t) { return data + t.offset; }, directory, why);
}

// data needs to hold only the first headSize bytes, which must cover the header and the whole tag
// table; size is that of the full file. tagBytes has to supply t.size bytes for a tag, or null to
// reject the profile. directory and why may both be null.
bool ValidateIccParts(const std::uint8_t* data, std::size_t headSize, std::size_t size,
                      const std::function<const std::uint8_t*(const CmsTagEntry&)>& tagBytes,
                      std::vector<CmsTagEntry>* directory, std::string* why)
{
    auto fail = [&](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    // 132 bytes are the 128-byte header plus the tag count, the least that the reads below touch.
    if (!data || size < 132 || headSize < 132 || headSize > size)
        return fail("file too short for an ICC profile");
    if (size > kMaxProfileBytes)
        return fail("file too large for an ICC profile");
    const std::uint32_t declared = ReadBE32(data);
    if (ReadBE32(data + 36) != CmsSig("acsp"))
        return fail("not an ICC profile (no 'acsp' signature)");
    // The declared size may be smaller than the file; the tag checks below then use the declared
    // one as the limit.
    if (declared < 132 || declared > size)
        return fail("profile size field does not match the file");
    // Class and spaces the engine cannot name are refused here, before any
    // of them is held as one of lcms2's enums.
    const std::uint32_t cls = ReadBE32(data + 12), space = ReadBE32(data + 16), pcs = ReadBE32(data + 20);
    if (!CmsIsKnownDeviceClass(cls) || !CmsIsKnownColorSpace(space) || !CmsIsKnownColorSpace(pcs)) {
        if (why)
            *why = !CmsIsKnownDeviceClass(cls)    ? "unknown device class " + CmsSignatureText(cls)
                   : !CmsIsKnownColorSpace(space) ? "unknown data colour space " + CmsSignatureText(space)
                                                  : "unknown connection space " + CmsSignatureText(pcs);
        return false;
    }
    const std::uint32_t count = ReadBE32(data + 128);
    // Bounding the count here also bounds the reservation and the pairwise search for duplicates
    // below.
    if (count > kMaxTagCount)
        return fail("too many tags");
    const std::uint64_t tableEnd = 132ull + 12ull * count;
    if (tableEnd > declared || tableEnd > headSize)
        return fail("tag table runs past the end of the profile");
    std::vector<CmsTagEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data + 132 + 12 * i;
        CmsTagEntry t{ReadBE32(e), ReadBE32(e + 4), ReadBE32(e + 8)};
        if (t.size == 0)
            return fail("empty tag");
        // The sum is formed in 64 bits, since in 32 bits an offset of 0xFFFFFFF0 and a size of
        // 0x20 would wrap to 0x10 and pass. Two tags may share the same bytes; only their
        // signatures must differ.
        if (t.offset < tableEnd || std::uint64_t(t.offset) + t.size > declared)
            return fail("tag offset or size outside the profile");
        for (const auto& seen : entries)
            if (seen.signature == t.signature)
                return fail("tag listed twice");
        const std::uint8_t* bytes = tagBytes(t);
        if (!bytes)
            return fail("tag offset or size outside the profile");
        if (!CountsFitTag(bytes, t.size))
            return fail("tag claims more records than it holds");
        entries.push_back(t);
    }
    // Handed over only once every tag has passed, so a failure leaves the caller's directory as it
    // was.
    if (directory)
        *directory = std::move(entries);
    return true;
}

// Reads the big-endian fields at their fixed offsets; d must hold at least 128 bytes.
IccProfileHeader DecodeHeader(const std::uint8_t* d)
{
    IccProfileHeader h{};
    h.size = ReadBE32(d);
    h.cmmType = ReadBE32(d + 4);
    h.version = ReadBE32(d + 8);
    h.deviceClass = ReadBE32(d + 12);
    h.colorSpace = ReadBE32(d + 16);
    h.connectionSpace = ReadBE32(d + 20);
    for (int i = 0; i < 6; ++i)
        h.dateTime[i] = ReadBE16(d + 24 + 2 * i);
    h.magic = ReadBE32(d + 36);
    h.platform = ReadBE32(d + 40);
    h.flags = ReadBE32(d + 44);
    h.manufacturer = ReadBE32(d + 48);
    h.model = ReadBE32(d + 52);
    h.attributes[0] = ReadBE32(d + 56);
    h.attributes[1] = ReadBE32(d + 60);
    h.renderingIntent = ReadBE32(d + 64);
    // The illuminant is signed fixed point, so the cast keeps negative values.
    for (int i = 0; i < 3; ++i)
        h.illuminant[i] = std::int32_t(ReadBE32(d + 68 + 4 * i));
    h.creator = ReadBE32(d + 80);
    std::memcpy(h.profileId, d + 84, 16);
    std::memcpy(h.reserved, d + 100, 28);
    return h;
}

// The size, the 'acsp' signature and the reserved bytes are not written, so d must already contain
// them, for instance from the profile being edited.
void EncodeHeaderFields(const IccProfileHeader& h, std::uint8_t* d)
{
    WriteBE32(d + 4, h.cmmType);
    WriteBE32(d + 8, h.version);
    WriteBE32(d + 12, h.deviceClass);
    WriteBE32(d + 16, h.colorSpace);
    WriteBE32(d + 20, h.connectionSpace);
    for (int i = 0; i < 6; ++i)
        WriteBE16(d + 24 + 2 * i, h.dateTime[i]);
    WriteBE32(d + 40, h.platform);
    WriteBE32(d + 44, h.flags);
    WriteBE32(d + 48, h.manufacturer);
    WriteBE32(d + 52, h.model);
    WriteBE32(d + 56, h.attributes[0]);
    WriteBE32(d + 60, h.attributes[1]);
    WriteBE32(d + 64, h.renderingIntent);
    for (int i = 0; i < 3; ++i)
        WriteBE32(d + 68 + 4 * i, std::uint32_t(h.illuminant[i]));
    WriteBE32(d + 80, h.creator);
    std::memcpy(d + 84, h.profileId, 16);
}

namespace {
// Closes the descriptor on every way out of the readers below. It must not be copied, or the same
// descriptor would be closed twice.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Repeats because read may return fewer bytes than asked for. Reaching the end early is still
// success, with the smaller count in *got; on failure *got is not set and errno tells the cause.
bool ReadAll(int fd, std::uint8_t* p, std::size_t n, std::size_t* got)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            break;
        done += std::size_t(r);
    }
    *got = done;
    return true;
}
} // namespace

// Reads a whole file of at most maxBytes. On failure out may already have been resized, so its
// contents are not to be used.
bool ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>* out,
                   std::string* why)
{
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
        if (why)
            *why = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the answer concerns the very file
    // being read. Directories and devices are refused because their size says nothing about their
    // content.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = "not a regular file: " + path.string();
        return false;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (std::uint64_t(st.st_size) > maxBytes) {
        if (why)
            *why = "file too large: " + path.string();
        return false;
    }
    out->resize(std::size_t(st.st_size));
    std::size_t got = 0;
    if (!ReadAll(f.fd, out->data(), out->size(), &got)) {
        if (why)
            *why = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // A file that shrank after its size was taken yields only the bytes really read.
    out->resize(got);
    return true;
}

// A file shorter than n still returns true with fewer bytes, so callers must look at out's size.
bool ReadFileHead(const std::filesystem::path& path, std::size_t n, std::vector<std::uint8_t>* out)
{
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0)
        return false;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out->resize(n);
    std::size_t got = 0;
    if (!ReadAll(f.fd, out->data(), n, &got))
        return false;
    out->resize(got);
    return true;
}

// The helper returns 0 for success and otherwise an error code, which becomes the text in why.
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size, std::string* why)
{
    const int err = SaveFileAtomically(path, data, size);
    if (err != 0 && why)
        *why = "cannot write " + path.string() + ": " + SaveErrorText(err);
    return err == 0;
}

} // namespace cms
