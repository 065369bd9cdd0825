/*
 * Turns measured tint rows into one correction curve per channel and takes device amounts back
 * through those curves to the fitted ink model. Each valid reading gives a curve point: the share
 * of the colour path covered so far is the input, the tint is the output. Every curve is also
 * sampled into a rising table, from which Invert takes its starting point. FromReadings fills a
 * local object and moves it out only at the end, so a failed build leaves the caller's curves as
 * they were.
 */
#include "engine/CmsLinearization.h"

#include "engine/CmsColorMath.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

// How far inside 0..1 Apply takes the slope with which it continues a curve beyond its ends.
constexpr double kEdge = 1e-9;
// Sample k lies at nominal k/1024, so the table has 1024 equal cells.
constexpr int kTablePoints = 1025;

} // namespace

bool IsValidReading(const double lab[3])
{
    // Both limits count as valid. The isfinite test is needed because NaN would pass both range
    // comparisons.
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(lab[c]) || lab[c] < -128.0 || lab[c] > 128.0)
            return false;
    return true;
}

std::vector<double> CumulativeDeltaE(const std::vector<std::array<double, 3>>& row)
{
    std::vector<double> out(row.size(), 0.0);
    double sum = 0;
    // Index of the last valid reading, -1 until there is one. An unread step is bridged by the
    // direct difference between its neighbours: L* 100, unread, 80 with equal a* and b* gives 0,
    // 0, 20.
    int previous = -1;
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (IsValidReading(row[j].data())) {
            if (previous >= 0)
                sum += DeltaE76(row[std::size_t(previous)].data(), row[j].data());
            previous = int(j);
        }
        out[j] = sum;
    }
    return out;
}

LinearizationCurves::LinearizationCurves(int channels)
    : m_curves(std::size_t(std::max(channels, 0))), m_tables(std::size_t(std::max(channels, 0)))
{
}

std::vector<double> LinearizationCurves::PathLengths(int channels, int steps,
                                                    const std::vector<std::array<double, 3>>& lab)
{
    std::vector<double> out;
    // An empty result means incomplete input; otherwise there is one length per channel.
    if (channels < 1 || steps < 2 || lab.size() < std::size_t(channels) * std::size_t(steps))
        return out;
    for (int ch = 0; ch < channels; ++ch) {
        const std::vector<std::array<double, 3>> row(lab.begin() + std::ptrdiff_t(ch) * steps,
                                                     lab.begin() + std::ptrdiff_t(ch + 1) * steps);
        out.push_back(CumulativeDeltaE(row).back());
    }
    return out;
}

bool LinearizationCurves::FromReadings(int channels, int steps, const std::vector<std::array<double, 3>>& lab,
                                       LinearizationCurves* out, std::string* why,
                                       const std::vector<double>* pathLength)
{
    if (channels < 1 || steps < 2 || lab.size() < std::size_t(channels) * std::size_t(steps)) {
        if (why)
            *why = "the linearisation readings are incomplete";
        return false;
    }
    LinearizationCurves c(channels);
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<std::array<double, 3>> row(lab.begin() + std::ptrdiff_t(ch) * steps,
                                               lab.begin() + std::ptrdiff_t(ch + 1) * steps);
        // Without the first reading the sum would start at a later step, and nominal 0 would print
        // that step's ink. Without the last, the solid would be missing from the scale.
        if (!IsValidReading(row.front().data()) || !IsValidReading(row.back().data())) {
            if (why)
                *why = "linearisation channel " + std::to_string(ch + 1) + " lacks the reading of its first or last step";
            return false;
        }
        const std::vector<double> cum = CumulativeDeltaE(row);
        const double end = cum.back();
        if (!(end > 0.5)) {
            if (why)
                *why = "linearisation channel " + std::to_string(ch + 1) + " shows no colour change";
            return false;
        }
        // Correction: nominal n prints at the device tint t where the colour
        // has come the fraction n of its way.
        const bool scaled = pathLength && std::size_t(ch) < pathLength->size() && (*pathLength)[std::size_t(ch)] > 0.5 &&
                            std::isfinite((*pathLength)[std::size_t(ch)]);
        // The choice is made per channel: a length that is missing, not finite or at most 0.5
        // falls back to the channel's own total.
        const double full = scaled ? (*pathLength)[std::size_t(ch)] : end;
        std::vector<ToneCurve::Point> pts;
        double last = -1;
        for (int j = 0; j < steps; ++j) {
            if (!IsValidReading(row[std::size_t(j)].data()))
                continue;
            const double t = double(j) / double(steps - 1);
            double f = !scaled && j == steps - 1 ? 1.0 : cum[std::size_t(j)] / full;
            // Steps of the same colour would give two tints for one nominal amount, so each input
            // is pushed at least 1e-6 past the one before. If an unscaled row already stands at
            // 1.0 before its solid, the next step lands on 1.000001 and ends the loop, and nominal
            // 1 prints the earlier tint.
            if (j > 0)
                f = std::max(f, last + 1e-6);
            if (f > 1.0) {
                // A stronger channel reaches the scale's end before its solid.
                if (scaled && !pts.empty() && pts.back().first < 1.0) {
                    // Finds where the line between the two steps crosses 1.0: from (0.9, 0.8) to
                    // (1.1, 0.9) the tint is 0.8 + 0.1 * 0.1 / 0.2 = 0.85.
                    const auto [f0, t0] = pts.back();
                    pts.emplace_back(1.0, t0 + (t - t0) * (1.0 - f0) / (f - f0));
                }
                break;
            }
            last = f;
            pts.emplace_back(f, t);
        }
        // With a stored length of 100 and an own total of 80, the solid sits at 0.8 and a second
        // point at 1.0 repeats its tint. An unscaled row stops short of 1 only when the 1e-6 push
        // carried its next point over the limit.
        if (pts.back().first < 1.0) {
            if (scaled)
                pts.emplace_back(1.0, pts.back().second); // a weaker one stays at its solid
            else
                pts.back().first = 1.0;
        }
        if (!ToneCurve::Make(pts, &c.m_curves[std::size_t(ch)], why))
            return false;
        std::vector<double>& table = c.m_tables[std::size_t(ch)];
        table.resize(kTablePoints);
        for (int k = 0; k < kTablePoints; ++k)
            table[std::size_t(k)] = c.m_curves[std::size_t(ch)].Value(double(k) / (kTablePoints - 1));
        // The running maximum removes any dip in the samples; the binary search in Invert needs a
        // table that does not fall.
        for (int k = 1; k < kTablePoints; ++k)
            table[std::size_t(k)] = std::max(table[std::size_t(k)], table[std::size_t(k - 1)]);
    }
    c.m_identity = false;
    *out = std::move(c);
    return true;
}

double LinearizationCurves::Apply(int channel, double nominal, double* slope) const
{
    const ToneCurve* c = channel >= 0 && channel < Channels() ? &m_curves[std::size_t(channel)] : nullptr;
    if (!c || c->Empty()) {
        if (slope)
            *slope = 1;
        return nominal;
    }
    // Outside 0..1 the curve goes on as a straight line with the slope found just inside the end.
    // The floor of 1e-3 keeps that line rising, so Invert can still solve it. With slope 0.8 and
    // value 0 at the start, nominal -0.1 gives -0.08.
    if (nominal < 0 || nominal > 1) {
        const double at = nominal < 0 ? kEdge : 1 - kEdge;
        double s = 0;
        const double v = c->Value(at, &s);
        s = std::max(s, 1e-3);
        if (slope)
            *slope = s;
        return (nominal < 0 ? c->Value(0) : v) + s * (nominal < 0 ? nominal : nominal - at);
    }
    double s = 0;
    const double v = c->Value(nominal, &s);
    // Callers divide by the slope, and a flat stretch would give them zero.
    if (slope)
        *slope = std::max(s, 1e-6);
    return v;
}

double LinearizationCurves::Invert(int channel, double device) const
{
    const ToneCurve* c = channel >= 0 && channel < Channels() ? &m_curves[std::size_t(channel)] : nullptr;
    if (!c || c->Empty())
        return device;
    // A start from the sampled curve, then Newton steps on the curve itself.
    const std::vector<double>& t = m_tables[std::size_t(channel)];
    const int last = int(t.size()) - 1;
    double x;
    // Amounts at or past the table's ends are solved on the straight continuation: with top value
    // 1 and slope 0.5, device 1.1 gives 1 + 0.1 / 0.5 = 1.2. Results outside 0..1 return at once
    // because the Newton steps below clamp to that range.
    if (device <= t.front() || device >= t.back()) {
        const bool low = device <= t.front();
        double s = 1;
        Apply(channel, low ? 0.0 : 1.0, &s);
        x = (low ? 0.0 : 1.0) + (device - (low ? t.front() : t.back())) / std::max(s, 1e-3);
        if (x < 0 || x > 1)
            return x;
    } else {
        // Picks the cell whose lower sample is at most device and whose upper one is greater.
        // Halfway through cell 512 the start is 512.5 / 1024, about 0.5005.
        const int k = std::clamp(int(std::upper_bound(t.begin(), t.end(), device) - t.begin()) - 1, 0, last - 1);
        const double span = t[std::size_t(k + 1)] - t[std::size_t(k)];
        const double f = span > 0 ? (device - t[std::size_t(k)]) / span : 0.0;
        x = (k + f) / double(last);
    }
    for (int it = 0; it < 3; ++it) {
        double s = 1;
        const double v = Apply(channel, x, &s);
        // The clamp holds x on the curve where a nearly flat slope would throw a step far out.
        const double next = std::clamp(x - (v - device) / std::max(s, 1e-6), 0.0, 1.0);
        if (std::fabs(next - x) < 1e-13) {
            x = next;
            break;
        }
        x = next;
    }
    return x;
}

void LinearizedInkModel::RelativeLab(const double* device, double lab[3], double* dLab) const
{
    const int n = m_model.Inks();
    if (m_curves.IsIdentity()) {
        m_model.RelativeLab(device, lab, dLab);
        return;
    }
    // The model's ink count must not exceed kMaxInks, the size of these arrays.
    double nominal[PrinterForwardModel::kMaxInks] = {}, scale[PrinterForwardModel::kMaxInks] = {};
    for (int i = 0; i < n; ++i) {
        nominal[i] = m_curves.Invert(i, device[i]);
        double slope = 1;
        m_curves.Apply(i, nominal[i], &slope);
        // Chain rule: the model differentiates by nominal amount, the caller wants it by device
        // amount. Where the curve has slope 2, a derivative of -60 becomes -30.
        scale[i] = 1.0 / slope;
    }
    m_model.RelativeLab(nominal, lab, dLab);
    if (dLab)
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < n; ++i)
                dLab[r * n + i] *= scale[i];
}

} // namespace cms
