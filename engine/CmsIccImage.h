#pragma once
// The bytes of an ICC file: structural checks before Little CMS sees them,
// the header as native numbers, the tag directory, and safe file I/O.

#include "engine/CmsBase.h"
#include "engine/CmsTypes.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cms {

// Profiles larger than this are refused rather than read into memory.
constexpr std::size_t kMaxProfileBytes = 64u << 20;
// Little CMS refuses more tags than this; so do we, before parsing.
constexpr std::uint32_t kMaxTagCount = 100;

inline std::uint32_t ReadBE32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint16_t ReadBE16(const std::uint8_t* p)
{
    return std::uint16_t((p[0] << 8) | p[1]);
}
inline void WriteBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void WriteBE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

// Checks size, magic, the header's class and spaces (ones the engine knows),
// tag count and every tag's offset and size against the declared and the
// real size. On success fills the directory (file order).
// Never reads outside [data, data + size).
bool ValidateIccImage(const std::uint8_t* data, std::size_t size, std::vector<CmsTagEntry>* directory,
                      std::string* why);

// The same checks for an image given as its head (header and tag table,
// headSize bytes) and a reader of each tag's bytes (null: the tag is not
// there); size is the whole image's.
bool ValidateIccParts(const std::uint8_t* head, std::size_t headSize, std::size_t size,
                      const std::function<const std::uint8_t*(const CmsTagEntry&)>& tagBytes,
                      std::vector<CmsTagEntry>* directory, std::string* why);

// The 128-byte header with native numbers (data must hold >= 128 bytes).
IccProfileHeader DecodeHeader(const std::uint8_t* data);
// Writes the header's fields back in file order into data[0..127]; the size
// and magic fields are left as they are.
void EncodeHeaderFields(const IccProfileHeader& header, std::uint8_t* data);

// Reads a whole file, refusing files larger than maxBytes.
bool ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>* out,
                   std::string* why);
// Reads at most n bytes from the start of a file.
bool ReadFileHead(const std::filesystem::path& path, std::size_t n, std::vector<std::uint8_t>* out);
// Writes a file through a temporary file beside it and a rename, so readers
// never see a half-written file and the old file survives a failure; a link
// is followed to its file and a read-only file is refused (AtomicFile.h).
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size, std::string* why);

} // namespace cms
