#pragma once
// The "Please Wait...." window shown while the default profile of a
// multi-channel printer type is built on a worker thread. The user cannot
// close it: Enter, Escape and the window manager's close do nothing; it
// closes itself when the worker ends. m_bFailed tells the caller the result.

#include "printer/model/PrintDocTypes.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/timer.h>

class CProofPrintDoc;
class wxStaticBitmap;
class wxStaticText;

enum : int { IDD_BUILD_DEF_PROFILE = 588, IDC_BUILD_ICON = 1364, IDC_BUILD_TEXT = 1161, kBuildAnimationTimer = 776 };

class CBuildDefProfileDlg : public wxDialog
{
public:
    // table: the copy of the type's channel table the worker builds from.
    CBuildDefProfileDlg(CProofPrintDoc* doc, int printerType, const ppd_mcInfo& table, const wxString& profilePath,
                        wxWindow* parent);
    ~CBuildDefProfileDlg() override;

    int ShowModal() override;
    // The animation frame on show (0..7) and its picture id.
    int GetFrame() const { return m_nFrame; }
    static int FrameResourceId(int frame);
    bool IsBuilding() const { return m_bRunning.load(); }
    // Tests: runs on the worker before the build (to hold it while the
    // dialog is tried); null for none.
    static void SetWorkerHookForTests(std::function<void()> hook);

    // 1 until the worker reports a successful build.
    std::atomic<int> m_bFailed{1};
    wxStaticBitmap* m_iconCtrl = nullptr;
    wxStaticText* m_textCtrl = nullptr;
    CProofPrintDoc* m_pDoc;
    int m_nPrinterType;
    wxString m_strProfilePath;
    int m_nFrame = 0;

private:
    void BuildDefaultProfile();
    void OnTimer(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnWorkerDone();
    void JoinWorker();

    ppd_mcInfo m_table;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    wxTimer m_timer;
};
