#pragma once
// Small records a target chart takes and gives back whole: the side bars
// beside the patch area and the letter marks. Kept apart from the chart so
// the instrument settings table can name them without the chart.

// Bars drawn beside the patch area (lengths in mm).
struct ChartSideBars
{
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    // All black instead of black and white by patch row.
    bool solid = false;
    double width = 0;
    // Between bar and patch area.
    double gap = 0;
};

// Letter marks beside the patch area: the letters of the first, second and
// third mark (0 = no mark); a non-zero fourth also reserves room at the
// right. Lengths in mm.
struct ChartMarks
{
    char first = 0;
    char second = 0;
    char third = 0;
    char fourth = 0;
    double size = 0;
    // Between mark and patch area.
    double gap = 0;
};
