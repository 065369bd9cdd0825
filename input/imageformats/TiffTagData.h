#pragma once
// Single tags of a TIFF file read through libtiff, each with its own type,
// and the ICC colour space a TIFF's photometric interpretation stands for.
// libtiff's messages are silenced on the handle these open; the process-wide
// handlers are left alone.

#include <cstdint>
#include <memory>
#include <vector>

// Tag 256/257 (32-bit), 258 (16-bit, the first sample's) come back in
// *firstValue with no bytes; tag 34675 (ICC profile) comes back as its bytes
// with the byte count in *firstValue. Any other tag, a missing file or a
// missing tag gives no bytes and *firstValue 0. firstValue may be null.
std::vector<std::uint8_t> GetTiffTagData(const char* path, std::uint32_t tag, std::uint32_t* firstValue);

// 'RGB ' for photometric 2, 'CMYK' for photometric 5 with 4 samples, 'Lab '
// for photometric 8. error (may be null): 1 the file is missing, 2 it is not
// a TIFF or lacks photometric interpretation or samples per pixel, 3 any
// other photometric interpretation.
bool GetTiffColorSpace(const char* path, std::uint32_t* colorSpace, int* error);

struct tiff;
struct TiffCloser
{
    void operator()(tiff* handle) const;
};
using TiffHandle = std::unique_ptr<tiff, TiffCloser>;
// Opens a TIFF for reading ("r") with libtiff's messages kept off this
// handle; empty when it cannot be opened. Without mapFile, pixels are read
// with read calls instead of through a mapping of the file: a loader that
// copies every byte once into its own buffer then skips the page faults of
// the mapping, and libtiff reads uncompressed strips straight into the
// caller's buffer.
TiffHandle OpenTiffQuietly(const char* path, bool mapFile = true);
