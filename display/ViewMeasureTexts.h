#pragma once
// Texts and figures the display measuring pages and dialogs share.

#include <numbers>

#include <wx/string.h>

class WhitePointTarget;

// Instrument luminance (Y, foot-lamberts) to cd/m² as the pages show it.
inline constexpr double kViewToCandela = 10.76 / std::numbers::pi;

// printf-style format (UTF-8) through the program's message formatter.
wxString FormatViewText(const char* format, ...);
// String 2471 with a luminance in cd/m².
wxString CandelaText(double value);
// String 2470 with the white's temperature text, x and y.
wxString WhiteText(const WhitePointTarget& white);
// Where a primary's marker sits on a 0..1 read-out: 0.5 when the measured
// white (wx, wy) lies as far from the primary (px, py) as the target
// (tx, ty) does, 0.1 further per 0.01 of difference (left: farther away).
double ChannelBalanceMarker(double px, double py, double tx, double ty, double wx, double wy);
