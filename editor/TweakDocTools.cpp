/*
 * Decides which tool is in force right now, from the tool selected in the frame and the modifier
 * keys held down. Both view queries go through GetToolMode, which also brings the host's cursor
 * into line, and then turn a pick the host forbids in that view into no tool.
 */
#include "editor/TweakDoc.h"

#include "editor/TweakEditor.h"
#include "editor/TweakView.h"

#include <wx/frame.h>
#include <wx/utils.h>

// Null when no editor is current, when its frame is closed, or when the frame does not implement
// the host interface.
ITweakViewHost* GetTweakViewHost()
{
    CTweakEditor* editor = GetCurrentTweakEditor();
    return editor ? dynamic_cast<ITweakViewHost*>(editor->m_pFrame) : nullptr;
}

int CTweakDoc::GetToolMode()
{
    ITweakViewHost* host = GetTweakViewHost();
    if (!host)
        return kToolNone;
    int tool = host->GetSelectedTool();
    if (wxGetKeyState(WXK_CONTROL))
        tool = kToolGrab;
    // Tested after Control, which has already replaced a zoom tool with grab, so Control with
    // Shift still grabs.
    if (wxGetKeyState(WXK_SHIFT) || wxGetKeyState(WXK_ALT)) {
        if (tool == kToolZoomIn)
            tool = kToolZoomOut;
        else if (tool == kToolZoomOut)
            tool = kToolZoomIn;
    }
    // The cursor is set only on a change, so repeated queries do not set it again.
    if (tool != host->GetCursorMode())
        host->SetCursorMode(tool);
    return tool;
}

int CTweakDoc::GetBeforeViewToolMode()
{
    ITweakViewHost* host = GetTweakViewHost();
    if (!host)
        return kToolNone;
    const int tool = GetToolMode();
    return tool == kToolPick && !host->IsPickAllowed(false) ? kToolNone : tool;
}

int CTweakDoc::GetAfterViewToolMode()
{
    ITweakViewHost* host = GetTweakViewHost();
    if (!host)
        return kToolNone;
    const int tool = GetToolMode();
    return tool == kToolPick && !host->IsPickAllowed(true) ? kToolNone : tool;
}
