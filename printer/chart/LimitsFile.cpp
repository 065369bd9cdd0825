/*
 * Reads separator limits from a small text file and lays them over values the caller already has.
 * ReadLimitsFile loads the file up to a size cap and hands the text to ParseLimits, which looks
 * for keywords followed by a number and skips all other words. ApplyLimits then copies over just
 * the limits that are not negative, so a negative value serves as "not given" between the steps.
 */
#include "printer/chart/LimitsFile.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// isspace is undefined for negative values, which a plain char can have for bytes above 127; hence
// the cast.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

SeparatorLimits ParseLimits(const std::string& text)
{
    SeparatorLimits limits;
    std::size_t at = 0;
    const std::size_t end = text.size();
    while (at < end) {
        while (at < end && IsSpace(text[at]))
            ++at;
        const std::size_t start = at;
        while (at < end && !IsSpace(text[at]))
            ++at;
        if (at == start)
            break;
        const std::string word = text.substr(start, at - start);
        double* target = nullptr;
        // The keyword may be part of a longer word, so "WHITE_MIN_DELTA_E:" matches as well. The
        // number is looked for after the whole word.
        if (word.find("WHITE_MIN_DELTA_E") != std::string::npos)
            target = &limits.whiteMinDeltaE;
        else if (word.find("BLACK_MIN_DELTA_E") != std::string::npos)
            target = &limits.blackMinDeltaE;
        else if (word.find("MIN_HUE_ANGLE") != std::string::npos)
            target = &limits.minHueAngle;
        if (!target)
            continue;
        // The number after the keyword; text that is no number is read on
        // as words.
        std::size_t numberAt = at;
        while (numberAt < end && IsSpace(text[numberAt]))
            ++numberAt;
        const char* begin = text.c_str() + numberAt;
        char* stop = nullptr;
        const double value = std::strtod(begin, &stop);
        // The position stays behind the keyword, so the next word is itself tested as a keyword:
        // in "MIN_HUE_ANGLE BLACK_MIN_DELTA_E 4" the 4 still reaches the black limit.
        if (stop == begin)
            continue;
        // The number is used up even if it is rejected below. "MIN_HUE_ANGLE -5" leaves that limit
        // as it was, and when a keyword is repeated the last valid number counts.
        at = numberAt + static_cast<std::size_t>(stop - begin);
        // Limits are distances and angles: infinite, not-a-number and
        // negative values are not limits.
        if (std::isfinite(value) && value >= 0)
            *target = value;
    }
    return limits;
}

bool ReadLimitsFile(const std::string& path, SeparatorLimits* limits, std::string* why)
{
    // Reset before anything can fail, so on failure the caller holds default limits and not old
    // ones. Both limits and why may be null.
    if (limits)
        *limits = SeparatorLimits {};
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ec) || !in) {
        if (why)
            *why = "the limits file " + path + " cannot be opened";
        return false;
    }
    std::string text;
    // One byte more than allowed is asked for: a file of exactly the maximum passes, while a
    // larger one shows itself without being read in full.
    text.resize(kMaxLimitsFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxLimitsFileBytes) {
        if (why)
            *why = "the limits file " + path + " is larger than a limits file can be";
        return false;
    }
    if (limits)
        *limits = ParseLimits(text);
    return true;
}

// Null targets are skipped, and a target whose limit is negative keeps its value.
void ApplyLimits(const SeparatorLimits& limits, double* whiteMinDeltaE, double* blackMinDeltaE, double* minHueAngle)
{
    if (limits.whiteMinDeltaE >= 0 && whiteMinDeltaE)
        *whiteMinDeltaE = limits.whiteMinDeltaE;
    if (limits.blackMinDeltaE >= 0 && blackMinDeltaE)
        *blackMinDeltaE = limits.blackMinDeltaE;
    if (limits.minHueAngle >= 0 && minHueAngle)
        *minHueAngle = limits.minHueAngle;
}
