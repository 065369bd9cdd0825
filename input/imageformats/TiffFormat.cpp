/*
 * Parses one TIFF directory and delivers its uncompressed pixels in chunks into a caller's buffer.
 * ReadHeader has to succeed first: it checks entries against a rule table, stores single values as
 * it meets them, and resolves the arrays once the whole directory has been seen. BeginRead then
 * fixes the chunk size and resets the progress counters, and repeated ReadNext calls advance them
 * until the image is complete. File access goes through ReadAt, which relies on the file length
 * that ReadHeader stored.
 */
#include "input/imageformats/TiffFormat.h"

#include "input/imageformats/ByteSwap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

enum : std::uint16_t
{
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kUndefined = 7,
    kSShort = 8,
};

// Accepted types as bit masks, and the required count (0: any).
struct TagRule
{
    std::uint16_t tag;
    std::uint16_t types;
    std::uint32_t count;
};

// Turns a type number into one bit, so a rule can accept several: T(kLong) | T(kShort) is 16 | 8 =
// 24. Types must be below 16 to fit the result.
constexpr std::uint16_t T(std::uint16_t type) { return static_cast<std::uint16_t>(1u << type); }

// Tags whose count depends on other entries, such as 258 and 273, carry 0 here; ReadHeader checks
// their counts when the directory is complete.
constexpr TagRule kTagRules[] = {
    {254, T(kLong), 1},
    {256, T(kLong) | T(kShort), 1},
    {257, T(kLong) | T(kShort), 1},
    {258, T(kShort), 0},
    {259, T(kShort), 1},
    {262, T(kShort), 1},
    {266, T(kShort), 1},
    {273, T(kLong) | T(kShort), 0},
    {274, T(kShort), 1},
    {277, T(kShort), 1},
    {278, T(kLong) | T(kShort), 1},
    {279, T(kLong) | T(kShort), 0},
    {282, T(kRational), 1},
    {283, T(kRational), 1},
    {284, T(kShort), 1},
    {296, T(kShort), 1},
    {317, T(kShort), 1},
    {322, T(kLong) | T(kShort), 1},
    {323, T(kLong) | T(kShort), 1},
    {324, T(kLong), 0},
    {325, T(kLong) | T(kShort), 0},
    {332, T(kShort), 1},
    {333, T(kAscii), 0},
    {334, T(kShort), 1},
    {336, T(kShort) | T(kByte), 0},
    {338, T(kShort), 0},
    {351, T(kByte), 0},
    {33723, T(kLong) | T(kByte), 0},
    {34377, T(kByte), 0},
};

const TagRule* FindRule(std::uint16_t tag)
{
    for (const TagRule& r : kTagRules)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

// Gives the bytes one value takes. The default also catches numbers that are not listed, so it is
// meant for entries whose type CheckEntry has matched against a rule.
std::uint32_t TypeSize(std::uint16_t type)
{
    switch (type) {
    case kShort:
    case kSShort:
        return 2;
    case kLong:
        return 4;
    case kRational:
        return 8;
    default:
        return 1;
    }
}

// Limits the counts of tags 258 and 338, and is tested before their values are loaded.
constexpr std::uint32_t kMaxArrayValues = 16;

} // namespace

// Converts between file and host order in either direction. The result depends on m_sameByteOrder,
// which ReadHeader sets from the first two bytes of the file before it swaps anything.
std::uint16_t TiffFormat::Swap16(std::uint16_t v) const
{
    return m_sameByteOrder ? v : static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

std::uint32_t TiffFormat::Swap32(std::uint32_t v) const { return m_sameByteOrder ? v : __builtin_bswap32(v); }

// Reads count bytes at an absolute position or fails. The end is computed in 64 bits, so a 32-bit
// offset close to 4 GB plus a count cannot wrap back below the file length.
int TiffFormat::ReadAt(std::int64_t offset, std::uint32_t count, void* destination)
{
    // The descriptor reads short at the end of the file without an error,
    // so the length is checked here: a lying offset is a failed read.
    if (offset < 0 || offset + std::int64_t(count) > m_fileLength)
        return kBadRead;
    if (m_file.SeekTo(offset) != FileHandle::kOk || m_file.Read(count, destination) != FileHandle::kOk)
        return kBadRead;
    return kOk;
}

// Refuses an entry whose type or count breaks its rule, so that ReadHeader can pick a value by tag
// without testing again. A tag below 254 fails the whole directory, while an unknown one from 254
// upwards passes and is ignored.
int TiffFormat::CheckEntry(const Entry& e) const
{
    if (e.tag < 254)
        return kBadDirectory;
    const TagRule* rule = FindRule(e.tag);
    if (!rule)
        return kOk; // a tag we do not use
    // The bound comes first because T shifts by the type and keeps only 16 bits.
    if (e.type >= 16 || !(rule->types & T(e.type)))
        return kBadDirectory;
    if (rule->count && e.count != rule->count)
        return kBadDirectory;
    return kOk;
}

// Widens an array to 32-bit values in host order. Data of up to 4 bytes sits in the entry itself,
// longer data at the file offset the entry holds: two SHORTs take 4 bytes and are inline, three
// take 6 and are read from the file.
int TiffFormat::ReadValues(const Entry& e, std::vector<std::uint32_t>& values)
{
    const std::uint32_t size = TypeSize(e.type);
    // An array cannot be longer than the file that holds it. Testing this before the resize keeps
    // a false count from requesting gigabytes.
    if (std::int64_t(e.count) * size > m_fileLength)
        return kBadDirectory;
    std::vector<std::uint8_t> raw;
    try {
        raw.resize(std::size_t(e.count) * size);
        values.resize(e.count);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (raw.size() <= 4) {
        std::memcpy(raw.data(), e.value, raw.size());
    } else {
        std::uint32_t offset;
        // This offset is already in host order, because ReadHeader swapped the field as one 32-bit
        // number when the data did not fit inline.
        std::memcpy(&offset, e.value, 4);
        if (ReadAt(offset, static_cast<std::uint32_t>(raw.size()), raw.data()) != kOk)
            return kBadDirectory;
    }
    for (std::uint32_t i = 0; i < e.count; ++i) {
        if (size == 2) {
            std::uint16_t v;
            std::memcpy(&v, raw.data() + i * 2, 2);
            // Inline SHORTs were swapped with the entry already.
            values[i] = raw.size() <= 4 ? v : Swap16(v);
        } else if (size == 4) {
            std::uint32_t v;
            std::memcpy(&v, raw.data() + i * 4, 4);
            values[i] = raw.size() <= 4 ? v : Swap32(v);
        } else {
            values[i] = raw[i];
        }
    }
    return kOk;
}

// Copies an entry's data as bytes, and what comes from an offset keeps the file's byte order.
// unitSize turns the count into a length: 10 LONGs with a unit of 4 are 40 bytes. A count of 0
// succeeds and leaves the blob as it was.
int TiffFormat::ReadBlob(const Entry& e, std::uint32_t unitSize, std::vector<std::uint8_t>& blob)
{
    if (e.count == 0)
        return kOk;
    const std::int64_t bytes = std::int64_t(e.count) * unitSize;
    if (bytes > m_fileLength)
        return kBadDirectory;
    try {
        blob.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (bytes <= 4) {
        std::memcpy(blob.data(), e.value, blob.size());
        return kOk;
    }
    std::uint32_t offset;
    std::memcpy(&offset, e.value, 4);
    return ReadAt(offset, static_cast<std::uint32_t>(bytes), blob.data()) == kOk ? kOk : kBadDirectory;
}

// A rational is two LONGs, 8 bytes, which never fit the entry's 4 value bytes, so the field is an
// offset in every case.
int TiffFormat::ReadRational(const Entry& e, std::uint32_t& numerator, std::uint32_t& denominator)
{
    std::uint32_t offset, pair[2];
    std::memcpy(&offset, e.value, 4);
    if (ReadAt(offset, 8, pair) != kOk)
        return kBadDirectory;
    numerator = Swap32(pair[0]);
    denominator = Swap32(pair[1]);
    return kOk;
}

// Works in stages: it reads and checks the entries, validates the combination of fields, then
// loads the strip or tile arrays and the resolutions. Members are assigned along the way, so after
// a failure they can hold part of a directory and must not be used for reading pixels.
int TiffFormat::ReadHeader()
{
    if (m_file.GetLength(&m_fileLength) != FileHandle::kOk)
        return kNotTiff;
    std::uint8_t head[8];
    if (ReadAt(0, 8, head) != kOk)
        return kNotTiff;
    if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return kNotTiff;
    // 'I' means little-endian and 'M' big-endian, so the orders agree when the two tests differ:
    // 'I' on a little-endian host gives true != false.
    m_sameByteOrder = (head[0] == 'I') != IsBigEndianHost();
    std::uint16_t magic;
    std::memcpy(&magic, head + 2, 2);
    if (Swap16(magic) != 42)
        return kNotTiff;
    std::uint32_t ifdOffset;
    std::memcpy(&ifdOffset, head + 4, 4);
    ifdOffset = Swap32(ifdOffset);

    std::uint16_t entryCount;
    if (ReadAt(ifdOffset, 2, &entryCount) != kOk)
        return kBadDirectory;
    entryCount = Swap16(entryCount);
    std::vector<std::uint8_t> raw;
    try {
        // Each entry takes 12 bytes, so 10 entries need 124 with the trailing offset. A 16-bit
        // entry count keeps this below 1 MB.
        raw.resize(std::size_t(entryCount) * 12 + 4);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // The entries and the next directory's offset, which is not followed.
    if (ReadAt(std::int64_t(ifdOffset) + 2, static_cast<std::uint32_t>(raw.size()), raw.data()) != kOk)
        return kBadDirectory;

    // Array entries are only remembered in the loop, since checking them needs values from other
    // tags. The pointers stay valid because entries gets its full size before the loop and does
    // not grow.
    const Entry* bitsPerSample = nullptr;
    const Entry* extraSamples = nullptr;
    const Entry* stripOffsets = nullptr;
    const Entry* stripByteCounts = nullptr;
    const Entry* tileOffsets = nullptr;
    const Entry* tileByteCounts = nullptr;
    const Entry* xResolution = nullptr;
    const Entry* yResolution = nullptr;
    std::vector<Entry> entries(entryCount);
    for (std::uint16_t i = 0; i < entryCount; ++i) {
        Entry& e = entries[i];
        const std::uint8_t* p = raw.data() + std::size_t(i) * 12;
        std::memcpy(&e.tag, p, 2);
        std::memcpy(&e.type, p + 2, 2);
        std::memcpy(&e.count, p + 4, 4);
        std::memcpy(e.value, p + 8, 4);
        e.tag = Swap16(e.tag);
        e.type = Swap16(e.type);
        e.count = Swap32(e.count);
        // How the value field is swapped depends on its packing. Up to four bytes stay as they
        // are, up to two SHORTs are swapped one by one, and the rest is a single 32-bit value or
        // offset. Swapping the SHORTs 1 and 2 as one LONG would make them 2 and 1.
        const bool byteValue = e.type == kByte || e.type == kAscii || e.type == kSByte || e.type == kUndefined;
        const bool shortValue = e.type == kShort || e.type == kSShort;
        if (byteValue && e.count <= 4) {
            // left as stored
        } else if (shortValue && e.count <= 2) {
            std::uint16_t halves[2];
            std::memcpy(halves, e.value, 4);
            halves[0] = Swap16(halves[0]);
            halves[1] = Swap16(halves[1]);
            std::memcpy(e.value, halves, 4);
        } else {
            std::uint32_t v;
            std::memcpy(&v, e.value, 4);
            v = Swap32(v);
            std::memcpy(e.value, &v, 4);
        }
        // Has to follow the swaps, as the rules compare tag, type and count in host order.
        if (int rc = CheckEntry(e))
            return rc;

        std::uint16_t short0;
        std::uint32_t long0;
        std::memcpy(&short0, e.value, 2);
        std::memcpy(&long0, e.value, 4);
        // A single SHORT lies in the first two value bytes on either kind of host. Taking it from
        // long0 would mix in the unused half.
        const std::uint32_t number = e.type == kShort ? short0 : long0;
        switch (e.tag) {
        case 256: m_width = number; break;
        case 257: m_length = number; break;
        case 259: m_compression = short0; break;
        case 262:
            // The values 0 and 1 imply one sample per pixel. With tags in ascending order, a 277
            // entry comes later and replaces this.
            m_photometric = short0;
            if (short0 == 0 || short0 == 1)
                m_samplesPerPixel = 1;
            break;
        case 266: m_fillOrder = short0; break;
        case 274: m_orientation = short0; break;
        case 277: m_samplesPerPixel = short0; break;
        case 284: m_planarConfig = short0; break;
        case 296: m_resolutionUnit = short0; break;
        case 317: m_predictor = short0; break;
        case 332: m_inkSet = short0; break;
        case 334: m_numberOfInks = short0; break;
        // While the layout is undecided, the first of these tags settles it: 278 selects strips,
        // 322 or 323 tiles. Dimensions of the other kind are ignored from then on.
        case 278:
            if (m_layout == kLayoutUndecided)
                m_layout = kLayoutStrips;
            if (m_layout == kLayoutStrips)
                m_rowsPerStrip = number;
            break;
        case 322:
        case 323:
            if (m_layout == kLayoutUndecided)
                m_layout = kLayoutTiles;
            if (m_layout == kLayoutTiles)
                (e.tag == 322 ? m_tileWidth : m_tileLength) = number;
            break;
        case 258: bitsPerSample = &e; break;
        case 338: extraSamples = &e; break;
        case 273: stripOffsets = &e; break;
        case 279: stripByteCounts = &e; break;
        case 324: tileOffsets = &e; break;
        case 325: tileByteCounts = &e; break;
        case 282: xResolution = &e; break;
        case 283: yResolution = &e; break;
        case 333:
        case 351:
        case 34377:
            // A blob needs only its own entry and the file length, so it can be loaded before the
            // rest of the directory is known.
            if (int rc = ReadBlob(e, 1, e.tag == 333 ? m_inkNames : e.tag == 351 ? m_privateBlob : m_photoshopBlob))
                return rc;
            break;
        case 33723:
            if (int rc = ReadBlob(e, e.type == kLong ? 4 : 1, m_iptcBlob))
                return rc;
            break;
        default: break;
        }
    }

    // Bits per sample: one value for every sample, all equal.
    if (!bitsPerSample || bitsPerSample->count != m_samplesPerPixel || bitsPerSample->count > kMaxArrayValues)
        return kBadDirectory;
    std::vector<std::uint32_t> values;
    if (int rc = ReadValues(*bitsPerSample, values))
        return rc;
    for (std::uint32_t v : values)
        if (v != values[0])
            return kBadDirectory;
    // Both counts can be 0, which leaves the list empty. The depth of 0 is then refused by every
    // case of the photometric switch below.
    m_bitsPerSample = static_cast<std::uint16_t>(values.empty() ? 0 : values[0]);

    if (extraSamples) {
        if (extraSamples->count > kMaxArrayValues)
            return kBadDirectory;
        if (int rc = ReadValues(*extraSamples, values))
            return rc;
        for (std::size_t i = 0; i < values.size(); ++i)
            m_extraSamples[i] = static_cast<std::uint16_t>(values[i]);
        m_extraSampleCount = static_cast<std::uint16_t>(values.size());
    }

    const bool sized = m_width != 0 && m_length != 0;
    // Each photometric value allows its own depths, compressions and sample counts. Compression
    // 32773 is accepted here for 5 and 8, so the header can be queried, but ReadNext answers
    // kBadRead for it.
    switch (m_photometric) {
    case 0:
    case 1:
        if (!(m_bitsPerSample == 4 || m_bitsPerSample == 8) || !sized)
            return kBadDirectory;
        if (m_compression != 1)
            return kBadCompression;
        break;
    case 2:
        if (m_bitsPerSample != 8 || !sized)
            return kBadDirectory;
        if (m_compression != 1)
            return kBadCompression;
        if (m_samplesPerPixel <= 2)
            return kBadDirectory;
        break;
    case 5:
    case 8:
        if (m_bitsPerSample != 8 || !sized)
            return kBadDirectory;
        if (m_compression != 1 && m_compression != 32773)
            return kBadCompression;
        // Value 5 needs at least four samples per pixel, value 8 exactly one or three.
        if (m_photometric == 5 ? m_samplesPerPixel <= 3 : (m_samplesPerPixel != 1 && m_samplesPerPixel != 3))
            return kBadDirectory;
        break;
    default:
        return kBadDirectory;
    }
    if (m_resolutionUnit < 1 || m_resolutionUnit > 3)
        return kBadDirectory;

    // No tag settled the layout, so the strip height follows from the number of offsets: 100 rows
    // in 3 strips give (100 + 2) / 3 = 34 rows each. Byte counts may be missing only if one strip
    // spans all rows.
    if (m_layout == kLayoutUndecided) {
        if (!stripOffsets)
            return kBadDirectory;
        m_layout = kLayoutStrips;
        // A count of 0 becomes 1 to keep the division valid; the count check further down still
        // refuses the empty list.
        const std::uint32_t n = stripOffsets->count ? stripOffsets->count : 1;
        m_rowsPerStrip = static_cast<std::uint32_t>((std::uint64_t(m_length) + n - 1) / n);
        if (!stripByteCounts && m_rowsPerStrip != m_length)
            return kBadDirectory;
    }
    if (m_layout == kLayoutStrips) {
        if (!stripOffsets || m_rowsPerStrip == 0)
            return kBadDirectory;
        // Rounds up because the last strip may be short: 100 rows at 34 per strip make 3. The
        // 64-bit sum matters for a huge m_rowsPerStrip such as 0xFFFFFFFF, which correctly gives
        // one strip.
        m_stripsPerImage = static_cast<std::uint32_t>((std::uint64_t(m_length) + m_rowsPerStrip - 1) / m_rowsPerStrip);
        const std::uint64_t planar = std::uint64_t(m_samplesPerPixel) * m_stripsPerImage;
        // With planar configuration 2, each sample has its own plane, so 3 samples in 4 strips may
        // list 12 entries as well as 4. ReadPlanarChunk tells the two forms apart by the size of
        // the list.
        auto countOk = [&](std::uint32_t count) {
            return count == m_stripsPerImage || (m_planarConfig == 2 && count == planar);
        };
        if (!countOk(stripOffsets->count) || (stripByteCounts && !countOk(stripByteCounts->count)))
            return kBadDirectory;
        if (int rc = ReadValues(*stripOffsets, m_stripOffsets))
            return rc;
        if (stripByteCounts) {
            if (int rc = ReadValues(*stripByteCounts, m_stripByteCounts))
                return rc;
        }
    } else {
        if (m_tileWidth == 0 || m_tileLength == 0 || !tileOffsets || !tileByteCounts)
            return kBadDirectory;
        // Tiles that cross the right or bottom edge count as whole ones: 1000 x 600 pixels in 256
        // x 256 tiles make 4 x 3 = 12. Since the total must equal a 32-bit entry count, the cast
        // below loses nothing.
        const std::uint64_t tiles = ((std::uint64_t(m_width) + m_tileWidth - 1) / m_tileWidth) *
                                    ((std::uint64_t(m_length) + m_tileLength - 1) / m_tileLength);
        if (tileOffsets->count != tiles || tileByteCounts->count != tiles)
            return kBadDirectory;
        m_tilesPerImage = static_cast<std::uint32_t>(tiles);
        if (int rc = ReadValues(*tileOffsets, m_tileOffsets))
            return rc;
        if (int rc = ReadValues(*tileByteCounts, m_tileByteCounts))
            return rc;
    }

    // The whole image is delivered into one buffer: it must be addressable.
    const std::uint64_t imageSize = std::uint64_t(m_width) * m_length * m_samplesPerPixel;
    // m_imageSize is kept in 32 bits, so a larger image is refused. 30000 x 30000 pixels with 3
    // samples are 2.7 billion bytes and still fit.
    if (imageSize > 0xFFFFFFFFu)
        return kBadDirectory;
    m_imageSize = static_cast<std::uint32_t>(imageSize);

    if (xResolution && ReadRational(*xResolution, m_xResNumerator, m_xResDenominator) != kOk)
        return kBadDirectory;
    if (yResolution && ReadRational(*yResolution, m_yResNumerator, m_yResDenominator) != kOk)
        return kBadDirectory;
    return kOk;
}

// Starts a pass over the pixels after a successful ReadHeader; calling it again restarts from the
// first strip or tile. size governs how much one ReadNext call reads, not how large the buffer is.
// The buffer must hold the whole image, except for strips with m_stripsAtBufferStart set, where
// one chunk is enough.
int TiffFormat::BeginRead(void* buffer, std::uint32_t size)
{
    if (size == 0 || !buffer)
        return kBadRead;
    m_buffer = static_cast<std::uint8_t*>(buffer);
    m_bufferPosition = 0;
    m_bytesDone = 0;
    m_tilesDone = 0;
    switch (m_layout) {
    case kLayoutStrips:
        if (m_stripOffsets.empty())
            return kBadDirectory;
        m_readOffset = m_stripOffsets[0];
        m_bytesPerCall = std::min(size, m_imageSize);
        if (m_planarConfig == 2) {
            // A planar chunk takes the same number of bytes from each plane, so it must be whole
            // pixels: 1000 bytes with 3 samples become 999.
            m_bytesPerCall -= m_bytesPerCall % m_samplesPerPixel;
            if (m_bytesPerCall == 0)
                return kBadRead; // less than one pixel per call never ends
        } else if (m_planarConfig != 1) {
            return kBadRead;
        }
        return kOk;
    case kLayoutTiles: {
        if (m_tileOffsets.empty())
            return kBadDirectory;
        m_readOffset = m_tileOffsets[0];
        const std::uint64_t tileBytes = std::uint64_t(m_tileWidth) * m_tileLength * m_samplesPerPixel;
        // Rounds size up to whole tiles, so a call makes progress even if size is smaller than one
        // tile. With 65536-byte tiles, 100000 bytes give 2 tiles per call. A size above the image
        // size takes all tiles in one call.
        m_tilesPerCall = m_imageSize < size ? m_tilesPerImage
                                            : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                  (size + tileBytes - 1) / tileBytes, m_tilesPerImage));
        return kOk;
    }
    default:
        return kBadDirectory;
    }
}

// Continues where the previous chunk ended, treating the strips as one run in the file from the
// first offset. The position moves only after a successful read.
int TiffFormat::ReadStripChunk(std::uint8_t* out, std::uint32_t count)
{
    if (int rc = ReadAt(m_readOffset, count, out))
        return rc;
    m_readOffset += count;
    return kOk;
}

// Reads an equal share of every plane and interleaves the shares into pixels. With 3 samples, 300
// bytes done and a count of 150, it takes 50 bytes from position 100 of each plane. The divisions
// are exact because BeginRead cut the chunk to whole pixels and the image size is a multiple of
// the sample count.
int TiffFormat::ReadPlanarChunk(std::uint8_t* out, std::uint32_t count)
{
    const std::uint32_t planeBytes = count / m_samplesPerPixel;
    const std::uint32_t planeDone = m_bytesDone / m_samplesPerPixel;
    std::vector<std::uint8_t> plane;
    try {
        plane.resize(planeBytes);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // If the list has only m_stripsPerImage offsets, entry i starts plane i. Otherwise the planes
    // follow one another in the list: with 4 strips per plane, plane 2 starts at entry 8.
    for (std::uint16_t i = 0; i < m_samplesPerPixel; ++i) {
        // Each plane is one run from its first strip.
        const std::size_t first = m_stripOffsets.size() == m_stripsPerImage ? i : std::size_t(i) * m_stripsPerImage;
        // The short form of the list can have fewer entries than there are samples, so the index
        // is tested before use.
        if (first >= m_stripOffsets.size())
            return kBadRead;
        if (int rc = ReadAt(std::int64_t(m_stripOffsets[first]) + planeDone, planeBytes, plane.data()))
            return rc;
        for (std::uint32_t k = 0; k < planeBytes; ++k)
            out[std::size_t(k) * m_samplesPerPixel + i] = plane[k];
    }
    return kOk;
}

// Reads the next tiles in file order and copies each to its place in the full image, leaving out
// the padding beyond the right and bottom edges. Unlike strips, tiles are placed by their index,
// so m_bufferPosition plays no part.
int TiffFormat::ReadTileChunk()
{
    const std::uint32_t tilesAcross = (m_width + m_tileWidth - 1) / m_tileWidth;
    const std::size_t tileRowBytes = std::size_t(m_tileWidth) * m_samplesPerPixel;
    const std::size_t tileBytes = tileRowBytes * m_tileLength;
    // The last call may have fewer tiles left than m_tilesPerCall.
    const std::uint32_t count = std::min(m_tilesPerCall, m_tilesPerImage - m_tilesDone);
    if (tileBytes > std::uint64_t(m_fileLength))
        return kBadRead; // tiles larger than the file cannot be there
    std::vector<std::uint8_t> tile;
    try {
        tile.resize(tileBytes);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    for (std::uint32_t t = 0; t < count; ++t) {
        if (int rc = ReadAt(m_readOffset, static_cast<std::uint32_t>(tileBytes), tile.data()))
            return rc;
        m_readOffset += static_cast<std::int64_t>(tileBytes);
        // Tiles are numbered row by row. In a grid 4 across with 256 x 256 tiles, index 5 is
        // column 1 of row 1, so x0 and y0 are both 256.
        const std::uint32_t index = m_tilesDone + t;
        const std::uint32_t x0 = (index % tilesAcross) * m_tileWidth;
        const std::uint32_t y0 = (index / tilesAcross) * m_tileLength;
        // Only columns inside the image are copied: at width 1000, the tile at x0 = 768
        // contributes 232.
        const std::uint32_t columns = std::min(m_tileWidth, m_width - x0);
        for (std::uint32_t r = 0; r < m_tileLength && y0 + r < m_length; ++r) {
            std::uint8_t* dst = m_buffer + (std::size_t(y0 + r) * m_width + x0) * m_samplesPerPixel;
            // The source steps by the full tile row, padding included, while the destination steps
            // by the image row.
            std::memcpy(dst, tile.data() + r * tileRowBytes, std::size_t(columns) * m_samplesPerPixel);
        }
    }
    m_tilesDone += count;
    return kOk;
}

// Delivers one chunk per call. *done stays 0 even for the call that brings the last pixels; the
// call after it reads nothing and sets 1. Callers therefore repeat until *done is set or an error
// comes back.
int TiffFormat::ReadNext(std::int16_t* done)
{
    if (!done || !m_buffer)
        return kBadRead;
    *done = 0;
    if (m_compression != 1)
        return kBadRead;
    if (m_layout == kLayoutTiles) {
        if (m_tilesDone >= m_tilesPerImage) {
            *done = 1;
            return kOk;
        }
        return ReadTileChunk();
    }
    if (m_layout != kLayoutStrips)
        return kBadRead;
    if (m_bytesDone >= m_imageSize) {
        *done = 1;
        return kOk;
    }
    const std::uint32_t count = std::min(m_bytesPerCall, m_imageSize - m_bytesDone);
    // With m_stripsAtBufferStart set, every chunk overwrites the one before, so the caller must
    // use it before the next call. Otherwise chunks are appended one after another.
    std::uint8_t* out = m_buffer + (m_stripsAtBufferStart ? 0 : m_bufferPosition);
    if (int rc = m_planarConfig == 2 ? ReadPlanarChunk(out, count) : ReadStripChunk(out, count))
        return rc;
    // Photometric 0 stores white as 0, so the bytes are inverted to match photometric 1: 0 becomes
    // 255.
    if (m_photometric == 0)
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(~out[i]);
    // Progress moves only after a successful read, so a failed chunk is not counted as delivered.
    m_bytesDone += count;
    m_bufferPosition += count;
    return kOk;
}

// Measures tiles or bytes, whichever the layout counts. Multiplying by 100.0 first keeps the
// division in floating point: 1 of 3 tiles gives about 33.3 instead of 0.
double TiffFormat::GetPercentDone() const
{
    if (m_compression != 1)
        return 0.0;
    if (m_layout == kLayoutTiles)
        return m_tilesPerImage ? 100.0 * m_tilesDone / m_tilesPerImage : 0.0;
    return m_imageSize ? 100.0 * m_bytesDone / m_imageSize : 0.0;
}

// Hands out the fraction as it is stored. The denominator can be 0, so test it before dividing.
int TiffFormat::GetXResolution(std::uint32_t* numerator, std::uint32_t* denominator) const
{
    if (!numerator || !denominator)
        return kEmpty;
    *numerator = m_xResNumerator;
    *denominator = m_xResDenominator;
    return kOk;
}

int TiffFormat::GetYResolution(std::uint32_t* numerator, std::uint32_t* denominator) const
{
    if (!numerator || !denominator)
        return kEmpty;
    *numerator = m_yResNumerator;
    *denominator = m_yResDenominator;
    return kOk;
}

// The array needs room for up to kMaxArrayValues entries, since ReadHeader refuses a longer list.
int TiffFormat::GetExtraSamples(std::uint16_t* values, std::uint16_t* count) const
{
    if (!values || !count)
        return kEmpty;
    std::copy(m_extraSamples, m_extraSamples + m_extraSampleCount, values);
    *count = m_extraSampleCount;
    return kOk;
}

// The destination must have room for blob.size() bytes. An empty blob answers kEmpty and leaves
// the destination untouched.
int TiffFormat::CopyBlob(const std::vector<std::uint8_t>& blob, void* destination)
{
    if (blob.empty() || !destination)
        return kEmpty;
    std::memcpy(destination, blob.data(), blob.size());
    return kOk;
}
