/*
 * Sorts measured readings into findings before a profile is built from them. Check compares the
 * counts, puts each reading that has a patch into one of three groups (unread, out of range,
 * usable), and then searches the usable ones for a value shared by many device colours.
 * PatchRangesText turns the patch indices of a finding into short text.
 */
#include "printer/model/ReadingCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace {

// One marked value is enough to make the whole triple unread.
bool IsUnread(const double* lab)
{
    return lab[0] == ReadingCheck::kUnread || lab[1] == ReadingCheck::kUnread || lab[2] == ReadingCheck::kUnread;
}

// The limits are inclusive: L 100.5 passes, 100.6 does not.
bool InInstrumentRange(const double* lab)
{
    if (!std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2]))
        return false;
    return lab[0] >= ReadingCheck::kMinL && lab[0] <= ReadingCheck::kMaxL &&
           std::abs(lab[1]) <= ReadingCheck::kMaxAbsAB && std::abs(lab[2]) <= ReadingCheck::kMaxAbsAB;
}

// Device values compare by their stored bytes: two patches printed alike
// have the same ones.
struct DeviceLess
{
    // All channel bytes count, unused ones included, so equal colours must have those filled
    // alike. The order has no colour meaning; it serves to find duplicates.
    bool operator()(const ColorValue* a, const ColorValue* b) const
    {
        if (a->kind != b->kind)
            return a->kind < b->kind;
        return std::memcmp(a->channels, b->channels, sizeof a->channels) < 0;
    }
};

} // namespace

std::vector<ReadingFinding> ReadingCheck::Check(const ColorValue* patches, int patchCount, const double* readings,
                                                int readingCount)
{
    std::vector<ReadingFinding> findings;
    patchCount = std::max(patchCount, 0);
    readingCount = readings ? std::max(readingCount, 0) : 0;
    // With 100 patches and 97 readings the finding lists 97, 98 and 99. With surplus readings its
    // patch list stays empty.
    if (readingCount != patchCount) {
        ReadingFinding f;
        f.kind = ReadingFinding::CountMismatch;
        f.readings = readingCount;
        f.expected = patchCount;
        // The patches of the chart that no reading covers.
        for (int i = readingCount; i < patchCount; ++i)
            f.patches.push_back(i);
        findings.push_back(std::move(f));
    }
    const int n = std::min(patchCount, readingCount);
    ReadingFinding unread, outside;
    unread.kind = ReadingFinding::Unread;
    outside.kind = ReadingFinding::OutOfRange;
    // Exactly equal readings, with the patches and device values behind them.
    std::map<std::tuple<double, double, double>, std::vector<int>> same;
    for (int i = 0; i < n; ++i) {
        const double* lab = readings + 3 * static_cast<std::size_t>(i);
        // Tested before the range, because the unread mark would fail that too.
        if (IsUnread(lab)) {
            unread.patches.push_back(i);
            continue;
        }
        if (!InInstrumentRange(lab)) {
            outside.patches.push_back(i);
            continue;
        }
        // Only finite values get here; a NaN key would break the ordering of the map.
        same[{lab[0], lab[1], lab[2]}].push_back(i);
    }
    if (!unread.patches.empty())
        findings.push_back(std::move(unread));
    if (!outside.patches.empty())
        findings.push_back(std::move(outside));
    if (!patches)
        return findings;
    std::vector<ReadingFinding> identical;
    for (const auto& [lab, members] : same) {
        if (static_cast<int>(members.size()) < kMinIdenticalDevices)
            continue;
        // Repeats of one colour count once: ten white patches with equal readings are one device
        // value and give no finding.
        std::set<const ColorValue*, DeviceLess> devices;
        for (int i : members)
            devices.insert(&patches[i]);
        if (static_cast<int>(devices.size()) < kMinIdenticalDevices)
            continue;
        ReadingFinding f;
        f.kind = ReadingFinding::Identical;
        // Indices were added in ascending order, so front() is the first patch in the chart.
        f.patches = members;
        f.lab[0] = std::get<0>(lab);
        f.lab[1] = std::get<1>(lab);
        f.lab[2] = std::get<2>(lab);
        identical.push_back(std::move(f));
    }
    // In chart order, the way the user meets them.
    std::sort(identical.begin(), identical.end(),
              [](const ReadingFinding& a, const ReadingFinding& b) { return a.patches.front() < b.patches.front(); });
    findings.insert(findings.end(), identical.begin(), identical.end());
    return findings;
}

// Expects ascending indices. For {2, 6, 7, 8, 11} the inner loop joins 6 to 8, giving "3, 7-9,
// 12".
std::string PatchRangesText(const std::vector<int>& patches, int maxRanges)
{
    std::string text;
    int ranges = 0;
    for (std::size_t i = 0; i < patches.size();) {
        std::size_t j = i;
        while (j + 1 < patches.size() && patches[j + 1] == patches[j] + 1)
            ++j;
        // Reached only when a further range exists, so exactly maxRanges ranges get no dots.
        if (ranges == maxRanges) {
            text += ", ...";
            break;
        }
        if (!text.empty())
            text += ", ";
        text += std::to_string(patches[i] + 1);
        if (j > i)
            text += "-" + std::to_string(patches[j] + 1);
        ++ranges;
        i = j + 1;
    }
    return text;
}
