/*
 * Builds illuminant spectra from tables or from Planck's law and derives a white point scaled to Y
 * = 1. Set either computes samples on the 10 nm grid or passes a table to SetCustom; both then run
 * ComputeWhite last, because it reads the samples and grid just stored. Each object owns its
 * sample array, and the setters and assignment allocate the new copy before freeing the old one.
 * Resample later reads the stored samples on a grid of the caller's choice.
 */
#include "viewer/colour/Illuminant.h"

#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/ColorSpaceSpectral.h"
#include "viewer/colour/SpectralTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kGrid10Count = 43;  // 360..780 nm, 10 nm

// The leading factor only scales the curve and cancels in RelativePlanck, which divides by the
// peak.
double Planck(double nm, double kelvin)
{
    return 3.7418e19 / (std::pow(nm, 5.0) * (std::exp(1.4388e7 / (nm * kelvin)) - 1.0));
}

// Planck's law on the 10 nm grid, relative to its largest sample.
void RelativePlanck(double kelvin, double* out)
{
    double peak = 0.0;
    for (int i = 0; i < kGrid10Count; ++i) {
        out[i] = Planck(360.0 + 10.0 * i, kelvin);
        peak = std::max(peak, out[i]);
    }
    // At 0 K the exponential is infinite, so the samples and the peak are all 0; the test then
    // gives zeros instead of 0 / 0.
    for (int i = 0; i < kGrid10Count; ++i)
        out[i] = peak > 0.0 ? out[i] / peak : 0.0;
}

} // namespace

int GridSampleCount(double startNm, double endNm, double stepNm)
{
    // The negated comparisons also reject NaN.
    if (!(stepNm > 0.0) || !(endNm >= startNm))
        return 0;
    // Adding half a step lets a quotient just under a whole number still count: 360 to 780 by 10
    // gives trunc(42.5) + 1 = 43. The limit is tested before the cast because converting an
    // oversized double to int is undefined.
    const double n = std::trunc((endNm - startNm) / stepNm + 0.5) + 1.0;
    return n <= 1e6 ? int(n) : 0;
}

Illuminant::Illuminant(int t, double kelvin)
{
    if (t == 5)
        SetCustom(SpectralTables::kIllC, 320.0, 830.0, 5.0);
    else
        Set(t, kelvin);
}

Illuminant::Illuminant(const double* values, double start, double end, double step)
{
    SetCustom(values, start, end, step);
}

Illuminant::Illuminant(const Illuminant& other) { *this = other; }

Illuminant& Illuminant::operator=(const Illuminant& other)
{
    if (this == &other)
        return *this;
    double* copy = nullptr;
    if (other.count > 0 && other.samples) {
        copy = new double[std::size_t(other.count)];
        std::memcpy(copy, other.samples, std::size_t(other.count) * sizeof(double));
    }
    delete[] samples;
    samples = copy;
    type = other.type;
    temperature = other.temperature;
    startNm = other.startNm;
    endNm = other.endNm;
    stepNm = other.stepNm;
    count = copy ? other.count : 0;
    std::memcpy(whiteXYZ, other.whiteXYZ, sizeof whiteXYZ);
    return *this;
}

Illuminant::~Illuminant() { delete[] samples; }

void Illuminant::Clear()
{
    delete[] samples;
    samples = nullptr;
    type = 0;
    temperature = 0.0;
    startNm = endNm = stepNm = 0.0;
    count = 0;
    whiteXYZ[0] = whiteXYZ[1] = whiteXYZ[2] = 0.0;
}

void Illuminant::SetGrid10(int t, double kelvin, const double* values)
{
    double* copy = new double[kGrid10Count];
    std::memcpy(copy, values, kGrid10Count * sizeof(double));
    delete[] samples;
    samples = copy;
    type = t;
    temperature = kelvin;
    startNm = 360.0;
    endNm = 780.0;
    stepNm = 10.0;
    count = kGrid10Count;
}

void Illuminant::Set(int t, double kelvin)
{
    using namespace SpectralTables;
    double values[kGrid10Count];
    switch (t) {
    case 1: {
        const bool d65 = kelvin >= 5750.0;
        const double* base = d65 ? kD65 : kD50;
        double at[kGrid10Count], ref[kGrid10Count];
        RelativePlanck(kelvin, at);
        RelativePlanck(d65 ? 6504.0 : 5003.0, ref);
        // Reshapes the table by the ratio of two Planck curves. At the reference temperature
        // itself the two curves are equal and the table comes back, up to rounding.
        for (int i = 0; i < kGrid10Count; ++i)
            values[i] = ref[i] > 0.0 ? base[i] * at[i] / ref[i] : 0.0;
        SetGrid10(1, kelvin, values);
        break;
    }
    case 2:
    case 3:
        if (t == 3)
            kelvin = 2856.0;
        RelativePlanck(kelvin, values);
        for (double& v : values)
            v *= 100.0;
        SetGrid10(t, kelvin, values);
        break;
    // SetCustom computes the white itself, so the table cases return instead of reaching the
    // ComputeWhite call below. This grid reads 510 / 5 + 1 = 103 values.
    case 5: SetCustom(kIllC, 320.0, 830.0, 5.0); return;
    case 6:
        std::fill(values, values + kGrid10Count, 100.0);
        SetGrid10(6, kelvin, values);
        break;
    case 7: SetCustom(kF1, 380.0, 780.0, 5.0); return;
    case 8: SetCustom(kF2, 380.0, 780.0, 5.0); return;
    case 9: SetCustom(kF3, 380.0, 780.0, 5.0); return;
    case 13: SetCustom(kF7, 380.0, 780.0, 5.0); return;
    case 14: SetCustom(kF8, 380.0, 780.0, 5.0); return;
    case 15: SetCustom(kF9, 380.0, 780.0, 5.0); return;
    case 16: SetCustom(kF10, 380.0, 780.0, 5.0); return;
    case 17: SetCustom(kF11, 380.0, 780.0, 5.0); return;
    default: Clear(); return;
    }
    ComputeWhite();
}

// The array must hold as many values as GridSampleCount gives for the grid. A null pointer or a
// rejected grid still yields type 19, but without samples, so Resample returns 0 for it rather
// than the 100 of type 0.
void Illuminant::SetCustom(const double* values, double start, double end, double step)
{
    const int n = values ? GridSampleCount(start, end, step) : 0;
    double* copy = nullptr;
    if (n > 0) {
        copy = new double[std::size_t(n)];
        std::memcpy(copy, values, std::size_t(n) * sizeof(double));
    }
    delete[] samples;
    samples = copy;
    type = 19;
    startNm = start;
    endNm = end;
    stepNm = step;
    count = n;
    ComputeWhite();
}

bool Illuminant::Equals(const Illuminant& o) const
{
    if (type != o.type || temperature != o.temperature || startNm != o.startNm || endNm != o.endNm ||
        stepNm != o.stepNm || count != o.count)
        return false;
    if (samples && o.samples)
        for (int i = 0; i < count; ++i)
            if (samples[i] != o.samples[i])
                return false;
    return true;
}

void Illuminant::Resample(double* out, double start, double step, int n) const
{
    for (int i = 0; i < n; ++i) {
        if (type == 0) {
            out[i] = 100.0;
            continue;
        }
        const double nm = start + i * step;
        out[i] = 0.0;
        if (count < 1 || !samples || nm < startNm || nm > endNm)
            continue;
        if (count == 1 || stepNm <= 0.0) {
            out[i] = samples[0];
            continue;
        }
        const double pos = (nm - startNm) / stepNm;
        int k = int(std::floor(pos));
        // On the last sample pos is count - 1; stepping back one interval gives u = 1 and keeps k
        // + 1 inside the array.
        if (k >= count - 1)
            k = count - 2;
        if (k < 0)
            k = 0;
        const double u = pos - k;
        out[i] = (1.0 - u) * samples[k] + u * samples[k + 1];
    }
}

void Illuminant::ComputeWhite()
{
    whiteXYZ[0] = whiteXYZ[1] = whiteXYZ[2] = 0.0;
    // This is an exact match: daylight at 5003 K gets the fixed white, while 5003.5 K gets one
    // computed from its samples.
    if (type == 1 && temperature == 5003.0) {
        whiteXYZ[0] = 0.9642;
        whiteXYZ[1] = 1.0;
        whiteXYZ[2] = 0.8249;
        return;
    }
    if (type == 0 || count < 1 || !samples)
        return;
    ColorSpaceParams grid;
    grid.kind = ColorKind::Spectral;
    grid.startNm = startNm;
    grid.endNm = endNm;
    grid.stepNm = stepNm;
    cColorSpaceSpectral spectral(grid);
    // ToXYZ receives a bare pointer without a length, so both grids must agree on the count;
    // otherwise the white stays zero.
    if (spectral.SampleCount() != count)
        return;
    double xyz[3];
    spectral.ToXYZ(samples, xyz);
    if (xyz[1] > 0.0) {
        whiteXYZ[0] = xyz[0] / xyz[1];
        whiteXYZ[1] = 1.0;
        whiteXYZ[2] = xyz[2] / xyz[1];
    }
}
