/*
 * Adds a check box for embedding a profile to the native file dialog and keeps its state in
 * m_embed. The hook object passes the box's creation, its clicks and the final transfer on to the
 * owning dialog, which holds the state. Whether the box can be used depends on both the caller's
 * option and the chosen file type, and is worked out again when the type changes.
 */
#include "controls/choosers/EmbedFileDlg.h"

#include "controls/choosers/ChooserRules.h"

#include <wx/event.h>
#include <wx/filedlgcustomize.h>

class CEmbedFileDlg::Hook : public wxFileDialogCustomizeHook
{
public:
    explicit Hook(CEmbedFileDlg& owner) : m_owner(owner) {}
    void AddCustomControls(wxFileDialogCustomize& customizer) override
    {
        wxFileDialogCheckBox* box = customizer.AddCheckBox(wxString::FromUTF8(m_owner.GetEmbedCaption().c_str()));
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { m_owner.OnEmbedProfile(event.IsChecked()); });
        m_owner.OnInitEmbedControl(box);
    }
    void TransferDataFromCustomControls() override { m_owner.OnControlsGone(); }

private:
    CEmbedFileDlg& m_owner;
};

CEmbedFileDlg::CEmbedFileDlg(BOOL openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                             const char* filter, wxWindow* parent)
    : CMultiSaveFileDlg(openFileDialog, defExt, fileName, flags, filter, parent)
{
}

CEmbedFileDlg::~CEmbedFileDlg() = default;

std::string CEmbedFileDlg::GetEmbedCaption() const
{
    return "Embed Profile: " + m_profileText;
}

wxFileDialogCustomizeHook* CEmbedFileDlg::GetCustomizeHook()
{
    // Built once and kept as a member, because the native dialog is given a reference to it.
    if (!m_hook)
        m_hook = std::make_unique<Hook>(*this);
    return m_hook.get();
}

int CEmbedFileDlg::DoModal()
{
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLETEMPLATE;
    // With the option off, any earlier choice and profile name are dropped before the dialog reads
    // them.
    if (!m_optionEnabled) {
        m_embed = 0;
        m_profileText.clear();
    }
    const int result = CMultiSaveFileDlg::DoModal();
    // The box goes away with the native dialog, so the pointer must not outlive the run.
    m_box = nullptr;
    return result;
}

void CEmbedFileDlg::EnableEmbedControl(bool enable)
{
    m_checkEnabled = enable;
    if (m_box)
        m_box->Enable(enable);
}

void CEmbedFileDlg::OnInitEmbedControl(wxFileDialogCheckBox* box)
{
    m_box = box;
    if (!m_optionEnabled) {
        m_embed = 0;
        m_profileText.clear();
    }
    // The tick comes from m_embed, so a value set before DoModal shows here.
    m_box->SetValue(m_embed != 0);
    // Starting on the EPS type is the same as choosing it.
    EnableEmbedControl(m_optionEnabled && !IsEpsFilter(m_ofn.filter, m_ofn.nFilterIndex));
}

void CEmbedFileDlg::OnEmbedProfile(bool checked)
{
    m_embed = checked ? 1 : 0;
}

void CEmbedFileDlg::OnControlsGone()
{
    if (m_box)
        m_embed = m_box->GetValue() ? 1 : 0;
}

void CEmbedFileDlg::OnTypeChange()
{
    CMultiSaveFileDlg::OnTypeChange();
    // Without a filter or a valid index there is no type to judge, and the box keeps its present
    // state.
    if (m_ofn.filter.empty() || m_ofn.nFilterIndex < 1)
        return;
    // A caller that turned the option off keeps it off whatever the type.
    EnableEmbedControl(m_optionEnabled && !IsEpsFilter(m_ofn.filter, m_ofn.nFilterIndex));
}
