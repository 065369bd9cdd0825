/*
 * Turns integers, doubles and UTF-16 text into big-endian bytes and back. The writer appends to
 * one growing vector; the reader walks a caller-owned buffer, and its fixed-size and block reads
 * go through Need, which checks the length before the position moves. A failure sets m_ok to false
 * for good, so a caller may run a series of reads and test Ok() once at the end.
 */
#include "engine/CmsByteStream.h"

#include <cmath>
#include <cstring>

namespace cms {

void ByteWriter::U16(std::uint16_t v)
{
    m_bytes.push_back(std::uint8_t(v >> 8));
    m_bytes.push_back(std::uint8_t(v));
}

void ByteWriter::U32(std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        m_bytes.push_back(std::uint8_t(v >> s));
}

void ByteWriter::F64(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int s = 56; s >= 0; s -= 8)
        m_bytes.push_back(std::uint8_t(bits >> s));
}

void ByteWriter::Bytes(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void ByteWriter::Text16(const std::u16string& text)
{
    U32(std::uint32_t(text.size()));
    for (char16_t c : text)
        U16(std::uint16_t(c));
}

// Overwrites four bytes already written, for a value known only later; offset + 4 must not exceed
// Size().
void ByteWriter::PatchU32(std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[offset + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

bool ByteReader::Need(std::size_t n)
{
    // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + n could for a
    // huge n.
    if (!m_ok || n > m_size - m_pos) {
        m_ok = false;
        return false;
    }
    return true;
}

bool ByteReader::U8(std::uint8_t* v)
{
    if (!Need(1))
        return false;
    *v = m_data[m_pos++];
    return true;
}

bool ByteReader::U16(std::uint16_t* v)
{
    if (!Need(2))
        return false;
    *v = std::uint16_t((m_data[m_pos] << 8) | m_data[m_pos + 1]);
    m_pos += 2;
    return true;
}

bool ByteReader::U32(std::uint32_t* v)
{
    if (!Need(4))
        return false;
    *v = (std::uint32_t(m_data[m_pos]) << 24) | (std::uint32_t(m_data[m_pos + 1]) << 16) |
         (std::uint32_t(m_data[m_pos + 2]) << 8) | std::uint32_t(m_data[m_pos + 3]);
    m_pos += 4;
    return true;
}

bool ByteReader::I32(std::int32_t* v)
{
    std::uint32_t u = 0;
    if (!U32(&u))
        return false;
    *v = static_cast<std::int32_t>(u);
    return true;
}

bool ByteReader::F64(double* v)
{
    if (!Need(8))
        return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | m_data[m_pos + std::size_t(i)];
    m_pos += 8;
    std::memcpy(v, &bits, sizeof bits);
    // By now the position has moved and *v holds the value, so callers must go by the result.
    if (!std::isfinite(*v)) {
        m_ok = false;
        return false;
    }
    return true;
}

bool ByteReader::Bytes(std::size_t size, const std::uint8_t** data)
{
    if (!Need(size))
        return false;
    *data = m_data + m_pos;
    m_pos += size;
    return true;
}

bool ByteReader::Text16(std::u16string* text, std::size_t maxUnits)
{
    std::uint32_t n = 0;
    if (!U32(&n))
        return false;
    // Checking all n * 2 bytes first means the U16 calls below cannot fail, and a corrupt length
    // allocates nothing.
    if (n > maxUnits || !Need(std::size_t(n) * 2)) {
        m_ok = false;
        return false;
    }
    text->clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t c = 0;
        U16(&c);
        text->push_back(char16_t(c));
    }
    return true;
}

bool ByteReader::Skip(std::size_t size)
{
    if (!Need(size))
        return false;
    m_pos += size;
    return true;
}

} // namespace cms
