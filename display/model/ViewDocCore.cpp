// The display document's run without windows: the colour engine's display
// profiler with its targets, patch sets and readings, and the display section
// of a session file.
#include "display/model/ViewDocCore.h"

#include "core/ColorValue.h"
#include "core/SessionFieldReader.h"
#include "core/SessionFile.h"
#include "display/format/GammaPointFile.h"

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

// These equal the gamma list's item values kGamma18Item and kGammaFileItem. The choice is also
// saved in the session as viewGammaSelection, so changing a number here changes what stored
// sessions mean.
constexpr int kGamma18 = 138;
constexpr int kCustomGamma = 1;

// Builds the numbered tags of the session's colour lists: "viewPatches" and 3 give "viewPatches3".
// Writing and reading must both count from 0.
std::string Tag(const char* name, int i) { return name + std::to_string(i); }

// The stored readings of a set's n patches: every stored patch must be one
// of the set's (its colour, tolerance 0) and every reading a display reading
// read back, before any goes into the set, so that a session made with
// another set mixes none of its readings into this one. False, with nothing
// stored, otherwise.
bool RestoreReadings(CSessionFile& f, IDisplayPatchSet* set, int n, const char* shownTag, const char* readTag)
{
    std::vector<ColorValue> readings;
    // No set or an empty one is a mismatch, not a trivial success.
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
    // Reached with match still true only when the first loop stored one reading per patch, so the
    // index into readings stays in range.
    for (int i = 0; match && i < n; ++i) {
        CmsPtr<IDisplayPatch> patch;
        match = SUCCEEDED(set->GetPatch(i, patch.Out())) && SUCCEEDED(patch->SetMeasuredColor(&readings[std::size_t(i)]));
    }
    return match;
}

} // namespace

// The patch sets come from the profiler, so they are let go before it.
CProofViewDocCore::~CProofViewDocCore()
{
    m_pPrimarySet.Reset();
    m_pSecondarySet.Reset();
    m_pSessionSet.Reset();
    m_pDisplayProfiler.Reset();
}

HRESULT CProofViewDocCore::GetDisplayProfiler(ICmsDisplayProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The profiler is made on first use and then shared by everything in the document. A failure
    // while making it returns before the member is filled, so the next call tries again. Callers
    // here hold it as a plain pointer and do not release it.
    if (!m_pDisplayProfiler) {
        CmsPtr<ICmsProfileFile> file;
        HRESULT hr = ProfileFile(file);
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsUnknown> made;
        hr = file->CreateDisplayProfiler(made.Out());
        if (FAILED(hr))
            return hr;
        hr = CmsQueryRequired(made.Get(), IID_ICmsDisplayProfile, m_pDisplayProfiler);
        if (FAILED(hr))
            return hr;
        m_pDisplayProfiler->InitOptions(1);
    }
    *out = m_pDisplayProfiler.Get();
    return S_OK;
}

// Forgets the engine's state along with its objects. The calibrated flag and both patch indices
// describe readings held by the sets, so they must not outlive them. Targets, the gamma choice and
// the white and black readings stay, and the next getter builds a new profiler.
void CProofViewDocCore::ReleaseEngineObjects()
{
    m_pSessionSet.Reset();
    m_pDisplayProfiler.Reset();
    m_monitorCalibrated = 0;
    m_whitePatchIndex = -1;
    m_blackPatchIndex = -1;
    m_pPrimarySet.Reset();
    m_pSecondarySet.Reset();
}

// ---- tone response and white point ---------------------------------------------

int CProofViewDocCore::CheckCustomGammaFile(const std::string& path)
{
    // An empty path means no file was chosen; it is invalid without touching the disk.
    if (path.empty())
        return 0;
    return ReadGammaPointFile(std::filesystem::path(path), nullptr);
}

// Sends the stored gamma choice to the profiler. It does not create one, so callers run
// GetDisplayProfiler first and get E_FAIL from here if that did not work.
HRESULT CProofViewDocCore::ApplyGammaToProfiler()
{
    if (!m_pDisplayProfiler)
        return E_FAIL;
    if (m_gammaSelection == kCustomGamma) {
        std::vector<vdGammaPoint> points;
        // The file is read again each time the choice is applied, so one deleted or damaged since
        // it was chosen makes this fail.
        if (!ReadGammaPointFile(std::filesystem::path(m_customGammaFile), &points))
            return E_FAIL;
        std::vector<double> pairs;
        for (std::size_t i = 0; i < points.size() && i < std::size_t(kMaxGammaPoints); ++i) {
            pairs.push_back(points[i].input);
            pairs.push_back(points[i].output);
        }
        // The curve is passed flat as input, output, input, output, with the number of points and
        // not of values: (0, 0), (0.5, 0.4), (1, 1) make six doubles and a count of 3.
        return m_pDisplayProfiler->SetGammaCurve(std::int32_t(pairs.size() / 2), pairs.data());
    }
    // Any choice other than the custom file and 138 ends up as 2.2, including a value read from a
    // session that no list item has.
    const double g = m_gammaSelection == kGamma18 ? 1.8 : 2.2;
    const double rgb[3] = {g, g, g};
    return m_pDisplayProfiler->SetGamma(rgb);
}

// For the fixed gammas. The custom file name is dropped, so the custom choice has to go through
// SetCustomGammaFile; given here it would leave no file to read and the result would be a failure.
// The profiler getter's result can be ignored because ApplyGammaToProfiler fails by itself without
// a profiler.
HRESULT CProofViewDocCore::SetGammaSelection(int choice)
{
    m_gammaSelection = choice;
    m_customGammaFile.clear();
    ICmsDisplayProfile* profiler = nullptr;
    GetDisplayProfiler(&profiler);
    return ApplyGammaToProfiler();
}

int CProofViewDocCore::SetCustomGammaFile(const std::string& path)
{
    // Checked before anything is stored, so an invalid file leaves the previous choice as it was.
    // After this point the new choice stays in the document even when the engine step returns 0,
    // and ApplyTargetToProfiler sends it again later.
    if (!CheckCustomGammaFile(path))
        return 0;
    m_customGammaFile = path;
    m_gammaSelection = kCustomGamma;
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(GetDisplayProfiler(&profiler)))
        return 0;
    return SUCCEEDED(ApplyGammaToProfiler()) ? 1 : 0;
}

// Brings the profiler up to date with the document's target white and gamma. It works on a copy of
// the target, so SetFixedType below does not alter m_targetWhite. The returned result covers
// getting the profiler and setting the gamma; out, when given, is filled before either is checked.
HRESULT CProofViewDocCore::ApplyTargetToProfiler(ICmsDisplayProfile** out)
{
    ICmsDisplayProfile* profiler = nullptr;
    const HRESULT hr = GetDisplayProfiler(&profiler);
    if (out)
        *out = profiler;
    if (FAILED(hr))
        return hr;
    WhitePointTarget target = m_targetWhite;
    if (target.bIsFixed) {
        target.SetFixedType(target.fixedType, 0);
        profiler->SetWhitePointPreset(target.fixedType);
    } else if (target.bMonitorNative) {
        // An all-zero Yxy stands for the display's own white, that is, no target to correct
        // towards.
        const double yxy[3] = {0, 0, 0};
        profiler->SetWhitePointYxy(yxy);
    } else {
        // Only the chromaticity of the target matters here, so Y is a fixed 100; the desired
        // luminances are not part of this call.
        const double yxy[3] = {100.0, target.CIEx, target.CIEy};
        profiler->SetWhitePointYxy(yxy);
        // The temperature follows the Yxy call and is sent only for a custom white whose KVal is
        // flagged as in range.
        if (target.bHasCustom && target.bIsKInRange)
            profiler->SetWhitePointKelvin(target.KVal);
    }
    const HRESULT gamma = ApplyGammaToProfiler();
    return FAILED(gamma) ? gamma : S_OK;
}

// Applies the targets first, so a calibration cannot be computed from a white or gamma the
// document no longer holds.
int CProofViewDocCore::ComputeCalibration()
{
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(ApplyTargetToProfiler(&profiler)) || !profiler)
        return 0;
    return SUCCEEDED(profiler->ComputeCalibration()) ? 1 : 0;
}

// ---- patch sets -------------------------------------------------------------------

HRESULT CProofViewDocCore::HeldSet(bool secondary, CmsPtr<IDisplayPatchSet>& held, IDisplayPatchSet** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Each holder asks the engine once and then keeps its set, so readings stored through one call
    // are found by the next. The holder stays filled until ReleaseEngineObjects or the destructor
    // empties it.
    if (!held) {
        ICmsDisplayProfile* profiler = nullptr;
        HRESULT hr = GetDisplayProfiler(&profiler);
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsUnknown> set;
        hr = secondary ? profiler->GetSecondaryPatchSet(set.Out()) : profiler->GetPrimaryPatchSet(set.Out());
        if (FAILED(hr))
            return hr;
        hr = CmsQueryRequired(set.Get(), IID_IDisplayPatchSet, held);
        if (FAILED(hr))
            return hr;
    }
    *out = held.Get();
    return S_OK;
}

HRESULT CProofViewDocCore::GetPrimaryPatchSet(IDisplayPatchSet** out) { return HeldSet(false, m_pPrimarySet, out); }
HRESULT CProofViewDocCore::GetSecondaryPatchSet(IDisplayPatchSet** out) { return HeldSet(true, m_pSecondarySet, out); }
// Asks the engine for the primary set, as GetPrimaryPatchSet does, but keeps it in a holder of its
// own. This is the set the session section writes and restores.
HRESULT CProofViewDocCore::GetSessionPatchSet(IDisplayPatchSet** out) { return HeldSet(false, m_pSessionSet, out); }

// Shared by the three counts, with the getter passed as a member pointer. Every failure becomes 0,
// so callers cannot tell an empty set from a missing engine.
int CProofViewDocCore::PatchCount(HRESULT (CProofViewDocCore::*get)(IDisplayPatchSet**))
{
    IDisplayPatchSet* set = nullptr;
    std::int32_t n = 0;
    if (FAILED((this->*get)(&set)) || !set || FAILED(set->GetCount(&n)) || n < 0)
        return 0;
    return n;
}

int CProofViewDocCore::GetPrimaryPatchCount() { return PatchCount(&CProofViewDocCore::GetPrimaryPatchSet); }
int CProofViewDocCore::GetSecondaryPatchCount() { return PatchCount(&CProofViewDocCore::GetSecondaryPatchSet); }
int CProofViewDocCore::GetSessionPatchCount() { return PatchCount(&CProofViewDocCore::GetSessionPatchSet); }

HRESULT CProofViewDocCore::PatchOf(HRESULT (CProofViewDocCore::*get)(IDisplayPatchSet**), int index, IDisplayPatch** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IDisplayPatchSet* set = nullptr;
    HRESULT hr = (this->*get)(&set);
    if (FAILED(hr))
        return hr;
    std::int32_t n = 0;
    hr = set->GetCount(&n);
    if (FAILED(hr))
        return hr;
    // With an empty set n - 1 is -1, so every index is refused.
    if (index < 0 || index > n - 1)
        return E_INVALIDARG;
    return set->GetPatch(index, out);
}

HRESULT CProofViewDocCore::GetPrimaryPatch(int index, IDisplayPatch** out)
{
    return PatchOf(&CProofViewDocCore::GetPrimaryPatchSet, index, out);
}
HRESULT CProofViewDocCore::GetSecondaryPatch(int index, IDisplayPatch** out)
{
    return PatchOf(&CProofViewDocCore::GetSecondaryPatchSet, index, out);
}
HRESULT CProofViewDocCore::GetSessionPatch(int index, IDisplayPatch** out)
{
    return PatchOf(&CProofViewDocCore::GetSessionPatchSet, index, out);
}

// Gives a patch's colour as an 8-bit screen colour. Anything but a 16-bit RGB patch is refused,
// and color is written only on success, so a caller's value survives a failure.
HRESULT CProofViewDocCore::PatchColor(HRESULT (CProofViewDocCore::*get)(IDisplayPatchSet**), int index, COLORREF* color)
{
    if (!color)
        return E_POINTER;
    CmsPtr<IDisplayPatch> patch;
    HRESULT hr = PatchOf(get, index, patch.Out());
    if (FAILED(hr))
        return hr;
    ColorValue c{};
    std::uint32_t space = 0;
    if (FAILED(hr = patch->GetSourceColor(&c)) || FAILED(hr = patch->GetSourceColorSpace(&space)))
        return hr;
    if (space != CmsSignature::RGB || c.kind != ColorKind::Rgb16)
        return E_FAIL;
    COLORREF rgb = 0;
    for (int k = 0; k < 3; ++k) {
        // Scales 0..65535 to 0..255, cutting off the fraction: 65535 gives 255, 65534 gives 254
        // and 32768 gives 127. Red lands in the low byte, so pure red is 0x0000FF.
        const double v = ColorValueGet16(c, k) / 65535.0;
        const double t = v > 0 ? v : 0.0;
        rgb |= COLORREF(int(t * 255.0)) << (8 * k);
    }
    *color = rgb;
    return S_OK;
}

HRESULT CProofViewDocCore::GetPrimaryPatchColor(int index, COLORREF* color)
{
    return PatchColor(&CProofViewDocCore::GetPrimaryPatchSet, index, color);
}
HRESULT CProofViewDocCore::GetSecondaryPatchColor(int index, COLORREF* color)
{
    return PatchColor(&CProofViewDocCore::GetSecondaryPatchSet, index, color);
}
HRESULT CProofViewDocCore::GetSessionPatchColor(int index, COLORREF* color)
{
    return PatchColor(&CProofViewDocCore::GetSessionPatchSet, index, color);
}

// The white and black stage has no patch set behind it: index 1 is black and any other index is
// white.
HRESULT CProofViewDocCore::GetWhiteBlackPatchColor(int index, COLORREF* color)
{
    if (!color)
        return E_POINTER;
    *color = index == 1 ? 0x000000u : 0xFFFFFFu;
    return S_OK;
}

// The kind and the order Y, x, y matter beyond the engine: RestoreReadings accepts only YxyDouble
// readings when a session is loaded.
HRESULT CProofViewDocCore::StoreReading(IDisplayPatch* patch, const _viewReading& r)
{
    ColorValue c{};
    c.kind = ColorKind::YxyDouble;
    ColorValueSetDouble(c, 0, r.Y);
    ColorValueSetDouble(c, 1, r.x);
    ColorValueSetDouble(c, 2, r.y);
    return patch->SetMeasuredColor(&c);
}

HRESULT CProofViewDocCore::StorePrimaryReading(int index, const _viewReading& reading)
{
    COLORREF color = 0;
    // The colour is fetched before the reading is stored, so a patch that is not 16-bit RGB fails
    // with nothing changed.
    HRESULT hr = GetPrimaryPatchColor(index, &color);
    if (FAILED(hr))
        return hr;
    CmsPtr<IDisplayPatch> patch;
    if (FAILED(hr = GetPrimaryPatch(index, patch.Out())))
        return hr;
    if (FAILED(hr = StoreReading(patch.Get(), reading)))
        return hr;
    // Remembers which patches are white and black, judged by the 8-bit colour. As that is
    // truncated, channels of 256 or less out of 65535 still count as black, while white needs
    // 65535 in all three. If several patches qualify, the last one read wins.
    if (color == 0xFFFFFFu)
        m_whitePatchIndex = index;
    else if (color == 0)
        m_blackPatchIndex = index;
    return S_OK;
}

HRESULT CProofViewDocCore::StoreSecondaryReading(int index, const _viewReading& reading)
{
    CmsPtr<IDisplayPatch> patch;
    HRESULT hr = GetSecondaryPatch(index, patch.Out());
    if (FAILED(hr))
        return hr;
    return StoreReading(patch.Get(), reading);
}

// Takes the white as index 0 and then the black as index 1. The order matters: the black step
// sends the pair to the engine using the white stored before it. The result is S_OK whatever the
// engine says, so callers that need to know ask GetWhiteBlackLuminance afterwards.
HRESULT CProofViewDocCore::StoreWhiteBlackReading(int index, const _viewReading& reading)
{
    if (index == 0) {
        m_whiteReading = reading;
        m_measuredWhite = WhitePointTarget();
        m_measuredWhite.SetCustomXY(reading.x, reading.y, 1);
    } else if (index == 1) {
        m_blackReading = reading;
        // The profile's white is the white read through the loaded ramp,
        // with a black the engine takes as that white's.
        ICmsDisplayProfile* profiler = nullptr;
        const double white[3] = {m_whiteReading.Y, m_whiteReading.x, m_whiteReading.y};
        // The white reading goes to the profiler only after it has accepted the luminance pair.
        if (SetWhiteBlackLuminance(m_whiteReading.Y, m_blackReading.Y) && SUCCEEDED(GetDisplayProfiler(&profiler)))
            profiler->SetWhiteReading(white);
    }
    return S_OK;
}

int CProofViewDocCore::GetWhiteBlackLuminance(double* white, double* black)
{
    ICmsDisplayProfile* profiler = nullptr;
    if (!white || !black || FAILED(GetDisplayProfiler(&profiler)))
        return 0;
    return SUCCEEDED(profiler->GetWhiteBlackLuminance(white, black)) ? 1 : 0;
}

int CProofViewDocCore::SetWhiteBlackLuminance(double white, double black)
{
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(GetDisplayProfiler(&profiler)))
        return 0;
    return SUCCEEDED(profiler->SetWhiteBlackLuminance(white, black)) ? 1 : 0;
}

// ---- session section ----------------------------------------------------------------

int CProofViewDocCore::WriteViewData(CSessionFile& f)
{
    // Field names and order mirror ReadViewSection, so a field added here needs its counterpart
    // there. The chain stops at the first write that fails.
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
        // GetSessionPatchCount turns failures into 0, so the set is asked again and both counts
        // must agree. A calibrated display with an empty set fails the save, as ReadViewSection
        // would not accept a count of 0.
        if (FAILED(GetSessionPatchSet(&set)) || FAILED(set->GetCount(&count)) || count != n || n < 1)
            return 0;
        CmsPtr<IDisplayPatch> first;
        std::uint32_t source = 0, measure = 0;
        // The first patch speaks for the whole set: its source space must be RGB, and its two
        // spaces are written once for all patches.
        if (FAILED(set->GetPatch(0, first.Out())) || FAILED(first->GetSourceColorSpace(&source)) ||
            source != CmsSignature::RGB || FAILED(first->GetMeasureColorSpace(&measure)))
            return 0;
        if (!f.WriteColorSpace("viewPatchesColorspace", source) || !f.WriteColorSpace("viewMeasureColorspace", measure))
            return 0;
        for (int i = 0; i < n; ++i) {
            CmsPtr<IDisplayPatch> patch;
            ColorValue shown{}, measured{};
            // Unlike the secondary set, a session patch without a reading fails the whole save.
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
         f.WriteQuotedText("sCustomGammaFile", m_customGammaFile) &&
         f.WriteInt("vdvbBranch", m_workflowBranch) && m_targetWhite.WriteToSession("WhitePt", &f) &&
         m_measuredWhite.WriteToSession("WhitePtMeasured", &f) &&
         f.WriteDouble("dDesiredBlackLuminance", m_desiredBlackLuminance) &&
         f.WriteDouble("dDesiredWhiteLuminance", m_desiredWhiteLuminance) &&
         f.WriteInt("viewGammaSelection", m_gammaSelection) && f.WriteBool("bViewProfileCreated", m_profileCreated ? 1 : 0) &&
         f.WriteQuotedText("sLastSavedProfileName", m_lastSavedProfileName) &&
         f.WriteDouble("dLcdPureWhiteMin", m_lcdPureWhiteMin) && f.WriteDouble("dLcdAlmostWhiteMin", m_lcdAlmostWhiteMin) &&
         f.WriteInt("bLcdMinClip", m_lcdMinClip) && f.WriteDouble("dLcdPureWhiteAdjMin", m_lcdPureWhiteAdjMin) &&
         f.WriteDouble("dLcdAlmostWhiteAdjMin", m_lcdAlmostWhiteAdjMin) &&
         f.WriteDouble("dLcdPureWhiteMax", m_lcdPureWhiteMax) && f.WriteDouble("dLcdAlmostWhiteMax", m_lcdAlmostWhiteMax) &&
         f.WriteInt("bLcdMaxClip", m_lcdMaxClip) && f.WriteDouble("dLcdPureWhiteAdjMax", m_lcdPureWhiteAdjMax) &&
         f.WriteDouble("dLcdAlmostWhiteAdjMax", m_lcdAlmostWhiteAdjMax) && f.WriteInt("lcdRoomLighting", m_roomLighting) &&
         f.WriteDouble("dLastBrightWhite", m_lastBrightWhite);
    // Comes last, after all plain fields, and only for a calibrated display, matching the reader,
    // which looks for these readings only once the session set is restored.
    if (ok && m_monitorCalibrated == 1)
        ok = WriteBuildReadings(f);
    return ok ? 1 : 0;
}

bool CProofViewDocCore::WriteBuildReadings(CSessionFile& f)
{
    // The secondary set, when every patch of it was read.
    IDisplayPatchSet* set = nullptr;
    std::int32_t n = 0;
    // Pairs are gathered before anything is written. If patch 5 of 20 has no reading, the loop
    // stops with 5 pairs, the count does not match, and the secondary part is left out without
    // failing the save.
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
    // Both start at -1, so a white of 0 or more means the engine holds a pair. The readings
    // themselves come from the document, as the engine's answer has no chromaticity.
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

bool CProofViewDocCore::ReadBuildReadings(CSessionFile& f)
{
    bool ok = true;
    int stored = -1;
    // Both parts are optional, and a missing tag leaves ok true. A part that is present must fit:
    // 20 stored patches against a set of 24 fail before any reading is compared.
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
        // ReadColorValue takes the value at the tag FindTag has just found, so it has to run
        // before the black is looked up.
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
        // StoreWhiteBlackReading does not report a refusal, so the engine is asked what it holds.
        // The trailing ok keeps an earlier failure of the secondary part, which does not stop the
        // white and black from being restored.
        ok = read && GetWhiteBlackLuminance(&whiteY, &blackY) && whiteY >= 0 && ok;
    }
    return ok;
}

int CProofViewDocCore::ReadViewSection(CSessionFile& f)
{
    // The reader collects failures in r.ok and the function carries on, so one bad field does not
    // keep the later ones from being read. Nothing is rolled back when the result is 0.
    SessionFieldReader r{f};
    r.Int("viewDisplayType", m_viewDisplayType);
    r.Int("viewSelection", m_viewDeviceSelection);
    r.Int("viewPortSelection", m_viewPortSelection);
    r.Double("viewDarkestBlack", m_darkestBlack);
    r.Double("viewDarkestBlackRange", m_darkestBlackRange);
    r.Double("viewLightestBlack", m_lightestBlack);
    r.Double("viewBrightestWhite", m_brightestWhite);
    int calibrated = 0;
    r.Bool("bMonitorCalibrated", calibrated);
    bool restored = false;
    // Stays 0 until the session readings are back in the set, so a session that claims to be
    // calibrated but does not match the engine's patches loads as uncalibrated.
    m_monitorCalibrated = 0;
    if (calibrated == 1) {
        int stored = -1;
        const int n = GetSessionPatchCount();
        IDisplayPatchSet* set = nullptr;
        std::int32_t count = -1;
        // The tests run from cheap to costly: the stored count must equal the current set's before
        // RestoreReadings compares every colour. This asks for the session set and so creates the
        // profiler if there is none yet.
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
    // The read stands left of r.ok on purpose; the other way round, an earlier failure would skip
    // it and leave the target white unread.
    r.ok = m_targetWhite.ReadFromSession("WhitePt", &f) && r.ok;
    r.ok = m_measuredWhite.ReadFromSession("WhitePtMeasured", &f) && r.ok;
    r.Double("dDesiredBlackLuminance", m_desiredBlackLuminance);
    r.Double("dDesiredWhiteLuminance", m_desiredWhiteLuminance);
    r.Int("viewGammaSelection", m_gammaSelection);
    r.Bool("bViewProfileCreated", m_profileCreated);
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
        // Has to wait until here because it uses m_targetWhite, m_gammaSelection and
        // m_customGammaFile, which are read after the patches. The white and black read through
        // the calibration follow it.
        ComputeCalibration();
        r.ok = ReadBuildReadings(f) && r.ok;
    }
    return r.ok ? 1 : 0;
}

