// Reference-target files (IT8.7 / CGATS, plain or gzip): the reader, the
// quick type sniff and every query a workflow makes of a target.

#include "core/IT8ReferenceTarget.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>

namespace {

void Query(const IT8Target::CReferenceTarget& target)
{
    if (!target.IsValid()) {
        // A refused file always says why.
        if (target.GetErrorMessage().empty())
            fuzz::Fail("a refused target without a reason");
        return;
    }
    const int sets = target.GetNumberOfSets();
    const int shown = sets < 4000 ? sets : 4000;
    double v[4];
    for (int i = -1; i <= shown; ++i) {
        target.GetLab(i, v[0], v[1], v[2]);
        target.GetCmyk(i, v[0], v[1], v[2], v[3]);
        if (const char* id = target.GetSampleId(i))
            (void)std::strlen(id);
    }
    if (sets > 2000)
        return; // lookups by name are a search each
    for (int section : {int(IT8Target::SectionGrid), int(IT8Target::SectionGreyScale), 0}) {
        const int rows = target.GetRowCount(section);
        const int columns = target.GetColumnCount(section);
        for (int r = -1; r <= rows; ++r)
            for (int c = -1; c <= columns; ++c)
                target.GetLabAt(section, r, c, v[0], v[1], v[2]);
    }
    (void)target.GetTargetType();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::ScratchFile("target.txt", data, size);
    (void)GetReferenceTargetType(path);
    std::string error;
    const bool labAndCmykOnly = fuzz::HashOf(data, size) & 1;
    if (auto target = OpenReferenceTarget(path, labAndCmykOnly, &error))
        Query(*target);
    else if (error.empty())
        fuzz::Fail("OpenReferenceTarget refused without a reason");
    IT8Target::CReferenceTarget strict(path, false, false);
    Query(strict);
    return 0;
}
