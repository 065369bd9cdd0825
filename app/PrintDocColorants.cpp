// The printer document's channel list as the option sub-pages use it.
#include "app/SubDocuments.h"

#include "core/CurveInterpolation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Bounds the points a stored curve may have: SetColorantCurve refuses 102, while InterpolateCurve
// takes up to 103.
constexpr int kMaxCurvePoints = 101;
constexpr int kMaxSamples = 65536;
} // namespace

int CProofPrintDoc::GetChannelCount(int printerType) const
{
    (void)printerType;
    return static_cast<int>(m_channels.size());
}

bool CProofPrintDoc::GetColorantInfo(int printerType, int channel, CColorantInfo* info) const
{
    if (channel < 0 || channel >= GetChannelCount(printerType) || !info)
        return false;
    *info = m_channels[channel].m_info;
    // The copy into info has already happened here, so a channel without a name returns false but
    // still overwrites the caller's structure.
    return !info->m_strName.empty();
}

bool CProofPrintDoc::GetColorantCurve(int printerType, int channel, int* count, double* points, int maxPoints,
                                      int* hueRange, int* saturationRange) const
{
    if (channel < 0 || channel >= GetChannelCount(printerType))
        return false;
    const CPrintChannel& c = m_channels[channel];
    if (hueRange)
        *hueRange = c.m_nHueRange;
    if (saturationRange)
        *saturationRange = c.m_nSaturationRange;
    // The curve is one flat row of x, y pairs, so 10 stored doubles are 5 points. Both ranges are
    // already written at this point, even when an empty curve makes the call return false.
    const int n = static_cast<int>(c.m_curve.size() / 2);
    if (n == 0)
        return false;
    // The count handed back is what was copied, not what is stored: with 5 points and maxPoints 3
    // it is 3, and points receives 6 doubles. A zero or negative maxPoints copies nothing and
    // still returns true.
    const int copied = std::min(n, std::max(maxPoints, 0));
    if (count)
        *count = copied;
    if (points)
        std::copy(c.m_curve.begin(), c.m_curve.begin() + 2 * copied, points);
    return true;
}

bool CProofPrintDoc::SetColorantCurve(int printerType, int channel, int count, const double* points)
{
    if (channel < 0 || channel >= GetChannelCount(printerType) || count < 0 || count > kMaxCurvePoints ||
        (count > 0 && !points))
        return false;
    // A count of 0 is allowed with null points and empties the curve, after which GetColorantCurve
    // returns false for the channel.
    m_channels[channel].m_curve.assign(points, points + 2 * count);
    return true;
}

bool CProofPrintDoc::SetColorantCurve(int printerType, int channel, int hueRange, int saturationRange)
{
    if (channel < 0 || channel >= GetChannelCount(printerType))
        return false;
    m_channels[channel].m_nHueRange = hueRange;
    m_channels[channel].m_nSaturationRange = saturationRange;
    return true;
}

bool CProofPrintDoc::InterpolateCurve(int count, const double* points, int sampleCount, int* resultCount,
                                      double** result) const
{
    if (!points || !resultCount || !result || count < 1 || count > kMaxCurvePoints + 2 || sampleCount < 1 ||
        sampleCount > kMaxSamples)
        return false;
    // The interpolation wants x and y in separate arrays, so the pairs are split here and joined
    // again below.
    std::vector<double> xs(count), ys(count), values(sampleCount);
    for (int i = 0; i < count; ++i) {
        xs[i] = points[2 * i];
        ys[i] = points[2 * i + 1];
    }
    if (InterpolateCurveValues(1, xs.data(), ys.data(), count, 0.0, 1.0, 0.0, 1.0, sampleCount, values.data()) != 0)
        return false;
    // The buffer holds two doubles per sample and passes to the caller through result. The outputs
    // are set only at the end, so a failed call leaves them untouched.
    auto* out = static_cast<double*>(CmsTaskAlloc(sizeof(double) * 2 * static_cast<size_t>(sampleCount)));
    if (!out)
        return false;
    for (int i = 0; i < sampleCount; ++i) {
        // Samples are spread evenly over 0 to 1: five of them lie at 0, 0.25, 0.5, 0.75 and 1. A
        // single sample gets 0, as the division would be by zero.
        out[2 * i] = sampleCount == 1 ? 0.0 : static_cast<double>(i) / (sampleCount - 1);
        out[2 * i + 1] = values[i];
    }
    *resultCount = sampleCount;
    *result = out;
    return true;
}
