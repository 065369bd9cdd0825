// Re-linearisation on the colour data's nominal scale: readings of a channel
// that lost strength give curves that print more of it (up to its solid),
// the same readings give the same curves, and the scale survives 'DEVS'.

#include "engine/CmsDevsTag.h"
#include "engine/CmsLinearization.h"
#include "engine/CmsTypes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One channel's row of readings: a cyan-like ramp whose coverage is scaled.
std::vector<std::array<double, 3>> Ramp(int steps, double strength)
{
    std::vector<std::array<double, 3>> row;
    for (int j = 0; j < steps; ++j) {
        const double t = double(j) / (steps - 1);
        const double u = strength * (t + 0.5 * t * (1 - t));
        row.push_back({95 - 40 * u, -40 * u, -45 * u});
    }
    return row;
}

TEST(PrinterRelinearisation, CurvesKeepTheFirstReadingsScale)
{
    const int steps = 11;
    const auto strong = Ramp(steps, 1.0), weak = Ramp(steps, 0.9);
    const std::vector<double> path = cms::LinearizationCurves::PathLengths(1, steps, strong);
    ASSERT_EQ(1u, path.size());

    cms::LinearizationCurves own, same, scaled, plain;
    std::string why;
    ASSERT_TRUE(cms::LinearizationCurves::FromReadings(1, steps, strong, &own, &why)) << why;
    ASSERT_TRUE(cms::LinearizationCurves::FromReadings(1, steps, strong, &same, &why, &path)) << why;
    ASSERT_TRUE(cms::LinearizationCurves::FromReadings(1, steps, weak, &scaled, &why, &path)) << why;
    ASSERT_TRUE(cms::LinearizationCurves::FromReadings(1, steps, weak, &plain, &why)) << why;
    for (double n : {0.3, 0.5, 0.7, 0.85}) {
        EXPECT_NEAR(own.Apply(0, n), same.Apply(0, n), 1e-12) << n;
        // The weaker channel needs more ink for the colour nominal n stood for.
        EXPECT_GT(scaled.Apply(0, n), own.Apply(0, n) + 0.01) << n;
        EXPECT_GT(scaled.Apply(0, n), plain.Apply(0, n)) << n;
    }
    EXPECT_NEAR(1.0, scaled.Apply(0, 1.0), 1e-9); // no more than the solid

    // The scale is stored with the readings.
    cms::PrinterBuildData d;
    d.settings.colorSpace = CmsSignature::CMYK;
    d.settings.channels = 4;
    d.nominal = {{}};
    d.lab = {{50, 0, 0}};
    d.linearSteps = steps;
    for (int ch = 0; ch < 4; ++ch)
        d.linearLab.insert(d.linearLab.end(), weak.begin(), weak.end());
    d.linearPath.assign(4, path[0]);
    cms::PrinterBuildData back;
    const std::vector<std::uint8_t> devs = cms::WriteDevs(d);
    ASSERT_TRUE(cms::ReadDevs(devs.data(), devs.size(), &back, &why)) << why;
    EXPECT_EQ(d.linearPath, back.linearPath);
}

} // namespace
