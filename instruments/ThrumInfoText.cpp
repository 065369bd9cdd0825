/*
 * Builds the status texts from values passed in and keeps no state of its own. Most wording comes
 * from the string table through the loader, and FormatTableText then puts the numbers or the list
 * into its placeholders. The functions that take a target table read the part number from user[0],
 * the part count from user[1] and the colour type from user[2], the slots that
 * CVansa::ParseTargetDescription fills from the instrument's description.
 */
#include "instruments/ThrumInfoText.h"

#include <algorithm>

namespace {

enum : unsigned {
    IDS_RGB = 4111, IDS_CMYK = 4112, IDS_5COLOR = 4113, IDS_6COLOR = 4114, IDS_7COLOR = 4115, IDS_8COLOR = 4116,
    IDS_HEXCOLOR = 4117, IDS_PART_TOTAL = 4118, IDS_PART_UNKNOWN = 4119, IDS_MISSING = 4131,
    IDS_ALL_MEASURED = 4132, IDS_STRIPS = 4133, IDS_PART_OF = 4186, IDS_NONE = 4201, IDS_INVALID = 4202,
    IDS_UNKNOWN = 4203,
};

bool IsTwoPart(const VansaTargetTable& table)
{
    return table.user[1] == 2;
}

} // namespace

// Scans the format once and never rescans what it inserted, so a '%' inside text stays literal.
// With "%d/%d strips" and {5, 12} the result is "5/12 strips". A "%d" left over after the last
// number, or a second "%s", is copied unchanged, and surplus numbers are ignored.
std::string FormatTableText(const std::string& format, std::initializer_list<long> numbers, const std::string& text)
{
    std::string out;
    auto next = numbers.begin();
    bool textUsed = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[i + 1];
        if (c == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else if (c == 's' && !textUsed) {
            out += text;
            textUsed = true;
            ++i;
        } else if (c == '%') {
            out += '%';
            ++i;
        } else {
            out += '%';
        }
    }
    return out;
}

bool IsThrumCalibrationCurrent(long long now, long long calibratedAt)
{
    // With calibratedAt 1000, a now of 87400 gives an age of 86400 and is still current; 87401 is
    // not.
    const long long age = now - calibratedAt;
    return calibratedAt != 0 && age >= 0 && age <= 86400;
}

std::string ThrumBatteryText(int level, const StringLoader& load)
{
    // CVansa::ReadBatteryLevel returns 101 when it got no usable answer, which ends up here as
    // unknown.
    if (level < 0 || level > 100)
        return load(IDS_UNKNOWN);
    return std::to_string(level) + "%";
}

std::string ThrumTargetText(const VansaTargetTable& table, bool matches, long pageTotal, const StringLoader& load)
{
    if (table.totalPatches == 0)
        return load(IDS_NONE);
    unsigned id = IDS_INVALID;
    switch (table.user[2]) {
    case 1: id = IDS_RGB; break;
    case 2: id = IDS_CMYK; break;
    case 3: id = IDS_HEXCOLOR; break;
    case 4: id = IDS_5COLOR; break;
    case 5: id = IDS_6COLOR; break;
    case 6: id = IDS_7COLOR; break;
    case 7: id = IDS_8COLOR; break;
    default: break;
    }
    // The standard targets are known by their size whatever the type says.
    switch (table.totalPatches) {
    case 343:
    case 729: id = IDS_RGB; break;
    case 530:
    case 917:
    case 1485: id = IDS_CMYK; break;
    default: break;
    }
    std::string format = load(id);
    if (IsTwoPart(table))
        format += matches ? load(IDS_PART_TOTAL) : load(IDS_PART_UNKNOWN);
    // Both numbers are passed every time; a format with a single "%d" uses just the patch total.
    return FormatTableText(format, {table.totalPatches, pageTotal});
}

std::string ThrumPartText(const VansaTargetTable& table, const StringLoader& load)
{
    if (!IsTwoPart(table))
        return {};
    return FormatTableText(load(IDS_PART_OF), {table.user[0], table.user[1]});
}

std::string ThrumStripsText(const VansaTargetTable& table, const StringLoader& load)
{
    if (!table.IsValid())
        return load(IDS_NONE);
    return FormatTableText(load(IDS_STRIPS), {table.receivedCount, table.stripCount});
}

std::string ThrumMissingText(const VansaTargetTable& table, long firstPartStrips, const StringLoader& load)
{
    if (!table.IsValid())
        return {};
    // The instrument counts the strips of each part from 1. With 18 strips in the first part,
    // missing strip 3 of the second part is listed as 21.
    const long offset = IsTwoPart(table) && table.user[0] == 2 ? std::max(0L, firstPartStrips) : 0;
    std::string list;
    int shown = 0;
    for (long n = 1; n <= table.stripCount && shown < 12; ++n) {
        if (std::find(table.received.begin(), table.received.end(), n) != table.received.end())
            continue;
        ++shown;
        list += (shown == 1 ? "" : ",") + std::to_string(n + offset) + (shown == 12 ? "..." : "");
    }
    if (list.empty())
        return load(IDS_ALL_MEASURED);
    return FormatTableText(load(IDS_MISSING), {}, list);
}
