// The editor frame's tool windows (made hidden with the frame, hidden and
// shown as a group, closed when Fine Tune starts), the Fine Tune guards, the
// question about edits not yet applied, and the status bar's zoom readout,
// lock indicators and progress.

#include "editor/TweakFrame.h"

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/ProgressStack.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakToolFactory.h"
#include "editor/TweakToolWindow.h"
#include "editor/TweakWaitCursor.h"

#include <wx/statusbr.h>
#include <wx/utils.h>

#include <cmath>

namespace {

// One row per tool window, indexed by the kWin value passed as which, so a row must stay in the
// position of its window. A nonzero titleId wins over title. An empty placement means
// CreateToolWindow restores no saved position.
struct ToolWindowInfo
{
    int command;       // the command that shows it, on a tool bar
    unsigned titleId;  // 0: the title below
    const char* title;
    const char* placement;
};

// Per window in member order. The balance and tone palettes' title strings
// are not in the table, so those titles are empty.
const ToolWindowInfo kToolWindows[kWinCount] = {
    {ID_TWEAK_CURVES, 5527, "", "LutsEditDialog"},
    {ID_TWEAK_PIXEL_INFO, 0, "Color Information", "ColorInfoDialog"},
    {ID_TWEAK_COLOR_BALANCE, 0, "", "ColorAdjustDialog"},
    {ID_TWEAK_TONE, 0, "", "ToneDialog"},
    {ID_TWEAK_COLOR_ADJUST, 5590, "", "ComboToolDialog"},
    {ID_TWEAK_INPUT_CURVES, 0, "Lightness and Saturation Curves", "PreLutDialog"},
    {ID_TWEAK_OUTPUT_CURVES, 0, "Output Curves", "PostLutDialog"},
    {ID_TWEAK_BOTH_INPUT_CURVES, 0, "Inverse Table (B2A2)", "BothPreLutDialog"},
    {ID_TWEAK_BOTH_OUTPUT_CURVES, 0, "Forward Table (A2B0)", "BothPostLutDialog"},
    {ID_TWEAK_FINE_TUNE, 0, "Fine Tune", "FineTuneDialog"},
    {ID_TWEAK_SELECTIVE_EDIT, 0, "Selective Color Edit", "SelectiveEditDialog"},
    {ID_TWEAK_WHITE_POINT, 0, "Profile White Point", ""},
};

// The order in which the group is hidden, shown and flagged.
const int kGroupOrder[kWinCount - 1] = {kWinCurves,    kWinColorInfo,  kWinBalance,      kWinTone,
                                        kWinInLut,     kWinOutLut,     kWinBothInLut,    kWinBothOutLut,
                                        kWinEditingTools, kWinFineTune, kWinSelective};

} // namespace

// Tells whether a window is wanted: its command has a tool bar button, or, for the three palettes,
// the editor has its open flag set. Without an editor the answer is no, even for a window that has
// a button.
bool CTweakFrame::WantsToolWindow(int which) const
{
    // The range test comes first because which indexes kToolWindows below.
    if (which < 0 || which >= kWinCount || !m_pEditor)
        return false;
    const bool onBar = FindToolBarButton(kToolWindows[which].command) != nullptr;
    switch (which) {
    case kWinBalance:
        return m_pEditor->m_bOpenColorBalance || onBar;
    case kWinTone:
        return m_pEditor->m_bOpenTone || onBar;
    case kWinEditingTools:
        return m_pEditor->m_bOpenColorAdjust || onBar;
    default:
        return onBar;
    }
}

// Makes the window hidden and stores it in m_pTools. A second call for the same window returns
// true and changes nothing; false is returned only for an index outside the table.
bool CTweakFrame::CreateToolWindow(int which)
{
    if (which < 0 || which >= kWinCount)
        return false;
    if (m_pTools[which])
        return true;
    const ToolWindowInfo& info = kToolWindows[which];
    const wxString title = info.titleId ? LoadStringResource(info.titleId) : wxString::FromUTF8(info.title);
    // A window that the editor's flags hold open gets no close box. Both output curve windows
    // share one flag, m_bOpenOutputCurves.
    bool closeBox = true;
    if (m_pEditor) {
        switch (which) {
        case kWinBalance:
            closeBox = !m_pEditor->m_bOpenColorBalance;
            break;
        case kWinTone:
            closeBox = !m_pEditor->m_bOpenTone;
            break;
        case kWinEditingTools:
            closeBox = !m_pEditor->m_bOpenColorAdjust;
            break;
        case kWinOutLut:
        case kWinBothOutLut:
            closeBox = !m_pEditor->m_bOpenOutputCurves;
            break;
        default:
            break;
        }
    }
    CTweakToolWindow* window = MakeTweakToolWindow(this, which, title, wxString::FromUTF8(info.placement), closeBox);
    // The editor supplies the section the placement is stored under, so without one the window
    // keeps the position it was made with.
    if (m_pEditor && *info.placement)
        RestoreWindowPlacement(m_pEditor->m_strSection, window->GetPlacementName(), window, SW_HIDE, false, true);
    window->Hide();
    // Stored before the palette step below, because ToggleToolWindow is given the index and not
    // the pointer.
    m_pTools[which] = window;

    // The palettes the host wants open from the start come up at once, the
    // palettes through their own command.
    if (m_pEditor) {
        const bool palette = (which == kWinBalance && m_pEditor->m_bOpenColorBalance) ||
                             (which == kWinTone && m_pEditor->m_bOpenTone) ||
                             (which == kWinEditingTools && m_pEditor->m_bOpenColorAdjust);
        if (palette && !window->IsShown())
            ToggleToolWindow(which, 0);
        if ((which == kWinOutLut || which == kWinBothOutLut) && m_pEditor->m_bOpenOutputCurves)
            ShowToolWindow(window);
    }
    return true;
}

// Records which windows were visible and hides them. m_wasVisible is indexed by position in
// kGroupOrder, not by kWin value. Each call rewrites the flags, so a second call with the group
// already hidden records nothing as visible, and ShowToolWindows then brings nothing back.
void CTweakFrame::HideToolWindows()
{
    for (int i = 0; i < kWinCount - 1; ++i) {
        m_wasVisible[i] = 0;
        CTweakToolWindow* window = m_pTools[kGroupOrder[i]];
        if (window && window->IsShown()) {
            m_wasVisible[i] = 1;
            window->Hide();
        }
    }
}

// Brings back what HideToolWindows recorded, walking the same kGroupOrder so that the flags line
// up. The white point window is not in that order and so is neither hidden nor shown here. The
// flags are left as they are.
void CTweakFrame::ShowToolWindows()
{
    for (int i = 0; i < kWinCount - 1; ++i) {
        CTweakToolWindow* window = m_pTools[kGroupOrder[i]];
        if (m_wasVisible[i] && window && !window->IsShown()) {
            // Restored from the iconized state before it is shown, so that it comes back at its
            // normal size.
            if (window->IsIconized())
                window->Iconize(false);
            window->Show();
        }
    }
}

// Saves placements and deletes the windows. Unlike the group order, this list also holds the white
// point window, so a new window must be added here or it will not be deleted by this method.
void CTweakFrame::DestroyToolWindows()
{
    static const int order[kWinCount] = {kWinCurves,    kWinColorInfo,  kWinBalance,      kWinTone,
                                         kWinInLut,     kWinOutLut,     kWinBothInLut,    kWinBothOutLut,
                                         kWinEditingTools, kWinFineTune, kWinSelective,   kWinWhitePoint};
    for (int which : order) {
        CTweakToolWindow* window = m_pTools[which];
        // The member is cleared before the delete, so code that runs during the window's
        // destruction and looks in m_pTools finds null and not a dying window.
        m_pTools[which] = nullptr;
        if (!window)
            continue;
        // The placement has to be read while the window still exists.
        if (m_pEditor && !window->GetPlacementName().empty())
            SaveWindowPlacement(m_pEditor->m_strSection, window->GetPlacementName(), window);
        delete window;
    }
}

// The tone palette if it exists, otherwise the editing tools window; null when neither was made.
// GetColorBalancePage falls back to the same window.
CTweakToolWindow* CTweakFrame::GetTonePage() const
{
    return m_pTools[kWinTone] ? m_pTools[kWinTone] : m_pTools[kWinEditingTools];
}

CTweakToolWindow* CTweakFrame::GetColorBalancePage() const
{
    return m_pTools[kWinBalance] ? m_pTools[kWinBalance] : m_pTools[kWinEditingTools];
}

// ---- Fine Tune guards --------------------------------------------------------------------

bool CTweakFrame::IsFineTuneHidden() const
{
    // A Fine Tune window that was not created counts as hidden.
    return !m_pTools[kWinFineTune] || !m_pTools[kWinFineTune]->IsShown();
}

// Other tools are refused outright while Fine Tune is visible. Otherwise the answer depends on the
// warning about existing Fine Tune edits, which may ask the user.
bool CTweakFrame::CanStartTool()
{
    if (!IsFineTuneHidden())
        return false;
    return ConfirmFineTuneWarning(false, 1) != 0;
}

// Returns 1 to go on and 0 when the user declines. The cheap tests run first; the document is
// searched for edits only if the warning is still enabled and, when onlyWhileToolVisible is set,
// one of the listed windows is on screen.
int CTweakFrame::ConfirmFineTuneWarning(bool onlyWhileToolVisible, int variant)
{
    if (!m_warnFineTune || !m_pDoc)
        return 1;
    if (onlyWhileToolVisible) {
        bool visible = false;
        for (int which : {int(kWinCurves), int(kWinBalance), int(kWinTone), int(kWinEditingTools), int(kWinInLut),
                          int(kWinOutLut), int(kWinBothInLut), int(kWinBothOutLut), int(kWinSelective)})
            visible = visible || (m_pTools[which] && m_pTools[which]->IsShown());
        if (!visible)
            return 1;
    }
    // The inner block ends the wait cursor before the warning dialog opens.
    bool hasEdits = false;
    {
        CTweakWaitCursor wait;
        hasEdits = m_pDoc->HasFineTuneEdits();
    }
    if (!hasEdits)
        return 1;
    bool dontShow = false;
    if (!RunFineTuneWarning(variant, &dontShow))
        return 0;
    // Reached only when the user accepts, so ticking the box and then declining leaves the warning
    // on.
    m_warnFineTune = dontShow ? 0 : 1;
    return 1;
}

// Returns 0 when the start is refused or cancelled. It returns 1 when Fine Tune has been shown,
// was already visible, or has no window to show.
int CTweakFrame::OpenFineTune()
{
    // A link is refused unless the editor has m_bFineTuneLinks set.
    if (m_pDoc && m_pDoc->IsLink() && !(m_pEditor && m_pEditor->m_bFineTuneLinks))
        return 0;
    CTweakToolWindow* fine = m_pTools[kWinFineTune];
    if (!fine || fine->IsShown())
        return 1;
    if (m_warnFineTuneStart) {
        bool dontShow = false;
        if (!RunFineTuneStartWarning(&dontShow))
            return 0;
        m_warnFineTuneStart = dontShow ? 0 : 1;
    }
    if (FindToolBarButton(ID_TWEAK_PICK_COLOR))
        m_toolMode = 4;
    const int answer = PromptApplyPendingEdits(5547, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == kTweakIdCancel)
        return 0;
    // Any answer but Yes or Cancel comes here, including the Ok that means nothing was pending.
    // After a No, the unapplied changes are still in the windows, so they are refreshed before
    // being closed.
    if (answer != kTweakIdYes)
        RefreshToolWindows(false);
    bool refused = false;
    for (int which : {int(kWinBalance), int(kWinTone), int(kWinInLut), int(kWinOutLut), int(kWinBothInLut),
                      int(kWinBothOutLut), int(kWinSelective), int(kWinEditingTools), int(kWinCurves)}) {
        CTweakToolWindow* window = m_pTools[which];
        if (!window)
            continue;
        window->Close();
        // A window may decline to close, so the test is whether it is still on screen. The loop
        // carries on after a refusal, so the remaining windows are closed even though Fine Tune
        // will not start.
        refused = refused || window->IsShown();
    }
    if (refused)
        return 0;
    // Reloaded after the edits have been applied and the other tools closed, and before it is
    // shown.
    fine->Reload(false);
    ShowToolWindow(fine);
    return 1;
}

// ---- edits not yet applied ---------------------------------------------------------------

int CTweakFrame::PromptApplyPendingEdits(unsigned messageId, unsigned style)
{
    // Every window that may hold changes, in the order they are applied.
    CTweakToolWindow* const windows[] = {m_pTools[kWinCurves],     m_pTools[kWinInLut],     m_pTools[kWinOutLut],
                                         m_pTools[kWinBothInLut],  m_pTools[kWinBothOutLut], GetTonePage(),
                                         m_pTools[kWinFineTune],   m_pTools[kWinSelective], GetColorBalancePage()};
    // With nothing pending the result is kTweakIdOk without a question, which callers must tell
    // apart from the user's Yes.
    bool pending = false;
    for (CTweakToolWindow* w : windows)
        pending = pending || (w && w->IsModified());
    if (!pending)
        return kTweakIdOk;
    // The editor may substitute its own message for the given one.
    const unsigned id = m_pEditor ? unsigned(m_pEditor->MapResourceId(int(messageId))) : messageId;
    const int answer = AppMessageBox(this, style, id);
    if (answer != kTweakIdOk && answer != kTweakIdYes)
        return answer;
    // Without separate palettes, GetTonePage and GetColorBalancePage give the same editing tools
    // window, so it is in the list twice. IsModified is asked again at each entry, so the second
    // is skipped if the first apply cleared it.
    for (CTweakToolWindow* w : windows)
        if (w && w->IsModified())
            w->ApplyChanges();
    // The profile is built once after the last window has applied its changes, and the preview is
    // updated from there.
    if (m_pDoc) {
        m_pDoc->BuildEditedProfile();
        m_pDoc->UpdatePreview();
    }
    return answer;
}

bool CTweakFrame::IsProfileModified() const { return m_pDoc && m_pDoc->m_profileModified; }

// ---- progress and the status bar ---------------------------------------------------------

int CTweakFrame::BeginProgress(int formatId)
{
    CProgressStack* progress = m_pEditor ? m_pEditor->m_pProgress : nullptr;
    if (!progress)
        return -1;
    return progress->Push(0, 100, formatId ? formatId : 5582);
}

void CTweakFrame::EndProgress(int level)
{
    CProgressStack* progress = m_pEditor ? m_pEditor->m_pProgress : nullptr;
    if (!progress || level < 0)
        return;
    // The status text is replaced only when PopTo reports success.
    if (progress->PopTo(level) && m_pStatusBar)
        m_pStatusBar->SetStatusText(LoadStringResource(57345), 0);
}

void CTweakFrame::OnUpdateZoomPane(wxUpdateUIEvent& event)
{
    if (!m_pDoc) {
        event.Enable(false);
        return;
    }
    // The percentage is cut, not rounded: a zoom of 0.666 shows as 66%. The text is set even
    // without an image; UpdateZoomPane drops it when the pane is disabled.
    event.SetText(wxString::Format("%d%%", int(std::trunc(m_pDoc->m_zoom * 100.0))));
    event.Enable(m_pDoc->GetImage() != nullptr);
}

// Sends an update event through the frame's own handlers, so OnUpdateZoomPane decides the text and
// state, and then copies the result to the pane.
void CTweakFrame::UpdateZoomPane()
{
    const int pane = FindPane(ID_TWEAK_ZOOM_PANE);
    if (pane < 0 || !m_pStatusBar)
        return;
    wxUpdateUIEvent update(ID_TWEAK_ZOOM_PANE);
    update.SetEventObject(this);
    ProcessWindowEvent(update);
    // A handler that does not call Enable leaves the pane enabled.
    m_bZoomPaneEnabled = !update.GetSetEnabled() || update.GetEnabled();
    // A disabled pane shows nothing.
    const wxString text = m_bZoomPaneEnabled && update.GetSetText() ? update.GetText() : wxString();
    // Written only when the text differs, which saves repainting the pane at each update.
    if (m_pStatusBar->GetStatusText(pane) != text)
        m_pStatusBar->SetStatusText(text, pane);
}

void CTweakFrame::UpdateLockPanes()
{
    if (!m_pStatusBar)
        return;
    static const struct
    {
        int id;
        wxKeyCode key;
    } locks[] = {{ID_TWEAK_INDICATOR_CAPS, WXK_CAPITAL},
                 {ID_TWEAK_INDICATOR_NUM, WXK_NUMLOCK},
                 {ID_TWEAK_INDICATOR_SCRL, WXK_SCROLL}};
    for (const auto& lock : locks) {
        const int pane = FindPane(lock.id);
        if (pane < 0)
            continue;
        // For these three keys wxGetKeyState gives the toggled state, not whether the key is held
        // down. Each pane's text is the string numbered one below its id, so the two sets of ids
        // must stay paired.
        const wxString text = wxGetKeyState(lock.key) ? LoadStringResource(unsigned(lock.id - 1)) : wxString();
        if (m_pStatusBar->GetStatusText(pane) != text)
            m_pStatusBar->SetStatusText(text, pane);
    }
}

const CProfileChannelInfo& GetEditorProfileInfo()
{
    // Static so that the returned reference outlives the call when no document is active.
    static const CProfileChannelInfo empty;
    const CTweakDoc* doc = GetActiveTweakDoc();
    return doc ? doc->GetChannelInfo() : empty;
}
