/*
 * Maps colours between Lab, LCh, their linear-hue counterparts and XYZ, with LCh as the hub
 * because the hue model works on that form. Rectangular input is made polar first, passes through
 * Forward or Inverse, and is made rectangular again where the target needs it. The classes with
 * ToXYZ and FromXYZ add a Lab step relative to their stored white, while the Convert classes use
 * no white.
 */
#include "viewer/colour/LinearHueSpaces.h"

#include "viewer/colour/HueModel.h"
#include "viewer/colour/CieColorSpaces.h"
#include "core/ColorMath.h"

#include <cstring>

// Nothing is checked here; Forward and Inverse test the model on each call and return false
// without one.
cColorSpaceLinearHue::cColorSpaceLinearHue() { HueModel::GetShared(m_model); }

bool cColorSpaceLinearHue::Forward(const double* lch, double* out) const
{
    return m_model && m_model->LChToLinearHueLCh(lch, out) == 0;
}

bool cColorSpaceLinearHue::Inverse(const double* lch, double* out) const
{
    return m_model && m_model->LinearHueLChToLCh(lch, out) == 0;
}

namespace {

void CopyWhite(const ColorSpaceParams& params, double* white)
{
    // The three values are copied, so the parameters are not needed for the white after
    // construction.
    std::memcpy(white, params.EffectiveWhite(), 3 * sizeof(double));
}

// XYZ of an LCh colour; unlike the Lab space, negative values pass through.
void LchToXYZ(const double* lch, const double* white, double* xyz)
{
    double lab[3];
    LChToLab(lch, lab);
    LabToXYZOnWhite(lab, white, xyz, false);
}

void XYZToLch(const double* xyz, const double* white, double* lch)
{
    double lab[3];
    XYZToLabOnWhite(xyz, white, lab);
    LabToLCh(lab, lch);
}

} // namespace

cColorSpaceLinearHueLab::cColorSpaceLinearHueLab(const ColorSpaceParams& params) { CopyWhite(params, m_white); }

void cColorSpaceLinearHueLab::ToXYZ(const double* in, double* xyz)
{
    double lch[3], plain[3];
    LabToLCh(in, lch);
    // The local is used only after a successful Inverse; on failure xyz keeps whatever the caller
    // had in it.
    if (Inverse(lch, plain))
        LchToXYZ(plain, m_white, xyz);
}

void cColorSpaceLinearHueLab::FromXYZ(const double* xyz, double* out)
{
    double lch[3], mapped[3];
    XYZToLch(xyz, m_white, lch);
    if (Forward(lch, mapped))
        LChToLab(mapped, out);
}

cColorSpaceLinearHueLch::cColorSpaceLinearHueLch(const ColorSpaceParams& params) { CopyWhite(params, m_white); }

void cColorSpaceLinearHueLch::ToXYZ(const double* in, double* xyz)
{
    double plain[3];
    if (Inverse(in, plain))
        LchToXYZ(plain, m_white, xyz);
}

void cColorSpaceLinearHueLch::FromXYZ(const double* xyz, double* out)
{
    double lch[3];
    XYZToLch(xyz, m_white, lch);
    Forward(lch, out);
}

void cColorSpaceLabtoLHLab::Convert(const double* in, double* out)
{
    double lch[3], mapped[3];
    LabToLCh(in, lch);
    // The input has been fully read before the output is written, so both may be the same array.
    if (Forward(lch, mapped))
        LChToLab(mapped, out);
}

void cColorSpaceLabtoLHLch::Convert(const double* in, double* out)
{
    double lch[3];
    LabToLCh(in, lch);
    Forward(lch, out);
}

void cColorSpaceLchtoLHLab::Convert(const double* in, double* out)
{
    double mapped[3];
    if (Forward(in, mapped))
        LChToLab(mapped, out);
}

// Both ends are polar, so the model call is the whole conversion. Without a model the output is
// left as it was.
void cColorSpaceLchtoLHLch::Convert(const double* in, double* out) { Forward(in, out); }

void cColorSpaceLHLabtoLab::Convert(const double* in, double* out)
{
    double lch[3], mapped[3];
    LabToLCh(in, lch);
    if (Inverse(lch, mapped))
        LChToLab(mapped, out);
}

void cColorSpaceLHLabtoLch::Convert(const double* in, double* out)
{
    double lch[3];
    LabToLCh(in, lch);
    Inverse(lch, out);
}

void cColorSpaceLHLchtoLab::Convert(const double* in, double* out)
{
    double mapped[3];
    if (Inverse(in, mapped))
        LChToLab(mapped, out);
}

void cColorSpaceLHLchtoLch::Convert(const double* in, double* out) { Inverse(in, out); }

// Only the coordinate form changes between these two spaces, so no model is involved and the
// conversion works even without one.
void cColorSpaceLHLabtoLHLch::Convert(const double* in, double* out) { LabToLCh(in, out); }
void cColorSpaceLHLchtoLHLab::Convert(const double* in, double* out) { LChToLab(in, out); }
