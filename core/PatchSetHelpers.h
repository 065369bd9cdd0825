#pragma once
// Reading, checking and storing the patches of an engine patch set. With both
// scramble flags set the chart was printed in the fixed shuffled order
// (PatchShuffle.h): patch i of the set belongs to position perm[i] of the
// caller's arrays.

#include "engine/CmsInterfaces.h"

#include <cstdint>

// Patch sets larger than this are refused as corrupt.
constexpr std::int32_t kMaxPatchSetCount = 1 << 20;

// colors: a new[] array of count records; the caller frees it with delete[].
HRESULT ReadPatchSetColors(ICmsPatchSet* set, std::int32_t* count, std::uint32_t* firstSpace, ColorValue** colors,
                           BOOL scrambled, BOOL scrambleAllowed);
// values: a new[] array of count x channels doubles in 0..1 (0..255 for
// double RGB); the caller frees it with delete[].
HRESULT ReadPatchSetValues(ICmsPatchSet* set, std::int32_t* count, std::uint32_t* firstSpace, double** values,
                           BOOL scrambled, BOOL scrambleAllowed);
HRESULT VerifyPatchSetColors(ICmsPatchSet* set, std::int32_t count, std::uint32_t space, const ColorValue* expected,
                             double tolerance, BOOL scrambled, BOOL scrambleAllowed);
// lab: three doubles per patch in the caller's order; back in that order on
// every return.
HRESULT StorePatchSetLab(ICmsPatchSet* set, std::int32_t count, double* lab, BOOL scrambled, BOOL scrambleAllowed);
