/*
 * Scales a rectangle of an open TIFF by picking pixels and writes it out row by row.
 * RenderToBuffer fetches a source row, lets ResampleRow pick its columns and NormaliseRow bring it
 * to a form the engine takes, then has the engine convert it. RenderDirect takes the same path for
 * RGB images but only reorders the samples, without colour conversion. CreatePreviewDib chooses
 * between the two. The transform is the one kept by SetTransform or, with none kept, a link that
 * GetTransform builds from default and display profiles; the provider of the display profile's
 * path is shared by all objects.
 */
#include "input/scan/TiffTransform.h"

#include "core/EngineClient.h"
#include "core/ProfileLink.h"
#include "input/imageformats/DibSection.h"
#include "input/imageformats/TiffMessages.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The render methods ask for a row cache of this size when there is none or a smaller one; a
// larger one is kept.
constexpr std::uint32_t kTransformCacheBytes = 0x80000;

// Guards g_provider, which can be replaced while another thread renders.
std::mutex g_providerMutex;
CTiffTransform::DisplayProfileProvider g_provider;

std::string DisplayProfilePath()
{
    // The provider runs with the mutex held, so it must not call SetDisplayProfileProvider itself:
    // the mutex is not recursive and the thread would wait for itself.
    std::lock_guard lock(g_providerMutex);
    return g_provider ? g_provider() : std::string();
}

// Bytes per pixel of a format the rows are converted from.
int FormatBytes(std::int32_t format)
{
    // A result of 0 marks a format that is not handled, and RenderToBuffer refuses a destination
    // format on that.
    switch (format) {
    case CmsPixelFormat::Rgb8:
    case CmsPixelFormat::Bgr8:
    case CmsPixelFormat::Lab8: return 3;
    case CmsPixelFormat::Rgb16: return 6;
    case CmsPixelFormat::Cmyk8: return 4;
    case CmsPixelFormat::Cmyk16: return 8;
    case CmsPixelFormat::Clr5_8: return 5;
    case CmsPixelFormat::Clr6_8: return 6;
    case CmsPixelFormat::Clr7_8: return 7;
    case CmsPixelFormat::Clr8_8: return 8;
    default: return 0;
    }
}

// The row as the engine takes it: 16-bit samples (host order) cut to their
// high byte, Lab's signed a and b moved to the offset form. Returns the
// format of the result.
std::int32_t NormaliseRow(std::uint8_t* row, int pixels, std::int32_t format)
{
    switch (format) {
    case CmsPixelFormat::Lab8:
        for (int i = 0; i < pixels; ++i) {
            // Moves the signed range -128..127 to 0..255: -10 is stored as 246 and becomes 118,
            // and 0 becomes 128.
            row[i * 3 + 1] = std::uint8_t(row[i * 3 + 1] - 128);
            row[i * 3 + 2] = std::uint8_t(row[i * 3 + 2] - 128);
        }
        return format;
    case CmsPixelFormat::Rgb16:
    case CmsPixelFormat::Cmyk16: {
        const int samples = pixels * (format == CmsPixelFormat::Rgb16 ? 3 : 4);
        // Works in place because the write index i never passes the read index 2 * i + 1. The
        // second byte is the high one in little-endian order: 0x1234 lies as 34 12 and yields 12.
        for (int i = 0; i < samples; ++i)
            row[i] = row[2 * i + 1];
        return format == CmsPixelFormat::Rgb16 ? CmsPixelFormat::Rgb8 : CmsPixelFormat::Cmyk8;
    }
    default: return format;
    }
}

} // namespace

void CTiffTransform::SetDisplayProfileProvider(DisplayProfileProvider provider)
{
    // An empty provider is allowed; DisplayProfilePath then returns an empty path and the engine's
    // default RGB profile is used.
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

CTiffTransform::CTiffTransform() { SetAllowLzw(true); }

CTiffTransform::~CTiffTransform()
{
    RestoreTiffMessages();
    ReleaseInterfacePtr(m_pLoader);
    ReleaseInterfacePtr(m_pTransform);
}

void CTiffTransform::SuppressTiffMessages()
{
    // A second call keeps the guard already there, so calls do not nest and one restore ends the
    // silence. If memory runs out the messages simply stay on.
    if (!m_quiet)
        m_quiet.reset(new (std::nothrow) TiffMessageGuard);
}

void CTiffTransform::RestoreTiffMessages() { m_quiet.reset(); }

// Rows are handed on with exactly the samples of the format, so RGB with a fourth sample has no
// format here. Lab and the spaces of five to eight colours are taken with one byte per sample
// only. Callers test for a negative result.
std::int32_t CTiffTransform::GetEngineFormat() const
{
    const bool one = bytesPerSample == 1, two = bytesPerSample == 2;
    switch (colourSpace) {
    case kColourSpaceRgb:
        if (samplesPerPixel != 3)
            return -1;
        return one ? CmsPixelFormat::Rgb8 : two ? CmsPixelFormat::Rgb16 : -1;
    case kColourSpaceCmyk: return one ? CmsPixelFormat::Cmyk8 : two ? CmsPixelFormat::Cmyk16 : -1;
    case kColourSpaceLab: return one && samplesPerPixel == 3 ? CmsPixelFormat::Lab8 : -1;
    case kColourSpace5Clr: return one ? CmsPixelFormat::Clr5_8 : -1;
    case kColourSpace6Clr: return one ? CmsPixelFormat::Clr6_8 : -1;
    case kColourSpace7Clr: return one ? CmsPixelFormat::Clr7_8 : -1;
    case kColourSpace8Clr: return one ? CmsPixelFormat::Clr8_8 : -1;
    default: return -1;
    }
}

HRESULT CTiffTransform::SetTransform(ICmsTranslator* transform)
{
    if (!transform)
        return E_FAIL;
    std::uint32_t in = 0, out = 0;
    // Asked before anything changes, so a transform that cannot answer leaves the kept one in
    // place.
    const HRESULT hr = transform->GetColorSpaces(&in, &out);
    if (FAILED(hr))
        return hr;
    m_outputSpace = out;
    // The new reference is taken before the old one is released. In the other order, passing the
    // transform that is already kept could destroy it.
    transform->AddRef();
    ReleaseInterfacePtr(m_pTransform);
    m_pTransform = transform;
    return S_OK;
}

HRESULT CTiffTransform::EnsureProfileLoader()
{
    // The loader is created at the first need and then serves every later call until the
    // destructor releases it.
    if (m_pLoader)
        return S_OK;
    return CreateProfileLoader(&m_pLoader, 1);
}

HRESULT CTiffTransform::GetTransform(std::uint32_t inputSpace, ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_pTransform) {
        std::uint32_t in = 0, o = 0;
        const HRESULT hr = m_pTransform->GetColorSpaces(&in, &o);
        if (FAILED(hr))
            return hr;
        // A kept transform for another input space fails the call. The default link below is built
        // only when no transform is kept.
        if (in != inputSpace)
            return E_FAIL;
        // The caller gets a reference of its own and releases it, while the member keeps its own.
        m_pTransform->AddRef();
        *out = m_pTransform;
        return S_OK;
    }
    HRESULT hr = EnsureProfileLoader();
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> source, display;
    hr = m_pLoader->GetDefaultProfile(inputSpace, source.Out());
    if (FAILED(hr))
        return hr;
    // Many displays here have no profile: the engine's default RGB profile
    // stands in for it rather than failing the picture.
    const std::string path = DisplayProfilePath();
    if (path.empty() || FAILED(m_pLoader->OpenProfileEx(AnsiToWide(path).c_str(), display.Out(), kCmsOpenReadOnly)))
        hr = m_pLoader->GetDefaultProfile(CmsSignature::RGB, display.Out());
    // If the display's own profile opened, hr still holds the success of the source profile, so
    // this catches only a failed default profile.
    if (FAILED(hr))
        return hr;
    const std::int32_t intents[2] = {0, 0};
    return LinkProfiles(m_pLoader, {source.Get(), display.Get()}, intents, out);
}

// Sorts swapped edges, clips to the image and returns false when no pixel is left. In an image 100
// wide, left 120 and right 80 become 80 to 100, which is 20 columns; 150 to 200 ends with right
// before left and is refused.
bool CTiffTransform::SourceRect(const ImageRect* given, ImageRect* out) const
{
    ImageRect r{0, 0, std::int32_t(width), std::int32_t(height)};
    if (given) {
        r = *given;
        if (r.left > r.right)
            std::swap(r.left, r.right);
        if (r.top > r.bottom)
            std::swap(r.top, r.bottom);
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, std::int32_t(width));
        r.bottom = std::min(r.bottom, std::int32_t(height));
    }
    *out = r;
    return r.right - r.left >= 1 && r.bottom - r.top >= 1;
}

void CTiffTransform::ResampleRow(const std::uint8_t* row, int left, int sourceWidth, int outWidth,
                                 std::uint8_t* out) const
{
    const std::size_t bpp = bytesPerPixel;
    if (sourceWidth == outWidth) {
        std::memcpy(out, row + std::size_t(left) * bpp, std::size_t(outWidth) * bpp);
        return;
    }
    // Columns are picked, not averaged: 10 source pixels on 4 give a step of 2.5 and columns 0, 2,
    // 5 and 7, while 2 on 4 give 0, 0, 1 and 1.
    const double step = double(sourceWidth) / double(outWidth);
    for (int j = 0; j < outWidth; ++j) {
        // The limit keeps a product that rounds up from reaching one pixel past the rectangle.
        const int x = left + std::min(int(double(j) * step), sourceWidth - 1);
        std::memcpy(out + std::size_t(j) * bpp, row + std::size_t(x) * bpp, bpp);
    }
}

HRESULT CTiffTransform::RenderToBuffer(void* destination, int outWidth, int outHeight, int stride,
                                       std::int32_t format, const ImageRect* source)
{
    // The sign of the height carries only the row order; the number of rows is its absolute value.
    const bool bottomUp = outHeight < 0;
    const int rows = bottomUp ? -outHeight : outHeight;
    ImageRect src;
    if (!destination || outWidth < 1 || rows < 1 || !handle || !SourceRect(source, &src))
        return E_INVALIDARG;
    const int targetBytes = FormatBytes(format);
    // A row of converted pixels must fit in the stride. A negative stride fails here as well, so
    // bottom-up output is asked for through the height.
    if (targetBytes == 0 || stride < outWidth * targetBytes)
        return E_INVALIDARG;
    if (!buffer || bufferSize < kTransformCacheBytes) {
        if (SetCacheSize(kTransformCacheBytes) != 0)
            return E_OUTOFMEMORY;
    }
    const std::int32_t sourceFormat = GetEngineFormat();
    if (sourceFormat < 0)
        return E_INVALIDARG;
    std::vector<std::uint8_t> row;
    try {
        // Sized for the source's depth, since the picked pixels arrive as 16-bit samples where the
        // image has them and are narrowed in place afterwards.
        row.resize((std::size_t(outWidth) + 1) * bytesPerPixel);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    CmsPtr<ICmsTranslator> transform;
    HRESULT hr = GetTransform(colourSpace, transform.Out());
    if (FAILED(hr))
        return hr;
    auto* base = static_cast<std::uint8_t*>(destination);
    // For three rows written bottom-up, output row 0 lands at 2 * stride and row 2 at the start of
    // the buffer.
    auto rowAt = [&](int i) { return base + std::ptrdiff_t(stride) * (bottomUp ? rows - 1 - i : i); };
    const int sourceWidth = src.right - src.left, sourceHeight = src.bottom - src.top;
    const double step = double(sourceHeight) / double(rows);
    int previous = -1;
    for (int i = 0; i < rows; ++i) {
        // Rows are picked like columns: 100 source rows on 3 give a step of 33.3 and rows 0, 33
        // and 66.
        const int y = src.top + int(double(i) * step);
        // When enlarging, neighbouring output rows share a source row, and the finished row is
        // copied instead of being read and converted again. The whole stride is copied, so the
        // last row too must have its full stride in the buffer.
        if (y == previous) {
            std::memcpy(rowAt(i), rowAt(i - 1), std::size_t(stride));
            continue;
        }
        previous = y;
        const std::uint8_t* line = GetRow(std::uint32_t(y));
        // A row that cannot be read does not fail the picture; its place in the destination keeps
        // what it held.
        if (!line)
            continue;
        ResampleRow(line, src.left, sourceWidth, outWidth, row.data());
        // The format can change here, from Rgb16 to Rgb8 for instance, so the row size given to
        // the engine is worked out from the returned format and not from the image's.
        const std::int32_t normal = NormaliseRow(row.data(), outWidth, sourceFormat);
        const int normalBytes = FormatBytes(normal);
        const EngineBitmapDesc from{normal, outWidth, 1, outWidth * normalBytes};
        const EngineBitmapDesc to{format, outWidth, 1, stride};
        hr = TranslateBitmap(transform.Get(), from, std::uint32_t(outWidth * normalBytes), row.data(), to,
                             std::uint32_t(stride), rowAt(i), 1);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Output is always three bytes per pixel, blue first. No profile or transform is involved, so the
// image's RGB numbers reach the destination unconverted.
HRESULT CTiffTransform::RenderDirect(void* destination, int outWidth, int outHeight, int stride,
                                     const ImageRect* source)
{
    const bool bottomUp = outHeight < 0;
    const int rows = bottomUp ? -outHeight : outHeight;
    ImageRect src;
    if (!destination || outWidth < 1 || rows < 1 || !handle || !SourceRect(source, &src))
        return E_INVALIDARG;
    const std::int32_t format = GetEngineFormat();
    if (format != CmsPixelFormat::Rgb8 && format != CmsPixelFormat::Rgb16)
        return E_INVALIDARG;
    if (stride < outWidth * 3)
        return E_INVALIDARG;
    if (!buffer || bufferSize < kTransformCacheBytes) {
        if (SetCacheSize(kTransformCacheBytes) != 0)
            return E_OUTOFMEMORY;
    }
    std::vector<std::uint8_t> row;
    try {
        row.resize((std::size_t(outWidth) + 1) * bytesPerPixel);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    auto* base = static_cast<std::uint8_t*>(destination);
    auto rowAt = [&](int i) { return base + std::ptrdiff_t(stride) * (bottomUp ? rows - 1 - i : i); };
    const int sourceWidth = src.right - src.left, sourceHeight = src.bottom - src.top;
    const double step = double(sourceHeight) / double(rows);
    // Picks the high byte of each sample. In 16-bit RGB blue, green and red are then read at bytes
    // 5, 3 and 1 of the pixel; in 8-bit RGB at bytes 2, 1 and 0.
    const std::size_t hi = format == CmsPixelFormat::Rgb16 ? 1 : 0, sampleBytes = bytesPerSample;
    int previous = -1;
    for (int i = 0; i < rows; ++i) {
        const int y = src.top + int(double(i) * step);
        if (y == previous) {
            std::memcpy(rowAt(i), rowAt(i - 1), std::size_t(stride));
            continue;
        }
        previous = y;
        const std::uint8_t* line = GetRow(std::uint32_t(y));
        if (!line)
            continue;
        ResampleRow(line, src.left, sourceWidth, outWidth, row.data());
        std::uint8_t* out = rowAt(i);
        for (int j = 0; j < outWidth; ++j) {
            const std::uint8_t* p = row.data() + std::size_t(j) * bytesPerPixel;
            out[j * 3] = p[2 * sampleBytes + hi];
            out[j * 3 + 1] = p[sampleBytes + hi];
            out[j * 3 + 2] = p[hi];
        }
    }
    return S_OK;
}

// On success the caller owns the picture and must delete it. On failure the picture is deleted
// here and the output pointer stays null.
HRESULT CTiffTransform::CreatePreviewDib(int outWidth, int outHeight, const ImageRect* source, CDibSection** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ImageRect src;
    if (outWidth < 1 || outHeight < 1 || !handle || !SourceRect(source, &src))
        return E_INVALIDARG;
    auto* dib = new (std::nothrow) CDibSection;
    if (!dib)
        return E_OUTOFMEMORY;
    if (!dib->Create24(outWidth, outHeight) || !dib->GetBits()) {
        delete dib;
        return E_OUTOFMEMORY;
    }
    HRESULT hr;
    // Plain RGB needs no engine, so its preview works without any profile. A kept transform or
    // another colour space goes through the engine to Bgr8, the same byte order that RenderDirect
    // writes.
    if (colourSpace == kColourSpaceRgb && !m_pTransform)
        hr = RenderDirect(dib->GetBits(), outWidth, -outHeight, dib->GetStride(), &src);
    else
        hr = RenderToBuffer(dib->GetBits(), outWidth, -outHeight, dib->GetStride(), CmsPixelFormat::Bgr8, &src);
    if (FAILED(hr)) {
        delete dib;
        return hr;
    }
    *out = dib;
    return S_OK;
}
