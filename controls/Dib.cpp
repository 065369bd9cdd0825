/*
 * Loads BMP pictures from files or resources into a DIB section owned by CDib, and draws them
 * scaled. Loading decodes to a wxImage, copies that into a bottom-up section and hands it to
 * Attach, which replaces the old picture once the new one has been checked. RenderPixels does the
 * scaling for both targets: Render and RenderInto use it for a wxImage, and DrawDirect uses it
 * through RenderBands, which may spread the rows over several threads, for a cairo surface. Where
 * cairo is not available, DrawDirect falls back to Draw.
 */
#include "controls/Dib.h"

#include "core/wx/ResourceModule.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/graphics.h>

#ifdef __WXGTK3__
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The picture as a bottom-up 24-bit section, the layout Render reads.
DibHandle SectionFromImage(const wxImage& image)
{
    if (!image.IsOk())
        return nullptr;
    DibInfoHeader header;
    header.biWidth = image.GetWidth();
    header.biHeight = image.GetHeight();
    header.biBitCount = 24;
    void* bits = nullptr;
    DibHandle section = DibCreateSection(header, &bits);
    if (!section)
        return nullptr;
    // DIB rows are padded to a multiple of 4 bytes, so 5 pixels take 15 bytes in a 16-byte row.
    // The image data has no such padding, which is why rgb simply runs on.
    const std::size_t stride = DibStride(header.biWidth, 24);
    const unsigned char* rgb = image.GetData();
    for (int y = 0; y < header.biHeight; ++y) {
        // The image starts with its top row and the section with its bottom row, so y 0 goes to
        // the last row in memory.
        auto* row = static_cast<unsigned char*>(bits) + std::size_t(header.biHeight - 1 - y) * stride;
        for (int x = 0; x < header.biWidth; ++x, rgb += 3) {
            // The section stores blue, green, red, the reverse of wxImage.
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
    }
    return section;
}

// On success dib owns the section. If Attach refuses it, it is still owned here and has to be
// deleted. In both failure cases dib keeps its former picture.
BOOL AttachBmp(CDib& dib, const std::uint8_t* data, std::size_t size)
{
    DibHandle section = SectionFromImage(ImageFromBmpBytes(data, size));
    if (!section)
        return FALSE;
    if (!dib.Attach(section)) {
        DibDeleteObject(section);
        return FALSE;
    }
    return TRUE;
}

} // namespace

CDib::~CDib() { Free(); }

BOOL CDib::LoadFromFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return FALSE;
    // The file was opened at its end, so the position is the size. A failure gives -1, which the
    // test below refuses.
    const std::streamoff size = in.tellg();
    // Pictures are at most 8192 pixels a side, 4 bytes a pixel, after their
    // headers and palette.
    constexpr std::uint64_t kMaxBmpBytes = 64 * 1024 + 8192ull * 8192 * 4;
    // Tested before the buffer is allocated, so an oversized file is turned away without using
    // memory for it.
    if (size <= 0 || std::uint64_t(size) > kMaxBmpBytes)
        return FALSE;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return FALSE;
    return AttachBmp(*this, bytes.data(), bytes.size());
}

// A null module means the one from GetResourceModule. The first block with this id and the type
// BITMAP decides the result, even if it cannot be decoded.
BOOL CDib::LoadFromResource(int id, const ResourceModule* module)
{
    if (!module)
        module = GetResourceModule();
    if (!module)
        return FALSE;
    for (std::size_t i = 0; i < module->count; ++i) {
        const ResourceBlock& block = module->blocks[i];
        if (block.id == id && std::strcmp(block.type, "BITMAP") == 0)
            return AttachBmp(*this, block.data, block.size);
    }
    return FALSE;
}

void CDib::Free()
{
    if (m_handle)
        DibDeleteObject(m_handle);
    // Clearing the handle makes a second Free, such as the one in the destructor, do nothing.
    m_handle = nullptr;
}

// Takes ownership on success. The new bitmap is checked before Free, so a refused one leaves the
// present picture in place and stays with the caller.
BOOL CDib::Attach(DibHandle bitmap)
{
    DibBitmapDesc desc;
    if (!bitmap || !DibGetBitmap(bitmap, &desc) || !desc.bits)
        return FALSE;
    Free();
    m_handle = bitmap;
    return TRUE;
}

// Hands ownership to the caller, who must delete the handle or attach it elsewhere; this object is
// then empty.
DibHandle CDib::Detach()
{
    DibHandle h = m_handle;
    m_handle = nullptr;
    return h;
}

wxSize CDib::GetSize() const
{
    DibBitmapDesc desc;
    if (!m_handle || !DibGetBitmap(m_handle, &desc))
        return wxSize(0, 0);
    return wxSize(desc.width, desc.height);
}

// Scales the source part to exactly size. An invalid wxImage is returned for an empty size, a
// missing picture or a source rectangle outside the picture.
wxImage CDib::Render(const wxRect& source, const wxSize& size, bool average) const
{
    if (size.x <= 0 || size.y <= 0)
        return wxImage();
    // The pixels need no clearing, because a successful RenderInto at (0, 0) writes the whole
    // image.
    wxImage image(size.x, size.y, false);
    if (!RenderInto(source, size, average, image, wxPoint(0, 0)))
        return wxImage();
    return image;
}

namespace {

// (x + n / 2) / n for the rounded mean of n pixels, x < 256 n: by a
// reciprocal, exact while 256 n² < 2³² (0 means divide).
std::uint64_t MeanReciprocal(std::uint64_t n) { return n <= 4096 ? (std::uint64_t(1) << 32) / n + 1 : 0; }

// Adding half of n rounds to nearest: a sum of 500 over 3 pixels gives x = 501. The reciprocal is
// 1431655766, and the product shifted by 32 bits is 167, the same as 501 / 3. n must be at least
// 1.
unsigned char RoundedMean(std::uint64_t sum, std::uint64_t n, std::uint64_t reciprocal)
{
    const std::uint64_t x = sum + n / 2;
    return (unsigned char)(reciprocal ? (x * reciprocal) >> 32 : x / n);
}

} // namespace

namespace {

// The target of a render: rows of 3-byte red, green, blue (a wxImage) or of
// 4-byte blue, green, red, unused (a 32-bit screen surface).
struct RenderTarget
{
    // Points at the top row; rows run downwards, stride bytes apart.
    unsigned char* data;
    std::size_t stride;
    int width, height;
};

// Moves out on by one pixel, so after a full row it points past what was written.
template <bool kBgrx>
inline void PutPixel(unsigned char*& out, unsigned char r, unsigned char g, unsigned char b)
{
    if constexpr (kBgrx) {
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 0xFF;
        out += 4;
    } else {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out += 3;
    }
}

// Scales source to size and writes the part that falls inside the target, with the top left corner
// at the point at, which may be negative. The scale comes from the full size, so a part drawn
// alone matches the same part of a full drawing. Nothing to draw inside the target counts as
// success.
template <bool kBgrx>
bool RenderPixels(DibHandle handle, const wxRect& sourceIn, const wxSize& size, bool average, const RenderTarget& into,
                  const wxPoint& at)
{
    constexpr int kOut = kBgrx ? 4 : 3;
    DibBitmapDesc desc;
    if (!handle || !DibGetBitmap(handle, &desc) || !desc.bits || size.x <= 0 || size.y <= 0 || !into.data)
        return false;
    const int bpp = desc.bitsPixel / 8;
    if (bpp != 3 && bpp != 4)
        return false;
    // A source reaching past the picture is cut down, and what remains is stretched over the full
    // size.
    const wxRect source = sourceIn.Intersect(wxRect(0, 0, desc.width, desc.height));
    if (source.IsEmpty())
        return false;
    // A positive height in a DIB header means that the bottom row is stored first.
    const bool bottomUp = handle->header.biHeight > 0;
    const auto* bits = static_cast<const unsigned char*>(desc.bits);
    const std::size_t stride = std::size_t(desc.widthBytes);
    auto rowOf = [&](int y) { return bits + std::size_t(bottomUp ? desc.height - 1 - y : y) * stride; };

    // Only the picture's pixels that land inside the target are made.
    const int j0 = std::max(0, -at.x), j1 = std::min(size.x, into.width - at.x);
    // With at.y -30, 100 output rows and a target 50 high, rows 30 to 79 are made.
    const int i0 = std::max(0, -at.y), i1 = std::min(size.y, into.height - at.y);
    if (j0 >= j1 || i0 >= i1)
        return true;
    auto outRow = [&](int i) {
        return into.data + std::size_t(at.y + i) * into.stride + std::size_t(at.x + j0) * std::size_t(kOut);
    };
    const std::size_t outBytes = std::size_t(j1 - j0) * std::size_t(kOut);
    const int right = source.x + source.width, bottom = source.y + source.height;

    const double sx = double(source.width) / size.x, sy = double(source.height) / size.y;
    // Averaging pays when at least one direction shrinks. When neither does, the nearest source
    // pixel is taken even if average is set.
    if (average && (sx > 1.0 || sy > 1.0)) {
        // Each output pixel is the mean of the source pixels it covers: the
        // covered rows are summed per column, then the columns per pixel.
        const std::size_t columns = std::size_t(j1 - j0);
        std::vector<int> xa(columns), xb(columns);
        // One pixel's end is the next one's start, so no source column is lost or counted twice
        // when shrinking. From 10 columns to 4 the edges are 0, 3, 5, 8 and 10.
        auto edge = [&](int j) { return source.x + std::min(source.width, int(double(j) * sx + 0.5)); };
        int maxSpan = 1;
        for (std::size_t c = 0; c < columns; ++c) {
            const int j = j0 + int(c);
            // The width may be enlarged while the height shrinks. These limits then keep a span at
            // least one column wide and inside the source.
            xa[c] = std::min(edge(j), right - 1);
            xb[c] = std::max(edge(j + 1), xa[c] + 1);
            maxSpan = std::max(maxSpan, xb[c] - xa[c]);
        }
        // The edges do not decrease from left to right, so the first start and last end bound all
        // the columns needed.
        const int lo = xa.front(), hi = xb.back();
        // Per byte of the covered row part: a plain run the compiler widens
        // and adds many bytes at a time.
        const std::size_t runBytes = std::size_t(hi - lo) * std::size_t(bpp);
        std::vector<std::uint32_t> sums(runBytes);
        std::vector<std::uint64_t> reciprocal(std::size_t(maxSpan) + 1);
        int lastA = -1, lastB = -1, lastRows = 0;
        const unsigned char* lastOut = nullptr;
        for (int i = i0; i < i1; ++i) {
            // A span covers at least one row and ends by the last one. With 2 rows stretched to 4,
            // output rows 1, 2 and 3 all come out as source row 1.
            int ya = source.y + int(double(i) * sy + 0.5), yb = source.y + int(double(i + 1) * sy + 0.5);
            yb = std::max(yb, ya + 1);
            yb = std::min(yb, bottom);
            ya = std::min(ya, yb - 1);
            unsigned char* out = outRow(i);
            // The same source rows as for the line above give the same output, so the finished
            // line is copied.
            if (ya == lastA && yb == lastB) {
                std::memcpy(out, lastOut, outBytes);
                continue;
            }
            std::fill(sums.begin(), sums.end(), 0u);
            for (int y = ya; y < yb; ++y) {
                const unsigned char* p = rowOf(y) + std::size_t(lo) * std::size_t(bpp);
                std::uint32_t* sum = sums.data();
                for (std::size_t b = 0; b < runBytes; ++b)
                    sum[b] += p[b];
            }
            const int rows = yb - ya;
            // The divisor is rows times columns. The table is indexed by column span and rebuilt
            // when the row count changes.
            if (rows != lastRows) {
                for (int w = 1; w <= maxSpan; ++w)
                    reciprocal[std::size_t(w)] = MeanReciprocal(std::uint64_t(rows) * std::uint64_t(w));
                lastRows = rows;
            }
            for (std::size_t c = 0; c < columns; ++c) {
                // Blue, green, red in the section; red, green, blue out.
                std::uint64_t total[3] = {0, 0, 0};
                const std::uint32_t* sum = sums.data() + std::size_t(xa[c] - lo) * std::size_t(bpp);
                for (int x = xa[c]; x < xb[c]; ++x, sum += bpp) {
                    total[0] += sum[2];
                    total[1] += sum[1];
                    total[2] += sum[0];
                }
                const int span = xb[c] - xa[c];
                const std::uint64_t n = std::uint64_t(rows) * std::uint64_t(span);
                const std::uint64_t r = reciprocal[std::size_t(span)];
                PutPixel<kBgrx>(out, RoundedMean(total[0], n, r), RoundedMean(total[1], n, r),
                                RoundedMean(total[2], n, r));
            }
            lastA = ya;
            lastB = yb;
            // Computed afresh because PutPixel has moved out to the end of the row.
            lastOut = outRow(i);
        }
    } else {
        // Byte offsets are worked out once and reused for the rows. From 10 columns to 4 the
        // source columns are 0, 2, 5 and 7.
        std::vector<std::size_t> offset(std::size_t(j1 - j0));
        for (int j = j0; j < j1; ++j)
            offset[std::size_t(j - j0)] =
                std::size_t(source.x + std::min(source.width - 1, int(double(j) * sx))) * std::size_t(bpp);
        int last = -1;
        const unsigned char* lastOut = nullptr;
        for (int i = i0; i < i1; ++i) {
            const int y = source.y + std::min(source.height - 1, int(double(i) * sy));
            unsigned char* out = outRow(i);
            if (y == last) {
                std::memcpy(out, lastOut, outBytes);
                continue;
            }
            const unsigned char* row = rowOf(y);
            for (const std::size_t column : offset) {
                const unsigned char* p = row + column;
                PutPixel<kBgrx>(out, p[2], p[1], p[0]);
            }
            last = y;
            lastOut = outRow(i);
        }
    }
    return true;
}

} // namespace

namespace {

// RenderPixels into a 32-bit target in horizontal bands side by side on
// the processor's cores: a large picture is made several times faster, and
// each band only writes its own rows.
bool RenderBands(DibHandle handle, const wxRect& source, const wxSize& size, bool average, unsigned char* data,
                 std::size_t stride, const wxSize& area, const wxPoint& at)
{
    constexpr int kMinBandRows = 64;
    constexpr std::int64_t kMinBandPixels = 128 * 1024;
    const std::int64_t pixels = std::int64_t(area.x) * area.y;
    // hardware_concurrency may return 0 when the number is unknown; that counts as one core. At
    // most 8 are used.
    const int cores = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    // The smallest limit wins. An area of 1000 by 400 with 8 cores allows 6 bands by rows but
    // 400000 / 131072 = 3 by pixels, so 3 are made.
    const int bands = int(std::max<std::int64_t>(
        1, std::min<std::int64_t>({cores, area.y / kMinBandRows, pixels / kMinBandPixels})));
    auto band = [&](int k) {
        // A band ends where the next begins: 400 rows in 3 bands split at 133 and 266. No row is
        // left out or written by two threads.
        const int top = int(std::int64_t(area.y) * k / bands), bottom = int(std::int64_t(area.y) * (k + 1) / bands);
        const RenderTarget target{data + std::size_t(top) * stride, stride, area.x, bottom - top};
        // Size stays that of the whole picture and just the position is shifted, so the scaling
        // runs on across the band borders.
        return RenderPixels<true>(handle, source, size, average, target, wxPoint(at.x, at.y - top));
    };
    if (bands == 1)
        return band(0);
    std::vector<std::thread> workers;
    // Char rather than bool: vector<bool> packs its elements into shared bytes, which threads must
    // not write at the same time.
    std::vector<char> done(std::size_t(bands), 0);
    int started = 1;
    for (; started < bands; ++started) {
        try {
            // The band number is captured by value, because the loop goes on to change started
            // while the thread runs.
            workers.emplace_back([&, started] { done[std::size_t(started)] = band(started) ? 1 : 0; });
        } catch (const std::system_error&) {
            break; // no thread to be had: the rest is made here
        }
    }
    // The calling thread makes band 0 itself, then the bands for which no thread could be started.
    done[0] = band(0) ? 1 : 0;
    for (int k = started; k < bands; ++k)
        done[std::size_t(k)] = band(k) ? 1 : 0;
    // The workers use local variables by reference, so they must be joined before the results are
    // read and before this function returns.
    for (std::thread& w : workers)
        w.join();
    return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

} // namespace

bool CDib::RenderInto(const wxRect& source, const wxSize& size, bool average, wxImage& into, const wxPoint& at) const
{
    if (!into.IsOk())
        return false;
    // wxImage rows are packed, so the stride is three bytes for each pixel of the width.
    const RenderTarget target{into.GetData(), std::size_t(into.GetWidth()) * 3, into.GetWidth(), into.GetHeight()};
    return RenderPixels<false>(m_handle, source, size, average, target, at);
}

// Without a destination the source rectangle is used for it, position included. useDrawDib chooses
// averaging; the two unnamed parameters have no effect.
BOOL CDib::Draw(wxDC& dc, const wxRect* destination, const wxRect* source, BOOL useDrawDib, void*, BOOL)
{
    if (!m_handle)
        return FALSE;
    const wxSize size = GetSize();
    const wxRect src = source ? *source : wxRect(0, 0, size.x, size.y);
    const wxRect dst = destination ? *destination : src;
    if (dst.IsEmpty() || src.IsEmpty())
        return TRUE;
    const wxImage image = Render(src, dst.GetSize(), useDrawDib != FALSE);
    if (!image.IsOk())
        return FALSE;
    dc.DrawBitmap(wxBitmap(image), dst.GetPosition());
    return TRUE;
}

BOOL CDib::DrawDirect(wxDC& dc, const wxRect& destination, const wxRect& source, bool average)
{
    if (!m_handle)
        return FALSE;
    if (destination.IsEmpty() || source.IsEmpty())
        return TRUE;
#if defined(__WXGTK3__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    // GetNativeContext returns a cairo_t just with the cairo renderer, so its name is checked
    // before the cast.
    auto* cr = gc && gc->GetRenderer() && gc->GetRenderer()->GetName() == "cairo"
                   ? static_cast<cairo_t*>(gc->GetNativeContext())
                   : nullptr;
    if (cr) {
        // Only what the clip lets through is made.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        // Rounded outwards to cover partly visible pixels. The -1 is there because wxRect counts
        // its last corner as inside: a clip from 10.2 to 20.5 becomes columns 10 to 20.
        const wxRect clip(wxPoint(int(std::floor(x1)), int(std::floor(y1))),
                          wxPoint(int(std::ceil(x2)) - 1, int(std::ceil(y2)) - 1));
        const wxRect area = destination.Intersect(clip);
        if (area.IsEmpty())
            return TRUE;
        // Cairo's 32-bit pixels are blue, green, red, unused in memory on
        // this byte order. The buffer is kept for the next paint.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, area.width);
        if (stride <= 0)
            return FALSE;
        // One buffer per thread, so painting from different threads does not share it.
        static thread_local std::vector<unsigned char> buffer;
        buffer.resize(std::size_t(stride) * std::size_t(area.height));
        // The offset places the full destination relative to the visible area: a destination at x
        // 100 with an area from x 130 gives -30.
        if (!RenderBands(m_handle, source, destination.GetSize(), average, buffer.data(), std::size_t(stride),
                         area.GetSize(), destination.GetPosition() - area.GetPosition()))
            return FALSE;
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(buffer.data(), CAIRO_FORMAT_RGB24, area.width, area.height, stride);
        // Save and restore keep the source pattern set here from leaking into later drawing by the
        // caller.
        cairo_save(cr);
        cairo_set_source_surface(cr, surface, area.x, area.y);
        // The pixels already have their final scale, so cairo is told not to smooth them again.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, area.x, area.y, area.width, area.height);
        cairo_fill(cr);
        cairo_restore(cr);
        // Nothing may keep reading the buffer once it is reused.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        return TRUE;
    }
#endif
    return Draw(dc, &destination, &source, average ? TRUE : FALSE);
}

bool LoadGzipDibSection(int id, CDibSection& dib)
{
    // An empty result fails the size test below, which also guarantees that the header bytes can
    // be read.
    const std::vector<std::uint8_t> bytes = LoadGzipResource(id);
    // A BMP file: the 14-byte file header, then the packed DIB.
    if (bytes.size() < 14 + sizeof(DibInfoHeader) || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    // Built in a temporary, so a picture that cannot be created leaves dib as it was.
    CDibSection made;
    if (!made.CreateFromBitmap(bytes.data() + 14, bytes.size() - 14))
        return false;
    DibHandle h = made.Detach();
    // Detach keeps the temporary's destructor from deleting the section that dib is about to take
    // over.
    return dib.Attach(h, h->bits) != 0;
}
