/*
 * Turns strip dimensions into the fixed-width definition command and the text of a strip message
 * into numbers. The USB drivers compute a leader first where one is needed, pass it to the command
 * builder, and later parse the reply. The functions share no state and report bad input through
 * their results.
 */
#include "instruments/StripCommands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxText = 4095;
// Also sizes the token buffer in ReadStripNumbers.
constexpr std::size_t kMaxToken = 15;

// Whole millimetres and truncated hundredths; false when it needs more than two digits.
bool SplitLength(double mm, int* whole, int* hundredths)
{
    // From 100 mm on, the whole part would need three digits. NaN and infinity are refused before
    // the integer conversion.
    if (!std::isfinite(mm) || mm < 0 || mm >= 100)
        return false;
    *whole = static_cast<int>(mm);
    // A small allowance so 6.5 stays 50 hundredths despite its binary form.
    *hundredths = static_cast<int>((mm - *whole) * 100 + 1e-6);
    // The allowance can round up to 100: 7.999999999 gives 100 hundredths, which becomes 99 to
    // stay within two digits.
    if (*hundredths > 99)
        *hundredths = 99;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// Widths in the format are minimums, so the range checks are what keep the fields fixed. 25
// patches of 6.5 mm with a 1 mm gap give "0250650010008DS". On failure *command is untouched.
bool BuildStripDefinition(int patchCount, double patchLength, double gap, bool withLeader, int leader,
                          std::string* command)
{
    int pw = 0, ph = 0, gw = 0, gh = 0;
    if (!command || patchCount < 1 || patchCount > 999 || !SplitLength(patchLength, &pw, &ph) ||
        !SplitLength(gap, &gw, &gh) || (withLeader && (leader < 0 || leader > 9999)))
        return false;
    char text[64];
    if (withLeader)
        std::snprintf(text, sizeof text, "%03i%02i%02i%02i%02i%s%04i%s", patchCount, pw, ph, gw, gh, "08", leader,
                      "DS");
    else
        std::snprintf(text, sizeof text, "%03i%02i%02i%02i%02i%s", patchCount, pw, ph, gw, gh, "08DS");
    *command = text;
    return true;
}

int StripLeader(double patchLength, double gap, int patchesPerRow, int patchCount)
{
    // The drivers' count includes the lead patch, which the + 1 offsets. With 8 mm patches, a 1 mm
    // gap, 24 per row and a count of 13, this is 9 x 12 + 30 = 138.
    const double leader = (gap + patchLength) * double(patchesPerRow - patchCount + 1) + 30;
    // Checked before the cast, since converting a double that does not fit an int is undefined.
    if (!std::isfinite(leader) || leader < 0 || leader > 1e6)
        return -1;
    return static_cast<int>(leader);
}

// Stops once enough numbers are stored, so further text is ignored. On failure, out may already
// hold some values.
bool ReadStripNumbers(const char* text, std::size_t length, double* out, int needed)
{
    if (!text || !out || needed < 0)
        return false;
    if (length > kMaxText)
        length = kMaxText;
    int stored = 0;
    std::size_t i = 0;
    while (stored < needed) {
        while (i < length && IsBlank(text[i]))
            ++i;
        if (i >= length || text[i] == 0)
            break;
        std::size_t n = 0;
        while (i + n < length && text[i + n] != 0 && !IsBlank(text[i + n]))
            ++n;
        // Refused rather than cut, because a shortened token could read as a different number.
        if (n > kMaxToken)
            return false;
        char token[kMaxToken + 1];
        for (std::size_t k = 0; k < n; ++k)
            token[k] = text[i + k];
        token[n] = 0;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(token, &end);
        // The whole token must be a number, so "12.5x" fails. The finite test is needed because
        // strtod accepts "nan" and "inf".
        if (end != token + n || errno == ERANGE || !std::isfinite(v))
            return false;
        out[stored++] = v;
        i += n;
    }
    return stored == needed;
}
