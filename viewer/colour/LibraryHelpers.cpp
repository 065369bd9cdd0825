/*
 * Gathers mostly independent helpers, some of which share a mechanism. Random integers scale a
 * uniform draw, taken either with the library's own state word or with one the caller keeps, and
 * each route has its own mutex. Record shuffles build a permutation and copy whole records through
 * it in one direction or the other. The field parsers share a template that skips fields, converts
 * the wanted ones and cuts the consumed text off the line.
 */
#include "viewer/colour/LibraryHelpers.h"

#include "viewer/colour/NumericStatus.h"
#include "viewer/colour/PortableRandom.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

std::mutex g_libraryStateLock;
int g_libraryState = 0;

// The generator object is shared even when callers bring separate state words, so draws through it
// must be serialised.
std::mutex g_ownGeneratorLock;
PortableRandomState g_ownGenerator;

int RandomFrom(int low, int high, double r)
{
    // The factor keeps the result below high even at r = 1: from 0 to 10, r = 0.5 gives int(4.995)
    // = 4 and r = 1 gives int(9.99) = 9.
    return low + int(0.999 * (high - low) * r);
}

// The fixed permutation of count records, or empty when memory runs out.
bool MakePermutation(int count, std::vector<int>& perm)
{
    try {
        perm.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < count; ++i)
        perm[std::size_t(i)] = i;
    ShufflePatches(perm.data(), count);
    return true;
}

int Shuffle(void* data, int count, std::size_t size, bool scramble)
{
    if (count < 0 || (count > 0 && (!data || size == 0)))
        return NumericStatus::BadParameter;
    if (count <= 1)
        return NumericStatus::Ok;
    // Dividing the limit tests the total, at most 2^40 bytes, without forming a product that could
    // overflow.
    if (size > (std::size_t(1) << 40) / std::size_t(count))
        return NumericStatus::NoMemory;
    std::vector<int> perm;
    std::vector<unsigned char> copy;
    if (!MakePermutation(count, perm))
        return NumericStatus::NoMemory;
    try {
        copy.resize(std::size_t(count) * size);
    } catch (const std::bad_alloc&) {
        return NumericStatus::NoMemory;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    // Both allocations are done by now, so running out of memory leaves the caller's records
    // unchanged. The copy is the source because moving in place would overwrite records still to
    // be read.
    std::memcpy(copy.data(), bytes, copy.size());
    for (int i = 0; i < count; ++i) {
        const std::size_t p = std::size_t(perm[std::size_t(i)]);
        // The branches undo each other. With perm 2, 0, 1, scrambling A B C gives B C A, and
        // unscrambling that gives A B C again.
        if (scramble)
            std::memcpy(bytes + p * size, copy.data() + std::size_t(i) * size, size);
        else
            std::memcpy(bytes + std::size_t(i) * size, copy.data() + p * size, size);
    }
    return NumericStatus::Ok;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Shared body of the three field parsers.
template <class T>
int ParseFields(std::string& line, int skip, int count, T* values, const char* format)
{
    if (skip < 0 || count < 0 || (count > 0 && !values)) {
        line.clear();
        return NumericStatus::BadParameter;
    }
    // The result points into the line's own buffer, so the line must stay unmodified until the
    // remaining text has been copied out.
    const char* rest = SkipFields(line.c_str(), skip);
    if (!rest) {
        line.clear();
        return NumericStatus::MissingData;
    }
    int pos = 0;
    std::string field;
    for (int i = 0; i < count; ++i) {
        NextField(rest, field, pos);
        T value{};
        char tail = 0;
        // The whole field must be the number; "%c" catches trailing junk.
        if (field.empty() || std::sscanf(field.c_str(), format, &value, &tail) != 1) {
            line.clear();
            return NumericStatus::MissingData;
        }
        // Values ahead of a failing field are already stored when the error is returned.
        values[i] = value;
    }
    line = std::string(rest + pos);
    return NumericStatus::Ok;
}

} // namespace

double HueAngleDifference(double a, double b)
{
    // At most one turn is added or removed, which suffices for hues in 0 .. 360: 350 - 10 = 340
    // becomes -20. Exactly 180 or -180 stays as it is.
    double d = a - b;
    if (d > 180.0)
        d -= 360.0;
    else if (d < -180.0)
        d += 360.0;
    return d;
}

int RandomInt(int low, int high)
{
    std::lock_guard<std::mutex> lock(g_libraryStateLock);
    return RandomFrom(low, high, UniformRandom(g_libraryState));
}

double RandomUniformWithState(int& state)
{
    std::lock_guard<std::mutex> lock(g_ownGeneratorLock);
    return PortableRandomNext(g_ownGenerator, state);
}

int RandomIntWithState(int low, int high, int& state)
{
    return RandomFrom(low, high, RandomUniformWithState(state));
}

int ScrambleRecords(void* data, int count, std::size_t size)
{
    return Shuffle(data, count, size, true);
}

int UnscrambleRecords(void* data, int count, std::size_t size)
{
    return Shuffle(data, count, size, false);
}

double RoundHalfUp(double x)
{
    const double t = std::trunc(x);
    return (x - t >= 0.5) ? t + 1.0 : t;
}

void PrintValues(const double* values, int n)
{
    for (int i = 0; i < n; ++i)
        std::printf("%e  ", values[i]);
    std::printf("\n");
}

int DateToFractionalYear(const char* text, double& year)
{
    if (!text)
        return NumericStatus::BadParameter;
    for (int i = 0; i < 6; ++i)
        if (!IsDigit(text[i]))  // also stops at the terminator
            return NumericStatus::BadParameter;
    const int yy = (text[0] - '0') * 10 + (text[1] - '0');
    const int mm = (text[2] - '0') * 10 + (text[3] - '0');
    const int dd = (text[4] - '0') * 10 + (text[5] - '0');
    if (mm < 1 || mm > 12)
        return NumericStatus::BadParameter;
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = yy % 4 == 0;
    const int days = leap ? 366 : 365;
    int day = dd;
    for (int m = 1; m < mm; ++m)
        day += (m == 2 && leap) ? 29 : kMonthDays[m - 1];
    // The day counts from 1. "990704" has 181 days before July plus 4, so the result is 1999 + 185
    // / 365, about 1999.507.
    year = 1900.0 + yy + double(day) / days;
    return NumericStatus::Ok;
}

void NextField(const char* line, std::string& field, int& pos)
{
    field.clear();
    if (!line || pos < 0)
        return;
    const std::size_t len = std::strlen(line);
    std::size_t p = std::size_t(pos);
    if (p > len)
        p = len;
    while (p < len && line[p] != ' ')
        field.push_back(line[p++]);
    // The blanks after a field are consumed too, so pos lands on the next field however wide the
    // gap. A line that starts with a blank yields an empty first field.
    while (p < len && line[p] == ' ')
        ++p;
    pos = int(p);
}

const char* SkipFields(const char* line, int n)
{
    if (!line)
        return nullptr;
    const char* p = line;
    for (int i = 0; i < n; ++i) {
        // Skipping may end exactly at the terminator but not start there: skipping 2 fields of "a
        // b" returns the empty rest, skipping 3 returns null.
        if (*p == 0)
            return nullptr;
        while (*p && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }
    return p;
}

int StringsDiffer(const char* a, const char* b)
{
    // Two nulls count as equal, while null differs even from an empty string.
    if (!a || !b)
        return a != b ? 1 : 0;
    return std::strcmp(a, b) != 0 ? 1 : 0;
}

int ContainsLetter(const char* text)
{
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            return 1;
    return 0;
}

int ParseDoubleFields(std::string& line, int skip, int count, double* values)
{
    return ParseFields(line, skip, count, values, "%lf%c");
}

int ParseIntFields(std::string& line, int skip, int count, int* values)
{
    // Unlike the other two parsers, this one fails on an empty line even when no field is asked
    // for.
    if (line.empty())
        return NumericStatus::MissingData;
    return ParseFields(line, skip, count, values, "%d%c");
}

int ParseLongFields(std::string& line, int skip, int count, long* values)
{
    return ParseFields(line, skip, count, values, "%ld%c");
}
