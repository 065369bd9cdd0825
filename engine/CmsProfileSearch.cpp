/*
 * Finds ICC profile files by reading headers and hands them out as opened profile objects in
 * batches. CreateSearchResult gathers the paths once, folder by folder, through
 * FindMatchingProfiles, and freezes them in a shared constant list. The search result and its
 * enumerators hold that list together, so a later change on disk alters no list already made.
 * Profiles are opened only in Next, which is why a listed file can still drop out there.
 */
#include "engine/CmsProfileSearch.h"

#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsError.h"
#include "engine/CmsIccImage.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsText.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace cms {

namespace {

using PathList = std::shared_ptr<const std::vector<std::filesystem::path>>;

class ProfileEnum final : public CmsSingleInterface<ICmsProfileEnum, IID_ICmsProfileEnum>
{
public:
    ProfileEnum(std::shared_ptr<LcmsContext> context, PathList paths)
        : m_context(std::move(context)), m_paths(std::move(paths))
    {
    }

    HRESULT Next(std::uint32_t count, ICmsProfileObject** profiles, std::uint32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (count == 0)
            return S_OK;
        // With a count of 1 the return code alone tells whether a profile came back; larger
        // batches need fetched to report a partial fill.
        if (!profiles || (count > 1 && !fetched))
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        std::uint32_t got = 0;
        // The index moves on even when opening fails, so a bad file is not retried and takes no
        // slot. With three paths of which the second fails, a count of 2 yields the first and
        // third and returns S_OK; S_FALSE therefore means the list ran out.
        while (got < count && m_next < m_paths->size()) {
            ICmsProfileObject* p = nullptr;
            // Files that changed since the search or do not parse are skipped.
            if (SUCCEEDED(OpenProfileFile(m_context, (*m_paths)[m_next++], 0, &p, nullptr)))
                profiles[got++] = p;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }

private:
    std::shared_ptr<LcmsContext> m_context;
    PathList m_paths;
    std::mutex m_mutex;
    // Guarded by m_mutex and never rewound; starting over takes a new enumerator from
    // GetEnumerator.
    std::size_t m_next = 0;
};

class SearchResult final : public CmsSingleInterface<ICmsProfileSearchResult, IID_ICmsProfileSearchResult>
{
public:
    SearchResult(std::shared_ptr<LcmsContext> context, PathList paths)
        : m_context(std::move(context)), m_paths(std::move(paths))
    {
    }

    HRESULT GetEnumerator(ICmsProfileEnum** out) override
    {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) ProfileEnum(m_context, m_paths);
        return *out ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for a profile list");
    }

private:
    std::shared_ptr<LcmsContext> m_context;
    PathList m_paths;
};

bool IsProfileName(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".icc" || ext == ".icm";
}

} // namespace

bool HeaderMatches(const IccProfileHeader& h, const ProfileSearchCriteria* c)
{
    if (!c)
        return true;
    // A field is compared only when its bit is set in presentFields, and all the set ones must
    // match.
    if ((c->presentFields & CmsSearchBits::DeviceClass) && h.deviceClass != c->deviceClass)
        return false;
    if ((c->presentFields & CmsSearchBits::ColorSpace) && h.colorSpace != c->colorSpace)
        return false;
    // Major version and minor digit: 2.1 matches 2.1.x.
    if ((c->presentFields & CmsSearchBits::Version) && (h.version & 0xFFF00000u) != (c->version & 0xFFF00000u))
        return false;
    return true;
}

std::vector<std::filesystem::path> FindMatchingProfiles(const std::filesystem::path& folder,
                                                        const ProfileSearchCriteria* criteria)
{
    std::vector<std::filesystem::path> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
    // A folder that cannot be opened gives an empty list, and an error while advancing ends the
    // loop but keeps the names found so far.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec so that a failed status query skips one file instead of ending the
        // listing.
        std::error_code fe;
        if (IsProfileName(it->path()) && it->is_regular_file(fe))
            names.push_back(it->path());
    }
    // Directory iteration order is unspecified, so sorting makes results repeatable. The
    // comparison is case-sensitive: "B.icc" comes before "a.icc".
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    std::vector<std::filesystem::path> matches;
    for (const auto& p : names) {
        std::vector<std::uint8_t> head;
        // An ICC header is 128 bytes, so DecodeHeader is reached only with a full one.
        if (!ReadFileHead(p, 128, &head) || head.size() < 128)
            continue;
        const IccProfileHeader h = DecodeHeader(head.data());
        if (h.magic != CmsSig("acsp"))
            continue;
        if (HeaderMatches(h, criteria))
            matches.push_back(p);
    }
    return matches;
}

HRESULT CreateSearchResult(const std::shared_ptr<LcmsContext>& context, const ProfileSearchCriteria* criteria,
                           const char16_t* folder, ICmsProfileSearchResult** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<std::filesystem::path> folders;
    std::filesystem::path one;
    if (PathFromUtf16(folder, &one))
        folders.push_back(one);
    else
        folders = SystemColorFolders();
    auto paths = std::make_shared<std::vector<std::filesystem::path>>();
    // Resolved paths already listed: a file reached twice, say through a symbolic link, appears
    // once, under the path found first. Sorting is per folder, so folder order comes first in the
    // combined list.
    std::set<std::filesystem::path> seen;
    for (const auto& f : folders) {
        for (auto& p : FindMatchingProfiles(f, criteria)) {
            std::error_code ec;
            auto canonical = std::filesystem::weakly_canonical(p, ec);
            if (ec)
                canonical = p;
            if (seen.insert(canonical).second)
                paths->push_back(std::move(p));
        }
    }
    *out = new (std::nothrow) SearchResult(context, std::move(paths));
    return *out ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for a search result");
}

} // namespace cms
