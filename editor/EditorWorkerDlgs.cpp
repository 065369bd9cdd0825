/*
 * Runs one engine job on a std::thread behind a modal dialog and turns the job's end into the
 * dialog's result. ShowModal calls OnInitDialog, which finds the document, marshals its interface
 * into m_stream and calls StartWorker; if that fails, the modal loop is never entered. The worker
 * finishes by queueing EVT_TWEAK_WORKER_END_296, and OnWorkerEnd, on the GUI thread, joins it and
 * only then asks EndResult. The job writes its results straight into the dialog's members, so they
 * must not be read or destroyed before that join.
 */
#include "editor/EditorWorkerDlgs.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <system_error>
#include <utility>

wxDEFINE_EVENT(EVT_TWEAK_PROGRESS_294, wxThreadEvent);
wxDEFINE_EVENT(EVT_TWEAK_TEXT_295, wxThreadEvent);
wxDEFINE_EVENT(EVT_TWEAK_WORKER_END_296, wxThreadEvent);

namespace {

constexpr unsigned IDS_PREPARING_GAMUT = 742;
constexpr unsigned IDS_FINDING_GAMUT_SURFACE = 5251;
constexpr unsigned IDS_CANCEL = 2;
constexpr const char* kCancelingText = "Canceling operation ... please wait.";

// The animation's eight 16 x 16 frames, loaded once and shared.
constexpr int kFrameIds[8] = {743, 744, 745, 746, 747, 748, 7490, 7500};

// Kept for the life of the process: bitmaps must not outlive the toolkit
// in static destructors.
const wxBitmap& Frame(int i)
{
    static wxBitmap* const frames = [] {
        auto* f = new wxBitmap[8];
        for (int k = 0; k < 8; ++k)
            f[k] = LoadBitmapResource(kFrameIds[k]);
        return f;
    }();
    // The mask wraps the index into the eight frames: 8 gives frame 0 and 9 gives frame 1.
    return frames[i & 7];
}

std::atomic<int> g_liveWorkers{0};

} // namespace

CTweakDoc* GetActiveTweakDoc()
{
    const CTweakEditor* editor = GetCurrentTweakEditor();
    if (!editor || !editor->m_pFrame)
        return nullptr;
    const auto* frame = dynamic_cast<const ITweakDocumentFrame*>(editor->m_pFrame);
    return frame ? frame->GetActiveDocument() : nullptr;
}

// ---- the shared part ---------------------------------------------------------------------

CEditorWorkerDlg::~CEditorWorkerDlg()
{
    // Only a fallback: the derived destructors have already joined, because their members, which
    // the job uses, are gone by now.
    StopWorker();
    m_timer.Stop();
}

int CEditorWorkerDlg::LiveWorkers() { return g_liveWorkers.load(); }

void CEditorWorkerDlg::LoadTemplate(wxWindow* parent, const char* name, int templateId)
{
    {
        wxLogNull quiet;
        // If the template cannot be loaded, a bare dialog is created instead. It has no controls,
        // so the control pointers stay null and each later use checks them.
        if (!wxXmlResource::Get()->LoadDialog(this, parent, name))
            Create(parent, templateId, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION);
    }
    const struct
    {
        const char* name;
        int id;
    } ids[] = {{"IDC_WORKER_PROGRESS", IDC_WORKER_PROGRESS},
               {"IDC_WORKER_PERCENT", IDC_WORKER_PERCENT},
               {"IDC_WORKER_ICON", IDC_WORKER_ICON},
               {"IDC_WORKER_TEXT", IDC_WORKER_TEXT}};
    for (const auto& n : ids)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    m_icon = dynamic_cast<wxStaticBitmap*>(FindWindow(IDC_WORKER_ICON));
    if (m_icon)
        m_icon->SetBitmap(Frame(0));
    m_timer.SetOwner(this, kWorkerAnimationTimer);
    Bind(wxEVT_TIMER, &CEditorWorkerDlg::OnTimer, this, kWorkerAnimationTimer);
    Bind(EVT_TWEAK_WORKER_END_296, &CEditorWorkerDlg::OnWorkerEnd, this);
}

bool CEditorWorkerDlg::StartWorker(std::function<void()> job)
{
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // would terminate the process.
    if (m_pThread.joinable())
        m_pThread.join();
    m_ended = false;
    m_frame = 0;
    // Set before the thread exists: a short job could otherwise clear the flag first and have it
    // set again afterwards, leaving it true for good.
    m_running = true;
    ++g_liveWorkers;
    m_timer.Start(kWorkerAnimationMs);
    try {
        m_pThread = std::thread([this, job = std::move(job)] {
            job();
            CTweakDoc* doc = m_pDoc;
            // The worker's last act before its end message.
            m_running = false;
            --g_liveWorkers;
            auto* e = new wxThreadEvent(EVT_TWEAK_WORKER_END_296);
            e->SetPayload(doc);
            // wxQueueEvent takes ownership of the event and has it handled on the GUI thread; the
            // worker itself must not touch the window.
            wxQueueEvent(this, e);
        });
    } catch (const std::system_error&) {
        // No thread came into being, so no end message will follow: the timer, the flag and the
        // count are put back here.
        m_timer.Stop();
        m_running = false;
        --g_liveWorkers;
        return false;
    }
    return true;
}

void CEditorWorkerDlg::StopWorker()
{
    // The engine looks at the token often, so the join is short; a job
    // without a token is one bounded engine call.
    if (m_running && m_hCancel)
        m_hCancel->store(true);
    if (m_pThread.joinable())
        m_pThread.join();
}

void CEditorWorkerDlg::OnTimer(wxTimerEvent&)
{
    if (!m_running)
        return;
    m_frame = (m_frame + 1) % 8;
    if (m_icon)
        m_icon->SetBitmap(Frame(m_frame));
}

void CEditorWorkerDlg::OnWorkerEnd(wxThreadEvent& e)
{
    // Another job's end, or one already handled: answered and ignored.
    if (e.GetPayload<CTweakDoc*>() != m_pDoc || m_ended)
        return;
    m_ended = true;
    m_timer.Stop();
    // The worker has nothing left to do after queueing the event, so this wait is short; it also
    // makes the job's writes visible to EndResult.
    if (m_pThread.joinable())
        m_pThread.join();
    const int result = EndResult();
    if (IsModal())
        EndModal(result);
    else
        SetReturnCode(result);
}

// ---- Preparing Gamut -------------------------------------------------------------------------

CEditorGamutDlg::CEditorGamutDlg(wxWindow* parent)
{
    LoadTemplate(parent, "IDD_EDITOR_GAMUT", IDD_EDITOR_GAMUT);
    m_progress = dynamic_cast<wxGauge*>(FindWindow(IDC_WORKER_PROGRESS));
    m_text = dynamic_cast<wxStaticText*>(FindWindow(IDC_WORKER_TEXT));
    m_percent = dynamic_cast<wxStaticText*>(FindWindow(IDC_WORKER_PERCENT));
    Bind(EVT_TWEAK_PROGRESS_294, &CEditorGamutDlg::OnProgress, this);
    Bind(EVT_TWEAK_TEXT_295, [](wxThreadEvent&) {});
    // Cancel, Escape and the close box ask the job to stop; the window stays
    // until the worker has ended. Enter does nothing.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto())
            e.Veto();
        OnCancel();
    });
}

CEditorGamutDlg::~CEditorGamutDlg()
{
    // The join must come first: until then the job may still use m_stream or store a buffer in
    // m_result, which would then leak.
    StopWorker();
    CTweakDoc::FreeTaskMem(m_result);
}

int CEditorGamutDlg::ShowModal()
{
    int endNow = wxID_OK;
    if (!OnInitDialog(&endNow))
        return endNow;
    CentreOnParent();
    return wxDialog::ShowModal();
}

bool CEditorGamutDlg::OnInitDialog(int* endNow)
{
    SetTitle(LoadStringResource(IDS_PREPARING_GAMUT));
    if (m_text)
        m_text->SetLabel(LoadStringResource(IDS_FINDING_GAMUT_SURFACE));
    if (wxWindow* cancel = FindWindow(wxID_CANCEL))
        cancel->SetLabel(LoadStringResource(IDS_CANCEL));
    *endNow = wxID_OK;
    if (!m_pDoc)
        m_pDoc = GetActiveTweakDoc();
    if (!m_pDoc)
        return false;

    CTweakDoc::FreeTaskMem(m_result);
    m_result = nullptr;
    m_count = 0;
    if (FAILED(m_pDoc->MarshalSelectiveInterface(&m_stream)) || !m_stream)
        return false;
    // The token is reused between runs; without the reset an earlier cancel would stop the new job
    // and make EndResult answer wxID_CANCEL.
    if (m_hCancel)
        m_hCancel->store(false);
    else
        m_hCancel = MakeCmsCancelToken();

    CTweakDoc* doc = m_pDoc;
    return StartWorker([this, doc] {
        float* result = nullptr;
        doc->ComputeGamutWorker(&result, &m_count, &m_lowest, &m_highest, m_stream.get(), this,
                                EVT_TWEAK_PROGRESS_294, EVT_TWEAK_TEXT_295, m_hCancel);
        m_result = result;
    });
}

void CEditorGamutDlg::OnProgress(wxThreadEvent& e)
{
    if (m_percent)
        m_percent->SetLabel(wxString::Format("%d", e.GetInt()));
    // The gauge is clamped and the label is not: a report of 104 reads 104 but sets the gauge to
    // 100.
    if (m_progress)
        m_progress->SetValue(std::clamp(e.GetInt(), 0, 100));
}

void CEditorGamutDlg::OnCancel()
{
    // Only asks; the window closes through OnWorkerEnd. A job that has already finished leaves the
    // token clear, so its result still counts as wxID_OK.
    if (WorkerRunning() && m_hCancel)
        m_hCancel->store(true);
    SetCursor(wxCursor(wxCURSOR_WAIT));
    if (m_text)
        m_text->SetLabel(kCancelingText);
}

// The token decides, not the job: once cancelled, the answer is wxID_CANCEL even if the gamut was
// completed.
int CEditorGamutDlg::EndResult() { return m_hCancel && m_hCancel->load() ? wxID_CANCEL : wxID_OK; }

bool CEditorGamutDlg::TakeResult(float** result, std::int32_t* count, double* lowest, double* highest)
{
    // With a null argument the dialog keeps the buffer and frees it itself. After a successful
    // call m_result is null, so a second call answers false.
    if (!m_result || !result || !count || !lowest || !highest)
        return false;
    *result = std::exchange(m_result, nullptr);
    *count = std::exchange(m_count, 0);
    *lowest = m_lowest;
    *highest = m_highest;
    return true;
}

// ---- Applying Edits ---------------------------------------------------------------------------

CApplyEditsDlg::CApplyEditsDlg(wxWindow* parent)
{
    LoadTemplate(parent, "IDD_APPLY_EDITS", IDD_APPLY_EDITS);
    // Nothing closes the window before the worker has ended.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_OK);
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_CANCEL);
    // Stops Escape and Enter before the dialog can turn them into button presses; other keys pass
    // on.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key != WXK_ESCAPE && key != WXK_RETURN && key != WXK_NUMPAD_ENTER)
            e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
        if (e.CanVeto())
            e.Veto();
    });
}

CApplyEditsDlg::~CApplyEditsDlg() { StopWorker(); }

int CApplyEditsDlg::ShowModal()
{
    int endNow = wxID_OK;
    if (!OnInitDialog(&endNow))
        return endNow;
    CentreOnParent();
    return wxDialog::ShowModal();
}

bool CApplyEditsDlg::OnInitDialog(int* endNow)
{
    *endNow = wxID_CANCEL;
    if (!m_pDoc)
        m_pDoc = GetActiveTweakDoc();
    if (!m_pDoc || !m_pEdits)
        return false;
    m_result = false;
    m_pDoc->ClearFineTuneEdits();
    if (FAILED(m_pDoc->MarshalSelectiveInterface(&m_stream)) || !m_stream)
        return false;
    CTweakDoc* doc = m_pDoc;
    // The worker reads the caller's list through this pointer, so the list must stay alive and
    // unchanged until ShowModal returns.
    std::vector<SelectiveEdit>* edits = m_pEdits;
    if (!StartWorker([this, doc, edits] { m_result = doc->ApplySelectiveEdits(*edits, m_stream.get()); })) {
        *endNow = wxID_OK;
        return false;
    }
    return true;
}

int CApplyEditsDlg::EndResult() { return m_result ? wxID_OK : wxID_CANCEL; }
