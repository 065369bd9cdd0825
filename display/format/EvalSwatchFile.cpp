/*
 * Moves the colours of an evaluation between text files and entry lists, and does the arithmetic
 * on its readings. Reading stops at the first line that does not scan, while writing first formats
 * every line in memory and then hands them all to one replacing save. Both writers pick entries by
 * their has-flags, and the average counts the same entries as the report. Numbers are formatted
 * and scanned with the C-locale helpers, so a decimal comma in the user's locale does not change
 * the files.
 */
#include "display/format/EvalSwatchFile.h"

#include "core/CLocaleText.h"
#include "core/ColorMath.h"
#include "core/StdioFileEx.h"
#include "display/format/TextLineReader.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Three finite numbers at the start of line (anything after them ignored).
bool ScanLabLine(std::string line, EvalLab& lab)
{
    std::replace(line.begin(), line.end(), '\t', ' ');
    const char* p = line.c_str();
    // Each scan starts where the last one stopped, so "50 10 -5 skin" gives 50, 10 and -5, while
    // "50 10" fails on the third number.
    for (double& v : lab) {
        const char* end = nullptr;
        if (!ScanCDouble(p, v, &end) || !std::isfinite(v))
            return false;
        p = end;
    }
    return true;
}

// All or nothing: a failed write aborts the replacement, and only Commit puts the new lines in
// place of the old file.
bool SaveLines(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    CStdioFileEx file;
    if (!file.OpenReplacing(path))
        return false;
    for (const std::string& line : lines)
        if (!file.WriteText(line)) {
            file.Abort();
            return false;
        }
    return file.Commit();
}

} // namespace

std::vector<EvalLab> ReadSwatchFile(const std::filesystem::path& path, std::size_t maxLines)
{
    std::vector<EvalLab> labs;
    TextLineReader file;
    if (!file.Open(path))
        return labs;
    std::string line;
    while (labs.size() < maxLines && file.ReadLine(line)) {
        EvalLab lab{};
        // An empty line does not scan either, so it ends the set just as text does, and the
        // colours before it are kept.
        if (!ScanLabLine(line, lab))
            break;
        labs.push_back(lab);
    }
    return labs;
}

bool WriteSwatchFile(const std::filesystem::path& path, const celbEntryList& entries)
{
    std::vector<std::string> lines;
    for (const celbEntry& e : entries)
        if (e.hasReference)
            lines.push_back(FormatCLocale("%10.6f\t%10.6f\t%10.6f\n", e.referenceLab[0], e.referenceLab[1],
                                          e.referenceLab[2]));
    return SaveLines(path, lines);
}

bool WriteEvalReport(const std::filesystem::path& path, const celbEntryList& entries, const std::string& format,
                     bool withRgb)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vector<std::string> lines;
    for (const celbEntry& e : entries) {
        // Entries not measured yet are left out, as their deltaE and measured colour mean nothing.
        if (!e.hasReference || !e.hasMeasured)
            continue;
        const double* r = e.referenceLab;
        const double* m = e.measuredLab;
        if (withRgb)
            lines.push_back(FormatCLocale(format.c_str(), r[0], r[1], r[2], m[0], m[1], m[2], e.deltaE,
                                          int(e.referenceRgb[0]), int(e.referenceRgb[1]), int(e.referenceRgb[2])));
        else
            lines.push_back(FormatCLocale(format.c_str(), r[0], r[1], r[2], m[0], m[1], m[2], e.deltaE));
    }
#pragma GCC diagnostic pop
    return SaveLines(path, lines);
}

std::vector<EvalLab> DefaultSwatchColors()
{
    std::vector<EvalLab> labs;
    // The grey scale from near black to near white.
    for (double L : {15.0, 30.0, 45.0, 60.0, 75.0, 90.0})
        labs.push_back({L, 0.0, 0.0});
    // Moderate colours every 30 degrees of hue, lighter and darker in turn.
    for (int k = 0; k < 12; ++k) {
        // Chroma is 25 throughout, and a and b are rounded to two decimals. For k = 0 this gives
        // (50, 25, 0); for k = 1, at 30 degrees, it gives (65, 21.65, 12.5).
        const double h = k * 30.0 * std::numbers::pi / 180.0;
        const double L = k % 2 ? 65.0 : 50.0;
        labs.push_back({L, std::round(25.0 * std::cos(h) * 100.0) / 100.0,
                        std::round(25.0 * std::sin(h) * 100.0) / 100.0});
    }
    // Skin tones, a sky blue and a foliage green.
    labs.push_back({65.0, 15.0, 18.0});
    labs.push_back({40.0, 12.0, 15.0});
    labs.push_back({55.0, -4.0, -22.0});
    labs.push_back({45.0, -15.0, 20.0});
    // Strong primaries and secondaries, near the edge of what screens show.
    labs.push_back({50.0, 70.0, 50.0});
    labs.push_back({85.0, -5.0, 80.0});
    labs.push_back({55.0, -60.0, 50.0});
    labs.push_back({35.0, 40.0, -75.0});
    return labs;
}

bool ProvideDefaultSwatchSet(const std::filesystem::path& folder, const char* name)
{
    std::error_code ec;
    const std::filesystem::path path = folder / name;
    // An existing file counts as success without being opened, so its content is not checked here.
    if (std::filesystem::exists(path, ec))
        return true;
    std::string text;
    for (const EvalLab& lab : DefaultSwatchColors())
        text += FormatCLocale("%10.6f\t%10.6f\t%10.6f\r\n", lab[0], lab[1], lab[2]);
    // Created only when the name is free: a file the user put there in the
    // meantime stays.
    const int err = SaveFileAtomically(path, text.data(), text.size(), AtomicSaveMode::CreateNew);
    // When the exclusive create loses to a file that appeared after the first test, the set is
    // still there, and that is all the caller asks.
    return err == 0 || std::filesystem::exists(path, ec);
}

bool EvalReadingToLab(double Y, double x, double y, double whiteY, const double* adaptation9, double* lab)
{
    // Written as a negated comparison so that a NaN white is refused too; this also keeps the
    // division below away from zero.
    if (!(whiteY > 0) || !std::isfinite(whiteY))
        return false;
    const double yxy[3] = {Y, x, y};
    double xyz[3] = {0, 0, 0};
    YxyToXYZ(yxy, xyz);
    // The run's white gets Y = 1, so a reading of Y = 50 against a white of 100 goes on as 0.5.
    for (double& v : xyz)
        v /= whiteY;
    const double* m = adaptation9;
    double adapted[3] = {m[0] * xyz[0] + m[1] * xyz[1] + m[2] * xyz[2], m[3] * xyz[0] + m[4] * xyz[1] + m[5] * xyz[2],
                         m[6] * xyz[0] + m[7] * xyz[1] + m[8] * xyz[2]};
    // Divides by the D50 white's X and Z; its Y is 1 and needs no step. A colour adapted to
    // exactly D50 white becomes (1, 1, 1).
    adapted[0] /= 0.96422;
    adapted[2] /= 0.82521;
    XYZToLab(adapted, lab);
    return std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]);
}

double AverageEvalDeltaE(const celbEntryList& entries, int* count)
{
    double sum = 0;
    int n = 0;
    for (const celbEntry& e : entries)
        if (e.hasReference && e.hasMeasured) {
            sum += e.deltaE;
            ++n;
        }
    if (count)
        *count = n;
    // The test on n avoids dividing zero by zero when nothing has been measured; count still
    // receives 0 then.
    return n ? sum / n : 0.0;
}
