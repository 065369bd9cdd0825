// The frame's profile, image and print commands, the questions asked before
// edits, profiles or images are given up, the editing-profile combo box and
// the views' titles.

#include "editor/TweakFrame.h"

#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"

void CTweakFrame::OnOpenProfile(wxCommandEvent&) {}

void CTweakFrame::OnSaveProfileAs(wxCommandEvent&) {}

void CTweakFrame::OnUpdateSaveProfileAs(wxUpdateUIEvent&) {}

void CTweakFrame::OnSaveImage(wxCommandEvent&) {}

void CTweakFrame::OnUpdateSaveImage(wxUpdateUIEvent&) {}

void CTweakFrame::OnSaveImageAs(wxCommandEvent&) {}

void CTweakFrame::OnUpdateSaveImageAs(wxUpdateUIEvent&) {}

void CTweakFrame::OnPrint(wxCommandEvent&) {}

void CTweakFrame::OnUpdatePrint(wxUpdateUIEvent&) {}

int CTweakFrame::OpenProfile(const wxString&) { return 0; }

wxString CTweakFrame::PromptForProfile() { return wxString(); }

int CTweakFrame::SaveProfileTo(const wxString&, bool) { return 0; }

int CTweakFrame::PromptSaveBeforeLeaving(bool, bool) { return 1; }

int CTweakFrame::WriteImageFile(const wxString&, bool) { return 0; }

int CTweakFrame::SaveProfileAs() { return 0; }

int CTweakFrame::SaveImageAs(wxString*) { return 0; }

int CTweakFrame::ChooseImageProfiles(std::uint32_t, const wxString& proposed, wxString* imageProfile,
                                     wxString* editProfile)
{
    if (imageProfile)
        *imageProfile = proposed;
    if (editProfile)
        editProfile->clear();
    return 1;
}

void CTweakFrame::ApplyImageProfiles(const wxString&, const wxString&) {}

wxString CTweakFrame::GetEmbeddedProfilePath(bool) { return m_strEmbeddedProfilePath; }

void CTweakFrame::FillEditProfileCombo() {}

int CTweakFrame::SelectEditProfileInCombo() { return 0; }

int CTweakFrame::AttachIntentCombo(wxWindow*) { return 0; }

int CTweakFrame::AttachImageProfileCombo(wxWindow*) { return 0; }

int CTweakFrame::AttachEditProfileCombo(wxWindow*) { return 0; }

void CTweakFrame::UpdateViewTitles() {}

bool CTweakFrame::RequireEditProfile() { return false; }

int CTweakFrame::RunFineTuneWarning(int, bool* dontShowAgain)
{
    if (dontShowAgain)
        *dontShowAgain = false;
    return 1;
}

int CTweakFrame::RunFineTuneStartWarning(bool* dontShowAgain)
{
    if (dontShowAgain)
        *dontShowAgain = false;
    return 1;
}

void CTweakFrame::OnComboSelChange(wxCommandEvent& event)
{
    event.Skip();
    const int id = event.GetId();
    if (id == m_nIntentComboId)
        OnRenderingIntentSelected();
    else if (id == m_nImageProfileComboId)
        OnImageProfileSelected();
    else if (id == m_nEditProfileComboId)
        OnEditProfileSelected();
}
