/*
 * Runs two modal dialogs. The averaging dialog collects measured-patch files in a list, has the
 * owning page verify them as they are added, and on Done imports them one after another into an
 * averager whose result the caller fetches after IDOK. The clear warning returns the button
 * chosen, and its caller sets the text ids between construction and DoModal. Both load their
 * window from a resource template and fall back to an empty dialog when that fails.
 */
#include "printer/reading/PatchReadDialogs.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/Shell.h"
#include "controls/PanelTemplate.h"
#include "controls/TComboBox.h"
#include "controls/choosers/FilterFileDlg.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "printer/reading/ReadPatchesBaseDlg.h"
#include "patchread/format/PatchAverage.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const PanelControlId kAverageIds[] = {
    {"IDC_AVE_INSTRUCTIONS", CAvePatchesDlg::IDC_INSTRUCTIONS}, {"IDC_AVE_FILES_LABEL", CAvePatchesDlg::IDC_FILES_LABEL},
    {"IDC_AVE_FILE_LIST", CAvePatchesDlg::IDC_FILE_LIST},       {"IDC_AVE_ADD", CAvePatchesDlg::IDC_ADD},
    {"IDC_AVE_REMOVE", CAvePatchesDlg::IDC_REMOVE},
};

const PanelControlId kClearIds[] = {
    {"IDC_CLEAR_WARN_TEXT", CClearVansaWarnDlg::IDC_TEXT},
    {"IDC_CLEAR_WARN_QUESTION", CClearVansaWarnDlg::IDC_QUESTION},
    {"IDC_DONT_CLEAR", CClearVansaWarnDlg::IDC_DONT_CLEAR},
};

// The page whose files the open dialog of a running Add checks; the filter
// callback is a plain function.
CReadPatchesBaseDlg* g_filterOwner = nullptr;

int FilterPatchFile(const char* path, int /*userValue*/)
{
    // With no owner there is nothing to check against, so the file is accepted.
    if (!g_filterOwner)
        return 1;
    return g_filterOwner->verify_export_file(wxString::FromUTF8(path), 1, 1).IsDone() ? 1 : 0;
}

void LoadTemplate(wxDialog* dialog, wxWindow* parent, const char* name, int id, const PanelControlId* ids,
                  std::size_t count)
{
    wxLogNull quiet;
    // Without the template a bare dialog with its title still exists, so later lookups of its
    // controls find nothing and are skipped.
    if (!wxXmlResource::Get()->LoadDialog(dialog, parent, name))
        dialog->Create(parent, id, LoadStringResource(static_cast<unsigned>(id)));
    ApplyPanelIds(dialog, ids, count);
}

// Long texts wrap inside the place the template gives them.
void SetWrapped(wxWindow* dialog, int id, const wxString& text)
{
    if (auto* st = dynamic_cast<wxStaticText*>(dialog->FindWindow(id))) {
        // The label and the wrapping can both change the control's size, so the template's size is
        // put back at the end.
        const wxSize size = st->GetSize();
        st->SetLabel(text);
        st->Wrap(size.x);
        st->SetSize(size);
    }
}

void EnableItem(wxWindow* dialog, int id, bool on)
{
    if (wxWindow* w = dialog->FindWindow(id))
        w->Enable(on);
}

} // namespace

// ---- averaging ---------------------------------------------------------------

CAvePatchesDlg::CAvePatchesDlg(CReadPatchesBaseDlg* owner, wxWindow* parent) : m_pOwner(owner)
{
    LoadTemplate(this, parent, "IDD_AVE_PATCHES", IDD, kAverageIds, std::size(kAverageIds));
    // Stays null when the template has no such list; the methods below test for that.
    m_pList = dynamic_cast<CTListBox*>(FindWindow(IDC_FILE_LIST));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, IDC_ADD);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, IDC_REMOVE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDone(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnSelectionChange(); }, IDC_FILE_LIST);
    OnInitDialog();
}

void CAvePatchesDlg::OnInitDialog()
{
    SetTitle(LoadStringResource(IDD));
    SetWrapped(this, IDC_INSTRUCTIONS, LoadStringResource(IDC_INSTRUCTIONS));
    SetDlgItemTextId(this, IDC_FILES_LABEL, IDC_FILES_LABEL);
    SetDlgItemTextId(this, IDC_ADD, IDS_ADD_BUTTON);
    SetDlgItemTextId(this, IDC_REMOVE, IDS_REMOVE_BUTTON);
    SetDlgItemTextId(this, wxID_CANCEL, IDS_CANCEL_BUTTON);
    SetDlgItemTextId(this, wxID_OK, IDS_DONE_BUTTON);
    EnableItem(this, IDC_REMOVE, false);
    EnableItem(this, wxID_OK, false);
}

int CAvePatchesDlg::DoModal()
{
    CentreOnParent();
    // OnDone is what fills the result, so IDOK with an empty result is turned into a cancel and
    // the caller can rely on having values.
    return ShowModal() == IDOK && !m_result.empty() ? IDOK : IDCANCEL;
}

COutcome CAvePatchesDlg::VerifyFile(const wxString& path) const
{
    return m_pOwner ? m_pOwner->verify_export_file(path, 1, 1) : COutcome::Done();
}

void CAvePatchesDlg::UpdateButtons()
{
    wxArrayInt selected;
    // Remove needs a selection, Done needs at least one listed file.
    EnableItem(this, IDC_REMOVE, m_pList && m_pList->GetSelections(selected) > 0);
    EnableItem(this, wxID_OK, m_pList && m_pList->GetCount() > 0);
}

void CAvePatchesDlg::OnSelectionChange()
{
    UpdateButtons();
}

void CAvePatchesDlg::OnAdd()
{
    wxString filter;
    AppendFilter(filter, LoadStringResource(IDS_PATCH_DATA_FILTER), "*.tzpd");
    AppendFilter(filter, "All Files (*.*)", "*");
    EndFilter(filter);
    const std::string filterText = WxToUtf8(filter);
    CFilterFileDlg dialog(TRUE, "tzpd", nullptr,
                          OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER,
                          filterText.c_str(), this);
    dialog.m_ofn.initialDir = WxToUtf8(GetPreferenceDir("PatchDataDir"));
    dialog.SetFilterCallback(FilterPatchFile, 0);
    // The owner is set just for the time the file dialog runs, so the plain callback can reach it
    // and no pointer to the page is left behind.
    g_filterOwner = m_pOwner;
    const int answer = dialog.DoModal();
    g_filterOwner = nullptr;
    if (answer != IDOK)
        return;
    for (const std::string& chosen : dialog.GetPathNames()) {
        const wxString path = Utf8ToWx(chosen);
        const wxFileName name(path);
        if (name.GetFullName().empty())
            continue;
        SetPreferenceDir("PatchDataDir", name.GetPath());
        // The chosen files are checked here once more, one by one; a refused file gets a message
        // and the others are still added.
        if (!VerifyFile(path)) {
            ShowMessageId(IDS_PATCH_FILE_REFUSED, chosen.c_str());
            continue;
        }
        // The row shows the bare file name, while its tag keeps the full path that OnDone reads
        // later.
        if (m_pList)
            m_pList->AddTaggedString(WxToUtf8(name.GetFullName()).c_str(), chosen.c_str());
        UpdateButtons();
    }
}

void CAvePatchesDlg::OnRemove()
{
    if (!m_pList)
        return;
    wxArrayInt selected;
    m_pList->GetSelections(selected);
    std::vector<int> rows(selected.begin(), selected.end());
    // One click removes at most 100 rows; the rest of a larger selection stays listed.
    if (rows.size() > 100)
        rows.resize(100);
    // Rows are deleted from the bottom up, since a deletion shifts the rows below it: with rows 1
    // and 3 selected, removing 3 first leaves row 1 where it was.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
        m_pList->Delete(static_cast<unsigned>(row));
    UpdateButtons();
}

void CAvePatchesDlg::OnDone()
{
    // An earlier result is dropped first, so a failed import below cannot leave old values behind
    // for DoModal to report.
    m_result.clear();
    const int files = m_pList ? static_cast<int>(m_pList->GetCount()) : 0;
    if (files == 0) {
        EndModal(IDCANCEL);
        return;
    }
    patchread::CPatchAverager average;
    for (int i = 0; i < files; ++i) {
        const wxString path = m_pList->GetItemTag(i);
        std::vector<double> values;
        // Without an owner nothing can read the file, so this counts as a failure and the dialog
        // stays open.
        const COutcome read = m_pOwner ? m_pOwner->ImportPatchData(path, values) : COutcome::Failed("");
        if (!read.IsDone()) {
            // The list stays as it is, so the user can take the file out.
            if (m_pOwner)
                m_pOwner->ShowImportFailure(path, read);
            else
                ShowMessageId(IDS_FILE_READ_FAILED, static_cast<const char*>(path.utf8_str()));
            return;
        }
        // Three doubles make one patch: 300 values are added as 100 patches.
        average.Add(values.data(), static_cast<int>(values.size() / 3));
    }
    m_result = average.Result();
    // An averager that yields nothing, for whatever reason, closes the dialog as a cancel.
    EndModal(m_result.empty() ? IDCANCEL : IDOK);
}

// ---- strip reader's clear warning ---------------------------------------------

CClearVansaWarnDlg::CClearVansaWarnDlg(int mode, wxWindow* parent) : m_nMode(mode)
{
    LoadTemplate(this, parent, "IDD_CLEAR_VANSA_WARN", IDD, kClearIds, std::size(kClearIds));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDC_DONT_CLEAR); }, IDC_DONT_CLEAR);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
}

void CClearVansaWarnDlg::OnInitDialog()
{
    // In mode 1 the choice is between Clear and Cancel alone.
    if (m_nMode == 1) {
        if (wxWindow* w = FindWindow(IDC_DONT_CLEAR))
            w->Hide();
    }
    // A string id of 0 keeps the template's label, but that label is still set again so that it
    // wraps inside its place.
    for (const auto& [id, stringId] : {std::pair{int(IDC_TEXT), m_nTextId}, std::pair{int(IDC_QUESTION), m_nQuestionId}}) {
        wxWindow* text = FindWindow(id);
        if (text)
            SetWrapped(this, id, stringId != 0 ? LoadStringResource(stringId) : text->GetLabel());
    }
}

int CClearVansaWarnDlg::DoModal()
{
    // The caller sets the mode and texts after construction.
    OnInitDialog();
    CentreOnParent();
    return ShowModal();
}
