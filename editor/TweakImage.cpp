/*
 * Loads TIFF pictures into memory next to a pair of 24-bit bitmaps of the same size, and copies
 * embedded ICC profiles out of TIFF files. A load runs from LoadTiffFile, which opens the file, to
 * LoadTiff, which checks the tags and picks a pixel kind, then to Allocate and ReadRows. A failure
 * frees the picture and leaves its reason in m_loadFailure, from which LoadTiffFile chooses a
 * message. Pixel rows are stored bottom-up, and GetRow does that mapping for readers and writers
 * alike. Profile extraction is separate: it reads the tag's bytes, writes them to a file and may
 * then replace the description.
 */
#include "editor/TweakImage.h"

#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "editor/ProgressStack.h"
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffTagData.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// 72 pixels per inch: 72 / 0.0254 = 2834.6, rounded to 2835.
constexpr std::int32_t kPelsPerMeter = 2835;
constexpr std::uint32_t kTagIccProfile = 34675;

struct KindInfo
{
    std::int32_t bytesPerPixel;
    std::uint32_t colorSpace;
    std::int32_t engineFormat;
};

// Indexed by kind. Allocate and GetPixelFormat take kTweakLab8 as the highest valid index, so a
// row added after it also needs those tests changed.
constexpr KindInfo kKinds[] = {
    {3, kColourSpaceRgb, 8449},   // RGB 8
    {6, kColourSpaceRgb, 10497},  // RGB 16
    {4, kColourSpaceCmyk, 2050},  // CMYK 8
    {8, kColourSpaceCmyk, 27138}, // CMYK 16
    {3, kColourSpaceLab, 8456},   // Lab 8
};

// The wait cursor shows on the program's windows; without a running program
// or a window there is nothing to show it on (and changing it costs a round
// trip to the display).
class WaitCursor
{
public:
    // The decision is kept in m_on so that the destructor ends the busy cursor only if this object
    // began it, even if the windows have changed in between.
    WaitCursor() : m_on(wxTheApp != nullptr && wxTheApp->IsGUI() && !wxTopLevelWindows.empty())
    {
        if (m_on)
            wxBeginBusyCursor();
    }
    ~WaitCursor()
    {
        if (m_on)
            wxEndBusyCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};

// A resolution the physical size can be divided by.
double UsableResolution(float value)
{
    // Zero, negative, infinite and NaN values fall back to 72, so the division in LoadTiff gives a
    // finite size.
    return std::isfinite(value) && value > 0.0f ? static_cast<double>(value) : 72.0;
}

// Pops the progress levels a row loop pushed, on every way out.
class ProgressLevel
{
public:
    // The stack may be null. m_level then stays -1, and both Position and the destructor do
    // nothing.
    ProgressLevel(CProgressStack* stack, std::int32_t rows) : m_stack(stack)
    {
        if (m_stack)
            m_level = m_stack->Push(0, rows, 0);
    }
    ~ProgressLevel()
    {
        if (m_stack && m_level >= 0)
            m_stack->PopTo(m_level);
    }
    void Position(std::int32_t row)
    {
        if (m_stack && m_level >= 0)
            m_stack->SetPosition(row);
    }
    ProgressLevel(const ProgressLevel&) = delete;
    ProgressLevel& operator=(const ProgressLevel&) = delete;

private:
    CProgressStack* m_stack;
    int m_level = -1;
};

// The loader writes every byte of the rows it reads: asking for their pages
// in one call is far cheaper than a fault per page. Kernels without the call
// (before Linux 5.14) fault them in one by one as before.
void PrefaultForWriting(void* start, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Small ranges are left to ordinary page faults: with 4096-byte pages, anything under 65536
    // bytes. If sysconf fails, its -1 turns into a huge page size and this test returns as well.
    if (page == 0 || size < 16 * page)
        return;
    // The start is rounded up and the end down, so only pages lying wholly inside the range are
    // touched. With 4096-byte pages, start 5000 and size 100000 give 8192 to 102400.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(start) + size) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)size;
#endif
}

// Asks for the pages of the next block of rows before they are read, so a
// file that claims many rows but ends early costs no more than it holds.
class RowPrefault
{
public:
    // Takes the row size from the image, so it must be built after Allocate. Rows of 3000 bytes
    // give blocks of 4194304 / 3000 = 1398 rows; a row of 4 MiB or more leaves m_block at 1, so
    // the remainder in Before has a nonzero divisor.
    explicit RowPrefault(const CTweakImage& image)
        : m_image(image), m_rowBytes(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bytesPerPixel))
    {
        if (m_rowBytes > 0 && m_rowBytes < kBlockBytes)
            m_block = static_cast<std::int32_t>(kBlockBytes / m_rowBytes);
    }
    void Before(std::int32_t row)
    {
        // Acts only on the first row of a block, so a loop must go through the rows in order from
        // 0 for the blocks to be covered.
        if (row % m_block != 0)
            return;
        // The last block is cut off at the end of the picture.
        const std::int32_t last = std::min(m_image.height - 1, row + m_block - 1);
        // Rows are stored bottom-up: the block's last row has the lowest address.
        PrefaultForWriting(m_image.GetRow(last), static_cast<std::size_t>(last - row + 1) * m_rowBytes);
    }

private:
    static constexpr std::size_t kBlockBytes = 4u << 20;
    const CTweakImage& m_image;
    std::size_t m_rowBytes;
    std::int32_t m_block = 1;
};

} // namespace

// Makes a 24-bit bitmap and returns a handle the caller must attach or delete. stride and bits may
// be null; otherwise they are cleared first and filled only on success, so after a null result
// they hold 0 and null.
DibHandle CreateDib24(std::int32_t width, std::int32_t height, std::uint32_t* stride, std::uint8_t** bits)
{
    if (stride)
        *stride = 0;
    if (bits)
        *bits = nullptr;
    if (width <= 0 || height <= 0)
        return nullptr;
    const std::uint32_t rowBytes = DibStride(width, 24);
    // Multiplied in 64 bits, because the product of stride and height can pass 32 bits before it
    // is compared with the limit.
    if (rowBytes == 0 || static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height) > kTweakImageMaxBytes)
        return nullptr;
    DibInfoHeader h;
    h.biWidth = width;
    // A positive height makes the bitmap bottom-up, the same row order as the pixel memory.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = kDibRgb;
    h.biSizeImage = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height));
    h.biXPelsPerMeter = kPelsPerMeter;
    h.biYPelsPerMeter = kPelsPerMeter;
    void* memory = nullptr;
    DibHandle handle = DibCreateSection(h, &memory);
    if (!handle)
        return nullptr;
    if (stride)
        *stride = rowBytes;
    if (bits)
        *bits = static_cast<std::uint8_t*>(memory);
    return handle;
}

CTweakImage::CTweakImage() = default;

CTweakImage::~CTweakImage() { Free(); }

// Releases the pixels and both bitmaps. The bit pointers refer to the bitmaps' memory and so must
// be cleared with them. kind, bytesPerPixel, the sizes in millimetres and m_loadFailure are not
// touched.
void CTweakImage::Free()
{
    pixels.reset();
    beforeBitmap.DeleteObject();
    afterBitmap.DeleteObject();
    beforeBits = nullptr;
    afterBits = nullptr;
    bitmapStride = 0;
    width = 0;
    height = 0;
}

// Returns 1 with pixels and both bitmaps ready, or 0 with none of them. The previous picture is
// dropped before the arguments are checked, so it is lost even when the new size is refused.
int CTweakImage::Allocate(std::int32_t newKind, std::int32_t newWidth, std::int32_t newHeight)
{
    Free();
    widthMm = 0.0;
    heightMm = 0.0;
    kind = newKind;
    if (newKind < 0 || newKind > kTweakLab8 || newWidth <= 0 || newHeight <= 0)
        return 0;
    bytesPerPixel = kKinds[newKind].bytesPerPixel;
    const std::uint64_t count = static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(newHeight);
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(bytesPerPixel);
    // The pixel count has its own limit because the byte count can wrap: two sides of 2147483647
    // at 8 bytes per pixel come to about 2^65, more than 64 bits hold.
    if (count > kTweakImageMaxPixels || bytes > kTweakImageMaxBytes)
        return 0;
    pixels = MakeImageMemory(static_cast<std::size_t>(bytes));
    if (!pixels)
        return 0;
    width = newWidth;
    height = newHeight;
    std::uint32_t stride = 0;
    DibHandle before = CreateDib24(newWidth, newHeight, &stride, &beforeBits);
    // A handle that could not be attached does not belong to beforeBitmap, so Free would miss it
    // and it is deleted by hand.
    if (!before || !beforeBitmap.Attach(before, beforeBits)) {
        DibDeleteObject(before);
        Free();
        return 0;
    }
    DibHandle after = CreateDib24(newWidth, newHeight, &stride, &afterBits);
    // When the second bitmap fails, Free also releases the first one and the pixels.
    if (!after || !afterBitmap.Attach(after, afterBits)) {
        DibDeleteObject(after);
        Free();
        return 0;
    }
    bitmapStride = stride;
    return 1;
}

// Row 0 is the top of the picture and lies last in memory: with a height of 100, row 0 starts at
// 99 * rowBytes and row 99 at offset 0. A negative row gives the start of the whole block, and a
// row past the end gives null.
std::uint8_t* CTweakImage::GetRow(std::int32_t row) const
{
    if (!pixels || row >= height)
        return nullptr;
    if (row < 0)
        return pixels.get();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    return pixels.get() + static_cast<std::size_t>(height - row - 1) * rowBytes;
}

// source must hold width * bytesPerPixel bytes. A null source, an empty image or a row past the
// end is ignored.
void CTweakImage::SetRow(std::int32_t row, const void* source)
{
    std::uint8_t* target = GetRow(row);
    if (!target || !source)
        return;
    std::memcpy(target, source, static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel));
}

// Returns 0 and leaves the outputs unwritten when there are no pixels or the kind is out of range.
// Each output may be null.
int CTweakImage::GetPixelFormat(std::int32_t* bytes, std::uint32_t* colorSpace, std::int32_t* engineFormat) const
{
    if (!pixels || kind < 0 || kind > kTweakLab8)
        return 0;
    if (bytes)
        *bytes = kKinds[kind].bytesPerPixel;
    if (colorSpace)
        *colorSpace = kKinds[kind].colorSpace;
    if (engineFormat)
        *engineFormat = kKinds[kind].engineFormat;
    return 1;
}

// Null until Allocate has attached the bitmap, and again after Free. The object belongs to the
// image, so callers must not delete it.
CDibSection* CTweakImage::GetBeforeBitmap() { return beforeBitmap.GetSafeHandle() ? &beforeBitmap : nullptr; }

CDibSection* CTweakImage::GetAfterBitmap() { return afterBitmap.GetSafeHandle() ? &afterBitmap : nullptr; }

// Reads an already open TIFF and leaves closing it to the caller. The tags are checked before
// Allocate, so an unsupported file is turned away before any large memory is requested.
int CTweakImage::LoadTiff(tiff* tif)
{
    m_loadFailure = LoadFailure::kUnsupported;
    // Shared way out for failures: drops whatever has been loaded, records the reason and yields
    // the 0 that LoadTiff returns.
    auto fail = [this](LoadFailure why) {
        Free();
        m_loadFailure = why;
        return 0;
    };
    if (!tif)
        return fail(LoadFailure::kRead);
    std::uint32_t fileWidth = 0, fileHeight = 0;
    std::uint16_t bits = 0, photometric = 0, samples = 0;
    // These five tags are required; a file without one of them counts as unreadable.
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fileWidth) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fileHeight) != 1 ||
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1 || TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 1)
        return fail(LoadFailure::kRead);
    // The resolution tags are optional. TIFFGetField leaves a variable alone when its tag is
    // absent, so these starting values act as defaults.
    float xResolution = 72.0f, yResolution = 72.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);

    auto unsupported = [&] {
        ShowMessageId(IDS_TWEAK_TIFF_UNSUPPORTED);
        return fail(LoadFailure::kUnsupported);
    };
    if (bits % 8 != 0)
        return unsupported();
    const bool eightOrSixteen = bits == 8 || bits == 16;
    std::int32_t newKind = 0;
    switch (photometric) {
    case PHOTOMETRIC_RGB:
        if (samples != 3 || !eightOrSixteen)
            return unsupported();
        // A 16-bit RGB file also gets the 8-bit kind, as CMYK does below; ReadRows reduces the
        // samples. The 16-bit kinds are not chosen by this loader.
        newKind = kTweakRgb8;
        break;
    case PHOTOMETRIC_SEPARATED:
        if (samples != 4 || !eightOrSixteen)
            return unsupported();
        newKind = kTweakCmyk8;
        break;
    case PHOTOMETRIC_CIELAB:
        if (samples != 3 || bits != 8)
            return unsupported();
        newKind = kTweakLab8;
        break;
    default:
        return fail(LoadFailure::kUnsupported);
    }
    // Rows are read as interleaved samples; one plane per sample would give
    // a picture of the first plane only.
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    if (TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar) == 1 && planar != PLANARCONFIG_CONTIG)
        return fail(LoadFailure::kUnsupported);
    if (fileWidth == 0 || fileHeight == 0)
        return fail(LoadFailure::kRead);
    // Width and height are kept as signed 32-bit values, so larger ones must be refused before the
    // casts below.
    if (fileWidth > 0x7FFFFFFFu || fileHeight > 0x7FFFFFFFu)
        return fail(LoadFailure::kOutOfMemory);

    WaitCursor wait;
    if (!Allocate(newKind, static_cast<std::int32_t>(fileWidth), static_cast<std::int32_t>(fileHeight)))
        return fail(LoadFailure::kOutOfMemory);
    const int read = ReadRows(tif);
    if (read != 1)
        return fail(read == 2 ? LoadFailure::kOutOfMemory : LoadFailure::kRead);

    // Millimetres per resolution unit: 3000 pixels at 300 per inch give 3000 * 25.4 / 300 = 254
    // mm, and 1000 pixels at 100 per centimetre give 100 mm. With any other unit the resolution
    // has no physical meaning, so 72 per inch is assumed.
    double factor = 25.4;
    double xr = UsableResolution(xResolution), yr = UsableResolution(yResolution);
    if (unit == RESUNIT_CENTIMETER) {
        factor = 10.0;
    } else if (unit != RESUNIT_INCH) {
        xr = 72.0;
        yr = 72.0;
    }
    widthMm = width * factor / xr;
    heightMm = height * factor / yr;
    m_loadFailure = LoadFailure::kNone;
    return 1;
}

// 1 read, 0 a read failure, 2 memory refused.
int CTweakImage::ReadRows(tiff* tif)
{
    std::uint16_t bits = 0;
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1)
        return 0;
    const tmsize_t scanline = TIFFScanlineSize(tif);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    // The buffer is sized by scanline but read up to rowBytes, so a shorter scanline would be read
    // past its data. A longer one is accepted, as when 16-bit samples go to an 8-bit kind.
    if (scanline <= 0 || static_cast<std::uint64_t>(scanline) < rowBytes)
        return 0;
    const bool sixteenKind = kind == kTweakRgb16 || kind == kTweakCmyk16;
    // A 16-bit kind needs 16-bit samples; an 8-bit kind takes 8 or 16.
    if (sixteenKind ? bits != 16 : bits != 8 && bits != 16)
        return 0;
    // Allocated without exceptions so that a refusal becomes result 2, which LoadTiff reports as
    // out of memory and not as a damaged file.
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(scanline) + 8]);
    if (!row)
        return 2;
    ProgressLevel level(progress, height);
    RowPrefault prefault(*this);
    std::uint8_t* buffer = row.get();
    if (kind == kTweakLab8) {
        if (bytesPerPixel != 3)
            return 0;
        for (std::int32_t r = 0; r < height; ++r) {
            level.Position(r);
            prefault.Before(r);
            if (TIFFReadScanline(tif, buffer, static_cast<std::uint32_t>(r), 0) < 0)
                return 0;
            // The file's signed a* and b* become values offset by 128.
            for (std::int32_t x = 0; x < width; ++x) {
                // The sum is cut back to 8 bits, so -128 (stored as 128) becomes 0, 0 becomes 128
                // and -1 (stored as 255) becomes 127. The first byte, L*, needs no change.
                buffer[3 * x + 1] = static_cast<std::uint8_t>(buffer[3 * x + 1] + 128);
                buffer[3 * x + 2] = static_cast<std::uint8_t>(buffer[3 * x + 2] + 128);
            }
            SetRow(r, buffer);
        }
        return 1;
    }
    if (bits == 16 && !sixteenKind) {
        // libtiff hands samples over in host order: keep each one's high byte.
        const std::size_t samples = static_cast<std::size_t>(rowBytes);
        for (std::int32_t r = 0; r < height; ++r) {
            prefault.Before(r);
            if (TIFFReadScanline(tif, buffer, static_cast<std::uint32_t>(r), 0) < 0)
                return 0;
            // Converts within the one buffer. Going forward is what allows this: sample j is read
            // at 2 * j and written at j, so no unread sample is overwritten. A value of 0xABCD
            // leaves 0xAB.
            for (std::size_t j = 0; j < samples; ++j) {
                std::uint16_t v;
                std::memcpy(&v, buffer + 2 * j, 2);
                buffer[j] = static_cast<std::uint8_t>(v >> 8);
            }
            SetRow(r, buffer);
        }
        return 1;
    }
    // When a scanline is exactly one stored row, libtiff can write into the picture itself and the
    // copy through buffer is skipped.
    const bool direct = static_cast<std::uint64_t>(scanline) == rowBytes;
    std::uint32_t rowsPerStrip = 0;
    if (direct && !TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) == 1 &&
        rowsPerStrip == 1 && TIFFNumberOfStrips(tif) == static_cast<std::uint32_t>(height) &&
        static_cast<std::uint64_t>(TIFFStripSize(tif)) == rowBytes) {
        // A row per strip: each strip is decoded (or, uncompressed and
        // unmapped, read) straight into its row. libtiff reads a plain
        // strip there without looking at its byte count: one that claims
        // less than a row is a damaged file, not bytes from elsewhere.
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        for (std::int32_t r = 0; r < height; ++r) {
            level.Position(r);
            prefault.Before(r);
            if (compression == COMPRESSION_NONE &&
                TIFFGetStrileByteCount(tif, static_cast<std::uint32_t>(r)) < rowBytes)
                return 0;
            // A strip must decode to exactly one row; a short one would leave part of the row
            // unfilled and fails the load.
            if (TIFFReadEncodedStrip(tif, static_cast<std::uint32_t>(r), GetRow(r), static_cast<tmsize_t>(rowBytes)) !=
                static_cast<tmsize_t>(rowBytes))
                return 0;
        }
        return 1;
    }
    // General path for strips of several rows or scanlines longer than a stored row. A tiled file
    // fails at the first row, since TIFFReadScanline reads only stripped files.
    for (std::int32_t r = 0; r < height; ++r) {
        level.Position(r);
        prefault.Before(r);
        std::uint8_t* target = direct ? GetRow(r) : buffer;
        if (TIFFReadScanline(tif, target, static_cast<std::uint32_t>(r), 0) < 0)
            return 0;
        if (!direct)
            SetRow(r, buffer);
    }
    return 1;
}

// Opens path, loads it and shows a message on failure. The handle closes the file on return.
int CTweakImage::LoadTiffFile(const char* path)
{
    const TiffHandle tif = OpenTiffQuietly(path, false);
    if (tif && LoadTiff(tif.get()))
        return 1;
    // LoadTiff did not run, so the old picture is freed and the reason set here; otherwise
    // LoadTiff has done both.
    if (!tif) {
        Free();
        m_loadFailure = LoadFailure::kRead;
    }
    if (m_loadFailure == LoadFailure::kOutOfMemory)
        ShowMessageId(IDS_TWEAK_TIFF_OUT_OF_MEMORY, path ? path : "");
    else
        ShowMessageId(IDS_TWEAK_TIFF_OPEN_FAILED, path ? path : "");
    return 0;
}

// Returns a copy of a tag's raw data, empty if the file or tag cannot be read. count receives the
// size in bytes, not in elements, and is 0 on failure.
std::vector<std::uint8_t> ReadTiffTag(const char* path, std::uint32_t tag, std::uint32_t* count)
{
    if (count)
        *count = 0;
    const TiffHandle tif = OpenTiffQuietly(path);
    if (!tif)
        return {};
    const TIFFField* field = TIFFFindField(tif.get(), tag, TIFF_ANY);
    if (!field)
        return {};
    const void* data = nullptr;
    std::uint64_t elements = 0;
    if (TIFFFieldPassCount(field)) {
        // TIFFGetField writes the count through a pointer whose type it cannot check, so the
        // variable must have the width the field expects: 16 bits here, 32 bits below.
        if (TIFFFieldSetGetCountSize(field) == 2) {
            std::uint16_t n = 0;
            if (TIFFGetField(tif.get(), tag, &n, &data) != 1)
                return {};
            elements = n;
        } else {
            std::uint32_t n = 0;
            if (TIFFGetField(tif.get(), tag, &n, &data) != 1)
                return {};
            elements = n;
        }
    } else if (TIFFFieldDataType(field) == TIFF_ASCII) {
        const char* text = nullptr;
        if (TIFFGetField(tif.get(), tag, &text) != 1 || !text)
            return {};
        data = text;
        // The terminating zero is counted, so even an empty text gives one byte.
        elements = std::strlen(text) + 1;
    } else {
        // Fields that carry no count and are not text are not supported.
        return {};
    }
    const int elementSize = TIFFFieldSetGetSize(field);
    // Three 16-bit elements give 6 bytes. An element size of zero or less is taken as 1.
    const std::uint64_t bytes = elements * static_cast<std::uint64_t>(elementSize > 0 ? elementSize : 1);
    if (!data || bytes == 0 || bytes > 0xFFFFFFFFu)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(data);
    // data points to memory that libtiff owns and releases when tif closes, so the bytes must be
    // copied before returning.
    std::vector<std::uint8_t> out(p, p + bytes);
    if (count)
        *count = static_cast<std::uint32_t>(bytes);
    return out;
}

namespace {

// format's first "%s" takes value.
std::string FillFirstString(const std::string& format, const std::string& value)
{
    // Replaced by hand and not through printf, so other percent signs in format stay as text.
    // "Copy of %s" with "A" gives "Copy of A"; without a "%s", value is dropped.
    const std::size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + value + format.substr(at + 2);
}

} // namespace

// Writes the ICC profile embedded in a TIFF to profilePath, replacing an existing file, and
// returns 1 on success. With a null description the profile stays byte for byte as embedded.
// Otherwise its description is rewritten, and 1 also requires that step to succeed.
int ExtractEmbeddedProfile(const char* tiffPath, const char* profilePath, const char* description, int formatWithOwn)
{
    if (!tiffPath || !*tiffPath || !profilePath || !*profilePath)
        return 0;
    std::uint32_t count = 0;
    const std::vector<std::uint8_t> bytes = ReadTiffTag(tiffPath, kTagIccProfile, &count);
    if (bytes.empty())
        return 0;
    std::FILE* f = std::fopen(profilePath, "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may fail to reach the disk only at this point.
    if (std::fclose(f) != 0 || !written)
        return 0;
    if (!description)
        return 1;
    std::string text = description;
    // Here description is a pattern, and its first "%s" takes the profile's present description.
    // That is read back from the new file, so the file must be written and closed before this
    // step.
    if (formatWithOwn) {
        std::string own;
        GetProfileFileDescription(profilePath, own);
        text = FillFirstString(description, own);
    }
    return SUCCEEDED(WriteProfileDescription(profilePath, text.c_str(), nullptr)) ? 1 : 0;
}
