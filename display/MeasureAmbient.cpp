/*
 * Measures the ambient light and keeps it as a white point in m_ambient. The instrument's mode is
 * settled first, since it decides which template the dialog loads. OnMeasure then starts or stops
 * a run, OnReading stores and shows what arrives, and StopMeasuring decides from m_ambient whether
 * OK may be pressed.
 */
#include "display/MeasureAmbient.h"
#include "display/DisplayMessageIds.h"

#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"
#include "display/ViewMeasureTexts.h"
#include "instruments/ViewDevice.h"

#include <wx/utils.h>

// Runs while the base class is being constructed, so it can use the document but no member of the
// dialog. If the first mode is refused, the instrument is put in the other mode to suit the plain
// template.
int CMeasureAmbient::ChooseTemplate(CProofViewDoc* doc)
{
    if (!doc || doc->GetDeviceId() != kViewFenik || !doc->IsSensorOpen())
        return IDD_MEASURE_AMBIENT;
    // The worker is the only thread that talks to the instrument; the
    // document hands it the request once its command is done.
    if (doc->ApplySensorMode(kViewModeFenik3))
        return IDD_MEASURE_AMBIENT_VORQ;
    doc->ApplySensorMode(kViewModeCrt);
    return IDD_MEASURE_AMBIENT;
}

CMeasureAmbient::CMeasureAmbient(CProofViewDoc* doc, wxWindow* parent)
    : CViewMeasureModalBase(ChooseTemplate(doc), doc, parent)
{
    if (wxWindow* measure = FindWindow(IDC_VIEW_MEASURE))
        measure->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMeasure(); });
}

// The presence of the luminance field tells which template was loaded, so no separate flag is
// kept.
bool CMeasureAmbient::HasLuminance() const { return FindWindow(IDC_VIEW_LUM_TEXT) != nullptr; }

void CMeasureAmbient::StartUp()
{
    m_ambient.Reset();
    SetItemText(IDC_VIEW_MEASURE, IDS_MEASURE);
    SetItemText(IDC_VIEW_COLOR_TEXT, IDS_NA);
    ShowItem(IDC_VIEW_OK_HINT, false);
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Disable();
}

void CMeasureAmbient::OnMeasure()
{
    if (IsMeasuring()) {
        EndMeasuring();
        return;
    }
    SetItemText(IDC_VIEW_MEASURE, IDS_STOP);
    SetItemText(IDC_VIEW_COLOR_TEXT, IDS_MEASURING);
    ShowItem(IDC_VIEW_OK_HINT, false);
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Disable();
    // Cleared at each start, so that a run stopped before its first reading does not offer the
    // previous run's white.
    m_ambient.Reset();
    if (!StartMeasuring(100) && IsMeasuring())
        // Nothing runs (no instrument, or the user gave up): idle again.
        EndMeasuring();
}

int CMeasureAmbient::OnReading(int /*index*/, const _viewReading& reading)
{
    if (wxGetKeyState(WXK_ESCAPE))
        return 0;
    // Each reading replaces the one before without averaging, so the last one is the result.
    m_ambient.SetCustomXY(reading.x, reading.y, TRUE);
    SetItemText(IDC_VIEW_COLOR_TEXT, WhiteText(m_ambient));
    // The reading's Y is in foot-lamberts, each about 3.426 cd/m2: a Y of 10 is shown as 34.26.
    if (HasLuminance())
        SetItemText(IDC_VIEW_LUM_TEXT, FormatViewText("%.2f cd/m2", reading.Y * kCandelasPerFootLambert));
    return 1;
}

void CMeasureAmbient::StopMeasuring()
{
    CViewMeasureModalBase::StopMeasuring();
    const bool selected =
        m_ambient.bIsFixed || m_ambient.bIsCustom || (m_ambient.bMonitorNative && m_ambient.bHasCustom);
    SetItemText(IDC_VIEW_MEASURE, selected ? IDS_REMEASURE : IDS_MEASURE);
    // With a white at hand the last reading's text is left standing.
    if (!selected)
        SetItemText(IDC_VIEW_COLOR_TEXT, IDS_NA);
    // The hint stays hidden on the diffuser's template.
    ShowItem(IDC_VIEW_OK_HINT, selected && !HasLuminance());
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Enable(selected);
}
