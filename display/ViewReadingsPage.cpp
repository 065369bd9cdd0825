/*
 * Keeps the controls of the measuring pages in step with the run and its result. OnMeasure starts
 * or ends a run, the three-reading and continuous helpers advance the sample line and tell whether
 * to go on, and StopMeasuring puts the page back to rest. m_hasResult is the shared state:
 * UpdateControls derives the button text, the check mark and the Next button from it, so it must
 * be set before that call. CViewReadoutPage adds a range read-out whose marker and visibility
 * follow the same flag.
 */
#include "display/ViewReadingsPage.h"
#include "display/DisplayMessageIds.h"
#include "wizard/Shell.h"

#include "controls/RangeReadoutCtrl.h"
#include "controls/TextMButton.h"
#include "core/wx/ResourceModule.h"
#include "display/RangeReadoutSetup.h"
#include "display/ViewMeasureIds.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/utils.h>

namespace {

constexpr int kViewReadingsPageCheckPicture = 613;

} // namespace

// Foot-lamberts become cd/m² through square feet per square metre over pi, a factor of about
// 3.425: a Y of 30 shows as roughly 102.7.
wxString CViewReadingsPage::LuminanceText(double Y)
{
    return wxString::Format(LoadStringResource(IDS_LUMINANCE), Y * 10.76 / 3.141592653589793);
}

bool CViewReadingsPage::CreatePageWindow(wxWindow* parent)
{
    return LoadViewMeasureTemplate(parent, GetTemplateId(), m_pWnd);
}

// Meant for one call per control after the window exists: the label is cleared, so a second call
// would return an empty string.
wxString CViewReadingsPage::TakeTemplateText(int id)
{
    wxWindow* w = GetDlgItem(id);
    if (!w)
        return {};
    const wxString text = w->GetLabel();
    w->SetLabel(wxString());
    return text;
}

void CViewReadingsPage::SetViewFont(int id)
{
    wxWindow* w = GetDlgItem(id);
    if (w && m_pView)
        if (wxFont* font = m_pView->GetKeyFont(104); font && font->IsOk())
            w->SetFont(*font);
}

bool CViewReadingsPage::OnInitDialog()
{
    CViewBasePage::OnInitDialog();
    // Cleared here because OnDestroy leaves it set, and a page opened again must get the normal
    // background path back.
    m_closing = false;
    if (auto* check = dynamic_cast<CTextMButton*>(GetDlgItem(IDC_VIEW_CHECK))) {
        check->SetLabel(wxString());
        check->LoadTiffBitmaps(kViewReadingsPageCheckPicture);
    }
    if (wxWindow* b = GetDlgItem(IDC_VIEW_MEASURE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMeasure(); });
    return true;
}

void CViewReadingsPage::OnDestroy()
{
    // Set before the base class tears the page down, so a NormalBackground call during that time
    // takes the branch that doesn't pump events.
    m_closing = true;
    CViewBasePage::OnDestroy();
}

void CViewReadingsPage::OnMeasure()
{
    // The same button ends a run that is going on; the rest of the method is for starting one.
    if (IsMeasuring()) {
        EndMeasuring();
        NormalBackground();
        return;
    }
    UseAltBackground();
    // The background's repaint may have let the page go.
    if (!m_pWnd)
        return;
    // PrepareRun comes first because a page may reset its result there, and UpdateControls reads
    // m_hasResult. The run starts last, when the controls already show it.
    const int mode = PrepareRun();
    UpdateControls(1);
    StartMeasuring(mode);
}

// m_hasResult is left alone, so UpdateControls(0) shows "complete" if the run brought a result or
// an earlier one was kept.
void CViewReadingsPage::StopMeasuring()
{
    CViewBasePage::StopMeasuring();
    SetSampleText(wxString());
    UpdateControls(0);
    NormalBackground();
}

void CViewReadingsPage::NormalBackground()
{
    // While the window goes, nothing is pumped.
    if (m_closing) {
        if (m_pView)
            m_pView->SetMeasuringLook(false);
        return;
    }
    UseNormalBackground();
}

void CViewReadingsPage::EndForBack()
{
    if (IsMeasuring())
        EndMeasuring();
    NormalBackground();
}

// The ten step controls have consecutive ids and are disabled once there is a result. At rest the
// button reads Measure without a result and Remeasure with one; during a run the page's own text
// is used.
void CViewReadingsPage::UpdateControls(int measuring)
{
    const bool result = m_hasResult != 0;
    for (int id = IDC_VIEW_STEP1; id < IDC_VIEW_STEP1 + 10; ++id)
        EnableItem(id, !result);
    ShowItem(IDC_VIEW_SAMPLE, measuring != 0);
    ShowItem(IDC_VIEW_PROGRESS, measuring != 0);
    ShowItem(IDC_VIEW_COMPLETE, result && !measuring);
    ShowItem(IDC_VIEW_CHECK, result && !measuring);
    const unsigned text = measuring ? MeasuringButtonText() : (result ? IDS_REMEASURE : IDS_MEASURE);
    SetItemText(IDC_VIEW_MEASURE, LoadStringResource(text));
    if (m_pView)
        m_pView->EnableNextButton(NextEnabled(measuring));
}

void CViewReadingsPage::SetSampleText(const wxString& text) { SetItemText(IDC_VIEW_SAMPLE, text); }

void CViewReadingsPage::SetProgress(int position)
{
    if (auto* gauge = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VIEW_PROGRESS)))
        gauge->SetValue(position);
}

void CViewReadingsPage::ShowItem(int id, bool show)
{
    if (wxWindow* w = GetDlgItem(id))
        w->Show(show);
}

void CViewReadingsPage::EnableItem(int id, bool enable)
{
    if (wxWindow* w = GetDlgItem(id))
        w->Enable(enable);
}

void CViewReadingsPage::SetItemText(int id, const wxString& text)
{
    // An unchanged label is not set again, which spares a repaint when readings repeat the same
    // text.
    if (wxWindow* w = GetDlgItem(id))
        if (w->GetLabel() != text)
            w->SetLabel(text);
}

CRangeReadoutCtrl* CViewReadingsPage::AttachReadout(int bandPicture, int lowPercent, int highPercent, double low,
                                                    double high)
{
    wxWindow* place = GetDlgItem(IDC_VIEW_READOUT);
    if (!place)
        return nullptr;
    // The placeholder's parent, place, size, name and visibility are read before it is destroyed.
    // The new control takes over its id, so later lookups by IDC_VIEW_READOUT reach the read-out;
    // its parent window owns it.
    auto* readout = new CRangeReadoutCtrl(place->GetParent(), IDC_VIEW_READOUT, place->GetPosition(), place->GetSize());
    readout->SetName(place->GetName());
    readout->Show(place->IsShown());
    place->Destroy();
    SetupRangeReadout(readout, bandPicture, lowPercent, highPercent, 0);
    readout->m_dMin = low;
    readout->m_dMax = high;
    return readout;
}

void CViewReadingsPage::ExchangeResult(bool load, double& docValue, double& pageValue)
{
    if (load) {
        pageValue = docValue;
        // The exact comparison works because -1.0 is stored as a marker and not computed. On
        // saving, a page without a result writes the marker back whatever pageValue holds.
        m_hasResult = docValue != -1.0;
    } else {
        docValue = m_hasResult ? pageValue : -1.0;
    }
}

void CViewReadingsPage::StartThreeReadings()
{
    SetSampleText(wxString::Format(m_sampleFormat, 1, 3));
    SetProgress(1);
}

// index counts from 0 and names the reading just taken: 0 announces sample 2 of 3 and sets
// progress 2, 1 announces sample 3, and 2 sets m_hasResult and returns 0 to stop.
int CViewReadingsPage::NextOfThreeReadings(int index)
{
    if (index >= 2) {
        m_hasResult = 1;
        return 0;
    }
    SetSampleText(wxString::Format(m_sampleFormat, index + 2, 3));
    SetProgress(index + 2);
    return 1;
}

int CViewReadingsPage::ContinuousReading(int index, double Y)
{
    // One number is filled in here but two in the three-reading runs, so the template's sample
    // text has to match the kind of run the page uses.
    SetSampleText(wxString::Format(m_sampleFormat, index + 1));
    SetItemText(IDC_VIEW_VALUE, LuminanceText(Y));
    // Escape held stops the run; the last reading stays.
    return wxGetKeyState(WXK_ESCAPE) ? 0 : 1;
}

// ---- CViewReadoutPage

bool CViewReadoutPage::OnInitDialog()
{
    CViewReadingsPage::OnInitDialog();
    m_blackLabelText = TakeTemplateText(IDC_VIEW_BLACK_LABEL);
    m_sampleFormat = TakeTemplateText(IDC_VIEW_SAMPLE);
    return true;
}

void CViewReadoutPage::OnDestroy()
{
    // The read-out belongs to the window, so the pointer is dropped before the window goes;
    // UpdateMarker then does nothing.
    m_readout = nullptr;
    CViewReadingsPage::OnDestroy();
}

// m_hasResult is not reset here, so a page that needs a fresh start must do that itself.
int CViewReadoutPage::PrepareRun()
{
    SetItemText(IDC_VIEW_VALUE, LoadStringResource(IDS_MEASURING));
    return 100;
}

void CViewReadoutPage::UpdateMarker(double value)
{
    if (!m_readout)
        return;
    // The marker is moved before it is shown, so it doesn't appear at its former position.
    if (m_hasResult)
        m_readout->SetValue(value);
    m_readout->ShowMarker(m_hasResult != 0);
}

// During a run both the read-out and the hint show; at rest a result leaves the read-out, and no
// result leaves the hint.
void CViewReadoutPage::ShowReadoutAndHint(int measuring)
{
    const bool readout = measuring || m_hasResult;
    ShowItem(IDC_VIEW_READOUT, readout);
    ShowItem(IDC_VIEW_GOOD, readout);
    const bool hint = measuring || !m_hasResult;
    ShowItem(IDC_VIEW_HINT_LABEL, hint);
    ShowItem(IDC_VIEW_HINT, hint);
}
