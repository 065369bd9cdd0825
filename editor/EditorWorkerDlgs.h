#pragma once
// The editor's worker dialogs: a modal window that runs one engine job on a
// worker thread and animates its icon until the worker posts its end.
//   CEditorGamutDlg  "Preparing Gamut": the gamut of the profile being
//                    edited, with a progress bar and Cancel.
//   CApplyEditsDlg   "Applying Edits": writes a selective-edit list, no
//                    buttons.
// The worker reaches the engine only through a CSelectiveStream; progress,
// texts and the end arrive as queued events. Destroying a dialog while its
// worker runs cancels the job and joins the worker.

#include "editor/SelectiveEdit.h"
#include "engine/CmsInterfaces.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CTweakDoc;
class wxGauge;
class wxStaticBitmap;
class wxStaticText;

// The engine's progress percentage (the int), its status text (ignored)
// and the worker's end (payload: the job's document), after the editor's
// window messages WM_USER+294, +295 and +296.
wxDECLARE_EVENT(EVT_TWEAK_PROGRESS_294, wxThreadEvent);
wxDECLARE_EVENT(EVT_TWEAK_TEXT_295, wxThreadEvent);
wxDECLARE_EVENT(EVT_TWEAK_WORKER_END_296, wxThreadEvent);

inline constexpr int IDD_EDITOR_GAMUT = 742;
inline constexpr int IDD_APPLY_EDITS = 5137;
inline constexpr int IDC_WORKER_PROGRESS = 5248;
inline constexpr int IDC_WORKER_PERCENT = 5249;
inline constexpr int IDC_WORKER_ICON = 5250;
inline constexpr int IDC_WORKER_TEXT = 5251;
inline constexpr int kWorkerAnimationTimer = 776;
inline constexpr int kWorkerAnimationMs = 150;

// What the editor's frame answers about its document.
class ITweakDocumentFrame
{
public:
    virtual ~ITweakDocumentFrame() = default;
    virtual CTweakDoc* GetActiveDocument() const = 0;
};

// The active document of the current editor's frame; null without one.
CTweakDoc* GetActiveTweakDoc();

// What both dialogs share: the worker, its end and the icon animation.
class CEditorWorkerDlg : public wxDialog
{
public:
    ~CEditorWorkerDlg() override;

    int GetAnimationFrame() const { return m_frame; }
    bool WorkerRunning() const { return m_running.load(); }
    // Workers alive in the process (tests check that none outlives its dialog).
    static int LiveWorkers();

    CTweakDoc* m_pDoc = nullptr;

protected:
    CEditorWorkerDlg() = default;
    void LoadTemplate(wxWindow* parent, const char* name, int templateId);
    // Starts job on a worker with the animation running; false when no
    // worker could be made.
    bool StartWorker(std::function<void()> job);
    // The worker's end as the dialog's result; called once, worker joined.
    virtual int EndResult() = 0;
    // Sets the cancel token (when the job has one) and joins the worker.
    void StopWorker();

    wxStaticBitmap* m_icon = nullptr;
    CmsCancelToken m_hCancel;

private:
    void OnTimer(wxTimerEvent& e);
    void OnWorkerEnd(wxThreadEvent& e);

    std::thread m_pThread;
    std::atomic<bool> m_running{false};
    wxTimer m_timer;
    int m_frame = 0;
    bool m_ended = false;
};

class CEditorGamutDlg : public CEditorWorkerDlg
{
public:
    explicit CEditorGamutDlg(wxWindow* parent);
    ~CEditorGamutDlg() override;

    // Runs the computation; ends at once with wxID_OK and no result when it
    // cannot start.
    int ShowModal() override;

    // Hands over the gamut slice (task memory, now the caller's) and its
    // count and lightness range; false when there is none.
    bool TakeResult(float** result, std::int32_t* count, double* lowest, double* highest);
    bool HasResult() const { return m_result != nullptr; }

    wxGauge* m_progress = nullptr;
    float* m_result = nullptr;
    std::int32_t m_count = 0;
    double m_lowest = 0;
    double m_highest = 0;
    std::unique_ptr<CSelectiveStream> m_stream;

protected:
    int EndResult() override;

private:
    // False with the result to end with when the job cannot start.
    bool OnInitDialog(int* endNow);
    void OnProgress(wxThreadEvent& e);
    void OnCancel();

    wxStaticText* m_text = nullptr;
    wxStaticText* m_percent = nullptr;
};

class CApplyEditsDlg : public CEditorWorkerDlg
{
public:
    explicit CApplyEditsDlg(wxWindow* parent);
    ~CApplyEditsDlg() override;

    // wxID_OK when the edits were applied (or no worker could be made),
    // wxID_CANCEL when they could not be.
    int ShowModal() override;

    std::vector<SelectiveEdit>* m_pEdits = nullptr;
    std::unique_ptr<CSelectiveStream> m_stream;
    std::atomic<bool> m_result{false};

protected:
    int EndResult() override;

private:
    bool OnInitDialog(int* endNow);
};
