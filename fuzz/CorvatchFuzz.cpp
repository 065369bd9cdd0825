// Corvatch and Hueboard reference data: both readers on the same bytes, the
// two sniffers, and what a workflow asks of the patches read.

#include "core/CorvatchFile.h"
#include "core/HueboardFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Checks one reader's answers against its own counts: both lookups must succeed for every index
// from 0 to count - 1 and fail one step outside, at -1 and at count.
void Query(const CCorvatchFile& file)
{
    const int count = file.GetPatchCount();
    const int rows = file.GetRowCount();
    const int columns = file.GetColumnCount();
    // A negative count could let the loop below pass without checking anything, so it is refused
    // first.
    if (count < 0 || rows < 0 || columns < 0)
        fuzz::Fail("negative patch, row or column count");
    for (int i = -1; i <= count; ++i) {
        int row = -1, column = -1;
        double v[3];
        const bool lab = file.GetPatchLab(i, row, column, v[0], v[1], v[2]);
        const bool first = file.GetPatchFirstTriple(i, row, column, v[0], v[1], v[2]);
        if (lab != (i >= 0 && i < count) || first != lab)
            fuzz::Fail("patch answered outside the patch count, or missing inside it");
        // A row or column count of 0 sets no upper bound here; only negative positions fail then.
        if (lab && (row < 0 || column < 0 || (rows && row >= rows) || (columns && column >= columns)))
            fuzz::Fail("patch outside the chart the reader reports");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::ScratchFile("reference.txt", data, size);
    (void)IsCorvatchTargetFile(path);
    (void)IsPlainReferenceFile(path);

    CCorvatchFile corvatch(path);
    // The capacity, 0 to 1199, comes from the input's hash, so a replayed file gets the same one.
    corvatch.SetCapacity(static_cast<int>(fuzz::HashOf(data, size) % 1200));
    corvatch.Read();
    Query(corvatch);

    CHueboardFile hueboard;
    hueboard.SetPath(path.c_str());
    hueboard.Read();
    Query(hueboard);
    // A second read starts from scratch.
    hueboard.Read();
    Query(hueboard);
    return 0;
}
