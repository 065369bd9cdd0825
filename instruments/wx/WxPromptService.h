#pragma once
// The prompt service of the running program. A driver's thread asks; the
// request is shown on the main thread (a message, the picture dialog or the
// table's alignment dialog) while the driver's thread waits. A poll
// function runs on the waiting thread at the request's interval, never on
// the main thread; when it reports a press the dialog is ended with OK. A
// set stop event returns Cancel at once and closes the dialog when the main
// thread next runs, so a main thread that stops and joins the measuring
// thread never waits for a dialog.

#include "instruments/PromptService.h"

#include <wx/weakref.h>
#include <wx/window.h>

class CWxPromptService final : public IPromptService
{
public:
    // Messages and picture dialogs are owned by parent (may be null); the
    // alignment dialog has none.
    explicit CWxPromptService(wxWindow* parent = nullptr);
    int Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop) override;

    // How often a dialog looks for an end asked by the waiting thread.
    static constexpr int kEndCheckMs = 100;

private:
    wxWeakRef<wxWindow> m_parent;
};

// The text of a message request: the string formatted with its numbers.
wxString PromptText(const PromptRequest& request);
