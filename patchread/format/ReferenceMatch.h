#pragma once
// Turns an IT8 / CGATS reference or measurement file of a standard patch set
// into measured values of the page's chart: every data set goes to the
// chart patch with the same CMYK (within 0.01 percent). The extended IT8.7/3
// set falls back to a fixed placement of its 928 sets when the CMYK values
// cannot be matched. Lab values are stored as a measured-patch file's are
// (StoreReading): out-of-range values clamped, a set whose Lab is not a
// number not read.

#include "core/Outcome.h"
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

// Why a reference build failed (a failed outcome's reason).
inline constexpr const char* kNotAReferenceFile = "not a reference file of the selected patch set";
inline constexpr const char* kReferenceSetsUnmatched = "not every set of the reference file found its patch";

// Done when every position below the file's set count received a value.
// Failed with kReferenceSetsUnmatched when not all did; on both, values holds
// one triple per patch (up to the cap), unread where nothing landed. Failed
// with kNotAReferenceFile (no patch list, unreadable, no known target type)
// leaves values untouched.
COutcome BuildReferenceValues(StandardPatchSet set, const PatchFileContext& context, const std::filesystem::path& path,
                         std::vector<double>& values);

} // namespace patchread
