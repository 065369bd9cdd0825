#include "controls/choosers/ChooserRules.h"

#include "core/EngineClient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

std::string StripLeading(const std::string& text, char c)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == c)
        ++i;
    return text.substr(i);
}

std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Iterative '*'/'?' match with one back-track point: linear in practice and
// never recursive, whatever the pattern.
bool WildMatch(const char* s, const char* p)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '?' || (*p && *p != '*' && Lower(*p) == Lower(*s))) {
            ++s;
            ++p;
        } else if (*p == '*') {
            star = p++;
            resume = s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

std::size_t NameStart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::vector<FileFilterPair> ParseFilterPairs(const std::string& filter)
{
    std::string text = filter;
    std::replace(text.begin(), text.end(), '\0', '|');
    std::vector<FileFilterPair> pairs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t bar1 = text.find('|', pos);
        if (bar1 == std::string::npos)
            break;
        std::string description = text.substr(pos, bar1 - pos);
        if (description.empty())
            break;
        const std::size_t bar2 = text.find('|', bar1 + 1);
        std::string pattern = text.substr(bar1 + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar1 - 1);
        if (pattern.empty())
            break;
        pairs.push_back({std::move(description), std::move(pattern)});
        if (bar2 == std::string::npos)
            break;
        pos = bar2 + 1;
    }
    return pairs;
}

std::string FileExtensionOf(const std::string& name)
{
    const std::size_t start = NameStart(name);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < start)
        return {};
    return name.substr(dot);
}

std::string RemoveFileExtension(const std::string& name)
{
    const std::size_t start = NameStart(name);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < start)
        return name;
    return name.substr(0, dot);
}

int SelectFilterForFileName(const std::string& fileName, const std::string& filter, std::string* defaultExt)
{
    const std::string ext = FileExtensionOf(fileName);
    if (ext.empty())
        return 0;
    const auto pairs = ParseFilterPairs(filter);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (const std::string& part : SplitAt(pairs[i].pattern, ';')) {
            if (EqualNoCase(StripLeading(part, '*'), ext)) {
                if (defaultExt)
                    *defaultExt = StripLeading(ext, '.');
                return static_cast<int>(i) + 1;
            }
        }
    }
    return 0;
}

std::string CurrentFilterPattern(const std::string& filter, int index)
{
    if (index < 1 || filter.empty())
        return {};
    const auto pairs = ParseFilterPairs(filter);
    if (static_cast<std::size_t>(index) > pairs.size())
        return {};
    std::string pattern = StripLeading(pairs[index - 1].pattern, '*');
    const std::size_t semi = pattern.find(';');
    if (semi != std::string::npos && semi != 0)
        pattern.resize(semi);
    return pattern;
}

std::string ReplaceExtensionForFilter(const std::string& name, const std::string& filter, int index,
                                      std::string& ext)
{
    ext.clear();
    const std::string pattern = CurrentFilterPattern(filter, index);
    if (pattern.empty() || pattern.find('*') != std::string::npos)
        return name;
    ext = StripLeading(pattern, '.');
    return RemoveFileExtension(name) + pattern;
}

bool IsEpsFilter(const std::string& filter, int index)
{
    if (index < 1 || filter.empty())
        return false;
    const auto pairs = ParseFilterPairs(filter);
    if (static_cast<std::size_t>(index) > pairs.size())
        return false;
    std::string pattern = pairs[index - 1].pattern;
    const std::size_t semi = pattern.find(';');
    if (semi != std::string::npos && semi != 0)
        pattern.resize(semi);
    return EqualNoCase(pattern, "*.EPS");
}

std::string CaseInsensitivePatterns(const std::string& patterns)
{
    std::string out;
    for (const std::string& part : SplitAt(patterns, ';')) {
        const std::string p = Trim(part);
        if (p.empty())
            continue;
        if (!out.empty())
            out += ';';
        if (p.find('[') != std::string::npos) {
            out += p;
            continue;
        }
        for (const char c : p) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalpha(u) && u < 0x80) {
                out += '[';
                out += static_cast<char>(std::tolower(u));
                out += static_cast<char>(std::toupper(u));
                out += ']';
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string SaveDialogPatterns(const std::string& patterns)
{
    if (patterns.find(';') == std::string::npos)
        return patterns;
    const std::string first = Trim(SplitAt(patterns, ';').front());
    const std::string folded = CaseInsensitivePatterns(patterns);
    if (first.empty() || first.find('[') != std::string::npos)
        return folded;
    return first + ';' + folded;
}

std::string SaveExtensionFor(const std::string& filter, int index, const std::string& defExt)
{
    const std::string pattern = Trim(CurrentFilterPattern(filter, index));
    // Only a concrete extension: ".icm", not ".*", ".t?f" or a bracket set.
    if (pattern.size() > 1 && pattern[0] == '.' && pattern.find_first_of("*?[];/ ") == std::string::npos)
        return pattern.substr(1);
    return StripLeading(defExt, '.');
}

bool MatchesFilePatterns(const std::string& name, const std::string& patterns)
{
    for (const std::string& part : SplitAt(patterns, ';')) {
        const std::string p = Trim(part);
        if (!p.empty() && WildMatch(name.c_str(), p.c_str()))
            return true;
    }
    return false;
}

std::vector<ChooserEntry> ListChooserFolder(const std::string& folder, const std::string& patterns,
                                            const ChooserFileTest& test, bool* ok)
{
    std::vector<ChooserEntry> folders, files;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ok)
        *ok = !ec;
    if (ec)
        return {};
    const std::string trimmed = Trim(patterns);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code statError;
        // Follows links: a link to a folder is a folder, a link to a file is
        // judged as the file.
        const fs::file_status status = entry.status(statError);
        if (statError || status.type() == fs::file_type::not_found) {
            files.push_back({std::move(name), false});
            continue;
        }
        if (fs::is_directory(status)) {
            folders.push_back({std::move(name), true});
            continue;
        }
        if (!trimmed.empty() && trimmed != "*" && trimmed != "*.*" && !MatchesFilePatterns(name, trimmed))
            continue;
        if (!fs::is_regular_file(status) || !test || test(entry.path().string()))
            files.push_back({std::move(name), false});
    }
    const auto byName = [](const ChooserEntry& a, const ChooserEntry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return folders;
}

bool LooksLikeIccProfile(const std::string& path)
{
    // O_NONBLOCK: a pipe that slipped past the caller's checks must not hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool result = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 128) {
        unsigned char head[40];
        if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head))
            result = std::memcmp(head + 36, "acsp", 4) == 0;
    }
    ::close(fd);
    return result;
}

void ProfileRuleSet::SetAcceptedClass(std::uint32_t signature, int rule)
{
    if (rule < 0 || rule >= kProfileRuleCount)
        return;
    classCheck[rule] = signature != 0;
    deviceClass[rule] = signature;
}

void ProfileRuleSet::SetRequiredTag(std::uint32_t signature, unsigned messageId, int rule)
{
    if (rule < 0 || rule >= kProfileRuleCount)
        return;
    tagCheck[rule] = signature != 0;
    requiredTag[rule] = signature;
    tagMessage[rule] = messageId;
}

void ProfileRuleSet::SetRequiredColorSpace(std::uint32_t signature, unsigned messageId, int rule)
{
    if (rule < 0 || rule >= kProfileRuleCount)
        return;
    spaceCheck[rule] = signature != 0;
    requiredSpace[rule] = signature;
    spaceMessage[rule] = messageId;
}

ProfileCheckResult CheckProfileRules(const ProfileRuleSet& rules, const IccProfileHeader& header,
                                     const std::function<bool(std::uint32_t)>& hasTag)
{
    const bool classFiltering =
        std::any_of(std::begin(rules.classCheck), std::end(rules.classCheck), [](BOOL on) { return on != 0; });
    bool matched = !classFiltering;
    for (int i = 0; i < kProfileRuleCount; ++i) {
        const bool applies = !classFiltering || (rules.classCheck[i] && (rules.deviceClass[i] == kAnyDeviceClass ||
                                                                         rules.deviceClass[i] == header.deviceClass));
        if (!applies)
            continue;
        matched = true;
        if (rules.tagCheck[i] && !(hasTag && hasTag(rules.requiredTag[i])))
            return {false, rules.tagMessage[i]};
        if (rules.spaceCheck[i] && header.colorSpace != rules.requiredSpace[i])
            return {false, rules.spaceMessage[i]};
    }
    if (!matched)
        return {false, rules.noMatchMessage};
    return {true, 0};
}

ProfileCheckResult CheckProfileFile(ICmsProfile* loader, const std::string& path, const ProfileRuleSet& rules)
{
    const ProfileCheckResult invalid{false, rules.invalidFileMessage};
    if (!loader)
        return invalid;
    CmsPtr<ICmsProfileObject> profile;
    const std::u16string wide = AnsiToWide(path);
    if (FAILED(loader->OpenProfile(wide.c_str(), profile.Out())) || !profile)
        return invalid;
    IccProfileHeader header{};
    if (FAILED(profile->GetProfileHeader(&header)))
        return invalid;
    ICmsProfileObject* object = profile.Get();
    return CheckProfileRules(rules, header, [object](std::uint32_t signature) {
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        const bool read = SUCCEEDED(object->ReadTag(signature, &size, &data));
        CmsTaskFree(data);
        return read;
    });
}
