/*
 * Saves and loads the black generation settings as tagged text. Both directions spell out the same
 * tag names, so a tag renamed on one side must be renamed on the other. Loading first rules out
 * what is not an ordinary file, then checks size, header and version before it touches the
 * caller's settings; after that a missing tag only marks the result incomplete. Saving chains its
 * writes so that the first failure stops the rest, and commits only at the end.
 */
#include "printer/model/BlackGenFile.h"

#include "core/SessionFile.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <string>
#include <system_error>

namespace {

// A real file is a few kilobytes; anything far larger is not one, and
// reading it would only scan it once per tag.
constexpr std::int64_t kMaxFileBytes = 1 << 20;

int Clamp(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

// Reads an integer setting; a missing or unreadable one stays unchanged.
bool ReadIntInto(CSessionFile& f, const char* tag, int& target, int lo, int hi)
{
    int v;
    if (!f.ReadInt(tag, v))
        return false;
    target = Clamp(v, lo, hi);
    return true;
}

// Any nonzero BOOL is stored as 1; target is untouched when the read fails.
bool ReadFlagInto(CSessionFile& f, const char* tag, int& target)
{
    BOOL v;
    if (!f.ReadBool(tag, v))
        return false;
    target = v ? 1 : 0;
    return true;
}

bool UsableCoordinate(double v)
{
    return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

// The point list under "CustomCurveSize". False when a point is missing or
// unusable: then no custom points remain.
bool ReadPoints(CSessionFile& f, int count, std::vector<std::array<double, 2>>& points)
{
    // Cleared up front so that an early return leaves no points of the previous curve. The new
    // ones gather in a local list and are handed over only once all of them have been read.
    points.clear();
    // A count of 250 reads points 0 to 98 and still counts as complete.
    count = std::min(count, kBlackGenMaxPoints);
    std::vector<std::array<double, 2>> read;
    for (int i = 0; i < count; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "CustomBlackPt%d", i);
        double xy[2];
        if (!f.ReadDoubles(tag, 2, xy) || !UsableCoordinate(xy[0]) || !UsableCoordinate(xy[1]))
            return false;
        read.push_back({xy[0], xy[1]});
    }
    points = std::move(read);
    return true;
}

// Empty when the file is one; otherwise why not.
std::string WhyNotBlackGenFile(CSessionFile& f)
{
    if (f.GetLength() > kMaxFileBytes)
        return "the file is too large to hold black generation settings";
    std::string first;
    // The header matches in any letter case.
    if (!f.ReadFirstLine(first) || strcasecmp(first.c_str(), kBlackGenHeader) != 0)
        return std::string("the file does not start with ") + kBlackGenHeader;
    double version;
    // A version that is not a number cannot be compared, so it is refused
    // like a newer one.
    if (!f.ReadDouble("VERSION", version) || !std::isfinite(version))
        return "the file gives no version number";
    if (version > 1.0)
        return "the file's version is newer than 1.0";
    return {};
}

std::string ReadErrorText(int error)
{
    // Error 0 would read as success in the system's words, so it gets a general phrase instead.
    return error ? std::generic_category().message(error) : std::string("the file could not be read");
}

std::string WriteErrorText(int error)
{
    return error ? SaveErrorText(error) : std::string("the file could not be written");
}

} // namespace

// Applied to the type on loading: 0, 2 and 9 become 3, 6 becomes 5, and 7 stays as it is.
int NormalizeBlackType(int type)
{
    if (type < 1 || type > 8 || type == 2)
        return 3;
    if (type == 6)
        return 5;
    return type;
}

BlackGenSaveOutcome SaveBlackGenFile(const std::filesystem::path& path, const BlackGenSettings& s)
{
    CSessionFile f;
    if (!f.OpenReplacing(path))
        return {BlackGenSaveResult::OpenFailed, WriteErrorText(f.GetError())};
    // The written count and the loop share this limit, so CustomCurveSize matches the points that
    // follow it.
    const int n = static_cast<int>(std::min<std::size_t>(s.customPoints.size(), kBlackGenMaxPoints));
    bool ok = f.WriteTag(kBlackGenHeader) && f.WriteDouble("VERSION", 1.0) &&
              f.WriteInt("ContrastBoost", s.contrastBoost) && f.WriteInt("SaturationBoost", s.saturationBoost) &&
              f.WriteBool("bAutoBlack", s.autoBlack) && f.WriteInt("BlackType", s.blackType) &&
              f.WriteBool("bUCR", s.useUCR) && f.WriteInt("GCRLevel", s.gcrLevel) &&
              f.WriteBool("bPreserveGamut", s.preserveGamut) && f.WriteInt("MaxInk", s.maxInk) &&
              f.WriteInt("MaxBlack", s.maxBlack) && f.WriteInt("CustomCurveSize", n);
    for (int i = 0; ok && i < n; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "CustomBlackPt%d", i);
        ok = f.WriteDoubles(tag, 2, s.customPoints[i].data());
    }
    // Commit puts the file in place only when every write reached it.
    if (ok && f.Commit())
        return {};
    // Read before Abort, so that the reason describes the failed write or commit and not the
    // cleanup.
    const int error = f.GetError();
    f.Abort();
    return {BlackGenSaveResult::WriteFailed, WriteErrorText(error)};
}

BlackGenLoadOutcome LoadBlackGenFile(const std::filesystem::path& path, int inkCeiling, BlackGenSettings& s)
{
    BlackGenLoadOutcome out;
    CSessionFile f;
    // A folder reads as empty and a pipe would block the caller.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::is_regular_file(status)) {
        out.result = BlackGenLoadResult::OpenFailed;
        if (ec)
            out.reason = ec.message();
        else if (std::filesystem::is_directory(status))
            out.reason = ReadErrorText(EISDIR);
        else
            out.reason = "it is not an ordinary file";
        return out;
    }
    if (!f.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText)) {
        out.result = BlackGenLoadResult::OpenFailed;
        out.reason = ReadErrorText(f.GetError());
        return out;
    }
    out.reason = WhyNotBlackGenFile(f);
    if (!out.reason.empty()) {
        out.result = BlackGenLoadResult::NotBlackGenFile;
        return out;
    }
    // In Clamp the upper bound wins when the bounds cross, so a negative ceiling would end up as a
    // negative maximum ink.
    inkCeiling = std::max(inkCeiling, 0);
    bool complete = true;
    // The &= form does not short-circuit, so one missing tag does not keep the later ones from
    // being read.
    complete &= ReadIntInto(f, "ContrastBoost", s.contrastBoost, 0, 100);
    complete &= ReadIntInto(f, "SaturationBoost", s.saturationBoost, 0, 100);
    complete &= ReadFlagInto(f, "bAutoBlack", s.autoBlack);
    int type;
    if (f.ReadInt("BlackType", type))
        s.blackType = NormalizeBlackType(type);
    else
        complete = false;
    complete &= ReadFlagInto(f, "bUCR", s.useUCR);
    complete &= ReadIntInto(f, "GCRLevel", s.gcrLevel, 0, 100);
    complete &= ReadFlagInto(f, "bPreserveGamut", s.preserveGamut);
    int maxInk;
    if (f.ReadInt("MaxInk", maxInk)) {
        s.maxInk = Clamp(maxInk, 0, inkCeiling);
        // With a ceiling of 300, a stored 400 becomes 300 and sets the flag.
        out.maxInkClamped = s.maxInk != maxInk;
    } else {
        complete = false;
    }
    complete &= ReadIntInto(f, "MaxBlack", s.maxBlack, 0, 100);
    int count;
    if (f.ReadInt("CustomCurveSize", count)) {
        // A count of zero or less means there is no custom curve; it does not make the file
        // incomplete.
        if (count <= 0)
            s.customPoints.clear();
        else
            complete &= ReadPoints(f, count, s.customPoints);
    } else {
        complete = false;
    }
    if (!complete)
        out.result = BlackGenLoadResult::Incomplete;
    return out;
}
