#pragma once
// The display profiler's numerics, without objects or lcms2: the patch sets,
// a display model fitted to readings (black, three primaries, a monotone
// response per channel, and for the large set a small interaction term), the
// target tone response and white, and the calibration ramp that takes the
// display there.
//
// Levels are what the video card sends to the display, 0..1 (a ramp entry
// divided by 65535). Patches are measured through the linear ramp, whose
// entry for code k is 256 k, so code k is level 256 k / 65535.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cms::display {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>; // row-major

constexpr int kPrimaryCount = 33;
constexpr int kSecondaryCount = 64;
constexpr int kWhitePatch = 0;
constexpr int kBlackPatch = 1;
constexpr int kRampSize = 768;
constexpr int kMaxCurvePoints = 100;
// Luminances are kept in foot-lamberts; 'lumi' wants cd/m^2.
constexpr double kCdPerFootLambert = 3.42596;

// The colours of the two sets as 8-bit codes (shown as code * 257).
const std::vector<std::array<std::uint8_t, 3>>& PrimaryCodes();
const std::vector<std::array<std::uint8_t, 3>>& SecondaryCodes();
// The level at which a patch of code k was measured.
double MeasuredLevel(int code);

// ---- small linear algebra --------------------------------------------------
Vec3 Mul(const Mat3& m, const Vec3& v);
Mat3 Mul(const Mat3& a, const Mat3& b);
bool Invert(const Mat3& m, Mat3* inverse);
Vec3 XyzFromXy(double x, double y, double Y);
// A reading as XYZ. A chromaticity with y <= 0 (noise on a deep black) is
// taken as neutral (neutralX, neutralY) at its Y.
Vec3 XyzFromReading(double Y, double x, double y, double neutralX, double neutralY);
// Bradford adaptation from a white of luminance 1 to D50 (any luminance of
// white may be given; only its chromaticity counts).
Mat3 BradfordToD50(const Vec3& white);
Vec3 D50();
Vec3 LabFromXyz(const Vec3& xyz, const Vec3& white);
Vec3 XyzFromLab(const Vec3& lab, const Vec3& white);

// ---- a channel's response ------------------------------------------------
// A non-decreasing response through points (level, value): a gain-offset-
// gamma curve fitted to them (relative error), times a smooth correction
// that passes through every point (monotone cubic Hermite pieces over the
// ratio of point to curve). The fitted curve carries the shape below the
// first point and past the last. A drive that clips short of full scale
// (an LCD's contrast above its neutral place) gives a flat top: the curve is
// then fitted to the points below the clip and stays flat from it.
class MonotoneCurve
{
public:
    // What the highest points say of a clip.
    struct Top
    {
        bool valid = false;     // enough points below the top to tell
        bool flatSteps = false; // two or more steps give the top's light
        double lastBelow = 0;   // the highest level below the flat top
        double firstFlat = 1;   // the lowest level on it
        double reached = 1;     // where the bright points' curve reaches the
                                // top's light (past full scale: no clip)
    };
    // topScale: the highest point's value as the others would measure it,
    // relative to the value given (a value pinned to another scale).
    static Top LookAtTop(std::vector<std::array<double, 2>> points, double topScale = 1.0);

    // Points are sorted, merged where levels repeat and made non-decreasing
    // (pooling neighbours that fall); (0, 0) is added when absent. False when
    // fewer than two distinct levels remain. clip below 1: the drive clips
    // there.
    bool Fit(std::vector<std::array<double, 2>> points, double clip = 1.0);
    double Eval(double level) const;
    // The fitted gain-offset-gamma curve alone, without the correction that
    // passes through the points.
    double Smooth(double level) const { return level > 0 ? Model(level) : 0.0; }
    // The smallest level in [0, 1] whose value reaches value; 1 when even
    // level 1 stays below it.
    double Inverse(double value) const;
    double Gamma() const { return m_gamma; }
    double Offset() const { return m_offset; }
    // The level from which the response stays flat (1: none below full).
    double ClipLevel() const { return m_clip; }

private:
    double Model(double level) const;
    double m_gamma = 2.2, m_offset = 0, m_scale = 1;
    double m_clip = 1.0;
    std::vector<double> m_x, m_q, m_d; // levels, ratio to the model, slopes
};

// ---- targets ---------------------------------------------------------------
struct ToneTarget
{
    bool custom = false;
    double gamma[3] = {2.2, 2.2, 2.2};
    std::vector<std::array<double, 2>> points; // custom: sorted by input

    // Relative luminance 0..1 of channel c's target at input v.
    double Eval(int channel, double v) const;
    // Checks a custom curve: 2 to 100 finite points in 0..1 from (0, 0) to
    // (1, 1). On success the points are kept sorted by input.
    static bool MakeCustom(const double* pairs, int count, ToneTarget* out, std::string* why);

private:
    std::vector<double> m_slopes; // monotone Hermite slopes of the custom curve
};

struct WhiteTarget
{
    enum Mode { Native = 0, Preset = 1, Kelvin = 2, Xy = 3 };
    Mode mode = Preset;
    int preset = 2;
    int kelvin = 6500; // reported temperature, 0 when none
    double x = 0, y = 0; // target chromaticity (not used for Native)
};

// ---- the fitted display -----------------------------------------------------
struct Reading
{
    bool present = false;
    double Y = 0, x = 0, y = 0;
};

class DisplayModel
{
public:
    // Fits black, primaries and channel responses to the primary readings
    // (all present). False with a reason for readings no display gives.
    bool Fit(const std::vector<Reading>& primary, std::string* why);
    // Adds the interaction term from every reading of both sets (all present).
    void FitInteraction(const std::vector<Reading>& primary, const std::vector<Reading>& secondary);

    // XYZ (the readings' units) the display shows at per-channel levels.
    Vec3 Predict(const Vec3& levels) const;
    // The three channels' normalised contributions at their levels.
    Vec3 Contributions(const Vec3& levels) const;
    // XYZ of contributions f (inverse of Contributions through the matrix).
    Vec3 FromContributions(const Vec3& f) const;
    double Response(int channel, double level) const { return m_curve[channel].Eval(level); }
    double InverseResponse(int channel, double value) const { return m_curve[channel].Inverse(value); }

    const Vec3& Black() const { return m_black; }
    const Mat3& Primaries() const { return m_primaries; } // columns: full channel minus black
    const Mat3& InversePrimaries() const { return m_inverse; }
    // Black as contributions of the primaries (M^-1 black).
    Vec3 BlackAsContributions() const { return Mul(m_inverse, m_black); }
    bool HasInteraction() const { return m_hasInteraction; }
    // The interaction term at contributions f (XYZ, readings' units).
    Vec3 Interaction(const Vec3& f) const;
    Vec3 InteractionDerivative(const Vec3& f, int channel) const;

    // The ramp that brings the display to the targets, and the white it
    // reaches (XYZ). False with a reason when the target white lies outside
    // what the display can show.
    bool ComputeRamp(const ToneTarget& tone, const WhiteTarget& white, std::array<std::uint16_t, kRampSize>* ramp,
                     Vec3* targetWhite, std::string* why) const;
    // Neutral chromaticity for readings without one (the white's, or D65).
    double NeutralX() const { return m_neutral[0]; }
    double NeutralY() const { return m_neutral[1]; }

private:
    // Primaries and channel responses from readings (XYZ) above black.
    bool FitAbove(const std::vector<Vec3>& xyz, const Vec3& black, std::string* why);

    Vec3 m_black{};
    Mat3 m_primaries{};
    Mat3 m_inverse{};
    MonotoneCurve m_curve[3];
    double m_neutral[2] = {0.3127, 0.3290};
    bool m_hasInteraction = false;
    std::array<Vec3, 4> m_interaction{}; // XYZ coefficient of each term
};

// The chromaticity a white target asks for; Native answers the model's white.
void TargetChromaticity(const WhiteTarget& white, const DisplayModel& model, double* x, double* y);

} // namespace cms::display
