/*
 * Decides from a TIFF's tags and strip tables whether its patches can be sampled, and reports the
 * first obstacle it meets. CheckTargetImage measures the file, opens it through libtiff with
 * messages muted, reads the tags and walks a chain of tests. PixelDataComplete comes last in that
 * chain because it relies on what the earlier tests have ruled out. IsOpenFault then sorts a
 * reported fault into one of two groups for the caller.
 */
#include "input/scan/TargetImageCheck.h"

#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace {

// As the reader: a header that lies about its size may not make libtiff
// allocate more than this at once.
constexpr tmsize_t kMaxLibtiffAlloc = 256 * 1024 * 1024;

struct TiffCloser
{
    void operator()(TIFF* t) const { TIFFClose(t); }
};

std::string CompressionName(std::uint16_t scheme)
{
    // A scheme that libtiff has no entry for is named by its number, so 40000 gives "scheme
    // 40000".
    if (const TIFFCodec* codec = TIFFFindCODEC(scheme); codec && codec->name)
        return codec->name;
    return "scheme " + std::to_string(scheme);
}

// Every strip must hold the rows it stands for, inside the file.
bool PixelDataComplete(TIFF* tif, std::uint32_t height, std::uintmax_t fileSize)
{
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (rowsPerStrip == 0 || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return false;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    // Rounds up: 100 rows at 32 per strip make (100 + 31) / 32 = 4 strips. The sum is 64-bit
    // because libtiff's default for rows per strip is the largest 32-bit number, which would make
    // a 32-bit sum wrap round.
    const std::uint32_t perPlane = std::uint32_t((std::uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip);
    // Separate colour planes each have their own run of strips, for instance 3 x 4 = 12, so the
    // count must be a multiple of one plane's.
    if (strips == 0 || perPlane == 0 || strips % perPlane != 0)
        return false;
    for (std::uint32_t i = 0; i < strips; ++i) {
        // The modulo starts again at row 0 for each plane. With 100 rows at 32 per strip, strip 3
        // starts at row 96 and needs only the 4 rows left.
        const std::uint64_t first = std::uint64_t(i % perPlane) * rowsPerStrip;
        const std::uint32_t rows = std::uint32_t(std::min<std::uint64_t>(rowsPerStrip, height - first));
        const std::uint64_t need = TIFFVStripSize64(tif, rows);
        // The offset is compared with the file size first, because the unsigned subtraction after
        // it would wrap for a strip that starts beyond the end.
        if (need == 0 || counts[i] < need || offsets[i] > fileSize || need > fileSize - offsets[i])
            return false;
    }
    return true;
}

} // namespace

bool IsOpenFault(TargetImageFault fault)
{
    // None gives false here too, so false alone does not mean that the image can be used.
    switch (fault) {
    case TargetImageFault::NotOpened:
    case TargetImageFault::Lzw:
    case TargetImageFault::Compressed:
    case TargetImageFault::Layout:
    case TargetImageFault::TooLarge: return true;
    default: return false;
    }
}

TargetImageCheck CheckTargetImage(const std::filesystem::path& path)
{
    // The fault starts as NotOpened, which is what the early returns below report.
    TargetImageCheck c;
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (ec)
        return c;
    // Declared before the TIFF handle, so it is destroyed after it and still covers TIFFClose.
    TiffMessageGuard quiet;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options)
        return c;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAlloc);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", options.get()));
    if (!tif)
        return c;
    TIFF* t = tif.get();

    std::uint16_t compression = COMPRESSION_NONE, photometric = 0, samples = 1, bits = 1,
                  orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // Photometric has no default, so its presence is kept apart: the initial 0 equals
    // PHOTOMETRIC_MINISWHITE and would pass a missing tag off as grey.
    const bool hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &c.height);
    TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);
    c.channels = samples;
    c.bits = bits;

    // The first match wins, so an LZW-compressed CMYK file is reported as Lzw. The strip test at
    // the end compares stored with unpacked sizes and subtracts from the height, so it needs the
    // compression, tile and zero-size tests before it.
    if (compression == COMPRESSION_LZW) {
        c.fault = TargetImageFault::Lzw;
    } else if (compression != COMPRESSION_NONE) {
        c.fault = TargetImageFault::Compressed;
        c.compression = CompressionName(compression);
    } else if (hasPhotometric && photometric == PHOTOMETRIC_SEPARATED) {
        c.fault = TargetImageFault::Cmyk;
    } else if (hasPhotometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        c.fault = TargetImageFault::Grey;
    } else if (!hasPhotometric || photometric != PHOTOMETRIC_RGB) {
        c.fault = TargetImageFault::OtherColours;
    } else if (samples != 3) {
        c.fault = TargetImageFault::ExtraChannels;
    } else if (bits != 8 && bits != 16) {
        c.fault = TargetImageFault::Depth;
    } else if (TIFFIsTiled(t) || (orientation >= ORIENTATION_TOPRIGHT && orientation <= ORIENTATION_BOTLEFT)) {
        c.fault = TargetImageFault::Layout;
    } else if (c.width == 0 || c.height == 0) {
        c.fault = TargetImageFault::NotOpened;
    } else if (c.width > kTiffMaxDimension || c.height > kTiffMaxDimension) {
        c.fault = TargetImageFault::TooLarge;
    } else if (!PixelDataComplete(t, c.height, fileSize)) {
        c.fault = TargetImageFault::CutShort;
    } else {
        c.fault = TargetImageFault::None;
    }
    return c;
}
