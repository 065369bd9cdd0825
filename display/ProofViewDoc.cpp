/*
 * Keeps the display workflow's settings and turns them, with the measured black luminances, into
 * the limits the brightness and contrast pages work with. LoadPreferences resets the run and reads
 * the stored choices; SavePreferences writes them back under the same keys. Most threshold getters
 * also store their default when the setting is missing, so reading a threshold can write to the
 * settings. GetIdealRange and IsLowRange depend on m_viewDisplayType (1 CRT, 2 LCD) and on the
 * black luminances, which must have been measured before their results mean anything.
 */
#include "display/ProofViewDoc.h"
#include "display/DisplayWizard.h"
#include "display/ViewEditSaveQuestion.h"

#include "wizard/PageDialog.h"
#include "wizard/Shell.h"

#include "core/wx/Preferences.h"
#include "core/wx/Utf8.h"

#include <cmath>
#include <limits>

#include <wx/frame.h>

namespace {

constexpr const char* kPrefs = "Preferences";
constexpr const char* kSettings = "Settings";
// One unit in the last place above 0.01: the least half-range of the CRT
// black window.
const double kLeastHalfRange = std::nextafter(0.01, 1.0);

int ReadInt(const char* key, int def) { return GetProfileInt(kPrefs, key, def); }

// A grey of p percent: p * 255 / 100 rounded half away from zero, its low
// byte in all three channels.
COLORREF GreyOfPercent(int percent)
{
    // 95 percent gives 242.25, rounded to 242 (0xF2), and the multiplication repeats that byte as
    // 0xF2F2F2.
    const long v = std::lround(percent * 255.0 / 100.0);
    return COLORREF(std::uint32_t(v) & 0xFF) * 0x010101u;
}

// A percentage setting written back (as 100 or 95) when it reads -1.
COLORREF LcdPercent(const char* key, int fallback)
{
    int p = GetProfileInt(kPrefs, key, -1);
    if (p == -1) {
        p = fallback;
        WriteProfileInt(kPrefs, key, p);
    }
    return GreyOfPercent(p);
}

// A tuning double written back when it reads below 0.
double LcdDouble(const char* key, double readDefault, double fallback)
{
    double v = GetProfileDouble(kPrefs, key, readDefault);
    // A negative readDefault makes a missing key land here and be stored; a readDefault of 0 or
    // more is returned without being stored.
    if (v < 0) {
        v = fallback;
        WriteProfileDouble(kPrefs, key, v);
    }
    return v;
}

int LcdInt(const char* key, int fallback)
{
    int v = GetProfileInt(kPrefs, key, -1);
    if (v < 0) {
        v = fallback;
        WriteProfileInt(kPrefs, key, v);
    }
    return v;
}

} // namespace

CProofViewDoc::CProofViewDoc(CShell* doc) : m_pDoc(doc) {}

CProofViewDoc::~CProofViewDoc()
{
    // The ramp is put back while m_pMonitorGamma still exists; LoadPreferences keeps the same
    // order.
    RestoreGammaRamp();
    m_pMonitorGamma.reset();
    m_evalSwatches.reset();
    // Closing with wait, without pumping events in a destructor: the
    // worker cancels what runs, deletes its driver and is joined.
    m_pSensorWorker.reset();
    m_pEditGammaTable.Reset();
    // The weak reference is null if the frame has already gone, so it is not destroyed twice.
    if (wxFrame* fill = m_pFillWindow)
        fill->Destroy();
}

// Starts a fresh run: stored choices are read, while measured values go back to their markers
// (-1.0 for "not measured") and the sensor, ramp and swatch list are let go. Calling it in the
// middle of a run therefore discards that run's measurements.
int CProofViewDoc::LoadPreferences(bool)
{
    ReleaseEngineObjects();
    m_advancedMode = ReadInt("AdvancedViewMode", 0);
    m_showDeviceInstructions = ReadInt("ShowNIVOXInst", 1);
    m_tableBasedProfile = ReadInt("LargePatchSet", 0);
    m_sensorBeep = ReadInt("SensorBeep", 1);
    m_workflowBranch = 1;
    // The "WorkflowMode" key belongs to m_calibrateFirst; m_workflowBranch starts at 1 and is not
    // stored.
    m_calibrateFirst = ReadInt("WorkflowMode", 1);
    m_viewDisplayType = ReadInt("ViewDisplayType", 1);
    m_viewDeviceSelection = ReadInt("ViewDeviceSelection", 9);
    m_viewPortSelection = ReadInt("ViewPortSelection", 0);
    m_matchBlackLevel = ReadInt("MatchBlackLevel", 0);
    m_useGamutCompression = ReadInt("UseGamutCompression", 1);
    m_gamutCompression3D = ReadInt("GamutCompression3D", 60);
    m_monitorCalibrated = 0;
    m_gammaSelection = ReadInt("ViewGammaSelection", 139);
    m_customGammaFile = WxToUtf8(GetProfileString(kPrefs, "ViewCustomGammaSelection", wxString()));
    // Selection 1 means the custom gamma file. If that file fails its check, the selection falls
    // back to 139, the same default as for a missing setting, so 1 is not kept with an unusable
    // file.
    if (m_gammaSelection == 1 && !CheckCustomGammaFile(m_customGammaFile))
        m_gammaSelection = 139;

    m_profileCreated = 0;
    m_lastSavedProfileName.clear();
    m_manualBrightChoice = -1;
    m_darkestBlack = -1.0;
    m_darkestBlackRange = 0.0;
    m_lightestBlack = -1.0;
    m_brightestWhite = -1.0;
    m_lastContrast = -1.0;
    m_lastBright = -1.0;
    m_desiredBlackLuminance = 0.6;
    m_desiredWhiteLuminance = 100.0;
    m_measuredWhiteLuminance = -1.0;
    m_measuredBlackLuminance = -1.0;
    m_measuredBalanceWhite.Reset();

    m_roomLighting = ReadInt("RoomLightingSelection", 101);
    m_targetWhite.Reset();
    // Without a readable stored white point the target becomes fixed choice 2.
    if (!m_targetWhite.ReadFromProfile(kPrefs, "ViewWhitePoint", 1))
        m_targetWhite.SelectFixed(2);

    for (double* v : {&m_lcdPureWhiteMin, &m_lcdAlmostWhiteMin, &m_lcdPureWhiteAdjMin, &m_lcdAlmostWhiteAdjMin,
                      &m_lcdPureWhiteMax, &m_lcdAlmostWhiteMax, &m_lcdPureWhiteAdjMax, &m_lcdAlmostWhiteAdjMax})
        *v = -1.0;
    m_lastBrightWhite = -1.0;
    m_lcdMinClip = 0;
    m_lcdMaxClip = 0;

    // Posts the close without waiting for the worker to end.
    CloseSensor(0);
    RestoreGammaRamp();
    FreeMonitorGamma();

    m_evalSwatches.reset();
    m_evalIncludeInTrend = 1;
    m_evalTrendPending = 0;
    m_evalMeasured = 0;
    return 1;
}

// The counterpart of LoadPreferences: a setting added to one needs the same key in the other. Only
// the last write decides the result; the outcomes of the earlier ones are not looked at.
int CProofViewDoc::SavePreferences()
{
    m_targetWhite.WriteToProfile(kPrefs, "ViewWhitePoint");
    const struct
    {
        const char* key;
        int value;
    } ints[] = {{"AdvancedViewMode", m_advancedMode},
                {"LargePatchSet", m_tableBasedProfile},
                {"ShowNIVOXInst", m_showDeviceInstructions},
                {"SensorBeep", m_sensorBeep},
                {"RoomLightingSelection", m_roomLighting},
                {"WorkflowMode", m_calibrateFirst},
                {"ViewDisplayType", m_viewDisplayType},
                {"ViewDeviceSelection", m_viewDeviceSelection},
                {"ViewPortSelection", m_viewPortSelection},
                {"MatchBlackLevel", m_matchBlackLevel},
                {"UseGamutCompression", m_useGamutCompression},
                {"GamutCompression3D", m_gamutCompression3D},
                {"ViewGammaSelection", m_gammaSelection}};
    for (const auto& i : ints)
        WriteProfileInt(kPrefs, i.key, i.value);
    return WriteProfileString(kPrefs, "ViewCustomGammaSelection", wxString::FromUTF8(m_customGammaFile)) ? 1 : 0;
}

int CProofViewDoc::SaveModified()
{
    // Without a host, on another page, or when the page cannot ask, there is nothing to save and
    // closing may go on; only AskSave can hold it back.
    if (!m_pDoc || m_pDoc->GetCurrentPageId() != kCurveEditPage)
        return 1;
    auto* question = dynamic_cast<CViewEditSaveQuestion*>(m_pDoc->GetCurrentPage());
    return question ? question->AskSave() : 1;
}

// ---- thresholds ------------------------------------------------------------------

void CProofViewDoc::GetIdealRange(double* ideal, double* upper, double* low, double* high)
{
    // The CRT window is centred t above the darkest black. With a darkest black of 0.50, a range
    // of 0.03 and t at 0.04, h is 0.015, so low is 0.525, high 0.555 and upper 0.58. For a display
    // type other than 1 or 2 the outputs are left untouched, so callers should set them first, as
    // IsLowRange does.
    if (m_viewDisplayType == 1) {
        double t = GetProfileDouble(kSettings, "ViewThresholdCRT", -1.0);
        if (t < 0) {
            t = 0.04;
            WriteProfileDouble(kSettings, "ViewThresholdCRT", t);
        }
        double h = m_darkestBlackRange / 2;
        // Written as a negated comparison so that NaN also takes the minimum. The window is thus
        // at least about 0.02 wide, even with a range of 0.
        if (!(h >= kLeastHalfRange))
            h = kLeastHalfRange;
        *ideal = m_darkestBlack;
        *upper = m_darkestBlack + 0.08;
        *low = m_darkestBlack + t - h;
        *high = m_darkestBlack + t + h;
    } else if (m_viewDisplayType == 2) {
        // The LCD window is placed by a fraction f of the measured span. With blacks of 0.5 and
        // 1.5, b is 0.5 and r is 1.0; at the default 40 percent c is 0.9 and w 0.16, so low is
        // 0.74 and high 1.06. The minimum and absolute difference make the order of the two blacks
        // irrelevant.
        const double b = std::min(m_lightestBlack, m_darkestBlack);
        const double r = std::fabs(m_lightestBlack - m_darkestBlack);
        const double m = GetProfileDouble(kSettings, "LCDMinLightnessRange", 0.5);
        WriteProfileDouble(kSettings, "LCDMinLightnessRange", m);
        const char* key = r > m ? "LCDBrightnessThresholdHigh" : "LCDBrightnessThresholdLow";
        // Stored as a percentage, used as a fraction. Zero, negative or NaN becomes 0.4 and is
        // written back as 40.
        double f = GetProfileDouble(kSettings, key, 40.0) / 100.0;
        if (!(f > 0))
            f = 0.4;
        WriteProfileDouble(kSettings, key, f * 100.0);
        const double c = b + f * r, w = 0.4 * f * r;
        *ideal = b;
        *upper = b + r;
        *low = c - w;
        *high = c + w;
    }
}

// Returns 1 when the black luminances lie too close together for the window to be usable, else 0;
// an unknown display type gives 0.
int CProofViewDoc::IsLowRange()
{
    double ideal = 0, upper = 0, low = 0, high = 0;
    GetIdealRange(&ideal, &upper, &low, &high);
    if (m_viewDisplayType == 1) {
        double m = GetProfileDouble(kSettings, "CRTMinLightnessRange", -1000.0);
        // The marker is -1000 rather than -1, so an ordinary negative minimum in the settings is
        // respected.
        if (m < -999) {
            m = 0.1;
            WriteProfileDouble(kSettings, "CRTMinLightnessRange", m);
        }
        // The span must reach the minimum and the whole window must lie inside it. With the window
        // 0.525 to 0.555 above a darkest black of 0.50, a lightest black of 0.58 is low (span
        // 0.08, under 0.1), while 0.65 is not. With t at 0.04 the last test fires once
        // m_darkestBlackRange exceeds 0.08.
        return (m_lightestBlack - m_darkestBlack < m || m_lightestBlack < high || m_darkestBlack > low) ? 1 : 0;
    }
    // The span must be more than twice the range: with a range of 0.25, a span of 0.5 still counts
    // as low.
    if (m_viewDisplayType == 2)
        return 2 * std::fabs(m_darkestBlackRange) >= m_lightestBlack - m_darkestBlack ? 1 : 0;
    return 0;
}

// The display type's suffix completes each key, as in "ViewWhiteRangeMinLCD". Other display types
// leave the four outputs unchanged, and the defaults are not written back here.
void CProofViewDoc::GetWhiteRange(double* rangeMin, double* rangeMax, double* thresholdMin, double* thresholdMax)
{
    const char* suffix = m_viewDisplayType == 1 ? "CRT" : m_viewDisplayType == 2 ? "LCD" : nullptr;
    if (!suffix)
        return;
    const wxString s(suffix);
    *rangeMin = GetProfileDouble(kSettings, "ViewWhiteRangeMin" + s, 95.0);
    *rangeMax = GetProfileDouble(kSettings, "ViewWhiteRangeMax" + s, 100.0);
    *thresholdMin = GetProfileDouble(kSettings, "ViewWhiteThresholdMin" + s, 97.0);
    *thresholdMax = GetProfileDouble(kSettings, "ViewWhiteThresholdMax" + s, 98.0);
}

COLORREF CProofViewDoc::GetLcdPureWhiteBright() { return LcdPercent("LCDPureWhiteBright", 100); }
COLORREF CProofViewDoc::GetLcdAlmostWhiteBright() { return LcdPercent("LCDAlmostWhiteBright", 95); }
COLORREF CProofViewDoc::GetLcdPureWhiteContrast() { return LcdPercent("LCDPureWhiteContrast", 100); }
COLORREF CProofViewDoc::GetLcdAlmostWhiteContrast() { return LcdPercent("LCDAlmostWhiteContrast", 95); }
double CProofViewDoc::GetLcdIdealLumRatioBright() { return LcdDouble("LCDIdealLumRatioBright", -1.0, 0.95); }
// The read default is already 2.0, so LcdDouble stores nothing for a missing key; only a negative
// stored value is replaced.
double CProofViewDoc::GetLcdIdealLumRatioRangeBright() { return LcdDouble("LCDIdealLumRatioRangeBright", 2.0, 2.0); }
double CProofViewDoc::GetLcdIdealLumRatioContrast() { return LcdDouble("LCDIdealLumRatioContrast", -1.0, 0.95); }
double CProofViewDoc::GetLcdIdealLumRatioRangeContrast()
{
    return LcdDouble("LCDIdealLumRatioRangeContrast", -1.0, 2.0);
}
double CProofViewDoc::GetLcdContrastStablePercent() { return LcdDouble("LCDContrastStablePercent", -1.0, 4.0); }
double CProofViewDoc::GetLcdBrightStablePercent() { return LcdDouble("LCDBrightStablePercent", -1.0, 1.0); }
int CProofViewDoc::GetLcdMinStableMeasureCount() { return LcdInt("LCDMinStableMeasureCount", 10); }
int CProofViewDoc::GetLcdMaxStableMeasureTimeout() { return LcdInt("LCDMaxStableMeasureTimeout", 500); }

// ---- evaluation swatches ------------------------------------------------------------

int CProofViewDoc::SetEvalSwatchList(const celbEntryList& entries)
{
    // The list object is created once and refilled later, so a pointer from GetEvalSwatchList
    // stays valid across calls until LoadPreferences or the destructor drops the list.
    if (!m_evalSwatches)
        m_evalSwatches = std::make_unique<celbEntryList>();
    if (!m_evalSwatches)
        return 0;
    CopyCelbEntryList(*m_evalSwatches, &entries);
    return 1;
}
