// TIFF images: opened from memory and from a file, with and without LZW,
// with the reader's own row buffer and with a strip-sized one; every row (up
// to a bound), pixels at the edges, and rendering into small RGB bitmaps at
// 16, 24 and 32 bits, shrinking and enlarging. Where the editor is built,
// the file also goes through the editor's image loader, every loaded row
// read end to end.

#include "fuzz/FuzzSupport.h"
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if QUAREL_FUZZ_EDITOR_IMAGE
#include "core/wx/Messages.h"
#include "editor/TweakImage.h"
#endif

namespace {

void Render(CTiffImage& image, int bits, int w, int h)
{
    const int stride = ((bits * w + 31) / 32) * 4;
    // A guard row on both sides, so a write outside the bitmap shows.
    std::vector<std::uint8_t> bytes(std::size_t(stride) * (h + 2), 0xEE);
    std::uint8_t* lastRow = bytes.data() + std::size_t(stride) * h;
    const TiffRect dst{0, 0, std::int16_t(h), std::int16_t(w)};
    const TiffRect src{image.top, image.left, image.bottom, image.right};
    image.RenderRgb(lastRow, dst, bits, -stride, src, dst);
    for (int i = 0; i < stride; ++i)
        if (bytes[std::size_t(i)] != 0xEE || bytes[bytes.size() - 1 - std::size_t(i)] != 0xEE)
            fuzz::Fail("rendering wrote outside the bitmap");
}

void ReadAll(CTiffImage& image, std::uint32_t hash)
{
    if (!image.handle)
        return;
    // Rows up to a bound, then the last one; going back once (LZW restarts).
    const std::uint32_t rows = std::uint32_t(image.bottom);
    for (std::uint32_t r = 0; r < rows && r < 512; ++r)
        image.GetRow(r);
    if (rows)
        image.GetRow(rows - 1);
    image.GetRow(rows / 2);
    image.GetRow(rows);
    std::uint8_t pixel[kTiffMaxSamples * 8];
    const std::int32_t xs[] = {-1, 0, image.right - 1, image.right, std::int32_t(hash % 97)};
    const std::int32_t ys[] = {-1, 0, image.bottom - 1, image.bottom, std::int32_t(hash % 89)};
    for (std::int32_t x : xs)
        for (std::int32_t y : ys)
            image.GetPixel(x, y, pixel);
    for (int bits : {16, 24, 32})
        Render(image, bits, 1 + int(hash % 23), 1 + int((hash >> 8) % 19));
    Render(image, 32, std::max<int>(1, image.right * 2 % 61), std::max<int>(1, image.bottom * 2 % 53));
}

#if QUAREL_FUZZ_EDITOR_IMAGE
void LoadIntoEditorImage(const std::filesystem::path& path)
{
    // The loader's message boxes are answered without a window.
    static const bool quiet = (SetMessageBoxHook([](const wxString&, const wxString&, unsigned, wxWindow*) {
        return int(IDOK);
    }), true);
    (void)quiet;
    CTweakImage image;
    if (!image.LoadTiffFile(path.c_str()))
        return;
    if (image.GetRow(image.height) || !image.GetBeforeBitmap() || !image.GetAfterBitmap())
        fuzz::Fail("a loaded image lacks its bitmaps or serves a row past its end");
    const std::size_t rowBytes = std::size_t(image.width) * std::size_t(image.bytesPerPixel);
    std::uint32_t sum = 0;
    for (std::int32_t r = 0; r < image.height; ++r) {
        const std::uint8_t* row = image.GetRow(r);
        sum += row[0] + row[rowBytes - 1];
    }
    const auto* bits = image.beforeBits;
    sum += bits[std::size_t(image.bitmapStride) * std::size_t(image.height) - 1];
    if (!std::isfinite(image.widthMm) || !std::isfinite(image.heightMm) || image.widthMm <= 0 || image.heightMm <= 0)
        fuzz::Fail("a loaded image has no usable physical size");
    (void)sum;
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TiffMessageGuard quiet;
    const std::uint32_t hash = fuzz::HashOf(data, size);
    {
        CTiffImage image;
        image.SetAllowLzw(hash & 1);
        if (image.OpenMemory(data, size) == 0 || image.handle)
            ReadAll(image, hash);
        // A larger buffer turns whole-strip caching on where strips fit.
        if (image.handle && image.AllocateBuffer(256 * 1024) == 0)
            ReadAll(image, hash >> 3);
        image.Close();
    }
    const auto path = fuzz::ScratchFile("image.tif", data, size);
    CTiffImage fromFile;
    fromFile.SetAllowLzw(true);
    if (fromFile.Open(path) == 0 || fromFile.handle)
        ReadAll(fromFile, hash >> 1);
#if QUAREL_FUZZ_EDITOR_IMAGE
    LoadIntoEditorImage(path);
#endif
    (void)TiffMessageGuard::LastError();
    return 0;
}
