/*
 * Runs the save dialog for a new profile and turns the filter picked there into a profile version.
 * The choice is written only after OK, so a cancel leaves it untouched.
 */
#include "wizard/ProfileSaveDialog.h"
#include "wizard/WizardStringIds.h"

#include "controls/choosers/FileDialog.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

#include <string>

bool AskProfileSavePath(wxWindow* parent, unsigned version2FilterId, unsigned version4FilterId,
                        const wxString& patterns, unsigned defaultNameId, ProfileSaveChoice* choice)
{
    wxString folder;
    GetIcmDirectory(folder);
    // A failed change is reported but does not stop the save: the dialog still opens.
    if (!ChangeToFolder(folder))
        ShowMessageId(IDS_NO_ICM_FOLDER, std::string(folder.utf8_str()).c_str());
    wxString filter;
    AppendFilterFromId(filter, version2FilterId, patterns);
    AppendFilterFromId(filter, version4FilterId, patterns);
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    const std::string name(LoadStringResource(defaultNameId).utf8_str());
    const std::string filterText(filter.utf8_str());
    CFileDialog dlg(FALSE, "icm", name.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filterText.c_str(), parent);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    if (dlg.DoModal() != IDOK)
        return false;
    if (choice) {
        // The filter index counts from 1 in the order appended above: 2 is version 4, while 1 and
        // the all-files entry, 3, give version 2.
        choice->version = dlg.m_ofn.nFilterIndex == 2 ? 0x04000000u : 0x02000000u;
        choice->path = wxString::FromUTF8(dlg.GetPathName());
    }
    return true;
}
