#pragma once
// Where the nodes of a Lab-input table (B2A) lie. The table's input curves
// move nodes towards the shadows on L* and, on a* and b*, spread most nodes
// over the printer's gamut (finer near the grey axis), leaving one cell at
// each end for the colours beyond it. a* = b* = 0 falls on a node. Ink
// amounts change fastest in these places, and interpolating between nodes
// is what limits a table's accuracy.

#include <array>

namespace cms {

class LabGridShape
{
public:
    // points: grid points per axis; v4: the table's Lab encoding (version
    // 4, else version 2). extent: the gamut's reach on a* and b*, as
    // {a min, a max, b min, b max}.
    LabGridShape(int points, bool v4, const std::array<double, 4>& extent);

    // Encoded input fraction 0..1 of channel (0 L*, 1 a*, 2 b*) -> grid
    // coordinate 0..1, and back.
    double ToGrid(int channel, double v) const;
    double FromGrid(int channel, double c) const;

private:
    double Shape(double t, int side) const; // t: -1..1 from the axis zero
    double Unshape(double g, int side) const;

    int m_points;
    bool m_v4;
    double m_zero;                   // encoded fraction of a* = b* = 0
    std::array<double, 4> m_range{}; // reach as a fraction of the half-axis: a-, a+, b-, b+
    double m_tail;                   // share of a half-axis left beyond the reach
};

} // namespace cms
