#pragma once
// The black curve as the ink page shows it: a preset or custom curve scaled
// or capped to the maximum black, run out to both ends, and optionally made
// to start at a given lightness. x runs from L* 100 (0) to L* 0 (1), y is
// the black amount in 0..1.

#include <array>
#include <vector>

using BlackCurvePoints = std::vector<std::array<double, 2>>;

struct BlackCurveShapeArgs
{
    double maxBlack = 1.0;      // 0..1
    bool preset = false;        // scaled to maxBlack instead of capped
    bool applyBlackStart = false;
    double blackStart = 0.0;    // x where black begins
};

BlackCurvePoints ShapeBlackCurve(const BlackCurvePoints& source, const BlackCurveShapeArgs& args);

// Where black begins on a shown curve, in slider steps 0..100: the last
// point still without black, or 0 when there is none.
int BlackStartPosition(const BlackCurvePoints& shown);
