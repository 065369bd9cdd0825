/*
 * Stores and loads a little-endian byte stream with class tags before its objects, in memory or
 * through a sink or source callback. The typed writers go through WriteBytes; the readers go
 * through Need, which checks the remaining size, and then Fetch, which copies. Both directions
 * number classes and objects with m_mapCount, so a file must be read in the order it was written.
 * Fail keeps the first failure, after which reads fail and writes add no bytes.
 */
#include "viewer/model/ViewerArchive.h"

#include <algorithm>
#include <cstring>

namespace {

// A 16-bit tag precedes an object: 0xFFFF announces a new class, the high bit marks the index of a
// known class, and 0x7FFF says that a 32-bit index follows, marked by its own high bit.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
// The class library refuses more classes and objects than this in one file.
constexpr std::uint32_t kMaxMapCount = 0x3FFFFFFE;
// Bytes held back for a sink or read ahead from a source; blocks of this
// size and more go straight between the file and the caller's memory.
constexpr std::size_t kChunk = 64 * 1024;

} // namespace

// With no sink, the written bytes collect in m_out.
CViewerArchive::CViewerArchive() : m_storing(true) {}

CViewerArchive::CViewerArchive(Sink sink) : m_storing(true), m_sink(std::move(sink))
{
    m_out.reserve(kChunk);
}

// The bytes are not copied and must outlive the archive. Null data counts as size 0, so reading a
// field fails in Need before the pointer is used.
CViewerArchive::CViewerArchive(const std::uint8_t* data, std::size_t size)
    : m_storing(false), m_in(data), m_size(data ? size : 0)
{
}

CViewerArchive::CViewerArchive(Source source, std::size_t size)
    : m_storing(false), m_source(std::move(source)), m_size(m_source ? size : 0)
{
}

bool CViewerArchive::Fail(const std::string& reason)
{
    // Only the first reason is stored; the false result lets callers report and return in one
    // statement.
    if (!m_failed) {
        m_failed = true;
        m_error = reason;
    }
    return false;
}

void CViewerArchive::WriteBytes(const void* data, std::size_t size)
{
    if (!size || m_failed)
        return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Held bytes go out before the new block, which keeps the order. With 60,000 bytes held and
    // 10,000 arriving, the 60,000 are flushed and the 10,000 held; a block of 64 KiB or more that
    // meets this test goes directly to the sink after the flush.
    if (m_sink && m_out.size() + size > kChunk) {
        if (!Flush())
            return;
        if (size >= kChunk) {
            if (!m_sink(p, size))
                Fail("the file cannot be written");
            return;
        }
    }
    m_out.insert(m_out.end(), p, p + size);
}

bool CViewerArchive::Flush()
{
    if (m_failed)
        return false;
    // Without a sink the bytes stay in m_out and the call succeeds.
    if (m_sink && !m_out.empty()) {
        if (!m_sink(m_out.data(), m_out.size()))
            return Fail("the file cannot be written");
        m_out.clear();
    }
    return true;
}

void CViewerArchive::WriteUInt16(std::uint16_t v)
{
    // Built by shifts, low byte first, so the file does not depend on the machine's byte order:
    // 0x1234 becomes 34 12.
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    WriteBytes(b, 2);
}

void CViewerArchive::WriteUInt32(std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    WriteBytes(b, 4);
}

void CViewerArchive::WriteInt32(std::int32_t v) { WriteUInt32(static_cast<std::uint32_t>(v)); }

void CViewerArchive::WriteFloat(float v)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    WriteUInt32(u);
}

void CViewerArchive::WriteDouble(double v)
{
    std::uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    // Low half first, the order ReadDouble relies on.
    WriteUInt32(std::uint32_t(u));
    WriteUInt32(std::uint32_t(u >> 32));
}

void CViewerArchive::WriteText(const std::string& text)
{
    const std::size_t n = text.size();
    // The length takes a form that fits it: 254 is the single byte FE, 300 is FF 2C 01, and 70,000
    // is FF FF FF 70 11 01 00.
    if (n < 0xFF) {
        const std::uint8_t b = std::uint8_t(n);
        WriteBytes(&b, 1);
    } else {
        const std::uint8_t b = 0xFF;
        WriteBytes(&b, 1);
        // 0xFFFE is kept out of the 16-bit form because ReadText takes it as the UTF-16 mark; a
        // text of 65,534 bytes gets a 32-bit length.
        if (n < 0xFFFE) {
            WriteUInt16(std::uint16_t(n));
        } else {
            WriteUInt16(0xFFFF);
            WriteUInt32(std::uint32_t(n));
        }
    }
    WriteBytes(text.data(), n);
}

void CViewerArchive::WriteObjectClass(const std::string& className, std::uint16_t schema)
{
    const auto known = m_storedClasses.find(className);
    if (known == m_storedClasses.end()) {
        WriteUInt16(kNewClassTag);
        WriteUInt16(schema);
        WriteUInt16(std::uint16_t(className.size()));
        WriteBytes(className.data(), className.size());
        // Class and object each take a number. If the count stands at 1, the class gets 1 and its
        // object 2; the next object of that class is stored as tag 0x8001 and takes 3.
        m_storedClasses[className] = m_mapCount++;
    } else if (known->second < kBigObjectTag) {
        // Index 0x7FFF must not come here: with the class bit set it would read as 0xFFFF, a new
        // class.
        WriteUInt16(std::uint16_t(kClassTag | known->second));
    } else {
        WriteUInt16(kBigObjectTag);
        WriteUInt32(kBigClassTag | known->second);
    }
    ++m_mapCount; // the object itself
}

bool CViewerArchive::Need(std::size_t size, const char* what)
{
    if (m_failed)
        return false;
    if (m_storing)
        return Fail("the archive is for storing");
    if (size > Remaining())
        return Fail(std::string("the file ends inside ") + what);
    return true;
}

// Expects a prior Need for the same size. m_pos counts bytes handed out and m_pulled bytes asked
// of the source, so between successful reads they differ by what is still held in m_buffer. A read
// of 10 bytes with 4 held copies the 4, refills the buffer and copies the other 6.
bool CViewerArchive::Fetch(void* data, std::size_t size)
{
    if (!size)
        return true;
    auto* out = static_cast<std::uint8_t*>(data);
    if (m_in) {
        std::memcpy(out, m_in + m_pos, size);
        m_pos += size;
        return true;
    }
    m_pos += size;
    const std::size_t held = std::min(size, m_buffer.size() - m_bufferPos);
    if (held)
        std::memcpy(out, m_buffer.data() + m_bufferPos, held);
    m_bufferPos += held;
    out += held;
    size -= held;
    if (!size)
        return true;
    // What Need let through lies inside the file: a source that cannot give
    // it (the file shrank, a read error) fails the archive.
    if (size >= kChunk) {
        // The buffer is used up at this point, so going around it keeps the bytes in order.
        m_pulled += size;
        return m_source(out, size) || Fail("the file cannot be read");
    }
    // Stops at the end of the file, yet covers the requested size, because Need has accepted the
    // read.
    const std::size_t ahead = std::min(kChunk, m_size - m_pulled);
    m_buffer.resize(ahead);
    m_bufferPos = 0;
    m_pulled += ahead;
    if (!m_source(m_buffer.data(), ahead)) {
        m_buffer.clear();
        return Fail("the file cannot be read");
    }
    std::memcpy(out, m_buffer.data(), size);
    m_bufferPos = size;
    return true;
}

bool CViewerArchive::ReadBytes(void* data, std::size_t size)
{
    return Need(size, "a field") && Fetch(data, size);
}

bool CViewerArchive::ReadUInt16(std::uint16_t& v)
{
    std::uint8_t b[2];
    if (!ReadBytes(b, 2))
        return false;
    v = std::uint16_t(b[0] | b[1] << 8);
    return true;
}

bool CViewerArchive::ReadUInt32(std::uint32_t& v)
{
    std::uint8_t b[4];
    if (!ReadBytes(b, 4))
        return false;
    v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return true;
}

bool CViewerArchive::ReadInt32(std::int32_t& v)
{
    std::uint32_t u = 0;
    if (!ReadUInt32(u))
        return false;
    v = static_cast<std::int32_t>(u);
    return true;
}

bool CViewerArchive::ReadFloat(float& v)
{
    std::uint32_t u = 0;
    if (!ReadUInt32(u))
        return false;
    std::memcpy(&v, &u, 4);
    return true;
}

bool CViewerArchive::ReadDouble(double& v)
{
    std::uint32_t lo = 0, hi = 0;
    if (!ReadUInt32(lo) || !ReadUInt32(hi))
        return false;
    const std::uint64_t u = std::uint64_t(hi) << 32 | lo;
    std::memcpy(&v, &u, 8);
    return true;
}

bool CViewerArchive::ReadText(std::string& text)
{
    std::uint8_t b = 0;
    if (!ReadBytes(&b, 1))
        return false;
    std::uint32_t n = b;
    if (b == 0xFF) {
        std::uint16_t w = 0;
        if (!ReadUInt16(w))
            return false;
        n = w;
        if (w == 0xFFFE)
            return Fail("a text is stored as UTF-16, which sessions never hold");
        if (w == 0xFFFF) {
            if (!ReadUInt32(n))
                return false;
            if (n == 0xFFFFFFFFu)
                return Fail("a text is longer than a session can hold");
        }
    }
    // Tested before the resize, so a damaged length cannot cause an allocation larger than the
    // rest of the file.
    if (!Need(n, "a text"))
        return false;
    text.resize(n);
    return Fetch(text.data(), n);
}

// Mirrors WriteObjectClass and accepts just the class and schema the caller names. m_mapCount must
// advance as it did when storing, or later indexes would name the wrong class.
bool CViewerArchive::ReadObjectClass(const std::string& className, std::uint16_t schema)
{
    std::uint16_t tag = 0;
    if (!ReadUInt16(tag))
        return false;
    std::string name;
    std::uint16_t storedSchema = 0;
    if (tag == kNewClassTag) {
        std::uint16_t length = 0;
        if (!ReadUInt16(storedSchema) || !ReadUInt16(length))
            return false;
        if (length == 0 || length > 64)
            return Fail("a class name of " + std::to_string(length) + " characters");
        name.resize(length);
        if (!Need(length, "a class name") || !Fetch(name.data(), length))
            return false;
        if (m_mapCount >= kMaxMapCount)
            return Fail("too many objects");
        m_loadedClasses[m_mapCount++] = {name, storedSchema};
    } else {
        std::uint32_t index = 0;
        if (tag == kBigObjectTag) {
            if (!ReadUInt32(index))
                return false;
            // Without the high bit the number refers to an object, not a class.
            if (!(index & kBigClassTag))
                return Fail("a reference to an earlier object where a new object belongs");
            index &= ~kBigClassTag;
        } else if (tag & kClassTag) {
            index = tag & ~kClassTag;
        } else {
            return Fail(tag == 0 ? "an empty object where an item belongs"
                                 : "a reference to an earlier object where a new object belongs");
        }
        // Objects take numbers too, so an index may fall on one; the map holds just the numbers
        // given to classes.
        const auto known = m_loadedClasses.find(index);
        if (known == m_loadedClasses.end())
            return Fail("a class index " + std::to_string(index) + " that names no class");
        name = known->second.first;
        storedSchema = known->second.second;
    }
    if (name != className)
        return Fail("a " + name + " where a " + className + " belongs");
    if (storedSchema != schema)
        return Fail("a " + name + " of schema " + std::to_string(storedSchema) + " instead of " +
                    std::to_string(schema));
    if (m_mapCount >= kMaxMapCount)
        return Fail("too many objects");
    ++m_mapCount;
    return true;
}
