#pragma once
// Base of the chunked image codecs: the file, the caller's data buffer and
// where the next chunk goes. Codec slots answer 1 (not supported) here.

#include "input/imageformats/FileHandle.h"

#include <cstddef>
#include <cstdint>

class FileFormat
{
public:
    virtual ~FileFormat() = default;
};

class ConFileFormat : public FileFormat
{
public:
    static constexpr int kNotSupported = 1;

    virtual int ReadHeader() { return kNotSupported; }
    virtual int BeginRead(void*, std::uint32_t) { return kNotSupported; }
    virtual int ReadNext(std::int16_t*) { return kNotSupported; }
    virtual int WriteHeader() { return kNotSupported; }
    virtual int BeginWrite(void*, std::uint32_t) { return kNotSupported; }
    virtual int WriteNext(std::int16_t*) { return kNotSupported; }
    // Set: every strip goes to the start of the buffer instead of following
    // the one before.
    virtual void SetStripsAtBufferStart(std::uint8_t flag) { m_stripsAtBufferStart = flag; }
    virtual std::uint8_t GetStripsAtBufferStart() { return m_stripsAtBufferStart; }

    // The names the codecs of the editor use for the same flag.
    void SetChunkBuffer(std::uint8_t flag) { SetStripsAtBufferStart(flag); }
    std::uint8_t IsChunkBuffer() { return GetStripsAtBufferStart(); }

    void SetIoBuffer(void* buffer) { m_ioBuffer = buffer; }
    void* GetIoBuffer() const { return m_ioBuffer; }
    void SetIoBufferSize(std::uint32_t size) { m_ioBufferSize = size; }
    std::uint32_t GetIoBufferSize() const { return m_ioBufferSize; }
    void SetReadOffset(std::int64_t offset) { m_readOffset = offset; }
    std::int64_t GetReadOffset() const { return m_readOffset; }

    FileHandle& File() { return m_file; }

protected:
    FileHandle m_file;
    std::uint32_t m_ioBufferSize = 0;
    void* m_ioBuffer = nullptr;
    std::uint8_t m_stripsAtBufferStart = 0;
    std::int64_t m_readOffset = 0;
};
