/*
 * Formats luminance and white point readings with the program's string resources, and turns
 * chromaticity distances into a marker position.
 */
#include "display/ViewMeasureTexts.h"
#include "display/DisplayMessageIds.h"

#include "core/WhitePointTarget.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <cmath>
#include <cstdarg>

wxString FormatViewText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const wxString text = FormatMessageV(wxString::FromUTF8(format), args);
    va_end(args);
    return text;
}

wxString CandelaText(double value) { return FormatViewText(LoadStringResource(IDS_LUMINANCE).utf8_str(), value); }

wxString WhiteText(const WhitePointTarget& white)
{
    return FormatViewText(LoadStringResource(IDS_WHITE_READING).utf8_str(), white.FormatKelvin().c_str(), white.GetCIEx(),
                          white.GetCIEy());
}

double ChannelBalanceMarker(double px, double py, double tx, double ty, double wx, double wy)
{
    const double dt = std::hypot(px - tx, py - ty);
    const double dw = std::hypot(px - wx, py - wy);
    // With dt = 0.30 and dw = 0.31 this is (50 - 10) / 100 = 0.4. The result is not clamped: a
    // difference beyond 0.05 falls outside 0..1.
    return (50.0 - (dw - dt) * 100.0 * 10.0) / 100.0;
}
