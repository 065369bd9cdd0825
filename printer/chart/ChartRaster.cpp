/*
 * Gives row, span and pixel access to an image, converts between related pixel types and copies
 * whole images. Access goes through GetRowSpan, which checks the range and then either computes an
 * address in one block or asks a virtual row buffer, which the user must hand back with
 * ReleaseRowBuffer. Converted spans are separate heap buffers, recorded in a map until they are
 * released or written back. CChartBitmap supplies the block: Create sets up the layout, and until
 * it succeeds spans come back null.
 */
#include "printer/chart/ChartRaster.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

int CChartRaster::BytesPerPixelOf(int pixelType)
{
    switch (pixelType) {
    case 1: return 1;
    case 2: case 3: case 8: return 3;
    case 4: case 5: case 7: return 4;
    case 6: return 6;
    default: break;
    }
    // The channel count is the type less its base: 103 gives 3 bytes, 203 gives 2 * 3 = 6.
    if (pixelType >= 101 && pixelType <= 112)
        return pixelType - 100;
    if (pixelType >= 201 && pixelType <= 212)
        return 2 * (pixelType - 200);
    return 0;
}

int CChartRaster::ModelOf(int pixelType)
{
    switch (pixelType) {
    case 1: return kModelGrey;
    case 2: case 3: case 4: case 5: case 6: return kModelRGB;
    case 7: return kModelCMYK;
    case 8: return kModelThree;
    default: break;
    }
    // The model equals the channel count, so 106 and 206 both give 6. Types 101..104 and 201..204
    // have a pixel size but no model.
    if (pixelType >= 105 && pixelType <= 108)
        return pixelType - 100;
    if (pixelType >= 205 && pixelType <= 208)
        return pixelType - 200;
    return kModelNone;
}

bool CChartRaster::ConvertPixels(void* dstVoid, int dstType, const void* srcVoid, int srcType, int count)
{
    if (dstVoid == nullptr || srcVoid == nullptr)
        return false;
    if (count < 1)
        return true;
    auto* d = static_cast<std::uint8_t*>(dstVoid);
    const auto* s = static_cast<const std::uint8_t*>(srcVoid);
    const std::size_t n = static_cast<std::size_t>(count);
    // Equal types need just a known pixel size, so the n-channel types can be copied although no
    // conversion exists for them. memmove allows the buffers to overlap.
    if (dstType == srcType) {
        const int bpp = BytesPerPixelOf(srcType);
        if (bpp == 0)
            return false;
        std::memmove(d, s, n * static_cast<std::size_t>(bpp));
        return true;
    }
    // Each pair walks pixel by pixel; a temporary keeps in-place calls sound.
    auto each = [&](int srcBpp, int dstBpp, auto&& convert) {
        for (std::size_t i = 0; i < n; ++i) {
            // Six bytes hold the widest source pixel converted below, type 6.
            std::uint8_t px[6];
            std::memcpy(px, s + i * srcBpp, static_cast<std::size_t>(srcBpp));
            convert(px, d + i * dstBpp);
        }
        return true;
    };
    switch (srcType) {
    case 2:
    case 3:
        if (dstType == 5 - srcType) // 2 <-> 3
            return each(3, 3, [](const std::uint8_t* p, std::uint8_t* o) { o[0] = p[2]; o[1] = p[1]; o[2] = p[0]; });
        if (srcType == 2 && dstType == 6)
            return each(3, 6, [](const std::uint8_t* p, std::uint8_t* o) {
                // Doubling the byte spreads 0..255 over the full 0..65535: 0x80 becomes 0x8080 and
                // 255 becomes 65535. Both bytes are equal, so byte order does not matter.
                for (int c = 0; c < 3; ++c)
                    o[2 * c] = o[2 * c + 1] = p[c];
            });
        break;
    case 4:
    case 5: {
        const bool straight = (srcType == 4 && dstType == 2) || (srcType == 5 && dstType == 3);
        const bool reversed = (srcType == 4 && dstType == 3) || (srcType == 5 && dstType == 2);
        if (straight)
            return each(4, 3, [](const std::uint8_t* p, std::uint8_t* o) { o[0] = p[0]; o[1] = p[1]; o[2] = p[2]; });
        if (reversed)
            return each(4, 3, [](const std::uint8_t* p, std::uint8_t* o) { o[0] = p[2]; o[1] = p[1]; o[2] = p[0]; });
        if (dstType == 9 - srcType) // 4 <-> 5
            return each(4, 4, [](const std::uint8_t* p, std::uint8_t* o) {
                o[0] = p[2]; o[1] = p[1]; o[2] = p[0]; o[3] = p[3];
            });
        break;
    }
    case 6: {
        // 16-bit values are in machine order; the high byte is kept.
        auto high = [](const std::uint8_t* p, int c) {
            std::uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            // Truncates without rounding: 0x80FF gives 0x80. A value widened from type 2 comes
            // back unchanged.
            return static_cast<std::uint8_t>(v >> 8);
        };
        if (dstType == 2)
            return each(6, 3, [&](const std::uint8_t* p, std::uint8_t* o) {
                for (int c = 0; c < 3; ++c)
                    o[c] = high(p, c);
            });
        if (dstType == 3)
            return each(6, 3, [&](const std::uint8_t* p, std::uint8_t* o) {
                for (int c = 0; c < 3; ++c)
                    o[c] = high(p, 2 - c);
            });
        break;
    }
    default:
        break;
    }
    return false;
}

CChartRaster::CChartRaster() = default;

CChartRaster::~CChartRaster()
{
    // In a base destructor virtual calls no longer reach derived overrides, so a class with its
    // own ReleaseRowBuffer has to release the copies in its own destructor.
    ReleaseAllRowCopies();
}

void CChartRaster::SetLayout(int rows, int columns, int pixelType)
{
    m_pixelType = pixelType;
    m_model = ModelOf(pixelType);
    m_bytesPerPixel = BytesPerPixelOf(pixelType);
    m_width = columns;
    m_height = rows;
    // Rows are packed without padding: 10 columns of type 6 give a stride of 60. The product must
    // fit an int, which the caller checks beforehand.
    m_rowStride = columns * m_bytesPerPixel;
}

void CChartRaster::ReleaseAllRowCopies()
{
    // Starts again from begin() each time, because ReleaseRowCopy erases the entry and invalidates
    // its iterator.
    while (!m_rowCopies.empty())
        ReleaseRowCopy(m_rowCopies.begin()->first);
}

// Gives the usable length of a span, 0 meaning refused. With width 10 and column 7, a count of -1
// gives 3, while 4 is refused rather than cut to 3.
int CChartRaster::SpanCount(int row, int column, int count) const
{
    if (!m_valid || row < 0 || row >= m_height || column < 0 || column >= m_width)
        return 0;
    if (count < 0)
        return m_width - column;
    if (count == 0 || count > m_width - column)
        return 0;
    return count;
}

std::uint8_t* CChartRaster::GetRowSpan(int row, int column, int count)
{
    if (SpanCount(row, column, count) == 0)
        return nullptr;
    std::uint8_t* base = nullptr;
    if (m_direct) {
        std::uint8_t* block = GetPixelBlock();
        if (block == nullptr)
            return nullptr;
        // Callers count rows from the top. In a bottom-up block of 5 rows, row 0 is stored as row
        // 4.
        const int stored = m_bottomUp ? m_height - 1 - row : row;
        base = block + static_cast<std::size_t>(stored) * static_cast<std::size_t>(m_rowStride);
    } else {
        base = GetRowBuffer(row);
        if (base == nullptr)
            return nullptr;
    }
    return base + static_cast<std::size_t>(column) * static_cast<std::size_t>(m_bytesPerPixel);
}

const std::uint8_t* CChartRaster::GetRowSpan(int row, int column, int count) const
{
    return const_cast<CChartRaster*>(this)->GetRowSpan(row, column, count);
}

std::uint8_t* CChartRaster::GetRowAs(int row, int pixelType, int column, int count, bool forWriting)
{
    // The row itself is not entered in the map: writes reach the raster at once, and
    // ReleaseRowCopy and WriteBackRowCopy do nothing with this pointer.
    if (pixelType == 0 || pixelType == m_pixelType)
        return GetRowSpan(row, column, count);
    const int n = SpanCount(row, column, count);
    const int bpp = BytesPerPixelOf(pixelType);
    if (n == 0 || bpp == 0)
        return nullptr;
    const std::uint8_t* src = GetRowSpan(row, column, n);
    if (src == nullptr)
        return nullptr;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n) * static_cast<std::size_t>(bpp)));
    if (buffer == nullptr || !ConvertPixels(buffer, pixelType, src, m_pixelType, n)) {
        std::free(buffer);
        // Hands back the row taken by GetRowSpan above. On success an indirect raster's row stays
        // taken while the copy is out, and ReleaseRowCopy returns it.
        if (!m_direct)
            ReleaseRowBuffer(row);
        return nullptr;
    }
    RowCopy entry;
    entry.state = forWriting ? 2 : 1;
    entry.pixelType = pixelType;
    entry.row = row;
    entry.column = column;
    entry.count = n;
    m_rowCopies[buffer] = entry;
    return buffer;
}

void CChartRaster::ReleaseRowCopy(std::uint8_t* buffer)
{
    auto it = m_rowCopies.find(buffer);
    if (it == m_rowCopies.end())
        return;
    // Read before the erase, after which the iterator is invalid.
    const int row = it->second.row;
    m_rowCopies.erase(it);
    std::free(buffer);
    if (!m_direct)
        ReleaseRowBuffer(row);
}

bool CChartRaster::WriteBackRowCopy(std::uint8_t* buffer)
{
    auto it = m_rowCopies.find(buffer);
    if (it == m_rowCopies.end() || it->second.state != 2 || m_locked != 0)
        return false;
    const RowCopy entry = it->second;
    // Takes the row a second time, so an indirect raster releases it here and again in
    // ReleaseRowCopy. The write needs the reverse conversion: a type 2 copy of a type 4 raster can
    // be made, but 2 to 4 is unsupported, so this returns false and the copy stays out.
    std::uint8_t* dst = GetRowSpan(entry.row, entry.column, entry.count);
    const bool ok = dst != nullptr && ConvertPixels(dst, m_pixelType, buffer, entry.pixelType, entry.count);
    if (dst != nullptr && !m_direct)
        ReleaseRowBuffer(entry.row);
    if (ok)
        ReleaseRowCopy(buffer);
    return ok;
}

// The column comes before the row here, unlike in the span methods. dst must have room for one
// pixel of the requested type.
bool CChartRaster::GetPixel(int column, int row, void* dst, int pixelType) const
{
    auto& self = const_cast<CChartRaster&>(*this);
    const std::uint8_t* src = self.GetRowSpan(row, column, 1);
    if (src == nullptr)
        return false;
    const bool ok = ConvertPixels(dst, pixelType == 0 ? m_pixelType : pixelType, src, m_pixelType, 1);
    if (!m_direct)
        self.ReleaseRowBuffer(row);
    return ok;
}

bool CChartRaster::WriteRow(const void* src, int row, int column, int srcType, int count)
{
    if (m_locked != 0 || !m_valid)
        return false;
    // Resolves a negative count to the rest of the row, so src must hold that many pixels. A span
    // past the row end writes nothing.
    const int n = SpanCount(row, column, count);
    std::uint8_t* dst = n == 0 ? nullptr : GetRowSpan(row, column, n);
    if (dst == nullptr)
        return false;
    const bool ok = ConvertPixels(dst, m_pixelType, src, srcType == 0 ? m_pixelType : srcType, n);
    if (!m_direct)
        ReleaseRowBuffer(row);
    return ok;
}

bool CChartRaster::CopyFrom(const CChartRaster& other)
{
    if (!other.m_valid)
        return false;
    // Must come before Create, which frees this raster's pixels and would destroy the source. The
    // resolution is not copied.
    if (&other == this)
        return true;
    return Create(other.m_height, other.m_width, other.m_pixelType) && CopyPixels(other);
}

bool CChartRaster::CopyFromAs(const CChartRaster& other, int pixelType)
{
    if (!other.m_valid || &other == this)
        return false;
    return Create(other.m_height, other.m_width, pixelType) && CopyPixels(other);
}

bool CChartRaster::CopyPixels(const CChartRaster& other)
{
    if (!m_valid || !other.m_valid || m_width != other.m_width || m_height != other.m_height)
        return false;
    if (&other == this)
        return true;
    // One block copy is right only if both sides store rows in the same order with the same
    // stride; otherwise rows are matched by number below.
    if (m_pixelType == other.m_pixelType && m_rowStride == other.m_rowStride && m_direct && other.m_direct &&
        m_bottomUp == other.m_bottomUp) {
        std::uint8_t* dst = GetPixels();
        const std::uint8_t* src = other.GetPixels();
        if (dst == nullptr || src == nullptr)
            return false;
        std::memcpy(dst, src, static_cast<std::size_t>(m_height) * static_cast<std::size_t>(m_rowStride));
        return true;
    }
    auto& source = const_cast<CChartRaster&>(other);
    for (int row = 0; row < m_height; ++row) {
        const std::uint8_t* src = source.GetRowSpan(row, 0, -1);
        const bool ok = src != nullptr && WriteRow(src, row, 0, other.m_pixelType, m_width);
        if (src != nullptr && !other.m_direct)
            source.ReleaseRowBuffer(row);
        // Rows already copied stay changed when a later one fails.
        if (!ok)
            return false;
    }
    return true;
}

CChartBitmap::~CChartBitmap()
{
    ReleaseAllRowCopies();
    CChartBitmap::FreePixels();
}

void CChartBitmap::FreePixels()
{
    if (!m_valid)
        return;
    // Runs while the raster is still valid, before the block goes. A block marked as not owned is
    // dropped without being freed.
    ReleaseAllRowCopies();
    if (m_ownsPixels)
        std::free(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
}

bool CChartBitmap::Create(int rows, int columns, int pixelType)
{
    // The old pixels go first, so a refused size leaves the bitmap empty rather than unchanged.
    FreePixels();
    const int bpp = BytesPerPixelOf(pixelType);
    if (rows <= 0 || columns <= 0 || bpp <= 0)
        return false;
    // Keeps the stride within int, the type of m_rowStride.
    if (columns > INT_MAX / bpp)
        return false;
    const std::size_t stride = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bpp);
    // Dividing the limit avoids overflow in rows * stride. A stride of 300 allows 57266230 rows.
    if (static_cast<std::size_t>(rows) > kMaxChartBitmapBytes / stride)
        return false;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(stride * static_cast<std::size_t>(rows)));
    if (pixels == nullptr)
        return false;
    m_pixels = pixels;
    m_ownsPixels = true;
    SetLayout(rows, columns, pixelType);
    m_valid = true;
    m_direct = true;
    m_locked = 0;
    m_bottomUp = false;
    return true;
}

void CChartBitmap::Clear()
{
    if (!m_valid || m_pixels == nullptr)
        return;
    // Fills the block in one go, as rows have no padding and their order is irrelevant. In 16-bit
    // RGB two bytes of 255 make 65535.
    std::memset(m_pixels, m_model == kModelRGB ? 255 : 0,
                static_cast<std::size_t>(m_height) * static_cast<std::size_t>(m_rowStride));
}
