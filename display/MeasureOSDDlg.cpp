/*
 * Measures two independent white-and-black series, one per button, and shows each one's luminances
 * and white temperature in its own set of text items. A button stores its series in m_withOsd,
 * clears that series' results and starts the base class's measuring; GetPatchColor then supplies
 * each patch by index and OnReading files the reading under the series m_withOsd names. m_withOsd
 * must therefore not change while a series runs. A luminance of -1.0 stands for "not read yet".
 */
#include "display/MeasureOSDDlg.h"
#include "display/DisplayMessageIds.h"
#include "wizard/Shell.h"

#include "wizard/ProofLineText.h"
#include "controls/ColorControl.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"
#include "display/ViewMeasureTexts.h"
#include "instruments/ViewDevice.h"

#include <wx/stattext.h>

namespace {

struct SeriesItems
{
    int white, black, temperature;
};

SeriesItems ItemsOf(int withOsd)
{
    return withOsd ? SeriesItems{IDC_OSD_WITH_WHITE, IDC_OSD_WITH_BLACK, IDC_OSD_WITH_TEMP}
                   : SeriesItems{IDC_OSD_WITHOUT_WHITE, IDC_OSD_WITHOUT_BLACK, IDC_OSD_WITHOUT_TEMP};
}

} // namespace

CMeasureOSDDlg::CMeasureOSDDlg(CProofViewDoc* doc, wxWindow* parent)
    : CViewMeasureModalBase(IDD_MEASURE_OSD, doc, parent)
{
    // The headings are section captions with a rule underneath.
    for (int id : {IDC_OSD_HEADING, IDC_OSD_WITHOUT_HEADING, IDC_OSD_WITH_HEADING})
        if (auto* text = dynamic_cast<wxStaticText*>(FindWindow(id))) {
            // The new caption copies the label, position, size and name of the template's text, so
            // it has to be built before that text is destroyed.
            auto* line = new CProofLineText(this, id, text->GetLabel(), text->GetPosition(), text->GetSize());
            line->SetName(text->GetName());
            text->Destroy();
        }
    if (wxWindow* b = FindWindow(IDC_OSD_MEASURE_WITHOUT))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMeasure(0); });
    if (wxWindow* b = FindWindow(IDC_OSD_MEASURE_WITH))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMeasure(1); });
}

void CMeasureOSDDlg::StartUp()
{
    m_targetWith.Reset();
    m_targetWithout.Reset();
    m_whiteWith = m_blackWith = m_whiteWithout = m_blackWithout = -1.0;
    UpdateTexts(false);
    RepaintAndPump();
}

COLORREF CMeasureOSDDlg::GetPatchColor(int index)
{
    if (index == 0)
        return 0xFFFFFF;
    // Only this sensor gets the swatch set to black here, ahead of the request; the colour
    // returned is black for every instrument.
    if (m_pViewDoc && m_pViewDoc->GetDeviceId() == kViewQuarelSensorL && m_patchSwatch) {
        // The LCD sensor needs the black up a while before it reads it; the
        // wait runs on the polling ticks, the dialog keeps painting.
        SetSwatchColor(0);
        m_patchSwatch->Show();
        RepaintNow();
        DelayNextRequest(IWaitClock::Duration(kLcdBlackWaitMs));
    }
    return 0;
}

void CMeasureOSDDlg::OnMeasure(int withOsd)
{
    if (IsMeasuring())
        return; // both buttons are disabled while a series runs
    m_darkBackground = 1;
    RepaintAndPump();
    m_withOsd = withOsd;
    // Only the chosen series is cleared, so the other one's results stay on show for comparison.
    if (withOsd) {
        m_targetWith.Reset();
        m_whiteWith = m_blackWith = -1.0;
    } else {
        m_targetWithout.Reset();
        m_whiteWithout = m_blackWithout = -1.0;
    }
    UpdateTexts(true);
    if (!StartMeasuring(100) && IsMeasuring())
        // Nothing runs (no instrument, or the user gave up): idle again.
        EndMeasuring();
}

// Returns 1 after the white, with the black still to come, and 0 after the black, the last patch.
// Only the white's chromaticity is kept.
int CMeasureOSDDlg::OnReading(int index, const _viewReading& reading)
{
    WhitePointTarget& target = m_withOsd ? m_targetWith : m_targetWithout;
    if (index == 0) {
        target.SetCustomXY(reading.x, reading.y, TRUE);
        (m_withOsd ? m_whiteWith : m_whiteWithout) = reading.Y * kViewToCandela;
        UpdateTexts(true);
        return 1;
    }
    (m_withOsd ? m_blackWith : m_blackWithout) = reading.Y * kViewToCandela;
    return 0;
}

// The black reading calls no UpdateTexts of its own, so its value appears with the next call, such
// as the one here. That call also enables the buttons again and blanks whatever an interrupted
// series left at -1.0.
void CMeasureOSDDlg::StopMeasuring()
{
    CViewMeasureModalBase::StopMeasuring();
    m_darkBackground = 0;
    RepaintAndPump();
    UpdateTexts(false);
}

void CMeasureOSDDlg::UpdateTexts(bool measuring)
{
    for (int series : {0, 1}) {
        const SeriesItems items = ItemsOf(series);
        const bool running = measuring && m_withOsd == series;
        const double white = series ? m_whiteWith : m_whiteWithout;
        const double black = series ? m_blackWith : m_blackWithout;
        const WhitePointTarget& target = series ? m_targetWith : m_targetWithout;
        const auto luminance = [](double value) { return value == -1.0 ? wxString() : CandelaText(value); };
        // The white is read first, then the black.
        const bool whiteRunning = running && white == -1.0;
        // Follows from the values alone: with both at -1.0 only the white shows the measuring
        // text; with the white at 120 and the black at -1.0 the white shows its value and the
        // black the measuring text.
        const bool blackRunning = running && !whiteRunning && black == -1.0;
        SetItemText(items.white, whiteRunning ? TextOrId(IDS_MEASURING) : TextOrId(luminance(white)));
        SetItemText(items.black, blackRunning ? TextOrId(IDS_MEASURING) : TextOrId(luminance(black)));
        SetItemText(items.temperature, target.bIsCustom ? WhiteText(target) : wxString());
    }
    for (int id : {IDC_OSD_MEASURE_WITHOUT, IDC_OSD_MEASURE_WITH})
        if (wxWindow* b = FindWindow(id))
            b->Enable(!measuring);
}
