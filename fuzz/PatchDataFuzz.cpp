// Measured-patch files and plain Lab text files: verification and import on
// pages of several sizes; what imports holds only readings in range or the
// unread marker, never more patches than the page, and writes back and
// reads again the same.

#include "fuzz/FuzzSupport.h"
#include "patchread/format/PatchDataFile.h"

#include <cmath>
#include <vector>

namespace {

// Takes three consecutive doubles as one Lab reading. The unread marker counts only when all three
// hold it exactly; a triple with one or two markers must pass the range test like any other.
bool InRange(const double* lab)
{
    if (lab[0] == patchread::kUnreadValue && lab[1] == patchread::kUnreadValue && lab[2] == patchread::kUnreadValue)
        return true;
    // Both ends are allowed, and a NaN fails these comparisons, so it is reported as out of range.
    return lab[0] >= 0 && lab[0] <= 110 && lab[1] >= -128 && lab[1] <= 128 && lab[2] >= -128 && lab[2] <= 128;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::ScratchFile("patches.tzpd", data, size);
    const std::uint32_t hash = fuzz::HashOf(data, size);
    patchread::PatchFileContext context;
    context.printerType = 100 + static_cast<int>(hash % 7);
    // The shift leaves 24 bits, so the cast cannot turn negative and the count runs from 1 to
    // 1100. The flags below use bits of the low byte, which the count ignores.
    context.patchCount = 1 + static_cast<int>(hash >> 8) % 1100;
    context.scannerIt873 = (hash & 0x10) != 0;
    if (context.scannerIt873)
        context.patchCount = patchread::kScannerIt873Slots;
    // Set after the scanner case may have replaced the count, or the index would belong to the old
    // one.
    context.lastIndex = context.patchCount - 1;
    context.linear = (hash & 0x20) != 0;
    context.scrambled = (hash & 0x40) != 0;

    for (bool check : {false, true}) {
        const COutcome verdict = patchread::VerifyPatchFile(context, path, check, (hash & 0x80) != 0);
        if (verdict.IsCancelled() || (verdict.IsFailed() && verdict.Reason() != patchread::kFileCannotBeOpened &&
                                      verdict.Reason() != patchread::kFileOfAnotherTarget))
            fuzz::Fail("verification answered other than done or a known refusal");
    }
    // Known contents show whether a refused import touched its output. Import is tried whatever
    // verification answered.
    std::vector<double> values = {1, 2, 3};
    if (!patchread::ImportPatchFile(context, path, values)) {
        if (values != std::vector<double>{1, 2, 3})
            fuzz::Fail("a refused import changed the values");
        return 0;
    }
    // Whole triples are needed before the loop below, which reads three values at each step.
    if (values.empty() || values.size() % 3 != 0 || values.size() > 3 * static_cast<std::size_t>(context.patchCount))
        fuzz::Fail("an import of the wrong size");
    for (std::size_t i = 0; i < values.size(); i += 3)
        if (!InRange(values.data() + i))
            fuzz::Fail("an imported value out of range");

    // What imported writes back and reads again.
    const auto copy = fuzz::ScratchDir() / "copy.tzpd";
    const int count = static_cast<int>(values.size() / 3);
    if (patchread::ExportPatchFile(context, values.data(), count, copy) != patchread::ExportResult::Written)
        fuzz::Fail("writing imported values failed");
    if (!patchread::VerifyPatchFile(context, copy, true, false))
        fuzz::Fail("a file just written does not verify");
    std::vector<double> again;
    if (!patchread::ImportPatchFile(context, copy, again))
        fuzz::Fail("a file just written does not import");
    const std::size_t compared = std::min(values.size(), again.size());
    // The tolerance is 0.0001 up to magnitude 1 and relative above it: a value of 50 may differ by
    // 0.005.
    for (std::size_t i = 0; i < compared; ++i)
        if (std::fabs(again[i] - values[i]) > 1e-4 * std::max(1.0, std::fabs(values[i])))
            fuzz::Fail("a value did not read back");
    return 0;
}
