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
    return ok ? 1 : 0;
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
        // Every stored patch must be one of the profiler's, and all of them
        // read back, before any reading goes into the set: a session made with
        // another set must not mix its readings into this one.
        int stored = -1;
        const int n = GetSessionPatchCount();
        IDisplayPatchSet* set = nullptr;
        std::int32_t count = -1;
        bool match = f.ReadInt("viewPatchCount", stored) && stored == n && n > 0 &&
                     SUCCEEDED(GetSessionPatchSet(&set)) && SUCCEEDED(set->GetCount(&count)) && count == n;
        std::vector<ColorValue> readings;
        for (int i = 0; match && i < n; ++i) {
            CmsPtr<IDisplayPatch> patch;
            ColorValue shown{}, saved{}, measured{};
            match = SUCCEEDED(set->GetPatch(i, patch.Out())) && SUCCEEDED(patch->GetSourceColor(&shown)) &&
                    f.ReadColor(Tag("viewPatches", i).c_str(), saved) && ColorValuesMatch(&saved, &shown, 0.0) &&
                    f.ReadColor(Tag("viewMeasure", i).c_str(), measured);
            if (match)
                readings.push_back(measured);
        }
        for (int i = 0; match && i < n; ++i) {
            CmsPtr<IDisplayPatch> patch;
            match = SUCCEEDED(set->GetPatch(i, patch.Out())) &&
                    SUCCEEDED(patch->SetMeasuredColor(&readings[std::size_t(i)]));
        }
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
