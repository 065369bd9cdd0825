/*
 * Lets the user pick a source profile that suits the image's colour space and a printer profile,
 * then ends with OK once the needed choices are made. Preset paths are stored before the dialog
 * opens; its init event fills each combo and selects the preset. Every combo entry carries a path
 * as its tag, except the one that opens a file chooser. A change handler turns the tag or the
 * chosen file into sourcePath or printerPath, which hold the actual choice, then rewrites the line
 * under the combo, and that step also refreshes the OK button.
 */
#include "editor/SelectProfilesDlg.h"

#include "controls/TComboBox.h"
#include "controls/choosers/ProfileFileDlg.h"
#include "core/EngineClient.h"
#include "core/ProfileQuery.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "editor/TweakEditor.h"
#include "editor/TweakWaitCursor.h"
#include "engine/CmsTypes.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

// Named, so that the unity build keeps these apart from other files'.
namespace selectprofiles {
namespace {

constexpr unsigned IDS_PROFILE_NOT_EDITABLE = 5544;
constexpr unsigned IDS_LAB_IMAGE = 5571;
constexpr unsigned IDS_NOT_A_SOURCE_PROFILE = 5591;
constexpr unsigned IDS_LOAD_PROFILE = 5593;
constexpr unsigned IDS_NONE_SELECTED = 5594;
constexpr unsigned IDS_EMBEDDED_IN_IMAGE = 5595;
constexpr unsigned IDS_NOT_A_PROFILE = 5596;
constexpr unsigned IDS_NOT_OUTPUT_PROFILE = 5597;
constexpr unsigned IDS_NOT_RGB_PROFILE = 5598;
constexpr unsigned IDS_NOT_CMYK_PROFILE = 5599;
constexpr unsigned IDS_NOT_LAB_PROFILE = 5600;
constexpr unsigned IDS_NO_SOURCE_NEEDED = 5601;
constexpr unsigned IDS_NOT_OUTPUT_OR_LINK = 5614;

// File-must-exist, path-must-exist and hide-read-only.
constexpr unsigned kBrowseFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

struct NamedId
{
    const char* name;
    int id;
};

// The XML resource gives controls names, while the code looks them up and binds by number; this
// table joins the two. A control left out here keeps a number the lookups by IDC value won't find.
constexpr NamedId kControlNames[] = {
    {"IDC_SELPROF_SOURCE_GROUP", IDC_SELPROF_SOURCE_GROUP},
    {"IDC_SELPROF_SOURCE_TEXT", IDC_SELPROF_SOURCE_TEXT},
    {"IDC_SELPROF_SOURCE_COMBO", IDC_SELPROF_SOURCE_COMBO},
    {"IDC_SELPROF_SOURCE_FILE", IDC_SELPROF_SOURCE_FILE},
    {"IDC_SELPROF_PRINTER_GROUP", IDC_SELPROF_PRINTER_GROUP},
    {"IDC_SELPROF_PRINTER_TEXT", IDC_SELPROF_PRINTER_TEXT},
    {"IDC_SELPROF_PRINTER_COMBO", IDC_SELPROF_PRINTER_COMBO},
    {"IDC_SELPROF_PRINTER_FILE", IDC_SELPROF_PRINTER_FILE},
};

// The editor's settings the lists and choosers follow; defaults without an
// editor.
struct EditorRules
{
    std::string profileFolder;
    bool allowLinks = false;
    // Starts strict: with no editor, only printer profiles that have the Devs tag are offered.
    bool requireDevs = true;
};

// Copies the settings afresh on every call and keeps no pointer to the editor, so a list or
// chooser follows the editor that is current at that moment.
EditorRules CurrentRules()
{
    EditorRules rules;
    if (const CTweakEditor* editor = GetCurrentTweakEditor()) {
        rules.profileFolder = WxToUtf8(editor->m_strProfileFolder);
        rules.allowLinks = editor->m_bAllowLinkProfiles != 0;
        rules.requireDevs = editor->m_bRequireDevsTag != 0;
    }
    return rules;
}

std::string IcmFilter() { return WxToUtf8(IcmAndAllFilesFilter()); }

std::string LoadProfileText() { return WxToUtf8(LoadStringResource(IDS_LOAD_PROFILE)); }

// Does nothing when the control is absent, as in the bare dialog the constructor falls back on.
void SetText(wxWindow* dialog, int id, const wxString& text)
{
    if (wxWindow* w = dialog->FindWindow(id))
        w->SetLabel(text);
}

} // namespace
} // namespace selectprofiles

namespace sp = selectprofiles;

// When the resource can't be loaded, an empty dialog is created instead and the load errors stay
// silent. The combo and button pointers are then null, which is why the methods below test them.
CSelectProfilesDlg::CSelectProfilesDlg(int templateId, wxWindow* parent, std::uint32_t colorSpace)
    : imageColorSpace(colorSpace)
{
    {
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_SELECT_PROFILES"))
            Create(parent, templateId, "Select Color Profiles", wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    }
    // Must come before the lookups and Bind calls below, since those go by the numbers assigned
    // here.
    for (const sp::NamedId& n : sp::kControlNames)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    m_ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
    m_sourceCombo = dynamic_cast<CTComboBox*>(FindWindow(IDC_SELPROF_SOURCE_COMBO));
    m_printerCombo = dynamic_cast<CTComboBox*>(FindWindow(IDC_SELPROF_PRINTER_COMBO));
    Bind(wxEVT_INIT_DIALOG, &CSelectProfilesDlg::OnInit, this);
    Bind(wxEVT_COMBOBOX, &CSelectProfilesDlg::OnSourceChanged, this, IDC_SELPROF_SOURCE_COMBO);
    Bind(wxEVT_COMBOBOX, &CSelectProfilesDlg::OnPrinterChanged, this, IDC_SELPROF_PRINTER_COMBO);
    Bind(wxEVT_BUTTON, &CSelectProfilesDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_CHAR_HOOK, &CSelectProfilesDlg::OnCharHook, this);
    CentreOnParent();
}

CSelectProfilesDlg::~CSelectProfilesDlg() = default;

// Only stores the paths; OnInit is what reads them, so call this before the dialog is shown.
void CSelectProfilesDlg::SetProfilePaths(const wxString& source, const wxString& printer)
{
    presetSourcePath = source;
    presetPrinterPath = printer;
}

bool CSelectProfilesDlg::IsLabImage() const { return imageColorSpace == CmsSignature::Lab; }

void CSelectProfilesDlg::OnInit(wxInitDialogEvent& event)
{
    event.Skip();
    // The label's initial text serves as the prefix for both file lines. It has to be read here,
    // before WriteSourceLine overwrites that label.
    const wxWindow* line = FindWindow(IDC_SELPROF_SOURCE_FILE);
    filePrefix = line ? line->GetLabel() : wxString("File: ");
    CTweakWaitCursor wait;
    // Each list is filled before its preset is selected, because filling clears the combo and
    // would lose the selection.
    FillSourceList();
    SelectPath(m_sourceCombo, sourcePath, presetSourcePath);
    WriteSourceLine();
    FillPrinterList();
    SelectPath(m_printerCombo, printerPath, presetPrinterPath);
    WritePrinterLine();
}

// A Lab image needs no source: the combo is disabled with one entry whose tag is empty, and
// sourcePath is left alone. For other images the query lists profiles of the image's colour space.
void CSelectProfilesDlg::FillSourceList()
{
    if (!m_sourceCombo)
        return;
    m_sourceCombo->Clear();
    if (IsLabImage()) {
        m_sourceCombo->Disable();
        const std::string lab = WxToUtf8(LoadStringResource(sp::IDS_LAB_IMAGE));
        m_sourceCombo->SetSelection(m_sourceCombo->AddTaggedString(lab.c_str(), ""));
        return;
    }
    m_sourceCombo->Enable();
    CProfileQuery query;
    query.SetFolder(sp::CurrentRules().profileFolder);
    query.SetColorSpace(imageColorSpace);
    query.FillCombo(*m_sourceCombo);
    // Inserted after the query has filled the combo, so that the load entry stands at the top, at
    // index 0.
    m_sourceCombo->InsertTaggedString(0, sp::LoadProfileText().c_str(), kSelectProfilesLoadTag);
}

// The query asks for printer profiles only, even when links are allowed; a link picked in
// BrowsePrinter gets its entry through SelectPath.
void CSelectProfilesDlg::FillPrinterList()
{
    if (!m_printerCombo)
        return;
    m_printerCombo->Clear();
    const sp::EditorRules rules = sp::CurrentRules();
    CProfileQuery query;
    query.SetFolder(rules.profileFolder);
    query.SetDeviceClass(CmsSignature::Printer);
    if (rules.requireDevs)
        query.SetRequiredTag(CmsSignature::DevsTag);
    query.FillCombo(*m_printerCombo);
    m_printerCombo->InsertTaggedString(0, sp::LoadProfileText().c_str(), kSelectProfilesLoadTag);
}

// Makes the combo show path and records it in choice. An empty path clears both. A path not yet
// listed is added under its description; if it has none, or can't be added, choice keeps its old
// value. So choice takes a new path only once the combo has an entry for it.
void CSelectProfilesDlg::SelectPath(CTComboBox* combo, wxString& choice, const wxString& path)
{
    // Keeps the single Lab entry selected; an empty preset would otherwise deselect it.
    if (combo == m_sourceCombo && IsLabImage())
        return;
    if (path.empty()) {
        if (combo)
            combo->SetSelection(wxNOT_FOUND);
        choice.clear();
        return;
    }
    if (!combo)
        return;
    // Paths are told apart exactly: on this system their case matters.
    const std::string utf8 = WxToUtf8(path);
    int index = combo->FindTag(utf8.c_str(), true);
    if (index < 0) {
        const std::string description = DescribeProfileForList(utf8.c_str());
        if (description.empty())
            return;
        index = combo->AddTaggedString(description.c_str(), utf8.c_str());
        if (index < 0)
            return;
    }
    if (combo->GetSelection() != index)
        combo->SetSelection(index);
    choice = path;
}

// Reads just the header; an empty path or a failed read counts as invalid. For an RGB image, an
// RGB monitor or printer profile passes, a CMYK printer profile fails on colour space, and a link
// with RGB input fails on class although its colour space matches.
bool CSelectProfilesDlg::IsValidSource(const wxString& path) const
{
    IccProfileHeader header {};
    if (path.empty() || FAILED(ReadProfileHeader(WxToUtf8(path).c_str(), &header)))
        return false;
    return header.colorSpace == imageColorSpace && header.deviceClass != CmsSignature::Abstract &&
           header.deviceClass != CmsSignature::Link && header.deviceClass != CmsSignature::NamedColor;
}

// A listed entry is checked again because SelectPath can add a preset path without this test. On
// refusal or a cancelled chooser the previous path is selected again, so the combo doesn't stay on
// the refused or load entry; if there was none, the selection is cleared.
void CSelectProfilesDlg::OnSourceChanged(wxCommandEvent&)
{
    if (!m_sourceCombo || IsLabImage())
        return;
    const wxString previous = sourcePath;
    const wxString tag = m_sourceCombo->GetSelectedTag();
    if (tag != kSelectProfilesLoadTag) {
        if (IsValidSource(tag)) {
            sourcePath = tag;
        } else {
            AppMessageBox(this, MB_OK | MB_ICONWARNING, sp::IDS_NOT_A_SOURCE_PROFILE, WxToUtf8(tag).c_str());
            SelectPath(m_sourceCombo, sourcePath, previous);
        }
    } else {
        const wxString chosen = BrowseSource();
        SelectPath(m_sourceCombo, sourcePath, chosen.empty() ? previous : chosen);
    }
    WriteSourceLine();
}

// Works like OnSourceChanged, but takes a listed path without a further check.
void CSelectProfilesDlg::OnPrinterChanged(wxCommandEvent&)
{
    if (!m_printerCombo)
        return;
    const wxString previous = printerPath;
    const wxString tag = m_printerCombo->GetSelectedTag();
    if (tag != kSelectProfilesLoadTag) {
        printerPath = tag;
    } else {
        const wxString chosen = BrowsePrinter();
        SelectPath(m_printerCombo, printerPath, chosen.empty() ? previous : chosen);
    }
    WritePrinterLine();
}

wxString CSelectProfilesDlg::BrowseSource()
{
    const std::string filter = sp::IcmFilter();
    CProfileFileDlg dialog(TRUE, nullptr, "", sp::kBrowseFlags, filter.c_str(), this);
    dialog.m_ofn.initialDir = sp::CurrentRules().profileFolder;
    dialog.SetInvalidFileMessage(sp::IDS_NOT_A_PROFILE);
    const unsigned spaceMessage = imageColorSpace == CmsSignature::CMYK  ? sp::IDS_NOT_CMYK_PROFILE
                                  : imageColorSpace == CmsSignature::Lab ? sp::IDS_NOT_LAB_PROFILE
                                                                         : sp::IDS_NOT_RGB_PROFILE;
    dialog.SetRequiredColorSpace(imageColorSpace, spaceMessage, 0);
    if (dialog.DoModal() != IDOK)
        return wxString();
    const wxString path = Utf8ToWx(dialog.GetPathName());
    // The chooser was given only a colour space to require, so abstract, link and named colour
    // profiles are turned away here.
    if (!IsValidSource(path)) {
        AppMessageBox(this, MB_OK | MB_ICONWARNING, sp::IDS_NOT_A_SOURCE_PROFILE, WxToUtf8(path).c_str());
        return wxString();
    }
    return path;
}

// The last argument ties a class to its required tag: slot 0 is printer with Devs, slot 1 is link
// with Srcs. With requireDevs off and links allowed, a printer profile needs no tag but a link
// still needs Srcs. The result isn't checked again afterwards, so these settings are the whole
// test.
wxString CSelectProfilesDlg::BrowsePrinter()
{
    const sp::EditorRules rules = sp::CurrentRules();
    const std::string filter = sp::IcmFilter();
    CProfileFileDlg dialog(TRUE, nullptr, "", sp::kBrowseFlags, filter.c_str(), this);
    dialog.m_ofn.initialDir = rules.profileFolder;
    dialog.SetInvalidFileMessage(sp::IDS_NOT_A_PROFILE);
    dialog.SetAcceptedClass(CmsSignature::Printer, 0);
    dialog.SetNoMatchMessage(rules.allowLinks ? sp::IDS_NOT_OUTPUT_OR_LINK : sp::IDS_NOT_OUTPUT_PROFILE);
    if (rules.requireDevs)
        dialog.SetRequiredTag(CmsSignature::DevsTag, sp::IDS_PROFILE_NOT_EDITABLE, 0);
    if (rules.allowLinks) {
        dialog.SetAcceptedClass(CmsSignature::Link, 1);
        dialog.SetRequiredTag(CmsSignature::SrcsTag, sp::IDS_PROFILE_NOT_EDITABLE, 1);
    }
    if (dialog.DoModal() != IDOK)
        return wxString();
    return Utf8ToWx(dialog.GetPathName());
}

// The order of the cases matters. Lab comes first because sourcePath may be empty there without
// anything being wrong. The empty test precedes the embedded one, since two empty paths would
// compare equal and be reported as an embedded profile. Call this after every change of
// sourcePath, as it also updates OK.
void CSelectProfilesDlg::WriteSourceLine()
{
    wxString line;
    if (IsLabImage())
        line = LoadStringResource(sp::IDS_NO_SOURCE_NEEDED);
    else if (sourcePath.empty())
        line = LoadStringResource(sp::IDS_NONE_SELECTED);
    else if (sourcePath == embeddedProfilePath)
        line = LoadStringResource(sp::IDS_EMBEDDED_IN_IMAGE);
    else
        line = filePrefix + " " + wxFileName(sourcePath).GetFullName();
    sp::SetText(this, IDC_SELPROF_SOURCE_FILE, line);
    UpdateOK();
}

void CSelectProfilesDlg::WritePrinterLine()
{
    const wxString line = printerPath.empty() ? LoadStringResource(sp::IDS_NONE_SELECTED)
                                              : filePrefix + " " + wxFileName(printerPath).GetFullName();
    sp::SetText(this, IDC_SELPROF_PRINTER_FILE, line);
    UpdateOK();
}

// A Lab image needs only a printer path, any other image both. With an RGB image and a source but
// no printer, OK stays disabled.
void CSelectProfilesDlg::UpdateOK()
{
    if (m_ok)
        m_ok->Enable((IsLabImage() || !sourcePath.empty()) && !printerPath.empty());
}

// Repeats the button's state as a guard, so an OK command that arrives while the button is
// disabled rings the bell and leaves the dialog open.
void CSelectProfilesDlg::OnOK(wxCommandEvent&)
{
    if (m_ok && !m_ok->IsEnabled()) {
        wxBell();
        return;
    }
    EndModal(wxID_OK);
}

// Swallows Enter from either key block while OK is disabled, whichever control has the focus.
// Every other key is passed on with Skip; without that, the dialog's controls would get no
// keyboard input.
void CSelectProfilesDlg::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && m_ok && !m_ok->IsEnabled()) {
        wxBell();
        return;
    }
    event.Skip();
}
