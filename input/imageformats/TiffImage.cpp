/*
 * Serves the stored rows of a TIFF out of one shared buffer. Opening by path, from memory or with
 * a ready handle ends in Attach, which refuses layouts it cannot serve, fills the public geometry
 * fields, provides a buffer and lets DeriveModes choose between caching whole strips and caching
 * single rows. GetRow, GetPixel and RenderRgb all go through GetRowPointer, which has ReadStrip or
 * ReadScanline fill the buffer unless the wanted part is already there. A returned row pointer
 * therefore holds only until the next read or buffer change.
 */
#include "input/imageformats/TiffImage.h"

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The closing end pops the dictionary that the preamble of WritePostScript leaves open, so the two
// texts must stay paired.
constexpr char kTrailerText[] = "% Print the page.\n\n% Restore original environment.\n\nend % TheImageDict\n";

// libtiff may not make a single allocation larger than this for one image;
// a lying header then fails instead of asking for gigabytes.
constexpr tmsize_t kMaxLibtiffAlloc = 256 * 1024 * 1024;

// Copies at most what is left after the position, so a read across the end comes back short: with
// 1000 bytes and the position at 990, a request for 64 returns 10 and the next one 0.
tmsize_t StreamRead(thandle_t h, void* dst, tmsize_t n)
{
    auto* s = static_cast<MemoryStream*>(h);
    if (!s || !s->data || n <= 0)
        return 0;
    const std::uint64_t avail = s->size - std::min(s->position, s->size);
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), avail);
    if (count == 0)
        return 0;
    std::memcpy(dst, s->data + s->position, count);
    s->position += static_cast<std::uint32_t>(count);
    return static_cast<tmsize_t>(count);
}

// The image is opened read-only: nothing may write into the caller's bytes.
tmsize_t StreamWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t StreamSeek(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<MemoryStream*>(h);
    if (!s || !s->data)
        return 0;
    // Relative offsets may be negative; the result stays within the data.
    const std::int64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : 0;
    // A negative step arrives as a huge unsigned offset and regains its sign here. With the
    // position at 10, SEEK_CUR by -20 gives -10, which the clamp below turns into 0.
    const std::int64_t delta = static_cast<std::int64_t>(offset);
    std::int64_t pos = 0;
    // An absolute offset is compared unsigned before the cast; otherwise one beyond the signed
    // range would turn negative and land at the start instead of the end.
    if (whence != SEEK_CUR && whence != SEEK_END)
        pos = static_cast<std::int64_t>(std::min<std::uint64_t>(offset, s->size));
    else if (__builtin_add_overflow(base, delta, &pos))
        pos = delta < 0 ? 0 : s->size;
    pos = std::clamp<std::int64_t>(pos, 0, s->size);
    s->position = static_cast<std::uint32_t>(pos);
    return s->position;
}

// The record is freed by its owner, the image, after the handle is closed.
int StreamClose(thandle_t) { return 0; }

toff_t StreamSize(thandle_t h)
{
    auto* s = static_cast<MemoryStream*>(h);
    return s ? s->size : 0;
}

// Returning 0 tells libtiff that no mapping is available, so it fetches the data through
// StreamRead and StreamSeek.
int StreamMap(thandle_t, void**, toff_t*) { return 0; }

void StreamUnmap(thandle_t, void*, toff_t) {}

// Holds the options for one open call and frees them on every return path.
struct OpenOptions
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    OpenOptions()
    {
        if (opts)
            TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibtiffAlloc);
    }
    ~OpenOptions() { TIFFOpenOptionsFree(opts); }
};

} // namespace

// The result of Open is dropped, so a refused file shows only as a null handle. LZW is still off
// at this point: to read such a file, construct without a path, call SetAllowLzw(true), then Open.
CTiffImage::CTiffImage(const char* path) : trailerText(kTrailerText) { Open(path); }

CTiffImage::~CTiffImage()
{
    Close();
    FreeBuffer();
}

void CTiffImage::SetProgressCallback(ProgressCallback callback, std::intptr_t userData)
{
    progressCallback = callback;
    progressUserData = userData;
}

bool CTiffImage::ReportProgress(std::int32_t value)
{
    // With no callback set the answer is to go on.
    return !progressCallback || progressCallback(value, progressUserData);
}

// The current image is closed first, even when the path is null, which then returns 0 with nothing
// open. 14 means libtiff could not open the file; other results come from Attach.
int CTiffImage::Open(const char* path)
{
    Close();
    if (!path)
        return 0;
    OpenOptions o;
    TIFF* tif = TIFFOpenExt(path, "r", o.opts);
    if (!tif)
        return 14;
    return Attach(tif, true);
}

int CTiffImage::Open(const std::filesystem::path& path) { return Open(path.c_str()); }

// The bytes are not copied: they must stay valid and unchanged until Close. Sizes above 32 bits
// are refused because MemoryStream keeps its size and position in 32 bits.
int CTiffImage::OpenMemory(const void* data, std::size_t size)
{
    Close();
    if (!data || size > UINT32_MAX)
        return 14;
    auto stream = std::unique_ptr<MemoryStream>(new (std::nothrow) MemoryStream);
    if (!stream)
        return 14;
    stream->data = static_cast<const std::uint8_t*>(data);
    stream->size = static_cast<std::uint32_t>(size);
    stream->position = 0;
    OpenOptions o;
    TIFF* tif = TIFFClientOpenExt("Memory", "r", stream.get(), StreamRead, StreamWrite, StreamSeek, StreamClose,
                                  StreamSize, StreamMap, StreamUnmap, o.opts);
    if (!tif)
        return 14;
    // Moving the pointer leaves the record at the address libtiff holds as client data. It must be
    // in m_stream before Attach, which recognises it there and keeps it through its own Close.
    m_stream = std::move(stream);
    return Attach(tif, true);
}

// Closes the refused image before passing the code on; a handle that is not owned stays open for
// its owner.
int CTiffImage::Fail(int code)
{
    Close();
    return code;
}

int CTiffImage::Attach(TIFF* tif, bool takeOwnership)
{
    // Close would drop a stream that belongs to the handle being attached.
    std::unique_ptr<MemoryStream> keep;
    if (m_stream && tif && TIFFClientdata(tif) == m_stream.get())
        keep = std::move(m_stream);
    Close();
    m_stream = std::move(keep);
    top = 0;
    left = 0;
    if (!tif)
        return 21;
    // Set before the first check, so that Fail closes an owned handle whichever check refuses it.
    handle = tif;
    ownsHandle = takeOwnership;

    std::uint16_t v16 = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v16);
    compression = v16;
    if (compression != COMPRESSION_NONE && !(compression == COMPRESSION_LZW && allowLzw))
        return Fail(49);

    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    width = w;
    height = h;
    std::uint16_t bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v16))
        photometric = v16;
    std::uint16_t spp = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    samplesPerPixel = spp;
    float res = 0.0f;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &res))
        xResolution = res;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &res))
        yResolution = res;

    // Samples must fill whole bytes, since rows and pixels are addressed by byte: 8 bits give 1
    // byte, 16 give 2, while 1, 4 or 12 bits are refused.
    if (bits == 0 || bits % 8 != 0)
        return Fail(5);
    if (bits > 64)
        return Fail(49);
    bytesPerSample = static_cast<std::uint16_t>(bits / 8);
    // Bounds are 16-bit: refuse what would wrap rather than serve part of it.
    if (width == 0 || height == 0 || width > kTiffMaxDimension || height > kTiffMaxDimension)
        return Fail(23);
    right = static_cast<std::int16_t>(width);
    bottom = static_cast<std::int16_t>(height);

    // Separated images are told apart by ink count alone, and counts outside 4 to 8 are refused
    // with 83. Photometric values not listed still open, but with colourSpace 0, which RenderRgb
    // refuses.
    colourSpace = 0;
    switch (photometric) {
    case PHOTOMETRIC_RGB:
        colourSpace = kColourSpaceRgb;
        break;
    case PHOTOMETRIC_SEPARATED:
        switch (samplesPerPixel) {
        case 4: colourSpace = kColourSpaceCmyk; break;
        case 5: colourSpace = kColourSpace5Clr; break;
        case 6: colourSpace = kColourSpace6Clr; break;
        case 7: colourSpace = kColourSpace7Clr; break;
        case 8: colourSpace = kColourSpace8Clr; break;
        default: return Fail(83);
        }
        break;
    case PHOTOMETRIC_CIELAB:
        colourSpace = kColourSpaceLab;
        break;
    default:
        break;
    }

    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 2 && orientation <= 4)
        return Fail(49);

    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &v16))
        resolutionUnit = v16;
    v16 = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &v16);
    planarConfig = v16;
    if (samplesPerPixel == 0 || samplesPerPixel > kTiffMaxSamples)
        return Fail(49);
    // The limits checked above keep these products in range: 32 samples of 8 bytes make 256 bytes
    // per pixel, and 32767 such pixels make a row of 8388352 bytes.
    bytesPerPixel = static_cast<std::uint16_t>(samplesPerPixel * bytesPerSample);

    // isTiled stays set after this refusal, so later read calls that test it first answer 4.
    isTiled = TIFFIsTiled(tif) != 0;
    if (isTiled)
        return Fail(49);

    currentStrip = -1;
    lastRequestedRow = 0;
    currentScanline = -1;
    stripCount = TIFFNumberOfStrips(tif);
    // Rows are handed out as width x bytesPerPixel bytes; libtiff must agree
    // (a subsampled or packed layout would not).
    scanlineSize = width * bytesPerPixel;
    // For separate planes libtiff reports the line of one plane. An RGB image 100 pixels wide with
    // 8-bit samples must give 300 bytes interleaved but 100 in planes.
    const tmsize_t libtiffLine = TIFFScanlineSize(tif);
    const std::uint64_t expectLine =
        planarConfig == PLANARCONFIG_SEPARATE ? std::uint64_t(width) * bytesPerSample : scanlineSize;
    if (libtiffLine <= 0 || static_cast<std::uint64_t>(libtiffLine) != expectLine)
        return Fail(49);
    if (planarConfig != PLANARCONFIG_CONTIG && planarConfig != PLANARCONFIG_SEPARATE)
        return Fail(49);

    // The extra byte is needed because DeriveModes wants the buffer strictly larger than a row. A
    // larger buffer set earlier is kept, which is what lets strips of several rows be cached
    // whole. AllocateBuffer already derives the modes here, but without a strip table; they are
    // derived again once the table is known.
    if (!buffer) {
        AllocateBuffer(scanlineSize + 1);
    } else if (ownsBuffer && bufferSize < scanlineSize + 1) {
        FreeBuffer();
        AllocateBuffer(scanlineSize + 1);
    }
    if (!buffer)
        return Fail(2);

    std::uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    rowsPerStrip = rps;
    stripByteCounts = nullptr;
    std::uint64_t* counts = nullptr;
    // From here on a nonzero result leaves the image attached, unlike the exits through Fail
    // above.
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) {
        DeriveModes();
        stripMode = false;
        return 1;
    }
    // The array belongs to libtiff and lives only as long as the handle, so Close clears this
    // pointer.
    stripByteCounts = counts;
    DeriveModes();

    // The first strip or row is read at once, so unreadable data at the start shows in the result
    // of opening and the first row is already cached.
    if (stripMode)
        return ReadStrip(0);
    if (scanlineMode)
        return ReadScanline(0);
    return 0;
}

// The last strip may be short: with 100 rows and 30 per strip, strip 3 starts at row 90 and holds
// 10, and strip 4 would hold 0. The product is taken in 64 bits because rowsPerStrip can be as
// large as 4294967295.
std::uint32_t CTiffImage::RowsInStrip(std::uint32_t index) const
{
    const std::uint64_t first = std::uint64_t(index) * rowsPerStrip;
    if (first >= height)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerStrip, height - first));
}

// Depends on the buffer size and the strip fields, so it has to run again whenever either changes.
// Both modes can be on together; GetRowPointer then prefers strips.
void CTiffImage::DeriveModes()
{
    scanlineMode = scanlineSize < bufferSize;
    stripMode = compression != COMPRESSION_LZW;
    if (!handle || isTiled || !stripByteCounts || stripCount == 0 || rowsPerStrip == 0)
        stripMode = false;
    // Strips cached whole only when they hold plain interleaved rows laid
    // out as the strip count says, and fit the buffer by their byte counts
    // and by the rows they must hold.
    if (stripMode && planarConfig != PLANARCONFIG_CONTIG)
        stripMode = false;
    if (stripMode) {
        // A file stored as one strip may give 4294967295 rows per strip, hence the cap at the
        // height. For 100 rows, 30 per strip gives (100 + 29) / 30 = 4 strips, and the capped case
        // gives 1.
        const std::uint64_t rps = std::min<std::uint64_t>(rowsPerStrip, height);
        const std::uint64_t expected = (std::uint64_t(height) + rps - 1) / rps;
        if (expected != stripCount || rps * scanlineSize > bufferSize)
            stripMode = false;
    }
    for (std::uint32_t i = 0; stripMode && i < stripCount; ++i)
        if (stripByteCounts[i] >= bufferSize)
            stripMode = false;
}

// The buffer and the geometry fields survive, so the next image can reuse the buffer. Clearing the
// cached indexes keeps it from being served the old image's rows.
int CTiffImage::Close()
{
    currentStrip = -1;
    currentScanline = -1;
    lastRequestedRow = 0;
    rowsPerStrip = 0;
    stripMode = false;
    scanlineMode = false;
    colourSpace = 0;
    stripByteCounts = nullptr;
    // The handle goes before the stream record, because libtiff may still call back with that
    // record while closing.
    if (handle && ownsHandle)
        TIFFClose(handle);
    handle = nullptr;
    m_stream.reset();
    return 0;
}

// Only Attach looks at this flag, so it has to be set before opening. It stays set for later
// images.
CTiffImage& CTiffImage::SetAllowLzw(bool allow)
{
    allowLzw = allow;
    return *this;
}

// Replaces the buffer, so earlier row pointers become invalid and nothing counts as cached. A
// larger size can switch an open image from single rows to whole strips.
int CTiffImage::AllocateBuffer(std::uint32_t size)
{
    if (ownsBuffer)
        delete[] buffer;
    buffer = nullptr;
    bufferSize = size;
    ownsBuffer = true;
    currentStrip = -1;
    currentScanline = -1;
    buffer = new (std::nothrow) std::uint8_t[size ? size : 1];
    if (!buffer) {
        bufferSize = 0;
        return 2;
    }
    // Without an image there is no layout to judge; Attach derives the modes when one is opened.
    if (!handle || isTiled)
        return 0;
    DeriveModes();
    return 0;
}

// The modes are left as they are; strip and row reads check for the missing buffer and return 21
// until a new one is allocated.
int CTiffImage::FreeBuffer()
{
    if (ownsBuffer)
        delete[] buffer;
    buffer = nullptr;
    bufferSize = 0;
    ownsBuffer = false;
    currentStrip = -1;
    currentScanline = -1;
    return 0;
}

// Results: 0 read or already cached, 4 tiled, 23 no such strip, 74 strip mode off, 21 no handle or
// buffer, 1 the data could not be read in full.
int CTiffImage::ReadStrip(std::uint32_t index)
{
    if (isTiled)
        return 4;
    if (index >= stripCount)
        return 23;
    if (!stripMode)
        return 74;
    if (!handle || !buffer || !bufferSize || !rowsPerStrip)
        return 21;
    if (static_cast<std::int64_t>(index) == currentStrip)
        return 0;
    // The strip must deliver every row it stands for; a short or lying
    // strip is an error, never a row of stale bytes.
    const tmsize_t need = static_cast<tmsize_t>(RowsInStrip(index)) * scanlineSize;
    if (need <= 0 || static_cast<std::uint64_t>(need) > bufferSize)
        return 1;
    const tmsize_t got = TIFFReadEncodedStrip(handle, index, buffer, need);
    if (got < need)
        return 1;
    currentStrip = index;
    firstRowOfStrip = static_cast<std::uint32_t>(std::uint64_t(index) * rowsPerStrip);
    return 0;
}

int CTiffImage::ReadScanline(std::uint32_t row)
{
    if (isTiled)
        return 4;
    if (row >= height)
        return 23;
    if (!scanlineMode)
        return 74;
    if (!handle || !buffer || !bufferSize)
        return 21;
    if (static_cast<std::int64_t>(row) == currentScanline)
        return 0;
    // The read overwrites the buffer, so the old row is forgotten first; a read that fails halfway
    // then cannot leave it marked as cached.
    currentScanline = -1;
    if (planarConfig == PLANARCONFIG_CONTIG) {
        if (TIFFReadScanline(handle, buffer, row, 0) < 0)
            return 1;
    } else if (planarConfig == PLANARCONFIG_SEPARATE) {
        // Callers want interleaved pixels: read each plane, then interleave.
        const std::size_t planeBytes = std::size_t(width) * bytesPerSample;
        try {
            m_planeRow.resize(planeBytes);
        } catch (const std::bad_alloc&) {
            return 2;
        }
        for (std::uint16_t s = 0; s < samplesPerPixel; ++s) {
            if (TIFFReadScanline(handle, m_planeRow.data(), row, s) < 0)
                return 1;
            // Each plane starts at its own sample and steps a whole pixel. With 8-bit RGB, plane 1
            // fills bytes 1, 4, 7 and so on.
            std::uint8_t* dst = buffer + std::size_t(s) * bytesPerSample;
            const std::uint8_t* src = m_planeRow.data();
            for (std::uint32_t x = 0; x < width; ++x, dst += bytesPerPixel, src += bytesPerSample)
                std::memcpy(dst, src, bytesPerSample);
        }
    } else {
        return 0;
    }
    currentScanline = row;
    return 0;
}

const std::uint8_t* CTiffImage::GetRowPointer(std::uint32_t row)
{
    if (isTiled || !handle || row < static_cast<std::uint32_t>(top) || row >= static_cast<std::uint32_t>(bottom))
        return nullptr;
    if (stripMode) {
        // Strip mode guarantees a nonzero rowsPerStrip. With 30 rows per strip, row 65 lies in
        // strip 2, which starts at row 60, so the pointer is 5 rows into the buffer.
        if (ReadStrip(row / rowsPerStrip) != 0)
            return nullptr;
        return buffer + std::size_t(row - firstRowOfStrip) * scanlineSize;
    }
    if (scanlineMode) {
        if (ReadScanline(row) != 0)
            return nullptr;
        return buffer;
    }
    return nullptr;
}

const std::uint8_t* CTiffImage::GetRow(std::uint32_t row)
{
    if (!handle || row >= static_cast<std::uint32_t>(bottom))
        return nullptr;
    if (compression == COMPRESSION_LZW) {
        // LZW decodes forward only: walk up to the row, from 0 when going back.
        if (row != lastRequestedRow && row != lastRequestedRow + 1) {
            // After row 10, a request for 14 passes through 10 to 13 first, while a request for 5
            // starts over and passes through 0 to 4. Rows passed on the way are read only to move
            // the decoder along.
            std::uint32_t from = row < lastRequestedRow ? 0 : lastRequestedRow;
            for (std::uint32_t r = from; r < row; ++r)
                if (!GetRowPointer(r))
                    return nullptr;
        }
        lastRequestedRow = row;
    }
    return GetRowPointer(row);
}

// Copies the pixel as stored, so the destination needs room for bytesPerPixel bytes. Right and
// bottom are exclusive.
int CTiffImage::GetPixel(std::int32_t column, std::int32_t row, void* destination)
{
    if (!destination)
        return 21;
    if (column < left || column >= right || row < top || row >= bottom)
        return 23;
    if (isTiled)
        return 4;
    const std::uint8_t* p = GetRowPointer(static_cast<std::uint32_t>(row));
    if (!p)
        return 1;
    std::memcpy(destination, p + std::size_t(column) * bytesPerPixel, bytesPerPixel);
    return 0;
}

// Scales by picking the nearest earlier source pixel, without blending. The source rectangle is
// stretched over the clip rectangle; the destination rectangle only says where the clip lies in
// the memory given.
int CTiffImage::RenderRgb(void* destination, const TiffRect& dr, int bitsPerPixel, std::ptrdiff_t stride,
                          const TiffRect& sr, const TiffRect& clip)
{
    if (colourSpace != kColourSpaceRgb || samplesPerPixel < 3)
        return 83;
    if (!buffer || !bufferSize || !handle || !destination)
        return 21;
    if (clip.top < dr.top || clip.left < dr.left || clip.bottom > dr.bottom || clip.right > dr.right ||
        sr.top < top || sr.left < left || sr.bottom > bottom || sr.right > right)
        return 23;
    if (isTiled)
        return 4;
    if (bitsPerPixel < 16)
        return 8;
    if (!stripMode && !scanlineMode)
        return 74;
    // A source 100 wide over a clip 200 wide gives a step of 0.5, so each pixel is used twice. An
    // empty rectangle gives 0, infinity or NaN, and nothing is drawn.
    const double xStep = double(sr.right - sr.left) / double(clip.right - clip.left);
    const double yStep = double(sr.bottom - sr.top) / double(clip.bottom - clip.top);
    if (!(xStep > 0.0) || !(yStep > 0.0) || std::isinf(xStep) || std::isinf(yStep))
        return 0;
    int pixelBytes = 0;
    switch (bitsPerPixel) {
    case 16: pixelBytes = 2; break;
    case 24: pixelBytes = 3; break;
    case 32: pixelBytes = 4; break;
    default: return 0;
    }
    // The most significant byte of a 16-bit sample in host (little-endian) order.
    const std::size_t hi = bytesPerSample == 2 ? 1 : 0;
    const std::size_t sampleStep = bytesPerSample;
    const std::size_t rowBytes = std::size_t(clip.right - clip.left) * pixelBytes;

    // The destination points at the top left of its rectangle. A clip 2 rows down and 5 pixels in
    // starts at 2 * stride + 15 with 24 bits per pixel.
    auto* dstRow = static_cast<std::uint8_t*>(destination) + stride * (clip.top - dr.top) +
                   std::ptrdiff_t(clip.left - dr.left) * pixelBytes;
    std::int32_t srcRow = sr.top;
    double yAcc = 0.0;
    for (std::int32_t y = clip.top; y < clip.bottom && srcRow < bottom;) {
        // Rounding of the steps never carries the source past its rectangle.
        const std::int32_t useRow = std::min<std::int32_t>(srcRow, sr.bottom - 1);
        const std::uint8_t* row = GetRowPointer(static_cast<std::uint32_t>(useRow));
        if (!row)
            return 1;
        std::int32_t sx = sr.left;
        double xAcc = 0.0;
        std::uint8_t* d = dstRow;
        for (std::int32_t x = clip.left; x < clip.right; ++x, d += pixelBytes) {
            const std::uint8_t* p = row + std::size_t(std::min<std::int32_t>(sx, sr.right - 1)) * bytesPerPixel;
            const std::uint8_t r = p[hi], g = p[sampleStep + hi], b = p[2 * sampleStep + hi];
            // 16-bit output packs five bits per channel with red on top: 255, 128, 0 becomes 31 <<
            // 10 | 16 << 5 | 0 = 0x7E00. Wider output is written blue first, and the fourth byte
            // of a 32-bit pixel is not set.
            if (pixelBytes == 2) {
                const std::uint16_t v =
                    static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                std::memcpy(d, &v, 2);
            } else {
                d[0] = b;
                d[1] = g;
                d[2] = r;
            }
            // The whole part of the sum moves the source and the fraction carries over: a step of
            // 2.5 from column 0 uses columns 0, 2, 5, 7 and 10.
            xAcc += xStep;
            if (xAcc >= 1.0) {
                const double whole = std::floor(xAcc);
                sx += static_cast<std::int32_t>(whole);
                xAcc -= whole;
            }
        }
        yAcc += yStep;
        ++y;
        dstRow += stride;
        // When enlarging, output rows that fall on the same source row are copied from the one
        // just drawn instead of being scaled again.
        while (y < clip.bottom && yAcc < 1.0) {
            std::memcpy(dstRow, dstRow - stride, rowBytes);
            yAcc += yStep;
            ++y;
            dstRow += stride;
        }
        const double whole = std::floor(yAcc);
        srcRow += static_cast<std::int32_t>(whole);
        yAcc -= whole;
    }
    return 0;
}
