/*
 * Writes, checks and reads the measured readings of a page's chart as a tagged text file. Export
 * writes a fixed run of header tags and then one triple per patch up to the last index. Verify
 * compares those tags strictly with the page's context, while Import tolerates some missing tags,
 * and also takes reference files and bare triples. Import tries the reference reader first, then
 * looks for the header line, then falls back to plain text. Results are built in a local vector
 * and handed over only on success, so a refused file leaves the caller's values alone.
 */
#include "patchread/format/PatchDataFile.h"

#include "core/IT8ReferenceTarget.h"
#include "core/SessionFile.h"
#include "patchread/format/ReferenceMatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

namespace patchread {

namespace {

// Writer and readers share these tags. A file whose first line is not this one is read by
// ImportPatchFile as plain triples, so changing it would send existing files down that path.
constexpr const char* TagHeader = "PATCH_HEADER";
constexpr const char* TagVersion = "VERSION";
constexpr const char* TagDeviceName = "DEVICE_NAME";
constexpr const char* TagDeviceId = "DEVICE_ID";
constexpr const char* TagSpaceName = "COLOR_SPACE_NAME";
constexpr const char* TagSpaceId = "COLOR_SPACE_ID";
constexpr const char* TagCount = "PATCH_COUNT";
constexpr const char* TagLinear = "IS_LINEAR";
constexpr const char* TagScrambled = "IS_SCRAMBLED";
constexpr const char* TagData = "PATCH_DATA";
// Readers refuse anything above this number and accept lower ones, so raising it makes programs
// built with the old value reject new files.
constexpr double FormatVersion = 1.0;

bool EqualNoCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        // toupper is undefined for negative values, which a plain char above 127 may be, hence the
        // casts.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::toupper(x) != std::toupper(y))
            return false;
    }
    // Both strings must end together: "patch_header" equals the tag, but "PATCH_HEAD" stops at i =
    // 10 with 'E' still left in b and is unequal.
    return i == a.size() && b[i] == '\0';
}

// Only regular files: a pipe or device could block or never end.
bool OpenForReading(CSessionFile& file, const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload does not throw; a missing or unreachable path simply gives false.
    return std::filesystem::is_regular_file(path, ec) && file.Open(path, CStdioFileEx::modeRead);
}

bool IsHeaderFile(CSessionFile& file)
{
    // This consumes the first line, so a caller that wants to treat the file as plain data must go
    // back to the beginning.
    std::string first;
    return file.ReadFirstLine(first) && EqualNoCase(first, TagHeader);
}

// Lines written: the scanner's extended IT8.7/3 layout stores 963 of its
// 988 slots.
int WrittenCount(const PatchFileContext& context)
{
    // Export, Verify and Import all take the count from here, so the number in the header and the
    // number expected cannot drift apart.
    return context.scannerIt873 ? kScannerIt873Lines : context.patchCount;
}

bool AcceptsReferenceType(const PatchFileContext& context, int type)
{
    switch (context.standardSet) {
    case StandardPatchSet::It873Extended:
        return type == IT8Target::TargetIS12642 || type == IT8Target::TargetIT873;
    case StandardPatchSet::It874:
        return type == IT8Target::TargetIT874;
    case StandardPatchSet::Eci2002:
        return type == IT8Target::TargetECI2002;
    default:
        return false;
    }
}

// The header's colour space and flags against the page's; a tag the file
// leaves out is not held against it.
bool FitsTarget(const PatchFileContext& context, CSessionFile& file, ImportRefusal& why)
{
    std::string name;
    const bool hasName = file.ReadQuotedText(TagSpaceName, name);
    int space = -1;
    // A missing id is skipped, but an id tag whose value does not read becomes -1 and is compared
    // like any other id.
    const bool hasSpace = file.FindTag(TagSpaceId);
    if (hasSpace && !file.ReadIntValue(space))
        space = -1;
    // Either mismatch is enough: a matching id does not excuse a different name. An empty name on
    // the page's side switches the name test off.
    if ((hasSpace && space != context.printerType) ||
        (hasName && !context.printerTypeName.empty() && !EqualNoCase(name, context.printerTypeName.c_str()))) {
        why.kind = ImportRefusal::Kind::ColorSpace;
        why.fileValue = hasSpace ? space : -1;
        // Shown to the user: a name, not a page of text.
        why.fileName = name.substr(0, 64);
        return false;
    }
    int flag = 0;
    if (file.ReadInt(TagLinear, flag) && (flag != 0) != context.linear) {
        why.kind = ImportRefusal::Kind::Linear;
        why.fileValue = flag != 0;
        return false;
    }
    // A linear page counts as not scrambled whatever its scrambled flag says; ExportPatchFile
    // writes the flag by the same rule.
    if (file.ReadInt(TagScrambled, flag) && (flag != 0) != (!context.linear && context.scrambled)) {
        why.kind = ImportRefusal::Kind::Scrambled;
        why.fileValue = flag != 0;
        return false;
    }
    return true;
}

} // namespace

ExportResult ExportPatchFile(const PatchFileContext& context, const double* values, int valueCount,
                             const std::filesystem::path& path)
{
    CSessionFile file;
    if (!file.OpenReplacing(path))
        return ExportResult::OpenFailed;
    const int written = WrittenCount(context);
    int last = context.lastIndex;
    // The lines stop at index 962, in step with the 963 that WrittenCount puts in the header.
    if (context.scannerIt873)
        last = std::min(last, kScannerIt873Lines - 1);
    // The chain stops at the first write that fails. The data tag comes last because the triples
    // follow it directly and the importer starts reading there.
    bool ok = file.WriteTag(TagHeader) && file.WriteDouble(TagVersion, FormatVersion) &&
              file.WriteQuotedText(TagDeviceName, context.deviceName) && file.WriteInt(TagDeviceId, context.deviceId) &&
              file.WriteQuotedText(TagSpaceName, context.printerTypeName) &&
              file.WriteInt(TagSpaceId, context.printerType) && file.WriteInt(TagCount, written) &&
              file.WriteInt(TagLinear, context.linear ? 1 : 0) &&
              file.WriteInt(TagScrambled, !context.linear && context.scrambled ? 1 : 0) && file.WriteTag(TagData);
    const double unread[3] = {kUnreadValue, kUnreadValue, kUnreadValue};
    // The last index is inclusive and may lie below the count in the header: with 100 patches and
    // last index 39 the file says 100 but holds 40 lines, and the importer accepts that.
    for (int p = 0; ok && p <= last; ++p)
        ok = file.WriteVector3Value(values && p < valueCount ? values + 3 * static_cast<std::size_t>(p) : unread);
    // Commit is not attempted after a failed write, so an incomplete file never replaces the old
    // one.
    if (!ok || !file.Commit()) {
        file.Abort();
        return ExportResult::WriteFailed;
    }
    return ExportResult::Written;
}

COutcome VerifyPatchFile(const PatchFileContext& context, const std::filesystem::path& path, bool check,
                         bool acceptReference)
{
    CSessionFile file;
    if (!OpenForReading(file, path))
        return COutcome::Failed(kFileCannotBeOpened);
    if (!check)
        return COutcome::Done();
    // This comes before the header tests because a reference file is accepted on its type alone.
    if (acceptReference && AcceptsReferenceType(context, GetReferenceTargetType(path)))
        return COutcome::Done();
    if (!IsHeaderFile(file))
        return COutcome::Failed(kFileOfAnotherTarget);
    double version = 0;
    // Here a missing version is a refusal, whereas ImportPatchFile lets a file without one pass.
    if (!file.ReadDouble(TagVersion, version) || !std::isfinite(version) || version > FormatVersion)
        return COutcome::Failed(kFileOfAnotherTarget);
    int value = 0;
    if (!file.ReadInt(TagSpaceId, value) || value != context.printerType)
        return COutcome::Failed(kFileOfAnotherTarget);
    if (!file.ReadInt(TagCount, value) || value != WrittenCount(context))
        return COutcome::Failed(kFileOfAnotherTarget);
    if (!file.ReadInt(TagLinear, value) || (value != 0) != context.linear)
        return COutcome::Failed(kFileOfAnotherTarget);
    if (!file.ReadInt(TagScrambled, value) || (value != 0) != (!context.linear && context.scrambled))
        return COutcome::Failed(kFileOfAnotherTarget);
    return COutcome::Done();
}

bool ImportPatchFile(const PatchFileContext& context, const std::filesystem::path& path, std::vector<double>& values,
                     ImportRefusal* refusal)
{
    ImportRefusal ignored;
    ImportRefusal& why = refusal ? *refusal : ignored;
    // Clears what an earlier import may have left in the caller's struct, so the early returns
    // below report kind None.
    why = ImportRefusal{};
    if (context.patchCount <= 0)
        return false;
    if (context.standardSet != StandardPatchSet::None) {
        std::vector<double> matched;
        // Matching fills a local vector because BuildReferenceValues hands over its values even
        // when sets stay unmatched.
        const COutcome reference = BuildReferenceValues(context.standardSet, context, path, matched);
        if (reference) {
            values = std::move(matched);
            return true;
        }
        // A file that is no reference file may be of another kind.
        if (reference.Reason() == kReferenceSetsUnmatched) {
            why.kind = ImportRefusal::Kind::ReferenceSets;
            return false;
        }
    }

    CSessionFile file;
    if (!OpenForReading(file, path))
        return false;
    // Without a header the page's own patch count limits the reading; further lines are ignored.
    int count = context.patchCount;
    if (IsHeaderFile(file)) {
        // A newer format we do not know is refused.
        double version = 0;
        if (file.FindTag(TagVersion) && (!file.ReadDoubleValue(version) || !std::isfinite(version) ||
                                         version > FormatVersion))
            return false;
        // Readings of another kind of target would land on patches they do
        // not belong to: what the file says of its target must be the page's.
        if (!FitsTarget(context, file, why))
            return false;
        // The count must be the target's: the file never decides how much
        // we allocate.
        if (!file.ReadInt(TagCount, count) || count <= 0)
            return false;
        if (count != WrittenCount(context)) {
            why.kind = ImportRefusal::Kind::PatchCount;
            why.fileValue = count;
            return false;
        }
        if (!file.FindTag(TagData))
            return false;
    } else if (!file.SeekToBegin()) {
        return false;
    }

    const bool scannerSlots = context.scannerIt873 && count == kScannerIt873Lines;
    std::vector<double> read;
    try {
        // Sized from numbers already checked against the page. The scanner layout needs room for
        // 988 slots although only 963 lines are read.
        read.resize(3 * static_cast<std::size_t>(scannerSlots ? kScannerIt873Slots : count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int stored = 0;
    double triple[3];
    // Fewer lines than announced are fine, but one triple that is not finite refuses the whole
    // file.
    while (stored < count && file.ReadVector3Value(triple)) {
        if (!std::isfinite(triple[0]) || !std::isfinite(triple[1]) || !std::isfinite(triple[2]))
            return false;
        StoreReading(read.data() + 3 * static_cast<std::size_t>(stored), triple);
        ++stored;
    }
    if (stored == 0)
        return false;
    // With 900 lines read, slots 900 to 962 become unread and 963 to 987 get Lab 100, 0, 0.
    if (scannerSlots) {
        // Slots the file did not fill are unread; the layout's padding
        // slots are paper white.
        for (int p = stored; p < kScannerIt873Lines; ++p)
            SetUnread(read.data() + 3 * static_cast<std::size_t>(p));
        for (int p = kScannerIt873Lines; p < kScannerIt873Slots; ++p) {
            double* lab = read.data() + 3 * static_cast<std::size_t>(p);
            lab[0] = 100;
            lab[1] = lab[2] = 0;
        }
    } else {
        // Trimmed to the lines read, so the size of values tells the caller how many patches the
        // file held.
        read.resize(3 * static_cast<std::size_t>(stored));
    }
    values = std::move(read);
    return true;
}

} // namespace patchread
