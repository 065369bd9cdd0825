/*
 * Runs the pane that picks an existing printer profile and how to update it. The choice passes
 * through m_nUpdateKind: UpdateData moves it between the radio buttons and the member,
 * ExchangeDocData between the member and the document. Choosing a profile stores its path in the
 * document, after which Refresh works out whether re-linearizing is possible and UpdateNext
 * enables Next. GetNextPageId finally turns the stored choice into a page id.
 */
#include "printer/UpdateProfileSubDlg.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "printer/ProofPrintDoc.h"
#include "wizard/Shell.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ProfileDisplayName.h"
#include "printer/PrintProfileChooser.h"
#include "printer/PrinterPageItems.h"

#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

CUpdateProfileSubDlg::CUpdateProfileSubDlg(CPageDialog* host) : CSubPageDlg(host) {}

bool CUpdateProfileSubDlg::OnInitDialog()
{
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    // For these controls the control id is also the id of its text in the string table.
    for (int id : {IDC_EDIT_PROFILE_GROUP, IDC_EDIT_OPTION_GROUP, IDC_RELINEARIZE_RADIO, IDC_REBUILD_RADIO})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    // These two ids are shared with the link pane, so their texts have string ids of their own.
    SetDlgItemTextId(w, IDC_CHOOSE_SOURCE_PROFILE, IDS_CHOOSE_BUTTON);
    SetDlgItemTextId(w, IDC_SOURCE_PROFILE_NAME, IDS_NO_PROFILE_SELECTED);
    m_btnRelinearize = PageItem<wxRadioButton>(w, IDC_RELINEARIZE_RADIO);
    m_stcProfileName = PageItem<wxStaticText>(w, IDC_SOURCE_PROFILE_NAME);
    w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_CHOOSE_SOURCE_PROFILE)
            OnChoose();
        else
            e.Skip();
    });
    return true;
}

void CUpdateProfileSubDlg::OnDestroy()
{
    CSubPageDlg::OnDestroy();
    // The cached pointers must not outlive the pane's controls; the other methods test them for
    // null before use.
    m_btnRelinearize = nullptr;
    m_stcProfileName = nullptr;
}

void CUpdateProfileSubDlg::UpdateData(bool save)
{
    if (!m_pWnd)
        return;
    auto* rebuild = PageItem<wxRadioButton>(m_pWnd, IDC_REBUILD_RADIO);
    if (save) {
        // Re-linearize is tested first, and -1 means that neither button is set.
        m_nUpdateKind = m_btnRelinearize && m_btnRelinearize->GetValue() ? 0 : rebuild && rebuild->GetValue() ? 1 : -1;
        return;
    }
    if (m_btnRelinearize)
        m_btnRelinearize->SetValue(m_nUpdateKind == 0);
    if (rebuild)
        rebuild->SetValue(m_nUpdateKind == 1);
}

void CUpdateProfileSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_nUpdateKind = doc->m_bDoReLinearize ? 0 : 1;
        UpdateData(false);
    } else {
        UpdateData(true);
        // Kinds 1 and -1 both store 0, and loading 0 gives kind 1, so an unset choice comes back
        // from the document as rebuild.
        doc->m_bDoReLinearize = m_nUpdateKind == 0 ? 1 : 0;
    }
}

void CUpdateProfileSubDlg::UpdateNext()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (m_pView)
        m_pView->EnableNextButton(doc && !doc->GetEditProfilePath().empty());
}

void CUpdateProfileSubDlg::ActivateSubPage(bool active)
{
    if (!active)
        return;
    // The buttons must show m_nUpdateKind before Refresh runs, because Refresh begins by reading
    // them back into the member and the document.
    UpdateData(false);
    Refresh();
    UpdateNext();
}

void CUpdateProfileSubDlg::Refresh()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    ExchangeDocData(false);
    bool canRelinearize = false;
    {
        // The curves are fetched just to learn whether they exist; the inner block drops the
        // pointer at once. A success code with a null result counts as no curves.
        CmsPtr<ICmsUnknown> curves;
        canRelinearize = SUCCEEDED(doc->GetLinearizationCurveData(curves.Out())) && curves;
    }
    // More than four inks: the printer cannot be linearized again.
    if (ColorSpaceChannelCount(m_profileHeader.colorSpace) > 4)
        canRelinearize = false;
    if (m_btnRelinearize) {
        m_btnRelinearize->Enable(canRelinearize);
        m_btnRelinearize->Refresh();
    }
    // Falls back to rebuild. With a six-ink profile and kind 0, the kind becomes 1, UpdateData
    // sets the buttons, and ExchangeDocData reads them and stores 0 in m_bDoReLinearize; in the
    // reverse order the old button state would overwrite the new kind. A later profile that allows
    // re-linearizing enables the button again but leaves rebuild selected.
    if (!canRelinearize && m_nUpdateKind != 1) {
        m_nUpdateKind = 1;
        UpdateData(false);
        ExchangeDocData(false);
    }
    if (m_stcProfileName)
        m_stcProfileName->SetLabel(GetProfileDisplayName(doc->GetEditProfilePathText()));
}

void CUpdateProfileSubDlg::OnChoose()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    ChosenProfile chosen;
    if (!ChoosePrinterProfile(m_pWnd, 0, PrinterProfileFilter::QuarelPrinter, chosen))
        return;
    const std::string file = GetFileNamePart(wxString::FromUTF8(chosen.path)).utf8_string();
    // Both checks come before anything is stored, so a rejected profile leaves the earlier choice
    // in place.
    if (chosen.header.deviceClass != CmsSignature::Printer) {
        AppWarningBox(m_pWnd, IDS_NOT_AN_OUTPUT_PROFILE, file.c_str());
        return;
    }
    if (!chosen.hasSettings) {
        AppWarningBox(m_pWnd, IDS_PROFILE_NOT_OURS, file.c_str());
        return;
    }
    // Refresh counts the inks from this header, so it has to be set first.
    m_profileHeader = chosen.header;
    doc->SetEditProfilePath(chosen.path);
    Refresh();
    UpdateNext();
}

int CUpdateProfileSubDlg::GetNextPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintStayOnPage;
    ExchangeDocData(false);
    if (doc->GetEditProfilePath().empty())
        return kPrintStayOnPage;
    // Rebuilding skips the instrument and measuring pages and goes straight to the profile
    // options. The settings are read from the profile only if m_bUpdatePrintOptionsSetup is not
    // set; if reading fails, a warning appears and the wizard stays here. Re-linearizing goes on
    // to the instrument page instead.
    if (doc->GetProfileAction() == kActionUpdateProfile && !doc->m_bDoReLinearize) {
        if (doc->m_bUpdatePrintOptionsSetup || doc->LoadSettingsFromProfile())
            return kPrintOptionsPage;
        AppWarningBox(m_pWnd, IDS_PROFILE_DATA_UNREADABLE, GetProductName().utf8_str().data());
        return kPrintStayOnPage;
    }
    return kPrintSelectDevicePage;
}
