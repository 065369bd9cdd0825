#pragma once
// Charts and reference data for the patch-file tests: CMYK patch lists made
// from the installed characterisation sets, read with lcms2's own CGATS
// parser, and contexts of a CMYK page.

#include "core/ColorValue.h"
#include "patchread/format/PatchData.h"
#include "patchread/format/PatchDataFile.h"
#include "patchread/format/ReferenceMatch.h"
#include "tests/support/TestPaths.h"

#include <lcms2.h>

#include <cmath>
#include <string>
#include <vector>

namespace patchread::test {

struct ReferenceSet
{
    double cmyk[4];
    double lab[3];
};

// Every set of an installed CGATS file; empty when the file is missing.
inline std::vector<ReferenceSet> LoadReference(const std::string& name, bool withCmyk = true)
{
    std::vector<ReferenceSet> sets;
    const auto path = quarel::test::IccProfilesFreeDir() / name;
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
    if (!it8)
        return sets;
    const int count = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
    const char* labNames[] = {"LAB_L", "LAB_A", "LAB_B"};
    const char* cmykNames[] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    for (int s = 0; s < count; ++s) {
        ReferenceSet set{};
        for (int i = 0; i < 3; ++i)
            set.lab[i] = cmsIT8GetDataRowColDbl(it8, s, cmsIT8FindDataFormat(it8, labNames[i]));
        if (withCmyk)
            for (int i = 0; i < 4; ++i)
                set.cmyk[i] = cmsIT8GetDataRowColDbl(it8, s, cmsIT8FindDataFormat(it8, cmykNames[i]));
        sets.push_back(set);
    }
    cmsIT8Free(it8);
    return sets;
}

inline ColorValue CmykPatch(const double (&percent)[4])
{
    ColorValue c{};
    c.kind = 2;
    for (int i = 0; i < 4; ++i)
        ColorValueSet16(c, i, static_cast<std::uint16_t>(std::lround(percent[i] / 100.0 * 65535.0)));
    return c;
}

// A CMYK page of count patches.
inline PatchFileContext CmykContext(int count, const std::vector<ColorValue>* patches = nullptr)
{
    PatchFileContext context;
    context.deviceId = 3;
    context.deviceName = "Halden Spot";
    context.printerType = 101;
    context.printerTypeName = "CMYK";
    context.patchCount = count;
    context.lastIndex = count - 1;
    if (patches) {
        context.patches = patches->data();
        context.patchListCount = static_cast<int>(patches->size());
    }
    return context;
}

// A verification as a table reads it: 0 fits, -1 cannot be opened, 1 holds
// readings of another target, 99 any other answer.
inline int VerifyCode(const COutcome& verdict)
{
    if (verdict.IsDone())
        return 0;
    if (verdict.IsFailed() && verdict.Reason() == kFileCannotBeOpened)
        return -1;
    if (verdict.IsFailed() && verdict.Reason() == kFileOfAnotherTarget)
        return 1;
    return 99;
}

// A reference build as a table reads it: 1 every set placed, 0 not every
// set found its patch, -1 no reference file, 99 any other answer.
inline int BuildCode(const COutcome& built)
{
    if (built.IsDone())
        return 1;
    if (built.IsFailed() && built.Reason() == kReferenceSetsUnmatched)
        return 0;
    if (built.IsFailed() && built.Reason() == kNotAReferenceFile)
        return -1;
    return 99;
}

} // namespace patchread::test
