/*
 * Integrates spectral samples into XYZ with weights prepared once. The constructor resamples the
 * illuminant and the observer curves onto the caller's wavelength grid, trims each curve to its
 * positive span and derives the scale factors; ToXYZ then only sums products. An empty grid leaves
 * the spans empty and the factors 0, so ToXYZ gives zeros.
 */
#include "viewer/colour/ColorSpaceSpectral.h"

#include "viewer/colour/SpectralTables.h"

#include <cmath>

namespace {

struct Cmf
{
    const double* values;
    int count;  // at 5 nm from 380 nm
};

// Piecewise-linear in the table, linear extrapolation from the end samples.
double CmfAt(const Cmf& f, double nm)
{
    // At 383 nm pos is 0.6, giving 0.4 * values[0] + 0.6 * values[1]; at 375 nm k stays 0 and u is
    // -1, giving 2 * values[0] - values[1].
    const double pos = (nm - 380.0) / 5.0;
    int k = int(std::floor(pos));
    if (k < 0)
        k = 0;
    if (k > f.count - 2)
        k = f.count - 2;
    const double u = pos - k;
    return (1.0 - u) * f.values[k] + u * f.values[k + 1];
}

} // namespace

cColorSpaceSpectral::cColorSpaceSpectral(const ColorSpaceParams& params)
    : m_start(params.startNm), m_step(params.stepNm)
{
    using namespace SpectralTables;
    if (params.useIlluminant)
        m_illuminant = params.illuminant;
    m_count = GridSampleCount(params.startNm, params.endNm, params.stepNm);
    if (m_count <= 0)
        return;
    m_weights = new double[std::size_t(m_count)];
    m_illuminant.Resample(m_weights, m_start, m_step, m_count);
    const Cmf two[3] = {{kCie1931X, 81}, {kCie1931Y, 81}, {kCie1931Z, 51}};
    const Cmf ten[3] = {{kCie1964X, 81}, {kCie1964Y, 81}, {kCie1964Z, 37}};
    const Cmf* cmf = params.observer == 0 ? two : ten;
    double sums[3] = {0.0, 0.0, 0.0};
    for (int f = 0; f < 3; ++f) {
        m_first[f] = -1;
        m_last[f] = -1;
        for (int i = 0; i < m_count; ++i)
            if (CmfAt(cmf[f], m_start + i * m_step) > 0.0) {
                if (m_first[f] < 0)
                    m_first[f] = i;
                m_last[f] = i;
            }
        // No positive sample: last stays -1, so loops over this span do not run and the null array
        // is not read.
        if (m_first[f] < 0) {
            m_first[f] = 0;
            continue;
        }
        const int n = m_last[f] - m_first[f] + 1;
        m_cmf[f] = new double[std::size_t(n)];
        for (int i = 0; i < n; ++i) {
            const double v = CmfAt(cmf[f], m_start + (m_first[f] + i) * m_step);
            m_cmf[f][i] = v > 0.0 ? v : 0.0;
            sums[f] += m_cmf[f][i];
        }
    }
    double norm = 0.0;
    for (int i = m_first[1]; i <= m_last[1]; ++i)
        norm += m_weights[i] * m_cmf[1][i - m_first[1]];
    // Makes a sample vector of all ones come out at Y = 1 under the chosen illuminant.
    m_k = norm != 0.0 ? 1.0 / norm : 0.0;
    // Evens out the curve sums, so a flat product of sample and weight gives X = Y = Z.
    m_fx = sums[0] != 0.0 ? sums[1] / sums[0] : 0.0;
    m_fz = sums[2] != 0.0 ? sums[1] / sums[2] : 0.0;
}

cColorSpaceSpectral::~cColorSpaceSpectral()
{
    delete[] m_weights;
    for (double* f : m_cmf)
        delete[] f;
}

void cColorSpaceSpectral::ToXYZ(const double* in, double* xyz)
{
    double sums[3] = {0.0, 0.0, 0.0};
    for (int f = 0; f < 3; ++f)
        for (int i = m_first[f]; i <= m_last[f]; ++i)
            sums[f] += in[i] * m_weights[i] * m_cmf[f][i - m_first[f]];
    xyz[0] = m_k * m_fx * sums[0];
    xyz[1] = m_k * sums[1];
    xyz[2] = m_k * m_fz * sums[2];
}
