#pragma once
// The decisions behind the file and profile choosers, kept free of wx so they
// run headless and in benchmarks: filter strings and their patterns, which
// files of a folder a chooser lists, and the profile acceptance rules of the
// profile-checking open dialog.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- filter strings ---------------------------------------------------------
// Filters come in the "description|patterns|...|" form the message services
// build (a NUL may stand for '|'). Pairs are counted from 1; the walk stops at
// the first pair whose description is empty or whose pattern is missing.
struct FileFilterPair
{
    std::string description;
    std::string pattern;
};
std::vector<FileFilterPair> ParseFilterPairs(const std::string& filter);

// The extension of a file name with its dot ("" when there is none); the
// folder part is ignored.
std::string FileExtensionOf(const std::string& name);
// name without its extension (folders stay).
std::string RemoveFileExtension(const std::string& name);

// The pair number (1-based) whose pattern list holds the extension of
// fileName, 0 when none does. Each ';'-separated pattern loses its leading
// '*' characters only, so "*.tif; *.tiff" matches ".tif" but not ".tiff".
// defaultExt (optional) receives the extension without leading dots.
int SelectFilterForFileName(const std::string& fileName, const std::string& filter, std::string* defaultExt = nullptr);

// The first pattern of pair index (1-based) with its leading '*' characters
// removed and cut before a ';' that is not its first character; "" when the
// index is outside the filter.
std::string CurrentFilterPattern(const std::string& filter, int index);

// The name with its extension replaced by the pattern of pair index; ext gets
// the pattern without leading dots. Without an index or filter, or when the
// pattern still holds a '*' ("*.*"), the name comes back unchanged and ext
// is empty.
std::string ReplaceExtensionForFilter(const std::string& name, const std::string& filter, int index,
                                      std::string& ext);

// Whether pair index is the EPS type (its first pattern is "*.EPS", any case),
// for which profiles cannot be embedded.
bool IsEpsFilter(const std::string& filter, int index);

// Whether a file name matches a ';'-separated list of shell patterns ('*'
// and '?'), without regard to case; blanks around patterns are ignored.
bool MatchesFilePatterns(const std::string& name, const std::string& patterns);

// The same ';'-separated patterns in a form that matches without regard to
// case where matching is case-sensitive (the native file chooser):
// "*.icc" becomes "*.[iI][cC][cC]". Patterns with '[' are left as they are.
std::string CaseInsensitivePatterns(const std::string& patterns);

// The patterns of a save dialog's type as the native chooser gets them. The
// chooser takes a type's first pattern as the extension of the name it
// shows, so the plain first pattern leads and the case-free forms after it
// only filter: "*.icm;*.ICM" becomes "*.icm;*.[iI][cC][mM]". A single
// pattern stays as it is.
std::string SaveDialogPatterns(const std::string& patterns);

// The extension (without dot) a save dialog gives a name that has none: the
// plain first pattern of type index when it names one ("*.icm" gives "icm"),
// else defExt without leading dots; "" when neither does.
std::string SaveExtensionFor(const std::string& filter, int index, const std::string& defExt);

// ---- folder listings --------------------------------------------------------
struct ChooserEntry
{
    std::string name;
    bool isFolder = false;
};

// Decides for one file (full path) whether it is listed.
using ChooserFileTest = std::function<bool(const std::string& path)>;

// The entries of a folder a chooser shows, folders first, each group sorted
// by name. Folders (links to folders included) always stay; files that match
// patterns (empty: every file) are offered to test (none: every file stays).
// Entries whose status cannot be read, and anything that is neither a folder
// nor a regular file (pipes, sockets, devices), stay without being offered:
// the test never opens them. Names starting with '.' are hidden. An
// unreadable folder gives an empty list and ok = false.
std::vector<ChooserEntry> ListChooserFolder(const std::string& folder, const std::string& patterns,
                                            const ChooserFileTest& test, bool* ok = nullptr);

// A cheap look at the first 128 bytes: big enough and 'acsp' at offset 36.
// Files failing it cannot open as profiles, so the engine need not see them.
bool LooksLikeIccProfile(const std::string& path);

// ---- profile acceptance rules -----------------------------------------------
inline constexpr int kProfileRuleCount = 4;
inline constexpr std::uint32_t kAnyDeviceClass = 0xFFFFFFFFu;

// Up to four rules, each with an optional device class, required tag and
// required data colour space; messages are string-table ids whose text has
// one "%s" for the file name. Rule numbers outside 0..3 are ignored.
struct ProfileRuleSet
{
    unsigned invalidFileMessage = 0;
    BOOL classCheck[kProfileRuleCount] = {};
    std::uint32_t deviceClass[kProfileRuleCount] = {};
    unsigned noMatchMessage = 0;
    BOOL tagCheck[kProfileRuleCount] = {};
    std::uint32_t requiredTag[kProfileRuleCount] = {};
    unsigned tagMessage[kProfileRuleCount] = {};
    BOOL spaceCheck[kProfileRuleCount] = {};
    std::uint32_t requiredSpace[kProfileRuleCount] = {};
    unsigned spaceMessage[kProfileRuleCount] = {};

    void SetAcceptedClass(std::uint32_t signature, int rule);
    void SetRequiredTag(std::uint32_t signature, unsigned messageId, int rule);
    void SetRequiredColorSpace(std::uint32_t signature, unsigned messageId, int rule);
};

struct ProfileCheckResult
{
    bool accepted = false;
    unsigned messageId = 0; // the message to show when not accepted (0: none set)
};

// Applies the rules to an opened profile's header; hasTag answers whether the
// profile can give a tag. The first failing check in rule order decides.
ProfileCheckResult CheckProfileRules(const ProfileRuleSet& rules, const IccProfileHeader& header,
                                     const std::function<bool(std::uint32_t)>& hasTag);

// Opens path through loader (plain open), reads the header and applies the
// rules; a required tag must be readable. No loader, a file that does not
// open or a header that cannot be read give the invalid-file message: without
// an engine nothing can be checked, so nothing is accepted.
ProfileCheckResult CheckProfileFile(ICmsProfile* loader, const std::string& path, const ProfileRuleSet& rules);
