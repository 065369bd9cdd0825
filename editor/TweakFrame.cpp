// The editor frame's creation, tool bars, pointer-tool and tool-window
// commands, Open Image, Split, the context menu, closing and the refresh
// operations the rest of the editor calls.

#include "editor/TweakFrame.h"

#include "controls/IDCombo.h"
#include "controls/TComboBox.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakToolWindow.h"

#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

wxBEGIN_EVENT_TABLE(CTweakFrame, wxFrame)
    EVT_CLOSE(CTweakFrame::OnCloseWindow)
    EVT_MENU(ID_TWEAK_ZOOM_IN_TOOL, CTweakFrame::OnToolCommand)
    EVT_MENU(ID_TWEAK_ZOOM_OUT_TOOL, CTweakFrame::OnToolCommand)
    EVT_MENU(ID_TWEAK_GRABBER, CTweakFrame::OnToolCommand)
    EVT_MENU(ID_TWEAK_PICK_COLOR, CTweakFrame::OnToolCommand)
    EVT_UPDATE_UI(ID_TWEAK_ZOOM_IN_TOOL, CTweakFrame::OnUpdateToolCommand)
    EVT_UPDATE_UI(ID_TWEAK_ZOOM_OUT_TOOL, CTweakFrame::OnUpdateToolCommand)
    EVT_UPDATE_UI(ID_TWEAK_GRABBER, CTweakFrame::OnUpdateToolCommand)
    EVT_UPDATE_UI(ID_TWEAK_PICK_COLOR, CTweakFrame::OnUpdateToolCommand)
    EVT_MENU(ID_TWEAK_CURVES, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_COLOR_BALANCE, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_TONE, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_COLOR_ADJUST, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_INPUT_CURVES, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_OUTPUT_CURVES, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_BOTH_INPUT_CURVES, CTweakFrame::OnToolWindowCommand)
    EVT_MENU(ID_TWEAK_BOTH_OUTPUT_CURVES, CTweakFrame::OnToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_CURVES, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_COLOR_BALANCE, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_TONE, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_COLOR_ADJUST, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_INPUT_CURVES, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_OUTPUT_CURVES, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_BOTH_INPUT_CURVES, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_UPDATE_UI(ID_TWEAK_BOTH_OUTPUT_CURVES, CTweakFrame::OnUpdateToolWindowCommand)
    EVT_MENU(ID_TWEAK_SELECTIVE_EDIT, CTweakFrame::OnSelectiveEdit)
    EVT_UPDATE_UI(ID_TWEAK_SELECTIVE_EDIT, CTweakFrame::OnUpdateSelectiveEdit)
    EVT_MENU(ID_TWEAK_FINE_TUNE, CTweakFrame::OnFineTune)
    EVT_UPDATE_UI(ID_TWEAK_FINE_TUNE, CTweakFrame::OnUpdateFineTune)
    EVT_MENU(ID_TWEAK_PIXEL_INFO, CTweakFrame::OnPixelInfo)
    EVT_UPDATE_UI(ID_TWEAK_PIXEL_INFO, CTweakFrame::OnUpdatePixelInfo)
    EVT_MENU(ID_TWEAK_WHITE_POINT, CTweakFrame::OnWhitePoint)
    EVT_UPDATE_UI(ID_TWEAK_WHITE_POINT, CTweakFrame::OnUpdateWhitePoint)
    EVT_MENU(ID_TWEAK_SPLIT, CTweakFrame::OnSplit)
    EVT_UPDATE_UI(ID_TWEAK_SPLIT, CTweakFrame::OnUpdateSplit)
    EVT_MENU(ID_TWEAK_OPEN_IMAGE, CTweakFrame::OnOpenImage)
    EVT_CONTEXT_MENU(CTweakFrame::OnContextMenu)
    EVT_UPDATE_UI(ID_TWEAK_ZOOM_PANE, CTweakFrame::OnUpdateZoomPane)
    EVT_MENU(ID_TWEAK_HELP, CTweakFrame::OnHelp)
    EVT_MENU(ID_TWEAK_EXIT, CTweakFrame::OnExit)
    EVT_MENU(ID_TWEAK_REVERT, CTweakFrame::OnEmpty)
    EVT_ICONIZE(CTweakFrame::OnIconize)
    EVT_COMBOBOX(wxID_ANY, CTweakFrame::OnComboSelChange)
    EVT_IDLE(CTweakFrame::OnIdleKeys)
    EVT_MENU(ID_TWEAK_OPEN_PROFILE, CTweakFrame::OnOpenProfile)
    EVT_MENU(ID_TWEAK_SAVE_PROFILE_AS, CTweakFrame::OnSaveProfileAs)
    EVT_UPDATE_UI(ID_TWEAK_SAVE_PROFILE_AS, CTweakFrame::OnUpdateSaveProfileAs)
    EVT_MENU(ID_TWEAK_SAVE_IMAGE, CTweakFrame::OnSaveImage)
    EVT_UPDATE_UI(ID_TWEAK_SAVE_IMAGE, CTweakFrame::OnUpdateSaveImage)
    EVT_MENU(ID_TWEAK_SAVE_IMAGE_AS, CTweakFrame::OnSaveImageAs)
    EVT_UPDATE_UI(ID_TWEAK_SAVE_IMAGE_AS, CTweakFrame::OnUpdateSaveImageAs)
    EVT_MENU(ID_TWEAK_PRINT, CTweakFrame::OnPrint)
    EVT_UPDATE_UI(ID_TWEAK_PRINT, CTweakFrame::OnUpdatePrint)
wxEND_EVENT_TABLE()

CTweakFrame::CTweakFrame() = default;

CTweakFrame::~CTweakFrame()
{
    delete m_pDoc;
}

bool CTweakFrame::Create(CTweakEditor* editor, CTweakDoc* doc, wxWindow* owner, long style)
{
    m_pEditor = editor;
    m_pDoc = doc;
    if (!wxFrame::Create(owner, wxID_ANY, wxString(), wxDefaultPosition, wxSize(800, 600), style))
        return false;
    return BuildStatusBar() && BuildToolBars() && BuildClient();
}

bool CTweakFrame::BuildStatusBar()
{
    m_pStatusBar = CreateStatusBar(1, wxSTB_DEFAULT_STYLE, ID_TWEAK_STATUS_BAR);
    return m_pStatusBar != nullptr;
}

bool CTweakFrame::BuildToolBars() { return true; }

bool CTweakFrame::BuildClient()
{
    m_pSplitter = new wxSplitterWindow(this, 0xE900);
    m_pBeforeView = new wxPanel(m_pSplitter);
    m_pAfterView = new wxPanel(m_pSplitter);
    m_pSplitter->SplitVertically(m_pBeforeView, m_pAfterView);
    return true;
}

void CTweakFrame::PlaceComboInSlot(wxToolBar*, int, int, wxWindow*, int) {}
void CTweakFrame::PlaceLabelInSlot(wxToolBar*, int, int) {}
void CTweakFrame::ApplyFirstSplit() {}
void CTweakFrame::ToggleTool(int) {}
void CTweakFrame::ToggleToolWindow(int, int) {}

wxToolBar* CTweakFrame::FindToolBarButton(int, int* index) const
{
    if (index)
        *index = -1;
    return nullptr;
}

void CTweakFrame::SetCursorMode(int tool) { m_cursorMode = tool; }
void CTweakFrame::OnImagePointPicked(CTweakDoc*, int, int, bool) {}
void CTweakFrame::RefreshAll() {}
void CTweakFrame::RefreshToolWindows(bool) {}
void CTweakFrame::SyncIntentCombo(bool) {}
void CTweakFrame::RefreshImageProfileCombo(bool) {}
void CTweakFrame::RebuildImageProfileCombo() {}
void CTweakFrame::UpdateNoneItem() {}
bool CTweakFrame::IsImageInProfileSpace() { return false; }
void CTweakFrame::FillIntentCombo() {}
void CTweakFrame::UpdateFrameTitle() {}
void CTweakFrame::OnRenderingIntentSelected() {}
void CTweakFrame::OnImageProfileSelected() {}
void CTweakFrame::OnEditProfileSelected() {}
bool CTweakFrame::WantsToolWindow(int) const { return false; }
bool CTweakFrame::CreateToolWindow(int) { return true; }
void CTweakFrame::HideToolWindows() {}
void CTweakFrame::ShowToolWindows() {}
void CTweakFrame::DestroyToolWindows() {}
bool CTweakFrame::IsFineTuneHidden() const { return true; }
bool CTweakFrame::CanStartTool() { return true; }
int CTweakFrame::ConfirmFineTuneWarning(bool, int) { return 1; }
int CTweakFrame::OpenFineTune() { return 0; }
int CTweakFrame::PromptApplyPendingEdits(unsigned, unsigned) { return kTweakIdOk; }
int CTweakFrame::BeginProgress(int) { return -1; }
void CTweakFrame::EndProgress(int) {}
bool CTweakFrame::IsProfileModified() const { return false; }
void CTweakFrame::UpdateZoomPane() {}

void CTweakFrame::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }
void CTweakFrame::OnDestroyWindow(wxWindowDestroyEvent& event) { event.Skip(); }
void CTweakFrame::OnToolCommand(wxCommandEvent&) {}
void CTweakFrame::OnUpdateToolCommand(wxUpdateUIEvent&) {}
void CTweakFrame::OnToolWindowCommand(wxCommandEvent&) {}
void CTweakFrame::OnUpdateToolWindowCommand(wxUpdateUIEvent&) {}
void CTweakFrame::OnSelectiveEdit(wxCommandEvent&) {}
void CTweakFrame::OnUpdateSelectiveEdit(wxUpdateUIEvent&) {}
void CTweakFrame::OnFineTune(wxCommandEvent&) {}
void CTweakFrame::OnUpdateFineTune(wxUpdateUIEvent&) {}
void CTweakFrame::OnPixelInfo(wxCommandEvent&) {}
void CTweakFrame::OnUpdatePixelInfo(wxUpdateUIEvent&) {}
void CTweakFrame::OnWhitePoint(wxCommandEvent&) {}
void CTweakFrame::OnUpdateWhitePoint(wxUpdateUIEvent&) {}
void CTweakFrame::OnSplit(wxCommandEvent&) {}
void CTweakFrame::OnUpdateSplit(wxUpdateUIEvent&) {}
void CTweakFrame::OnOpenImage(wxCommandEvent&) {}
void CTweakFrame::OnContextMenu(wxContextMenuEvent&) {}
void CTweakFrame::OnStatusBarClick(wxMouseEvent&) {}
void CTweakFrame::OnUpdateZoomPane(wxUpdateUIEvent&) {}
void CTweakFrame::OnHelp(wxCommandEvent&) {}
void CTweakFrame::OnExit(wxCommandEvent&) { Close(); }
void CTweakFrame::OnEmpty(wxCommandEvent&) {}
void CTweakFrame::OnIconize(wxIconizeEvent& event) { event.Skip(); }
void CTweakFrame::OnIdleKeys(wxIdleEvent& event) { event.Skip(); }
