#pragma once
// Whites of displays: the chromaticity of a colour temperature from the
// engine's kelvin table, and the display profiler's nine preset whites.

namespace cms {

// Chromaticity of a temperature: table rows from 1000 K to 15000 K, linear
// between rows. False (x = y = -1) outside the table.
bool ChromaticityFromKelvin(unsigned kelvin, double* x, double* y);

struct DisplayWhitePreset
{
    int kelvin;
    double x, y;
};

// Presets 0-4: 5000, 5500, 6500, 7500 and 9300 K from the kelvin table;
// 5-8: D50, D55, D65 and D75 (reported as 5000, 5502, 6504 and 7506 K).
// Any other number acts as 2.
DisplayWhitePreset GetDisplayWhitePreset(int preset);

} // namespace cms
