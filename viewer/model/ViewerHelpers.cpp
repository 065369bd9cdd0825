/*
 * Independent helpers that share no state: path and label text, number and date formatting, a
 * display test and routines that fill arrays the caller owns. The array routines write n values,
 * so the caller must provide that much room.
 */
#include "viewer/model/ViewerHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string FileNameFromPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ShortenText(const std::string& text, int n)
{
    // Byte offset of each character start, up to n + 1 of them.
    std::size_t count = 0, cut = std::string::npos;
    const std::size_t keep = n > 3 ? std::size_t(n - 3) : 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are neither counted nor
        // cut at.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == keep)
            cut = i;
        ++count;
    }
    // Decided only after counting the whole text: with n = 8, "Solidscope" has 10 characters and
    // becomes "Solid...", while a text of 8 stays whole.
    if (count <= std::size_t(n > 0 ? n : 0))
        return text;
    return (cut == std::string::npos ? text : text.substr(0, cut)) + "...";
}

std::string FormatThousands(std::int32_t value)
{
    // Widened to 64 bits before negating, since -2147483648 has no positive 32-bit counterpart.
    const std::string digits = std::to_string(value < 0 ? -std::int64_t(value) : std::int64_t(value));
    std::string out = value < 0 ? "-" : "";
    const std::size_t lead = digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string FormatFixedDate(const std::uint16_t dateTime[6])
{
    std::tm time{};
    time.tm_year = int(dateTime[0]) - 1900;
    time.tm_mon = int(dateTime[1]) - 1;
    time.tm_mday = dateTime[2];
    time.tm_hour = dateTime[3];
    time.tm_min = dateTime[4];
    time.tm_sec = dateTime[5];
    // UTC keeps the stored time as it is whatever the user's zone; this
    // also gives the weekday and brings stray fields into range.
    timegm(&time);
    if (time.tm_mon < 0 || time.tm_mon > 11 || time.tm_wday < 0 || time.tm_wday > 6)
        return {};
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[time.tm_wday], kMonths[time.tm_mon],
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec, time.tm_year + 1900);
    return text;
}

bool IsPaletteDevice(int bitsPerPixel, int planes) { return bitsPerPixel == 8 && planes == 1; }

void MakeGaussianWindow(double* values, int n, double w)
{
    const int m = n / 2;
    for (int i = 0; i < n; ++i) {
        const double d = double(i - m);
        // With n = 5 and w = 1, m is 2: the middle value is 1 and both ends are exp(-1), about
        // 0.37. For n = 1, m is 0 and the division is skipped.
        values[i] = m ? std::exp(-w * d * d / (double(m) * m)) : 1.0;
    }
}

void MakeExponentialCurve(double* values, int n, double a, double b, double c)
{
    std::printf("%e  %e  %e\n", a, b, c);
    for (int i = 0; i < n; ++i)
        values[i] = c * std::exp(b * (a + i));
}

void ConvolveWithKernel(const double* values, double* result, const double* kernel, int n, int k)
{
    // Cleared first and then added to, so result must not overlap values.
    for (int i = 0; i < n; ++i)
        result[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        // Written this way, the test skips NaN as well as zero and negative values.
        if (!(values[i] > 0))
            continue;
        for (int j = 0; j < k; ++j) {
            // With k = 3 the kernel lands on i - 1, i and i + 1.
            const int t = i + j - k / 2;
            if (t >= 0 && t < n)
                result[t] += values[i] * kernel[j];
        }
    }
}
