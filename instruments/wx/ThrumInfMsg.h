#pragma once
// The THRUM's status window ("THRUM Info"), shown modally by the
// strip-reader page: whether the instrument is connected, the target stored
// in it with the strips measured and the missing ones, the battery, whether
// the calibration is current, and the instrument's identity (Details). It
// updates the battery, clears the stored strips, calibrates (through
// CVansaPictDlg) and asks the page to transfer the measured strips.
//
// The instrument is read on the window's worker; its messages arrive on the
// library's thread. Both only post refreshes to the window. Closing or
// destroying the window stops and joins the worker and removes the listener
// before anything else, so nothing is posted to a window that is gone.

#include "instruments/ThrumInfoWorker.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class CVansaPictDlg;
class wxStaticBitmap;

class CThrumInfMsg : public wxDialog
{
public:
    // What ShowModal returns after Transfer Data (the page is told too).
    enum { kResultTransfer = 1243 };

    CThrumInfMsg(IThrumInfoOwner* owner, wxWindow* parent);
    ~CThrumInfMsg() override;

    // Runs the window modally; with fullRead 0 the worker only refreshes the
    // texts from what the driver already holds.
    int ShowModal() override;
    virtual int ShowModal(int fullRead);
    int DoModal() { return ShowModal(); }

    // The page's connection progress (any thread): high word 0xFFFD
    // connecting, 0xFFFC initialising, 7 read the target (low word not 1),
    // 0xFFFA Close may be used.
    void PostConnectionProgress(long value);

    // The time calibrations are measured against (tests fix it).
    void SetClock(std::function<long long()> clock) { m_clock = std::move(clock); }
    // The clock of the pause after a calibration (tests move it); null: the
    // system clock. It must outlive the window.
    void SetPauseClock(IWaitClock* clock) { m_pauseClock = clock; }
    // How long a calibration's success shows before its dialog goes.
    static constexpr std::chrono::milliseconds kCalibrationPause{1000};

    bool IsWorkerBusy() const { return m_worker && m_worker->Busy(); }
    bool IsClosePending() const { return m_nClosePending != 0; }
    bool IsDetailsShown() const { return m_bDetails; }
    bool IsCalibrationCurrent() const { return m_bCalibrationCurrent; }
    bool IsMismatched() const { return m_bMismatch; }
    // The calibration dialog while it is open.
    CVansaPictDlg* GetCalibrationDialog() const { return m_pCalibrateDlg; }

    static int CalibrateProc(void* context, int code, int reserved, int* result);

private:
    void OnInitDialog();
    void OnRefresh(wxThreadEvent& event);
    void ApplyRefresh(int kind, long value);
    void EndUpdateCursor();
    void RefreshCalibration();
    void RefreshTarget();
    void RefreshBattery();
    void OnPaint(wxPaintEvent& event);
    void OnUpdate(wxCommandEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnCalibrate(wxCommandEvent& event);
    void OnTransfer(wxCommandEvent& event);
    void OnDetails(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void EndCalibrationPause();
    void OnJobDone(int tag);
    void CalibrationDone();
    // Close: once the worker has ended, the listener goes, the texts are
    // emptied and the modal run ends with code.
    void RequestClose(int code);
    void FinishClose();

    wxWindow* Item(int id) const;
    void SetItemText(int id, const wxString& text);
    void EnableItem(int id, bool enable);
    void ShowItem(int id, bool show);
    void EmptyTexts();
    void SetDetails(bool shown);
    CVansa* Driver() const;
    long long Now() const;
    IWaitClock& PauseClock() const;
    int RunCalibration(int code, int* result);

    IThrumInfoOwner* m_pOwner;
    std::unique_ptr<CThrumInfoWorker> m_worker;
    int m_bFullRead = 1;
    bool m_bCalibrationCurrent = false;
    bool m_bDetails = false; // the template is collapsed
    bool m_bOpened = false;   // the opening read has ended
    bool m_bRemoved = false;  // the instrument went away while open
    bool m_bMismatch = false;
    int m_nClosePending = 0;  // the code to close with once the worker has ended
    std::function<long long()> m_clock;
    IWaitClock* m_pauseClock = nullptr;
    wxBitmap m_background;
    wxBitmap m_stretched;
    bool m_bUpdating = false; // Update runs, the busy cursor is on
    wxBitmap m_detailsBitmaps[2];
    // The calibration: the picture dialog while open, the job's result, and
    // the 1000 ms pause after a success.
    CVansaPictDlg* m_pCalibrateDlg = nullptr;
    std::atomic<bool> m_bCalibrateOk{false};
    bool m_bCalibrating = false;
    bool m_bCalibrateEnd = false;
};
