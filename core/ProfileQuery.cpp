/*
 * Searches colour folders for profiles that match stored criteria and reports each as a
 * description and a path. The setters only record criteria; Run creates a loader, searches one
 * given folder or the XDG data folders, applies the tag filter itself and calls back for each hit.
 * The free functions supply the folder list and the description, with the file title as fallback
 * text.
 */
#include "core/ProfileQuery.h"

#include "core/EngineClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CProfileQuery::CProfileQuery() { Reset(); }
CProfileQuery::~CProfileQuery() = default;

void CProfileQuery::Reset()
{
    // With presentFields at zero no criterion is active, so a fresh query does not restrict device
    // class or colour space.
    std::memset(&m_criteria, 0, sizeof m_criteria);
    m_requiredTag = 0;
    m_folder.clear();
}

void CProfileQuery::SetCriteria(const ProfileSearchCriteria& criteria) { std::memcpy(&m_criteria, &criteria, sizeof m_criteria); }

void CProfileQuery::SetDeviceClass(std::uint32_t signature)
{
    // 0xFFFFFFFF withdraws the criterion. Only the presence bit is cleared; the old signature
    // stays in the struct.
    if (signature == 0xFFFFFFFFu) {
        m_criteria.presentFields &= ~CmsSearchBits::DeviceClass;
        return;
    }
    // The value and its bit belong together: the bit marks the field as a criterion in use.
    m_criteria.deviceClass = signature;
    m_criteria.presentFields |= CmsSearchBits::DeviceClass;
}

void CProfileQuery::SetColorSpace(std::uint32_t signature)
{
    if (signature == 0xFFFFFFFFu) {
        m_criteria.presentFields &= ~CmsSearchBits::ColorSpace;
        return;
    }
    m_criteria.colorSpace = signature;
    m_criteria.presentFields |= CmsSearchBits::ColorSpace;
}

// Zero turns the tag filter off.
void CProfileQuery::SetRequiredTag(std::uint32_t signature) { m_requiredTag = signature; }
void CProfileQuery::SetFolder(const std::string& folder) { m_folder = folder; }

// Returns 1 once a folder could be enumerated, even if nothing matched, so 0 means that no search
// took place. add runs during the search and must hold a callable; it gets the description first,
// then the path.
BOOL CProfileQuery::Run(const std::function<void(const std::string&, const std::string&)>& add)
{
    CmsPtr<ICmsProfile> loader;
    if (FAILED(CreateProfileLoader(loader.Out(), 0)) || !loader)
        return 0;
    // A folder set by the caller replaces the standard list instead of extending it.
    const std::vector<std::string> folders = m_folder.empty() ? FindColorFolders() : std::vector<std::string>{m_folder};
    BOOL searched = 0;
    for (const std::string& folder : folders) {
        const std::u16string wide = AnsiToWide(folder);
        CmsPtr<ICmsProfileSearchResult> result;
        // A folder that cannot be searched is skipped, so one missing directory does not end the
        // query.
        if (FAILED(loader->Search(&m_criteria, wide.c_str(), result.Out())) || !result)
            continue;
        CmsPtr<ICmsProfileEnum> profiles;
        if (FAILED(result->GetEnumerator(profiles.Out())) || !profiles)
            continue;
        searched = 1;
        for (;;) {
            // Declared inside the loop, so each profile is released before the next is fetched,
            // also when the tag filter skips it.
            CmsPtr<ICmsProfileObject> profile;
            std::uint32_t fetched = 0;
            if (profiles->Next(1, profile.Out(), &fetched) != S_OK || fetched != 1 || !profile)
                break;
            if (m_requiredTag) {
                std::uint32_t size = 0;
                std::uint8_t* data = nullptr;
                // Only the success of the read matters; the data is freed unread before the result
                // is tested.
                HRESULT hr = profile->ReadTag(m_requiredTag, &size, &data);
                CmsTaskFree(data);
                if (FAILED(hr))
                    continue;
            }
            std::string path;
            GetProfileFilePath(path, profile.Get());
            std::string description;
            GetProfileDescription(description, profile.Get(), path.c_str());
            // The description may be the file title; a profile that yields neither is left out.
            if (!description.empty())
                add(description, path);
        }
    }
    return searched;
}

// Fills text in both cases: 1 means it came from the profile, 0 that it is the title taken from
// path.
BOOL GetProfileDescription(std::string& text, ICmsProfileObject* profile, const char* path)
{
    text.clear();
    if (profile) {
        char16_t* wide = nullptr;
        if (SUCCEEDED(profile->GetDescription(&wide)))
            text = WideToAnsi(wide);
        CmsTaskFree(wide);
    }
    if (!text.empty())
        return 1;
    text = FileTitleOf(path ? path : "");
    return 0;
}

void FindColorFolder(std::string& folder)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute path is accepted: /srv/data gives /srv/data/icc, while a relative value
    // falls through to HOME.
    if (dataHome && *dataHome == '/') {
        folder = std::string(dataHome) + "/icc";
        return;
    }
    const char* home = std::getenv("HOME");
    folder = std::string(home && *home ? home : "") + "/.local/share/icc";
}

// Lists the user's folder first, then two per data directory in list order. With XDG_DATA_DIRS
// unset, /usr/local/share/icc and /usr/local/share/color/icc come before the /usr/share pair.
// Whether a folder exists is not tested.
std::vector<std::string> FindColorFolders()
{
    std::vector<std::string> folders;
    std::string own;
    FindColorFolder(own);
    folders.push_back(own);
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string dirs = env && *env ? env : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Relative entries are invalid in the XDG lists and ignored.
        if (!dir.empty() && dir[0] == '/') {
            // Trailing slashes go first, so that /usr/share/ and /usr/share compare equal in the
            // duplicate test below.
            while (dir.size() > 1 && dir.back() == '/')
                dir.pop_back();
            for (const char* sub : {"/icc", "/color/icc"}) {
                std::string f = dir + sub;
                if (std::find(folders.begin(), folders.end(), f) == folders.end())
                    folders.push_back(f);
            }
        }
        // Steps over the colon. At the last entry end equals the length, so start passes it and
        // the loop stops.
        start = end + 1;
    }
    return folders;
}

// Returns an empty string for a null path or a profile that does not open. A profile that opens
// without a description yields its file title.
std::string DescribeProfileForList(const char* path)
{
    CmsPtr<ICmsProfile> loader;
    if (!path || FAILED(CreateProfileLoader(loader.Out(), 0)))
        return {};
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(OpenEngineProfile(path, profile.Out(), loader.Get())))
        return {};
    std::string description;
    GetProfileDescription(description, profile.Get(), path);
    return description;
}
