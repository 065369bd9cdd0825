#pragma once
// Per-channel device curves: each channel value (0..1) maps to a normalised
// visual response (0..1) through a monotone cubic, and back. Curves come
// from measured ramps: colour data as normalised arc length in CIE Lab,
// density data as normalised absorptance with a fixed tone shaping. Status
// codes: 0 success, 2 out of memory, 19 unset data (first value -1000),
// 20 bad parameter or value, 21 missing data, or a converter's error.

#include "viewer/colour/ChannelRanges.h"

#include <array>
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


// The validated sampling plan of a device: channels, sample items with
// three level ladders each and fixed values of the other channels, an ink
// limit with per-channel weights and maxima, and per-channel curve samples.
class CurveDataSet
{
public:
    static constexpr int kLimitColumns = 12;

    int Setup(int kind, int columnCount, int itemCount, const int* levelCounts, const int* curveSampleCounts,
              int itemKind, int curveKind);
    int SetupItems(int kind, int columnCount, int itemCount, int itemKind, const int* levelCounts);
    // extraValues: itemCount x (columnCount - 3); levelArrays: itemCount x 3
    // ladders; limits: ink limit, 12 weights, 12 maxima.
    int SetValues(const double* extraValues, const double* const* levelArrays, const double* limits);
    int SetMode(int mode);
    int Validate() const;
    int Equals(const CurveDataSet& other) const;
    int CountBoundaryPoints(int* count);
    void Clear();

    int GetMode() const { return m_mode; }
    int GetBoundaryCount() const { return m_boundaryCount; }
    std::vector<std::vector<double>>& CurveSamples() { return m_curveSamples; }
    ChannelRanges& Ranges() { return m_ranges; }

private:
    int ExtraCount() const { return m_columnCount > 3 ? m_columnCount - 3 : 0; }
    int ValidateItems() const;
    int ValidateCurves() const;

    int m_kind = 0;
    int m_mode = 0;
    int m_boundaryCount = 0;
    int m_flag = 0;
    int m_columnCount = 0;
    int m_itemKind = 0;
    int m_itemValueCount = 0;
    int m_itemCount = 0;
    std::vector<double> m_extraValues;
    std::vector<std::array<int, 3>> m_levelCounts;
    std::vector<std::array<std::vector<double>, 3>> m_levels;
    double m_inkLimit = 0.0;
    std::vector<double> m_weights;
    std::vector<double> m_maxima;
    ChannelRanges m_ranges;
    int m_curveKind = 0;
    int m_curveValueCount = 0;
    int m_curveSampleTotal = 0;
    std::vector<int> m_curveSampleCounts;
    std::vector<std::vector<double>> m_curveSamples;
};
