#pragma once
// What every simulated display instrument shares: it reads the light of the
// simulated screen when its measurement ends, adds a little seeded noise
// (relative in Y, larger near black), takes longer as the light falls, and
// can be scripted with an exact sequence of readings. Time is the light's
// clock, so tests run in virtual time.

#include "instruments/sim/DisplayLight.h"

#include <deque>
#include <memory>
#include <mutex>
#include <random>

// A reading as an instrument reports it: Y in cd/m², x and y.
struct SimYxy
{
    double Y = 0.0, x = 0.0, y = 0.0;
};

struct SimColorimeterOptions
{
    unsigned seed = 21;
    double relativeNoiseY = 0.002; // sigma of Y relative to Y
    double darkNoiseY = 0.002;     // sigma of Y in cd/m² that stays near black
    double chromaNoise = 0.0003;   // sigma of x and y on a bright patch
    double chromaDarkY = 1.0;      // x, y sigma grows by chromaNoise x chromaDarkY / Y below
    // Measuring time: base at brightLevel cd/m² or above, longer in
    // proportion as the light falls, never above cap.
    IWaitClock::Duration baseTime{300};
    IWaitClock::Duration capTime{2000};
    double brightLevel = 40.0;
    IWaitClock::Duration calibrationTime{1500};
    bool noise = true;
};

// The sigmas of a reading of the light xyz (Y in cd/m²).
SimYxy SimNoiseSigma(const SimColorimeterOptions& options, const DisplayXYZ& xyz);
// Y, x, y of an XYZ (x = y = 0 for black).
SimYxy XyzToYxy(const DisplayXYZ& xyz);

class CSimColorimeter
{
public:
    // light null: a steady white patch of 100 cd/m² on the system clock.
    explicit CSimColorimeter(std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options = {});

    IWaitClock& Clock() const;
    const SimColorimeterOptions& Options() const { return m_options; }
    // How long a measurement starting now takes.
    IWaitClock::Duration MeasuringTime();
    // Waits the measuring time on the clock (a cancel ends it: false) and
    // reads the light at its end, with noise; a scripted reading when one
    // is queued.
    bool Measure(const void* cancel, SimYxy* reading);
    // The reading a measurement ending at time end would give, and when it
    // ends; for instruments that answer later instead of waiting now.
    SimYxy ReadingAt(IWaitClock::Duration end);
    // Calibration (dark or offset measurement): waits its time.
    bool Calibrate(const void* cancel);
    // Exact readings to give next, in order (Y in cd/m²).
    void Script(const std::deque<SimYxy>& readings);
    int MeasureCount() const;

private:
    std::shared_ptr<IDisplayLight> m_light;
    SimColorimeterOptions m_options;
    mutable std::mutex m_lock;
    std::mt19937 m_random;
    std::deque<SimYxy> m_script;
    int m_measured = 0;
};
