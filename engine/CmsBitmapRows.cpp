#include "engine/CmsBitmapRows.h"

#include "engine/CmsBuildMonitor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace cms {

namespace {

// About a millisecond of work per block: small enough that a thread slowed
// by other work on the machine leaves the rest to the others.
constexpr std::size_t kBlockPixels = 1u << 16;

} // namespace

void TranslateRows(cmsHTRANSFORM transform, const void* source, void* target, cmsUInt32Number width,
                   cmsUInt32Number height, cmsUInt32Number sourceStride, cmsUInt32Number targetStride)
{
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t blockRows = std::max<std::size_t>(1, kBlockPixels / std::max<std::size_t>(width, 1));
    const std::size_t blocks = (std::size_t(height) + blockRows - 1) / blockRows;
    const std::size_t threads =
        std::min({std::size_t(BuildThreads()), blocks, std::max<std::size_t>(pixels / kParallelRowsMinPixels, 1)});
    if (threads <= 1) {
        cmsDoTransformLineStride(transform, source, target, width, height, sourceStride, targetStride, 0, 0);
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(target);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
            const std::size_t first = b * blockRows;
            const std::size_t rows = std::min(blockRows, std::size_t(height) - first);
            cmsDoTransformLineStride(transform, in + first * sourceStride, out + first * targetStride, width,
                                     cmsUInt32Number(rows), sourceStride, targetStride, 0, 0);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break; // no more threads to be had: the ones running and this one do the rest
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
}

} // namespace cms
