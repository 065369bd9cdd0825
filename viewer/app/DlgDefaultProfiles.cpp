/*
 * Fills three drop-down lists with the RGB, CMYK and Lab profiles found in the colour folder and
 * preselects the application's current defaults. The constructor does the reading and
 * TransferDataFromWindow the writing. Both rely on one slot order in m_lists: 0 is RGB, 1 is CMYK,
 * 2 is Lab.
 */
#include "viewer/app/DlgDefaultProfiles.h"

#include "controls/TComboBox.h"
#include "core/ProfileQuery.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsTypes.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/ViewerIds.h"

#include <wx/xrc/xmlres.h>

#include <initializer_list>

CDlgDefaultProfiles::CDlgDefaultProfiles(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_DEFAULT_PROFILES");
    SetTitle(LoadStringResource(IDS_DEFPROF_CAPTION));
    // The label texts must keep the string ids that directly follow the caption's.
    SetDialogItemText(this, "IDC_RGB_LABEL", IDS_DEFPROF_CAPTION + 1);
    SetDialogItemText(this, "IDC_CMYK_LABEL", IDS_DEFPROF_CAPTION + 2);
    SetDialogItemText(this, "IDC_LAB_LABEL", IDS_DEFPROF_CAPTION + 3);
    m_lists[0] = XRCCTRL(*this, "IDC_DEF_RGB", CTComboBox);
    m_lists[1] = XRCCTRL(*this, "IDC_DEF_CMYK", CTComboBox);
    m_lists[2] = XRCCTRL(*this, "IDC_DEF_LAB", CTComboBox);
    wxString folder;
    GetIcmDirectory(folder);
    const std::string dir(folder.utf8_str());
    CTessmarApp* app = GetTessmarApp();
    // Rows stand in the order of m_lists, because the loop below pairs list and row by the same
    // index.
    const struct
    {
        std::uint32_t space;
        std::initializer_list<std::uint32_t> classes;
        wxString current;
    } lists[] = {
        {CmsSig("RGB "), {CmsSig("scnr"), CmsSig("mntr"), CmsSig("prtr")}, app ? app->m_defRGBProfile : wxString()},
        {CmsSig("CMYK"), {CmsSig("scnr"), CmsSig("prtr")}, app ? app->m_defCMYKProfile : wxString()},
        {CmsSig("Lab "), {CmsSig("spac")}, app ? app->m_defLabProfile : wxString()},
    };
    for (int n = 0; n < 3; ++n) {
        CTComboBox* combo = m_lists[n];
        combo->Clear();
        // The criteria hold a single device class, so each class needs its own search. The results
        // add up in the list, which is cleared only once, before the first search.
        for (std::uint32_t deviceClass : lists[n].classes) {
            ProfileSearchCriteria criteria{};
            criteria.deviceClass = deviceClass;
            criteria.colorSpace = lists[n].space;
            criteria.presentFields = CmsSearchBits::DeviceClass | CmsSearchBits::ColorSpace;
            FillProfileCombo(*combo, criteria, dir);
        }
        // An empty path means no default is set, and a negative index leaves the list without a
        // selection made here.
        if (!lists[n].current.empty()) {
            const std::string path(lists[n].current.utf8_str());
            const int index = AddProfileToCombo(*combo, path.c_str());
            if (index >= 0)
                combo->SetSelection(index);
        }
        // GTK sizes the drop-down list to its widest entry by itself.
    }
}

bool CDlgDefaultProfiles::TransferDataFromWindow()
{
    // Without an application object nothing is stored, yet the dialog may still close.
    if (CTessmarApp* app = GetTessmarApp()) {
        app->m_defRGBProfile = m_lists[0]->GetSelectedTag();
        app->m_defCMYKProfile = m_lists[1]->GetSelectedTag();
        app->m_defLabProfile = m_lists[2]->GetSelectedTag();
    }
    return true;
}
