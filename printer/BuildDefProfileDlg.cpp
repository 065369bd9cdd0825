/*
 * Runs a profile build on a worker thread behind a modal window with a cycling picture. ShowModal
 * resets the state, starts the worker and the timer and enters the modal loop. The worker stores
 * its result and queues OnWorkerDone, which joins it on the main thread and ends the loop.
 * m_bFailed and m_bRunning are atomic because both threads use them.
 */
#include "printer/BuildDefProfileDlg.h"

#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "printer/ProofPrintDoc.h"

#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {
// Frames 0..7; the last two pictures are 749 and 750.
constexpr int kFrameIds[8] = {743, 744, 745, 746, 747, 748, 749, 750};
constexpr int kFramePeriodMs = 150;

// One hook shared by all dialogs; ShowModal copies it into the worker, so a later change doesn't
// affect a build under way.
std::function<void()>& WorkerHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void CBuildDefProfileDlg::SetWorkerHookForTests(std::function<void()> hook) { WorkerHook() = std::move(hook); }

// Wraps any number into 0..7, negatives too: -1 % 8 is -1, plus 8 is 7, which gives picture 750; 9
// gives frame 1, picture 744.
int CBuildDefProfileDlg::FrameResourceId(int frame) { return kFrameIds[((frame % 8) + 8) % 8]; }

CBuildDefProfileDlg::CBuildDefProfileDlg(CProofPrintDoc* doc, int printerType, const ppd_mcInfo& table,
                                         const wxString& profilePath, wxWindow* parent)
    : wxDialog(parent, IDD_BUILD_DEF_PROFILE, LoadStringResource(IDD_BUILD_DEF_PROFILE), wxDefaultPosition,
               wxDefaultSize, wxCAPTION),
      m_pDoc(doc), m_nPrinterType(printerType), m_strProfilePath(profilePath), m_table(table),
      m_path(WxToUtf8(profilePath)), m_timer(this, kBuildAnimationTimer)
{
    m_iconCtrl = new wxStaticBitmap(this, IDC_BUILD_ICON, LoadBitmapResource(kFrameIds[0]), wxDefaultPosition,
                                    wxSize(16, 16));
    wxString text = LoadStringResource(IDC_BUILD_TEXT);
    text.Replace("%s", wxFileName(profilePath).GetFullName());
    m_textCtrl = new wxStaticText(this, IDC_BUILD_TEXT, text);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_iconCtrl, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    row->Add(m_textCtrl, 1, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 10);
    row->SetMinSize(ConvertDialogToPixels(wxSize(195, 31)));
    SetSizerAndFit(row);
    CentreOnParent();
    // Without these, wxDialog would map Escape and the default action to a button and end the
    // modal loop.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    Bind(wxEVT_TIMER, &CBuildDefProfileDlg::OnTimer, this, kBuildAnimationTimer);
    Bind(wxEVT_CHAR_HOOK, &CBuildDefProfileDlg::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CBuildDefProfileDlg::OnClose, this);
    Bind(wxEVT_BUTTON, &CBuildDefProfileDlg::OnButton, this);
}

// The worker uses this object's members, and destroying a thread that is still joinable ends the
// program, so the join must come first.
CBuildDefProfileDlg::~CBuildDefProfileDlg()
{
    m_timer.Stop();
    JoinWorker();
}

void CBuildDefProfileDlg::JoinWorker()
{
    // The worker ends by itself: the engine's build is bounded and the
    // dialog never closes before the end event, so this join only waits
    // when the dialog is torn down some other way.
    if (m_thread.joinable())
        m_thread.join();
}

int CBuildDefProfileDlg::ShowModal()
{
    // Failure is assumed until the build succeeds, so a thread that can't start also reads as
    // failed. All three are set before the worker starts, or they could overwrite its result.
    m_bFailed = 1;
    m_nFrame = 0;
    m_bRunning = true;
    try {
        m_thread = std::thread([this, hook = WorkerHook()] {
            if (hook)
                hook();
            BuildDefaultProfile();
        });
    } catch (const std::exception&) {
        m_bRunning = false;
        return wxID_CANCEL;
    }
    SetCursor(wxCursor(wxCURSOR_WAIT));
    m_timer.Start(kFramePeriodMs);
    const int result = wxDialog::ShowModal();
    m_timer.Stop();
    JoinWorker();
    return result;
}

void CBuildDefProfileDlg::BuildDefaultProfile()
{
    const HRESULT hr = CProofPrintDocCore::BuildDefaultProfile(m_nPrinterType, m_table, m_path);
    // The result is stored before m_bRunning drops, so whoever sees the build as ended also sees
    // its final result.
    m_bFailed = FAILED(hr) ? 1 : 0;
    m_bRunning = false;
    // The window is only touched on the main thread.
    CallAfter(&CBuildDefProfileDlg::OnWorkerDone);
}

void CBuildDefProfileDlg::OnWorkerDone()
{
    JoinWorker();
    SetCursor(wxNullCursor);
    // EndModal is valid only while the modal loop runs.
    if (IsModal())
        EndModal(wxID_OK);
}

void CBuildDefProfileDlg::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() != kBuildAnimationTimer) {
        event.Skip();
        return;
    }
    // Once the build has ended the picture stays on its last frame.
    if (!m_bRunning.load())
        return;
    m_nFrame = (m_nFrame + 1) % 8;
    m_iconCtrl->SetBitmap(LoadBitmapResource(kFrameIds[m_nFrame]));
}

void CBuildDefProfileDlg::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
        return; // the build cannot be stopped or confirmed
    event.Skip();
}

void CBuildDefProfileDlg::OnClose(wxCloseEvent& event)
{
    // Refuses while the build runs or the dialog is still modal. A close that can't be vetoed goes
    // through, and the destructor then waits for the worker.
    if (event.CanVeto() && (m_bRunning.load() || IsModal())) {
        event.Veto();
        return;
    }
    event.Skip();
}

// Leaving out Skip keeps the dialog's own button handling from running.
void CBuildDefProfileDlg::OnButton(wxCommandEvent&)
{
    // OK and Cancel do nothing here.
}
