#pragma once
// The display workflow's sub-document: on the run without windows
// (display/model/ViewDocCore.h: preferences, the run a session keeps, the
// engine's display profiler with its patch sets and readings) it adds the
// preferences' store, the thresholds of the brightness and contrast pages,
// the instrument, the monitors and the video-card ramp of the current one,
// the gamma table of a profile opened for curve editing, and the evaluation
// swatch list. Everything runs on the main thread (the sensor worker
// excepted).

#include "core/Outcome.h"
#include "display/format/CelbEntry.h"
#include "display/format/GammaPointFile.h"
#include "display/ViewReading.h"
#include "display/model/ViewDocCore.h"
#include "instruments/ViewSensorWorker.h"
#include "platform/MonitorGamma.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/weakref.h>

class CShell;
class CSessionFile;
class wxEventLoopBase;
class wxEvtHandler;

// What a look at the sensor's last reading finds: the command still running,
// or its outcome (done: a reading was taken).
struct SensorReading
{
    bool pending = false;
    COutcome outcome;

    static SensorReading Pending() { return {true, COutcome::Done()}; }
    bool IsTaken() const { return !pending && outcome.IsDone(); }
};

// A monitor: its number (as wxDisplay counts), profile and rectangle.
struct pvdMonitorInfo
{
    int monitor = -1;
    wxString profile;
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CProofViewDoc : public CProofViewDocCore
{
public:
    explicit CProofViewDoc(CShell* doc);
    ~CProofViewDoc() override;
    CProofViewDoc(const CProofViewDoc&) = delete;
    CProofViewDoc& operator=(const CProofViewDoc&) = delete;

    // ---- life and preferences
    // Resets the run and reads the preferences; 1.
    int LoadPreferences(bool firstTime = false);
    // The result of the last settings write.
    int SavePreferences();
    // 0 when the curve-edit page is current and cancels the close.
    int SaveModified();

    // ---- session section and data files
    // The section (see CProofViewDocCore::ReadViewSection), then the
    // monitor and its ramp as they are now.
    int ReadViewData(CSessionFile& file);
    // "ColorTable.txt" in the preference folder: the calibration ramp.
    int WriteGammaTableFile();
    // The same file with a ramp of the caller's.
    int WriteGammaTableFile(const std::uint16_t* ramp768);
    static wxString GetGammaTableFilePath();

    // ---- thresholds of the brightness and contrast pages
    int IsLowRange();
    void GetIdealRange(double* ideal, double* upper, double* low, double* high);
    void GetWhiteRange(double* rangeMin, double* rangeMax, double* thresholdMin, double* thresholdMax);
    COLORREF GetLcdPureWhiteBright();
    COLORREF GetLcdAlmostWhiteBright();
    COLORREF GetLcdPureWhiteContrast();
    COLORREF GetLcdAlmostWhiteContrast();
    double GetLcdIdealLumRatioBright();
    double GetLcdIdealLumRatioRangeBright();
    double GetLcdIdealLumRatioContrast();
    double GetLcdIdealLumRatioRangeContrast();
    double GetLcdContrastStablePercent();
    double GetLcdBrightStablePercent();
    int GetLcdMinStableMeasureCount();
    int GetLcdMaxStableMeasureTimeout();

    // ---- sensor: the worker thread that drives the display instrument
    // Open, or failed with the instrument's words; stopped when cancel (may
    // be null) was signalled during the search for the device.
    COutcome OpenSensor(const CManualResetEvent* cancel = nullptr);
    // Posts the close; with wait, returns once the worker has ended.
    int CloseSensor(int wait);
    int IsSensorOpen() const;
    int IsSensorClosing() const;
    // Calibrated; failed (the user gave up after the error, with the
    // instrument's words); stopped when the prompt was cancelled.
    COutcome CalibrateSensor();
    // Kind 101 asks for a dark reading of the LCD sensor; 1 posted.
    int RequestReading(int kind);
    // Still running (pending); else done with a reading (copied to out), or
    // failed: the instrument's words, empty when no instrument is open.
    SensorReading GetReading(_viewReading* out);
    void WaitWhileSensorBusy();
    // Stores the three choices, then opens and closes the instrument.
    COutcome TestSensor(int displayKind, int deviceId, int portId);
    int PostSensorCommand(int code);
    // Asks the open instrument to take a mode word, on the worker once it is
    // idle: done when accepted; failed with the instrument's words when
    // refused, with none when no instrument is open.
    COutcome ApplySensorMode(int mode);
    // Pumps events until the worker is idle, the main window disabled and
    // the wait cursor on.
    void WaitForSensorIdle();
    int GetDeviceId() const;
    int GetSensorPort() const;
    // True while WaitForSensorIdle runs (the shell defers closing and
    // navigation until it returns).
    bool IsWaitingForSensor() const { return m_sensorWaitDepth > 0; }
    int GetSensorErrorState() const { return m_sensorErrorState; }
    // The calibrated flag of an instrument id (2 and 3 share one).
    int IsSensorCalibrated(int deviceId) const;

    // Tests make the drivers here (null: the drivers of the instruments).
    using SensorDeviceFactory = std::function<std::unique_ptr<CViewDevice>(int deviceId)>;
    static void SetSensorDeviceFactory(SensorDeviceFactory factory);

    // ---- monitors and the video-card ramp
    int UpdateCurrentMonitor();
    pvdMonitorInfo GetCurrentMonitorInfo();
    wxString GetMonitorProfile();
    int SetMonitorProfile(const wxString& path);
    int InitMonitorGamma();
    void FreeMonitorGamma();
    int CanSetGammaRamp() const { return m_rampSettable; }
    int IsTrueColorDisplay();
    int LoadLinearGammaRamp();
    int SetGammaRamp(const std::uint16_t* ramp768);
    int SetAndKeepGammaRamp(const std::uint16_t* ramp768);
    int ApplyEngineGammaRamp();
    int CommitGammaRamp();
    void RestoreGammaRamp();
    // A borderless window covering the current monitor in the colour.
    int FillMonitor(COLORREF color);
    // Takes the fill away and repaints every window.
    void RepaintAllWindows();
    CMonitorGamma* GetMonitorGamma() const { return m_pMonitorGamma.get(); }
    wxWindow* GetFillWindow() const;

    // The monitors the document sees (wxDisplay's, at most 20); tests show
    // more than Xvfb has through this hook (null: wxDisplay).
    using MonitorSource = std::function<std::vector<wxRect>()>;
    static void SetMonitorSource(MonitorSource source);
    static std::vector<wxRect> GetMonitorRects();
    // How many monitors there are (at most 20 are counted).
    static int CountMonitors();

    // ---- colour engine (the run's: display/model/ViewDocCore.h)
    using CProofViewDocCore::CheckCustomGammaFile;
    using CProofViewDocCore::SetCustomGammaFile;
    static int CheckCustomGammaFile(const wxString& path);
    int SetCustomGammaFile(const wxString& path);
    void ReleaseEngineObjects() override;
    // Profile checks.
    int IsLabProfile(const wxString& path);
    int HasMeasurementTag(const wxString& path);
    int HasCalibrationTag(const wxString& path);
    int HasAdaptationTag(const wxString& path);
    int ReadMeasurementTag(const wxString& path, double* first, double* second);
    int ReadAdaptationMatrix(const wxString& path, double* matrix9);
    // Curve editing.
    int LoadEditGammaTable(const wxString& path);
    int GetEditGammaTable(ICmsGammaTable** out);
    int ReadEditCurves(std::uint16_t* curves768);
    // Failed with the engine's reason.
    COutcome WriteEditCurves(const std::uint16_t* curves768);
    COutcome SaveEditedProfile(const wxString& path);
    wxString GetLastProfilePath() const { return wxString::FromUTF8(m_lastSavedProfileName); }
    wxString GetEditProfilePath() const { return m_editProfilePath; }

    // ---- evaluation swatches
    int SetEvalSwatchList(const celbEntryList& entries);
    celbEntryList* GetEvalSwatchList() const { return m_evalSwatches.get(); }

    // The program hosting the workflow (null in tests without one).
    CShell* m_pDoc;

    // Sensor
    int m_autoDetectState = -1;
    int m_sensorCalibrated[4] = {0, 0, 0, 0}; // ids 2 and 3, 4, 8, 9
    int m_sensorErrorState = 0;

    // Monitors
    int m_currentMonitor = -1; // none
    pvdMonitorInfo m_currentMonitorInfo;
    std::map<int, pvdMonitorInfo> m_monitors;
    int m_rampSettable = 0;

private:
    void EnumMonitors();
    HRESULT ProfileFile(CmsPtr<ICmsProfileFile>& out) override;
    // Opens a profile through the session's loader.
    HRESULT OpenProfile(const wxString& path, CmsPtr<ICmsProfileObject>& out);
    // Copies of a tag of a profile file; false when absent.
    bool ReadProfileTag(const wxString& path, std::uint32_t signature, std::vector<std::uint8_t>* bytes);

    std::unique_ptr<CViewSensorWorker> m_pSensorWorker;
    const CManualResetEvent* m_pOpenCancel = nullptr;
    int m_sensorWaitDepth = 0;
    wxEventLoopBase* m_pSensorWaitLoop = nullptr;
    // Hears the worker's "done" on the main thread.
    std::unique_ptr<wxEvtHandler> m_pSensorEvents;
    // Pages told about the end of a wait (the shell's deferred commands).
    void AfterSensorWait();

    std::unique_ptr<CMonitorGamma> m_pMonitorGamma;
    CmsPtr<ICmsGammaTable> m_pEditGammaTable;
    wxString m_editProfilePath;
    std::unique_ptr<celbEntryList> m_evalSwatches;
    wxWeakRef<wxFrame> m_pFillWindow; // cleared when the frame goes
};
