#include "display/ViewHomePage.h"
#include "wizard/Shell.h"

#include "wizard/ControlIds.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "display/MultiMonWarning.h"
#include "display/ProofViewDoc.h"

#include <wx/panel.h>

namespace {

// Global page ids of the display wizard that the entry commands open.
constexpr int kPageSelectDevice = 18;
constexpr int kPageEditCurves = 37;
constexpr int kPageMatch = 38;

std::string FileNameOf(const wxString& path) { return std::string(GetFileNamePart(path).utf8_str()); }

} // namespace

void CViewHomePage::GoToDisplayPage(int pageId)
{
    CShell* view = m_pView;
    CShell* doc = m_pView;
    if (!view)
        return;
    const int index = doc->GetPageIndex(pageId, kWizardDisplay);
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
        AppWarningBox(m_pWnd, 2053, static_cast<const char*>(GetProductName().utf8_str()));
    else if (!vd->IsTrueColorDisplay())
        AppWarningBox(m_pWnd, 2054);
    GoToDisplayPage(kPageSelectDevice);
}

void CViewHomePage::OnEvaluateCommand()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    vd->UpdateCurrentMonitor();
    const wxString profile = vd->GetMonitorProfile();
    if (!vd->HasMeasurementTag(profile)) {
        AppWarningBox(m_pWnd, 3023, FileNameOf(profile).c_str());
        return;
    }
    if (!vd->HasAdaptationTag(profile)) {
        AppWarningBox(m_pWnd, 3022, FileNameOf(profile).c_str());
        return;
    }
    vd->m_workflowBranch = 2;
    vd->InitMonitorGamma();
    if (!vd->CanSetGammaRamp())
        AppWarningBox(m_pWnd, 2152);
    else if (!vd->IsTrueColorDisplay())
        AppWarningBox(m_pWnd, 2154);
    GoToDisplayPage(kPageSelectDevice);
}

void CViewHomePage::OnEditCommand()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    vd->UpdateCurrentMonitor();
    const wxString profile = vd->GetMonitorProfile();
    if (vd->IsLabProfile(profile) == 1) {
        AppWarningBox(m_pWnd, 3020, FileNameOf(profile).c_str());
        return;
    }
    if (!vd->HasCalibrationTag(profile)) {
        AppWarningBox(m_pWnd, 3021, FileNameOf(profile).c_str());
        return;
    }
    vd->m_workflowBranch = 3;
    vd->InitMonitorGamma();
    if (!vd->CanSetGammaRamp()) {
        AppWarningBox(m_pWnd, 2148);
        vd->FreeMonitorGamma();
        return;
    }
    if (!vd->IsTrueColorDisplay())
        AppWarningBox(m_pWnd, 2150);
    if (vd->LoadEditGammaTable(profile))
        GoToDisplayPage(kPageEditCurves);
    else
        AppWarningBox(m_pWnd, 2502);
}

void CViewHomePage::OnMatchCommand()
{
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_workflowBranch = 4;
    GoToDisplayPage(kPageMatch);
}

void CViewHomePage::OnPageShown(int)
{
    if (!m_warnMultiMon || !m_pWnd)
        return;
    m_warnMultiMon = 0;
    CMultiMonWarning dlg(m_pWnd);
    dlg.ShowModal();
    if (dlg.m_dontShowAgain)
        WriteProfileInt(kPreferencesSection, "MutiMonWarning", 0);
}
