/*
 * Vets the chosen file when the user confirms it: OnInitDialog tries to make the loader,
 * OnFileNameOK runs the file through CheckProfileFile with the caller's rules, and OnDestroy gives
 * the loader up.
 */
#include "controls/choosers/ProfileFileDlg.h"

#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"

#include <filesystem>

CProfileFileDlg::CProfileFileDlg(BOOL openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                                 const char* filter, wxWindow* parent)
    : CFileDialog(openFileDialog, defExt, fileName, flags, filter, parent)
{
}

CProfileFileDlg::~CProfileFileDlg() = default;

BOOL CProfileFileDlg::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    // Without a folder of the caller's, profiles are looked for in the
    // user's profile folder (made when missing).
    if (m_ofn.initialDir.empty() && !std::filesystem::path(m_ofn.fileName).has_parent_path()) {
        // Reached for a bare "a.icc" but not for "sub/a.icc", whose parent path counts as the
        // caller's folder.
        wxString folder;
        GetIcmDirectory(folder);
        m_ofn.initialDir = std::string(folder.utf8_str());
    }
    if (!m_loader && FAILED(CreateProfileLoader(m_loader.Out(), 0)))
        m_loader.Reset();
    return TRUE;
}

BOOL CProfileFileDlg::OnFileNameOK()
{
    const std::string path = GetPathName();
    const ProfileCheckResult result = CheckProfileFile(m_loader.Get(), path, m_rules);
    if (result.accepted)
        return 0;
    // With message id 0 the file is refused without a word.
    if (result.messageId != 0) {
        const std::string name = GetFileName();
        ShowMessageId(result.messageId, name.c_str());
    }
    return 1;
}

void CProfileFileDlg::OnDestroy()
{
    // The rules stay, and a later OnInitDialog makes a new loader because this one is null.
    m_loader.Reset();
    CFileDialog::OnDestroy();
}
