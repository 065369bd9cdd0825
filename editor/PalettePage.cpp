/*
 * Holds the common course of a palette page's pending edits. PromptApply and OnApplyPressed both
 * end in the derived page's ApplyToDocument, and SetButtonStates passes the state of the buttons
 * up to the host. The frame may be null, which leaves the page without a document.
 */
#include "editor/PalettePage.h"

#include "controls/PanelTemplate.h"
#include "core/wx/Messages.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

wxDEFINE_EVENT(EVT_PALETTE_PAGE_STATE, wxCommandEvent);

CPalettePage::CPalettePage(CTweakFrame* frame, int helpId) : m_frame(frame), m_helpId(helpId) {}

CTweakDoc* CPalettePage::GetDocument() const { return m_frame ? m_frame->GetTweakDoc() : nullptr; }

bool CPalettePage::LoadTemplate(wxWindow* parent, const char* name, const PanelControlId* ids, std::size_t count)
{
    // wxLogNull silences the resource loader's own messages until this function returns; failure
    // shows only in the result.
    wxLogNull quiet;
    if (!wxXmlResource::Get()->LoadPanel(this, parent, name))
        return false;
    ApplyPanelIds(this, ids, count);
    return true;
}

int CPalettePage::PromptApply(unsigned messageId, unsigned style)
{
    if (!m_modified)
        return 1;
    CTweakEditor* editor = m_frame ? m_frame->GetEditor() : nullptr;
    const unsigned id = editor ? unsigned(editor->MapResourceId(int(messageId))) : messageId;
    const int answer = AppMessageBox(this, style, id);
    if (answer == kTweakIdYes || answer == kTweakIdOk)
        ApplyToDocument(true);
    // The answer is returned even after applying, so the caller decides about a cancel.
    return answer;
}

void CPalettePage::ShowHelp()
{
    wxCommandEvent help(wxEVT_MENU, ID_TWEAK_HELP);
    help.SetInt(m_helpId);
    help.SetEventObject(this);
    if (wxTheApp)
        wxTheApp->SafelyProcessEvent(help);
}

void CPalettePage::SetButtonStates(bool enableApply, bool resetUseful)
{
    if (m_btnApply)
        m_btnApply->Enable(enableApply);
    if (m_btnReset)
        m_btnReset->Enable(resetUseful);
    // Both buttons are set first, because the host handles the event before this call returns.
    if (wxWindow* parent = GetParent()) {
        wxCommandEvent state(EVT_PALETTE_PAGE_STATE, GetId());
        state.SetEventObject(this);
        parent->GetEventHandler()->ProcessEvent(state);
    }
}

void CPalettePage::OnApplyPressed()
{
    CTweakDoc* doc = GetDocument();
    if (doc && !doc->CheckPrinterProfile())
        return;
    ApplyToDocument(true);
}
