#pragma once
// Measured-patch files ("tzpd"): tagged text as CSessionFile writes it, a
// header of tags and values, then one " L a b" line per patch in chart
// order. Plain text files hold only the L a b lines. Reference (IT8 /
// CGATS) files of the standard patch sets import through ReferenceMatch.h.

#include "core/Outcome.h"
#include "patchread/format/PatchData.h"

#include <filesystem>
#include <string>
#include <vector>

namespace patchread {

enum class ExportResult { Written, OpenFailed, WriteFailed };

// Writes values (valueCount triples; patches beyond them are written as
// unread) to path through a temporary file renamed into place: a failure
// leaves any old file as it was and no partial one.
ExportResult ExportPatchFile(const PatchFileContext& context, const double* values, int valueCount,
                             const std::filesystem::path& path);

// Why a file was refused (a failed outcome's reason).
inline constexpr const char* kFileCannotBeOpened = "the file cannot be opened";
inline constexpr const char* kFileOfAnotherTarget = "the file holds readings of another target";

// Done when the file fits the context; failed with kFileCannotBeOpened or
// kFileOfAnotherTarget. check false: done for every file that opens.
// acceptReference: a reference file of the selected standard set fits too.
COutcome VerifyPatchFile(const PatchFileContext& context, const std::filesystem::path& path, bool check,
                         bool acceptReference);

// Why an import refused a file it could read: a measured-patch file that
// says it holds readings of another kind of target than the page's, or a
// reference file whose sets do not land on the page's patches.
struct ImportRefusal
{
    enum class Kind {
        None,
        ColorSpace,    // fileValue: the file's colour space id (-1: none); fileName its name
        PatchCount,    // fileValue: the file's patch count
        Linear,        // fileValue: the file's linearization flag
        Scrambled,     // fileValue: the file's shuffled flag
        ReferenceSets, // not every set of a reference file found its patch
    };
    Kind kind = Kind::None;
    int fileValue = 0;
    std::string fileName;
};

// Reads a reference file of the selected standard set, a measured-patch file
// or a plain text file of triples into values (3 per patch). False, values
// untouched, when the file cannot be read or is refused. A measured-patch
// file is refused when what it says of its target (colour space id or name,
// patch count, linearization, shuffling) differs from the page's; what it
// leaves out is not held against it. refusal (may be null) tells why a file
// that could be read was refused; kind None otherwise.
bool ImportPatchFile(const PatchFileContext& context, const std::filesystem::path& path, std::vector<double>& values,
                     ImportRefusal* refusal = nullptr);

} // namespace patchread
