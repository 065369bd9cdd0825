#include "display/format/GammaPointFile.h"

#include "core/CLocaleText.h"
#include "display/format/TextLineReader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Blank and comment lines still cost a read each; a file of nothing else
// this long is no point file.
constexpr int kMaxLines = 100000;

double RoundTo4(double v) { return std::round(v * 10000.0) / 10000.0; }

// "%g, %g": a number, a comma right after it, then a number.
bool ParsePair(const std::string& line, double* a, double* b)
{
    const char* end = nullptr;
    if (!ScanCDouble(line.c_str(), *a, &end) || *end != ',')
        return false;
    return ScanCDouble(end + 1, *b);
}

} // namespace

int ReadGammaPointFile(const std::filesystem::path& path, std::vector<vdGammaPoint>* points)
{
    std::vector<vdGammaPoint> own;
    std::vector<vdGammaPoint>& list = points ? *points : own;
    list.clear();
    TextLineReader file;
    if (!file.Open(path))
        return 0;
    auto invalid = [&list]() {
        list.clear();
        return 0;
    };
    std::string line;
    int lines = 0;
    while (file.ReadLine(line)) {
        if (++lines > kMaxLines)
            return invalid();
        if (list.size() >= std::size_t(kMaxGammaPoints))
            return invalid();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::string text = line.substr(start);
        std::replace(text.begin(), text.end(), '\t', ' ');
        if (text.find_first_not_of(' ') == std::string::npos)
            continue;
        double in = 0, out = 0;
        if (!ParsePair(text, &in, &out))
            break;
        // A value that is no finite number is no level (it would pass the
        // range test as NaN does).
        if (!std::isfinite(in) || !std::isfinite(out))
            return invalid();
        in = RoundTo4(in);
        out = RoundTo4(out);
        if (in < 0 || in > 1 || out < 0 || out > 1)
            return invalid();
        list.push_back({in, out});
    }
    if (file.HasError())
        return invalid();
    if (list.size() < 2 || list.front().input != 0 || list.front().output != 0 || list.back().input != 1 ||
        list.back().output != 1)
        return invalid();
    return 1;
}
