/*
 * Turns colours of one space into another. Setting the source, the destination or the adaptation
 * method rebuilds the chain once both ends have a kind: Validate rejects impossible pairs and
 * spots equal ones, then Build picks a direct converter or, failing that, two stages that meet in
 * XYZ, with an adaptation matrix between them if a method is chosen. Convert follows what Build
 * left in the members. Other functions fill default parameter records and round doubles to
 * integers of a fixed range.
 */
#include "viewer/colour/ColorSpace.h"

#include "viewer/colour/CieColorSpaces.h"
#include "viewer/colour/ColorSpaceCIECAM.h"
#include "viewer/colour/ColorSpaceSpectral.h"
#include "viewer/colour/DynMatrix.h"
#include "viewer/colour/LinearHueSpaces.h"

#include <cmath>
#include <cstring>
#include <memory>

int KindChannelCount(int kind)
{
    if (kind == ColorKind::Density)
        return 4;
    // The count depends on the wavelength grid, which ColorSpaceParams::ChannelCount works out.
    if (kind == ColorKind::Spectral)
        return -1;
    return kind >= 1 && kind <= 15 ? 3 : 0;
}

bool IsTristimulusKind(int kind) { return (kind >= 2 && kind <= 6) || (kind >= 9 && kind <= 15); }

void ColorSpaceParams::Init()
{
    kind = 0;
    observer = 0;
    white[0] = 0.9642;
    white[1] = 1.0;
    white[2] = 0.8249;
    useIlluminant = false;
    illuminant = Illuminant();
    startNm = endNm = stepNm = 0.0;
    SetViewingPreset(0);
}

int ColorSpaceParams::ChannelCount() const
{
    if (kind == ColorKind::Spectral)
        return GridSampleCount(startNm, endNm, stepNm);
    const int n = KindChannelCount(kind);
    return n > 0 ? n : 0;
}

// Compares doubles exactly. Whites that differ in the last bit count as different, so MakeDirect
// then gives no Lab to LCh shortcut and the colour goes through XYZ.
bool ColorSpaceParams::SameWhite(const ColorSpaceParams& other) const
{
    if (useIlluminant)
        return illuminant.Equals(other.illuminant);
    return white[0] == other.white[0] && white[1] == other.white[1] && white[2] == other.white[2];
}

// The viewing conditions count for all kinds: two Lab records that differ just in La are not
// equal, so the converter runs them through XYZ instead of copying.
bool ColorSpaceParams::Equals(const ColorSpaceParams& o) const
{
    return kind == o.kind && observer == o.observer && SameWhite(o) && startNm == o.startNm && endNm == o.endNm &&
           stepNm == o.stepNm && Yb == o.Yb && La == o.La && c == o.c && Nc == o.Nc && FLL == o.FLL && F == o.F;
}

void ColorSpaceParams::SetViewingPreset(int preset)
{
    static const double kPresets[7][6] = {
        {50, 300, 0.69, 1.0, 1.0, 1.0},  {30, 30, 0.69, 1.0, 1.0, 1.0},   {30, 100, 0.69, 1.0, 1.0, 1.0},
        {30, 18, 0.69, 1.0, 1.0, 1.0},   {20, 18, 0.59, 0.95, 1.0, 0.9},  {0.01, 1.0, 0.525, 0.8, 1.0, 0.9},
        {50, 8, 0.41, 0.8, 1.0, 0.9},
    };
    // An unknown preset leaves the present values as they are.
    if (preset < 0 || preset > 6)
        return;
    const double* p = kPresets[preset];
    Yb = p[0];
    La = p[1];
    c = p[2];
    Nc = p[3];
    FLL = p[4];
    F = p[5];
}

// ---- chromatic adaptation -------------------------------------------------

void ChromaticAdaptation::Init(int m, const double* s, const double* d)
{
    method = m;
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(matrix, kIdentity, sizeof matrix);
    if (m == 1) {
        // Maps the source white onto the destination white channel by channel: X whites of 0.8 and
        // 0.96 give a factor of 1.2. No component of the source white may be 0.
        matrix[0] = d[0] / s[0];
        matrix[4] = d[1] / s[1];
        matrix[8] = d[2] / s[2];
    } else if (m >= 2 && m <= 4) {
        static const double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                            0.0367, 0.0389, -0.0685, 1.0296};
        // The matrix is Minv * D * M: into the space of M, scaled there by the ratio of the two
        // whites, and back. The source white becomes rs, then rd, and so comes out as the
        // destination white.
        DynMatrix M(3, 3), Minv(3, 3), D(3, 3), tmp(3, 3), result(3, 3);
        M.CopyFrom(kBradford);
        Minv.CopyFrom(kBradford);
        Minv.Invert();
        double rs[3], rd[3];
        M.MultiplyVector(s, rs);
        M.MultiplyVector(d, rd);
        D.SetIdentity(3);
        for (int i = 0; i < 3; ++i)
            D.At(i, i) = rd[i] / rs[i];
        tmp.SetProduct(D, M);
        result.SetProduct(Minv, tmp);
        result.CopyTo(matrix);
    }
}

void ChromaticAdaptation::Apply(const double* in, double* out) const
{
    // Read before writing, because Convert passes the same array as in and out.
    const double x = in[0], y = in[1], z = in[2];
    for (int i = 0; i < 3; ++i)
        out[i] = matrix[3 * i] * x + matrix[3 * i + 1] * y + matrix[3 * i + 2] * z;
}

void ChromaticAdaptation::GetMatrix(double* out) const { std::memcpy(out, matrix, sizeof matrix); }

// ---- converter --------------------------------------------------------------

cColorConverter::cColorConverter()
{
    m_source.Init();
    m_destination.Init();
}

cColorConverter::~cColorConverter()
{
    FreeStages();
    delete m_adaptation;
    delete[] m_sourceBuffer;
    delete[] m_destinationBuffer;
}

cColorConverter& cColorConverter::operator=(const cColorConverter& other)
{
    if (this != &other) {
        // The method goes first so that the builds started below already use it. The stages are
        // owned pointers, so they are built anew and not copied from the other converter.
        m_adaptationMethod = other.m_adaptationMethod;
        const ColorSpaceParams source = other.m_source;
        const ColorSpaceParams destination = other.m_destination;
        SetSource(source);
        SetDestination(destination);
    }
    return *this;
}

void cColorConverter::FreeStages()
{
    delete m_sourceStage;
    delete m_destinationStage;
    delete m_direct;
    // The pointers must be cleared, since Build may return early and the next Build or the
    // destructor deletes them again.
    m_sourceStage = m_destinationStage = m_direct = nullptr;
}

// Builds the chain if the destination already has a kind. Until then a result of 0 just means that
// the record was stored.
int cColorConverter::SetSource(const ColorSpaceParams& params)
{
    m_source = params;
    return m_destination.kind != 0 ? Build() : 0;
}

int cColorConverter::SetDestination(const ColorSpaceParams& params)
{
    m_destination = params;
    return m_source.kind != 0 ? Build() : 0;
}

int cColorConverter::GetSource(ColorSpaceParams& params) const
{
    params = m_source;
    return 0;
}

int cColorConverter::GetDestination(ColorSpaceParams& params) const
{
    params = m_destination;
    return 0;
}

int cColorConverter::SetAdaptation(int method)
{
    m_adaptationMethod = method;
    return m_source.kind != 0 && m_destination.kind != 0 ? Build() : 0;
}

int cColorConverter::GetAdaptationMatrix(double* out) const
{
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (m_adaptation)
        m_adaptation->GetMatrix(out);
    else
        std::memcpy(out, kIdentity, sizeof kIdentity);
    return 0;
}

int cColorConverter::Validate()
{
    // Build and Convert rely on this flag, so Validate has to run before either uses it.
    m_identity = m_source.Equals(m_destination);
    const int s = m_source.kind, d = m_destination.kind;
    // Tristimulus values belong to one observer and cannot be turned into another's; spectral
    // samples do not depend on an observer, so they are let through.
    if (s != ColorKind::Spectral && m_source.observer != m_destination.observer)
        return kStatusNotConvertible;
    if (d == ColorKind::Spectral && s != ColorKind::Spectral)
        return kStatusNotConvertible;
    // Density can be reached from itself or from spectral data; as a source it converts just to an
    // equal record.
    if (s == ColorKind::Density && !m_identity)
        return kStatusNotConvertible;
    if (d == ColorKind::Density && s != ColorKind::Density && s != ColorKind::Spectral)
        return kStatusNotConvertible;
    return 0;
}

namespace {

cColorSpace* MakeDirect(const ColorSpaceParams& s, const ColorSpaceParams& d)
{
    using namespace ColorKind;
    if (s.kind == Spectral && d.kind == Density)
        return new cColorSpaceDensity(d, s);
    // The shortcuts below skip XYZ and the adaptation, so they hold only when both ends share one
    // white.
    if (!s.SameWhite(d))
        return nullptr;
    // The named kinds stay below 100, so each pair has its own key: Lab (2) to Lch (3) is 203.
    switch (s.kind * 100 + d.kind) {
    case Lab * 100 + Lch: return new cColorSpaceLabtoLch;
    case Lab * 100 + LinearHueLch: return new cColorSpaceLabtoLHLch;
    case Lab * 100 + LinearHueLab: return new cColorSpaceLabtoLHLab;
    case Lch * 100 + Lab: return new cColorSpaceLchtoLab;
    case Lch * 100 + LinearHueLch: return new cColorSpaceLchtoLHLch;
    case Lch * 100 + LinearHueLab: return new cColorSpaceLchtoLHLab;
    case LinearHueLch * 100 + Lab: return new cColorSpaceLHLchtoLab;
    case LinearHueLch * 100 + Lch: return new cColorSpaceLHLchtoLch;
    case LinearHueLch * 100 + LinearHueLab: return new cColorSpaceLHLchtoLHLab;
    case LinearHueLab * 100 + Lab: return new cColorSpaceLHLabtoLab;
    case LinearHueLab * 100 + Lch: return new cColorSpaceLHLabtoLch;
    case LinearHueLab * 100 + LinearHueLch: return new cColorSpaceLHLabtoLHLch;
    default: return nullptr;
    }
}

// Null means that the kind has no stage in that role, such as spectral as a destination. Build
// still returns 0 then, and Convert reports 83.
cColorSpace* MakeStage(const ColorSpaceParams& p, bool source)
{
    using namespace ColorKind;
    switch (p.kind) {
    case Lab: return new cColorSpaceLab(p);
    case Lch: return new cColorSpaceLch(p);
    case XYZ: return new cColorSpaceXYZ(p);
    case Yxy: return new cColorSpaceYxy(p);
    case Spectral: return source ? new cColorSpaceSpectral(p) : nullptr;
    case CIECAM97s: return new cColorSpaceCIECAM97s(p);
    case CIECAM02_JCh: return new cColorSpaceCIECAM02_JCh(p);
    case CIECAM02_JMh: return new cColorSpaceCIECAM02_JMh(p);
    case CIECAM02_JChab: return new cColorSpaceCIECAM02_JChab(p);
    case CIECAM02_JMhab: return new cColorSpaceCIECAM02_JMhab(p);
    case LinearHueLch: return new cColorSpaceLinearHueLch(p);
    case LinearHueLab: return new cColorSpaceLinearHueLab(p);
    default: return nullptr;
    }
}

} // namespace

int cColorConverter::Build()
{
    delete[] m_sourceBuffer;
    delete[] m_destinationBuffer;
    m_sourceBuffer = m_destinationBuffer = nullptr;
    m_sourceChannels = m_source.ChannelCount();
    m_destinationChannels = m_destination.ChannelCount();
    // The buffer has at least one element even for a kind without channels, so ConvertFloat can
    // tell by a non-null pointer that a build took place.
    m_sourceBuffer = new double[std::size_t(m_sourceChannels > 0 ? m_sourceChannels : 1)]();
    m_destinationBuffer = new double[std::size_t(m_destinationChannels > 0 ? m_destinationChannels : 1)]();
    FreeStages();
    // A pair that fails here is never an equal pair, so m_identity is false and all stages are
    // null: Convert then returns 83.
    if (Validate() != 0)
        return kStatusNotConvertible;
    if (m_identity)
        return 0;
    // Held by unique_ptr until everything exists: if a constructor throws, nothing leaks and the
    // members stay null.
    std::unique_ptr<cColorSpace> direct(MakeDirect(m_source, m_destination));
    std::unique_ptr<cColorSpace> sourceStage, destinationStage;
    if (!direct) {
        sourceStage.reset(MakeStage(m_source, true));
        destinationStage.reset(MakeStage(m_destination, false));
    }
    delete m_adaptation;
    m_adaptation = nullptr;
    std::unique_ptr<ChromaticAdaptation> adaptation;
    if (m_adaptationMethod >= 1 && m_adaptationMethod <= 4) {
        adaptation = std::make_unique<ChromaticAdaptation>();
        adaptation->Init(m_adaptationMethod, m_source.white, m_destination.white);
    }
    m_direct = direct.release();
    m_sourceStage = sourceStage.release();
    m_destinationStage = destinationStage.release();
    m_adaptation = adaptation.release();
    return 0;
}

int cColorConverter::Convert(const double* in, double* out)
{
    if (m_identity) {
        std::memmove(out, in, std::size_t(m_sourceChannels) * sizeof(double));
        return 0;
    }
    if (m_direct) {
        m_direct->Convert(in, out);
        return 0;
    }
    if (!m_sourceStage || !m_destinationStage)
        return kStatusNotConvertible;
    double xyz[3];
    m_sourceStage->ToXYZ(in, xyz);
    if (m_adaptation)
        m_adaptation->Apply(xyz, xyz);
    m_destinationStage->FromXYZ(xyz, out);
    return 0;
}

int cColorConverter::ConvertFloat(const float* in, float* out)
{
    if (!m_sourceBuffer || !m_destinationBuffer)
        return kStatusNotConvertible;
    // Convert works in double, so the values pass through buffers owned by the converter. Two
    // threads must therefore not call this on the same object at once.
    for (int i = 0; i < m_sourceChannels; ++i)
        m_sourceBuffer[i] = in[i];
    const int result = Convert(m_sourceBuffer, m_destinationBuffer);
    if (result == 0)
        for (int i = 0; i < m_destinationChannels; ++i)
            out[i] = float(m_destinationBuffer[i]);
    return result;
}

// ---- defaults and samples -----------------------------------------------------

void ChromaticityToXYZ(double x, double y, double* xyz)
{
    // Scales to Y = 1, so y must not be 0. For x = 0.3457 and y = 0.3585 this gives X = 0.9643 and
    // Z = 0.8251.
    xyz[0] = x / y;
    xyz[1] = 1.0;
    xyz[2] = (1.0 - x - y) / y;
}

void DefaultColorSpaceParams(int dataType, ColorSpaceParams& p)
{
    auto d50 = [&] { ChromaticityToXYZ(0.3457, 0.3585, p.white); };
    auto grid = [&](double start, double end, double step) {
        p.kind = ColorKind::Spectral;
        p.startNm = start;
        p.endNm = end;
        p.stepNm = step;
    };
    switch (dataType) {
    case 1:
    case 2:
        p.kind = ColorKind::Density;
        p.observer = 0;
        d50();
        break;
    case 3:
        p.kind = ColorKind::Lab;
        p.observer = 0;
        d50();
        break;
    // No white is set here or for the spectral types, so the one already in the record stays.
    case 5:
        p.kind = ColorKind::XYZ;
        p.observer = 0;
        break;
    case 6:
        p.kind = ColorKind::Lab;
        p.observer = 0;
        d50();
        p.Yb = 20;
        p.La = 318.3;
        p.c = 0.69;
        p.Nc = 1;
        p.FLL = 1;
        p.F = 1;
        break;
    case 7: grid(380, 780, 26); break;
    // Types 8 and 11 carry 32 and 64 values a colour: the grid has as many.
    case 8: grid(380, 780, 400.0 / 31.0); break;
    case 9: grid(380, 730, 10); break;
    case 10: grid(380, 780, 10); break;
    case 11: grid(380, 780, 400.0 / 63.0); break;
    default: break;
    }
}

namespace {
// NaN goes to the low end.
double Clamp(double v, double lo, double hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
} // namespace

// The inner clamp turns NaN into -1e9, which the outer one raises to 0. Halves go up: 127.5 gives
// 128, and 300 ends at 255.
int ToUInt8(double x) { return int(Clamp(std::trunc(Clamp(x, -1e9, 1e9) + 0.5), 0, 255)); }

int ToInt8(double x)
{
    x = Clamp(x, -1e9, 1e9);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN ends at -128.
    return int(Clamp(x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5), -128, 127));
}

int ToUInt16(double x) { return int(Clamp(std::trunc(Clamp(x, -1e9, 1e9) + 0.5), 0, 65535)); }
int ToInt16(double x) { return int(Clamp(std::trunc(Clamp(x, -1e9, 1e9) + 0.5), -32768, 32767)); }

std::int32_t ToInt32(double x)
{
    // The clamp reaches past the 32-bit range, so the tests below still see an overflow; they must
    // come before the cast, which is undefined for a value out of range. NaN ends at -2147483647.
    const double t = std::trunc(Clamp(x, -3e9, 3e9) + 0.5);
    if (t < -2147483647.0)
        return -2147483647;
    return t > 2147483647.0 ? 2147483647 : std::int32_t(t);
}
