// The display section of a session file, the calibration ramp as a text
// table, and the custom tone-response point files.
#include "display/ProofViewDoc.h"

#include "core/CLocaleText.h"
#include "core/ColorValue.h"
#include "core/SessionFile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kColorTableNameId = 2222;

std::string Tag(const char* name, int i) { return name + std::to_string(i); }

// Readers of the section go on past a failed item; ok remembers it.
struct SectionReader
{
    CSessionFile& f;
    bool ok = true;
    void Int(const char* tag, int& v) { ok = f.ReadInt(tag, v) && ok; }
    void Flag(const char* tag, int& v)
    {
        BOOL b = 0;
        if (f.ReadBool(tag, b))
            v = b ? 1 : 0;
        else
            ok = false;
    }
    // A NaN or an infinity would pass every range check of the pages.
    void Double(const char* tag, double& v)
    {
        double d = 0;
        if (f.ReadDouble(tag, d) && std::isfinite(d))
            v = d;
        else
            ok = false;
    }
    void Text(const char* tag, wxString& v)
    {
        std::string t;
        if (f.ReadQuotedText(tag, t))
            v = wxString::FromUTF8(t);
        else
            ok = false;
    }
};

// The stored readings of a set's n patches: every stored patch must be one
// of the set's (its colour, tolerance 0) and every reading a display reading
// read back, before any goes into the set, so that a session made with
// another set mixes none of its readings into this one. False, with nothing
// stored, otherwise.
bool RestoreReadings(CSessionFile& f, IDisplayPatchSet* set, int n, const char* shownTag, const char* readTag)
{
    std::vector<ColorValue> readings;
    bool match = set && n > 0;
    for (int i = 0; match && i < n; ++i) {
        CmsPtr<IDisplayPatch> patch;
        ColorValue shown{}, saved{}, measured{};
        match = SUCCEEDED(set->GetPatch(i, patch.Out())) && SUCCEEDED(patch->GetSourceColor(&shown)) &&
                f.ReadColor(Tag(shownTag, i).c_str(), saved) && ColorValuesMatch(&saved, &shown, 0.0) &&
                f.ReadColor(Tag(readTag, i).c_str(), measured) && measured.kind == ColorKind::YxyDouble;
        if (match)
            readings.push_back(measured);
    }
    for (int i = 0; match && i < n; ++i) {
        CmsPtr<IDisplayPatch> patch;
        match = SUCCEEDED(set->GetPatch(i, patch.Out())) && SUCCEEDED(patch->SetMeasuredColor(&readings[std::size_t(i)]));
    }
    return match;
}

} // namespace

int CProofViewDoc::WriteViewData(CSessionFile& f)
{
    bool ok = f.WriteInt("viewDisplayType", m_viewDisplayType) && f.WriteInt("viewSelection", m_viewDeviceSelection) &&
              f.WriteInt("viewPortSelection", m_viewPortSelection) &&
              f.WriteDouble("viewDarkestBlack", m_darkestBlack) &&
              f.WriteDouble("viewDarkestBlackRange", m_darkestBlackRange) &&
              f.WriteDouble("viewLightestBlack", m_lightestBlack) &&
              f.WriteDouble("viewBrightestWhite", m_brightestWhite) &&
              f.WriteBool("bMonitorCalibrated", m_monitorCalibrated ? 1 : 0);
    if (!ok)
        return 0;
    if (m_monitorCalibrated == 1) {
        const int n = GetSessionPatchCount();
        if (!f.WriteInt("viewPatchCount", n))
            return 0;
        IDisplayPatchSet* set = nullptr;
        std::int32_t count = 0;
        if (FAILED(GetSessionPatchSet(&set)) || FAILED(set->GetCount(&count)) || count != n || n < 1)
            return 0;
        CmsPtr<IDisplayPatch> first;
        std::uint32_t source = 0, measure = 0;
        if (FAILED(set->GetPatch(0, first.Out())) || FAILED(first->GetSourceColorSpace(&source)) ||
            source != CmsSignature::RGB || FAILED(first->GetMeasureColorSpace(&measure)))
            return 0;
        if (!f.WriteColorSpace("viewPatchesColorspace", source) || !f.WriteColorSpace("viewMeasureColorspace", measure))
            return 0;
        for (int i = 0; i < n; ++i) {
            CmsPtr<IDisplayPatch> patch;
            ColorValue shown{}, measured{};
            if (FAILED(set->GetPatch(i, patch.Out())) || FAILED(patch->GetSourceColor(&shown)) ||
                FAILED(patch->GetMeasuredColor(&measured)))
                return 0;
            if (!f.WriteColor(Tag("viewPatches", i).c_str(), shown) ||
                !f.WriteColor(Tag("viewMeasure", i).c_str(), measured))
                return 0;
        }
    }
    ok = f.WriteInt("nWhitePatchIndex", m_whitePatchIndex) && f.WriteInt("nBlackPatchIndex", m_blackPatchIndex) &&
         f.WriteInt("nManualBrightChoice", m_manualBrightChoice) && f.WriteDouble("viewLastContrast", m_lastContrast) &&
         f.WriteDouble("viewLastBright", m_lastBright) &&
         f.WriteQuotedText("sCustomGammaFile", WxToUtf8(m_customGammaFile)) &&
         f.WriteInt("vdvbBranch", m_workflowBranch) && m_targetWhite.WriteToSession("WhitePt", &f) &&
         m_measuredWhite.WriteToSession("WhitePtMeasured", &f) &&
         f.WriteDouble("dDesiredBlackLuminance", m_desiredBlackLuminance) &&
         f.WriteDouble("dDesiredWhiteLuminance", m_desiredWhiteLuminance) &&
         f.WriteInt("viewGammaSelection", m_gammaSelection) && f.WriteBool("bViewProfileCreated", m_profileCreated ? 1 : 0) &&
         f.WriteQuotedText("sLastSavedProfileName", WxToUtf8(m_lastSavedProfileName)) &&
         f.WriteDouble("dLcdPureWhiteMin", m_lcdPureWhiteMin) && f.WriteDouble("dLcdAlmostWhiteMin", m_lcdAlmostWhiteMin) &&
         f.WriteInt("bLcdMinClip", m_lcdMinClip) && f.WriteDouble("dLcdPureWhiteAdjMin", m_lcdPureWhiteAdjMin) &&
         f.WriteDouble("dLcdAlmostWhiteAdjMin", m_lcdAlmostWhiteAdjMin) &&
         f.WriteDouble("dLcdPureWhiteMax", m_lcdPureWhiteMax) && f.WriteDouble("dLcdAlmostWhiteMax", m_lcdAlmostWhiteMax) &&
         f.WriteInt("bLcdMaxClip", m_lcdMaxClip) && f.WriteDouble("dLcdPureWhiteAdjMax", m_lcdPureWhiteAdjMax) &&
         f.WriteDouble("dLcdAlmostWhiteAdjMax", m_lcdAlmostWhiteAdjMax) && f.WriteInt("lcdRoomLighting", m_roomLighting) &&
         f.WriteDouble("dLastBrightWhite", m_lastBrightWhite);
    if (ok && m_monitorCalibrated == 1)
        ok = WriteBuildReadings(f);
    return ok ? 1 : 0;
}

bool CProofViewDoc::WriteBuildReadings(CSessionFile& f)
{
    // The secondary set, when every patch of it was read.
    IDisplayPatchSet* set = nullptr;
    std::int32_t n = 0;
    std::vector<std::pair<ColorValue, ColorValue>> secondary;
    if (SUCCEEDED(GetSecondaryPatchSet(&set)) && SUCCEEDED(set->GetCount(&n)) && n > 0) {
        for (int i = 0; i < n; ++i) {
            CmsPtr<IDisplayPatch> patch;
            ColorValue shown{}, measured{};
            if (FAILED(set->GetPatch(i, patch.Out())) || FAILED(patch->GetSourceColor(&shown)) ||
                FAILED(patch->GetMeasuredColor(&measured)))
                break;
            secondary.emplace_back(shown, measured);
        }
    }
    if (n > 0 && int(secondary.size()) == n) {
        if (!f.WriteInt("viewSecondaryCount", n))
            return false;
        for (int i = 0; i < n; ++i)
            if (!f.WriteColor(Tag("viewSecondaryPatches", i).c_str(), secondary[std::size_t(i)].first) ||
                !f.WriteColor(Tag("viewSecondaryMeasure", i).c_str(), secondary[std::size_t(i)].second))
                return false;
    }
    // The white and black read through the calibration, when they were.
    double white = -1, black = -1;
    if (GetWhiteBlackLuminance(&white, &black) && white >= 0) {
        auto value = [](const _viewReading& r) {
            ColorValue c{};
            c.kind = ColorKind::YxyDouble;
            ColorValueSetDouble(c, 0, r.Y);
            ColorValueSetDouble(c, 1, r.x);
            ColorValueSetDouble(c, 2, r.y);
            return c;
        };
        if (!f.WriteColor("viewWhiteReading", value(m_whiteReading)) ||
            !f.WriteColor("viewBlackReading", value(m_blackReading)))
            return false;
    }
    return true;
}

bool CProofViewDoc::ReadBuildReadings(CSessionFile& f)
{
    bool ok = true;
    int stored = -1;
    if (f.FindTag("viewSecondaryCount")) {
        IDisplayPatchSet* set = nullptr;
        std::int32_t n = -1;
        ok = f.ReadIntValue(stored) && SUCCEEDED(GetSecondaryPatchSet(&set)) && SUCCEEDED(set->GetCount(&n)) &&
             stored == n && RestoreReadings(f, set, n, "viewSecondaryPatches", "viewSecondaryMeasure");
    }
    if (f.FindTag("viewWhiteReading")) {
        ColorValue white{}, black{};
        auto finite = [](const ColorValue& c) {
            return c.kind == ColorKind::YxyDouble && std::isfinite(ColorValueGetDouble(c, 0)) &&
                   std::isfinite(ColorValueGetDouble(c, 1)) && std::isfinite(ColorValueGetDouble(c, 2));
        };
        const bool read = f.ReadColorValue(white) && f.ReadColor("viewBlackReading", black) && finite(white) &&
                          finite(black);
        double whiteY = -1, blackY = -1;
        if (read) {
            auto reading = [](const ColorValue& c) {
                return _viewReading{ColorValueGetDouble(c, 0), ColorValueGetDouble(c, 1), ColorValueGetDouble(c, 2)};
            };
            // Stored as the white and black stage stores them; the engine
            // refuses a pair no display gives.
            StoreWhiteBlackReading(0, reading(white));
            StoreWhiteBlackReading(1, reading(black));
        }
        ok = read && GetWhiteBlackLuminance(&whiteY, &blackY) && whiteY >= 0 && ok;
    }
    return ok;
}

int CProofViewDoc::ReadViewData(CSessionFile& f)
{
    SectionReader r{f};
    r.Int("viewDisplayType", m_viewDisplayType);
    r.Int("viewSelection", m_viewDeviceSelection);
    r.Int("viewPortSelection", m_viewPortSelection);
    r.Double("viewDarkestBlack", m_darkestBlack);
    r.Double("viewDarkestBlackRange", m_darkestBlackRange);
    r.Double("viewLightestBlack", m_lightestBlack);
    r.Double("viewBrightestWhite", m_brightestWhite);
    int calibrated = 0;
    r.Flag("bMonitorCalibrated", calibrated);
    bool restored = false;
    m_monitorCalibrated = 0;
    if (calibrated == 1) {
        int stored = -1;
        const int n = GetSessionPatchCount();
        IDisplayPatchSet* set = nullptr;
        std::int32_t count = -1;
        const bool match = f.ReadInt("viewPatchCount", stored) && stored == n && n > 0 &&
                           SUCCEEDED(GetSessionPatchSet(&set)) && SUCCEEDED(set->GetCount(&count)) && count == n &&
                           RestoreReadings(f, set, n, "viewPatches", "viewMeasure");
        if (match)
            restored = true;
        else
            r.ok = false;
    }
    r.Int("nWhitePatchIndex", m_whitePatchIndex);
    r.Int("nBlackPatchIndex", m_blackPatchIndex);
    r.Int("nManualBrightChoice", m_manualBrightChoice);
    r.Double("viewLastContrast", m_lastContrast);
    r.Double("viewLastBright", m_lastBright);
    r.Text("sCustomGammaFile", m_customGammaFile);
    r.Int("vdvbBranch", m_workflowBranch);
    r.ok = m_targetWhite.ReadFromSession("WhitePt", &f) && r.ok;
    r.ok = m_measuredWhite.ReadFromSession("WhitePtMeasured", &f) && r.ok;
    r.Double("dDesiredBlackLuminance", m_desiredBlackLuminance);
    r.Double("dDesiredWhiteLuminance", m_desiredWhiteLuminance);
    r.Int("viewGammaSelection", m_gammaSelection);
    r.Flag("bViewProfileCreated", m_profileCreated);
    r.Text("sLastSavedProfileName", m_lastSavedProfileName);
    r.Double("dLcdPureWhiteMin", m_lcdPureWhiteMin);
    r.Double("dLcdAlmostWhiteMin", m_lcdAlmostWhiteMin);
    r.Int("bLcdMinClip", m_lcdMinClip);
    r.Double("dLcdPureWhiteAdjMin", m_lcdPureWhiteAdjMin);
    r.Double("dLcdAlmostWhiteAdjMin", m_lcdAlmostWhiteAdjMin);
    r.Double("dLcdPureWhiteMax", m_lcdPureWhiteMax);
    r.Double("dLcdAlmostWhiteMax", m_lcdAlmostWhiteMax);
    r.Int("bLcdMaxClip", m_lcdMaxClip);
    r.Double("dLcdPureWhiteAdjMax", m_lcdPureWhiteAdjMax);
    r.Double("dLcdAlmostWhiteAdjMax", m_lcdAlmostWhiteAdjMax);
    r.Int("lcdRoomLighting", m_roomLighting);
    r.Double("dLastBrightWhite", m_lastBrightWhite);
    // Restored readings give the calibration the pages load at once, with
    // the targets just read; a calibration the engine refuses now is made
    // again when the pages ask for it.
    if (restored) {
        m_monitorCalibrated = 1;
        ComputeCalibration();
        r.ok = ReadBuildReadings(f) && r.ok;
    }
    UpdateCurrentMonitor();
    InitMonitorGamma();
    return r.ok ? 1 : 0;
}

wxString CProofViewDoc::GetGammaTableFilePath()
{
    wxString name;
    if (!LoadStringResource(kColorTableNameId, name) || name.empty())
        name = "ColorTable.txt";
    const wxString folder = GetPreferenceFolder();
    return folder.empty() ? wxString() : folder + name;
}

int CProofViewDoc::WriteGammaTableFile()
{
    if (!m_rampSettable)
        return 1;
    ICmsDisplayProfile* profiler = nullptr;
    std::uint16_t ramp[768];
    if (FAILED(GetDisplayProfiler(&profiler)) || FAILED(profiler->GetCalibrationRamp(ramp, 768)))
        return 0;
    return WriteGammaTableFile(ramp);
}

int CProofViewDoc::WriteGammaTableFile(const std::uint16_t* ramp)
{
    if (!m_rampSettable || !ramp)
        return !m_rampSettable;
    const wxString path = GetGammaTableFilePath();
    if (path.empty())
        return 0;
    CStdioFileEx file;
    if (!file.OpenReplacing(std::filesystem::path(WxToUtf8(path))))
        return 0;
    for (int i = 0; i < 256; ++i)
        if (!file.WriteText(FormatCLocale("%5d %5d %5d\n", ramp[i], ramp[256 + i], ramp[512 + i]))) {
            file.Abort();
            return 0;
        }
    return file.Commit() ? 1 : 0;
}
