#pragma once
// Turns an IT8 / CGATS reference or measurement file of a standard patch set
// into measured values of the page's chart: every data set goes to the
// chart patch with the same CMYK (within 0.01 percent). The extended IT8.7/3
// set falls back to a fixed placement of its 928 sets when the CMYK values
// cannot be matched. Lab values are stored as a measured-patch file's are
// (StoreReading): out-of-range values clamped, a set whose Lab is not a
// number not read.

#include "patchread/format/PatchData.h"

#include <array>
#include <filesystem>
#include <vector>

namespace patchread {

// Chart position (0-962) that receives the Lab values of data set j of an
// extended IT8.7/3 file.
extern const std::array<int, 928> ReferenceOrderIT873;

// Patches a standard set's matching covers at most.
int ReferenceCap(StandardPatchSet set, const PatchFileContext& context);

// -1: not a reference file for set (no patch list, unreadable, no known
// target type); values untouched. 1: every position below the file's set
// count received a value. 0: not all did. On 0 and 1 values holds one triple
// per patch (up to the cap), unread where nothing landed.
int BuildReferenceValues(StandardPatchSet set, const PatchFileContext& context, const std::filesystem::path& path,
                         std::vector<double>& values);

} // namespace patchread
