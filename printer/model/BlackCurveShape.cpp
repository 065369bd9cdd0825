/*
 * Shapes a black curve in a fixed order, amounts first, then both ends, then the start of black,
 * which relies on the leading point at the origin, and reads that start back as a slider step.
 */
#include "printer/model/BlackCurveShape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kNoBlack = 0.001;

void ApplyBlackStart(BlackCurvePoints& p, double s)
{
    int z = -1;
    for (int i = static_cast<int>(p.size()) - 1; i >= 0; --i)
        if (p[i][1] < kNoBlack) {
            z = i;
            break;
        }
    if (z < 0)
        return;
    // Duplicating the origin gives one copy to move while the curve still begins at (0, 0).
    if (z == 0) {
        p.insert(p.begin(), {0.0, 0.0});
        z = 1;
    }
    if (p[z][0] > s) {
        p[z][0] = s;
        int remove = 0;
        for (int i = z - 1; i >= 1 && p[i][0] >= s; --i)
            ++remove;
        p.erase(p.begin() + (z - remove), p.begin() + z);
        return;
    }
    int k = 0;
    for (int i = z + 1; i < static_cast<int>(p.size()) && p[i][0] < s; ++i)
        ++k;
    // Leaves 0.005 for each overtaken point: with s = 1 and points at 0.5 and 0.6 behind it, black
    // starts at 0.99 and they land on 0.995 and 1.0.
    p[z][0] = std::min(s, 1.0 - 0.005 * k);
    for (int i = z + 1; i < static_cast<int>(p.size()) && p[i][0] < p[i - 1][0]; ++i)
        p[i][0] = p[i - 1][0] + 0.005;
}

} // namespace

BlackCurvePoints ShapeBlackCurve(const BlackCurvePoints& source, const BlackCurveShapeArgs& args)
{
    BlackCurvePoints p = source;
    if (p.empty())
        return p;
    const double k = std::clamp(args.maxBlack, 0.0, 1.0);
    for (auto& pt : p)
        pt[1] = args.preset ? k * pt[1] : std::clamp(pt[1], 0.0, k);
    if (!args.preset)
        p.back()[1] = k;
    if (p.front()[0] != 0.0 || p.front()[1] != 0.0)
        p.insert(p.begin(), {0.0, 0.0});
    if (p.back()[0] < 0.999) {
        if (p.size() == 1)
            p.push_back({1.0, p.back()[1]});
        else
            p.back()[0] = 1.0;
    }
    if (args.applyBlackStart && p.size() > 1)
        ApplyBlackStart(p, args.blackStart);
    return p;
}

int BlackStartPosition(const BlackCurvePoints& shown)
{
    // Half a step is added so that truncation rounds: x = 0.347 gives 35.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)[1] < kNoBlack)
            return static_cast<int>(std::trunc(((*it)[0] + 0.005) * 100.0));
    return 0;
}
