/*
 * Computes the light a simulated screen gives off for the patch shown on it. A patch value goes
 * through the video-card ramp to a drive per channel, then through the controls and tone curve,
 * and a matrix turns the three results into XYZ on top of the black's own light. Drift and the
 * settling blend are applied last, when the light at a given time is asked for. One mutex guards
 * the mutable state: public methods take it and the Locked helpers expect it held, since it can't
 * be taken twice. Setters begin settling before they store a new value.
 */
#include "instruments/sim/VirtualDisplay.h"

#include <algorithm>
#include <cmath>

namespace {

using Duration = IWaitClock::Duration;

// XYZ of chromaticity x, y at luminance Y.
DisplayXYZ FromxyY(double x, double y, double Y)
{
    // A zero y would divide by zero, so such a chromaticity gives a default DisplayXYZ.
    if (y <= 0.0)
        return {};
    // For x 0.3127, y 0.3290 and Y 100 this gives X about 95.05 and Z about 108.9.
    return {x / y * Y, Y, (1.0 - x - y) / y * Y};
}

DisplayXYZ Scaled(const DisplayXYZ& c, double f) { return {c.X * f, c.Y * f, c.Z * f}; }

DisplayXYZ Sum(const DisplayXYZ& a, const DisplayXYZ& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }

// Solves a * out = b by Cramer's rule. Returns false and leaves out untouched when the determinant
// is nearly zero, as with three primaries on one line.
bool Solve3(const double a[3][3], const double b[3], double out[3])
{
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (std::fabs(det) < 1e-12)
        return false;
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        // Copy of a with column k replaced by b; its determinant over det is unknown k.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = j == k ? b[i] : a[i][j];
        out[k] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                  m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                 det;
    }
    return true;
}

int Clamp100(int v) { return std::clamp(v, 0, 100); }

} // namespace

// Input above 1 is not clamped, because a CRT drive can reach 1.5. Example: 0.5 gives about 0.214.
double SrgbToLinear(double v)
{
    if (v <= 0.0)
        return 0.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

VirtualDisplayModel VirtualDisplayModel::Lcd()
{
    VirtualDisplayModel m;
    m.kind = VirtualDisplayKind::Lcd;
    m.primaries = {{{0.645, 0.335}, {0.305, 0.610}, {0.150, 0.058}}};
    m.white = {0.3100, 0.3260};
    m.whiteLuminance = 220.0;
    m.black = {0.2600, 0.2500};
    m.blackLuminance = 0.25;
    m.curve = VirtualToneCurve::Power;
    m.gamma = {2.15, 2.20, 2.25};
    m.settle = Duration(300);
    return m;
}

VirtualDisplayModel VirtualDisplayModel::Crt()
{
    VirtualDisplayModel m;
    m.kind = VirtualDisplayKind::Crt;
    m.primaries = {{{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}}};
    m.white = {0.2830, 0.2970};
    m.whiteLuminance = 100.0;
    m.black = {0.2800, 0.3000};
    m.blackLuminance = 0.05;
    m.curve = VirtualToneCurve::Power;
    m.gamma = {2.40, 2.45, 2.35};
    m.settle = Duration(150);
    return m;
}

VirtualDisplayModel VirtualDisplayModel::Srgb(double whiteLuminance)
{
    VirtualDisplayModel m;
    m.kind = VirtualDisplayKind::Lcd;
    m.primaries = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
    m.white = {0.3127, 0.3290};
    m.whiteLuminance = whiteLuminance;
    m.black = {0.3127, 0.3290};
    m.blackLuminance = 0.0;
    m.curve = VirtualToneCurve::Srgb;
    // With no settle time StartSettling leaves m_settling false, so changes show at once, though
    // they still count.
    m.settle = Duration(0);
    return m;
}

// At these positions every factor in FromDriveLocked is 1 and the CRT offset is 0. CRT contrast
// keeps the default 50.
VirtualDisplayControls VirtualDisplayControls::Neutral(VirtualDisplayKind kind)
{
    VirtualDisplayControls c;
    if (kind == VirtualDisplayKind::Crt) {
        c.brightness = 50;
        c.gain = {50, 50, 50};
    }
    return c;
}

// The clock is held by reference and must outlive the display. BuildMatrix runs without the lock
// because no other thread can know the object yet.
CVirtualDisplay::CVirtualDisplay(const VirtualDisplayModel& model, IWaitClock& clock,
                                 std::shared_ptr<CGammaRampBackend> ramps)
    : m_clock(clock), m_ramps(std::move(ramps)), m_model(model),
      m_controls(VirtualDisplayControls::Neutral(model.kind))
{
    BuildMatrix();
}

void CVirtualDisplay::BuildMatrix()
{
    // The primaries at full drive add up to the white less the black's own
    // light, so the neutral white is exactly the model's.
    const DisplayXYZ white = FromxyY(m_model.white[0], m_model.white[1], m_model.whiteLuminance);
    m_blackLight = FromxyY(m_model.black[0], m_model.black[1], std::max(0.0, m_model.blackLuminance));
    double p[3][3];
    for (int c = 0; c < 3; ++c) {
        // At luminance 1 each column holds only the primary's colour; solving for the white then
        // gives each primary's luminance.
        const DisplayXYZ u = FromxyY(m_model.primaries[c][0], m_model.primaries[c][1], 1.0);
        p[0][c] = u.X;
        p[1][c] = u.Y;
        p[2][c] = u.Z;
    }
    const double target[3] = {white.X - m_blackLight.X, white.Y - m_blackLight.Y, white.Z - m_blackLight.Z};
    double s[3] = {0, 0, 0};
    // Without a solution the matrix becomes zero and the display shows only its black light.
    if (!Solve3(p, target, s))
        s[0] = s[1] = s[2] = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            m_matrix[i][c] = p[i][c] * std::max(0.0, s[c]);
}

// Call with m_lock held and before the new patch, controls or model is stored: EmittedLocked must
// still see the old state to capture the starting light. A change in mid-settling starts from the
// blend then showing, so the light doesn't jump.
void CVirtualDisplay::StartSettling()
{
    const Duration now = m_clock.Now();
    m_from = EmittedLocked(now);
    m_changedAt = now;
    m_settling = m_model.settle.count() > 0;
    ++m_changes;
}

void CVirtualDisplay::ShowPatch(int r, int g, int b)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::array<int, 3> patch{std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    // Compared after clamping, so 300 following 255 is no change. Repainting the same patch must
    // not restart the settling or move the change count.
    if (patch == m_patch)
        return;
    StartSettling();
    m_patch = patch;
}

std::array<int, 3> CVirtualDisplay::Patch() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_patch;
}

// Has no equality test: setting the same model again still resets the controls, restarts settling
// and counts as a change.
void CVirtualDisplay::SetModel(const VirtualDisplayModel& model)
{
    std::lock_guard<std::mutex> lock(m_lock);
    StartSettling();
    m_model = model;
    m_controls = VirtualDisplayControls::Neutral(model.kind);
    BuildMatrix();
}

VirtualDisplayModel CVirtualDisplay::Model() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_model;
}

void CVirtualDisplay::SetKind(VirtualDisplayKind kind)
{
    SetModel(kind == VirtualDisplayKind::Crt ? VirtualDisplayModel::Crt() : VirtualDisplayModel::Lcd());
}

void CVirtualDisplay::SetControls(const VirtualDisplayControls& controls)
{
    VirtualDisplayControls c = controls;
    c.brightness = Clamp100(c.brightness);
    c.contrast = Clamp100(c.contrast);
    for (int& g : c.gain)
        g = Clamp100(g);
    std::lock_guard<std::mutex> lock(m_lock);
    if (c == m_controls)
        return;
    StartSettling();
    m_controls = c;
}

VirtualDisplayControls CVirtualDisplay::Controls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controls;
}

void CVirtualDisplay::SetRampArea(const RampArea& area)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_area = area;
}

void CVirtualDisplay::SetDrift(double fraction, Duration timeConstant)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A NaN would pass through clamp, so non-finite fractions turn the drift off. The 0.9 cap
    // keeps at least a tenth of the light.
    m_driftFraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 0.9) : 0.0;
    // At least one tick, as DriftFactor divides by it.
    m_driftTau = std::max(Duration(1), timeConstant);
    m_driftStart = m_clock.Now();
}

// With fraction 0.1 the factor is 0.9 at the start and about 0.963 after one time constant. It
// scales the whole light, black included.
double CVirtualDisplay::DriftFactor(Duration now) const
{
    if (m_driftFraction <= 0.0)
        return 1.0;
    const double t = double((now - m_driftStart).count()) / double(m_driftTau.count());
    return 1.0 - m_driftFraction * std::exp(-std::max(0.0, t));
}

DisplayXYZ CVirtualDisplay::FromDrive(double r, double g, double b) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return FromDriveLocked(r, g, b);
}

DisplayXYZ CVirtualDisplay::FromDriveLocked(double r, double g, double b) const
{
    const double drive[3] = {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
    const VirtualDisplayControls& k = m_controls;
    const bool crt = m_model.kind == VirtualDisplayKind::Crt;
    // Contrast 0, 50 and 100 give gains of 0.5, 1 and 1.5.
    const double contrastGain = 0.5 + k.contrast / 100.0;
    double light = 1.0;   // LCD backlight
    double offset = 0.0;  // CRT black offset
    // Brightness 0 to 100 gives -0.15 to +0.15. At 0, neutral drives up to 0.15 are crushed to
    // black.
    if (crt)
        offset = (k.brightness - 50) / 50.0 * 0.15;
    else
        light = 0.08 + 0.92 * k.brightness / 100.0;
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        double e;
        // The lower bound matters: pow of a negative base with a fractional gamma is NaN.
        if (crt)
            e = std::clamp(contrastGain * (0.5 + k.gain[c] / 100.0) * drive[c] + offset, 0.0, 1.5);
        else
            e = std::min(1.0, drive[c] * contrastGain) * (k.gain[c] / 100.0);
        linear[c] = m_model.curve == VirtualToneCurve::Srgb ? SrgbToLinear(e) : std::pow(e, m_model.gamma[c]);
    }
    DisplayXYZ out = m_blackLight;
    out.X += m_matrix[0][0] * linear[0] + m_matrix[0][1] * linear[1] + m_matrix[0][2] * linear[2];
    out.Y += m_matrix[1][0] * linear[0] + m_matrix[1][1] * linear[1] + m_matrix[1][2] * linear[2];
    out.Z += m_matrix[2][0] * linear[0] + m_matrix[2][1] * linear[1] + m_matrix[2][2] * linear[2];
    return Scaled(out, light);
}

DisplayXYZ CVirtualDisplay::Steady(int r, int g, int b) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return SteadyLocked(r, g, b);
}

DisplayXYZ CVirtualDisplay::SteadyLocked(int r, int g, int b) const
{
    const int rgb[3] = {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    double drive[3];
    std::uint16_t ramp[768];
    // Looked up on every call, so a newly loaded ramp shows without any setter being called, and
    // without settling.
    const std::shared_ptr<CGammaRampBackend> backend = m_ramps ? m_ramps : GetGammaRampBackend();
    // A card whose ramp cannot be read passes the values through; so does an
    // all-zero ramp, which is what Xvfb reports until someone sets one (a
    // real X server starts with the identity ramp).
    const bool haveRamp = backend && ReadRamp256(*backend, m_area, ramp) &&
                          std::any_of(ramp, ramp + 768, [](std::uint16_t v) { return v != 0; });
    // The ramp holds 256 entries each for red, green and blue, in that order.
    for (int c = 0; c < 3; ++c)
        drive[c] = haveRamp ? ramp[c * 256 + rgb[c]] / 65535.0 : rgb[c] / 255.0;
    return FromDriveLocked(drive[0], drive[1], drive[2]);
}

DisplayXYZ CVirtualDisplay::Emitted(Duration now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return EmittedLocked(now);
}

DisplayXYZ CVirtualDisplay::EmittedLocked(Duration now) const
{
    // The target is worked out anew each time, so ramp changes and drift act during settling too.
    const DisplayXYZ target = Scaled(SteadyLocked(m_patch[0], m_patch[1], m_patch[2]), DriftFactor(now));
    if (!m_settling || now >= m_changedAt + m_model.settle)
        return target;
    // Fast at first, then easing into the new colour; always between the two.
    const double t = std::clamp(double((now - m_changedAt).count()) / double(m_model.settle.count()), 0.0, 1.0);
    // Halfway through the settle time t is 0.5 and s is 0.75: a quarter old light, three quarters
    // new.
    const double s = 1.0 - (1.0 - t) * (1.0 - t);
    return Sum(Scaled(m_from, 1.0 - s), Scaled(target, s));
}

unsigned CVirtualDisplay::ChangeCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_changes;
}

// Null also when the current simulated light is of another type.
std::shared_ptr<CVirtualDisplay> SimulatedVirtualDisplay()
{
    return std::dynamic_pointer_cast<CVirtualDisplay>(SimulatedDisplayLight());
}

void UseVirtualDisplay(bool on, VirtualDisplayKind kind, IWaitClock& clock)
{
    if (!on) {
        // Only a virtual display is removed; a simulated light of another type stays.
        if (SimulatedVirtualDisplay())
            SetSimulatedDisplayLight(nullptr);
        return;
    }
    // Kept while the simulation stays on, so its controls stay where the
    // user turned them.
    if (SimulatedVirtualDisplay())
        return;
    const VirtualDisplayModel model =
        kind == VirtualDisplayKind::Crt ? VirtualDisplayModel::Crt() : VirtualDisplayModel::Lcd();
    SetSimulatedDisplayLight(std::make_shared<CVirtualDisplay>(model, clock));
}

// Without a virtual display the patch is dropped, not remembered; one turned on later starts at
// black.
void ShowSimulatedPatch(int r, int g, int b)
{
    if (auto display = SimulatedVirtualDisplay())
        display->ShowPatch(r, g, b);
}
