/*
 * Builds per-channel linearization curves from measured ramps, and holds and checks a set of ink
 * combinations with their limits. LinearData::Setup reduces each ramp to a response running from 0
 * to 1, by density or by path length in Lab, makes it rise, and fits one cubic for each direction;
 * the Apply and Invert methods evaluate those. CurveDataSet is used in order: Setup sizes the
 * storage, SetValues fills it and recounts the boundary points, SetMode picks a mode, Validate
 * checks the whole. Methods report 0 for success, 2 for failed allocation, 20 for values out of
 * range and 21 mainly for null pointers or sizes that disagree.
 */
#include "viewer/colour/CurveData.h"

#include "core/CurveInterpolation.h"
#include "viewer/colour/ColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace {

// A first measurement equal to this makes LinearData::Setup return 19 and keep the curves it
// already has.
constexpr double kUnset = -1000.0;
constexpr int kSmoothSamples = 1024;

// Kinds 1 and 2 are read as base-10 logarithmic densities and never pass through ToLab.
bool IsDensityKind(int kind) { return kind == 1 || kind == 2; }

double Distance(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Arc length along a ramp of Lab values, steps and two-step chords mixed.
void ArcLength(const std::vector<double>& lab, int count, double* out)
{
    // The result blends two thirds of the summed steps with one third of the two-step chords,
    // which damps measurement noise. An even ramp with steps of 10 gives 0, 10, 20. If L runs 0,
    // 10, 8, the plain sum is 12, but the last entry is 2/3 * 12 + 1/3 * (8 + 0) = 10.67.
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
        if (k == 0) {
            out[0] = 0.0;
            continue;
        }
        const double d1 = Distance(&lab[std::size_t(3 * k)], &lab[std::size_t(3 * (k - 1))]);
        sum += d1;
        if (k == 1) {
            out[1] = 0.66666666666667 * d1 + 0.333333333333 * d1;
            continue;
        }
        const double d2 = Distance(&lab[std::size_t(3 * k)], &lab[std::size_t(3 * (k - 2))]);
        out[k] = 0.66666666666667 * sum + 0.333333333333 * (d2 + out[k - 2]);
    }
}

int ToLab(int count, const double* samples, int kind, std::vector<double>& lab)
{
    // Both ends use default parameters. The first sample that fails to convert ends the run with
    // its status, leaving the rest of lab at zero.
    ColorSpaceParams source, destination;
    DefaultColorSpaceParams(kind, source);
    DefaultColorSpaceParams(3, destination);
    cColorConverter converter;
    int status = converter.SetSource(source);
    if (status == 0)
        status = converter.SetDestination(destination);
    if (status != 0)
        return status;
    const int values = KindValueCount(kind);
    lab.assign(std::size_t(3 * count), 0.0);
    for (int k = 0; k < count; ++k) {
        status = converter.Convert(samples + std::size_t(k) * std::size_t(values), &lab[std::size_t(3 * k)]);
        if (status != 0)
            return status;
    }
    return 0;
}

double ToneShape(double r)
{
    // Keeps 0 at 0 and 1 at 1 and lowers the middle: 0.5 becomes 0.287. A negative r gives NaN
    // because of the fractional power.
    return (1.0 - 2.0 * r) * r + std::pow(r, 1.8) * 2.0 * r;
}

bool StrictlyRising(const double* v, int count)
{
    // The test is written as !(a > b) so that a NaN counts as not rising; Setup relies on this to
    // reject curves whose scaling divided zero by zero.
    for (int i = 1; i < count; ++i)
        if (!(v[i] > v[i - 1]))
            return false;
    return true;
}

}  // namespace

int KindValueCount(int kind)
{
    // Number of doubles one sample takes. 0 marks a kind without values or an unknown one, and
    // callers reject the kind on it.
    switch (kind) {
    case 1: return 1;
    case 2: return 4;
    case 3: case 4: case 5: return 3;
    case 7: return 16;
    case 8: return 32;
    case 9: return 36;
    case 10: return 41;
    case 11: return 64;
    default: return 0;
    }
}

int KindCode(int kind)
{
    // Kinds 2 and 3 share code 3, so the mapping cannot be reversed.
    switch (kind) {
    case 1: return 4;
    case 2: case 3: return 3;
    case 4: return 6;
    case 5: return 5;
    case 6: return 7;
    case 7: return 8;
    case 8: return 9;
    case 9: return 10;
    case 10: return 11;
    case 11: return 12;
    default: return 0;
    }
}

int ArcLengthParameters(int count, const double* samples, int kind, double* out)
{
    if (samples == nullptr || out == nullptr)
        return 21;
    // Density kinds are refused because the length is measured in Lab. The output stays in Lab
    // units and is not scaled to end at 1, unlike the response in LinearData::Setup.
    if (count < 1 || IsDensityKind(kind) || KindValueCount(kind) == 0)
        return 20;
    std::vector<double> lab;
    try {
        const int status = ToLab(count, samples, kind, lab);
        if (status != 0)
            return status;
    } catch (const std::bad_alloc&) {
        return 2;
    }
    ArcLength(lab, count, out);
    return 0;
}

void LinearData::Clear()
{
    m_channelCount = 0;
    m_sampleCounts.clear();
    m_response.clear();
    m_forwardSlopes.clear();
    m_inverseSlopes.clear();
    m_axis.clear();
}

int LinearData::GetSampleCount(int channel) const
{
    // May be smaller than the count passed to Setup, since EnforceMonotonic can remove points.
    return HasChannel(channel) ? m_sampleCounts[std::size_t(channel)] : 0;
}

int LinearData::Setup(const double* values, const double* const* axes, int kind, int channelCount,
                      const int* sampleCounts, bool smooth)
{
    if (values == nullptr || axes == nullptr || sampleCounts == nullptr)
        return 21;
    if (values[0] == kUnset)
        return 19;
    // Kind 6 carries no values; kind 2 holds four channels per sample.
    if (KindValueCount(kind) == 0 || channelCount < 1 || (kind == 2 && channelCount > 4))
        return 20;
    for (int j = 0; j < channelCount; ++j)
        if (axes[j] == nullptr)
            return 21;
        else if (sampleCounts[j] < 2)
            return 20;
    // Argument errors above leave the existing curves in place; from here on a failure empties the
    // object.
    Clear();
    try {
        m_sampleCounts.assign(sampleCounts, sampleCounts + channelCount);
        m_response.resize(std::size_t(channelCount));
        m_forwardSlopes.resize(std::size_t(channelCount));
        m_inverseSlopes.resize(std::size_t(channelCount));
        m_axis.resize(std::size_t(channelCount));
        std::size_t offset = 0;
        const int valueCount = KindValueCount(kind);
        for (int j = 0; j < channelCount; ++j) {
            int count = sampleCounts[j];
            std::vector<double>& axis = m_axis[std::size_t(j)];
            std::vector<double>& r = m_response[std::size_t(j)];
            axis.assign(axes[j], axes[j] + count);
            r.assign(std::size_t(count), 0.0);
            if (kind == 1) {
                std::copy_n(values + offset, count, r.begin());
                offset += std::size_t(count);
            } else if (kind == 2) {
                // Kind 2 interleaves four densities per sample, so all channels read from the
                // start of values and offset is not used. For the other kinds the channel ramps
                // follow one another.
                for (int k = 0; k < count; ++k)
                    r[std::size_t(k)] = values[std::size_t(4 * k + j)];
            } else {
                std::vector<double> lab;
                const int status = ToLab(count, values + offset, kind, lab);
                if (status != 0) {
                    Clear();
                    return status;
                }
                ArcLength(lab, count, r.data());
                offset += std::size_t(count) * std::size_t(valueCount);
            }
            int status = smooth ? SmoothCurvePoints(axis.data(), r.data(), count) : 0;
            // Goes to the catch below, which clears the object and rethrows: running out of memory
            // here reaches the caller as an exception, while EnforceMonotonic's status 2 is
            // returned.
            if (status == 2)
                throw std::bad_alloc();
            // A smoothing error skips the scaling and is returned by the common check further
            // down.
            if (status != 0) {
            } else if (!IsDensityKind(kind)) {
                status = EnforceMonotonic(r.data(), axis.data(), count);
                // Read after EnforceMonotonic, which may have shortened the ramp and changed
                // count.
                const double last = r[std::size_t(count - 1)];
                if (status == 0 && last > 0.0)
                    for (int k = 0; k < count; ++k)
                        r[std::size_t(k)] /= last;
            } else if (r.front() <= r[std::size_t(count - 1)]) {
                status = EnforceMonotonic(r.data(), axis.data(), count);
                // Turns density into relative coverage. Densities 0.1, 0.7, 1.1 give u = 0.1 and
                // (1 - 10^-0.6) / 0.9 = 0.83 for the middle one, which ToneShape lowers to 0.64;
                // the ends become 0 and 1.
                const double t = r[0];
                const double u = std::pow(10.0, t - r[std::size_t(count - 1)]);
                for (int k = 0; k < count; ++k)
                    r[std::size_t(k)] = ToneShape((1.0 - std::pow(10.0, t - r[std::size_t(k)])) / (1.0 - u));
            } else {
                // The ramp starts at its highest density. Subtracting from o turns it into a
                // rising one for EnforceMonotonic, and r - o below is minus the density again.
                // Densities 1.0, 0.4, 0 give coverages 1, 0.67, 0, shaped to 1, 0.42, 0.
                const double o = r[0];
                for (int k = 0; k < count; ++k)
                    r[std::size_t(k)] = o - r[std::size_t(k)];
                status = EnforceMonotonic(r.data(), axis.data(), count);
                for (int k = 0; k < count; ++k)
                    r[std::size_t(k)] = ToneShape((1.0 - std::pow(10.0, r[std::size_t(k)] - o)) / (1.0 - std::pow(10.0, -o)));
                // The shaped values fall from 1, so they are flipped and scaled to run from 0 to
                // 1; the example above ends as 0, 0.58, 1. last is saved first because the loop
                // overwrites it.
                const double last = r[std::size_t(count - 1)];
                for (int k = 0; k < count; ++k)
                    r[std::size_t(k)] = (1.0 - r[std::size_t(k)]) / (1.0 - last);
            }
            // A ramp without a rise (all one colour, equal densities) or
            // with repeated device values gives no curve.
            if (status == 0 && (count < 2 || !StrictlyRising(r.data(), count)
                                || !StrictlyRising(axis.data(), count)))
                status = 20;
            if (status != 0) {
                Clear();
                return status;
            }
            // Count, axis, response and slopes must agree in length after points were removed,
            // because evaluation passes one count for all of them.
            m_sampleCounts[std::size_t(j)] = count;
            axis.resize(std::size_t(count));
            r.resize(std::size_t(count));
            m_forwardSlopes[std::size_t(j)].assign(std::size_t(count), 0.0);
            m_inverseSlopes[std::size_t(j)].assign(std::size_t(count), 0.0);
            // The inverse is a cubic of its own with the two arrays swapped, not a solution of the
            // forward one. It needs the response to rise strictly, which was checked just above.
            ComputeMonotoneSlopes(axis.data(), r.data(), count, 1e30, 1e30, m_forwardSlopes[std::size_t(j)].data());
            ComputeMonotoneSlopes(r.data(), axis.data(), count, 1e30, 1e30, m_inverseSlopes[std::size_t(j)].data());
        }
        // Set last, when each channel has its curves.
        m_channelCount = channelCount;
    } catch (...) {
        Clear();
        throw;
    }
    return 0;
}

double LinearData::ApplyValue(double x, int channel) const
{
    // The end points map to themselves exactly, whatever the curve says, and an unknown channel
    // acts as the identity.
    if (x == 0.0 || x == 1.0 || !HasChannel(channel))
        return x;
    const std::size_t j = std::size_t(channel);
    double v = x;
    EvaluateMonotoneCubic(m_axis[j].data(), m_response[j].data(), m_forwardSlopes[j].data(), m_sampleCounts[j], x, &v);
    return v;
}

double LinearData::InvertValue(double x, int channel) const
{
    if (x == 0.0 || x == 1.0 || !HasChannel(channel))
        return x;
    const std::size_t j = std::size_t(channel);
    double v = x;
    EvaluateMonotoneCubic(m_response[j].data(), m_axis[j].data(), m_inverseSlopes[j].data(), m_sampleCounts[j], x, &v);
    return v;
}

int LinearData::ApplyChannel(double* values, int count, int channel) const
{
    if (!HasChannel(channel) || values == nullptr)
        return 0;
    const std::size_t j = std::size_t(channel);
    // Only 0 is passed through here; a value of 1 is evaluated on the curve, unlike in ApplyValue.
    for (int i = 0; i < count; ++i)
        if (values[i] != 0.0)
            EvaluateMonotoneCubic(m_axis[j].data(), m_response[j].data(), m_forwardSlopes[j].data(),
                                  m_sampleCounts[j], values[i], &values[i]);
    return 0;
}

int LinearData::ApplyAll(double* values, int pointCount) const
{
    if (m_channelCount == 0 || values == nullptr)
        return 0;
    for (int p = 0; p < pointCount; ++p)
        for (int j = 0; j < m_channelCount; ++j) {
            // Points are interleaved, with m_channelCount values each, so the buffer must hold
            // pointCount times that many.
            double& v = values[std::size_t(p) * std::size_t(m_channelCount) + std::size_t(j)];
            if (v != 0.0)
                EvaluateMonotoneCubic(m_axis[std::size_t(j)].data(), m_response[std::size_t(j)].data(),
                                      m_forwardSlopes[std::size_t(j)].data(), m_sampleCounts[std::size_t(j)], v, &v);
        }
    return 0;
}

int LinearData::InvertChannel(double* values, int count, int channel) const
{
    // An unknown channel is an error here, while ApplyChannel leaves the values alone and returns
    // 0.
    if (!HasChannel(channel))
        return 21;
    for (int i = 0; values != nullptr && i < count; ++i)
        values[i] = InvertValue(values[i], channel);
    return 0;
}

int LinearData::InvertAll(double* values, int pointCount) const
{
    if (values == nullptr)
        return 0;
    for (int p = 0; p < pointCount; ++p)
        for (int j = 0; j < m_channelCount; ++j) {
            // Goes through InvertValue, so both 0 and 1 stay exact.
            double& v = values[std::size_t(p) * std::size_t(m_channelCount) + std::size_t(j)];
            v = InvertValue(v, j);
        }
    return 0;
}

int LinearData::EnforceMonotonic(double* values, double* axis, int& count)
{
    if (count <= 1 || StrictlyRising(values, count))
        return 0;
    std::vector<double> previous;
    try {
        previous.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return 2;
    }
    // Up to eight passes pull interior points that are not strictly between their neighbours
    // towards a weighted mean. Each pass reads the copy of the last one, so the order of the
    // points does not matter, and the two end points are never averaged.
    for (int pass = 0; pass < 8; ++pass) {
        std::copy_n(values, count, previous.begin());
        for (int j = 1; j + 1 < count; ++j) {
            const double v = previous[std::size_t(j)];
            if (v > previous[std::size_t(j - 1)] && v < previous[std::size_t(j + 1)])
                continue;
            double sum = v, weights = 1.0;
            for (int nb : {j - 2, j - 1, j + 1, j + 2}) {
                if (nb < 0 || nb >= count)
                    continue;
                const double d = axis[j] - axis[nb];
                // The weight grows with axis distance: 0.105 at distance 5 and 0.632 at 15. The
                // 0.03 keeps it above 0 for equal positions, and no neighbour outweighs the
                // point's own 1.
                const double w = 1.0 - std::exp(-(d * d + 0.03) / 225.0);
                sum += w * previous[std::size_t(nb)];
                weights += w;
            }
            values[j] = sum / weights;
        }
        if (StrictlyRising(values, count))
            return 0;
    }
    // Drops a point from both arrays so that they stay paired, and lowers the caller's count.
    auto remove = [&](int i) {
        std::copy(values + i + 1, values + count, values + i);
        std::copy(axis + i + 1, axis + count, axis + i);
        --count;
    };
    // What still does not rise is removed. If 0, 5, 6, 3, 10 is left, this loop drops the 6, since
    // 3 is not above it, and leaves 0, 5, 3, 10. The last point is never dropped and at least two
    // remain.
    for (int i = 1; i <= count - 2; ++i)
        while (i <= count - 2 && values[i] <= values[i - 1])
            remove(i - 1);
    // The forward loop does not look back past the point it removed, so this one walks from the
    // end; in the example it drops the 5, leaving 0, 3, 10. The first point is not compared here,
    // so Setup tests the rise again.
    for (int k = count - 2; k >= 1; --k)
        if (values[k] >= values[k + 1])
            remove(k);
    return 0;
}

int LinearData::GaussianSmooth1024(double* samples, double width)
{
    constexpr int half = 153;
    std::vector<double> kernel, extended;
    try {
        kernel.resize(2 * half + 1);
        extended.resize(kSmoothSamples + 2 * half);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    double sum = 0.0;
    // The Gaussian is cut off well before it fades: at the edge it is still 0.26 for width 1.5 and
    // 0.51 for width 3. Dividing by the sum keeps a constant curve constant.
    for (int i = -half; i <= half; ++i)
        sum += kernel[std::size_t(i + half)] = std::exp(-2.0 * i * i / (double(half) * half * width));
    for (double& k : kernel)
        k /= sum;
    const int last = kSmoothSamples - 1;
    for (int i = -half; i < kSmoothSamples + half; ++i) {
        double v;
        // Reflects through the end sample: with 10, 12 at the start the value before them is 8. A
        // straight line therefore passes unchanged, and because the kernel is symmetric the first
        // and last samples keep their values.
        if (i < 0)
            v = 2.0 * samples[0] - samples[-i];
        else if (i > last)
            v = 2.0 * samples[last] - samples[last - (i - last)];
        else
            v = samples[i];
        extended[std::size_t(i + half)] = v;
    }
    // Reads only the extended copy, so samples can be overwritten in place.
    for (int i = 0; i < kSmoothSamples; ++i) {
        double v = 0.0;
        for (int t = 0; t <= 2 * half; ++t)
            v += kernel[std::size_t(t)] * extended[std::size_t(i + t)];
        samples[i] = v;
    }
    return 0;
}

int LinearData::SmoothCurvePoints(const double* axis, double* values, int count)
{
    if (count < 2)
        return 0;
    constexpr int taps = 256;
    std::vector<double> s, d1, d2, left, right, kernel;
    try {
        s.resize(kSmoothSamples);
        d1.resize(kSmoothSamples);
        d2.resize(kSmoothSamples);
        left.resize(taps);
        right.resize(taps);
        kernel.resize(2 * taps + 1);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    // The unevenly spaced points are brought onto 1024 even positions so that the filters below
    // can work by sample index.
    int status = InterpolateCurveValues(3, axis, values, count, 0.0, 1.0, 0.0, 1000.0, kSmoothSamples, s.data());
    if (status != 0)
        return status;
    // Slope per unit of axis from forward differences. The last entry has no successor and repeats
    // the one before it.
    auto difference = [](const std::vector<double>& in, std::vector<double>& out) {
        for (int i = 0; i + 1 < kSmoothSamples; ++i)
            out[std::size_t(i)] = (in[std::size_t(i + 1)] - in[std::size_t(i)]) * kSmoothSamples;
        out[kSmoothSamples - 1] = (in[kSmoothSamples - 1] - in[kSmoothSamples - 2]) * kSmoothSamples;
    };
    if ((status = GaussianSmooth1024(s.data(), 1.5)) != 0)
        return status;
    // Each difference amplifies noise, so the curve and both derivatives are smoothed before the
    // next step uses them.
    difference(s, d1);
    if ((status = GaussianSmooth1024(d1.data(), 3.0)) != 0)
        return status;
    difference(d1, d2);
    if ((status = GaussianSmooth1024(d2.data(), 3.0)) != 0)
        return status;
    // The centre tap gets 1 / f = 0.576 and each side g = 0.212, which add up to 1.
    const double f = 1.0 + 2.0 / std::exp(1.0);
    const double g = (1.0 / std::exp(1.0)) / f;
    // Starts at 1, so the first point keeps its measured value, while the last one is smoothed.
    for (int j = 1; j < count; ++j) {
        // Positions outside 0..1 would reach past the samples.
        const double x = std::clamp(axis[j], 0.0, 1.0);
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        const int sl = int(std::trunc(kSmoothSamples * x - 1.0));
        double a = 1.0, leftSum = 0.0;
        for (int l = 0; l < taps && sl - l > 0; ++l) {
            leftSum += left[std::size_t(l)] = a * std::exp(-double(l) * l / (201.0 * 201.0));
            // The window closes across bends. Where the second derivative is near 0 the factor is
            // 1; at 1000 it is 0.9 * exp(-1) + 0.1 = 0.43, and at very strong curvature it drops
            // to 0.1, so samples beyond a bend hardly count.
            a *= 0.9 * std::exp(-std::pow(std::fabs(d2[std::size_t(sl - l)]), 3.0) * 1e-9) + 0.1;
        }
        const int sr = int(std::trunc(kSmoothSamples * x + 1.0));
        double rightSum = 0.0;
        a = 1.0;
        for (int l = 0; l < taps && sr + l < kSmoothSamples; ++l) {
            rightSum += right[std::size_t(l)] = a * std::exp(-double(l) * l / (201.0 * 201.0));
            a *= 0.9 * std::exp(-std::pow(std::fabs(d2[std::size_t(sr + l)]), 3.0) * 1e-9) + 0.1;
        }
        double total = 0.0;
        for (int i = 0; i < taps; ++i) {
            // The left side is stored backwards so that its nearest sample lies next to the centre
            // tap. A side without samples gets weight 0: at x = 1 the right side is empty and
            // total is about 0.788, which the division below makes up for.
            kernel[std::size_t(i)] = g * (leftSum > 0.0 ? left[std::size_t(taps - 1 - i)] / leftSum : 0.0);
            kernel[std::size_t(taps + 1 + i)] = g * (rightSum > 0.0 ? right[std::size_t(i)] / rightSum : 0.0);
        }
        kernel[taps] = 1.0 / f;
        for (double k : kernel)
            total += k;
        // Sample index of the first tap. At x = 0.5 it is 256, which puts the centre tap on sample
        // 512, between sl = 511 and sr = 513.
        const int w = int(std::trunc(1022.0 * x - 255.0));
        double v = 0.0;
        for (int i = 0; i <= 2 * taps; ++i) {
            const int at = w + i;
            if (at >= 0 && at < kSmoothSamples)
                v += kernel[std::size_t(i)] / (total > 0.0 ? total : 1.0) * s[std::size_t(at)];
        }
        values[j] = v;
    }
    return 0;
}

namespace {

constexpr int kMaxItems = 1000000;
constexpr int kMaxLevels = 500;
constexpr int kMaxBoundary = 10000000;

// False for NaN, as both comparisons fail, so range checks built on it also reject NaN.
bool InRange(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

int CurveDataSet::Setup(int kind, int columnCount, int itemCount, const int* levelCounts,
                        const int* curveSampleCounts, int itemKind, int curveKind)
{
    // All sizes are checked before Clear, so refused arguments leave the stored set as it was.
    if (kind < 1 || kind > 11 || itemKind < 0 || itemKind > 11 || curveKind < 0 || curveKind > 11
        || columnCount < 3 || columnCount > 24 || itemCount < 0 || itemCount > kMaxItems)
        return 20;
    for (int j = 0; curveSampleCounts != nullptr && j < columnCount; ++j)
        if (curveSampleCounts[j] < 0 || curveSampleCounts[j] > kMaxLevels)
            return 20;
    if (itemCount > 0 && levelCounts == nullptr)
        return 21;
    for (int i = 0; i < 3 * itemCount; ++i)
        if (levelCounts[i] < 0 || levelCounts[i] > kMaxLevels)
            return 20;
    Clear();
    try {
        // The last three columns carry a ladder of levels per item; those before them carry one
        // fixed value per item. Five columns thus mean two extras and three ladders.
        const int extra = columnCount > 3 ? columnCount - 3 : 0;
        m_extraValues.assign(std::size_t(itemCount) * std::size_t(extra), 0.0);
        m_levelCounts.resize(std::size_t(itemCount));
        m_levels.resize(std::size_t(itemCount));
        for (int i = 0; i < itemCount; ++i)
            for (int l = 0; l < 3; ++l) {
                m_levelCounts[std::size_t(i)][std::size_t(l)] = levelCounts[3 * i + l];
                m_levels[std::size_t(i)][std::size_t(l)].assign(std::size_t(levelCounts[3 * i + l]), 0.0);
            }
        m_weights.assign(std::size_t(columnCount), 1.0);
        m_maxima.assign(std::size_t(columnCount), 1.0);
        m_curveSampleCounts.assign(std::size_t(columnCount), 0);
        m_curveSamples.resize(std::size_t(columnCount));
        m_curveSampleTotal = 0;
        for (int j = 0; curveSampleCounts != nullptr && j < columnCount; ++j) {
            m_curveSampleCounts[std::size_t(j)] = curveSampleCounts[j];
            m_curveSamples[std::size_t(j)].assign(std::size_t(curveSampleCounts[j]), 0.0);
            m_curveSampleTotal += curveSampleCounts[j];
        }
    } catch (const std::bad_alloc&) {
        Clear();
        return 2;
    }
    // The scalar fields change only after the storage has been allocated.
    m_kind = kind;
    m_columnCount = columnCount;
    m_itemCount = itemCount;
    m_itemKind = itemKind;
    m_itemValueCount = KindValueCount(itemKind);
    m_curveKind = curveKind;
    m_curveValueCount = KindValueCount(curveKind);
    // With the initial weights of 1 and amounts up to 1 the total cannot exceed the column count,
    // so this limit excludes nothing until SetValues replaces it.
    m_inkLimit = columnCount;
    return 0;
}

int CurveDataSet::SetupItems(int kind, int columnCount, int itemCount, int itemKind, const int* levelCounts)
{
    // Null curve counts give each column zero curve samples, which makes ValidateCurves return
    // early.
    return Setup(kind, columnCount, itemCount, levelCounts, nullptr, itemKind, 0);
}

int CurveDataSet::SetValues(const double* extraValues, const double* const* levelArrays, const double* limits)
{
    const int extra = ExtraCount();
    if (limits == nullptr || (m_itemCount > 0 && levelArrays == nullptr)
        || (m_itemCount > 0 && extra > 0 && extraValues == nullptr))
        return 21;
    // The limits record has room for twelve columns only.
    if (m_columnCount > kLimitColumns)
        return 20;
    for (int i = 0; i < 3 * m_itemCount; ++i)
        if (levelArrays[i] == nullptr)
            return 21;
    // limits holds the ink limit, then kLimitColumns weights, then kLimitColumns maxima. The
    // blocks keep their full size even when fewer columns are in use.
    const double* weights = limits + 1;
    const double* maxima = limits + 1 + kLimitColumns;
    double weightSum = 0.0;
    if (!InRange(limits[0], 0.0, m_columnCount))
        return 20;
    for (int j = 0; j < m_columnCount; ++j) {
        if (!InRange(weights[j], 0.0, m_columnCount) || std::isnan(maxima[j]))
            return 20;
        weightSum += weights[j];
    }
    // Here the weights may add up to less than the column count; ValidateItems later asks for
    // equality within 0.001.
    if (weightSum > m_columnCount)
        return 20;
    for (std::size_t k = 0; k < std::size_t(m_itemCount) * std::size_t(extra); ++k)
        if (std::isnan(extraValues[k]))
            return 20;
    for (int i = 0; i < m_itemCount; ++i)
        for (int l = 0; l < 3; ++l)
            for (int k = 0; k < m_levelCounts[std::size_t(i)][std::size_t(l)]; ++k)
                if (std::isnan(levelArrays[3 * i + l][k]))
                    return 20;
    std::copy_n(extraValues == nullptr ? nullptr : extraValues, m_extraValues.size(), m_extraValues.begin());
    for (int i = 0; i < m_itemCount; ++i)
        for (int l = 0; l < 3; ++l) {
            auto& ladder = m_levels[std::size_t(i)][std::size_t(l)];
            std::copy_n(levelArrays[3 * i + l], ladder.size(), ladder.begin());
        }
    m_inkLimit = limits[0];
    std::copy_n(weights, m_columnCount, m_weights.begin());
    std::copy_n(maxima, m_columnCount, m_maxima.begin());
    // The stored count depends on the levels, weights and limit just copied, and Validate reads
    // it.
    CountBoundaryPoints(nullptr);
    return 0;
}

int CurveDataSet::SetMode(int mode)
{
    // Mode 0 can be set, but Validate accepts only 1 to 3.
    if (mode < 0 || mode > 3)
        return 20;
    m_mode = mode;
    return 0;
}

int CurveDataSet::CountBoundaryPoints(int* count)
{
    const int extra = ExtraCount();
    std::int64_t total = 0;
    // After Clear the vectors no longer match the counts; the loop is then skipped and the total
    // is 0.
    const bool sizesKnown = m_weights.size() == std::size_t(m_columnCount) && m_maxima.size() == std::size_t(m_columnCount)
                            && m_levels.size() == std::size_t(m_itemCount);
    for (int i = 0; sizesKnown && i < m_itemCount; ++i) {
        double s0 = 0.0;
        for (int k = 0; k < extra; ++k)
            s0 += m_extraValues[std::size_t(i) * std::size_t(extra) + std::size_t(k)] * m_weights[std::size_t(k)];
        // The fixed columns alone exceed the limit, so no combination of levels for this item can
        // count.
        if (s0 > m_inkLimit)
            continue;
        const auto& ladders = m_levels[std::size_t(i)];
        // How many levels of ladder L are walked: up to the first one above
        // the column's maximum.
        int used[3];
        for (int l = 0; l < 3; ++l) {
            const auto& ladder = ladders[std::size_t(l)];
            int n = 0;
            while (n < int(ladder.size()) && (n == 0 || ladder[std::size_t(n - 1)] <= m_maxima[std::size_t(l)]))
                ++n;
            used[l] = n;
        }
        auto amount = [&](int l, int j) {
            return ladders[std::size_t(l)][std::size_t(j)] * m_weights[std::size_t(extra + l)];
        };
        for (int a = 0; a < used[2]; ++a)
            for (int b = 0; b < used[1]; ++b)
                for (int c = 0; c < used[0]; ++c) {
                    const int index[3] = {c, b, a};
                    // Counts the combinations within the limit plus the first layer beyond it.
                    // With no extras, weights of 1, levels 0, 0.5, 1 and limit 2, the point (1, 1,
                    // 0.5) totals 2.5 but one step back gives 2, so it counts; (1, 1, 1) only gets
                    // back to 2.5 and does not. That leaves 26 of 27.
                    const double t = s0 + amount(0, c) + amount(1, b) + amount(2, a);
                    // A point on the first level of some ladder counts whatever its total, which
                    // also keeps index - 1 below from reaching -1.
                    bool inside = !(t > m_inkLimit) || c == 0 || b == 0 || a == 0;
                    for (int l = 0; l < 3 && !inside; ++l)
                        inside = !(t - amount(l, index[l]) + amount(l, index[l] - 1) > m_inkLimit);
                    if (inside)
                        ++total;
                }
    }
    // Summed in 64 bits and capped at the int maximum, which Validate then rejects as above its
    // limit.
    m_boundaryCount = total > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(total);
    if (count != nullptr)
        *count = m_boundaryCount;
    return 0;
}

int CurveDataSet::Validate() const
{
    if (m_kind < 1 || m_kind > 11 || m_mode < 1 || m_mode > 3 || m_boundaryCount < 0
        || m_boundaryCount > kMaxBoundary || m_flag < 0 || m_flag > 1 || m_columnCount < 0 || m_columnCount > 24)
        return 20;
    // A set without boundary points may hold curves only, so its item data is not examined.
    if (m_boundaryCount > 0) {
        const int status = ValidateItems();
        if (status != 0)
            return status;
    }
    return ValidateCurves();
}

int CurveDataSet::ValidateItems() const
{
    if (m_itemKind < 1 || m_itemKind > 11 || m_itemCount < 0 || m_itemCount > kMaxItems
        || !InRange(m_inkLimit, 0.0, m_columnCount))
        return 20;
    const int extra = ExtraCount();
    if (m_weights.size() != std::size_t(m_columnCount) || m_maxima.size() != std::size_t(m_columnCount)
        || m_levelCounts.size() != std::size_t(m_itemCount) || m_levels.size() != std::size_t(m_itemCount)
        || (extra > 0 && m_extraValues.size() != std::size_t(m_itemCount) * std::size_t(extra)))
        return 21;
    double weightSum = 0.0;
    for (int j = 0; j < m_columnCount; ++j) {
        if (!InRange(m_maxima[std::size_t(j)], 0.0, 1.0))
            return 20;
        weightSum += m_weights[std::size_t(j)];
    }
    // The weights must average 1. The negated form also rejects a NaN sum.
    if (!(std::fabs(weightSum - m_columnCount) <= 0.001))
        return 20;
    auto extraValue = [&](int item, int k) {
        return m_extraValues[std::size_t(item) * std::size_t(extra) + std::size_t(k)];
    };
    for (int i = 0; i < m_itemCount; ++i) {
        for (int l = 0; l < 3; ++l) {
            const auto& ladder = m_levels[std::size_t(i)][std::size_t(l)];
            const int n = m_levelCounts[std::size_t(i)][std::size_t(l)];
            if (int(ladder.size()) != n)
                return 21;
            if (n < 2 || n > kMaxLevels)
                return 20;
            for (int k = 1; k < n; ++k)
                if (!InRange(ladder[std::size_t(k)], 0.0, 1.0) || !(ladder[std::size_t(k)] > ladder[std::size_t(k - 1)]))
                    return 20;
        }
        for (int k = 0; k < extra; ++k)
            if (!InRange(extraValue(i, k), 0.0, 1.0))
                return 20;
    }
    // With two or more fixed columns their values must line up as a grid. A column's ladder is
    // taken from the items whose other fixed columns are 0. For items (0, 0), (0.5, 0), (0, 1),
    // (0.5, 1) the ladders are {0, 0.5} and {0, 1}.
    if (m_columnCount > 4) {
        std::vector<double> ladder;
        std::vector<char> onLadder = std::vector<char>(std::size_t(m_itemCount));
        for (int j = 0; j < extra; ++j) {
            ladder.clear();
            for (int i = 0; i < m_itemCount; ++i) {
                bool othersZero = true;
                for (int k = 0; k < extra && othersZero; ++k)
                    othersZero = k == j || extraValue(i, k) <= 1e-7;
                onLadder[std::size_t(i)] = othersZero;
                if (othersZero)
                    ladder.push_back(extraValue(i, j));
            }
            // The ladder of one channel holds at most 500 levels.
            if (ladder.size() > std::size_t(kMaxLevels))
                return 20;
            for (int i = 0; i < m_itemCount; ++i) {
                if (onLadder[std::size_t(i)])
                    continue;
                // Exactly one match is required. An item (0.3, 1) finds none in the ladder above,
                // and a base item listed twice would give two; both return 20.
                int near = 0;
                for (double v : ladder)
                    near += std::fabs(extraValue(i, j) - v) <= 1e-6 ? 1 : 0;
                if (near != 1)
                    return 20;
            }
        }
    }
    return 0;
}

int CurveDataSet::ValidateCurves() const
{
    if (m_curveSampleTotal == 0)
        return 0;
    if (m_curveSampleTotal < 0 || m_curveSampleTotal > kMaxBoundary || m_curveKind < 1 || m_curveKind > 11)
        return 20;
    if (m_curveSampleCounts.size() != std::size_t(m_columnCount) || m_curveSamples.size() != std::size_t(m_columnCount))
        return 21;
    for (int j = 0; j < m_columnCount; ++j) {
        const int n = m_curveSampleCounts[std::size_t(j)];
        const auto& samples = m_curveSamples[std::size_t(j)];
        if (n < 0 || n > kMaxBoundary)
            return 20;
        if (int(samples.size()) != n)
            return 21;
        // A curve has to start at practically 0 and rise strictly within 0 to 1. A column with no
        // samples passes. The zeros that Setup fills in do not pass for two or more samples.
        if (n > 0 && !(samples[0] <= 0.00001))
            return 20;
        for (int k = 0; k < n; ++k)
            if (!InRange(samples[std::size_t(k)], 0.0, 1.0) || (k > 0 && !(samples[std::size_t(k)] > samples[std::size_t(k - 1)])))
                return 20;
    }
    return 0;
}

int CurveDataSet::Equals(const CurveDataSet& o) const
{
    // Compares doubles exactly, including the derived counts, so a set containing a NaN does not
    // even equal itself.
    return m_kind == o.m_kind && m_mode == o.m_mode && m_boundaryCount == o.m_boundaryCount && m_flag == o.m_flag
           && m_columnCount == o.m_columnCount && m_itemKind == o.m_itemKind && m_itemValueCount == o.m_itemValueCount
           && m_itemCount == o.m_itemCount && m_extraValues == o.m_extraValues && m_levelCounts == o.m_levelCounts
           && m_levels == o.m_levels && m_inkLimit == o.m_inkLimit && m_weights == o.m_weights
           && m_maxima == o.m_maxima && m_ranges == o.m_ranges && m_curveKind == o.m_curveKind
           && m_curveValueCount == o.m_curveValueCount && m_curveSampleTotal == o.m_curveSampleTotal
           && m_curveSampleCounts == o.m_curveSampleCounts && m_curveSamples == o.m_curveSamples;
}

void CurveDataSet::Clear()
{
    // Empties the arrays but keeps the scalar fields, so Setup has to run again before the object
    // can be filled.
    m_extraValues.clear();
    m_levelCounts.clear();
    m_levels.clear();
    m_weights.clear();
    m_maxima.clear();
    m_curveSampleCounts.clear();
    m_curveSamples.clear();
}
