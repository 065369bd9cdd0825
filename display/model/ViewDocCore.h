#pragma once
// The display workflow's document without windows: the display preferences
// and the state of one profiling run (kept in the session file), the colour
// engine's display profiler with its targets, patch sets and readings, and
// the display section of a session file. The windowed document
// (display/ProofViewDoc.h) adds the instrument, the monitors and their ramps.

#include "core/WhitePointTarget.h"
#include "engine/CmsInterfaces.h"
#include "instruments/ViewDevice.h"

#include <cstdint>
#include <string>

class CSessionFile;

using COLORREF = std::uint32_t; // R | G << 8 | B << 16

class CProofViewDocCore
{
public:
    CProofViewDocCore() = default;
    virtual ~CProofViewDocCore();
    CProofViewDocCore(const CProofViewDocCore&) = delete;
    CProofViewDocCore& operator=(const CProofViewDocCore&) = delete;

    // ---- session section
    int WriteViewData(CSessionFile& file);
    // Reads the section into the run: stored readings go back into the
    // engine's patch sets (only when they are the sets' own) and the
    // calibration is made again. 1 when every part read.
    int ReadViewSection(CSessionFile& file);

    // ---- colour engine
    HRESULT GetDisplayProfiler(ICmsDisplayProfile** out);
    HRESULT SetGammaSelection(int choice);
    // path in UTF-8.
    int SetCustomGammaFile(const std::string& path);
    static int CheckCustomGammaFile(const std::string& path);
    HRESULT ApplyGammaToProfiler();
    HRESULT ApplyTargetToProfiler(ICmsDisplayProfile** out);
    int ComputeCalibration();
    HRESULT GetPrimaryPatchSet(IDisplayPatchSet** out);
    HRESULT GetSecondaryPatchSet(IDisplayPatchSet** out);
    HRESULT GetSessionPatchSet(IDisplayPatchSet** out);
    int GetPrimaryPatchCount();
    int GetSecondaryPatchCount();
    int GetSessionPatchCount();
    HRESULT GetPrimaryPatch(int index, IDisplayPatch** out);
    HRESULT GetSecondaryPatch(int index, IDisplayPatch** out);
    HRESULT GetSessionPatch(int index, IDisplayPatch** out);
    HRESULT GetPrimaryPatchColor(int index, COLORREF* color);
    HRESULT GetSecondaryPatchColor(int index, COLORREF* color);
    HRESULT GetSessionPatchColor(int index, COLORREF* color);
    HRESULT GetWhiteBlackPatchColor(int index, COLORREF* color);
    HRESULT StorePrimaryReading(int index, const _viewReading& reading);
    HRESULT StoreSecondaryReading(int index, const _viewReading& reading);
    HRESULT StoreWhiteBlackReading(int index, const _viewReading& reading);
    int FinishSecondaryStage() { return 1; }
    int GetWhiteBlackLuminance(double* white, double* black);
    int SetWhiteBlackLuminance(double white, double black);
    virtual void ReleaseEngineObjects();

    // Preferences ("Preferences")
    int m_advancedMode = 0;
    int m_showDeviceInstructions = 1;
    int m_tableBasedProfile = 0;
    int m_sensorBeep = 1;
    int m_calibrateFirst = 1;
    int m_viewDisplayType = 1;
    int m_viewDeviceSelection = 9;
    int m_viewPortSelection = 0;
    int m_matchBlackLevel = 0;
    int m_useGamutCompression = 1;
    int m_gamutCompression3D = 60;
    int m_gammaSelection = 139;
    std::string m_customGammaFile; // UTF-8
    int m_roomLighting = 101;
    WhitePointTarget m_targetWhite;

    // The run
    int m_workflowBranch = 1;
    int m_monitorCalibrated = 0;
    int m_profileCreated = 0;
    std::string m_lastSavedProfileName; // UTF-8
    int m_manualBrightChoice = -1;
    int m_whitePatchIndex = -1, m_blackPatchIndex = -1;
    double m_darkestBlack = -1.0;
    double m_darkestBlackRange = 0.0;
    double m_lightestBlack = -1.0;
    double m_brightestWhite = -1.0;
    double m_lastContrast = -1.0, m_lastBright = -1.0;
    double m_desiredBlackLuminance = 0.6;
    double m_desiredWhiteLuminance = 100.0;
    double m_lcdPureWhiteMin = -1.0, m_lcdAlmostWhiteMin = -1.0, m_lcdPureWhiteAdjMin = -1.0,
           m_lcdAlmostWhiteAdjMin = -1.0, m_lcdPureWhiteMax = -1.0, m_lcdAlmostWhiteMax = -1.0,
           m_lcdPureWhiteAdjMax = -1.0, m_lcdAlmostWhiteAdjMax = -1.0;
    int m_lcdMinClip = 0, m_lcdMaxClip = 0;
    double m_lastBrightWhite = -1.0;
    WhitePointTarget m_measuredWhite;
    double m_measuredWhiteLuminance = -1.0, m_measuredBlackLuminance = -1.0;
    WhitePointTarget m_measuredBalanceWhite;
    _viewReading m_whiteReading, m_blackReading;
    int m_evalIncludeInTrend = 1;
    int m_evalTrendPending = 0, m_evalMeasured = 0;

protected:
    // The session's engine interface; failure when the document has none.
    virtual HRESULT ProfileFile(CmsPtr<ICmsProfileFile>& out) = 0;

private:
    HRESULT HeldSet(bool secondary, CmsPtr<IDisplayPatchSet>& held, IDisplayPatchSet** out);
    int PatchCount(HRESULT (CProofViewDocCore::*get)(IDisplayPatchSet**));
    HRESULT PatchOf(HRESULT (CProofViewDocCore::*get)(IDisplayPatchSet**), int index, IDisplayPatch** out);
    HRESULT PatchColor(HRESULT (CProofViewDocCore::*get)(IDisplayPatchSet**), int index, COLORREF* color);
    HRESULT StoreReading(IDisplayPatch* patch, const _viewReading& reading);
    // The readings a profile build needs beyond the primary set: the
    // secondary set and the white and black read through the calibration.
    // Reading stores nothing of a part that does not match; absent parts
    // (older sessions) are no failure.
    bool WriteBuildReadings(CSessionFile& file);
    bool ReadBuildReadings(CSessionFile& file);

    CmsPtr<ICmsDisplayProfile> m_pDisplayProfiler;
    CmsPtr<IDisplayPatchSet> m_pPrimarySet, m_pSecondarySet, m_pSessionSet;
};
