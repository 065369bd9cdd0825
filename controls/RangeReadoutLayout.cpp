/*
 * Holds the geometry and pixel arithmetic of the range readout, free of any window.
 * RangePlanStretch works out the uniformly scaled size and whether both ends fit, and
 * StretchMiddleBand then copies the ends and resamples the middle with ResampleRow.
 * RangeMarkerRect places the marker, and RangeClientToBitmapPoint maps a client point back to the
 * picture. Columns from leftEnd up to, but not including, rightEnd form the stretchable middle.
 */
#include "controls/RangeReadoutLayout.h"

#include "controls/TrendGraphAxis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

RRRect RangeMarkerRect(int clientWidth, int clientHeight, double value, double minimum, double maximum,
                       int markerWidth, int markerHeight)
{
    // An empty range would divide by zero: the marker then sits at the left.
    const double fraction = maximum != minimum ? (value - minimum) / (maximum - minimum) : 0.0;
    // Bounded so that a value far outside the range still fits an int; the shifts below bring the
    // marker back to the edge.
    const double raw = std::clamp(clientWidth * fraction, -1e6, 1e6);
    RRRect r;
    // Centred on the value: client width 192, fraction 0.5 and marker width 11 give left 96 - 5 =
    // 91 and right 102.
    r.left = static_cast<int>(RoundHalfAway(raw)) - markerWidth / 2;
    r.right = r.left + markerWidth;
    r.top = clientHeight - markerHeight;
    r.bottom = clientHeight;
    if (r.left < 0)
    {
        // Shifted, not cut: at fraction 0 the same marker spans -5 to 6 and moves to 0 to 11.
        r.right -= r.left;
        r.left = 0;
    }
    else if (r.right > clientWidth)
    {
        r.left -= r.right - clientWidth;
        r.right = clientWidth;
    }
    return r;
}

void RangeClientToBitmapPoint(int px, int py, int clientWidth, int clientHeight, int bgWidth, int bgHeight,
                              int leftEnd, int rightEnd, int& bx, int& by)
{
    bx = by = 0;
    if (clientWidth <= 0 || clientHeight <= 0 || bgWidth <= 0 || bgHeight <= 0)
        return;
    const int R = bgWidth - rightEnd;
    by = bgHeight * py / clientHeight;
    if (px <= leftEnd)
        bx = px;
    else if (clientWidth - px <= R)
        bx = bgWidth - (clientWidth - px);
    else
    {
        const int middle = clientWidth - leftEnd - R;
        // With ends 10 and 90 in a picture 100 wide and a client 200 wide, middle is 180, so px
        // 100 gives 10 + 90 * 80 / 180 = 50.
        bx = middle > 0 ? leftEnd + (px - leftEnd) * (rightEnd - leftEnd) / middle : leftEnd;
    }
}

bool RangePlanStretch(int clientWidth, int clientHeight, int srcWidth, int srcHeight, int leftEnd, int rightEnd,
                      RRStretchPlan& plan)
{
    if (srcWidth <= 0 || srcHeight <= 0 || clientWidth <= 0 || clientHeight <= 0 || leftEnd < 0 ||
        rightEnd < leftEnd || rightEnd > srcWidth)
        return false;
    const double f = static_cast<double>(clientHeight) / srcHeight;
    plan.width = static_cast<int>(RoundHalfAway(srcWidth * f));
    plan.height = static_cast<int>(RoundHalfAway(srcHeight * f));
    plan.leftEnd = static_cast<int>(RoundHalfAway(leftEnd * f));
    plan.rightEnd = static_cast<int>(RoundHalfAway(rightEnd * f));
    // Only the two ends must fit, as the middle may shrink to nothing. A 200 by 44 source with
    // ends 20 and 180 at client height 22 halves to 100, 10 and 90, needing 20 pixels.
    return clientWidth >= plan.width + plan.leftEnd - plan.rightEnd;
}

namespace {

// Triangle-filter resampling of n pixels to m; the support widens when
// shrinking so every source pixel contributes.
void ResampleRow(const std::uint8_t* src, int n, std::uint8_t* dst, int m, int bpp)
{
    const double scale = static_cast<double>(m) / n;
    const double support = scale < 1.0 ? 1.0 / scale : 1.0;
    for (int j = 0; j < m; ++j)
    {
        // Pixel centres are aligned, not edges: shrinking 4 pixels to 2 puts target 0 at source
        // 0.5, with support 2 and weights 0.75, 0.75, 0.25 and 0.
        const double centre = (j + 0.5) / scale - 0.5;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(n - 1, static_cast<int>(std::ceil(centre + support)));
        double sum[4] = {0, 0, 0, 0};
        double wsum = 0;
        for (int i = lo; i <= hi; ++i)
        {
            const double w = std::max(0.0, 1.0 - std::fabs(i - centre) / support);
            if (w <= 0)
                continue;
            wsum += w;
            for (int c = 0; c < bpp; ++c)
                sum[c] += w * src[i * bpp + c];
        }
        const int nearest = std::clamp(static_cast<int>(std::lround(centre)), 0, n - 1);
        // Dividing by the weights actually used keeps the brightness right at the borders, where
        // part of the filter falls outside the row.
        for (int c = 0; c < bpp; ++c)
            dst[j * bpp + c] = wsum > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / wsum), 0L, 255L))
                                        : src[nearest * bpp + c];
    }
}

} // namespace

bool StretchMiddleBand(const std::uint8_t* src, int srcWidth, int srcStride, std::uint8_t* dst, int dstWidth,
                       int dstStride, int height, int bpp, int a, int b)
{
    if (!src || !dst || b < a || a < 0 || b > srcWidth || bpp < 1 || bpp > 4)
        return false;
    const int R = srcWidth - b;
    const int N = b - a;
    // Target width left for the middle: source 100 with a 10 and b 90, stretched to 192, keeps R
    // 10 and turns N 80 into M 172.
    const int M = dstWidth - R - a;
    if (M < 0)
        return false;
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * srcStride;
        std::uint8_t* d = dst + static_cast<std::size_t>(y) * dstStride;
        std::memcpy(d, s, static_cast<std::size_t>(a) * bpp);
        std::memcpy(d + static_cast<std::size_t>(dstWidth - R) * bpp, s + static_cast<std::size_t>(b) * bpp,
                    static_cast<std::size_t>(R) * bpp);
        // An unchanged width is copied, which keeps the pixels exact and saves the filtering.
        if (M == N)
            std::memcpy(d + static_cast<std::size_t>(a) * bpp, s + static_cast<std::size_t>(a) * bpp,
                        static_cast<std::size_t>(N) * bpp);
        else if (N > 0 && M > 0)
            ResampleRow(s + static_cast<std::size_t>(a) * bpp, N, d + static_cast<std::size_t>(a) * bpp, M, bpp);
    }
    return true;
}
