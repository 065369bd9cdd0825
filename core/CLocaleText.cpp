/*
 * Formats and parses numbers by the rules of one shared "C" locale object. Formatting switches the
 * calling thread to it for the length of the call, as vsnprintf takes no locale argument, while
 * the scanners pass it straight to the strto functions. The integer scanners share ScanLong and
 * then narrow its 64-bit result to their own range.
 */
#include "core/CLocaleText.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

namespace {

locale_t CLocale()
{
    // Created once, on first use, and kept for the life of the program.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Switches this thread to the "C" locale for its lifetime.
class CLocaleScope
{
public:
    // A zero m_old means nothing was switched, and the destructor then restores nothing.
    CLocaleScope() : m_old(CLocale() ? uselocale(CLocale()) : locale_t(0)) {}
    ~CLocaleScope()
    {
        if (m_old)
            uselocale(m_old);
    }

private:
    locale_t m_old;
};

const char* SkipSpace(const char* p)
{
    // The cast matters: isspace is undefined for negative char values.
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

bool ScanLong(const char* text, int base, long long& out, const char** end)
{
    const char* p = SkipSpace(text);
    if (!*p)
        return false;
    char* stop = nullptr;
    // strtoll sets errno only on failure, so an old ERANGE must be cleared first.
    errno = 0;
    long long v = strtoll_l(p, &stop, base, CLocale());
    if (stop == p || errno == ERANGE)
        return false;
    out = v;
    if (end)
        *end = stop;
    return true;
}

} // namespace

std::string FormatCLocale(const char* format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its argument list; the copy leaves args fresh for a second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string r;
    if (n >= 0 && std::size_t(n) < sizeof small) {
        r.assign(small, std::size_t(n));
    } else if (n >= 0) {
        // A 300-character result needs 301 bytes for the terminator, then is trimmed to 300.
        r.resize(std::size_t(n) + 1);
        std::vsnprintf(r.data(), r.size(), format, args);
        r.resize(std::size_t(n));
    }
    va_end(args);
    return r;
}

bool ScanCDouble(const char* text, double& out, const char** end)
{
    const char* p = SkipSpace(text);
    if (!*p)
        return false;
    char* stop = nullptr;
    double v = strtod_l(p, &stop, CLocale());
    if (stop == p)
        return false;
    out = v;
    if (end)
        *end = stop;
    return true;
}

bool ScanCFloat(const char* text, float& out, const char** end)
{
    const char* p = SkipSpace(text);
    if (!*p)
        return false;
    char* stop = nullptr;
    float v = strtof_l(p, &stop, CLocale());
    if (stop == p)
        return false;
    out = v;
    if (end)
        *end = stop;
    return true;
}

bool ScanCInt(const char* text, std::int32_t& out, const char** end)
{
    long long v;
    if (!ScanLong(text, 0, v, end) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool ScanCDecimal(const char* text, std::int32_t& out, const char** end)
{
    long long v;
    if (!ScanLong(text, 10, v, end) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool ScanCUInt(const char* text, std::uint32_t& out, const char** end)
{
    long long v;
    const char* stop = nullptr;
    // The local stop leaves *end untouched for rejected values such as -1 or 4294967296.
    if (!ScanLong(text, 10, v, &stop) || v < 0 || v > UINT32_MAX)
        return false;
    out = static_cast<std::uint32_t>(v);
    if (end)
        *end = stop;
    return true;
}
