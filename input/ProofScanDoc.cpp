/*
 * Holds the state of a scan job and turns it into an engine profiler on demand. Preferences and
 * session data fill the fields, GetBuildInput copies them into a plain struct, and
 * BuildScanProfiler passes that to the builder and keeps the result. GetScanProfiler and
 * EvaluateScan go through HoldScanProfiler, which builds only when nothing is held. A held
 * profiler lives until ReleaseScanProfiler or a new build, so a changed image, corner or target
 * takes effect only after one of these.
 */
#include "input/ProofScanDoc.h"

#include "wizard/Shell.h"
#include "core/SessionFile.h"
#include "core/wx/Preferences.h"
#include "engine/CmsError.h"

#include <cmath>

namespace {

constexpr const char* kScanLimits = "ScanLimits";

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// A threshold that is not a number would let every scan pass its check.
double ReadLimit(const char* key, double def)
{
    const double v = GetProfileDouble(kScanLimits, key, def);
    return std::isfinite(v) ? v : def;
}

} // namespace

// Inside a destructor the virtual call runs this class's own version, even where a derived class
// overrides it.
CProofScanDoc::~CProofScanDoc() { ReleaseScanProfiler(); }

bool CProofScanDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    // Loading also starts a new job: image, corner flags, profile flag and lightness go back to
    // their start values, as none of them is a preference.
    ReleaseScanProfiler();
    m_scannedImagePath.clear();
    for (BOOL& placed : m_bIsGoodCropPoint)
        placed = 0;
    m_bProfileCreated = 0;
    m_exposureAdjustment = 100;
    m_refTargetPaths.clear();
    for (int i = 0; i <= 7; ++i) {
        const wxString path = GetProfileString(kPreferencesSection, wxString::Format("RefTargetPath%d", i));
        // Only classes with a file get an entry; GetRefTargetPath answers an empty string for the
        // others.
        if (!path.empty())
            m_refTargetPaths[i] = path;
    }
    m_refTargetClass = GetProfileInt(kPreferencesSection, "RefTargetClass", 1);
    return true;
}

void CProofScanDoc::SavePreferences()
{
    WriteProfileInt(kPreferencesSection, "RefTargetClass", m_refTargetClass);
    // Writes all eight keys, empty for a class without a file, so a path that is gone does not
    // survive from an earlier save.
    for (int i = 0; i <= 7; ++i)
        WriteProfileString(kPreferencesSection, wxString::Format("RefTargetPath%d", i), GetRefTargetPath(i));
}

void CProofScanDoc::ReleaseScanProfiler() { ReleaseInterfacePtr(m_pScanProfiler); }

wxString CProofScanDoc::GetRefTargetPath(int targetClass) const
{
    // Uses find because operator[] would add an empty entry and cannot be called on a const map.
    auto it = m_refTargetPaths.find(targetClass);
    return it == m_refTargetPaths.end() ? wxString() : it->second;
}

void CProofScanDoc::SetScannedImagePath(const wxString& path)
{
    // The corners were placed on the former picture. Only their flags are cleared; the old
    // coordinates stay in m_cropPoints until they are overwritten.
    m_scannedImagePath = path;
    for (BOOL& placed : m_bIsGoodCropPoint)
        placed = 0;
}

bool CProofScanDoc::IsTransparentTarget() const { return IsTransparentTargetClass(m_refTargetClass); }

int CProofScanDoc::GetEngineTargetKind() const { return EngineTargetKindOfClass(m_refTargetClass); }

double CProofScanDoc::GetExposure() const
{
    // Only the HueboardDC page shows the lightness slider; a value left from
    // that class must not lighten the profile of another target unseen.
    return m_refTargetClass == kTargetHueboardDC ? m_exposureAdjustment / 100.0 : 1.0;
}

bool CProofScanDoc::WriteScanData(CSessionFile& f)
{
    if (!f.WriteInt("refTargetClass", m_refTargetClass) ||
        !f.WriteQuotedText("refTargetPath", Utf8(GetCurrentRefTargetPath())) ||
        !f.WriteQuotedText("scannedImagePath", Utf8(m_scannedImagePath)))
        return false;
    for (int i = 0; i < 4; ++i) {
        const std::string good = "bIsGoodCropPoint" + std::to_string(i);
        const std::string point = "CropPoints" + std::to_string(i);
        if (!f.WriteBool(good.c_str(), m_bIsGoodCropPoint[i]))
            return false;
        // The place is written only for a corner that is set, and ReadScanData looks for it under
        // the same condition.
        if (m_bIsGoodCropPoint[i] && !f.WriteCropPoint(point.c_str(), m_cropPoints[i]))
            return false;
    }
    return f.WriteInt("ExposureAdjustment", m_exposureAdjustment);
}

bool CProofScanDoc::ReadScanData(CSessionFile& f)
{
    // Reading goes on after a failure, so one bad entry does not cost the rest, and the result is
    // false if anything was missing or refused. The class, the image path and the lightness keep
    // their former values when their entry fails.
    bool ok = true;
    // A class the program does not have is not read (nor its path): the
    // pages would show no target and store it as the preference.
    int targetClass = 0;
    if (f.ReadInt("refTargetClass", targetClass) && targetClass >= kTargetIT872 && targetClass <= kTargetHueboardSG) {
        m_refTargetClass = targetClass;
        std::string path;
        if (f.ReadQuotedText("refTargetPath", path))
            SetRefTargetPath(wxString::FromUTF8(path), m_refTargetClass);
        else
            ok = false;
    } else {
        ok = false;
    }
    std::string image;
    if (f.ReadQuotedText("scannedImagePath", image))
        m_scannedImagePath = wxString::FromUTF8(image);
    else
        ok = false;
    for (int i = 0; i < 4; ++i) {
        const std::string good = "bIsGoodCropPoint" + std::to_string(i);
        const std::string point = "CropPoints" + std::to_string(i);
        // The read stands left of && so that it runs even when ok is already false; the other way
        // round, one failure would skip the remaining flags.
        ok = f.ReadBool(good.c_str(), m_bIsGoodCropPoint[i]) && ok;
        if (m_bIsGoodCropPoint[i]) {
            // A corner whose place cannot be read (or lies outside what an
            // image can have) stays unplaced.
            CropPoint p;
            if (f.ReadCropPoint(point.c_str(), p)) {
                // The corner number is set from the loop, so it agrees with the array slot.
                p.corner = i;
                m_cropPoints[i] = p;
            } else {
                m_bIsGoodCropPoint[i] = 0;
                ok = false;
            }
        }
    }
    // The lightness is what its slider can show, or the profile would be
    // lightened by an amount the user never sees.
    int exposure = 0;
    // Both ends count as valid: 150 is taken, while 151 is refused and leaves the former
    // adjustment in place.
    if (f.ReadInt("ExposureAdjustment", exposure) && exposure >= kMinExposure && exposure <= kMaxExposure)
        m_exposureAdjustment = exposure;
    else
        ok = false;
    return ok;
}

bool CProofScanDoc::ReadScanLimits(ScanLimits* out)
{
    // Each threshold is read with its default and then written back, so a stored value that is not
    // finite is replaced by the default too. Of the two gamma pairs only the one for the current
    // target kind is touched.
    ScanLimits l;
    l.highlightClipWarning = ReadLimit("HighlightClipPercentWarning", 10.0);
    l.highlightClipError = ReadLimit("HighlightClipPercentError", 15.0);
    l.shadowClipWarning = ReadLimit("ShadowClipPercentWarning", 12.0);
    l.shadowClipError = ReadLimit("ShadowClipPercentError", 30.0);
    l.neutralRampBumps = ReadLimit("NeutralRampBumps", 4.0);
    l.initialDeltaE = ReadLimit("InitialDeltaE", 6.0);
    l.maxInitialDeltaE = ReadLimit("MaxInitialDeltaE", 40.0);
    const bool transparent = IsTransparentTarget();
    const char* minKey = transparent ? "MinAverageGammaTransparent" : "MinAverageGamma";
    const char* maxKey = transparent ? "MaxAverageGammaTransparent" : "MaxAverageGamma";
    l.minAverageGamma = ReadLimit(minKey, 1.0);
    l.maxAverageGamma = ReadLimit(maxKey, 100.0);
    WriteProfileDouble(kScanLimits, minKey, l.minAverageGamma);
    WriteProfileDouble(kScanLimits, maxKey, l.maxAverageGamma);
    WriteProfileDouble(kScanLimits, "HighlightClipPercentWarning", l.highlightClipWarning);
    WriteProfileDouble(kScanLimits, "HighlightClipPercentError", l.highlightClipError);
    WriteProfileDouble(kScanLimits, "ShadowClipPercentWarning", l.shadowClipWarning);
    WriteProfileDouble(kScanLimits, "ShadowClipPercentError", l.shadowClipError);
    WriteProfileDouble(kScanLimits, "NeutralRampBumps", l.neutralRampBumps);
    WriteProfileDouble(kScanLimits, "InitialDeltaE", l.initialDeltaE);
    WriteProfileDouble(kScanLimits, "MaxInitialDeltaE", l.maxInitialDeltaE);
    // A null pointer is allowed; the call then only brings the stored thresholds up to date.
    if (out)
        *out = l;
    return true;
}

ScanBuildInput CProofScanDoc::GetBuildInput() const
{
    ScanBuildInput in;
    in.imagePath = std::filesystem::path(Utf8(m_scannedImagePath));
    in.referencePath = std::filesystem::path(Utf8(GetCurrentRefTargetPath()));
    in.targetClass = m_refTargetClass;
    for (int k = 0; k < 4; ++k) {
        // Corners are flattened to column and row pairs: corner 2 fills entries 4 and 5.
        in.corners[2 * k] = m_cropPoints[k].column;
        in.corners[2 * k + 1] = m_cropPoints[k].row;
    }
    return in;
}

COutcome CProofScanDoc::BuildScanProfiler(ICmsProfileFile* session)
{
    // The build below writes into the same pointer, so the old profiler must be let go first or
    // its reference would be lost.
    ReleaseScanProfiler();
    if (!session) {
        if (!m_pDoc || FAILED(m_pDoc->GetCmsInterface(&session)) || !session)
            return COutcome::Failed("no colour engine");
    }
    std::string why;
    if (FAILED(BuildScanProfilerFrom(session, GetBuildInput(), &m_pScanProfiler, &why))) {
        // HoldScanProfiler takes a pointer that is not null for a finished profiler, so nothing
        // from a failed build may stay in it.
        ReleaseScanProfiler();
        return COutcome::Failed(why);
    }
    return COutcome::Done();
}

COutcome CProofScanDoc::HoldScanProfiler()
{
    return m_pScanProfiler ? COutcome::Done() : BuildScanProfiler();
}

COutcome CProofScanDoc::GetScanProfiler(IScanProfiler** out)
{
    if (!out)
        return COutcome::Failed("no place for the profiler");
    *out = nullptr;
    if (COutcome held = HoldScanProfiler(); !held)
        return held;
    // The exposure is set at each request and not at the build, so a new lightness reaches a held
    // profiler without sampling the image again.
    m_pScanProfiler->SetExposure(GetExposure());
    *out = m_pScanProfiler;
    return COutcome::Done();
}

COutcome CProofScanDoc::EvaluateScan(ScanQualityRecord* record)
{
    if (!record)
        return COutcome::Failed("no record to fill");
    if (COutcome held = HoldScanProfiler(); !held)
        return held;
    // An error left by an earlier engine call must not be given as the reason for this one.
    CmsClearLastError();
    return COutcome::FromEngine(m_pScanProfiler->EvaluateScan(record));
}
