/*
 * Places live luminance readings on a scale while the user turns the display's controls. The two
 * adjusting pages share one class: m_brightness picks the document fields, colours and ideal
 * ratio, and readings alternate between pure white and almost white so that each pair gives a
 * ratio. The room-lighting page reads one white patch against a scale built from earlier results.
 * ExchangeDocData has to load before OnInitDialog, which shows the loaded values; -1.0 stands for
 * a value not measured.
 */
#include "display/ViewLcdAdjustPages.h"
#include "display/DisplayWizard.h"

#include "controls/RangeReadoutCtrl.h"
#include "core/wx/ResourceModule.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"

#include <wx/utils.h>

namespace {

constexpr int kBandPicture = 606;

} // namespace

// ---- the twins

CViewLcdAdjustPage::CViewLcdAdjustPage(CProofViewDoc* doc, bool brightness)
    : CViewReadoutPage(doc), m_brightness(brightness)
{
    m_logName = brightness ? "LcdAdjustBright.log" : "LcdAdjustCont.log";
    m_askRetry = 1;
    // One beep per ratio, not per reading.
    m_noReadingBeep = 1;
}

int CViewLcdAdjustCont::GetTemplateId() { return IDD_VIEW_LCD_ADJUST_CONT; }
int CViewLcdAdjustBright::GetTemplateId() { return IDD_VIEW_LCD_ADJUST_BRIGHT; }

int CViewLcdAdjustPage::GetBackPageId()
{
    // This is more than a getter: asking for the page also runs EndForBack, so call it only when
    // really going back.
    EndForBack();
    return kPageInOrder;
}

void CViewLcdAdjustPage::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    // References let one body serve both pages and both directions; storing without a result
    // writes -1.0 over the earlier values.
    double& pure = m_brightness ? vd->m_lcdPureWhiteAdjMax : vd->m_lcdPureWhiteAdjMin;
    double& almost = m_brightness ? vd->m_lcdAlmostWhiteAdjMax : vd->m_lcdAlmostWhiteAdjMin;
    if (load) {
        m_pureY = pure;
        m_almostY = almost;
        m_pureColor = m_brightness ? vd->GetLcdPureWhiteBright() : vd->GetLcdPureWhiteContrast();
        m_almostColor = m_brightness ? vd->GetLcdAlmostWhiteBright() : vd->GetLcdAlmostWhiteContrast();
        m_hasResult = pure != -1.0 && almost != -1.0;
    } else {
        pure = m_hasResult ? m_pureY : -1.0;
        almost = m_hasResult ? m_almostY : -1.0;
    }
}

void CViewLcdAdjustPage::GetSpan(double* low, double* high)
{
    CProofViewDoc* vd = GetViewDoc();
    const double r = !vd ? 0.95 : m_brightness ? vd->GetLcdIdealLumRatioBright() : vd->GetLcdIdealLumRatioContrast();
    const double p = !vd ? 2.0
                         : m_brightness ? vd->GetLcdIdealLumRatioRangeBright()
                                        : vd->GetLcdIdealLumRatioRangeContrast();
    // The percentage p is the half-width of the band, and the span is five times as wide as the
    // band. With r = 0.95 and p = 2, half is 0.095: the span runs from 0.855 to 1.045 and its
    // middle fifth from 0.931 to 0.969, which is r plus or minus 2 percent.
    const double half = r * p / 10.0 * 0.5;
    *low = r - half;
    *high = r + half;
}

bool CViewLcdAdjustPage::OnInitDialog()
{
    CViewReadoutPage::OnInitDialog();
    if (!m_brightness)
        SetViewFont(IDC_VIEW_WARNING);
    double low = 0.0, high = 1.0;
    GetSpan(&low, &high);
    m_readout = AttachReadout(kBandPicture, 40, 60, low, high);
    UpdateReadout();
    SetItemText(IDC_VIEW_VALUE, LuminanceText(m_pureY));
    UpdateControls(0);
    return true;
}

void CViewLcdAdjustPage::UpdateReadout()
{
    // Before any reading both values are -1.0 and the quotient is 1, so m_hasResult, not the
    // ratio, tells whether something was measured.
    UpdateMarker(m_almostY / m_pureY);
}

void CViewLcdAdjustPage::UpdateControls(int measuring)
{
    CViewReadoutPage::UpdateControls(measuring);
    ShowReadoutAndHint(measuring);
    const bool warning = m_hasResult && !measuring;
    ShowItem(IDC_VIEW_WARNING, warning);
    ShowItem(IDC_VIEW_WARNING_ICON, warning);
}

int CViewLcdAdjustPage::OnReading(int index, const _viewReading& reading)
{
    // Even and odd must match GetPatchColor. An odd reading is paired with the pure white taken
    // just before it, so only then are the ratio and the result complete.
    if (index % 2 == 0) {
        m_pureY = reading.Y;
        SetItemText(IDC_VIEW_VALUE, LuminanceText(m_pureY));
    } else {
        CProofViewDoc* vd = GetViewDoc();
        if (vd && vd->m_sensorBeep)
            Beep();
        m_almostY = reading.Y;
        m_hasResult = 1;
        UpdateReadout();
        WriteLogLine("Ratio %f\n", m_almostY / m_pureY);
        // Counts pairs, not readings: index 1 shows 1, index 3 shows 2.
        SetSampleText(wxString::Format(m_sampleFormat, (index + 1) / 2));
    }
    return wxGetKeyState(WXK_ESCAPE) ? 0 : 1;
}

// ---- CViewLcdBrightness

CViewLcdBrightness::CViewLcdBrightness(CProofViewDoc* doc) : CViewReadoutPage(doc)
{
    m_logName = "LcdOptBrightness.log";
    m_askRetry = 1;
}

int CViewLcdBrightness::GetTemplateId() { return IDD_VIEW_LCD_ROOM_BRIGHTNESS; }

int CViewLcdBrightness::BandPictureOf(int roomLighting)
{
    return roomLighting == 100 ? 621 : roomLighting == 101 ? 622 : 623;
}

int CViewLcdBrightness::GetBackPageId()
{
    EndForBack();
    CProofViewDoc* vd = GetViewDoc();
    // Mirrors CViewLcdMeasureBright::GetNextPageId, which comes straight here when nothing
    // clipped; the way back then skips the page between as well.
    return vd && vd->m_lcdMaxClip ? kPageInOrder : kLcdMeasureBrightPage;
}

void CViewLcdBrightness::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    ExchangeResult(load, vd->m_lastBrightWhite, m_measuredY);
}

bool CViewLcdBrightness::OnInitDialog()
{
    CViewReadoutPage::OnInitDialog();
    SetViewFont(IDC_VIEW_WARNING);
    CProofViewDoc* vd = GetViewDoc();
    const int lighting = vd ? vd->m_roomLighting : 101;
    EnableItem(IDC_VIEW_ROOM_DIM, lighting == 100);
    EnableItem(IDC_VIEW_ROOM_MODERATE, lighting == 101);
    EnableItem(IDC_VIEW_ROOM_BRIGHT, lighting == 102);
    double a = -1.0, b = -1.0;
    if (vd) {
        // A value from the adjusting pages wins over the one first measured; -1.0 means that there
        // is none.
        a = vd->m_lcdPureWhiteAdjMin == -1.0 ? vd->m_lcdPureWhiteMin : vd->m_lcdPureWhiteAdjMin;
        b = vd->m_lcdPureWhiteAdjMax == -1.0 ? vd->m_lcdPureWhiteMax : vd->m_lcdPureWhiteAdjMax;
    }
    // Puts the band, 20 to 80 percent of the scale, on the upper two thirds between minimum a and
    // maximum b. For a = 100 and b = 250, x is 100, the scale runs from about 116.7 to 283.3 and
    // the band from 150 to 250.
    const double x = (b - a) * 2.0 / 3.0;
    m_readout = AttachReadout(BandPictureOf(lighting), 20, 80, b - x * 4.0 / 3.0, b + x / 3.0);
    SetItemText(IDC_VIEW_VALUE, LuminanceText(m_measuredY));
    // Gives the marker a starting place at the known maximum. The text was set before this, so it
    // doesn't present the substitute as a reading.
    if (m_measuredY == -1.0 && vd)
        m_measuredY = vd->m_lcdPureWhiteAdjMax != -1.0 ? vd->m_lcdPureWhiteAdjMax : vd->m_lcdPureWhiteMax;
    if (m_readout) {
        m_readout->SetValue(m_measuredY);
        m_readout->ShowMarker(true);
    }
    UpdateControls(0);
    return true;
}

void CViewLcdBrightness::UpdateControls(int measuring)
{
    // The base call goes first, so these items end up visible during a run too, whatever it did
    // with them.
    CViewReadoutPage::UpdateControls(measuring);
    for (int id : {IDC_VIEW_READOUT, IDC_VIEW_ROOM_DIM, IDC_VIEW_ROOM_MODERATE, IDC_VIEW_ROOM_BRIGHT, IDC_VIEW_WARNING,
                   IDC_VIEW_WARNING_ICON})
        ShowItem(id, true);
}

int CViewLcdBrightness::OnReading(int index, const _viewReading& reading)
{
    m_measuredY = reading.Y;
    m_hasResult = 1;
    if (m_readout) {
        m_readout->SetValue(m_measuredY);
        m_readout->ShowMarker(true);
    }
    return ContinuousReading(index, m_measuredY);
}
