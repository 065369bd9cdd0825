/*
 * Decides for each file whether the open dialog lists it, by opening it as a profile. OnInitDialog
 * prepares the start folder and the loader, which CallFilter and OpenProfile need before they can
 * say yes. CallFilter then goes from the cheap file check to opening the profile and reading its
 * header, and leaves the last word to the profile callback.
 */
#include "controls/choosers/FilterProfileDlg.h"

#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"

#include <filesystem>

CFilterProfileDlg::CFilterProfileDlg(BOOL openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                                     const char* filter, wxWindow* parent)
    : CFilterFileDlg(openFileDialog, defExt, fileName, flags, filter, parent)
{
}

CFilterProfileDlg::~CFilterProfileDlg() = default;

BOOL CFilterProfileDlg::OnInitDialog()
{
    CFilterFileDlg::OnInitDialog();
    // Without a folder of the caller's, profiles are looked for in the
    // user's profile folder (made when missing).
    if (m_ofn.initialDir.empty() && !std::filesystem::path(m_ofn.fileName).has_parent_path()) {
        wxString folder;
        GetIcmDirectory(folder);
        m_ofn.initialDir = std::string(folder.utf8_str());
    }
    // A loader from an earlier run is kept. The dialog still opens without one, but CallFilter
    // then turns every file away.
    if (!m_loader && FAILED(CreateProfileLoader(m_loader.Out(), 0)))
        m_loader.Reset();
    return TRUE;
}

// Drops the plain file callback, which the CallFilter of this class does not consult.
void CFilterProfileDlg::SetFilterCallback(FileFilterProc, int) {}

void CFilterProfileDlg::SetProfileCallback(ProfileFilterProc proc, int userValue)
{
    m_profileProc = proc;
    m_profileUserValue = userValue;
}

BOOL CFilterProfileDlg::CallProfileCallback(const char* path, ICmsProfileObject* profile,
                                            const IccProfileHeader* header)
{
    // A non-zero answer, even -1, becomes TRUE.
    return m_profileProc ? (m_profileProc(path, profile, header, m_profileUserValue) != 0) : TRUE;
}

BOOL CFilterProfileDlg::OpenProfile(const char* path, ICmsProfileObject** profile, IccProfileHeader* header)
{
    if (!profile)
        return FALSE;
    *profile = nullptr;
    if (!m_loader || !path)
        return FALSE;
    const std::u16string wide = AnsiToWide(std::string(path));
    if (FAILED(m_loader->OpenProfileEx(wide.c_str(), profile, kCmsOpenReadOnly)) || !*profile)
        return FALSE;
    if (header && FAILED((*profile)->GetProfileHeader(header)))
        return FALSE;
    return TRUE;
}

BOOL CFilterProfileDlg::CallFilter(const char* path)
{
    if (!m_loader || !path)
        return FALSE;
    // Pictures and other files in a profile folder are turned away without
    // bothering the engine.
    if (!LooksLikeIccProfile(path))
        return FALSE;
    // Also holds an object that was opened before its header read failed, so OpenProfile's FALSE
    // does not leave it without an owner.
    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    const BOOL opened = OpenProfile(path, profile.Out(), &header);
    return opened ? CallProfileCallback(path, profile.Get(), &header) : FALSE;
}
