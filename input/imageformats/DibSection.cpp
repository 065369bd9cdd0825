/*
 * Keeps bitmaps in objects with a Windows-style header and lets CDibSection own one at a time.
 * DibCreateSection checks the sizes and allocates; the creating methods hand the new bitmap to
 * Attach, which deletes the one held before. CreateScaled resamples in two passes, ScaleRows into
 * an intermediate buffer and ScaleColumns from there into the result, both using weight tables
 * from BilinearContributions. Rows are padded to four bytes, and the sign of biHeight tells
 * whether they run bottom-up or top-down.
 */
#include "input/imageformats/DibSection.h"

#include "input/imageformats/ImageMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::int32_t kPelsPerMeterCreated = 3000; // 76.2 pixels per inch
constexpr std::int32_t kPelsPerMeterCopied = 2835;  // 72 pixels per inch

// Sizes of a header we accept, or false.
bool CheckedImageBytes(const DibInfoHeader& h, std::uint32_t* stride, std::uint64_t* bytes)
{
    if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != kDibRgb)
        return false;
    if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
        return false;
    // INT32_MIN is refused because DibGetBitmap negates a top-down height, and that value has no
    // positive counterpart in 32 bits.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return false;
    std::uint32_t s = DibStride(h.biWidth, h.biBitCount);
    std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(h.biHeight));
    // Dividing the limit instead of multiplying keeps the test free of overflow; a stride of 0 is
    // caught first, as it would be the divisor.
    if (s == 0 || rows > kDibMaxImageBytes / s)
        return false;
    *stride = s;
    *bytes = rows * s;
    return true;
}

// One output sample of a pass: first source index and fixed-point weights
// (sum 65536), so constant areas stay exactly constant.
struct Contribution
{
    int first = 0;
    std::vector<std::int32_t> weights;
};

// Builds, for each output sample, a triangle filter around its place in the source. When
// shrinking, the triangle widens so that skipped samples still count: taking 4 samples to 2 gives
// a radius of 2, and output 1 sits at source 2 with weights 0, 16384, 32768, 16384 for samples 0
// to 3. When enlarging, the radius is 1 and the result blends the nearest neighbours.
std::vector<Contribution> BilinearContributions(int srcLen, int dstLen)
{
    const double s = static_cast<double>(dstLen) / srcLen;
    const double radius = s >= 1.0 ? 1.0 : 1.0 / s;
    const double narrow = std::min(s, 1.0);
    std::vector<Contribution> out(static_cast<std::size_t>(dstLen));
    std::vector<double> w;
    for (int i = 0; i < dstLen; ++i) {
        const double centre = i / s;
        int lo = static_cast<int>(std::ceil(centre - radius));
        int hi = static_cast<int>(std::floor(centre + radius));
        // The range is clipped at the ends of the source; dividing by the sum below makes up for
        // the missing weights, so edges do not darken.
        lo = std::max(lo, 0);
        hi = std::min(hi, srcLen - 1);
        w.clear();
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j) {
            double v = std::max(0.0, 1.0 - std::fabs(centre - j) * narrow);
            w.push_back(v);
            sum += v;
        }
        Contribution& c = out[static_cast<std::size_t>(i)];
        if (sum <= 0.0) { // cannot happen for sane sizes; fall back to the nearest sample
            c.first = std::clamp(static_cast<int>(centre + 0.5), 0, srcLen - 1);
            c.weights.assign(1, 65536);
            continue;
        }
        c.first = lo;
        c.weights.resize(w.size());
        std::int32_t total = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            // Truncation can leave the total short: three equal weights give 21845 each, 65535 in
            // all. The missing 1 goes to the largest weight, where it shows least.
            c.weights[k] = static_cast<std::int32_t>(w[k] / sum * 65536.0);
            total += c.weights[k];
            if (c.weights[k] > c.weights[largest])
                largest = k;
        }
        c.weights[largest] += 65536 - total;
    }
    return out;
}

// Drops the 16 fraction bits of the weights, rounding down: a constant 200 arrives as 200 * 65536
// and comes back as 200.
inline std::uint8_t ClampByte(std::int64_t acc)
{
    std::int64_t v = acc >> 16;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Horizontal pass: rows of srcW pixels into rows of dstW pixels.
void ScaleRows(const std::uint8_t* src, std::size_t srcStride, int srcW, std::uint8_t* dst,
               std::size_t dstStride, int dstW, int rows, int channels)
{
    if (srcW == dstW) {
        const std::size_t n = static_cast<std::size_t>(srcW) * channels;
        // With equal strides one block copy takes the padding along; otherwise just the pixel
        // bytes of each row are copied.
        if (srcStride == dstStride)
            std::memcpy(dst, src, srcStride * rows);
        else
            for (int y = 0; y < rows; ++y)
                std::memcpy(dst + y * dstStride, src + y * srcStride, n);
        return;
    }
    const auto contrib = BilinearContributions(srcW, dstW);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* s = src + y * srcStride;
        std::uint8_t* d = dst + y * dstStride;
        for (int x = 0; x < dstW; ++x) {
            const Contribution& c = contrib[static_cast<std::size_t>(x)];
            std::int64_t acc[4] = {0, 0, 0, 0};
            const std::uint8_t* p = s + static_cast<std::size_t>(c.first) * channels;
            for (std::int32_t w : c.weights) {
                for (int k = 0; k < channels; ++k)
                    acc[k] += static_cast<std::int64_t>(w) * p[k];
                p += channels;
            }
            for (int k = 0; k < channels; ++k)
                d[static_cast<std::size_t>(x) * channels + k] = ClampByte(acc[k]);
        }
    }
}

// Vertical pass: srcH rows into dstH rows, rows of equal length.
void ScaleColumns(const std::uint8_t* src, int srcH, std::uint8_t* dst, int dstH,
                  std::size_t stride, std::size_t rowBytes)
{
    if (srcH == dstH) {
        std::memcpy(dst, src, stride * srcH);
        return;
    }
    const auto contrib = BilinearContributions(srcH, dstH);
    // Sums a whole output row at once, so source rows are read in memory order instead of jumping
    // down each column. Source and destination share one stride, which the intermediate buffer in
    // CreateScaled is laid out to match.
    std::vector<std::int64_t> acc(rowBytes);
    for (int y = 0; y < dstH; ++y) {
        const Contribution& c = contrib[static_cast<std::size_t>(y)];
        std::fill(acc.begin(), acc.end(), 0);
        for (std::size_t k = 0; k < c.weights.size(); ++k) {
            const std::uint8_t* row = src + (static_cast<std::size_t>(c.first) + k) * stride;
            const std::int64_t w = c.weights[k];
            for (std::size_t b = 0; b < rowBytes; ++b)
                acc[b] += w * row[b];
        }
        std::uint8_t* d = dst + static_cast<std::size_t>(y) * stride;
        for (std::size_t b = 0; b < rowBytes; ++b)
            d[b] = ClampByte(acc[b]);
    }
}

} // namespace

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes.
// 0 means bad input or a row beyond INT32_MAX, and CheckedImageBytes turns it into a refusal.
std::uint32_t DibStride(std::int64_t width, std::int64_t bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    std::int64_t s = ((bitsPerPixel * width + 31) / 32) * 4;
    return s > INT32_MAX ? 0 : static_cast<std::uint32_t>(s);
}

// The header is checked before memory is requested, and the bits pointer is written on success
// alone. The caller owns the returned handle and releases it through DibDeleteObject.
DibHandle DibCreateSection(const DibInfoHeader& header, void** bits)
{
    std::uint32_t stride = 0;
    std::uint64_t bytes = 0;
    if (!CheckedImageBytes(header, &stride, &bytes))
        return nullptr;
    auto* obj = new (std::nothrow) DibObject;
    if (!obj)
        return nullptr;
    // The zeroed pages of a large section are mapped lazily, so an image's
    // sections cost nothing until they are drawn into.
    obj->bits = AllocateImageMemory(static_cast<std::size_t>(bytes), &obj->mappedBytes);
    if (!obj->bits) {
        delete obj;
        return nullptr;
    }
    obj->header = header;
    obj->header.biSize = 40;
    obj->header.biSizeImage = static_cast<std::uint32_t>(bytes);
    if (bits)
        *bits = obj->bits;
    return obj;
}

void DibDeleteObject(DibHandle handle)
{
    if (!handle)
        return;
    // Pixels the object does not own are left in place; the object itself is deleted either way.
    if (handle->ownsBits)
        FreeImageMemory(handle->bits, handle->mappedBytes);
    delete handle;
}

bool DibGetBitmap(DibHandle handle, DibBitmapDesc* out)
{
    if (!handle || !out)
        return false;
    const DibInfoHeader& h = handle->header;
    out->width = h.biWidth;
    // The height loses its sign here, so a caller that needs the row order has to read biHeight,
    // as CreateFromBitmap does.
    out->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    out->widthBytes = static_cast<std::int32_t>(DibStride(h.biWidth, h.biBitCount));
    out->planes = h.biPlanes;
    out->bitsPixel = h.biBitCount;
    out->bits = handle->bits;
    return true;
}

CDibSection::CDibSection() = default;

CDibSection::~CDibSection() { DeleteObject(); }

// Takes ownership of handle and deletes the bitmap held before. Attaching the held handle again
// just updates the bits pointer, because deleting it would leave m_hObject dangling. A null handle
// is refused and changes nothing.
BOOL CDibSection::Attach(DibHandle handle, void* bits)
{
    if (!handle)
        return false;
    if (handle != m_hObject)
        DeleteObject();
    m_hObject = handle;
    m_pBits = bits;
    return true;
}

int CDibSection::Reserved(int) { return 0; }

BOOL CDibSection::AttachFromHandle(DibHandle handle)
{
    if (!handle)
        return false;
    return Attach(handle, handle->bits);
}

DibHandle CDibSection::Detach()
{
    DibHandle h = m_hObject;
    m_hObject = nullptr;
    m_pBits = nullptr;
    return h;
}

void CDibSection::DeleteObject()
{
    DibDeleteObject(m_hObject);
    m_hObject = nullptr;
    m_pBits = nullptr;
}

void* CDibSection::GetBits() const { return m_hObject ? m_pBits : nullptr; }

// The self check comes first because DeleteObject would destroy the source. The copy's result is
// not reported: a source that is not 24 or 32 bits deep, or a failed allocation, shows as an empty
// section.
CDibSection& CDibSection::CopyFrom(const CDibSection& source)
{
    if (&source == this)
        return *this;
    DeleteObject();
    if (source.m_hObject)
        CreateFromBitmap(source.m_hObject);
    return *this;
}

BOOL CDibSection::CreateFromInfo(wxDC*, const DibInfoHeader& info)
{
    void* bits = nullptr;
    DibHandle h = DibCreateSection(info, &bits);
    if (!h)
        return false;
    return Attach(h, bits);
}

BOOL CDibSection::CreateSized(int width, int height, int bitsPerPixel, std::int32_t pelsPerMeter)
{
    DibInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<std::uint16_t>(bitsPerPixel);
    h.biSizeImage = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(height > 0 ? height : 0) * DibStride(width, bitsPerPixel));
    h.biXPelsPerMeter = pelsPerMeter;
    h.biYPelsPerMeter = pelsPerMeter;
    if (width <= 0 || height <= 0)
        return false;
    return CreateFromInfo(nullptr, h);
}

BOOL CDibSection::Create24(int width, int height)
{
    return CreateSized(width, height, 24, kPelsPerMeterCreated);
}

BOOL CDibSection::Create32(int width, int height)
{
    return CreateSized(width, height, 32, kPelsPerMeterCreated);
}

int CDibSection::GetWidth() const { return m_hObject ? m_hObject->header.biWidth : 0; }

int CDibSection::GetHeight() const
{
    if (!m_hObject)
        return 0;
    return std::abs(m_hObject->header.biHeight);
}

int CDibSection::GetBitsPerPixel() const { return m_hObject ? m_hObject->header.biBitCount : 0; }

int CDibSection::GetStride() const
{
    if (!m_hObject)
        return 0;
    return static_cast<int>(DibStride(m_hObject->header.biWidth, m_hObject->header.biBitCount));
}

// Copies as much of the header as fits and returns that number of bytes; biHeight keeps its sign,
// unlike in GetHeight.
int CDibSection::GetInfoHeader(void* buffer, int size) const
{
    if (!m_hObject || !buffer || size <= 0)
        return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(DibInfoHeader));
    std::memcpy(buffer, &m_hObject->header, n);
    return static_cast<int>(n);
}

// The copy is finished in fresh before Attach deletes the old bitmap, so source may be the handle
// this object holds, and a failure leaves that bitmap as it was. The resolution is set to 72
// pixels per inch, not copied.
BOOL CDibSection::CreateFromBitmap(DibHandle source)
{
    DibBitmapDesc bm;
    if (!DibGetBitmap(source, &bm) || !bm.bits)
        return false;
    if ((bm.bitsPixel != 24 && bm.bitsPixel != 32) || bm.planes != 1)
        return false;
    DibInfoHeader h;
    h.biWidth = bm.width;
    h.biHeight = bm.height;
    h.biBitCount = bm.bitsPixel;
    h.biXPelsPerMeter = kPelsPerMeterCopied;
    h.biYPelsPerMeter = kPelsPerMeterCopied;
    h.biSizeImage = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bm.widthBytes) * bm.height);
    // A top-down source stays top-down, so one block copy keeps the rows in place.
    if (source->header.biHeight < 0)
        h.biHeight = -bm.height;
    const void* pixels = bm.bits;
    CDibSection fresh;
    if (!fresh.CreateFromInfo(nullptr, h))
        return false;
    std::memcpy(fresh.m_pBits, pixels, static_cast<std::size_t>(fresh.GetStride()) * bm.height);
    DibHandle made = fresh.Detach();
    return Attach(made, made->bits);
}

BOOL CDibSection::CreateFromBitmap(const void* packedDib, std::size_t size)
{
    if (!packedDib || size < sizeof(DibInfoHeader))
        return false;
    DibInfoHeader src;
    std::memcpy(&src, packedDib, sizeof src);
    // biSize also tells where the pixels start. Keeping it within size stops the subtraction below
    // from wrapping around.
    if (src.biSize < 40 || src.biSize > size)
        return false;
    if ((src.biBitCount != 24 && src.biBitCount != 32) || src.biPlanes != 1 || src.biCompression != kDibRgb)
        return false;
    DibInfoHeader h;
    h.biWidth = src.biWidth;
    h.biHeight = src.biHeight;
    h.biBitCount = src.biBitCount;
    h.biXPelsPerMeter = kPelsPerMeterCopied;
    h.biYPelsPerMeter = kPelsPerMeterCopied;
    // The block must really hold every row the header promises; checked
    // before anything is allocated, so a few bytes claiming a huge picture
    // cost nothing.
    std::uint32_t stride = 0;
    std::uint64_t need = 0;
    // A 2 by 2 picture at 24 bits has a stride of 8 and needs 16 bytes, so with a 40-byte header
    // the block must hold 56.
    if (!CheckedImageBytes(h, &stride, &need) || size - src.biSize < need)
        return false;
    CDibSection fresh;
    if (!fresh.CreateFromInfo(nullptr, h))
        return false;
    fresh.m_hObject->header.biSizeImage = static_cast<std::uint32_t>(need);
    std::memcpy(fresh.m_pBits, static_cast<const std::uint8_t*>(packedDib) + src.biSize, static_cast<std::size_t>(need));
    DibHandle made = fresh.Detach();
    return Attach(made, made->bits);
}

// Scales a 24- or 32-bit source to the new size, first in width and then in height. A null source
// leaves this object alone, while a later failure empties it.
BOOL CDibSection::CreateScaled(DibHandle source, int newWidth, int newHeight)
{
    if (!source)
        return false;
    // Borrow the source through a temporary that never deletes it.
    CDibSection src;
    bool ok = src.AttachFromHandle(source);
    DibBitmapDesc bm;
    ok = ok && DibGetBitmap(source, &bm) && bm.bits && bm.bitsPixel % 8 == 0;
    const int channels = ok ? bm.bitsPixel / 8 : 0;
    ok = ok && (channels == 3 || channels == 4) && bm.width > 0 && bm.height > 0;
    // Built aside first: the source may be the section this object holds.
    CDibSection made;
    if (ok)
        ok = channels == 3 ? made.Create24(newWidth, newHeight) : made.Create32(newWidth, newHeight);
    if (ok) {
        const std::size_t srcStride = static_cast<std::size_t>(src.GetStride());
        const std::size_t dstStride = static_cast<std::size_t>(made.GetStride());
        std::vector<std::uint8_t> mid;
        // The intermediate buffer has the new width and the old height, so it can outgrow both
        // ends: 10 by 20000 scaled to 20000 by 10 at 24 bits needs 60000 * 20000 bytes. Hence its
        // own check.
        if (dstStride * static_cast<std::uint64_t>(bm.height) > kDibMaxImageBytes)
            ok = false;
        else try {
            mid.resize(dstStride * static_cast<std::size_t>(bm.height));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (ok) {
            // Rows stay in memory order in both passes, so bottom-up needs no flip.
            try {
                ScaleRows(static_cast<const std::uint8_t*>(bm.bits), srcStride, bm.width, mid.data(), dstStride,
                          newWidth, bm.height, channels);
                ScaleColumns(mid.data(), bm.height, static_cast<std::uint8_t*>(made.m_pBits), newHeight,
                             dstStride, static_cast<std::size_t>(newWidth) * channels);
            } catch (const std::bad_alloc&) {
                ok = false; // filter tables for an absurd size
            }
        }
    }
    // Reached on success and failure; without it src's destructor would delete the caller's
    // bitmap.
    src.Detach();
    if (!ok) {
        DeleteObject();
        return false;
    }
    DibHandle h = made.Detach();
    return Attach(h, h->bits);
}

// Scales the three colour bytes by alpha, rounding down: 200 at alpha 128 becomes 100. Run it once
// per image, as a second call darkens translucent pixels again.
void CDibSection::PremultiplyAlpha()
{
    if (!m_hObject || !m_pBits || GetBitsPerPixel() != 32)
        return;
    const int w = GetWidth(), h = GetHeight(), stride = GetStride();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = static_cast<std::uint8_t*>(m_pBits) + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x, p += 4) {
            const float factor = p[3] / 255.0f;
            p[0] = static_cast<std::uint8_t>(p[0] * factor);
            p[1] = static_cast<std::uint8_t>(p[1] * factor);
            p[2] = static_cast<std::uint8_t>(p[2] * factor);
        }
    }
}

// Works on 24-bit sections, with y counted from the top of the picture: in a bottom-up section of
// 10 rows, y 0 is memory row 9.
BOOL CDibSection::SetPixel(int x, int y, COLORREF colour)
{
    if (!m_hObject || !m_pBits || GetBitsPerPixel() != 24)
        return false;
    const int w = GetWidth(), h = GetHeight();
    if (x < 0 || x >= w || y < 0 || y >= h)
        return false;
    // Bottom-up rows; a top-down section keeps image rows in memory order.
    const int memRow = m_hObject->header.biHeight > 0 ? h - y - 1 : y;
    std::uint8_t* p = static_cast<std::uint8_t*>(m_pBits) + static_cast<std::size_t>(memRow) * GetStride() +
                      static_cast<std::size_t>(x) * 3;
    // COLORREF holds red in its low byte while the bitmap stores blue first: 0x00112233 is written
    // as the bytes 11, 22, 33.
    p[0] = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
    p[1] = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>(colour & 0xFF);
    return true;
}
