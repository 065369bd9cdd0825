#pragma once
// A file over a POSIX descriptor whose operations answer small error codes,
// used by the image codecs. The owner closes it; the destructor does not.

#include <cstdint>

class FileHandle
{
public:
    enum : int
    {
        kOk = 0,
        kSeekFailed = 9,
        kOpenFailed = 10,
        kReadFailed = 12,
        kWriteFailed = 13,
        kNotOpen = 14,
    };
    enum : std::int16_t
    {
        kFromStart = 0,
        kFromCurrent = 1,
        kFromEnd = 2,
    };
    static constexpr int kMaxPath = 255;

    FileHandle();
    ~FileHandle() = default;

    int GetDescriptor() const { return m_descriptor; }
    void SetDescriptor(int descriptor) { m_descriptor = descriptor; }
    // Paths longer than kMaxPath characters are refused with kOpenFailed.
    int SetPath(const char* path);
    int GetPath(char* buffer) const;
    int OpenPath(const char* path, int flags);
    int Close();
    int Read(std::uint32_t count, void* destination);
    int Write(std::uint32_t count, const void* source);
    int Seek(std::int16_t origin, std::int64_t offset);
    int SeekTo(std::int64_t offset);
    int Tell(std::int64_t* position);
    int GetLength(std::int64_t* length);
    static bool Exists(const char* path);

    // Read by the codecs built on top; nothing here changes it.
    std::int32_t m_state = 0;
    std::uint8_t m_reserved = 0;

private:
    char m_path[kMaxPath + 1];
    int m_descriptor = 0;
    int m_openFlags = 0;
};
