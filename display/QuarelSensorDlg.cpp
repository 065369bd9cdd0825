/*
 * Runs the sensor page's measurement in up to three stages: primary patches, secondary patches for
 * a table-based profile, then white and black read through the new curves. OnMeasure starts a
 * stage, GetPatchColor and OnReading serve its patches, and StopMeasuring decides what follows.
 * The stage, its counts and m_running hold the state of the run, while the document's
 * m_monitorCalibrated marks both a stage that reached its last patch and a finished measurement.
 * OnImport feeds readings from a file into the same document methods.
 */
#include "display/QuarelSensorDlg.h"
#include "instruments/ViewDevice.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "wizard/Shell.h"

#include "controls/PanelTemplate.h"
#include "controls/TextMButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/StdioFileEx.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

constexpr int kQuarelSensorDlgCheckPicture = 613;
// The first 33 patches of an import are primary ones, which leaves 64 for the secondary set.
constexpr int kImportPatches = 97;
constexpr int kImportPrimary = 33;

// Pages the Back rule goes to.

constexpr PanelControlId kQuarelSensorDlgNames[] = {
    {"IDC_VIEW_PATCH", IDC_VIEW_PATCH},
    {"IDC_VIEW_DEVICE_PICTURE", IDC_VIEW_DEVICE_PICTURE},
    {"IDC_VIEW_PROGRESS", IDC_VIEW_PROGRESS},
    {"IDC_VIEW_SAMPLE", IDC_VIEW_SAMPLE},
    {"IDC_VIEW_MEASURE", IDC_VIEW_MEASURE},
    {"IDC_VIEW_STEP1", IDC_VIEW_STEP1},
    {"IDC_VIEW_STEP2", IDC_VIEW_STEP1 + 1},
    {"IDC_VIEW_STEP3", IDC_VIEW_STEP1 + 2},
    {"IDC_VIEW_STEP4", IDC_VIEW_STEP1 + 3},
    {"IDC_VIEW_CHECK", IDC_VIEW_CHECK},
    {"IDC_VIEW_WARNING", IDC_VIEW_WARNING},
    {"IDC_SENSOR_WARNING_ICON", IDC_SENSOR_WARNING_ICON},
    {"IDC_VIEW_COMPLETE", IDC_VIEW_COMPLETE},
    {"IDC_SENSOR_SET_STANDARD", IDC_SENSOR_SET_STANDARD},
    {"IDC_SENSOR_SET_LARGE", IDC_SENSOR_SET_LARGE},
    {"IDC_SENSOR_IMPORT", IDC_SENSOR_IMPORT},
};

// The status format holds two %d; anything else shows as it is.
wxString FillStatus(const wxString& format, int index, int total)
{
    // The format comes from a control's label, so its text is checked before it is used with two
    // numbers. "50%" has a single percent sign and is returned unchanged, as is an empty label.
    if (format.Freq('%') != 2 || !format.Contains("%d"))
        return format;
    return wxString::Format(format, index, total);
}

} // namespace

CQuarelSensorDlg::CQuarelSensorDlg(CProofViewDoc* doc) : CViewBasePage(doc)
{
    m_logName = "QuarelStandardPatchSet.log";
}

// The callback of a pause holds this page, so it must not outlive it.
CQuarelSensorDlg::~CQuarelSensorDlg() { StopPause(); }

bool CQuarelSensorDlg::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_VIEW_SENSOR", kQuarelSensorDlgNames, m_pWnd);
}

bool CQuarelSensorDlg::OnInitDialog()
{
    // The curves of a finished measurement are loaded again once the page
    // is on the screen.
    m_bPostShowMessage = true;
    m_leaving = false;
    m_running = false;
    CViewBasePage::OnInitDialog();
    if (wxWindow* intro = GetDlgItem(IDC_VIEW_STEP1)) {
        // Setting the label can resize a static text. The template's size is remembered, used as
        // the wrapping width and put back afterwards.
        const wxSize size = intro->GetSize();
        intro->SetLabel(FormatProductText(intro->GetLabel()));
        if (auto* text = dynamic_cast<wxStaticText*>(intro))
            text->Wrap(size.x);
        intro->SetSize(size);
    }
    if (auto* check = dynamic_cast<CTextMButton*>(GetDlgItem(IDC_VIEW_CHECK))) {
        check->SetLabel(wxString());
        check->LoadTiffBitmaps(kQuarelSensorDlgCheckPicture);
    }
    if (wxWindow* status = GetDlgItem(IDC_VIEW_SAMPLE)) {
        // The label from the template serves as the format of the status line. It is stored before
        // the control is emptied, because SetProgress fills it in for each patch.
        m_statusFormat = status->GetLabel();
        status->SetLabel(wxString());
    }
    m_progress = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VIEW_PROGRESS));
    // Coming back to a page that was already measured puts its curves on the display again.
    if (CProofViewDoc* vd = GetViewDoc(); vd && vd->m_monitorCalibrated)
        vd->ApplyEngineGammaRamp();

    if (wxWindow* b = GetDlgItem(IDC_VIEW_MEASURE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMeasure(); });
    for (int id : {IDC_SENSOR_SET_STANDARD, IDC_SENSOR_SET_LARGE})
        if (wxWindow* r = GetDlgItem(id))
            r->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnPatchSetChoice(id); });
    if (wxWindow* b = GetDlgItem(IDC_SENSOR_IMPORT))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });

    // Comes after the gauge has been looked up, since it sets the gauge's range, and before
    // ShowState presents the idle page.
    ResetStage();
    ShowState(false);
    // The window is not up yet: no repaint.
    if (m_pView)
        m_pView->SetMeasuringLook(false);
    return true;
}

// Skipped during a run, where the stages decide which curves are loaded. Here a failure is
// reported to the user, unlike the attempt in OnInitDialog.
void CQuarelSensorDlg::OnPageShown(int /*direct*/)
{
    CProofViewDoc* vd = GetViewDoc();
    if (vd && vd->m_monitorCalibrated && !m_running && !vd->ApplyEngineGammaRamp())
        AppWarningBox(m_pWnd, IDS_CURVES_NOT_LOADED);
}

// m_leaving is set before the base takes the page down, so a measurement stopped on the way out
// neither starts another stage nor touches the layout. The gauge goes with the window, hence the
// cleared pointer.
void CQuarelSensorDlg::OnDestroy()
{
    m_leaving = true;
    StopPause();
    m_running = false;
    CViewBasePage::OnDestroy();
    m_progress = nullptr;
}

// ---- state ---------------------------------------------------------------------

void CQuarelSensorDlg::ResetStage()
{
    CProofViewDoc* vd = GetViewDoc();
    m_keepVideoRamp = 0;
    m_stage = 1;
    m_primaryCount = vd ? vd->GetPrimaryPatchCount() : 0;
    m_stageCount = m_primaryCount;
    m_secondaryCount = 0;
    // A table-based run needs its total for the status line before the secondary count is known,
    // so that total is fixed.
    m_totalCount = vd && vd->m_tableBasedProfile == 1 ? 99 : m_primaryCount + m_whiteBlackCount;
    // Keeps the range at 1 or more when there is no document or no patch.
    if (m_progress)
        m_progress->SetRange(std::max(1, m_totalCount));
}

// ShowState reads m_monitorCalibrated, so callers set that flag first: left at 1 the page shows
// the finished state, at 0 the idle one. A profile made earlier no longer counts as created.
void CQuarelSensorDlg::ResetPage()
{
    StopPause();
    m_running = false;
    ResetStage();
    ShowState(false);
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_profileCreated = 0;
}

// Derives the whole look from two facts, whether a run is on and whether the display counts as
// measured. Next is available only when it is measured and no run is on.
void CQuarelSensorDlg::ShowState(bool measuring)
{
    if (!m_pWnd)
        return;
    CProofViewDoc* vd = GetViewDoc();
    const bool measured = vd && vd->m_monitorCalibrated;
    for (int id = IDC_VIEW_STEP1; id <= IDC_VIEW_STEP1 + 9; ++id)
        EnableDlgItem(m_pWnd, id, !measured);
    ShowDlgItem(m_pWnd, IDC_VIEW_SAMPLE, measuring);
    ShowDlgItem(m_pWnd, IDC_VIEW_PROGRESS, measuring);
    ShowDlgItem(m_pWnd, IDC_VIEW_COMPLETE, measured && !measuring);
    ShowDlgItem(m_pWnd, IDC_VIEW_CHECK, measured && !measuring);
    ShowDlgItem(m_pWnd, IDC_SENSOR_WARNING_ICON, measuring);
    ShowDlgItem(m_pWnd, IDC_VIEW_WARNING, measuring);
    SetItemTextRedraw(IDC_VIEW_MEASURE, TextOrId(measuring ? 2472u : measured ? 2467u : 2466u));
    if (m_pView)
        m_pView->EnableNextButton(measured && !measuring);
}

void CQuarelSensorDlg::SetProgress(int position, int shownIndex)
{
    if (m_progress)
        m_progress->SetValue(std::clamp(position, 0, m_progress->GetRange()));
    SetItemTextRedraw(IDC_VIEW_SAMPLE, FillStatus(m_statusFormat, shownIndex, m_totalCount));
}

// Number of patches done before the current stage, which lets progress run on across stages. With
// 33 primary and 64 secondary patches, stage 3 starts at 97, or at 33 when the profile is not
// table-based.
int CQuarelSensorDlg::FirstOverallIndex() const
{
    CProofViewDoc* vd = const_cast<CQuarelSensorDlg*>(this)->GetViewDoc();
    const bool table = vd && vd->m_tableBasedProfile == 1;
    switch (m_stage) {
    case 2: return m_primaryCount;
    case 3: return m_primaryCount + (table ? m_secondaryCount : 0);
    default: return 0;
    }
}

// ---- commands ------------------------------------------------------------------

void CQuarelSensorDlg::OnMeasure()
{
    if (IsMeasuring()) {
        EndMeasuring();
        UseNormalBackground();
        return;
    }
    if (IsPaused()) {
        // Cancel while the curves settle between stages.
        StopPause();
        // Cleared before ResetPage, which would otherwise show the finished state.
        if (CProofViewDoc* vd = GetViewDoc())
            vd->m_monitorCalibrated = 0;
        ResetPage();
        LeaveRun();
        return;
    }
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    UseAltBackground();
    switch (m_stage) {
    case 2: m_logName = "QuarelCustomPatchSet.log"; break;
    case 3:
        m_logName = "QuarelWhiteBlack.log";
        // White and black are read through the curves just loaded.
        m_keepVideoRamp = 1;
        break;
    default:
        m_logName = "QuarelStandardPatchSet.log";
        // A press outside a running sequence begins a new run from stage 1; stages 2 and 3 keep
        // the counts set for them.
        ResetStage();
        break;
    }
    if (m_stageCount < 1) {
        LeaveRun();
        return;
    }
    const int first = FirstOverallIndex();
    SetProgress(first, first + 1);
    // Stays 0 until the stage's last reading is stored, which is how StopMeasuring tells a
    // complete stage from a broken one.
    vd->m_monitorCalibrated = 0;
    m_running = true;
    ShowState(true);
    if (!StartMeasuring(100)) {
        // No instrument, or the user gave up on it: idle again.
        m_measuring = 0;
        ResetPage();
        LeaveRun();
    }
}

// The patch set decides the total and the stages to come, so it cannot change during a run, and
// the counters are computed again after a change.
void CQuarelSensorDlg::OnPatchSetChoice(int id)
{
    if (IsRunning())
        return;
    m_patchSetChoice = id;
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_tableBasedProfile = id == IDC_SENSOR_SET_LARGE ? 1 : 0;
    ResetStage();
}

// ---- the cycle -----------------------------------------------------------------

int CQuarelSensorDlg::OnReading(int index, const _viewReading& reading)
{
    // Returning 0 ends the stage. Escape is looked at before the reading is stored and leaves
    // m_monitorCalibrated at 0, so StopMeasuring handles it as a cancel.
    if (wxGetKeyState(WXK_ESCAPE))
        return 0;
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return 0;
    switch (m_stage) {
    case 1: vd->StorePrimaryReading(index, reading); break;
    case 2: vd->StoreSecondaryReading(index, reading); break;
    default: vd->StoreWhiteBlackReading(index, reading); break;
    }
    // With 33 patches, indices 0 to 31 ask for another and index 32 completes the stage. After
    // index 0 the gauge stands at 1 and the status names patch 2, the one measured next.
    if (index < m_stageCount - 1) {
        const int overall = FirstOverallIndex() + index;
        SetProgress(overall + 1, overall + 2);
        return 1;
    }
    vd->m_monitorCalibrated = 1;
    return 0;
}

COLORREF CQuarelSensorDlg::GetPatchColor(int index)
{
    CProofViewDoc* vd = GetViewDoc();
    COLORREF colour = 0;
    if (!vd)
        return colour;
    switch (m_stage) {
    case 1: vd->GetPrimaryPatchColor(index, &colour); break;
    case 2: vd->GetSecondaryPatchColor(index, &colour); break;
    default: vd->GetWhiteBlackPatchColor(index, &colour); break;
    }
    // The LCD sensor's black: the patch goes up now, its reading is asked
    // for once the sensor has settled (the page keeps painting).
    if (m_stage == 3 && index == 1 && vd->GetDeviceId() == kViewQuarelSensorL)
        DelayNextRequest(std::chrono::milliseconds(kBlackHoldMs));
    return colour;
}


// Follows the end of a stage, complete or not. The flag is read before anything clears it: set, it
// leads to the next stage or the finished page; clear, it sends the page back to idle.
void CQuarelSensorDlg::StopMeasuring()
{
    CProofViewDoc* vd = GetViewDoc();
    const bool finished = vd && vd->m_monitorCalibrated;
    // Holds the measuring layout between stages so the page does not switch back and forth. It is
    // set before the base method runs and stays off after stage 3, on a cancel and when leaving.
    m_layoutLocked = finished && m_stage != 3 && !m_leaving ? 1 : 0;
    CViewBasePage::StopMeasuring();
    if (!vd || !finished || m_leaving) {
        // Cancelled, Escape, the instrument failed, or the page goes: only
        // a run that reached its end counts as measured.
        if (vd && (!finished || m_stage != 3)) {
            // A completed third stage is spared here even when the page is being left, so that
            // measurement remains valid.
            vd->m_monitorCalibrated = 0;
            ResetPage();
        }
        if (!m_leaving)
            LeaveRun();
        return;
    }
    unsigned error = 0;
    switch (m_stage) {
    case 1:
        // One finished stage is not a finished measurement, so the flag goes back to 0 before the
        // next step.
        vd->m_monitorCalibrated = 0;
        if (!vd->ComputeCalibration()) {
            error = IDS_MEASURING_PHASE_ERROR;
        } else if (vd->m_tableBasedProfile == 1) {
            // Asked for only now, after ComputeCalibration has succeeded. A table-based profile
            // without secondary patches is treated as an error, not skipped.
            m_secondaryCount = m_stageCount = vd->GetSecondaryPatchCount();
            if (m_secondaryCount > 0) {
                m_stage = 2;
                OnMeasure();
                return;
            }
            error = IDS_MEASURING_PHASE_ERROR;
        } else {
            PauseBeforeWhiteBlack();
            return;
        }
        break;
    case 2:
        vd->m_monitorCalibrated = 0;
        // Closes the secondary set before the curves for white and black are loaded.
        vd->FinishSecondaryStage();
        PauseBeforeWhiteBlack();
        return;
    default:
        // Done: the page shows the finished state with Next on.
        ResetPage();
        LeaveRun();
        return;
    }
    AppWarningBox(m_pWnd, error);
    ResetPage();
    LeaveRun();
}

// Loads the computed curves and gives the display time to settle. m_running stays true during the
// pause, so OnMeasure can tell a pause from an idle page. A display whose ramp cannot be set still
// passes, as ApplyEngineGammaRamp returns 1 for it.
void CQuarelSensorDlg::PauseBeforeWhiteBlack()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd || !vd->ApplyEngineGammaRamp()) {
        AppWarningBox(m_pWnd, IDS_CURVES_NOT_LOADED);
        ResetPage();
        LeaveRun();
        return;
    }
    // The display settles on its new curves while the page paints.
    StartPause(IWaitClock::Duration(kStagePauseMs), [this] { OnPauseEnd(); });
}

void CQuarelSensorDlg::OnPauseEnd()
{
    // The page may have been left or the run given up while the pause lasted.
    if (m_leaving || !m_pWnd || !m_running)
        return;
    // Both values are set before the call, because OnMeasure takes the stage and its count as it
    // finds them when going on with a run.
    m_stageCount = m_whiteBlackCount;
    m_stage = 3;
    OnMeasure();
}

// Common way out of a run: back to the normal layout and background. The flag is cleared even when
// the window is already gone.
void CQuarelSensorDlg::LeaveRun()
{
    m_running = false;
    if (!m_pWnd)
        return;
    SetMeasuringLayout(1);
    UseNormalBackground();
}

// ---- Back ----------------------------------------------------------------------

int CQuarelSensorDlg::GetBackPageId()
{
    UseNormalBackground();
    // Raised only while the run is stopped, so that ending it starts no further stage and leaves
    // the layout alone. It is lowered again because the page object may still be used.
    m_leaving = true;
    StopPause();
    if (IsMeasuring())
        EndMeasuring();
    m_leaving = false;
    m_running = false;
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return kPageInOrder;
    // Takes this page's curves off the display before an earlier page is shown.
    vd->LoadLinearGammaRamp();
    if (vd->m_calibrateFirst == 0)
        return kProfileParametersPage;
    if (vd->m_advancedMode)
        return kViewSetupAdvPage;
    if (vd->m_viewDisplayType == 2)
        return vd->m_lcdPureWhiteMin == -1.0 ? kLcdMeasureContPage : kLcdBrightnessPage;
    if (vd->m_lightestBlack == -1.0)
        return kLightestBlackPage;
    return vd->IsLowRange() ? kManualBrightPage : kBrightnessPage;
}

// ---- import --------------------------------------------------------------------

std::vector<ImportedPatch> CQuarelSensorDlg::ReadImportFile(const std::string& path, int wanted)
{
    std::vector<ImportedPatch> patches;
    CStdioFileEx file;
    if (!file.Open(std::filesystem::path(path), CStdioFileEx::modeRead | CStdioFileEx::typeText))
        return patches;
    std::string line;
    if (!file.ReadString(line))
        return patches;
    while (int(patches.size()) < wanted) {
        bool complete = true;
        // Each read goes into the same string, so after the loop it holds the third line of the
        // block.
        for (int k = 0; k < 3 && complete; ++k)
            complete = file.ReadString(line) != 0;
        if (!complete)
            break;
        for (char& c : line)
            if (c == '\t')
                c = ' ';
        // Labels are skipped unread: no field can overrun a buffer.
        ImportedPatch p;
        // Takes label and number pairs separated by blanks: "Y 80.5 x 0.31 y 0.33" gives the three
        // numbers in that order. The labels themselves are not compared.
        if (std::sscanf(line.c_str(), "%*s %g %*s %g %*s %g", &p.Y, &p.x, &p.y) != 3)
            break;
        // The scan accepts words such as "nan" and "inf" as numbers, so these are turned away
        // here.
        if (!std::isfinite(p.Y) || !std::isfinite(p.x) || !std::isfinite(p.y))
            break;
        patches.push_back(p);
    }
    return patches;
}

// Follows the order of a measured run: primary readings, calibration, secondary readings, then
// white and black. Too short a file is refused before anything is stored in the document.
void CQuarelSensorDlg::OnImport()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd || IsRunning())
        return;
    wxString filter;
    AppendFilter(filter, "import data file *.txt, *.log", "*.txt");
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    const std::string filterText(filter.utf8_str());
    CFileDialog dlg(TRUE, "txt", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filterText.c_str(), m_pWnd);
    if (dlg.DoModal() != IDOK)
        return;
    const std::vector<ImportedPatch> patches = ReadImportFile(dlg.GetPathName(), kImportPatches);
    if (int(patches.size()) < kImportPatches) {
        AppWarningBoxText(m_pWnd, "%s", "Import Data File Failed");
        return;
    }
    auto reading = [](const ImportedPatch& p) { return _viewReading{p.Y, p.x, p.y}; };
    for (int i = 0; i < kImportPrimary; ++i)
        if (FAILED(vd->StorePrimaryReading(i, reading(patches[std::size_t(i)])))) {
            AppWarningBoxText(m_pWnd, "%s", "Can not Use Imported Standard Patch Set Data");
            return;
        }
    if (!vd->ComputeCalibration()) {
        AppWarningBoxText(m_pWnd, "%s", "Can not Use Imported Standard Patch Set Data");
        return;
    }
    // Secondary readings are numbered from 0 again: patch 33 of the file becomes index 0 and patch
    // 96 becomes index 63.
    for (int i = kImportPrimary; i < kImportPatches; ++i)
        if (FAILED(vd->StoreSecondaryReading(i - kImportPrimary, reading(patches[std::size_t(i)])))) {
            AppWarningBoxText(m_pWnd, "%s", "Can not Use Imported Custom Patch Set Data");
            return;
        }
    // The import supplies no white and black of its own, so fixed readings are stored: white at
    // 100 and black at 1, both with the chromaticity of D65.
    vd->StoreWhiteBlackReading(0, _viewReading{100.0, 0.3127, 0.3290});
    vd->StoreWhiteBlackReading(1, _viewReading{1.0, 0.3127, 0.3290});
    if (m_pView)
        m_pView->EnableNextButton(true);
}
