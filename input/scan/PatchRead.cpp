#include "input/scan/PatchRead.h"

#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"
#include "input/scan/TargetImageCheck.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr std::uint32_t kCacheBytes = 0x80000;
// A sum of 16-bit samples on the 0..255 scale the engine takes (65535 is
// 255). Multiplied first: the integer sum and its product are exact, so a
// cell at full scale averages exactly 255, never a hair above.
double To8BitScale(double sum) { return sum * 255.0 / 65535.0; }
}

CPatchRead::CPatchRead() = default;
CPatchRead::~CPatchRead() = default;

bool CPatchRead::OpenImage(const char* path)
{
    m_pDib = nullptr;
    m_pImage.reset();
    m_width = m_height = 0;
    m_nBytesPerPixel = 0;
    if (!path)
        return false;
    // A file whose strips stop short would sample as far as its data goes
    // and then fail on a cell; it is refused here with the other images the
    // sampler cannot use.
    if (CheckTargetImage(path).fault != TargetImageFault::None)
        return false;
    std::unique_ptr<CTiffImage> image(new (std::nothrow) CTiffImage);
    if (!image)
        return false;
    TiffMessageGuard quiet;
    image->SetAllowLzw(false);
    if (image->Open(path) != 0)
        return false;
    // Only RGB qualifies: three samples of another kind (Lab) would be
    // averaged as if they were red, green and blue.
    const int bpp = image->bytesPerPixel;
    if (image->colourSpace != kColourSpaceRgb || image->samplesPerPixel != 3 || (bpp != 3 && bpp != 6))
        return false;
    image->SetCacheSize(kCacheBytes);
    std::uint8_t centre[6];
    if (image->GetPixel(std::int32_t(image->width / 2), std::int32_t(image->height / 2), centre) != 0)
        return false;
    m_width = image->width;
    m_height = image->height;
    m_nBytesPerPixel = bpp;
    m_pImage = std::move(image);
    return true;
}

bool CPatchRead::SetGrid(const PatchSection& grid, int patchCount, double fraction)
{
    m_pGeometry.reset(new (std::nothrow) PatchGrid(1));
    if (!m_pGeometry)
        return false;
    if (fraction > 0.0)
        m_pGeometry->SetCellFraction(fraction);
    if (!m_pGeometry->AddSection(grid)) {
        m_pGeometry.reset();
        return false;
    }
    m_nPatchCount = patchCount;
    return true;
}

int CPatchRead::SamplePatches(double* samples, int wanted, const std::int32_t corners[8])
{
    if (!m_pGeometry || !m_pImage || m_width == 0 || m_height == 0 || !samples || !corners)
        return 0;
    // Corners are kept in 16 bits: one that does not fit is refused rather
    // than wrapped to another place of the image.
    for (int i = 0; i < 8; ++i)
        if (corners[i] < 0 || corners[i] > 32767)
            return 0;
    const int n = m_pGeometry->PatchCount();
    if (n <= 0)
        return 0;
    std::vector<ShortRect> cells;
    try {
        cells.resize(std::size_t(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::int16_t c[4][2];
    for (int i = 0; i < 4; ++i) {
        c[i][0] = std::int16_t(corners[2 * i + 1]);
        c[i][1] = std::int16_t(corners[2 * i]);
    }
    m_pGeometry->ComputePatchRects(c[0], c[1], c[2], c[3], cells.data());
    wanted = std::min({wanted, n, m_nPatchCount});
    if (wanted <= 0)
        return 0;
    return AverageCells(cells.data(), wanted, samples);
}

int CPatchRead::AverageCells(const ShortRect* cells, int count, double* samples)
{
    // Cells are taken in order up to the first that leaves the image or has
    // no pixels.
    int usable = 0;
    for (; usable < count; ++usable) {
        const ShortRect& r = cells[usable];
        if (r.right > std::int32_t(m_width) || r.bottom > std::int32_t(m_height) || r.left < 0 || r.top < 0 ||
            r.right <= r.left || r.bottom <= r.top)
            break;
    }
    if (usable == 0)
        return 0;
    // Each image row is read once: cells are accumulated row by row.
    int first = 32767, last = 0;
    for (int i = 0; i < usable; ++i) {
        first = std::min<int>(first, cells[i].top);
        last = std::max<int>(last, cells[i].bottom);
    }
    std::vector<std::vector<int>> startsAt(std::size_t(last - first));
    for (int i = 0; i < usable; ++i)
        startsAt[std::size_t(cells[i].top - first)].push_back(i);
    std::vector<double> sums(std::size_t(usable) * 3, 0.0);
    std::vector<int> active;
    const bool wide = m_nBytesPerPixel == 6;
    for (int y = first; y < last; ++y) {
        for (int i : startsAt[std::size_t(y - first)])
            active.push_back(i);
        active.erase(std::remove_if(active.begin(), active.end(), [&](int i) { return cells[i].bottom <= y; }),
                     active.end());
        if (active.empty())
            continue;
        const std::uint8_t* row = m_pImage->GetRow(std::uint32_t(y));
        if (!row)
            return 0;
        for (int i : active) {
            const ShortRect& r = cells[i];
            double s0 = 0, s1 = 0, s2 = 0;
            if (wide) {
                // Host-order 16-bit samples, summed as they are; the sums are
                // scaled once the cell is complete.
                const auto* p = row + std::size_t(r.left) * 6;
                for (int x = r.left; x < r.right; ++x, p += 6) {
                    std::uint16_t v[3];
                    std::memcpy(v, p, 6);
                    s0 += v[2];
                    s1 += v[1];
                    s2 += v[0];
                }
            } else {
                const auto* p = row + std::size_t(r.left) * 3;
                for (int x = r.left; x < r.right; ++x, p += 3) {
                    s0 += p[2];
                    s1 += p[1];
                    s2 += p[0];
                }
            }
            sums[std::size_t(i) * 3] += s0;
            sums[std::size_t(i) * 3 + 1] += s1;
            sums[std::size_t(i) * 3 + 2] += s2;
        }
    }
    for (int i = 0; i < usable; ++i) {
        const double pixels = double(cells[i].right - cells[i].left) * double(cells[i].bottom - cells[i].top);
        for (int k = 0; k < 3; ++k) {
            const double sum = sums[std::size_t(i) * 3 + std::size_t(k)];
            samples[std::size_t(i) * 3 + std::size_t(k)] = (wide ? To8BitScale(sum) : sum) / pixels;
        }
    }
    return usable;
}
