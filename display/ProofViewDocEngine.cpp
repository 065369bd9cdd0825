// The display document's colour-engine calls: the display profiler with its
// targets and patch sets, profile checks, and a profile's calibration curves
// opened for editing.
#include "display/ProofViewDoc.h"

#include "wizard/Shell.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "core/wx/Paths.h"
#include "core/wx/Utf8.h"

#include <cmath>
#include <cstring>

#include <wx/log.h>

namespace {

constexpr int kGamma18 = 138;
constexpr int kCustomGamma = 1;

std::u16string Wide(const wxString& path) { return AnsiToWide(WxToUtf8(path)); }

double BigEndianDouble(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

HRESULT CProofViewDoc::ProfileFile(CmsPtr<ICmsProfileFile>& out)
{
    out.Reset();
    if (!m_pDoc)
        return E_FAIL;
    ICmsProfileFile* file = nullptr;
    const HRESULT hr = m_pDoc->GetCmsInterface(&file);
    if (FAILED(hr))
        return hr;
    if (!file)
        return E_FAIL;
    out = CmsPtr<ICmsProfileFile>::Share(file);
    return S_OK;
}

HRESULT CProofViewDoc::GetDisplayProfiler(ICmsDisplayProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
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

void CProofViewDoc::ReleaseEngineObjects()
{
    m_pSessionSet.Reset();
    m_pDisplayProfiler.Reset();
    m_pEditGammaTable.Reset();
    m_editProfilePath.clear();
    m_monitorCalibrated = 0;
    m_whitePatchIndex = -1;
    m_blackPatchIndex = -1;
    m_pPrimarySet.Reset();
    m_pSecondarySet.Reset();
}

// ---- tone response and white point ---------------------------------------------

int CProofViewDoc::CheckCustomGammaFile(const wxString& path)
{
    if (path.empty())
        return 0;
    return ReadGammaPointFile(std::filesystem::path(WxToUtf8(path)), nullptr);
}

HRESULT CProofViewDoc::ApplyGammaToProfiler()
{
    if (!m_pDisplayProfiler)
        return E_FAIL;
    if (m_gammaSelection == kCustomGamma) {
        std::vector<vdGammaPoint> points;
        if (!ReadGammaPointFile(std::filesystem::path(WxToUtf8(m_customGammaFile)), &points))
            return E_FAIL;
        std::vector<double> pairs;
        for (std::size_t i = 0; i < points.size() && i < std::size_t(kMaxGammaPoints); ++i) {
            pairs.push_back(points[i].input);
            pairs.push_back(points[i].output);
        }
        return m_pDisplayProfiler->SetGammaCurve(std::int32_t(pairs.size() / 2), pairs.data());
    }
    const double g = m_gammaSelection == kGamma18 ? 1.8 : 2.2;
    const double rgb[3] = {g, g, g};
    return m_pDisplayProfiler->SetGamma(rgb);
}

HRESULT CProofViewDoc::SetGammaSelection(int choice)
{
    m_gammaSelection = choice;
    m_customGammaFile.clear();
    ICmsDisplayProfile* profiler = nullptr;
    GetDisplayProfiler(&profiler);
    return ApplyGammaToProfiler();
}

int CProofViewDoc::SetCustomGammaFile(const wxString& path)
{
    if (!CheckCustomGammaFile(path))
        return 0;
    m_customGammaFile = path;
    m_gammaSelection = kCustomGamma;
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(GetDisplayProfiler(&profiler)))
        return 0;
    return SUCCEEDED(ApplyGammaToProfiler()) ? 1 : 0;
}

HRESULT CProofViewDoc::ApplyTargetToProfiler(ICmsDisplayProfile** out)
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
        const double yxy[3] = {0, 0, 0};
        profiler->SetWhitePointYxy(yxy);
    } else {
        const double yxy[3] = {100.0, target.CIEx, target.CIEy};
        profiler->SetWhitePointYxy(yxy);
        if (target.bHasCustom && target.bIsKInRange)
            profiler->SetWhitePointKelvin(target.KVal);
    }
    const HRESULT gamma = ApplyGammaToProfiler();
    return FAILED(gamma) ? gamma : S_OK;
}

int CProofViewDoc::ComputeCalibration()
{
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(ApplyTargetToProfiler(&profiler)) || !profiler)
        return 0;
    return SUCCEEDED(profiler->ComputeCalibration()) ? 1 : 0;
}

// ---- patch sets -------------------------------------------------------------------

HRESULT CProofViewDoc::HeldSet(bool secondary, CmsPtr<IDisplayPatchSet>& held, IDisplayPatchSet** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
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

HRESULT CProofViewDoc::GetPrimaryPatchSet(IDisplayPatchSet** out) { return HeldSet(false, m_pPrimarySet, out); }
HRESULT CProofViewDoc::GetSecondaryPatchSet(IDisplayPatchSet** out) { return HeldSet(true, m_pSecondarySet, out); }
HRESULT CProofViewDoc::GetSessionPatchSet(IDisplayPatchSet** out) { return HeldSet(false, m_pSessionSet, out); }

int CProofViewDoc::PatchCount(HRESULT (CProofViewDoc::*get)(IDisplayPatchSet**))
{
    IDisplayPatchSet* set = nullptr;
    std::int32_t n = 0;
    if (FAILED((this->*get)(&set)) || !set || FAILED(set->GetCount(&n)) || n < 0)
        return 0;
    return n;
}

int CProofViewDoc::GetPrimaryPatchCount() { return PatchCount(&CProofViewDoc::GetPrimaryPatchSet); }
int CProofViewDoc::GetSecondaryPatchCount() { return PatchCount(&CProofViewDoc::GetSecondaryPatchSet); }
int CProofViewDoc::GetSessionPatchCount() { return PatchCount(&CProofViewDoc::GetSessionPatchSet); }

HRESULT CProofViewDoc::PatchOf(HRESULT (CProofViewDoc::*get)(IDisplayPatchSet**), int index, IDisplayPatch** out)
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
    if (index < 0 || index > n - 1)
        return E_INVALIDARG;
    return set->GetPatch(index, out);
}

HRESULT CProofViewDoc::GetPrimaryPatch(int index, IDisplayPatch** out)
{
    return PatchOf(&CProofViewDoc::GetPrimaryPatchSet, index, out);
}
HRESULT CProofViewDoc::GetSecondaryPatch(int index, IDisplayPatch** out)
{
    return PatchOf(&CProofViewDoc::GetSecondaryPatchSet, index, out);
}
HRESULT CProofViewDoc::GetSessionPatch(int index, IDisplayPatch** out)
{
    return PatchOf(&CProofViewDoc::GetSessionPatchSet, index, out);
}

HRESULT CProofViewDoc::PatchColor(HRESULT (CProofViewDoc::*get)(IDisplayPatchSet**), int index, COLORREF* color)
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
        const double v = ColorValueGet16(c, k) / 65535.0;
        const double t = v > 0 ? v : 0.0;
        rgb |= COLORREF(int(t * 255.0)) << (8 * k);
    }
    *color = rgb;
    return S_OK;
}

HRESULT CProofViewDoc::GetPrimaryPatchColor(int index, COLORREF* color)
{
    return PatchColor(&CProofViewDoc::GetPrimaryPatchSet, index, color);
}
HRESULT CProofViewDoc::GetSecondaryPatchColor(int index, COLORREF* color)
{
    return PatchColor(&CProofViewDoc::GetSecondaryPatchSet, index, color);
}
HRESULT CProofViewDoc::GetSessionPatchColor(int index, COLORREF* color)
{
    return PatchColor(&CProofViewDoc::GetSessionPatchSet, index, color);
}

HRESULT CProofViewDoc::GetWhiteBlackPatchColor(int index, COLORREF* color)
{
    if (!color)
        return E_POINTER;
    *color = index == 1 ? 0x000000u : 0xFFFFFFu;
    return S_OK;
}

HRESULT CProofViewDoc::StoreReading(IDisplayPatch* patch, const _viewReading& r)
{
    ColorValue c{};
    c.kind = ColorKind::YxyDouble;
    ColorValueSetDouble(c, 0, r.Y);
    ColorValueSetDouble(c, 1, r.x);
    ColorValueSetDouble(c, 2, r.y);
    return patch->SetMeasuredColor(&c);
}

HRESULT CProofViewDoc::StorePrimaryReading(int index, const _viewReading& reading)
{
    COLORREF color = 0;
    HRESULT hr = GetPrimaryPatchColor(index, &color);
    if (FAILED(hr))
        return hr;
    CmsPtr<IDisplayPatch> patch;
    if (FAILED(hr = GetPrimaryPatch(index, patch.Out())))
        return hr;
    if (FAILED(hr = StoreReading(patch.Get(), reading)))
        return hr;
    if (color == 0xFFFFFFu)
        m_whitePatchIndex = index;
    else if (color == 0)
        m_blackPatchIndex = index;
    return S_OK;
}

HRESULT CProofViewDoc::StoreSecondaryReading(int index, const _viewReading& reading)
{
    CmsPtr<IDisplayPatch> patch;
    HRESULT hr = GetSecondaryPatch(index, patch.Out());
    if (FAILED(hr))
        return hr;
    return StoreReading(patch.Get(), reading);
}

HRESULT CProofViewDoc::StoreWhiteBlackReading(int index, const _viewReading& reading)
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
        if (SetWhiteBlackLuminance(m_whiteReading.Y, m_blackReading.Y) && SUCCEEDED(GetDisplayProfiler(&profiler)))
            profiler->SetWhiteReading(white);
    }
    return S_OK;
}

int CProofViewDoc::GetWhiteBlackLuminance(double* white, double* black)
{
    ICmsDisplayProfile* profiler = nullptr;
    if (!white || !black || FAILED(GetDisplayProfiler(&profiler)))
        return 0;
    return SUCCEEDED(profiler->GetWhiteBlackLuminance(white, black)) ? 1 : 0;
}

int CProofViewDoc::SetWhiteBlackLuminance(double white, double black)
{
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(GetDisplayProfiler(&profiler)))
        return 0;
    return SUCCEEDED(profiler->SetWhiteBlackLuminance(white, black)) ? 1 : 0;
}

// ---- profile checks -------------------------------------------------------------------

HRESULT CProofViewDoc::OpenProfile(const wxString& path, CmsPtr<ICmsProfileObject>& out)
{
    out.Reset();
    CmsPtr<ICmsProfileFile> file;
    HRESULT hr = ProfileFile(file);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfile> loader;
    if (FAILED(hr = CmsQueryRequired(file.Get(), IID_ICmsProfile, loader)))
        return hr;
    const std::u16string wide = Wide(path);
    if (FAILED(hr = loader->OpenProfile(wide.c_str(), out.Out())))
        return hr;
    return out ? S_OK : E_FAIL;
}

bool CProofViewDoc::ReadProfileTag(const wxString& path, std::uint32_t signature, std::vector<std::uint8_t>* bytes)
{
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(OpenProfile(path, profile)))
        return false;
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    if (FAILED(profile->ReadTag(signature, &size, &data)))
        return false;
    if (bytes)
        bytes->assign(data, data + size);
    CmsTaskFree(data);
    return true;
}

int CProofViewDoc::IsLabProfile(const wxString& path)
{
    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    if (FAILED(OpenProfile(path, profile)) || FAILED(profile->GetProfileHeader(&header)))
        return 0;
    return header.connectionSpace == CmsSignature::Lab ? 1 : 0;
}

int CProofViewDoc::HasMeasurementTag(const wxString& path)
{
    std::vector<std::uint8_t> bytes;
    return ReadProfileTag(path, CmsSignature::MdatTag, &bytes) && bytes.size() == 72 ? 1 : 0;
}

int CProofViewDoc::HasCalibrationTag(const wxString& path)
{
    return ReadProfileTag(path, CmsSignature::VcgtTag, nullptr) ? 1 : 0;
}

int CProofViewDoc::HasAdaptationTag(const wxString& path)
{
    return ReadProfileTag(path, CmsSignature::ChadTag, nullptr) ? 1 : 0;
}

int CProofViewDoc::ReadMeasurementTag(const wxString& path, double* first, double* second)
{
    std::vector<std::uint8_t> bytes;
    if (!first || !second || !ReadProfileTag(path, CmsSignature::MdatTag, &bytes) || bytes.size() != 72)
        return 0;
    *first = BigEndianDouble(bytes.data() + 32);
    *second = BigEndianDouble(bytes.data() + 40);
    return 1;
}

int CProofViewDoc::ReadAdaptationMatrix(const wxString& path, double* matrix9)
{
    std::vector<std::uint8_t> bytes;
    if (!matrix9 || !ReadProfileTag(path, CmsSignature::ChadTag, &bytes) || bytes.size() < 8 + 36)
        return 0;
    for (int k = 0; k < 9; ++k) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + 8 + 4 * k, 4);
        matrix9[k] = v / 65535.0;
    }
    return 1;
}

// ---- curve editing ----------------------------------------------------------------------

int CProofViewDoc::LoadEditGammaTable(const wxString& path)
{
    m_editProfilePath.clear();
    m_pEditGammaTable.Reset();
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(ProfileFile(file)) || FAILED(OpenProfile(path, profile)))
        return 0;
    CmsPtr<ICmsUnknown> source;
    if (FAILED(file->GetDisplayView(profile.Get(), source.Out())) ||
        FAILED(CmsQueryRequired(source.Get(), IID_ICmsGammaTable, m_pEditGammaTable)))
        return 0;
    std::uint16_t scratch[768];
    if (!ReadEditCurves(scratch)) {
        m_pEditGammaTable.Reset();
        return 0;
    }
    m_editProfilePath = path;
    return 1;
}

int CProofViewDoc::GetEditGammaTable(ICmsGammaTable** out)
{
    if (!out)
        return 0;
    *out = m_pEditGammaTable.Get();
    return m_pEditGammaTable ? 1 : 0;
}

int CProofViewDoc::ReadEditCurves(std::uint16_t* curves768)
{
    if (!m_pEditGammaTable || !curves768)
        return 0;
    for (int c = 0; c < 3; ++c) {
        std::uint32_t count = 0;
        std::uint32_t* values = nullptr;
        if (FAILED(m_pEditGammaTable->GetChannel(c, &count, &values)) || !values)
            return 0;
        if (count != 256) {
            wxLogDebug("Profile has unexpected lut size CAN NOT EDIT");
            CmsTaskFree(values);
            return 0;
        }
        Scale32To16Array(curves768 + 256 * c, values, 256);
        CmsTaskFree(values);
    }
    return 1;
}

int CProofViewDoc::WriteEditCurves(const std::uint16_t* curves768)
{
    if (!m_pEditGammaTable || !curves768)
        return 0;
    std::uint32_t values[768];
    Scale16To32Array(values, curves768, 768);
    for (int c = 0; c < 3; ++c)
        if (FAILED(m_pEditGammaTable->SetChannel(c, 256, values + 256 * c)))
            return 0;
    return 1;
}

int CProofViewDoc::SaveEditedProfile(const wxString& path)
{
    if (!m_pEditGammaTable)
        return 0;
    CmsPtr<ICmsCalibrationTargets> info;
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(CmsQueryRequired(m_pEditGammaTable.Get(), IID_ICmsCalibrationTargets, info)) ||
        FAILED(info->GetProfile(0, profile.Out())) || !profile)
        return 0;
    // Curves never changed leave the opened profile read-only: save a copy.
    CmsPtr<ICmsEditableProfile> editable;
    if (FAILED(CmsQueryRequired(profile.Get(), IID_ICmsEditableProfile, editable)) &&
        (FAILED(profile->GetEditableCopy(editable.Out())) || !editable))
        return 0;
    wxString name = path;
    if (StripToFileName(name)) {
        const std::u16string text = Wide(name);
        if (FAILED(editable->SetProfileDescription(text.c_str())))
            return 0;
    }
    CmsPtr<ICmsPersistFile> persist;
    if (FAILED(CmsQueryRequired(editable.Get(), IID_ICmsPersistFile, persist)))
        return 0;
    const std::u16string wide = Wide(path);
    return SUCCEEDED(persist->Save(wide.c_str(), 1)) ? 1 : 0;
}
