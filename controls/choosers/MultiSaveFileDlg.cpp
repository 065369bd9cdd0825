/*
 * Matches the type to the name once before the dialog runs and the name to the type at each later
 * type change, both through the shared chooser rules applied to m_ofn's filter string.
 */
#include "controls/choosers/MultiSaveFileDlg.h"

#include "controls/choosers/ChooserRules.h"

#include <filesystem>

CMultiSaveFileDlg::CMultiSaveFileDlg(BOOL openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                                     const char* filter, wxWindow* parent)
    : CFileDialog(openFileDialog, defExt, fileName, flags, filter, parent)
{
}

void CMultiSaveFileDlg::SelectFilterForFileName()
{
    std::string ext;
    const int index = ::SelectFilterForFileName(m_ofn.fileName, m_ofn.filter, &ext);
    if (index > 0) {
        m_ofn.nFilterIndex = index;
        m_ofn.defExt = ext;
    }
}

std::string CMultiSaveFileDlg::ReplaceExtensionForFilter(const std::string& name, std::string& ext) const
{
    // The leading :: reaches the shared rule; the bare name would find this member instead.
    return ::ReplaceExtensionForFilter(name, m_ofn.filter, m_ofn.nFilterIndex, ext);
}

int CMultiSaveFileDlg::DoModal()
{
    SelectFilterForFileName();
    m_ofn.Flags |= OFN_EXPLORER;
    return CFileDialog::DoModal();
}

void CMultiSaveFileDlg::OnTypeChange()
{
    CFileDialog::OnTypeChange();
    std::string ext;
    const std::string current = GetDialogFileName();
    // The rule sees the bare name without its folder, and an unchanged name is not written back to
    // the dialog.
    const std::string name = std::filesystem::path(current).filename().string();
    const std::string replaced = ReplaceExtensionForFilter(name, ext);
    if (replaced != name)
        SetDialogFileName(replaced);
    if (!ext.empty())
        m_ofn.defExt = ext;
}
