#pragma once
// Per-channel device curves: each channel value (0..1) maps to a normalised
// visual response (0..1) through a monotone cubic, and back. Curves come
// from measured ramps: colour data as normalised arc length in CIE Lab,
// density data as normalised absorptance with a fixed tone shaping. Status
// codes: 0 success, 2 out of memory, 19 unset data (first value -1000),
// 20 bad parameter or value, 21 missing data, or a converter's error.

#include <vector>

// Values per sample of a measurement kind, and the kind's code.
int KindValueCount(int kind);
int KindCode(int kind);

// The arc-length parameters (not normalised) of a ramp of `count` colour
// samples of a measurement kind.
int ArcLengthParameters(int count, const double* samples, int kind, double* out);

class LinearData
{
public:
    LinearData() = default;
    LinearData(const LinearData&) = delete;
    LinearData& operator=(const LinearData&) = delete;
    virtual ~LinearData() = default;

    // values: kind 1 channel after channel, kind 2 interleaved by four,
    // colour kinds channel after channel of whole samples; axes[j] holds
    // channel j's device values, strictly rising. Throws std::bad_alloc.
    int Setup(const double* values, const double* const* axes, int kind, int channelCount,
              const int* sampleCounts, bool smooth);

    int ApplyChannel(double* values, int count, int channel) const;
    int ApplyAll(double* values, int pointCount) const;
    double ApplyValue(double x, int channel) const;
    int InvertChannel(double* values, int count, int channel) const;
    int InvertAll(double* values, int pointCount) const;
    double InvertValue(double x, int channel) const;

    int GetChannelCount() const { return m_channelCount; }
    int GetSampleCount(int channel) const;
    const std::vector<double>& GetResponse(int channel) const { return m_response[std::size_t(channel)]; }

    // Makes values strictly rising; count may shrink (samples removed from
    // values and axis alike).
    static int EnforceMonotonic(double* values, double* axis, int& count);
    // In place on exactly 1024 samples.
    static int GaussianSmooth1024(double* samples, double width);
    // Smooths every point but the first along the curve's own shape.
    static int SmoothCurvePoints(const double* axis, double* values, int count);

private:
    void Clear();
    bool HasChannel(int channel) const { return channel >= 0 && channel < m_channelCount; }

    int m_channelCount = 0;
    std::vector<int> m_sampleCounts;
    std::vector<std::vector<double>> m_response;
    std::vector<std::vector<double>> m_forwardSlopes;
    std::vector<std::vector<double>> m_inverseSlopes;
    std::vector<std::vector<double>> m_axis;
};
