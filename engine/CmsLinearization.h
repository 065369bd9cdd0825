#pragma once
// Printer linearisation: per channel, a row of tint steps from paper to the
// solid is measured; the cumulative colour difference along the row tells how
// the colour moves with the tint, and the correction curve makes it move
// evenly. Correction curves map a nominal (linearised) amount to the device
// amount to print; colour targets and profiles work in nominal amounts and
// print through the curves.

#include "engine/CmsPrinterForwardModel.h"
#include "engine/CmsToneCurve.h"

#include <array>
#include <string>
#include <vector>

namespace cms {

// A reading is valid when every component lies within -128..128.
bool IsValidReading(const double lab[3]);

// Cumulative CIELAB differences of one channel's row of readings: value 0 is
// 0, each read step adds its difference to the previous read step, an unread
// step repeats the value before it.
std::vector<double> CumulativeDeltaE(const std::vector<std::array<double, 3>>& row);

class LinearizationCurves
{
public:
    // Identity curves.
    explicit LinearizationCurves(int channels = 0);

    // Curves from readings (channels x steps, channel-major, step j at tint
    // j/(steps-1)). A channel needs readings of its first and last step and
    // some colour change; why names the first that has not.
    // pathLength (optional, per channel): the cumulative CIELAB difference
    // that nominal 1 stands for, when the nominal scale was set by earlier
    // readings (re-linearisation): nominal n then prints where the colour
    // has come n times that far, so a channel that lost strength gets more
    // ink (up to its solid) and one that gained gets less. Without it each
    // channel's own readings set the scale.
    static bool FromReadings(int channels, int steps, const std::vector<std::array<double, 3>>& lab,
                             LinearizationCurves* out, std::string* why,
                             const std::vector<double>* pathLength = nullptr);
    // Each channel's cumulative CIELAB difference from paper to solid.
    static std::vector<double> PathLengths(int channels, int steps, const std::vector<std::array<double, 3>>& lab);

    int Channels() const { return int(m_curves.size()); }
    bool IsIdentity() const { return m_identity; }
    // nominal -> device amount, continued linearly outside 0..1; slope when
    // not null.
    double Apply(int channel, double nominal, double* slope = nullptr) const;
    // device amount -> nominal (the inverse of Apply).
    double Invert(int channel, double device) const;

private:
    std::vector<ToneCurve> m_curves; // empty curve: identity
    std::vector<std::vector<double>> m_tables; // the curves sampled, for inverting
    bool m_identity = true;
};

// The fitted model seen through the correction curves: device amounts in,
// media-relative Lab out.
class LinearizedInkModel final : public InkModel
{
public:
    LinearizedInkModel(const PrinterForwardModel& model, const LinearizationCurves& curves)
        : m_model(model), m_curves(curves)
    {
    }
    int Inks() const override { return m_model.Inks(); }
    void RelativeLab(const double* device, double lab[3], double* dLab = nullptr) const override;

private:
    const PrinterForwardModel& m_model;
    const LinearizationCurves& m_curves;
};

} // namespace cms
