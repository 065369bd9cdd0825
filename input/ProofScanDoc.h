#pragma once
// The input workflow's document: the reference target class and, per class,
// its reference file; the scanned target image and the four crop corners on
// it; the lightness (exposure) adjustment; whether a profile was made from
// the current crop. It keeps its preferences and its session section, reads
// the scan-quality limits and builds the engine's scanner profiler from the
// sampled patches. It shows no messages: callers report its failures.

#include "core/CropPoint.h"
#include "core/Outcome.h"
#include "engine/CmsInterfaces.h"
#include "input/scan/ScanQualityCheck.h"
#include "input/scan/ScanTarget.h"

#include <map>
#include <string>

#include <wx/string.h>

class CShell;
class CSessionFile;

class CProofScanDoc
{
public:
    // The lightness adjustment's range, in percent (its slider's).
    static constexpr int kMinExposure = 50;
    static constexpr int kMaxExposure = 150;

    explicit CProofScanDoc(CShell* doc) : m_pDoc(doc) {}
    virtual ~CProofScanDoc();
    CProofScanDoc(const CProofScanDoc&) = delete;
    CProofScanDoc& operator=(const CProofScanDoc&) = delete;

    // Preferences: "RefTargetClass" and "RefTargetPath0".."RefTargetPath7".
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences();
    virtual void ReleaseScanProfiler();
    // The input section of a session file.
    virtual bool WriteScanData(CSessionFile& file);
    virtual bool ReadScanData(CSessionFile& file);

    wxString GetRefTargetPath(int targetClass) const;
    wxString GetCurrentRefTargetPath() const { return GetRefTargetPath(m_refTargetClass); }
    void SetRefTargetPath(const wxString& path, int targetClass) { m_refTargetPaths[targetClass] = path; }
    void SetScannedImagePath(const wxString& path);
    wxString GetScannedImagePath() const { return m_scannedImagePath; }
    bool IsTransparentTarget() const;
    int GetEngineTargetKind() const;
    // The exposure handed to the engine: the lightness adjustment of the
    // class that shows it (5), 1.0 for every other class.
    double GetExposure() const;

    // The "ScanLimits" thresholds (the gamma pair of the target's kind);
    // every value is written back, so missing keys appear with defaults.
    bool ReadScanLimits(ScanLimits* limits);

    // The held profiler (built when none is held; no reference added), with
    // the exposure set on it. A failure carries why (shown under the
    // failure's message and logged).
    COutcome GetScanProfiler(IScanProfiler** out);
    COutcome EvaluateScan(ScanQualityRecord* record);
    // Samples the image and hands the patches to a new profiler made by the
    // session's engine interface. The worker of the profile page passes the
    // interface it was given; without one the owner's is used.
    COutcome BuildScanProfiler(ICmsProfileFile* session = nullptr);
    // What a build reads from the document.
    ScanBuildInput GetBuildInput() const;

    CShell* m_pDoc;
    wxString m_scannedImagePath;
    CropPoint m_cropPoints[4];
    BOOL m_bIsGoodCropPoint[4] = {0, 0, 0, 0};
    BOOL m_bProfileCreated = 0;
    int m_refTargetClass = 1;
    std::map<int, wxString> m_refTargetPaths;
    int m_exposureAdjustment = 100;
    IScanProfiler* m_pScanProfiler = nullptr;

private:
    // The held profiler, built first when none is held.
    COutcome HoldScanProfiler();
};
