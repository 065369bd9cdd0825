/*
 * Loads a TIFF or a plain RGB bitmap into one packed, bottom-up pixel block and allocates two
 * 24-bit sections of the same size beside it. ReadTiff picks a layout from the tags, lets Create
 * allocate everything, then has ReadScanlines fill the block. CheckStrips decides there whether
 * rows come straight from the file through ReadStoredRows or one by one through libtiff; both
 * routes convert with StoreRow unless the stored row already matches. GetRow holds the top-down to
 * bottom-up mapping that both routes rely on. The block and the sections belong to the object, and
 * a new Create or Free invalidates pointers handed out earlier.
 */
#include "viewer/model/ImageData.h"

#include <tiffio.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Written into both axes of the section headers, whatever the image's own resolution; the physical
// size is kept apart in m_widthMm and m_heightMm.
constexpr std::int32_t kDibPelsPerMeter = 2835;

struct LayoutInfo
{
    std::int32_t bytesPerPixel;
    std::uint32_t colorSpace; // 0: none
    std::int32_t format;      // 0: none
};

// Indexed directly by the ImageLayout values, so the order here must follow those constants. A
// format of 0 makes GetEngineFormat refuse the layout.
constexpr LayoutInfo kLayouts[] = {
    {3, CmsSig("RGB "), CmsPixelFormat::Rgb8},
    {4, 0, 0},
    {6, CmsSig("RGB "), CmsPixelFormat::Rgb16},
    {4, CmsSig("CMYK"), CmsPixelFormat::Cmyk8},
    {8, CmsSig("CMYK"), CmsPixelFormat::Cmyk16},
    {3, CmsSig("Lab "), CmsPixelFormat::Lab8},
};

// A resolution the size can be divided by; anything else measures as 72.
float UsableResolution(float value) { return std::isfinite(value) && value > 0.0f ? value : 72.0f; }

// Large pages for a large block: far fewer page faults while an image is
// read and rendered. Only a hint; the block works either way.
void AskForLargePages(void* block, std::size_t bytes)
{
    constexpr std::uintptr_t kLarge = 2u << 20;
    // The start is rounded up and the end down to 2 MiB, so only whole large pages inside the
    // block are named. A 4 MiB block at address 3 MiB gives 4..6 MiB; a block without a whole
    // large page gives end <= begin and no call.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Rows read from the file at a time when several fit: few reads for narrow
// images, and the chunk stays in cache while it is turned bottom-up.
constexpr std::uint64_t kChunkBytes = 32u << 10;

// The outcome of CheckStrips: ViaLibtiff is the fallback and not an error, Stored allows
// ReadStoredRows, and PastEnd fails the load.
enum class Strips { ViaLibtiff, Stored, PastEnd };

// Whether the rows can be read as stored: uncompressed, interleaved strips
// whose bytes libtiff would hand over unchanged (no bit reversal) and each
// holding all of its rows. Anything else goes through libtiff's scanlines.
// A strip lying past the end of the file refuses the image (badRow: its
// first row), as libtiff would.
Strips CheckStrips(TIFF* tif, std::uint32_t height, std::uint64_t scanline, std::uint32_t* badRow)
{
    std::uint16_t compression = 0, planar = 0, fillOrder = 0;
    std::uint32_t rowsPerStrip = 0;
    if (TIFFIsTiled(tif) || !TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression) ||
        compression != COMPRESSION_NONE || !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) ||
        planar != PLANARCONFIG_CONTIG || !TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder) ||
        fillOrder != FILLORDER_MSB2LSB || !TIFFIsMSB2LSB(tif) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0)
        return Strips::ViaLibtiff;
    // libtiff's default for this tag is the largest 32-bit number, meaning one strip for the whole
    // image. Clamping it to the height keeps the strip arithmetic below within 32 bits.
    if (rowsPerStrip > height)
        rowsPerStrip = height;
    // Rounds up without an addition that could overflow: 10 rows at 4 per strip give 2 + 1 = 3
    // strips, the last holding 2 rows.
    const std::uint32_t strips = height / rowsPerStrip + (height % rowsPerStrip != 0);
    if (TIFFNumberOfStrips(tif) < strips)
        return Strips::ViaLibtiff;
    // ReadStoredRows calls the read and seek procedures itself, so their presence is settled here,
    // before that route is chosen.
    TIFFSizeProc sizeProc = TIFFGetSizeProc(tif);
    if (!sizeProc || !TIFFGetReadProc(tif) || !TIFFGetSeekProc(tif))
        return Strips::ViaLibtiff;
    // A size of 0 is a reader that cannot tell it; libtiff then decides.
    const std::uint64_t fileSize = sizeProc(TIFFClientdata(tif));
    if (fileSize == 0)
        return Strips::ViaLibtiff;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint32_t first = s * rowsPerStrip;
        const std::uint64_t rows = std::min(rowsPerStrip, height - first);
        int error = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &error);
        const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &error);
        // Dividing avoids the overflow that rows * scanline could have. With 300-byte scanlines
        // and 4 rows, 1199 bytes give 3 and go to libtiff, while 1200 give 4 and pass.
        if (error || bytes / scanline < rows)
            return Strips::ViaLibtiff;
        // The offset is tested first so that the subtraction cannot wrap; offset + bytes could,
        // with values taken from a damaged file.
        if (offset > fileSize || bytes > fileSize - offset) {
            *badRow = first;
            return Strips::PastEnd;
        }
    }
    return Strips::Stored;
}

// Turns n rows of the given size upside down in place.
void ReverseRows(std::uint8_t* rows, std::size_t n, std::size_t rowBytes)
{
    // n must be at least 1, because n - 1 is unsigned and would wrap for 0. The middle row of an
    // odd count stays where it is.
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j)
        std::swap_ranges(rows + i * rowBytes, rows + (i + 1) * rowBytes, rows + j * rowBytes);
}

} // namespace

// Both outputs are cleared first, so a refused size or a failed allocation leaves a stride of 0
// and a null pointer. The byte count is computed in 64 bits and checked against the limit before
// it is narrowed for the header. The caller owns the returned handle.
DibHandle CreateDibSection24(std::int32_t width, std::int32_t height, std::int32_t* stride, void** bits)
{
    if (stride)
        *stride = 0;
    if (bits)
        *bits = nullptr;
    const std::uint32_t s = DibStride(width, 24);
    if (s == 0 || height <= 0 || std::uint64_t(height) * s > kDibMaxImageBytes)
        return nullptr;
    DibInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = kDibRgb;
    header.biSizeImage = static_cast<std::uint32_t>(std::uint64_t(height) * s);
    header.biXPelsPerMeter = kDibPelsPerMeter;
    header.biYPelsPerMeter = kDibPelsPerMeter;
    void* memory = nullptr;
    DibHandle handle = DibCreateSection(header, &memory);
    if (!handle)
        return nullptr;
    if (stride)
        *stride = static_cast<std::int32_t>(s);
    if (bits)
        *bits = memory;
    return handle;
}

CImageData::CImageData() = default;

// Height comes before width here, the reverse of Create. Without a success pointer, a failure
// still shows in GetLastError.
CImageData::CImageData(std::int32_t layout, std::int32_t height, std::int32_t width, bool* success)
{
    const bool ok = Create(layout, width, height);
    if (success)
        *success = ok;
}

CImageData::~CImageData() { Free(); }

// Pointers are reset after release, so a second call or the destructor does not release the same
// memory twice. The size, layout and error text stay as they were.
void CImageData::Free()
{
    std::free(m_pixels);
    m_pixels = nullptr;
    for (DibRef& dib : m_dib) {
        DibDeleteObject(dib.handle);
        dib = {};
    }
}

// Returns false so that a caller can record the reason and leave in one statement. It releases
// nothing; that is up to the caller.
bool CImageData::Fail(std::string reason)
{
    m_error = std::move(reason);
    return false;
}

// Any earlier image is released first, so a refusal does not bring it back. Layout and size are
// stored before they are checked and remain after a refusal; the null pixel pointer is what marks
// an empty object.
bool CImageData::Create(std::int32_t layout, std::int32_t width, std::int32_t height)
{
    Free();
    m_error.clear();
    m_widthMm = m_heightMm = 0.0;
    m_layout = layout;
    m_width = width;
    m_height = height;
    if (layout < 0 || layout > ImageLayout::Last)
        return Fail("unknown pixel layout " + std::to_string(layout));
    m_bytesPerPixel = kLayouts[layout].bytesPerPixel;
    if (width <= 0 || height <= 0)
        return Fail("empty image " + std::to_string(width) + " x " + std::to_string(height));
    // In 64 bits: a hostile size must not wrap into a small block.
    const std::uint64_t rowBytes = std::uint64_t(width) * std::uint64_t(m_bytesPerPixel);
    // The sections have their own limit because their rows are padded and always 24-bit: a width
    // of 5 takes 16 bytes per row there, but 15 in a packed Lab8 block and 20 in CMYK8.
    const std::uint64_t dibBytes = std::uint64_t(height) * DibStride(width, 24);
    if (rowBytes > std::numeric_limits<std::size_t>::max() / std::uint64_t(height) ||
        dibBytes > kDibMaxImageBytes || DibStride(width, 24) == 0)
        return Fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than the viewer can hold");
    m_pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(rowBytes * std::uint64_t(height)), 1));
    if (!m_pixels)
        return Fail("not enough memory for an image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels");
    // Asked before the pixels are first written, since the hint helps most while the pages are not
    // yet backed by memory.
    AskForLargePages(m_pixels, static_cast<std::size_t>(rowBytes * std::uint64_t(height)));
    for (DibRef& dib : m_dib) {
        void* bits = nullptr;
        dib.handle = CreateDibSection24(width, height, &m_dibStride, &bits);
        dib.bits = static_cast<std::uint8_t*>(bits);
        if (!dib.handle) {
            // The first section may already exist when the second fails, so everything is released
            // together with the pixels.
            Free();
            return Fail("not enough memory for the display bitmaps of an image of " + std::to_string(width) +
                        " x " + std::to_string(height) + " pixels");
        }
    }
    return true;
}

bool CImageData::ReadTiff(TIFF* tif)
{
    m_error.clear();
    if (!tif)
        return Fail("no TIFF to read");
    float xResolution = 72.0f, yResolution = 72.0f;
    std::uint16_t unit = RESUNIT_INCH;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, photometric = 0, samples = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples))
        return Fail("the TIFF lacks its size, bit depth, colour model or sample count");
    // These three tags are optional: when one is absent, libtiff leaves the variable alone and the
    // defaults of 72 per inch stand.
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (bits % 8 != 0)
        return Fail(std::to_string(bits) + " bits per sample are not supported");

    // -1 means no layout fits. 16-bit RGB and CMYK take the 8-bit layouts here, and ReadScanlines
    // later sees the sample size and reduces them.
    std::int32_t layout = -1;
    switch (photometric) {
    case PHOTOMETRIC_RGB:
        if (samples != 3)
            layout = ImageLayout::RGB4Byte;
        else if (bits == 8 || bits == 16)
            layout = ImageLayout::RGB8;
        break;
    case PHOTOMETRIC_SEPARATED:
        if (samples == 4 && (bits == 8 || bits == 16))
            layout = ImageLayout::CMYK8;
        break;
    case PHOTOMETRIC_CIELAB:
        if (samples == 3 && bits == 8)
            layout = ImageLayout::Lab8;
        break;
    default: break;
    }
    if (layout < 0)
        return Fail("TIFFs of colour model " + std::to_string(photometric) + " with " + std::to_string(samples) +
                    " samples of " + std::to_string(bits) + " bits are not supported");
    // Checked before the casts to signed values, which would otherwise turn a huge size negative.
    if (width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return Fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than the viewer can hold");

    if (!Create(layout, std::int32_t(width), std::int32_t(height)))
        return false;
    if (!ReadScanlines(tif)) {
        Free();
        return false;
    }

    // Millimetres per resolution unit. 3000 pixels at 300 per inch give 3000 * 25.4 / 300 = 254
    // mm; 1000 pixels at 100 per centimetre give 1000 * 10 / 100 = 100 mm. Without an absolute
    // unit the stored numbers say nothing about size, so 72 per inch is used. This comes after
    // Create, which zeroes both sizes.
    double factor = 25.4;
    if (unit == RESUNIT_CENTIMETER)
        factor = 10.0;
    else if (unit != RESUNIT_INCH)
        xResolution = yResolution = 72.0f;
    m_widthMm = double(width) * factor / UsableResolution(xResolution);
    m_heightMm = double(height) * factor / UsableResolution(yResolution);
    return true;
}

bool CImageData::ReadScanlines(TIFF* tif)
{
    std::uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    const std::int64_t rowBytes = std::int64_t(m_width) * m_bytesPerPixel;
    // A shorter scanline would make StoreRow read past its source. A longer one is accepted, but
    // then the rows go through a buffer.
    if (scanline <= 0 || rowBytes > std::int64_t(scanline))
        return Fail("a TIFF scanline of " + std::to_string(std::int64_t(scanline)) + " bytes is shorter than a row of " +
                    std::to_string(rowBytes) + " bytes (separate planes are not supported)");

    bool reduce = false;
    switch (m_layout) {
    case ImageLayout::RGB8:
    case ImageLayout::CMYK8:
    case ImageLayout::Lab8:
        if (bits != 8 && bits != 16)
            return Fail(std::to_string(bits) + " bits per sample are not supported");
        reduce = bits == 16;
        break;
    case ImageLayout::RGB16:
    case ImageLayout::CMYK16:
        if (bits != 16)
            return Fail("16 bits per sample expected, not " + std::to_string(bits));
        break;
    default: break;
    }
    // A reduced row reads two bytes per stored byte.
    if (reduce && 2 * rowBytes > std::int64_t(scanline))
        return Fail("a TIFF scanline of " + std::to_string(std::int64_t(scanline)) +
                    " bytes is shorter than a row of 16-bit samples");
    if (m_layout == ImageLayout::Lab8 && m_bytesPerPixel != 3)
        return Fail("CIELab images need 3 samples per pixel");

    // Rows stored as they are kept go straight into the block.
    const bool direct = !reduce && m_layout != ImageLayout::Lab8 && std::int64_t(scanline) == rowBytes;
    // Set only with PastEnd, and used only for its message.
    std::uint32_t badRow = 0;
    switch (CheckStrips(tif, std::uint32_t(m_height), std::uint64_t(scanline), &badRow)) {
    case Strips::Stored:
        // Swapping is requested for 16-bit samples only. It is needed on this route because the
        // file's read procedure delivers raw bytes, whereas TIFFReadScanline has already swapped
        // them.
        return ReadStoredRows(tif, static_cast<std::size_t>(scanline), direct, reduce,
                              bits == 16 && TIFFIsByteSwapped(tif));
    case Strips::PastEnd:
        return Fail("TIFF row " + std::to_string(badRow) + " cannot be read: its strip lies past the end of the file");
    case Strips::ViaLibtiff: break;
    }

    std::uint8_t* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(scanline) + 8));
    if (!buffer)
        return Fail("not enough memory for a TIFF scanline of " + std::to_string(std::int64_t(scanline)) + " bytes");
    // Rows are requested in rising order because libtiff decodes compressed strips sequentially.
    // GetRow(0) is the last row of the block, so the image is turned bottom-up as it is read.
    for (std::int32_t r = 0; r < m_height; ++r) {
        std::uint8_t* out = GetRow(r);
        if (TIFFReadScanline(tif, direct ? out : buffer, std::uint32_t(r), 0) < 0) {
            std::free(buffer);
            return Fail("TIFF row " + std::to_string(r) + " cannot be read");
        }
        if (!direct)
            StoreRow(out, buffer, reduce);
    }
    std::free(buffer);
    return true;
}

// Reading the strips' bytes with the file's own read procedure skips
// libtiff's copy through its strip buffer (or the faults on its mapping of
// the file); rows kept as stored land in the block without a copy.
bool CImageData::ReadStoredRows(TIFF* tif, std::size_t scanline, bool direct, bool reduce, bool swab)
{
    // Relies on CheckStrips having returned Stored: rowsPerStrip is not 0, so the clamp range
    // below is valid, and each strip holds all its rows.
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::uint32_t height = std::uint32_t(m_height);
    rowsPerStrip = std::min(rowsPerStrip, height);
    // With 3000-byte scanlines 32768 / 3000 gives 10 rows; with 100000-byte ones the quotient 0 is
    // raised to 1. A chunk is never larger than a strip.
    const std::uint32_t chunkRows =
        std::uint32_t(std::clamp<std::uint64_t>(kChunkBytes / scanline, 1, rowsPerStrip));
    std::uint8_t* buffer = nullptr;
    if (!direct) {
        buffer = static_cast<std::uint8_t*>(std::malloc(std::size_t(chunkRows) * scanline + 8));
        if (!buffer)
            return Fail("not enough memory for TIFF rows of " + std::to_string(scanline) + " bytes");
    }
    const thandle_t handle = TIFFClientdata(tif);
    const TIFFReadWriteProc readProc = TIFFGetReadProc(tif);
    const TIFFSeekProc seekProc = TIFFGetSeekProc(tif);
    // No real offset equals this value, so the first chunk seeks. Later chunks seek only when they
    // do not follow on from the last read.
    std::uint64_t position = std::numeric_limits<std::uint64_t>::max();
    for (std::uint32_t first = 0; first < height;) {
        const std::uint32_t strip = first / rowsPerStrip;
        const std::uint32_t stripEnd = std::min(height, (strip + 1) * rowsPerStrip);
        // A chunk stops at its strip's end, since the next strip may lie elsewhere in the file.
        // With 4 rows per strip and chunks of 3, the reads are rows 0-2, 3, 4-6, 7 and so on.
        const std::uint32_t n = std::min(chunkRows, stripEnd - first);
        const std::uint64_t at =
            TIFFGetStrileOffset(tif, strip) + std::uint64_t(first - strip * rowsPerStrip) * scanline;
        const std::size_t bytes = std::size_t(n) * scanline;
        // Rows first .. first + n - 1 sit bottom-up in one span of the block.
        std::uint8_t* target = direct ? GetRow(std::int32_t(first + n - 1)) : buffer;
        // A short read counts as a failure, so no partly filled chunk is converted.
        if ((position != at && seekProc(handle, at, SEEK_SET) != at) ||
            readProc(handle, target, tmsize_t(bytes)) != tmsize_t(bytes)) {
            std::free(buffer);
            return Fail("TIFF row " + std::to_string(first) + " cannot be read");
        }
        position = at + bytes;
        // Must come before StoreRow, which takes the high byte of a sample in host order.
        if (swab)
            TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(target), tmsize_t(bytes / 2));
        if (direct) {
            // The chunk arrives top row first. With height 10 and rows 0..2, the span is block
            // rows 7..9 and file row 0 lands in 7; the reversal moves it to 9, where GetRow(0)
            // points.
            ReverseRows(target, n, scanline);
        } else {
            for (std::uint32_t i = 0; i < n; ++i)
                StoreRow(GetRow(std::int32_t(first + i)), buffer + std::size_t(i) * scanline, reduce);
        }
        first += n;
    }
    std::free(buffer);
    return true;
}

void CImageData::StoreRow(std::uint8_t* out, const std::uint8_t* source, bool reduce) const
{
    const std::size_t row = std::size_t(m_width) * std::size_t(m_bytesPerPixel);
    // TIFF stores a and b as signed bytes, and the sum wraps modulo 256 to the offset form: -10 is
    // stored as 246, and 246 + 128 = 374 becomes 118, which is -10 + 128. L is copied unchanged.
    if (m_layout == ImageLayout::Lab8 && !reduce) {
        for (std::size_t i = 0; i < row; i += 3) {
            out[i] = source[i];
            out[i + 1] = std::uint8_t(source[i + 1] + 128);
            out[i + 2] = std::uint8_t(source[i + 2] + 128);
        }
    } else if (reduce) {
        // libtiff hands 16-bit samples over in host order.
        for (std::size_t j = 0; j < row; ++j) {
            // Keeps the high byte without rounding: 0x12FF becomes 0x12. The copy through memcpy
            // avoids an unaligned 16-bit access.
            std::uint16_t sample;
            std::memcpy(&sample, source + 2 * j, 2);
            out[j] = std::uint8_t(sample >> 8);
        }
    } else {
        std::memcpy(out, source, row);
    }
}

bool CImageData::CreateFromBitmap(const ImageBitmapDesc& bitmap)
{
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.format != CmsPixelFormat::Rgb8 || !bitmap.bits)
        return Fail("only 8-bit RGB bitmaps with pixels can be taken");
    if (!Create(ImageLayout::RGB8, bitmap.width, bitmap.height))
        return false;
    const auto* source = static_cast<const std::uint8_t*>(bitmap.bits);
    // Row 0 of the bitmap becomes the top row. The stride may exceed the row size, since SetRow
    // copies only the pixels; the 64-bit product keeps large bitmaps from overflowing.
    for (std::int32_t i = 0; i < bitmap.height; ++i)
        SetRow(i, source + std::int64_t(i) * bitmap.stride);
    m_widthMm = bitmap.widthMm;
    m_heightMm = bitmap.heightMm;
    return true;
}

std::uint8_t* CImageData::GetRow(std::int32_t row) const
{
    if (!m_pixels || row >= m_height)
        return nullptr;
    if (row < 0)
        return m_pixels;
    // For a height of 4, row 0 starts 3 rows into the block and row 3 at its beginning. The casts
    // make the product size_t, so large images do not overflow 32 bits.
    return m_pixels + std::size_t(m_height - 1 - row) * std::size_t(m_width) * std::size_t(m_bytesPerPixel);
}

void CImageData::SetRow(std::int32_t row, const void* source)
{
    // Negative rows are rejected here because GetRow would map them to the start of the block and
    // the bottom row would be overwritten.
    if (!m_pixels || !source || row < 0 || row >= m_height)
        return;
    std::memcpy(GetRow(row), source, std::size_t(m_width) * std::size_t(m_bytesPerPixel));
}

void CImageData::SetDibRow(std::int32_t section, std::int32_t row, const void* source)
{
    std::uint8_t* bits = GetDibBits(section);
    if (!bits || !source || row < 0 || row >= m_height)
        return;
    // The source holds 3 bytes per pixel whatever the image's layout. The padding at the end of
    // the section's row is left untouched.
    std::memcpy(bits + std::size_t(m_height - 1 - row) * std::size_t(m_dibStride), source, std::size_t(m_width) * 3);
}

DibHandle CImageData::GetDibHandle(std::int32_t section) const
{
    // The handle stays owned by this object, so callers must not delete it.
    return section == 0 || section == 1 ? m_dib[section].handle : nullptr;
}

std::uint8_t* CImageData::GetDibBits(std::int32_t section) const
{
    return section == 0 || section == 1 ? m_dib[section].bits : nullptr;
}

bool CImageData::GetEngineFormat(std::int32_t* bytesPerPixel, std::uint32_t* colorSpace, std::int32_t* format) const
{
    // On refusal the outputs are left untouched, so the result must be tested before they are
    // used. Each output pointer may be null.
    if (!m_pixels || m_layout < 0 || m_layout > ImageLayout::Last || kLayouts[m_layout].format == 0)
        return false;
    if (bytesPerPixel)
        *bytesPerPixel = kLayouts[m_layout].bytesPerPixel;
    if (colorSpace)
        *colorSpace = kLayouts[m_layout].colorSpace;
    if (format)
        *format = kLayouts[m_layout].format;
    return true;
}
