// Packed pictures: the gzip block reader, the BMP layout reader behind it
// (on the unpacked block and on the input itself), and the DIB made from a
// picture whose layout reads, scaled as the picture buttons scale it; the
// input as a packed DIB block. Also: whatever is packed unpacks to itself.

#include "core/GzipResource.h"
#include "fuzz/FuzzSupport.h"
#include "input/imageformats/DibSection.h"

#include <algorithm>
#include <cstring>

namespace {

void Picture(const std::uint8_t* data, std::size_t size, std::uint32_t hash)
{
    BmpLayout layout;
    std::string why;
    if (!ReadBmpLayout(data, size, layout, &why)) {
        if (why.empty())
            fuzz::Fail("a BMP refused without a reason");
        return;
    }
    if (std::uint64_t(layout.bitsOffset) + layout.imageSize > size || layout.infoSize < 40 ||
        layout.bitsOffset < 14 + layout.infoSize || layout.width <= 0 || layout.height == 0)
        fuzz::Fail("a BMP layout that does not fit its data");
    if (layout.compression == 0 &&
        std::uint64_t(layout.rowBytes) * std::uint64_t(layout.height < 0 ? -std::int64_t(layout.height) : layout.height) >
            layout.imageSize)
        fuzz::Fail("uncompressed rows beyond the image size");
    // The DIB behind the file header, as a packed DIB.
    CDibSection dib;
    if (!dib.CreateFromBitmap(data + 14, size - 14))
        return;
    CDibSection scaled;
    const int w = 1 + int(hash % 40), h = 1 + int((hash >> 8) % 40);
    scaled.CreateScaled(dib.GetSafeHandle(), w, h);
    dib.CreateScaled(dib.GetSafeHandle(), h, w); // scaling a section into itself
    dib.PremultiplyAlpha();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t hash = fuzz::HashOf(data, size);
    std::vector<std::uint8_t> unpacked;
    std::uint32_t sizeField = 0;
    std::string why;
    if (UnpackGzipResource(data, size, unpacked, &sizeField, &why)) {
        if (unpacked.size() != GzipResourceBlockSize(sizeField))
            fuzz::Fail("an unpacked picture not of its block's size");
        Picture(unpacked.data(), unpacked.size(), hash);
    } else if (why.empty() || !unpacked.empty()) {
        fuzz::Fail("a refused packed picture without a reason, or with data");
    }
    Picture(data, size, hash);
    // The input as a packed DIB block (info header, then rows), whatever its
    // layout says: the DIB reader's own checks.
    CDibSection block;
    if (block.CreateFromBitmap(data, size) && !block.GetSafeHandle())
        fuzz::Fail("a packed DIB read without a section");

    const std::vector<std::uint8_t> packed = PackGzipResource(data, size);
    std::vector<std::uint8_t> back;
    if (packed.empty() || !UnpackGzipResource(packed.data(), packed.size(), back) || back.size() < size ||
        !std::equal(data, data + size, back.begin()) ||
        std::any_of(back.begin() + std::ptrdiff_t(size), back.end(), [](std::uint8_t b) { return b != 0; }))
        fuzz::Fail("a packed picture did not unpack to what was packed");
    return 0;
}
