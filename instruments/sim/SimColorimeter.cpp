/*
 * Reads the simulated light the way an instrument would, with waiting, noise and scripted answers.
 * Measure waits for MeasuringTime on the light's own clock and takes its value from ReadingAt,
 * where a queued reading goes before the light. The script, the counter and the random generator
 * are shared under one lock.
 */
#include "instruments/sim/SimColorimeter.h"

#include "platform/ManualResetEvent.h"

#include <algorithm>
#include <cmath>

SimYxy XyzToYxy(const DisplayXYZ& xyz)
{
    SimYxy r;
    r.Y = xyz.Y;
    const double sum = xyz.X + xyz.Y + xyz.Z;
    if (sum > 0.0) {
        r.x = xyz.X / sum;
        r.y = xyz.Y / sum;
    }
    return r;
}

// With the default options Y = 100 gives sigmas of 0.202 for Y and 0.000303 for x and y; at Y = 0
// the floor of 0.05 holds the latter to 0.0063.
SimYxy SimNoiseSigma(const SimColorimeterOptions& options, const DisplayXYZ& xyz)
{
    const double Y = std::max(xyz.Y, 0.0);
    SimYxy s;
    s.Y = options.relativeNoiseY * Y + options.darkNoiseY;
    const double darkness = options.chromaDarkY / std::max(Y, 0.05);
    s.x = s.y = options.chromaNoise * (1.0 + darkness);
    return s;
}

CSimColorimeter::CSimColorimeter(std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options)
    : m_light(light ? std::move(light) : std::make_shared<CSteadyDisplayLight>(&SystemWaitClock())), m_options(options),
      m_random(options.seed)
{
}

IWaitClock& CSimColorimeter::Clock() const
{
    return m_light->Clock();
}

IWaitClock::Duration CSimColorimeter::MeasuringTime()
{
    // The light at the start sets the duration. By default Y = 10 takes four times the base, 1200,
    // and Y = 4 would take 3000 but is capped at 2000. The floor keeps black from dividing by
    // zero.
    const double Y = std::max(m_light->Emitted(Clock().Now()).Y, 1e-3);
    const double scale = std::max(1.0, m_options.brightLevel / Y);
    const double ms = std::min(static_cast<double>(m_options.capTime.count()),
                               static_cast<double>(m_options.baseTime.count()) * scale);
    return IWaitClock::Duration(static_cast<long long>(std::lround(ms)));
}

SimYxy CSimColorimeter::ReadingAt(IWaitClock::Duration end)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_measured;
    // Scripted readings count as measurements but draw no random numbers, so they leave the noise
    // sequence of later readings unchanged.
    if (!m_script.empty()) {
        const SimYxy scripted = m_script.front();
        m_script.pop_front();
        return scripted;
    }
    const DisplayXYZ xyz = m_light->Emitted(end);
    SimYxy r = XyzToYxy(xyz);
    if (m_options.noise) {
        const SimYxy sigma = SimNoiseSigma(m_options, xyz);
        std::normal_distribution<double> unit(0.0, 1.0);
        r.Y = std::max(0.0, r.Y + sigma.Y * unit(m_random));
        r.x += sigma.x * unit(m_random);
        r.y += sigma.y * unit(m_random);
    }
    return r;
}

bool CSimColorimeter::Measure(const void* cancel, SimYxy* reading)
{
    const IWaitClock::Duration time = MeasuringTime();
    // cancel must point to a CManualResetEvent, as the cast cannot check it. A cancelled wait
    // leaves reading untouched, and a scripted value stays queued.
    if (Clock().WaitFor(time, static_cast<const CManualResetEvent*>(cancel)))
        return false;
    *reading = ReadingAt(Clock().Now());
    return true;
}

bool CSimColorimeter::Calibrate(const void* cancel)
{
    return !Clock().WaitFor(m_options.calibrationTime, static_cast<const CManualResetEvent*>(cancel));
}

void CSimColorimeter::Script(const std::deque<SimYxy>& readings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script.insert(m_script.end(), readings.begin(), readings.end());
}

int CSimColorimeter::MeasureCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_measured;
}
