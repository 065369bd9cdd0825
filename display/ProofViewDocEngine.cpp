// The display document's colour-engine calls beyond the run's: the session's
// engine interface, profile checks, and a profile's calibration curves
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

// Engine calls take UTF-16, so the wxString goes through UTF-8 first. Callers keep the result in a
// local because the c_str pointer they pass on must stay valid for the whole call.
std::u16string Wide(const wxString& path) { return AnsiToWide(WxToUtf8(path)); }

// Builds the value byte by byte with the most significant first, so the result does not depend on
// the byte order of the machine. The bytes 3F F0 followed by six zeros give the bits
// 0x3FF0000000000000, which is 1.0. The caller must have 8 readable bytes at p.
double BigEndianDouble(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | p[i];
    double v;
    // The bits are copied rather than read through a cast pointer, which would break the aliasing
    // rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

// Success here means that out holds an interface: a missing session, a failing call and a null
// pointer returned with a success code each come back as a failure. Callers therefore test the
// HRESULT alone.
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

// The gamma table is an engine object held by this class, so it goes before the core releases its
// own. The path is cleared with it, since it names the profile that table came from.
void CProofViewDoc::ReleaseEngineObjects()
{
    m_pEditGammaTable.Reset();
    m_editProfilePath.clear();
    CProofViewDocCore::ReleaseEngineObjects();
}

// The qualified call picks the core's version, which takes the path as UTF-8.
int CProofViewDoc::CheckCustomGammaFile(const wxString& path)
{
    return CProofViewDocCore::CheckCustomGammaFile(WxToUtf8(path));
}

int CProofViewDoc::SetCustomGammaFile(const wxString& path)
{
    return CProofViewDocCore::SetCustomGammaFile(WxToUtf8(path));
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
    // A loader that reports success without an object counts as failed, which lets callers use out
    // unchecked after S_OK.
    return out ? S_OK : E_FAIL;
}

// Pass null for bytes to ask only whether the tag can be read. On failure the vector is left as it
// was; on success its old contents are replaced.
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
    // The engine allocated this buffer and the caller has to free it, also when the bytes were not
    // wanted. It must come after the copy.
    CmsTaskFree(data);
    return true;
}

// A profile that cannot be opened, or whose header cannot be read, gives 0 just like one with
// another connection space.
int CProofViewDoc::IsLabProfile(const wxString& path)
{
    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    if (FAILED(OpenProfile(path, profile)) || FAILED(profile->GetProfileHeader(&header)))
        return 0;
    return header.connectionSpace == CmsSignature::Lab ? 1 : 0;
}

// Presence alone is not enough: the tag must be exactly 72 bytes long, the same test
// ReadMeasurementTag makes before it takes values from fixed offsets.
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
    // The exact size is checked before the two doubles at offsets 32 and 40 are read. They end at
    // byte 48, inside the 72. When this fails, neither output is written.
    if (!first || !second || !ReadProfileTag(path, CmsSignature::MdatTag, &bytes) || bytes.size() != 72)
        return 0;
    *first = BigEndianDouble(bytes.data() + 32);
    *second = BigEndianDouble(bytes.data() + 40);
    return 1;
}

int CProofViewDoc::ReadAdaptationMatrix(const wxString& path, double* matrix9)
{
    std::vector<std::uint8_t> bytes;
    // An 8-byte tag header comes before nine 4-byte entries, so anything under 44 bytes would be
    // read past its end. Longer tags are accepted and the rest is ignored.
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
    // A trial read into a buffer that is thrown away. It rejects a profile whose curves
    // ReadEditCurves could not deliver later, such as one with 1024 entries per channel.
    std::uint16_t scratch[768];
    if (!ReadEditCurves(scratch)) {
        m_pEditGammaTable.Reset();
        return 0;
    }
    // Set last, so the path is recorded only for a profile whose curves were read.
    m_editProfilePath = path;
    return 1;
}

// Lends the pointer without handing over a reference: it is the document's own, and the next load
// or ReleaseEngineObjects lets go of it. With no table open, out receives null and the result is
// 0.
int CProofViewDoc::GetEditGammaTable(ICmsGammaTable** out)
{
    if (!out)
        return 0;
    *out = m_pEditGammaTable.Get();
    return m_pEditGammaTable ? 1 : 0;
}

// Fills three runs of 256 values, one channel after the other: channel 1 starts at index 256 and
// channel 2 at 512. A failure on a later channel returns 0 with the earlier runs already
// overwritten, so the buffer counts only when 1 is returned.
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
            // Each channel's array comes from the engine and is freed on this early return as well
            // as after the copy.
            CmsTaskFree(values);
            return 0;
        }
        Scale32To16Array(curves768 + 256 * c, values, 256);
        CmsTaskFree(values);
    }
    return 1;
}

// Takes the same layout that ReadEditCurves fills and widens it to 32 bits before handing it over
// channel by channel. The first channel that fails ends the loop, and those before it stay
// written.
COutcome CProofViewDoc::WriteEditCurves(const std::uint16_t* curves768)
{
    if (!m_pEditGammaTable || !curves768)
        return COutcome::Failed("no curves are being edited");
    std::uint32_t values[768];
    Scale16To32Array(values, curves768, 768);
    for (int c = 0; c < 3; ++c)
        if (const HRESULT hr = m_pEditGammaTable->SetChannel(c, 256, values + 256 * c); FAILED(hr))
            return COutcome::FromEngine(hr);
    return COutcome::Done();
}

// Reaches the profile through the table being edited instead of opening the file again, so what is
// saved includes the curves set by WriteEditCurves.
COutcome CProofViewDoc::SaveEditedProfile(const wxString& path)
{
    if (!m_pEditGammaTable)
        return COutcome::Failed("no curves are being edited");
    CmsPtr<ICmsCalibrationTargets> info;
    CmsPtr<ICmsProfileObject> profile;
    HRESULT hr = CmsQueryRequired(m_pEditGammaTable.Get(), IID_ICmsCalibrationTargets, info);
    if (SUCCEEDED(hr))
        hr = info->GetProfile(0, profile.Out());
    // Success without a profile has no error code of its own, so E_FAIL stands in for it.
    if (FAILED(hr) || !profile)
        return COutcome::FromEngine(FAILED(hr) ? hr : E_FAIL);
    // Curves never changed leave the opened profile read-only: save a copy.
    CmsPtr<ICmsEditableProfile> editable;
    if (FAILED(CmsQueryRequired(profile.Get(), IID_ICmsEditableProfile, editable))) {
        hr = profile->GetEditableCopy(editable.Out());
        if (FAILED(hr) || !editable)
            return COutcome::FromEngine(FAILED(hr) ? hr : E_FAIL);
    }
    // Works on a copy, because stripping changes the string and Save below still needs the full
    // path. The description is set before saving so that it ends up in the file.
    wxString name = path;
    if (StripToFileName(name)) {
        const std::u16string text = Wide(name);
        if (FAILED(hr = editable->SetProfileDescription(text.c_str())))
            return COutcome::FromEngine(hr);
    }
    CmsPtr<ICmsPersistFile> persist;
    if (FAILED(hr = CmsQueryRequired(editable.Get(), IID_ICmsPersistFile, persist)))
        return COutcome::FromEngine(hr);
    const std::u16string wide = Wide(path);
    return COutcome::FromEngine(persist->Save(wide.c_str(), 1));
}
