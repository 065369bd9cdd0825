#pragma once
// One display reading: luminance Y (foot-lamberts) and CIE 1931 x, y.

struct _viewReading
{
    double Y = 0;
    double x = 0;
    double y = 0;
};
