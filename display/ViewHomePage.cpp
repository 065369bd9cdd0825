/*
 * Starts the branches of the display workflow. Each command notes its branch in m_workflowBranch
 * (1 create, 2 evaluate, 3 edit, 4 match) and asks for the branch's first page through
 * GoToDisplayPage. All but match refresh the current monitor first, because the later checks of
 * its profile and gamma ramp depend on it.
 */
#include "display/ViewHomePage.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "wizard/Shell.h"

#include "wizard/ControlIds.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "display/MultiMonWarning.h"
#include "display/ProofViewDoc.h"

#include <wx/panel.h>

namespace {

// Callers pass c_str() of the returned temporary, which lives until the end of the warning call.
std::string FileNameOf(const wxString& path) { return std::string(GetFileNamePart(path).utf8_str()); }

} // namespace

void CViewHomePage::GoToDisplayPage(int pageId)
{
    CShell* view = m_pView;
    CShell* doc = m_pView;
    if (!view)
        return;
    const int index = doc->GetPageIndex(pageId, kWizardDisplay);
    // The command captures the shell and the index by value and not this page, so it doesn't rely
    // on the page when it runs later.
    view->PostCommand([view, index] { view->GoToPage(kWizardDisplay, index); });
}

void CViewHomePage::OnCreateCommand()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    vd->m_workflowBranch = 1;
    vd->UpdateCurrentMonitor();
    vd->InitMonitorGamma();
    vd->LoadLinearGammaRamp();
    // Both warnings only inform: the profile can still be made.
    if (!vd->CanSetGammaRamp())
        AppWarningBox(m_pWnd, IDS_NO_COLOR_TABLE_CREATE, static_cast<const char*>(GetProductName().utf8_str()));
    else if (!vd->IsTrueColorDisplay())
        AppWarningBox(m_pWnd, IDS_NOT_TRUE_COLOR_CREATE);
    GoToDisplayPage(kViewSelectDevicePage);
}

void CViewHomePage::OnEvaluateCommand()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    vd->UpdateCurrentMonitor();
    const wxString profile = vd->GetMonitorProfile();
    if (!vd->HasMeasurementTag(profile)) {
        AppWarningBox(m_pWnd, IDS_NO_MEASUREMENT_TAG, FileNameOf(profile).c_str());
        return;
    }
    if (!vd->HasAdaptationTag(profile)) {
        AppWarningBox(m_pWnd, IDS_NO_ADAPTATION_TAG, FileNameOf(profile).c_str());
        return;
    }
    // Set only after both tag checks, so a refused command leaves the earlier branch number in
    // place.
    vd->m_workflowBranch = 2;
    vd->InitMonitorGamma();
    if (!vd->CanSetGammaRamp())
        AppWarningBox(m_pWnd, IDS_NO_COLOR_TABLE_EVALUATE);
    else if (!vd->IsTrueColorDisplay())
        AppWarningBox(m_pWnd, IDS_NOT_TRUE_COLOR_EVALUATE);
    GoToDisplayPage(kViewSelectDevicePage);
}

void CViewHomePage::OnEditCommand()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    vd->UpdateCurrentMonitor();
    const wxString profile = vd->GetMonitorProfile();
    // Only a result of exactly 1 refuses the profile here; any other value goes on to the tag
    // check.
    if (vd->IsLabProfile(profile) == 1) {
        AppWarningBox(m_pWnd, IDS_EDIT_HAS_LUT, FileNameOf(profile).c_str());
        return;
    }
    if (!vd->HasCalibrationTag(profile)) {
        AppWarningBox(m_pWnd, IDS_EDIT_MISSING_INFO, FileNameOf(profile).c_str());
        return;
    }
    vd->m_workflowBranch = 3;
    vd->InitMonitorGamma();
    if (!vd->CanSetGammaRamp()) {
        AppWarningBox(m_pWnd, IDS_NO_COLOR_TABLE_EDIT);
        // Unlike create and evaluate, editing can't go on without a settable ramp, so what
        // InitMonitorGamma set up is released before leaving.
        vd->FreeMonitorGamma();
        return;
    }
    if (!vd->IsTrueColorDisplay())
        AppWarningBox(m_pWnd, IDS_NOT_TRUE_COLOR_EDIT);
    if (vd->LoadEditGammaTable(profile))
        GoToDisplayPage(kCurveEditPage);
    else
        AppWarningBox(m_pWnd, IDS_CURRENT_NOT_EDITABLE);
}

void CViewHomePage::OnMatchCommand()
{
    // Without a document only the branch number is skipped; the page change is still requested.
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_workflowBranch = 4;
    GoToDisplayPage(kMatchPage);
}

void CViewHomePage::OnPageShown(int)
{
    if (!m_warnMultiMon || !m_pWnd)
        return;
    // Cleared before ShowModal, whose own event loop could bring another call here; that call then
    // returns at the top.
    m_warnMultiMon = 0;
    CMultiMonWarning dlg(m_pWnd);
    dlg.ShowModal();
    if (dlg.m_dontShowAgain)
        WriteProfileInt(kPreferencesSection, "MutiMonWarning", 0);
}
