/*
 * Lets the user choose one of four workflow branches and whether to calibrate first. The document
 * supplies the initial choice and takes the calibration flag back; leaving the page runs the
 * command of the checked branch.
 */
#include "display/ViewOptions.h"
#include "display/DisplayControlIds.h"
#include "wizard/Shell.h"

#include "wizard/ControlIds.h"
#include "core/wx/Preferences.h"
#include "display/ProofViewDoc.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>

namespace {

// The order is the branch numbering: index plus one is the document's m_workflowBranch, so
// IDC_VO_EDIT at index 2 is branch 3.
const int kBranchRadios[4] = {IDC_VO_CREATE, IDC_VO_EVALUATE, IDC_VO_EDIT, IDC_VO_MATCH};

} // namespace

int CViewOptions::GetTemplateId() { return IDD_VIEW_OPTIONS; }

int CViewOptions::CheckedBranch() const
{
    for (int i = 0; i < 4; ++i)
        if (auto* r = dynamic_cast<wxRadioButton*>(GetDlgItem(kBranchRadios[i])); r && r->GetValue())
            return i + 1;
    // With no button checked, the create branch counts as chosen.
    return 1;
}

bool CViewOptions::OnInitDialog()
{
    if (m_pView)
        m_pView->HideGreyBackground();
    CProofViewDoc* vd = GetViewDoc();
    const int branch = vd ? vd->m_workflowBranch : 1;
    // A branch outside 2 to 4 selects Create, so an unexpected number never indexes past the
    // array.
    const int checked = branch >= 2 && branch <= 4 ? kBranchRadios[branch - 1] : IDC_VO_CREATE;
    if (auto* r = dynamic_cast<wxRadioButton*>(GetDlgItem(checked)))
        r->SetValue(true);
    if (CShell* doc = GetPageShell())
        doc->InitSubDocuments(false);
    // The warning is dropped if the preference is 0 or fewer than two monitors are found.
    if (GetProfileInt(kPreferencesSection, "MutiMonWarning", 1) == 0 || CProofViewDoc::CountMonitors() < 2)
        m_warnMultiMon = 0;
    if (m_warnMultiMon)
        m_bPostShowMessage = true;
    CPageDialog::OnInitDialog();

    for (int id : kBranchRadios)
        if (wxWindow* r = GetDlgItem(id))
            r->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnBranchClicked(id); });
    if (auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_VO_CALIBRATE_FIRST))) {
        box->SetValue(m_calibrateFirst != 0);
        // SetValue on a radio button sends no event, so the initial enabled state is set here by
        // hand. Later clicks change only that state and leave the tick as it was.
        box->Enable(checked == IDC_VO_CREATE);
    }
    return true;
}

void CViewOptions::OnBranchClicked(int id)
{
    if (wxWindow* box = GetDlgItem(IDC_VO_CALIBRATE_FIRST))
        box->Enable(id == IDC_VO_CREATE);
}

void CViewOptions::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load) {
        // Loading fills the member only; OnInitDialog passes it on to the box.
        m_calibrateFirst = vd->m_calibrateFirst != 0;
        return;
    }
    if (auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_VO_CALIBRATE_FIRST)))
        m_calibrateFirst = box->GetValue() ? 1 : 0;
    vd->m_calibrateFirst = m_calibrateFirst;
}

int CViewOptions::GetNextPageId()
{
    // The choice of "Calibrate Before Profiling" belongs to the run that
    // starts now.
    if (auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_VO_CALIBRATE_FIRST)))
        m_calibrateFirst = box->GetValue() ? 1 : 0;
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_calibrateFirst = m_calibrateFirst;
    switch (CheckedBranch()) {
    case 2: OnEvaluateCommand(); break;
    case 3: OnEditCommand(); break;
    case 4: OnMatchCommand(); break;
    default: OnCreateCommand(); break;
    }
    // The command run above acts on the choice, so no page id is returned for any branch.
    return kPageStay;
}
