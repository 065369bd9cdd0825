/*
 * Converts colours between XYZ and the Yxy, Lab and LCh spaces. The Lab formulas are free
 * functions that work on ratios to a white, and the Lab class passes them the white it copied from
 * its parameters at construction. The LCh class goes through Lab, while the two direct converters
 * change between Lab and LCh without needing XYZ or a white.
 */
#include "viewer/colour/CieColorSpaces.h"

#include "core/ColorMath.h"

#include <cmath>

namespace {

inline double LabInverse(double f, bool clipNegative)
{
    // 0.2069 is about the cube root of 0.008856, the limit in LabForward, so both directions
    // change branch at the same place. Below f = 16/116 the straight line turns negative, which
    // the clip raises to 0.
    const double r = f > 0.2069 ? f * f * f : (f - 16.0 / 116.0) * (1.0 / 7.7867);
    return clipNegative && r < 0.0 ? 0.0 : r;
}

// pow is quicker than cbrt here.
inline double LabForward(double t) { return t > 0.008856 ? std::pow(t, 1.0 / 3.0) : 7.7867 * t + 16.0 / 116.0; }

} // namespace

void LabToXYZOnWhite(const double* lab, const double* white, double* xyz, bool clipNegative)
{
    // For L = 50 and a = b = 0 all three values are 66/116 = 0.569, whose cube gives 0.184 of the
    // white.
    const double fy = (lab[0] + 16.0) * (1.0 / 116.0);
    const double fx = fy + lab[1] * (1.0 / 500.0);
    const double fz = fy - lab[2] * (1.0 / 200.0);
    xyz[0] = LabInverse(fx, clipNegative) * white[0];
    xyz[1] = LabInverse(fy, clipNegative) * white[1];
    xyz[2] = LabInverse(fz, clipNegative) * white[2];
}

void XYZToLabOnWhite(const double* xyz, const double* white, double* lab)
{
    const double fx = LabForward(xyz[0] / white[0]);
    const double fy = LabForward(xyz[1] / white[1]);
    const double fz = LabForward(xyz[2] / white[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void cColorSpaceXYZ::ToXYZ(const double* in, double* xyz)
{
    xyz[0] = in[0];
    xyz[1] = in[1];
    xyz[2] = in[2];
}

void cColorSpaceXYZ::FromXYZ(const double* xyz, double* out) { ToXYZ(xyz, out); }

cColorSpaceYxy::cColorSpaceYxy(const ColorSpaceParams& params)
{
    const double* w = params.EffectiveWhite();
    const double s = w[0] + w[1] + w[2];
    m_xw = s != 0.0 ? w[0] / s : 1.0 / 3.0;
    m_yw = s != 0.0 ? w[1] / s : 1.0 / 3.0;
}

void cColorSpaceYxy::ToXYZ(const double* in, double* xyz)
{
    const double Y = in[0], x = in[1], y = in[2];
    // A zero y would divide by zero; such input counts as black.
    if (y == 0.0) {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    xyz[0] = x * Y / y;
    xyz[1] = Y;
    xyz[2] = (1.0 - x - y) * Y / y;
}

void cColorSpaceYxy::FromXYZ(const double* xyz, double* out)
{
    const double X = xyz[0], Y = xyz[1], Z = xyz[2];
    const double s = X + Y + Z;
    out[0] = Y;
    // Black has no chromaticity of its own, so it takes the white's, which keeps x and y finite.
    out[1] = s != 0.0 ? X / s : m_xw;
    out[2] = s != 0.0 ? Y / s : m_yw;
}

cColorSpaceLab::cColorSpaceLab(const ColorSpaceParams& params)
{
    const double* w = params.EffectiveWhite();
    m_white[0] = w[0];
    m_white[1] = w[1];
    m_white[2] = w[2];
}

void cColorSpaceLab::ToXYZ(const double* in, double* xyz) { LabToXYZOnWhite(in, m_white, xyz); }
void cColorSpaceLab::FromXYZ(const double* xyz, double* out) { XYZToLabOnWhite(xyz, m_white, out); }

void cColorSpaceLch::ToXYZ(const double* in, double* xyz)
{
    double lab[3];
    LChToLab(in, lab);
    // The class prefix is needed: a plain ToXYZ call would be virtual and come back here without
    // end.
    cColorSpaceLab::ToXYZ(lab, xyz);
}

void cColorSpaceLch::FromXYZ(const double* xyz, double* out)
{
    double lab[3];
    cColorSpaceLab::FromXYZ(xyz, lab);
    LabToLCh(lab, out);
}

void cColorSpaceLabtoLch::Convert(const double* in, double* out) { LabToLCh(in, out); }
void cColorSpaceLchtoLab::Convert(const double* in, double* out) { LChToLab(in, out); }

cColorSpaceDensity::cColorSpaceDensity(const ColorSpaceParams& destination, const ColorSpaceParams& source)
{
    // The length comes from the source's wavelength grid. With no samples m_weights stays null,
    // which the destructor's delete[] accepts.
    m_count = source.ChannelCount();
    if (m_count <= 0)
        return;
    m_weights = new double[std::size_t(m_count)];
    if (destination.useIlluminant)
        destination.illuminant.Resample(m_weights, source.startNm, source.stepNm, m_count);
    else
        for (int i = 0; i < m_count; ++i)
            m_weights[i] = 1.0;
}

cColorSpaceDensity::~cColorSpaceDensity() { delete[] m_weights; }

void cColorSpaceDensity::Convert(const double*, double* out) { out[0] = out[1] = out[2] = out[3] = 0.0; }
