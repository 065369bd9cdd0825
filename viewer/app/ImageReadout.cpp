/*
 * Turns one pixel's colour value into the text lines of the image inspector, in two forms.
 * ImageReadoutLines scales RGB to 0..255 and inks to percent, and shows a colour difference with
 * its total first; ImageReadoutRawLines shows high bytes or stored numbers. Both switch on the
 * value's kind, pick string-table formats by channel index and name multichannel outputs through
 * the caller's label function. Nothing is kept between calls.
 */
#include "viewer/app/ImageReadout.h"

#include "core/ColorValue.h"
#include "core/wx/ResourceModule.h"

#include <algorithm>
#include <cmath>

namespace {

// Channel loops add their index to the first id of a group, so red to blue, cyan to black and
// delta L to delta b must stay consecutive. CMYK channel 2, for example, uses 7013 + 2 = 7015.
enum ReadoutString : unsigned {
    IDS_READ_RED = 7010,   // then green, blue
    IDS_READ_CYAN = 7013,  // then magenta, yellow, black
    IDS_READ_DELTA_E = 7017,
    IDS_READ_DELTA_L = 7018,
    IDS_READ_DELTA_A = 7019,
    IDS_READ_DELTA_B = 7020,
    IDS_READ_CHANNEL = 7021,
};

// Halves round upward, as the values are never negative.
int RoundHalfUp(double v) { return int(std::floor(v + 0.5)); }

wxString Line(unsigned format, int value) { return wxString::Format(LoadStringResource(format), value); }

// The label is appended to, not used as a format, so a percent sign in an output's name stays
// plain text. Without a label function, or with an empty name, the numbered format is used and
// counts from 1.
wxString ChannelLine(const std::function<std::string(int)>& channelLabel, int channel, int value)
{
    const std::string label = channelLabel ? channelLabel(channel) : std::string();
    wxString text = label.empty() ? wxString::Format(LoadStringResource(IDS_READ_CHANNEL), channel + 1)
                                  : wxString::FromUTF8(label);
    text << value;
    return text;
}

} // namespace

std::vector<wxString> ImageReadoutLines(const ColorValue& value,
                                        const std::function<std::string(int)>& channelLabel)
{
    const int count = value.kind == kReadoutDifferenceKind
                          ? 4
                          : ColorSpaceChannelCount(ColorKindToColorSpace(value.kind));
    // Sized before the switch, so a kind without a case still returns its lines, all empty, and a
    // count above eight is cut to eight.
    std::vector<wxString> lines(std::size_t(std::clamp(count, 0, 8)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int c = int(i);
        switch (value.kind) {
        case ColorKind::Rgb16:
            lines[i] = Line(IDS_READ_RED + i, ColorValueGet16(value, c) / 256);
            break;
        case ColorKind::Cmyk16:
            // Percent of the 16-bit full scale: 32768 * 100 / 65535 is 50.0008 and shows as 50.
            lines[i] = Line(IDS_READ_CYAN + i, RoundHalfUp(ColorValueGet16(value, c) * 100.0 / 65535.0));
            break;
        case ColorKind::Clr5:
        case ColorKind::Clr5 + 1:
        case ColorKind::Clr5 + 2:
        case ColorKind::Clr5 + 3: {
            std::string label = channelLabel ? channelLabel(c) : std::string();
            wxString text = label.empty() ? wxString::Format(LoadStringResource(IDS_READ_CHANNEL), c + 1)
                                          : wxString::FromUTF8(label);
            // Byte 127 is 49.8 percent: it shows as 49 with five channels and as 50 with six.
            const int byte = value.channels[i];
            // Five channels truncate; six to eight round.
            text << (value.kind == ColorKind::Clr5 ? byte * 100 / 255 : RoundHalfUp(byte * 100.0 / 255.0));
            lines[i] = text;
            break;
        }
        case kReadoutDifferenceKind: {
            // Only L is rescaled, from 0..255 to 0..100; a and b are already in Lab units.
            // Channels 51, 3, 4 give dl = 20 and a total of sqrt(9 + 16 + 400) = 20.6, shown as
            // 21.
            const double dl = ColorValueGet16(value, 0) * 100.0 / 255.0;
            const double da = ColorValueGet16(value, 1), db = ColorValueGet16(value, 2);
            if (i == 0)
                lines[i] = Line(IDS_READ_DELTA_E, RoundHalfUp(std::sqrt(da * da + db * db + dl * dl)));
            else if (i == 1)
                lines[i] = Line(IDS_READ_DELTA_L, RoundHalfUp(dl));
            else if (i == 2)
                lines[i] = Line(IDS_READ_DELTA_A, int(da));
            else
                lines[i] = Line(IDS_READ_DELTA_B, int(db));
            break;
        }
        default:
            break;
        }
    }
    return lines;
}

std::vector<wxString> ImageReadoutRawLines(const ColorValue& value,
                                           const std::function<std::string(int)>& channelLabel)
{
    std::vector<wxString> lines;
    switch (value.kind) {
    case ColorKind::Rgb16:
        for (unsigned i = 0; i < 3; ++i)
            lines.push_back(Line(IDS_READ_RED + i, ColorValueGet16(value, int(i)) >> 8));
        break;
    case ColorKind::Cmyk16:
        for (unsigned i = 0; i < 4; ++i)
            lines.push_back(Line(IDS_READ_CYAN + i, ColorValueGet16(value, int(i)) >> 8));
        break;
    case ColorKind::Lab16: {
        // Summed in double because the square of a large 16-bit value, such as 65535, does not fit
        // a 32-bit int.
        double sum = 0;
        for (unsigned i = 0; i < 3; ++i) {
            const int v = ColorValueGet16(value, int(i));
            sum += double(v) * v;
            lines.push_back(Line(IDS_READ_DELTA_L + i, v));
        }
        // The total comes last here, whereas ImageReadoutLines puts it first.
        lines.push_back(Line(IDS_READ_DELTA_E, RoundHalfUp(std::sqrt(sum))));
        break;
    }
    default:
        // Byte channels, at most the eight lines there are.
        if (value.kind >= ColorKind::Clr5 && value.kind <= ColorKind::Clr11) {
            const int count = std::min(ColorSpaceChannelCount(ColorKindToColorSpace(value.kind)), 8);
            for (int i = 0; i < count; ++i)
                lines.push_back(ChannelLine(channelLabel, i, value.channels[i]));
        }
        break;
    }
    return lines;
}
