/*
 * Writes a caller's pixel buffer to an uncompressed TIFF through libtiff. The setters only record
 * the format, the geometry and borrowed pointers to pixels and profile, so both buffers must stay
 * valid until WriteFile returns. WriteFile checks that state again, since a setter that returns
 * false may already have stored part of it, then fills a temporary file row by row and commits it
 * under the final name. Failures end as text in m_lastMessage.
 */
#include "input/imageformats/TiffSave.h"

#include "input/imageformats/TiffMessages.h"
#include "platform/AtomicFile.h"

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

struct FormatRow
{
    std::uint16_t photometric;
    std::uint16_t bits;
    std::uint16_t samples; // 0: from the call
    // 1 when the caller's pixels hold their bytes last sample first, such as B, G, R; WriteFile
    // then turns each pixel round.
    std::uint16_t reversed;
};

// Indexed by format - 1.
constexpr FormatRow kFormats[9] = {
    {PHOTOMETRIC_RGB, 8, 3, 0},       {PHOTOMETRIC_RGB, 8, 3, 1},       {PHOTOMETRIC_RGB, 16, 3, 0},
    {PHOTOMETRIC_SEPARATED, 8, 4, 0}, {PHOTOMETRIC_SEPARATED, 8, 4, 1}, {PHOTOMETRIC_SEPARATED, 16, 4, 0},
    {PHOTOMETRIC_RGB, 8, 4, 0},       {PHOTOMETRIC_SEPARATED, 8, 0, 0}, {PHOTOMETRIC_SEPARATED, 16, 0, 0},
};

} // namespace

// Formats 1 to 7 are fixed by kFormats and ignore channels and bits; 8 and 9 take both from the
// call. An unknown number changes nothing.
bool CTiffSave::SetPixelFormat(int format, int channels, int bits)
{
    if (format < 1 || format > 9)
        return false;
    const FormatRow& f = kFormats[format - 1];
    photometric = f.photometric;
    bitsPerSample = format >= 8 ? static_cast<std::uint16_t>(bits) : f.bits;
    samplesPerPixel = format >= 8 ? static_cast<std::uint16_t>(channels) : f.samples;
    bytesPerPixel = samplesPerPixel * bitsPerSample / 8;
    reversePixelBytes = f.reversed;
    pixelFormat = format;
    return true;
}

// Zeros are passed for channels and bits, so formats 8 and 9 end with bytesPerPixel 0 and a false
// result; such images go through SetChannelImage.
bool CTiffSave::SetImage(const void* pixelData, std::uint32_t w, std::uint32_t h, std::uint32_t rowStride, int format)
{
    if (!SetPixelFormat(format, 0, 0))
        return false;
    DetachImage();
    width = w;
    height = h;
    pixels = pixelData;
    // Computed in 64 bits, because 2,000,000,000 pixels of 3 bytes need 6,000,000,000 and would
    // wrap in 32. A stride of 0 asks for tightly packed rows; when that length does not fit, the
    // stride stays 0 and the final comparison fails.
    const std::uint64_t packed = std::uint64_t(w) * static_cast<std::uint32_t>(bytesPerPixel);
    if (rowStride == 0)
        rowStride = packed > UINT32_MAX ? 0 : static_cast<std::uint32_t>(packed);
    stride = rowStride;
    return bytesPerPixel > 0 && stride >= packed && packed > 0;
}

bool CTiffSave::SetChannelImage(const void* pixelData, std::uint32_t w, std::uint32_t h, std::uint32_t rowStride,
                                int channels, int bits)
{
    // Checked before anything is stored, so a call refused here leaves the previous image and
    // format in place.
    if ((bits != 8 && bits != 16) || channels < 1 || channels > kTiffSaveMaxChannels)
        return false;
    SetPixelFormat(bits == 8 ? 8 : 9, channels, bits);
    DetachImage();
    width = w;
    height = h;
    pixels = pixelData;
    const std::uint64_t packed = std::uint64_t(w) * static_cast<std::uint32_t>(bytesPerPixel);
    if (rowStride == 0)
        rowStride = packed > UINT32_MAX ? 0 : static_cast<std::uint32_t>(packed);
    stride = rowStride;
    return stride >= packed && packed > 0;
}

// Forgets the pixels without freeing them and hands the pointer back; format, resolution and
// profile stay set.
const void* CTiffSave::DetachImage()
{
    const void* old = pixels;
    pixels = nullptr;
    width = 0;
    height = 0;
    stride = 0;
    return old;
}

void CTiffSave::SetResolution(std::uint16_t unit, std::uint32_t xNum, std::uint32_t xDen, std::uint32_t yNum,
                              std::uint32_t yDen)
{
    resolutionUnit = unit;
    xResolutionNumerator = xNum;
    xResolutionDenominator = xDen;
    yResolutionNumerator = yNum;
    yResolutionDenominator = yDen;
}

// Keeps the pointer, not a copy, and returns the previous one. Null data switches embedding off,
// whatever size says.
const void* CTiffSave::SetIccProfile(const void* data, std::uint32_t size)
{
    const void* old = iccProfile;
    iccProfile = data;
    iccProfileSize = data ? size : 0;
    return old;
}

void CTiffSave::SetProgressCallback(ProgressCallback callback, std::intptr_t userData)
{
    progressCallback = callback;
    progressUserData = userData;
}

bool CTiffSave::WriteFile(const std::filesystem::path& path) { return WriteFile(path.c_str()); }

bool CTiffSave::WriteFile(const char* path)
{
    m_lastMessage.clear();
    if (!pixels) {
        m_lastMessage = "no image to write";
        return false;
    }
    if (!path || !*path) {
        m_lastMessage = "no file name";
        return false;
    }
    const std::uint64_t rowBytes = std::uint64_t(width) * static_cast<std::uint32_t>(bytesPerPixel);
    if (width == 0 || height == 0 || bytesPerPixel <= 0 || stride < rowBytes) {
        m_lastMessage = "the image has no rows to write or its rows are shorter than its width";
        return false;
    }
    if (xResolutionDenominator == 0 || yResolutionDenominator == 0) {
        m_lastMessage = "the resolution has a zero denominator";
        return false;
    }
    const float xRes = static_cast<float>(xResolutionNumerator) / static_cast<float>(xResolutionDenominator);
    const float yRes = static_cast<float>(yResolutionNumerator) / static_cast<float>(yResolutionDenominator);

    TiffMessageGuard quiet;
    // Without this, text left from an earlier failure could be reported for this save.
    TiffMessageGuard::ClearLastError();

    // Beside the file being saved (a link followed), never over a read-only
    // one; libtiff gets its own descriptor and closes it.
    CAtomicFile file;
    if (!file.Begin(path)) {
        m_lastMessage = std::string("cannot save the file: ") + SaveErrorText(file.Error());
        return false;
    }
    const int fd = ::dup(file.Fd());
    TIFF* tif = fd >= 0 ? TIFFFdOpen(fd, file.TempPath().c_str(), "w") : nullptr;
    if (!tif) {
        if (fd >= 0)
            ::close(fd);
        m_lastMessage = "cannot create the TIFF file";
        return false;
    }

    // TIFFSetField is variadic, so the compiler does not check that an argument has the type its
    // tag expects. The first refused tag stops the chain.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, resolutionUnit) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, xRes) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, yRes) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (ok && iccProfile && iccProfileSize)
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, iccProfileSize, iccProfile);

    std::vector<std::uint8_t> rowBuffer;
    // A failed allocation becomes ok = false, so the handle is still closed and the temporary file
    // dropped below.
    if (ok && reversePixelBytes) {
        try {
            rowBuffer.resize(rowBytes + 4);
        } catch (const std::bad_alloc&) {
            ok = false;
            m_lastMessage = "out of memory";
        }
    }
    bool cancelled = false;
    for (std::uint32_t row = 0; ok && row < height; ++row) {
        // Asked before each row with a zero-based index, so the last call carries height - 1.
        if (progressCallback &&
            !progressCallback(static_cast<std::int32_t>(row), static_cast<std::int32_t>(height), progressUserData)) {
            ok = false;
            cancelled = true;
            break;
        }
        // The offset is 64-bit: row 50,000 with a stride of 120,000 starts at byte 6,000,000,000.
        const auto* src = static_cast<const std::uint8_t*>(pixels) + std::uint64_t(row) * stride;
        std::uint8_t* line = const_cast<std::uint8_t*>(src); // written in host order: libtiff leaves it alone
        if (reversePixelBytes) {
            std::uint8_t* d = rowBuffer.data();
            const int n = bytesPerPixel;
            // Reverses the bytes within each pixel, not the pixels within the row: with n = 4,
            // d[0] takes src[3].
            for (std::uint32_t x = 0; x < width; ++x, src += n, d += n)
                for (int k = 0; k < n; ++k)
                    d[k] = src[n - 1 - k];
            line = rowBuffer.data();
        }
        if (TIFFWriteScanline(tif, line, row, 0) == -1)
            ok = false;
    }
    // TIFFClose returns nothing, so flushing first is what brings a late write error, such as a
    // full disk, into ok.
    if (ok && !TIFFFlush(tif))
        ok = false;
    TIFFClose(tif);

    // Commit waits until TIFFClose has finished with the temporary file, and runs only for a
    // complete picture.
    if (ok && !file.Commit()) {
        m_lastMessage = std::string("cannot replace the file: ") + SaveErrorText(file.Error());
        ok = false;
    }
    if (!ok) {
        file.Abort();
        // A message set above wins, then cancellation, then libtiff's error, then the general
        // sentence.
        if (m_lastMessage.empty())
            m_lastMessage = cancelled ? "cancelled" : TiffMessageGuard::LastError();
        if (m_lastMessage.empty())
            m_lastMessage = "the TIFF file could not be written";
    }
    return ok;
}
