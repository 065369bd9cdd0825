#pragma once
// Big-endian writing and bounds-checked reading of the engine's private tag
// data. A reader never reads past its end: once a read fails, every later
// read fails too and Ok() says so.

#include <cstdint>
#include <string>
#include <vector>

namespace cms {

class ByteWriter
{
public:
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F64(double v);
    void Bytes(const void* data, std::size_t size);
    // Length (uint32) then UTF-16 code units.
    void Text16(const std::u16string& text);
    void PatchU32(std::size_t offset, std::uint32_t v);
    std::size_t Size() const { return m_bytes.size(); }
    std::vector<std::uint8_t>& Data() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

class ByteReader
{
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool U8(std::uint8_t* v);
    bool U16(std::uint16_t* v);
    bool U32(std::uint32_t* v);
    bool I32(std::int32_t* v);
    // Finite doubles only.
    bool F64(double* v);
    bool Bytes(std::size_t size, const std::uint8_t** data);
    bool Text16(std::u16string* text, std::size_t maxUnits);
    bool Skip(std::size_t size);
    std::size_t Remaining() const { return m_ok ? m_size - m_pos : 0; }
    std::size_t Position() const { return m_pos; }
    bool Ok() const { return m_ok; }

private:
    bool Need(std::size_t n);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace cms
