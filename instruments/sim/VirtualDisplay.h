#pragma once
// A screen without hardware. The measuring patch's RGB goes through the
// video-card ramp (read from the ramp backend when the light is asked for,
// so whatever the document loaded is what the colorimeter sees) and then a
// display model: three primaries and a white, a tone curve per channel, a
// black level with its own chromaticity, the white luminance in cd/m², and
// the controls the display pages have the user turn. After any change of
// patch or controls the light moves to its new value over a short settle
// time of the shared clock, so a reading taken too early lies between the
// two colours.
//
// LCD: the backlight (brightness) scales white and black, contrast is a
// gain on the drive that clips at full scale, R/G/B gains scale each drive.
// CRT: gain-offset-gamma: contrast scales the drive (the white), brightness
// adds an offset that raises (or crushes) the black, R/G/B drive per gun.

#include "instruments/sim/DisplayLight.h"
#include "platform/GammaRamp.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

enum class VirtualDisplayKind
{
    Lcd,
    Crt
};

enum class VirtualToneCurve
{
    Power, // drive ^ gamma of the channel
    Srgb   // the sRGB curve (gamma unused)
};

struct VirtualDisplayModel
{
    VirtualDisplayKind kind = VirtualDisplayKind::Lcd;
    std::array<std::array<double, 2>, 3> primaries{}; // x, y of red, green, blue
    std::array<double, 2> white{};                    // x, y at neutral controls
    double whiteLuminance = 0.0;                      // cd/m² at neutral controls
    std::array<double, 2> black{};                    // x, y of the black's own light
    double blackLuminance = 0.0;                      // cd/m² at neutral controls
    VirtualToneCurve curve = VirtualToneCurve::Power;
    std::array<double, 3> gamma{2.2, 2.2, 2.2};
    IWaitClock::Duration settle{0};                   // time to reach a new colour

    // A typical LCD: near-sRGB primaries, a slightly blue native white,
    // gammas near 2.2 that differ a little per channel.
    static VirtualDisplayModel Lcd();
    // A CRT: P22-like primaries, a cool white, gammas near 2.4.
    static VirtualDisplayModel Crt();
    // sRGB primaries, D65 white and the sRGB tone curve, no black light.
    static VirtualDisplayModel Srgb(double whiteLuminance = 100.0);
};

// The knobs, each 0..100.
struct VirtualDisplayControls
{
    int brightness = 100;
    int contrast = 50;
    std::array<int, 3> gain{100, 100, 100};

    // The positions at which the display shows its model's white and black
    // (LCD: full backlight, contrast 50, gains 100; CRT: brightness 50,
    // contrast 50, drives 50).
    static VirtualDisplayControls Neutral(VirtualDisplayKind kind);
    bool operator==(const VirtualDisplayControls&) const = default;
};

class CVirtualDisplay final : public IDisplayLight
{
public:
    // ramps null: the backend current at each look (GetGammaRampBackend).
    CVirtualDisplay(const VirtualDisplayModel& model, IWaitClock& clock,
                    std::shared_ptr<CGammaRampBackend> ramps = {});

    // The RGB of the measuring patch (the patch window calls this when it
    // paints).
    void ShowPatch(int r, int g, int b);
    std::array<int, 3> Patch() const;

    // Replaces the model and puts the controls at its neutral positions.
    void SetModel(const VirtualDisplayModel& model);
    VirtualDisplayModel Model() const;
    // Switches between the standard LCD and CRT models.
    void SetKind(VirtualDisplayKind kind);

    // Values are clamped to 0..100.
    void SetControls(const VirtualDisplayControls& controls);
    VirtualDisplayControls Controls() const;

    // The area whose ramp applies (empty: the first output).
    void SetRampArea(const RampArea& area);

    // A warming-up LCD: the luminance starts fraction lower and recovers
    // with the time constant, from now on. fraction 0 turns it off.
    void SetDrift(double fraction, IWaitClock::Duration timeConstant);

    // The settled light of an RGB through the present ramp and controls.
    DisplayXYZ Steady(int r, int g, int b) const;
    // The settled light of video-card outputs (0..1 per channel, after
    // the ramp) under the present controls, without drift.
    DisplayXYZ FromDrive(double r, double g, double b) const;

    DisplayXYZ Emitted(IWaitClock::Duration now) const override;
    IWaitClock& Clock() const override { return m_clock; }

    // Counts model, control and patch changes (windows showing the
    // controls refresh when it moves).
    unsigned ChangeCount() const;

private:
    // Callers hold m_lock.
    DisplayXYZ SteadyLocked(int r, int g, int b) const;
    DisplayXYZ FromDriveLocked(double r, double g, double b) const;
    DisplayXYZ EmittedLocked(IWaitClock::Duration now) const;
    void StartSettling(); // from whatever shows now
    void BuildMatrix();
    double DriftFactor(IWaitClock::Duration now) const;

    mutable std::mutex m_lock;
    IWaitClock& m_clock;
    std::shared_ptr<CGammaRampBackend> m_ramps;
    RampArea m_area;
    VirtualDisplayModel m_model;
    VirtualDisplayControls m_controls;
    std::array<int, 3> m_patch{0, 0, 0};
    double m_matrix[3][3] = {}; // columns: XYZ of each primary at full drive (cd/m²)
    DisplayXYZ m_blackLight;    // the black's own light at neutral controls
    DisplayXYZ m_from;          // what showed when the last change began
    IWaitClock::Duration m_changedAt{0};
    bool m_settling = false;
    double m_driftFraction = 0.0;
    IWaitClock::Duration m_driftTau{1};
    IWaitClock::Duration m_driftStart{0};
    unsigned m_changes = 0;
};

// The virtual display set up with the display simulation (null when off).
std::shared_ptr<CVirtualDisplay> SimulatedVirtualDisplay();
// Turns the display simulation on (a virtual display of the kind on clock,
// kept while it stays on) or off; also sets the simulated display light.
void UseVirtualDisplay(bool on, VirtualDisplayKind kind = VirtualDisplayKind::Lcd,
                       IWaitClock& clock = SystemWaitClock());
// The measuring patch on the virtual display, when there is one.
void ShowSimulatedPatch(int r, int g, int b);

// The sRGB tone curve, 0..1 to 0..1.
double SrgbToLinear(double v);
