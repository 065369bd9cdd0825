/*
 * Splits reply lines into blank-separated tokens and turns chosen tokens into bounded numbers. The
 * public parsers share ParseTokens, which walks the line with SkipReplyTokens and hands each token
 * to an integer or decimal parser. ParseHaldenReading builds on both: it checks the answer code
 * first and only then reads the three values. Nothing is kept between calls.
 */
#include "instruments/HaldenProtocol.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Line ends are not blanks, so one left in the reply becomes part of its token, and the strict
// parser then refuses that token.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Length of the token at p (up to a blank or the end).
std::size_t TokenLength(const char* p)
{
    std::size_t n = 0;
    while (p[n] && !IsBlank(p[n]))
        ++n;
    return n;
}

// NotANumber lets ParseTokens go on with the output unchanged, while Failed ends the whole parse.
enum class Parsed { Ok, NotANumber, Failed };

// Like "%d": optional sign, digits, anything after them ignored.
Parsed ParseIntToken(const char* token, std::size_t length, int* out)
{
    // Checked before the copy, which has room for exactly this many characters and the closing
    // zero.
    if (length > halden::kMaxTokenLength)
        return Parsed::Failed;
    char copy[halden::kMaxTokenLength + 1];
    std::memcpy(copy, token, length);
    copy[length] = 0;
    const char* p = copy;
    const char* end = copy + length;
    // from_chars takes a minus sign but no plus, so the plus is stepped over here.
    if (p < end && *p == '+')
        ++p;
    long long value = 0;
    auto [next, ec] = std::from_chars(p, end, value, 10);
    if (ec == std::errc::invalid_argument || next == p)
        return Parsed::NotANumber;
    // Parsing into long long lets a value such as 3000000000 be seen as too large instead of being
    // cut to int.
    if (ec != std::errc() || value < INT_MIN || value > INT_MAX)
        return Parsed::Failed;
    *out = static_cast<int>(value);
    return Parsed::Ok;
}

// Like "%lf" in the C locale, but refusing non-finite values.
Parsed ParseDoubleToken(const char* token, std::size_t length, double* out, bool whole)
{
    if (length > halden::kMaxTokenLength)
        return Parsed::Failed;
    char copy[halden::kMaxTokenLength + 1];
    std::memcpy(copy, token, length);
    copy[length] = 0;
    const char* p = copy;
    const char* end = copy + length;
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    auto [next, ec] = std::from_chars(p, end, value, std::chars_format::general);
    // In strict form a token that is no number must fail, or the caller would take its old output
    // for a value.
    if (ec == std::errc::invalid_argument || next == p)
        return whole ? Parsed::Failed : Parsed::NotANumber;
    // from_chars accepts "nan" and "inf", so they have to be refused here.
    if (ec != std::errc() || !std::isfinite(value))
        return Parsed::Failed;
    // "12.5x" gives 12.5 in the loose form and fails in the strict one.
    if (whole && next != end)
        return Parsed::Failed;
    *out = value;
    return Parsed::Ok;
}

template <class T, class Parse>
int ParseTokens(const char* text, int first, int count, T* out, Parse parse)
{
    if (!text || first < 0 || count < 0 || (count > 0 && !out))
        return 0;
    const char* p = SkipReplyTokens(text, first);
    for (int i = 0; i < count; ++i) {
        if (!p)
            return 0;
        const std::size_t length = TokenLength(p);
        if (parse(p, length, &out[i]) == Parsed::Failed)
            return 0;
        // This may become null after the last wanted token, which does no harm: null counts as
        // missing only if another round follows.
        p = SkipReplyTokens(p, 1);
    }
    return 1;
}

} // namespace

// With "; 187 9" a count of 1 points at "187 9" and a count of 3 gives null. Blank text gives null
// even for a count of 0.
const char* SkipReplyTokens(const char* text, int count)
{
    if (!text || count < 0)
        return nullptr;
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    for (int i = 0; i < count; ++i) {
        if (!*p)
            return nullptr;
        while (*p && !IsBlank(*p))
            ++p;
        while (IsBlank(*p))
            ++p;
    }
    return *p ? p : nullptr;
}

int ParseReplyInts(const char* text, int first, int count, int* out)
{
    return ParseTokens(text, first, count, out, ParseIntToken);
}

int ParseReplyDoubles(const char* text, int first, int count, double* out)
{
    return ParseTokens(text, first, count, out,
                       [](const char* t, std::size_t n, double* v) { return ParseDoubleToken(t, n, v, false); });
}

int ParseReplyDoublesStrict(const char* text, int first, int count, double* out)
{
    return ParseTokens(text, first, count, out,
                       [](const char* t, std::size_t n, double* v) { return ParseDoubleToken(t, n, v, true); });
}

bool HaldenAnswerOk(int code, int status, bool acceptStatus53)
{
    return (code == 31 || code == 37) && (status == 0 || status == 19 || (acceptStatus53 && status == 53));
}

bool HaldenTableAnswerOk(int code, int second, int third)
{
    return code == halden::kTableCode && second == 128 && third == 0;
}

bool ParseHaldenReading(const char* reply, double* values, bool* codeOk)
{
    const char* token = SkipReplyTokens(reply, 1);
    int code = 0;
    const bool right = token && ParseIntToken(token, TokenLength(token), &code) == Parsed::Ok &&
                       code == halden::kReadingCode;
    // Set before the values are read, so a caller can tell a wrong code from a right one with bad
    // values.
    if (codeOk)
        *codeOk = right;
    if (!right)
        return false;
    return ParseReplyDoublesStrict(reply, 4, 3, values) == 1;
}
