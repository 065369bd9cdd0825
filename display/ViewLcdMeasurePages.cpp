/*
 * Measures pure white and almost white to find out whether the display still tells them apart.
 * PrepareRun resets the counters; OnReading then waits on a pure-white patch until the luminance
 * settles, and m_stable switches GetPatchColor to alternating patches for the samples. The
 * brightness page keeps the largest sample of each colour, the contrast page the smallest.
 * IsClipping judges the pair, and its answer decides which page comes next and, through the
 * document, where later pages go back to.
 */
#include "display/ViewLcdMeasurePages.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"

#include "core/wx/ResourceModule.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"

#include <algorithm>
#include <cmath>

#include <wx/gauge.h>

namespace {

// Three samples of each colour, since the patches alternate; an odd number would give pure white
// one more.
constexpr int kSamples = 6;

} // namespace

CViewLcdMeasurePage::CViewLcdMeasurePage(CProofViewDoc* doc, bool brightness)
    : CViewReadingsPage(doc), m_brightness(brightness)
{
    m_logName = brightness ? "LcdMeasureBright.log" : "LcdMeasureCont.log";
    m_askRetry = 1;
}

double CViewLcdMeasurePage::IdealRatio()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return 0.95;
    return m_brightness ? vd->GetLcdIdealLumRatioBright() : vd->GetLcdIdealLumRatioContrast();
}

double CViewLcdMeasurePage::StablePercent()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return m_brightness ? 1.0 : 4.0;
    return m_brightness ? vd->GetLcdBrightStablePercent() : vd->GetLcdContrastStablePercent();
}

// A ratio above the ideal means that almost white is too close to pure white. With an ideal of
// 0.95, 194 against 200 gives 0.97 and clips, while 188 gives 0.94 and doesn't.
int CViewLcdMeasurePage::IsClipping(double pure, double almost) { return almost / pure > IdealRatio() ? 1 : 0; }

COLORREF CViewLcdMeasurePage::GetPatchColor(int index) { return m_stable && (index % 2) ? m_almostColor : m_pureColor; }

void CViewLcdMeasurePage::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    double& pure = m_brightness ? vd->m_lcdPureWhiteMax : vd->m_lcdPureWhiteMin;
    double& almost = m_brightness ? vd->m_lcdAlmostWhiteMax : vd->m_lcdAlmostWhiteMin;
    int& clip = m_brightness ? vd->m_lcdMaxClip : vd->m_lcdMinClip;
    if (load) {
        m_pureWhite = pure;
        m_almostWhite = almost;
        m_pureColor = m_brightness ? vd->GetLcdPureWhiteBright() : vd->GetLcdPureWhiteContrast();
        m_almostColor = m_brightness ? vd->GetLcdAlmostWhiteBright() : vd->GetLcdAlmostWhiteContrast();
        m_hasResult = pure != -1.0 && almost != -1.0;
        // Worked out anew from the loaded pair, so it follows the current ideal ratio and not the
        // stored flag.
        if (m_hasResult)
            m_clipping = IsClipping(m_pureWhite, m_almostWhite);
        return;
    }
    if (m_hasResult) {
        pure = m_pureWhite;
        almost = m_almostWhite;
        clip = m_clipping;
    } else {
        pure = -1.0;
        almost = -1.0;
    }
}

bool CViewLcdMeasurePage::OnInitDialog()
{
    CViewReadingsPage::OnInitDialog();
    m_sampleFormat = LoadStringResource(IDS_SAMPLE_FORMAT);
    SetSampleText(wxString());
    if (auto* gauge = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VIEW_PROGRESS))) {
        // The range equals the sample count, so SetProgress can be given m_sampleCount directly.
        gauge->SetRange(kSamples);
        gauge->SetValue(0);
    }
    SetItemText(IDC_VIEW_VALUE, LuminanceText(m_pureWhite));
    UpdateControls(0);
    return true;
}

int CViewLcdMeasurePage::PrepareRun()
{
    m_stableCount = 0;
    m_sampleCount = 0;
    m_stable = 0;
    // A run broken off before its last sample therefore stores -1.0 for both whites in
    // ExchangeDocData.
    m_hasResult = 0;
    if (CProofViewDoc* vd = GetViewDoc()) {
        // The brightness page's run makes the brightness adjusting page's
        // ratio readings stale; the contrast page clears only its own.
        if (m_brightness) {
            vd->m_lcdPureWhiteAdjMax = -1.0;
            vd->m_lcdAlmostWhiteAdjMax = -1.0;
        } else {
            vd->m_lcdPureWhiteMin = -1.0;
            vd->m_lcdAlmostWhiteMin = -1.0;
        }
    }
    SetSampleText(LoadStringResource(IDS_WAITING));
    SetProgress(0);
    return 100;
}

void CViewLcdMeasurePage::StopMeasuring()
{
    CViewReadingsPage::StopMeasuring();
    // Shows the kept pure white. If the run stopped before sampling began, that is still the value
    // from before, because OnReading clears it only at the first sample.
    SetItemText(IDC_VIEW_VALUE, LuminanceText(m_pureWhite));
}

int CViewLcdMeasurePage::OnReading(int index, const _viewReading& reading)
{
    const double Y = reading.Y;
    if (!m_stable) {
        CProofViewDoc* vd = GetViewDoc();
        const double percent = StablePercent();
        const int minCount = vd ? vd->GetLcdMinStableMeasureCount() : 10;
        // A limit of 0 readings means no waiting: the first reading settles.
        const int limit = std::max(1, vd ? vd->GetLcdMaxStableMeasureTimeout() : 500);
        // Each reading is compared with the base, not with its predecessor, so a slow drift leaves
        // the tolerance in the end and starts a new base. With a base of 200 and 1 percent,
        // readings from 198 to 202 hold.
        WriteLogLine("Stabilizing Test %d :%f\n", index + 1, Y);
        // A base of 0 never holds (the run settles only at the limit).
        if (m_stableCount != 0 && m_stableBase != 0.0 &&
            std::fabs(Y - m_stableBase) * 100.0 / m_stableBase <= percent) {
            ++m_stableCount;
            WriteLogLine("Base value holds good  %d :%f\n\n", m_stableCount, m_stableBase);
            if (m_stableCount == minCount)
                m_stable = 1;
        } else {
            WriteLogLine("Reset Base Value:%f\n\n", Y);
            // The base counts as the first good reading: a minimum of 10 needs nine more in a row
            // that hold.
            m_stableCount = 1;
            m_stableBase = Y;
        }
        // index counts from the start of the run and not from the last base, so a limit of 500
        // ends the wait at index 499 however often the base changed.
        if (index + 1 >= limit) {
            m_stable = 1;
            WriteLogLine("Too many measurements ,Accepting stability:%f\n\n", Y);
        }
        // The reading that settles the run ends here too and isn't used as a sample.
        return 1;
    }

    // The parity runs on from the settling phase. Settling at index 9 makes index 10 the first
    // pure-white sample; settling at index 10 makes 11 an almost-white one, which is dropped, and
    // sampling starts at 12.
    const bool almost = index % 2 != 0;
    if (m_sampleCount == 0 && almost) {
        // Taken on an almost-white patch before any pure-white sample.
        WriteLogLine("Ignore above Measurement\n");
        return 1;
    }
    if (m_sampleCount == 0) {
        WriteLogLine("Starting Sample Measurements, Take Above measurement\n");
        m_pureWhite = -1.0;
        m_almostWhite = -1.0;
    }
    ++m_sampleCount;
    // A negative value means that nothing is kept yet. Readings of 201, 203 and 202 leave 203 on
    // the brightness page and 201 on the contrast page.
    double& kept = almost ? m_almostWhite : m_pureWhite;
    if (kept < 0)
        kept = Y;
    else
        kept = m_brightness ? std::max(kept, Y) : std::min(kept, Y);
    WriteLogLine(almost ? "Sample AlmostWhite  %d :%f\n\n" : "Sample PureWhite  %d :%f\n\n", m_sampleCount, kept);
    if (m_sampleCount == kSamples) {
        m_hasResult = 1;
        m_clipping = IsClipping(m_pureWhite, m_almostWhite);
        WriteLogLine(m_brightness ? "PureWhiteMax %f\n" : "PureWhiteMin %f\n", m_pureWhite);
        WriteLogLine(m_brightness ? "AlmostWhiteMax %f\n" : "AlmostWhiteMin %f\n", m_almostWhite);
        WriteLogLine("Ratio %f\n", m_almostWhite / m_pureWhite);
        if (m_clipping)
            WriteLogLine("Clipping Occured\n");
        // Returning 0 ends the run; the other paths return 1 to ask for another reading.
        return 0;
    }
    SetSampleText(wxString::Format(m_sampleFormat, m_sampleCount, kSamples));
    SetProgress(m_sampleCount);
    return 1;
}

// ---- the two pages

CViewLcdMeasureCont::CViewLcdMeasureCont(CProofViewDoc* doc) : CViewLcdMeasurePage(doc, false) {}

int CViewLcdMeasureCont::GetTemplateId() { return IDD_VIEW_LCD_MEASURE_CONT; }

// Without clipping there is nothing to adjust, so the page that follows in order is passed over.
int CViewLcdMeasureCont::GetNextPageId() { return m_clipping ? kPageInOrder : kLcdMeasureBrightPage; }

int CViewLcdMeasureCont::GetBackPageId()
{
    EndForBack();
    return kWhitePointPage;
}

CViewLcdMeasureBright::CViewLcdMeasureBright(CProofViewDoc* doc) : CViewLcdMeasurePage(doc, true) {}

int CViewLcdMeasureBright::GetTemplateId() { return IDD_VIEW_LCD_MEASURE_BRIGHT; }

int CViewLcdMeasureBright::GetNextPageId() { return m_clipping ? kPageInOrder : kLcdBrightnessPage; }

int CViewLcdMeasureBright::GetBackPageId()
{
    EndForBack();
    CProofViewDoc* vd = GetViewDoc();
    // Uses the contrast page's stored flag to retrace the way taken by
    // CViewLcdMeasureCont::GetNextPageId: after clipping the page in order, otherwise straight to
    // the contrast measurement.
    return vd && vd->m_lcdMinClip ? kPageInOrder : kLcdMeasureContPage;
}
