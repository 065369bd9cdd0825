/*
 * Lets the user choose default RGB, CMYK and Lab profiles from three drop-down lists. The
 * constructor loads the dialog, turns resource names into numeric ids, looks up the lists by those
 * ids and then calls OnInitDialog, which fills them and selects the shell's current defaults. Each
 * scanned list item carries its profile path as a tag, and OnOK passes the selected tags back to
 * the shell. The steps depend on that order, since a list that has not been looked up yet would be
 * skipped as null.
 */
#include "printer/ProfilePrefs.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/Shell.h"
#include "controls/TComboBox.h"
#include "core/EngineClient.h"
#include "core/ProfileQuery.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "engine/CmsDefaultProfiles.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The installed profiles of a colour space and device classes: every
// version-2 profile, the 2.1 ones first (an exact 2.0 search would miss the
// 2.x profiles distributions install). The engine's own profile of the
// space comes last.
void FillList(CTComboBox* combo, std::uint32_t space, std::initializer_list<std::uint32_t> classes)
{
    if (!combo)
        return;
    combo->Clear();
    std::vector<std::pair<std::string, std::string>> found;
    // Shared by the searches of all classes, so a file reported more than once is listed once. The
    // key is the path: two files with the same description both stay.
    std::set<std::string> seen;
    for (std::uint32_t deviceClass : classes) {
        ProfileSearchCriteria criteria{};
        criteria.deviceClass = deviceClass;
        criteria.colorSpace = space;
        criteria.presentFields = CmsSearchBits::DeviceClass | CmsSearchBits::ColorSpace;
        CProfileQuery query;
        query.SetCriteria(criteria);
        query.SetFolder(std::string()); // the user's and the system's folders
        query.Run([&](const std::string& description, const std::string& path) {
            if (seen.insert(path).second)
                found.emplace_back(description, path);
        });
    }
    std::vector<std::pair<std::string, std::string>> first, rest;
    for (auto& f : found) {
        // The top byte of the version is the major number and the next four bits the minor one.
        // 0x02100000 goes to the first list, 0x02400000 has major 2 but fails the masked
        // comparison and goes to the rest, and 0x04200000 is skipped. A file whose header cannot
        // be read is skipped too.
        IccProfileHeader header{};
        if (FAILED(ReadProfileHeader(f.second.c_str(), &header)) || (header.version >> 24) != 2)
            continue;
        ((header.version & 0xFFF00000u) == 0x02100000u ? first : rest).push_back(std::move(f));
    }
    for (const auto* list : {&first, &rest})
        for (const auto& f : *list)
            combo->AddTaggedString(f.first.c_str(), f.second.c_str());
    // If the engine's profile cannot be provided, the list simply ends with the installed ones.
    std::filesystem::path engine;
    std::string why;
    if (cms::EnsureEngineProfile(space, &engine, &why))
        AddProfileToCombo(*combo, engine.string().c_str());
}

void SelectCurrent(CTComboBox* combo, const wxString& current)
{
    if (!combo)
        return;
    // With no default stored, the list keeps whatever selection it has. Otherwise the index
    // returned for the path is selected, and a negative one leaves the selection alone.
    if (!current.empty()) {
        const std::string path = WxToUtf8(current);
        const int index = AddProfileToCombo(*combo, path.c_str());
        if (index >= 0)
            combo->SetSelection(index);
    }
    // GTK sizes the drop-down list to its widest item by itself.
}

} // namespace

CProfilePrefs::CProfilePrefs(wxWindow* parent)
{
    // Silences wxWidgets' log messages until the constructor returns, so a failed resource load
    // falls through to Create without a message box. That plain dialog has no controls from the
    // resource; the three list pointers then stay null, which the code below tolerates.
    wxLogNull quiet;
    if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_DEFAULT_PROFILES"))
        Create(parent, IDD_DEFAULT_PROFILES, LoadStringResource(IDD_DEFAULT_PROFILES));
    const struct
    {
        const char* name;
        int id;
    } ids[] = {{"IDC_DEFPROF_TEXT", IDC_DEFPROF_TEXT},       {"IDC_DEFPROF_RGB_LABEL", IDC_DEFPROF_RGB_LABEL},
               {"IDC_DEFPROF_CMYK_LABEL", IDC_DEFPROF_CMYK_LABEL}, {"IDC_DEFPROF_LAB_LABEL", IDC_DEFPROF_LAB_LABEL},
               {"IDC_DEFPROF_RGB", IDC_DEFPROF_RGB},         {"IDC_DEFPROF_CMYK", IDC_DEFPROF_CMYK},
               {"IDC_DEFPROF_LAB", IDC_DEFPROF_LAB}};
    // XRC gives named controls ids of its own choosing. The numeric ids must be set here before
    // the lookups by id below and in OnInitDialog can find anything.
    for (const auto& n : ids)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    m_rgbCombo = dynamic_cast<CTComboBox*>(FindWindow(IDC_DEFPROF_RGB));
    m_cmykCombo = dynamic_cast<CTComboBox*>(FindWindow(IDC_DEFPROF_CMYK));
    m_labCombo = dynamic_cast<CTComboBox*>(FindWindow(IDC_DEFPROF_LAB));
    Bind(wxEVT_BUTTON, &CProfilePrefs::OnOK, this, wxID_OK);
    OnInitDialog();
    if (!GetSizer())
        Fit();
    CentreOnParent();
}

bool CProfilePrefs::OnInitDialog()
{
    SetTitle(LoadStringResource(IDD_DEFAULT_PROFILES));
    for (int id : {IDC_DEFPROF_TEXT, IDC_DEFPROF_RGB_LABEL, IDC_DEFPROF_CMYK_LABEL, IDC_DEFPROF_LAB_LABEL})
        SetDlgItemTextId(this, id, static_cast<unsigned>(id));
    if (wxWindow* cancel = FindWindow(wxID_CANCEL))
        cancel->SetLabel(LoadStringResource(IDS_CANCEL_BUTTON));
    // The device classes differ by space: RGB takes scanner, monitor and printer profiles, CMYK
    // leaves out monitors, and Lab takes colour space profiles alone.
    FillList(m_rgbCombo, CmsSignature::RGB,
             {CmsSignature::Scanner, CmsSignature::Monitor, CmsSignature::Printer});
    FillList(m_cmykCombo, CmsSignature::CMYK, {CmsSignature::Scanner, CmsSignature::Printer});
    FillList(m_labCombo, CmsSignature::Lab, {CmsSignature::ColorSpace});
    // Selecting has to follow filling, because FillList clears the list and the selection with it.
    if (CShell* shell = GetShell()) {
        SelectCurrent(m_rgbCombo, shell->GetDefRGBProfile());
        SelectCurrent(m_cmykCombo, shell->GetDefCMYKProfile());
        SelectCurrent(m_labCombo, shell->GetDefLABProfile());
    }
    return true;
}

void CProfilePrefs::OnOK(wxCommandEvent&)
{
    if (CShell* shell = GetShell()) {
        // A list that is missing from the dialog stores an empty path, which replaces the previous
        // default.
        shell->SetDefRGBProfile(m_rgbCombo ? m_rgbCombo->GetSelectedTag() : wxString());
        shell->SetDefCMYKProfile(m_cmykCombo ? m_cmykCombo->GetSelectedTag() : wxString());
        shell->SetDefLABProfile(m_labCombo ? m_labCombo->GetSelectedTag() : wxString());
    }
    // The event is not skipped, so this call is what closes the dialog; its code is what Run
    // compares with.
    EndModal(wxID_OK);
}

bool CProfilePrefs::Run(wxWindow* parent)
{
    CProfilePrefs dlg(parent);
    return dlg.ShowModal() == wxID_OK;
}
