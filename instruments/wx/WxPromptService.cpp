/*
 * Carries a prompt from a waiting thread to the main thread and its answer back. Ask queues
 * ShowOnMainThread with CallAfter, then waits on the answered event, the stop event and the poll
 * interval. The two threads meet only in a PromptState: the main thread leaves the result there,
 * and the waiting thread leaves a request to end the dialog. Dialogs look for that request on a
 * timer or idle call, because only the main thread may touch windows. Answers travel as prompt
 * codes outside the dialogs and as wx ids inside them.
 */
#include "instruments/wx/WxPromptService.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "instruments/wx/HaldenAlignDlg.h"
#include "instruments/wx/PictDlg.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <memory>
#include <mutex>

namespace {

// What the waiting thread and the main thread share about one request.
struct PromptState
{
    // Guards the two end fields only. The result is written before answered is set and read by the
    // waiting thread after that event, so it needs no lock.
    std::mutex lock;
    CManualResetEvent answered; // set by the main thread with the result
    int result = kPromptCancel;
    bool endRequested = false;  // by the waiting thread: a press or a stop
    int endResult = kPromptCancel;

    void RequestEnd(int value)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The first request wins; a later one cannot change the answer already asked for.
        if (!endRequested) {
            endRequested = true;
            endResult = value;
        }
    }
    // Leaves value untouched when no end was asked, so callers set it to Cancel beforehand.
    bool EndRequested(int* value)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (endRequested && value)
            *value = endResult;
        return endRequested;
    }
};

int WxIdOf(int answer)
{
    return answer == kPromptOk ? wxID_OK : answer == kPromptRetry ? wxID_RETRY : wxID_CANCEL;
}

int AnswerOf(int wxId)
{
    // Any id other than OK and Retry counts as Cancel.
    return wxId == wxID_OK ? kPromptOk : wxId == wxID_RETRY ? kPromptRetry : kPromptCancel;
}

// The floating dialogs' callback: ends the dialog once the waiting thread asked.
int EndWhenAsked(void* context, int code, int, int* result)
{
    auto* state = static_cast<PromptState*>(context);
    int value = kPromptCancel;
    // The result is a wx id because it becomes ShowModal's return value, which AnswerOf turns back
    // into a prompt code.
    if ((code == CFloatingDialog::kCodeTimer || code == CFloatingDialog::kCodeIdle) && state->EndRequested(&value)) {
        *result = WxIdOf(value);
        return 0;
    }
    return 1;
}

// A message box that the waiting thread can end.
class CPromptMessageDlg final : public wxDialog
{
public:
    CPromptMessageDlg(wxWindow* parent, const wxString& text, unsigned style, PromptState* state,
                      const wxString& caption)
        : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU),
          m_state(state), m_timer(this)
    {
        SetName("CPromptMessageDlg");
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        // The style packs two choices: these four bits pick the icon, the lowest four the buttons.
        // An unlisted icon value shows the information icon, and an unlisted button value gives OK
        // alone.
        const unsigned icon = style & 0xF0;
        const wxArtID art = icon == kPromptIconError         ? wxART_ERROR
                            : icon == kPromptIconExclamation ? wxART_WARNING
                                                             : wxART_INFORMATION;
        top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
                 wxALL, 10);
        auto* label = new wxStaticText(this, wxID_STATIC, text);
        label->SetName("PromptText");
        label->Wrap(FromDIP(360));
        top->Add(label, 1, wxALL | wxALIGN_CENTRE_VERTICAL, 10);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        const unsigned kind = style & 0xF;
        if (kind == kPromptButtonsRetryCancel)
            buttons->Add(new wxButton(this, wxID_RETRY, "&Retry"), 0, wxALL, 5);
        else
            buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 5);
        if (kind == kPromptButtonsRetryCancel || kind == kPromptButtonsOkCancel)
            buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 5);
        auto* all = new wxBoxSizer(wxVERTICAL);
        all->Add(top, 1, wxEXPAND);
        all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
        SetSizerAndFit(all);
        CentreOnParent();
        if (wxWindow* first = FindWindow(kind == kPromptButtonsRetryCancel ? wxID_RETRY : wxID_OK))
            first->SetFocus();
        // With OK as the only button, Escape answers OK, not Cancel.
        SetEscapeId(kind == kPromptButtonsOk ? wxID_OK : wxID_CANCEL);
        // wxDialog does not close on Retry by itself, so each button ends the dialog with its own
        // id.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); });
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            int value = kPromptCancel;
            // The timer starts in the constructor, before ShowModal. An end request found too
            // early is not lost, since it stays set for the next tick.
            if (IsModal() && m_state->EndRequested(&value))
                EndModal(WxIdOf(value));
        });
        m_timer.Start(CWxPromptService::kEndCheckMs);
    }
    ~CPromptMessageDlg() override { m_timer.Stop(); }

private:
    PromptState* m_state;
    wxTimer m_timer;
};

// Runs on the main thread: shows the request and hands the answer over.
void ShowOnMainThread(const PromptRequest& request, const std::shared_ptr<PromptState>& state, wxWindow* parent)
{
    int ended = kPromptCancel;
    if (state->EndRequested(&ended)) {
        state->result = ended;
        state->answered.Set();
        return; // answered (or stopped) before it could be shown
    }
    int result = wxID_CANCEL;
    switch (request.kind) {
    case PromptRequest::Kind::Message: {
        wxString caption;
        // No caption id, or one whose string fails to load, falls back to the product name.
        if (request.captionId == 0 || !LoadStringResource(request.captionId, caption))
            caption = GetProductName();
        CPromptMessageDlg box(parent, PromptText(request), request.style, state.get(), caption);
        result = box.ShowModal();
        break;
    }
    case PromptRequest::Kind::Picture: {
        auto* dialog = new CPictDlg(request.dialogId, request.pictureId, parent, EndWhenAsked, state.get());
        if (request.useText)
            LoadStringResource(request.textId, dialog->m_strText);
        dialog->m_bUseText = request.useText ? 1 : 0;
        dialog->m_bFitPicture = request.fitPicture ? 1 : 0;
        result = dialog->ShowModal();
        dialog->Destroy();
        break;
    }
    case PromptRequest::Kind::Align: {
        auto* dialog = new CHaldenAlignDlg(request.stage, EndWhenAsked, state.get());
        result = dialog->ShowModal();
        dialog->Destroy();
        break;
    }
    case PromptRequest::Kind::Beep:
        wxBell();
        result = wxID_OK;
        break;
    }
    // The result must be stored before the event is set, as the waiting thread reads it as soon as
    // it wakes.
    state->result = AnswerOf(result);
    state->answered.Set();
}

} // namespace

wxString PromptText(const PromptRequest& request)
{
    wxString format;
    // A missing string still gives a visible text, such as "(message 2078)" for id 2078.
    if (!LoadStringResource(request.textId, format))
        return wxString::Format("(message %u)", request.textId);
    const auto& n = request.numbers;
    // The texts take at most two numbers.
    wxString text = format;
    // Without numbers the string is not formatted at all, so a percent sign in it stays as
    // written. From three numbers on, only the first two are used.
    if (n.size() == 1)
        text = wxString::Format(format, static_cast<int>(n[0]));
    else if (n.size() >= 2)
        text = wxString::Format(format, static_cast<int>(n[0]), static_cast<int>(n[1]));
    // Added after formatting, so percent signs in the detail are plain text.
    if (!request.detail.empty())
        text += "\n\n" + wxString::FromUTF8(request.detail);
    return text;
}

CWxPromptService::CWxPromptService(wxWindow* parent) : m_parent(parent)
{
}

int CWxPromptService::Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop)
{
    if (IsEventSet(stop) || !wxTheApp)
        return kPromptCancel;
    if (request.kind == PromptRequest::Kind::Beep) {
        // Nothing to wait for: the bell rings when the main thread next runs.
        wxTheApp->CallAfter([] { wxBell(); });
        return kPromptOk;
    }
    // Shared ownership, because after a stop Ask returns while the queued call or an open dialog
    // may still use the state.
    auto state = std::make_shared<PromptState>();
    wxWindow* parent = request.kind == PromptRequest::Kind::Align ? nullptr : m_parent.get();
    if (wxThread::IsMain()) {
        // Asked on the main thread (not how drivers run): no one else can poll.
        ShowOnMainThread(request, state, parent);
        return state->result;
    }
    // The parent may be destroyed before the main thread gets to the call; the weak reference then
    // yields null. The request is captured by copy for a similar reason: the caller's may be gone
    // by then.
    wxWeakRef<wxWindow> weakParent(parent);
    wxTheApp->CallAfter([request, state, weakParent] { ShowOnMainThread(request, state, weakParent.get()); });
    // WaitAny's answer is compared with the positions here: 0 is answered, 1 is stop, and anything
    // else is taken as the moment to poll.
    const CManualResetEvent* events[2] = {&state->answered, stop};
    const std::chrono::milliseconds interval(poll && request.pollIntervalMs > 0 ? request.pollIntervalMs : -1);
    for (;;) {
        const int which = CManualResetEvent::WaitAny(events, 2, interval);
        if (which == 0)
            return state->result;
        if (which == 1) {
            // Covers both cases: an open dialog finds the request at its next check, and one not
            // yet shown is skipped at the top of ShowOnMainThread.
            state->RequestEnd(kPromptCancel);
            return kPromptCancel;
        }
        if (poll && poll()) {
            // Wait (bounded) until the dialog has closed, so a next prompt never
            // opens inside this one's modal loop; a stop still ends it at once.
            state->RequestEnd(kPromptOk);
            // The outcome is not looked at: the press has already decided on OK, even if the user
            // cancels meanwhile or the five seconds run out.
            CManualResetEvent::WaitAny(events, 2, std::chrono::seconds(5));
            return kPromptOk;
        }
    }
}
