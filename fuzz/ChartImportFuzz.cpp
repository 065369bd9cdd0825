// Measured CGATS data imported onto a chart of a standard patch set (IT8.7/4,
// ECI 2002, extended IT8.7/3) through the reading pages' import: the
// charts are made from the input's own CMYK values, shuffled, shortened or
// moved by the input's hash, so matching, placement and the fall-back to
// the measured-patch formats all run. Whatever lands holds readings in the
// pages' ranges or the unread marker, one triple per patch; a refusal
// leaves the values as they were.

#include "core/ColorValue.h"
#include "core/IT8ReferenceTarget.h"
#include "fuzz/FuzzSupport.h"
#include "patchread/format/PatchDataFile.h"
#include "patchread/format/ReferenceMatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace patchread;

bool InRange(const double* lab)
{
    if (lab[0] == kUnreadValue && lab[1] == kUnreadValue && lab[2] == kUnreadValue)
        return true;
    return lab[0] >= 0 && lab[0] <= 110 && lab[1] >= -128 && lab[1] <= 128 && lab[2] >= -128 && lab[2] <= 128;
}

void CheckReadings(const std::vector<double>& values, std::size_t patches, const char* what)
{
    if (values.size() != 3 * patches)
        fuzz::Fail(what);
    for (std::size_t i = 0; i < values.size(); i += 3)
        if (!InRange(values.data() + i))
            fuzz::Fail("an imported reading out of range");
}

// The chart a page of the set would hold: the file's own CMYK sets (or
// blank patches when it has none), in an order and shape the hash picks.
std::vector<ColorValue> MakeChart(const std::filesystem::path& path, std::uint32_t hash, int cap)
{
    std::vector<ColorValue> chart;
    if (auto target = OpenReferenceTarget(path, false)) {
        const int sets = std::min(target->GetNumberOfSets(), cap);
        for (int j = 0; j < sets; ++j) {
            double cmyk[4];
            if (!target->GetCmyk(j, cmyk[0], cmyk[1], cmyk[2], cmyk[3]))
                break;
            ColorValue c{};
            c.kind = 2;
            for (int i = 0; i < 4; ++i) {
                const double v = std::isfinite(cmyk[i]) ? std::clamp(cmyk[i], 0.0, 100.0) : 0.0;
                ColorValueSet16(c, i, static_cast<std::uint16_t>(std::lround(v / 100.0 * 65535.0)));
            }
            chart.push_back(c);
        }
    }
    if (chart.empty()) {
        ColorValue blank{};
        blank.kind = 2;
        chart.resize(1 + hash % static_cast<std::uint32_t>(cap), blank);
    }
    // Shuffled, one patch moved off its ink, or a few patches short.
    std::uint32_t r = hash;
    for (std::size_t i = chart.size(); i > 1; --i) {
        r = r * 1664525u + 1013904223u;
        if (hash & 0x100)
            std::swap(chart[i - 1], chart[(r >> 8) % i]);
    }
    if (hash & 0x200)
        ColorValueSet16(chart[(hash >> 12) % chart.size()], 0, static_cast<std::uint16_t>(hash >> 16));
    if ((hash & 0x400) && chart.size() > 4)
        chart.resize(chart.size() - 1 - (hash >> 20) % 4);
    return chart;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::ScratchFile("measured.txt", data, size);
    const std::uint32_t hash = fuzz::HashOf(data, size);
    const StandardPatchSet sets[] = {StandardPatchSet::It874, StandardPatchSet::Eci2002,
                                     StandardPatchSet::It873Extended};
    PatchFileContext context;
    context.standardSet = sets[hash % 3];
    context.printerType = 101;
    context.printerTypeName = "CMYK";
    context.scannerIt873 = context.standardSet == StandardPatchSet::It873Extended && (hash & 0x800);
    const int cap = ReferenceCap(context.standardSet, context);
    const std::vector<ColorValue> chart = MakeChart(path, hash, cap);
    context.patches = chart.data();
    context.patchListCount = static_cast<int>(chart.size());
    context.patchCount = context.patchListCount;
    context.lastIndex = context.patchCount - 1;
    const std::size_t onPage = static_cast<std::size_t>(std::min(context.patchListCount, cap));

    // The matcher alone.
    std::vector<double> values = {1, 2, 3};
    const COutcome result = BuildReferenceValues(context.standardSet, context, path, values);
    const bool placed = result.IsDone() || result.Reason() == kReferenceSetsUnmatched;
    if (!placed && result.Reason() != kNotAReferenceFile)
        fuzz::Fail("matching answered other than done or a known refusal");
    if (!placed && values != std::vector<double>{1, 2, 3})
        fuzz::Fail("a file that is no reference changed the values");
    if (placed)
        CheckReadings(values, onPage, "matching gave other than one triple per patch");

    // The import as the pages run it.
    values = {1, 2, 3};
    ImportRefusal why;
    if (!ImportPatchFile(context, path, values, &why)) {
        if (values != std::vector<double>{1, 2, 3})
            fuzz::Fail("a refused import changed the values");
        if (result.Reason() == kReferenceSetsUnmatched && why.kind != ImportRefusal::Kind::ReferenceSets)
            fuzz::Fail("a reference file that did not match was refused without saying so");
        return 0;
    }
    if (result.IsDone()) {
        CheckReadings(values, onPage, "an import of a reference file gave other than one triple per patch");
    } else {
        // Read as a measured-patch or plain file instead.
        if (values.empty() || values.size() % 3 != 0 || values.size() > 3 * static_cast<std::size_t>(context.patchCount))
            fuzz::Fail("an import of the wrong size");
        CheckReadings(values, values.size() / 3, "an import of the wrong size");
    }
    return 0;
}
