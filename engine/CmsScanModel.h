#pragma once
// Engine-internal numerics of input profiling: the characterisation of a
// scanner or camera from (reference Lab, device RGB) pairs. The model is
// per-channel tone curves (shapers) that linearise the device values, a 3x3
// matrix to XYZ, and a smooth correction in Lab fitted to what the first two
// leave. Everything here is deterministic: the same patches give the same
// model.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace cms::scan {

// One patch of the measurement set.
struct Sample
{
    double device[3]; // 0..1 (device value / 255)
    double lab[3];    // reference, D50
    int section = 0;  // 0: the patch grid, 1: a grey scale added after it
    int row = 0;
    int column = 0;
};

// Return false to stop a long step (cancel); the argument is a percent of
// that step.
using StepReport = std::function<bool(int percent)>;

// D50 conversions (Y of the reference white = 1).
void LabToXyz(const double lab[3], double xyz[3]);
void XyzToLab(const double xyz[3], double lab[3]);
double DeltaE76(const double a[3], const double b[3]);

// A monotone tone curve from device value (0..1) to linear light (>= 0).
// Fitted through points it is a monotone cubic in the cube-root domain,
// continued by straight lines beyond its end points; without points it is a
// power law.
class ToneCurve
{
public:
    // Points are (device, linear); the fit makes them monotone first. False
    // when fewer than two distinct device values remain.
    bool Fit(std::vector<std::array<double, 2>> points);
    void SetPower(double gamma);
    double Eval(double device) const;
    bool IsPower() const { return m_x.empty(); }

private:
    std::vector<double> m_x, m_g, m_slope; // knots, cube roots, Hermite slopes
    double m_gamma = 2.2;
};

// The fitted characterisation.
struct Model
{
    ToneCurve shaper[3];
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // linear RGB -> XYZ, row major
    double white[3] = {0.9642, 1.0, 0.8249};      // media white (film base), absolute XYZ
    double shaperTop[3] = {1, 1, 1};               // shaper at device 1: scale of the correction domain

    // Smooth correction in Lab: Gaussian kernels over the correction domain.
    double sigma = 0.1;
    std::vector<std::array<double, 3>> centres;
    std::vector<std::array<double, 3>> weights;

    // Linear values of the shapers.
    void Linear(const double device[3], double linear[3]) const;
    // The correction domain: per channel a lightness-like value 0..1.
    void Domain(const double device[3], double u[3]) const;
    static double DomainOfLinear(double relative);
    // Shapers and matrix only.
    void GlobalXyz(const double device[3], double xyz[3]) const;
    void GlobalLab(const double device[3], double lab[3]) const;
    // The whole model: absolute Lab D50.
    void Evaluate(const double device[3], double lab[3]) const;
};

// Indices of the neutral ramp, in order of rising reference lightness: the
// grey scale section when the target has one (IT8), else the near-neutral
// references.
std::vector<int> FindNeutralRamp(const std::vector<Sample>& samples, bool gridAndGreyScale);
// The media white (film base for transparencies): the lightest ramp patch,
// else the lightest patch.
int FindWhite(const std::vector<Sample>& samples, const std::vector<int>& ramp);

// First fit: shapers from the ramp (power laws when the ramp cannot serve),
// then a weighted least-squares matrix. False for too few patches.
bool FitQuick(const std::vector<Sample>& samples, bool gridAndGreyScale, Model* model);
// The whole fit: the quick fit, shapers made consistent with the matrix, the
// matrix refined on colour differences, and the smooth correction. False
// when stopped or for too few patches.
bool FitFull(const std::vector<Sample>& samples, bool gridAndGreyScale, Model* model, const StepReport& report);

// The figures of the quality record, in its order.
struct QualityFigures
{
    double highlightClipPercent = 0;
    double shadowClipPercent = 0;
    double neutralRampBumps = 0;
    double initialDeltaE = 0;
    double maxInitialDeltaE = 0;
    double averageGamma = 0;
};
bool EvaluateQuality(const std::vector<Sample>& samples, bool gridAndGreyScale, QualityFigures* out);

// A regular grid of Lab values over the correction domain, u0 slowest,
// and what the profile's tables need of it.
struct ForwardGrid
{
    int n = 0;
    std::vector<float> lab; // n^3 x 3, relative (media white = L 100)
    // Trilinear value and its derivatives by u (lab[k] by u[j] at jac[3k+j]).
    void Eval(const double u[3], double lab[3], double* jac) const;
};

// Device value of a correction-domain value for one channel (the inverse of
// the input curve), and the input curve itself.
double DeviceOfDomain(const Model& model, int channel, double u);

// Relative Lab of a device value: absolute model Lab scaled in XYZ from the
// media white to D50, after the exposure factor.
void RelativeLab(const Model& model, double exposure, const double device[3], double lab[3]);

// Samples the forward grid over the correction domain.
bool SampleForward(const Model& model, double exposure, int n, ForwardGrid* grid, const StepReport& report);

// The domain value whose forward Lab is closest to target, starting at start.
void InvertForward(const ForwardGrid& grid, const double target[3], const double start[3], double u[3]);

} // namespace cms::scan
