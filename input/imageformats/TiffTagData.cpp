/*
 * Answers narrow questions about a TIFF file without decoding its pixels. Both query functions
 * open the file anew through OpenTiffQuietly, read a few tags and let the TiffHandle close it on
 * return. Failures come back as empty results or small codes rather than as libtiff messages.
 */
#include "input/imageformats/TiffTagData.h"

#include <tiffio.h>

#include <sys/stat.h>

namespace {

constexpr std::uint32_t kTagIccProfile = 34675;
// An embedded profile larger than this is not a profile we can use.
constexpr std::uint32_t kMaxProfileBytes = 64u * 1024 * 1024;
// Given to libtiff as the limit for one allocation, so a damaged file cannot make it ask for more
// than 256 MiB at once.
constexpr tmsize_t kMaxTagAlloc = 256 * 1024 * 1024;

// Returning non-zero tells libtiff the message is dealt with, so the process-wide handler is not
// called as well.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

void TiffCloser::operator()(tiff* handle) const
{
    if (handle)
        TIFFClose(handle);
}

TiffHandle OpenTiffQuietly(const char* path, bool mapFile)
{
    if (!path || !*path)
        return nullptr;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTagAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    TIFF* tif = TIFFOpenExt(path, mapFile ? "r" : "rm", opts);
    // TIFFOpenExt has already copied what it needs, so the options are freed whether or not the
    // open worked.
    TIFFOpenOptionsFree(opts);
    return TiffHandle(tif);
}

std::vector<std::uint8_t> GetTiffTagData(const char* path, std::uint32_t tag, std::uint32_t* firstValue)
{
    if (firstValue)
        *firstValue = 0;
    const TiffHandle t = OpenTiffQuietly(path);
    if (!t)
        return {};
    std::uint32_t value = 0;
    std::vector<std::uint8_t> bytes;
    switch (tag) {
    case TIFFTAG_IMAGEWIDTH:
    case TIFFTAG_IMAGELENGTH: {
        std::uint32_t v = 0;
        if (TIFFGetField(t.get(), tag, &v) == 1)
            value = v;
        break;
    }
    case TIFFTAG_BITSPERSAMPLE: {
        // TIFFGetField writes through an untyped pointer, so this tag needs a 16-bit variable,
        // unlike the 32-bit sizes above.
        std::uint16_t v = 0;
        if (TIFFGetField(t.get(), tag, &v) == 1)
            value = v;
        break;
    }
    case kTagIccProfile: {
        std::uint32_t count = 0;
        void* data = nullptr;
        // data belongs to the handle, so the bytes are copied before t closes. An empty or
        // oversized profile looks like a missing one.
        if (TIFFGetField(t.get(), tag, &count, &data) == 1 && data && count > 0 && count <= kMaxProfileBytes) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes.assign(p, p + count);
            value = count;
        }
        break;
    }
    default:
        break;
    }
    if (firstValue)
        *firstValue = value;
    return bytes;
}

bool GetTiffColorSpace(const char* path, std::uint32_t* colorSpace, int* error)
{
    auto fail = [&](int code) {
        if (error)
            *error = code;
        return false;
    };
    if (error)
        *error = 0;
    struct stat st{};
    // Tested apart from the open, so that a path that cannot be looked up gives 1 and a file
    // libtiff refuses gives 2.
    if (!path || ::stat(path, &st) != 0)
        return fail(1);
    const TiffHandle t = OpenTiffQuietly(path);
    if (!t)
        return fail(2);
    std::uint16_t photometric = 0, samples = 0;
    if (TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
        TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) != 1)
        return fail(2);
    // A separated picture with, say, six inks matches no branch and gives error 3.
    std::uint32_t space = 0;
    if (photometric == PHOTOMETRIC_RGB)
        space = 0x52474220; // 'RGB '
    else if (photometric == PHOTOMETRIC_SEPARATED && samples == 4)
        space = 0x434D594B; // 'CMYK'
    else if (photometric == PHOTOMETRIC_CIELAB)
        space = 0x4C616220; // 'Lab '
    else
        return fail(3);
    if (colorSpace)
        *colorSpace = space;
    return true;
}
