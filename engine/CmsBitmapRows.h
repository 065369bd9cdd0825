#pragma once
// Bitmap translation spread over the build threads. Each thread takes whole
// blocks of rows through the one compiled transform, so every pixel comes
// out as from a single call and the result does not depend on the number of
// threads. Small bitmaps stay on the calling thread.

#include <lcms2.h>

#include <cstddef>

namespace cms {

// Pixels below which a bitmap is translated on the calling thread alone
// (starting a thread costs about what lcms2 needs for this many pixels).
inline constexpr std::size_t kParallelRowsMinPixels = 1u << 17;

// cmsDoTransformLineStride over height rows of width pixels; the transform
// must be safe for concurrent calls (built without lcms2's one-pixel cache).
void TranslateRows(cmsHTRANSFORM transform, const void* source, void* target, cmsUInt32Number width,
                   cmsUInt32Number height, cmsUInt32Number sourceStride, cmsUInt32Number targetStride);

} // namespace cms
