// The editor frame's creation, tool bars, pointer-tool and tool-window
// commands, Open Image, Split, the context menu, closing and the refresh
// operations the rest of the editor calls.

#include "editor/TweakFrame.h"

#include "controls/IDCombo.h"
#include "controls/TComboBox.h"
#include "controls/ToolBarPlus.h"
#include "controls/choosers/FileDialog.h"
#include "core/EngineClient.h"
#include "core/ProfileQuery.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "editor/ProgressStack.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "editor/TweakToolWindow.h"
#include "editor/TweakWaitCursor.h"
#include "input/imageformats/TiffTagData.h"

#include <wx/aui/framemanager.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <map>
#include <vector>

// Builds the editor's window and routes its commands to the document, the two image views and the
// tool windows. Create assembles the menus, status bar, tool bars, split client and tool windows
// in a fixed order, and the destructor takes them apart. Commands that change state usually ask
// the host or offer to save first, and act only when not refused. The document holds the tool
// mode, image and profiles; update-UI and idle handlers read them back, so buttons, panes and
// title follow it. m_pTools, m_controlIds and the editor's bar layout are shared by most of these
// steps.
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
    EVT_MENU(ID_TWEAK_ZOOM_FIT, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_400, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_200, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_100, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_50, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_25, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_OUT, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_IN, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_ZOOM_CUSTOM, CTweakFrame::OnViewCommand)
    EVT_MENU(ID_TWEAK_VIEW_STATUS_BAR, CTweakFrame::OnViewStatusBar)
    EVT_UPDATE_UI(ID_TWEAK_VIEW_STATUS_BAR, CTweakFrame::OnUpdateViewStatusBar)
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

namespace {

// The tool-bar resources: command ids in button order, 0 a separator.
const std::vector<int>* ToolBarButtons(int resId)
{
    // The lists are static, so the pointer handed out stays valid after the return. A picture's
    // place in the bar's strip follows from the order here, so moving an entry also shifts the
    // pictures of the buttons after it.
    static const std::vector<int> bar129 = {
        ID_TWEAK_BACK,     0, ID_TWEAK_OPEN_IMAGE, ID_TWEAK_SAVE_IMAGE_AS, ID_TWEAK_SAVE_PROFILE_AS,
        ID_TWEAK_PRINT,    0, ID_TWEAK_GRABBER,    ID_TWEAK_ZOOM_IN_TOOL,  ID_TWEAK_PICK_COLOR,
        0,                 ID_TWEAK_SPLIT,         ID_TWEAK_PIXEL_INFO,    0,
        ID_TWEAK_INPUT_CURVES, ID_TWEAK_OUTPUT_CURVES, ID_TWEAK_SELECTIVE_EDIT, ID_TWEAK_FINE_TUNE,
        ID_TWEAK_WHITE_POINT};
    // The same row as bar129 without the selective-edit and fine-tune buttons.
    static const std::vector<int> bar133 = {
        ID_TWEAK_BACK,     0, ID_TWEAK_OPEN_IMAGE, ID_TWEAK_SAVE_IMAGE_AS, ID_TWEAK_SAVE_PROFILE_AS,
        ID_TWEAK_PRINT,    0, ID_TWEAK_GRABBER,    ID_TWEAK_ZOOM_IN_TOOL,  ID_TWEAK_PICK_COLOR,
        0,                 ID_TWEAK_SPLIT,         ID_TWEAK_PIXEL_INFO,    0,
        ID_TWEAK_INPUT_CURVES, ID_TWEAK_OUTPUT_CURVES, ID_TWEAK_WHITE_POINT};
    // Like bar133, but its two curve buttons open the windows for both input and both output
    // curves.
    static const std::vector<int> bar134 = {
        ID_TWEAK_BACK,     0, ID_TWEAK_OPEN_IMAGE, ID_TWEAK_SAVE_IMAGE_AS, ID_TWEAK_SAVE_PROFILE_AS,
        ID_TWEAK_PRINT,    0, ID_TWEAK_GRABBER,    ID_TWEAK_ZOOM_IN_TOOL,  ID_TWEAK_PICK_COLOR,
        0,                 ID_TWEAK_SPLIT,         ID_TWEAK_PIXEL_INFO,    0,
        ID_TWEAK_BOTH_INPUT_CURVES, ID_TWEAK_BOTH_OUTPUT_CURVES, ID_TWEAK_WHITE_POINT};
    // Holds labels and combo boxes only, so BuildToolBars takes no picture from a strip for it.
    static const std::vector<int> bar132 = {ID_TWEAK_INTENT_LABEL, ID_TWEAK_INTENT_COMBO,
                                            ID_TWEAK_IMAGE_PROFILE_LABEL, ID_TWEAK_IMAGE_PROFILE_COMBO};
    switch (resId) {
    case 129:
    case kTweakDefaultFrameResId:
        return &bar129;
    case 132:
        return &bar132;
    case 133:
        return &bar133;
    case 134:
        return &bar134;
    // A null result makes BuildToolBars fail, and with it the whole Create, so a new bar number
    // needs a case here before a layout may use it.
    default:
        return nullptr;
    }
}

// Tells the slots that AddControlToBar fills with a label or combo box from ordinary buttons. A
// control id missing here would become a plain button and use up a picture from the strip.
bool IsControlSlot(int id)
{
    switch (id) {
    case ID_TWEAK_INTENT_LABEL:
    case ID_TWEAK_INTENT_COMBO:
    case ID_TWEAK_IMAGE_PROFILE_LABEL:
    case ID_TWEAK_IMAGE_PROFILE_COMBO:
    case ID_TWEAK_EDIT_PROFILE_LABEL:
    case ID_TWEAK_EDIT_PROFILE_COMBO:
        return true;
    default:
        return false;
    }
}

// Buttons that show a state: the pointer tools, Split and the windows.
bool IsCheckButton(int id)
{
    // Buttons are check buttons unless listed here. A new one-shot command has to be added to this
    // list, or its button will toggle and stay down when pressed.
    switch (id) {
    case ID_TWEAK_BACK:
    case ID_TWEAK_OPEN_IMAGE:
    case ID_TWEAK_SAVE_IMAGE_AS:
    case ID_TWEAK_SAVE_PROFILE_AS:
    case ID_TWEAK_PRINT:
    case ID_TWEAK_WHITE_POINT:
        return false;
    default:
        return true;
    }
}

// Line n (0 prompt, 1 tool tip) of a command's string.
wxString CommandLine(int id, int n)
{
    wxString text;
    if (!LoadStringResource(unsigned(id), text))
        return wxString();
    const int nl = text.Find('\n');
    if (n == 0)
        return nl == wxNOT_FOUND ? text : text.Left(size_t(nl));
    return nl == wxNOT_FOUND ? wxString() : text.Mid(size_t(nl) + 1);
}

// The command's picture from the bar's strip (16 x 16 each, buttons in
// order without separators); a blank picture when the strip lacks it.
wxBitmap ButtonPicture(const wxBitmap& strip, int index)
{
    // The right edge of the picture must lie inside the strip. In a strip 64 wide, index 3 ends at
    // 64 and is cut out, while index 4 would end at 80 and gets the blank picture.
    if (strip.IsOk() && strip.GetHeight() >= 16 && (index + 1) * 16 <= strip.GetWidth())
        return strip.GetSubBitmap(wxRect(index * 16, 0, 16, 16));
    // A plain grey square keeps the button usable and the same size as its neighbours.
    wxImage blank(16, 16);
    blank.SetRGB(wxRect(0, 0, 16, 16), 192, 192, 192);
    return wxBitmap(blank);
}

// Names of the menu XRC objects, and the command each item name stands for.
wxString MenuName(int resId) { return wxString::Format("IDR_TWEAK_MENU_%d", resId); }

// The names must match those in the menu resources, because they are looked up as XRC names at run
// time. An item whose name is not listed keeps its XRC id, so the event table entries for the
// editor's commands won't see it.
const struct
{
    const char* name;
    int id;
} kMenuIds[] = {
    {"ID_TWEAK_OPEN_IMAGE", ID_TWEAK_OPEN_IMAGE},
    {"ID_TWEAK_SAVE_IMAGE", ID_TWEAK_SAVE_IMAGE},
    {"ID_TWEAK_SAVE_IMAGE_AS", ID_TWEAK_SAVE_IMAGE_AS},
    {"ID_TWEAK_OPEN_PROFILE", ID_TWEAK_OPEN_PROFILE},
    {"ID_TWEAK_SAVE_PROFILE_AS", ID_TWEAK_SAVE_PROFILE_AS},
    {"ID_TWEAK_PRINT", ID_TWEAK_PRINT},
    {"ID_TWEAK_EXIT", ID_TWEAK_EXIT},
    {"ID_TWEAK_VIEW_STATUS_BAR", ID_TWEAK_VIEW_STATUS_BAR},
    {"ID_TWEAK_SPLIT", ID_TWEAK_SPLIT},
    {"ID_TWEAK_ABOUT", 57664},
    {"ID_TWEAK_ZOOM_OUT", ID_TWEAK_ZOOM_OUT},
    {"ID_TWEAK_ZOOM_IN", ID_TWEAK_ZOOM_IN},
    {"ID_TWEAK_ZOOM_FIT", ID_TWEAK_ZOOM_FIT},
    {"ID_TWEAK_ZOOM_400", ID_TWEAK_ZOOM_400},
    {"ID_TWEAK_ZOOM_200", ID_TWEAK_ZOOM_200},
    {"ID_TWEAK_ZOOM_100", ID_TWEAK_ZOOM_100},
    {"ID_TWEAK_ZOOM_50", ID_TWEAK_ZOOM_50},
    {"ID_TWEAK_ZOOM_25", ID_TWEAK_ZOOM_25},
    {"ID_TWEAK_ZOOM_CUSTOM", ID_TWEAK_ZOOM_CUSTOM},
};

// XRC gives each item name a number of its own at run time, which the event table doesn't know.
// This swaps those numbers for the fixed command ids, so a menu item and a tool-bar button with
// the same command reach the same handler.
void ApplyTweakMenuIds(wxMenu* menu)
{
    // Ends the work quietly for a menu that could not be loaded, which lets LoadTweakMenu pass its
    // result on unchecked.
    if (!menu)
        return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        // A submenu entry keeps its own id; only the items inside it are translated, to any depth.
        if (item->IsSubMenu()) {
            ApplyTweakMenuIds(item->GetSubMenu());
            continue;
        }
        for (const auto& m : kMenuIds)
            if (item->GetId() == wxXmlResource::GetXRCID(m.name)) {
                item->SetId(m.id);
                // Stops at the first match, so the item's new id is not compared with the
                // remaining names.
                break;
            }
    }
}

} // namespace

// Returns null when the resource has no such menu, with the toolkit's log message held back. The
// caller owns the menu: TrackMenu deletes it after use.
wxMenu* LoadTweakMenu(int resId)
{
    wxLogNull quiet;
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(MenuName(resId));
    ApplyTweakMenuIds(menu);
    return menu;
}

CTweakFrame::CTweakFrame() = default;

// The order matters. Placement and profile path are read while the window and document still
// exist, the layout manager lets go of its panes before the bars and splitter are destroyed, and
// the editor is told last. m_bQuietEnd skips the saving and the notice, but not the clean-up. Each
// pointer is tested because Create can fail halfway and leave some parts unbuilt.
CTweakFrame::~CTweakFrame()
{
    // What the window's end saves: its placement and the edited profile's
    // path, for the next opening.
    if (m_pEditor && !m_bChildFrame && !m_bQuietEnd)
        SaveWindowPlacement(m_pEditor->m_strSection, "MainDialog", this);
    if (m_pEditor && m_pDoc && !m_bQuietEnd) {
        // The path is replaced only when a profile is open and its file path can be read;
        // otherwise the editor keeps the one it had.
        ICmsProfileObject* profile = m_pDoc->GetProfileSlot(CTweakDoc::kSlotOpened);
        std::string path;
        if (profile && SUCCEEDED(GetProfileFilePath(path, profile)))
            m_pEditor->m_strProfilePath = wxString::FromUTF8(path);
    }
    DestroyToolWindows();
    if (m_pAui) {
        // The manager hooks itself into the frame's event handling, so it must be detached while
        // the frame is still there.
        m_pAui->UnInit();
        delete m_pAui;
        m_pAui = nullptr;
    }
    if (m_pEditor && m_pEditor->m_pBarLayout)
        m_pEditor->m_pBarLayout->DestroyBars();
    // The progress window belongs to this frame, so the editor's progress stack must drop its
    // pointer before the member is destroyed.
    if (m_pEditor && m_pEditor->m_pProgress && m_pProgressWindow)
        m_pEditor->m_pProgress->SetWindow(nullptr, 0);
    // The views hold the document: they go first.
    if (m_pSplitter) {
        // Deleting the splitter also destroys its child views, which is why both view pointers are
        // cleared with it.
        delete m_pSplitter;
        m_pSplitter = nullptr;
        m_pBeforeView = m_pAfterView = nullptr;
    }
    delete m_pDoc;
    m_pDoc = nullptr;
    // The extracted embedded profile is a temporary file of this frame. It goes after the
    // document, which may have been given its path.
    if (!m_strEmbeddedProfilePath.empty() && wxFileName::FileExists(m_strEmbeddedProfilePath))
        wxRemoveFile(m_strEmbeddedProfilePath);
    if (m_pEditor && !m_bQuietEnd)
        m_pEditor->OnFrameDestroyed();
}

// Returns false as soon as a required part can't be made and leaves what was built to the
// destructor. The document is taken over before the first check, so the destructor deletes it
// after a failed Create too.
bool CTweakFrame::Create(CTweakEditor* editor, CTweakDoc* doc, wxWindow* owner, long style)
{
    m_pEditor = editor;
    m_pDoc = doc;
    m_bChildFrame = editor && editor->m_bChildFrame;
    if (!editor || !wxFrame::Create(owner, wxID_ANY, wxString(), wxDefaultPosition, wxSize(900, 640), style))
        return false;
    // A missing icon or menu bar does not fail the frame, unlike the parts built below.
    if (editor->m_nIconResId) {
        const wxBitmap picture = LoadBitmapResource(editor->MapResourceId(editor->m_nIconResId));
        if (picture.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(picture);
            SetIcon(icon);
        }
    }
    {
        wxLogNull quiet;
        if (wxMenuBar* bar = wxXmlResource::Get()->LoadMenuBar(MenuName(editor->m_nFrameResId))) {
            // The ids are translated before the bar is attached, so the frame starts out with the
            // commands its event table expects.
            for (size_t i = 0; i < bar->GetMenuCount(); ++i)
                ApplyTweakMenuIds(bar->GetMenu(i));
            SetMenuBar(bar);
        }
    }
    // Has to exist before the bars and the client are built, as both add their panes to it.
    m_pAui = new wxAuiManager(this, wxAUI_MGR_DEFAULT);
    if (!BuildStatusBar() || !BuildToolBars() || !BuildClient())
        return false;
    // Needs the status bar made just above. From here on the editor's progress stack draws into
    // this window, until the destructor takes it away.
    m_pProgressWindow = std::make_unique<CStatusBarProgressWindow>(m_pStatusBar);
    if (editor->m_pProgress)
        editor->m_pProgress->SetWindow(m_pProgressWindow.get(), 0);

    // Tool windows in their order; a failed one fails the frame.
    static const int order[] = {kWinCurves,    kWinColorInfo,  kWinBalance,      kWinTone,
                                kWinInLut,     kWinOutLut,     kWinBothInLut,    kWinBothOutLut,
                                kWinEditingTools, kWinFineTune, kWinSelective,   kWinWhitePoint};
    // Windows not wanted now are left null in m_pTools, so handlers test for null. Pixel info and
    // white point can still be created later by their commands.
    for (int which : order)
        if (WantsToolWindow(which) && !CreateToolWindow(which))
            return false;

    // A limit of -1 means unset. One set value is enough to apply all four, since the toolkit
    // reads -1 as no limit: a minimum width of 400 with the rest at -1 restricts the width alone.
    if (editor->m_nMinTrackWidth >= 0 || editor->m_nMinTrackHeight >= 0 || editor->m_nMaxTrackWidth >= 0 ||
        editor->m_nMaxTrackHeight >= 0)
        SetSizeHints(editor->m_nMinTrackWidth, editor->m_nMinTrackHeight, editor->m_nMaxTrackWidth,
                     editor->m_nMaxTrackHeight);

    // Placement: a child-style frame fills its owner; otherwise the stored
    // size and position come back.
    if (m_bChildFrame && owner)
        SetSize(owner->GetClientSize());
    else
        RestoreWindowPlacement(editor->m_strSection, "MainDialog", this, SW_SHOWNORMAL, true, true);
    // Update lays out the added panes and so gives the splitter its real width, which
    // ApplyFirstSplit then halves. In the opposite order the sash would be placed from the width
    // before layout.
    m_pAui->Update();
    ApplyFirstSplit();
    return true;
}

bool CTweakFrame::BuildStatusBar()
{
    // A positive count takes the host's own pane ids, zero gives a single text pane, and a
    // negative count gives the default row of text, zoom and lock indicators. Id 0 marks a plain
    // text pane.
    std::vector<int> panes;
    if (m_pEditor->m_nStatusPaneCount > 0)
        panes.assign(m_pEditor->m_anStatusPanes, m_pEditor->m_anStatusPanes + m_pEditor->m_nStatusPaneCount);
    else if (m_pEditor->m_nStatusPaneCount == 0)
        panes = {0};
    else
        panes = {0, ID_TWEAK_ZOOM_PANE, ID_TWEAK_INDICATOR_CAPS, ID_TWEAK_INDICATOR_NUM, ID_TWEAK_INDICATOR_SCRL};
    // Kept in the same order as the fields, so that FindPane can turn a pane id into a field
    // index.
    m_statusPanes = panes;
    m_pStatusBar = CreateStatusBar(int(panes.size()), wxSTB_SIZEGRIP | wxSTB_SHOW_TIPS | wxFULL_REPAINT_ON_RESIZE);
    if (!m_pStatusBar)
        return false;
    // A width of -1 lets a field share the space left over. Only panes with id 0 keep it; the
    // others get a fixed width in the loop.
    std::vector<int> widths(panes.size(), -1);
    std::vector<int> styles(panes.size(), wxSB_SUNKEN);
    wxClientDC dc(m_pStatusBar);
    dc.SetFont(m_pStatusBar->GetFont());
    for (size_t i = 0; i < panes.size(); ++i) {
        if (panes[i] == 0) {
            styles[i] = wxSB_FLAT;
            continue;
        }
        // A pane is as wide as its string (the zoom pane's is "0000%").
        const wxString text = PaneString(panes[i]);
        // The string is measured in the bar's own font, with 12 pixels added as margin. A pane
        // without a string is sized for "0000", so it doesn't shrink to the margin alone.
        widths[i] = dc.GetTextExtent(text.empty() ? wxString("0000") : text).GetWidth() + 12;
    }
    m_pStatusBar->SetStatusWidths(int(panes.size()), widths.data());
    m_pStatusBar->SetStatusStyles(int(panes.size()), styles.data());
    m_pStatusBar->SetStatusText(LoadStringResource(57345), 0);
    // Mouse events don't travel up from a child to its parent window, so the handler is bound to
    // the bar itself and not listed in the event table.
    m_pStatusBar->Bind(wxEVT_LEFT_UP, &CTweakFrame::OnStatusBarClick, this);
    // Sends the menu and tool-bar prompts to the first field.
    SetStatusBarPane(0);
    return true;
}

wxString CTweakFrame::PaneString(int id) const
{
    // The lock indicators' texts sit one below their pane ids in the table.
    if (id >= ID_TWEAK_INDICATOR_CAPS && id <= ID_TWEAK_INDICATOR_SCRL)
        return LoadStringResource(unsigned(id - 1));
    return LoadStringResource(unsigned(id));
}

// Gives the field's index, or -1 if the bar lacks the pane, which can happen when the host
// supplied its own list. Callers must test for that before using the index.
int CTweakFrame::FindPane(int id) const
{
    for (size_t i = 0; i < m_statusPanes.size(); ++i)
        if (m_statusPanes[i] == id)
            return int(i);
    return -1;
}

// Makes a bar for each slot of the layout and hands it to the layout manager. Having no layout is
// valid and leaves the frame without bars; an unknown bar number or a control that can't be added
// is a failure.
bool CTweakFrame::BuildToolBars()
{
    CTweakBarLayout* layout = m_pEditor->m_pBarLayout;
    if (!layout)
        return true;
    int row = 0;
    for (int n = 0; n < layout->GetSlotCount(); ++n) {
        CTweakBarSlot* slot = layout->GetSlot(n, false);
        if (!slot)
            continue;
        // A bar supplied by the host is used as it is, and only m_pBar is set for it. It need not
        // be a wxToolBar, which is why FindToolBarButton checks the type.
        if (slot->m_pCustomBar) {
            slot->m_pBar = slot->m_pCustomBar;
        } else {
            const std::vector<int>* buttons = ToolBarButtons(slot->m_nResId);
            if (!buttons)
                return false;
            auto* bar = new CToolBarPlus(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                         wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
            bar->SetToolBitmapSize(wxSize(16, 16));
            const wxBitmap strip = LoadBitmapResource(slot->m_nResId);
            // Counts pictures, not entries: separators and controls leave the loop before it moves
            // on. In bar129 the back button takes picture 0 and Open Image picture 1, despite the
            // separator between them.
            int picture = 0;
            for (int id : *buttons) {
                if (id == 0) {
                    bar->AddSeparator();
                    continue;
                }
                if (IsControlSlot(id)) {
                    if (!AddControlToBar(bar, id))
                        return false;
                    continue;
                }
                const wxString tip = m_pEditor->m_bToolTips ? TipText(id) : wxString();
                // The check kind is what allows the update-UI handlers to show a button as
                // pressed.
                bar->AddTool(id, wxString(), ButtonPicture(strip, picture++), tip,
                             IsCheckButton(id) ? wxITEM_CHECK : wxITEM_NORMAL);
                // The string's first line becomes the prompt shown in the status bar, looked up
                // under the id the editor maps the command to.
                if (wxToolBarToolBase* tool = bar->FindById(id))
                    tool->SetLongHelp(CommandLine(m_pEditor->MapResourceId(id), 0));
            }
            // Must follow the last added tool, as the toolkit lays out and shows the tools here.
            bar->Realize();
            slot->m_pToolBar = bar;
            slot->m_pBar = bar;
        }
        wxAuiPaneInfo info;
        // Each bar gets a row of its own at the top, in slot order. The name comes from the slot
        // number, so it stays unique even when a slot before it is empty.
        info.Name(wxString::Format("slot%d", n)).ToolbarPane().Top().Row(row++).LeftDockable(false).RightDockable(false);
        // A fixed bar can be neither dragged off nor docked elsewhere; it shows a gripper only
        // when its slot says it sits in a rebar.
        if (!slot->m_bDockable)
            info.Floatable(false).Dockable(false).Gripper(slot->m_bInRebar);
        m_pAui->AddPane(slot->m_pBar, info);
    }
    // Asked once all bars exist. OnUpdateToolCommand uses it to let the zoom-in button stand for
    // both zoom tools when no bar has a zoom-out button.
    m_bHasZoomOut = FindToolBarButton(ID_TWEAK_ZOOM_OUT_TOOL) != nullptr;
    return true;
}

wxString CTweakFrame::TipText(int id) const
{
    // At most 80 characters of the string's second line.
    return CommandLine(m_pEditor ? m_pEditor->MapResourceId(id) : id, 1).Left(80);
}

// Creates the real control for a slot and records its window id under the slot's id in
// m_controlIds. FindToolBarButton and GetBarControl depend on that entry.
bool CTweakFrame::AddControlToBar(wxToolBar* bar, int id)
{
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    switch (id) {
    case ID_TWEAK_INTENT_COMBO: {
        // The frame keeps one combo box of each kind. If a second bar asks for the same one,
        // nothing is added and the bar still counts as built.
        if (m_pIntentCombo)
            return true;
        m_pIntentCombo = new CIDCombo(bar, wxID_ANY);
        m_nIntentComboId = m_pIntentCombo->GetId();
        m_controlIds[id] = m_nIntentComboId;
        m_pIntentCombo->SetFont(font);
        // Must come before the width is worked out, because filling the list sets
        // m_nIntentDropWidth.
        FillIntentCombo();
        // GTK's closed combo box needs room for its button besides the list.
        const int width = std::max({m_nIntentDropWidth, 50, m_pIntentCombo->GetBestSize().x});
        m_pIntentCombo->SetMinSize(wxSize(width, -1));
        m_pIntentCombo->SetSize(width, -1);
        bar->AddControl(m_pIntentCombo);
        return true;
    }
    case ID_TWEAK_IMAGE_PROFILE_COMBO:
    case ID_TWEAK_EDIT_PROFILE_COMBO: {
        // A reference to the member itself, so the assignment below stores the new combo box in
        // the frame and both kinds can share the code.
        CTComboBox*& combo = id == ID_TWEAK_IMAGE_PROFILE_COMBO ? m_pImageProfileCombo : m_pEditProfileCombo;
        if (combo)
            return true;
        combo = new CTComboBox(bar, wxID_ANY, wxCB_READONLY);
        (id == ID_TWEAK_IMAGE_PROFILE_COMBO ? m_nImageProfileComboId : m_nEditProfileComboId) = combo->GetId();
        m_controlIds[id] = combo->GetId();
        combo->SetFont(font);
        combo->SetMinSize(wxSize(200, -1));
        combo->SetSize(200, -1);
        bar->AddControl(combo);
        // The edit-profile list is filled at once. The image-profile list depends on the open
        // image and is filled by RebuildImageProfileCombo.
        if (id == ID_TWEAK_EDIT_PROFILE_COMBO)
            FillEditProfileCombo();
        return true;
    }
    // The remaining control slots are labels, with the slot id also serving as the number of the
    // text.
    default: {
        auto* label = new wxStaticText(bar, wxID_ANY, LoadStringResource(unsigned(id)));
        label->SetFont(font);
        m_controlIds[id] = label->GetId();
        bar->AddControl(label);
        return true;
    }
    }
}

bool CTweakFrame::BuildClient()
{
    m_pSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxSP_LIVE_UPDATE | wxSP_3DSASH | wxSP_NO_XP_THEME);
    // With a minimum of zero the user can drag the sash to an edge and so remove one view. The
    // width test in GetBeforeColumnWidth covers that case too.
    m_pSplitter->SetMinimumPaneSize(0);
    // Both views take half of any change in the window's width.
    m_pSplitter->SetSashGravity(0.5);
    const int caption = m_pEditor->m_nViewCaption;
    m_pBeforeView = new CTweakView(m_pSplitter, m_pDoc, caption);
    m_pAfterView = new CTweakViewMod(m_pSplitter, m_pDoc, caption);
    // Never 0, because the splitter reads a position of 0 as a request to choose the place itself.
    const int half = std::max(GetClientSize().x / 2, 1);
    m_pSplitter->SplitVertically(m_pBeforeView, m_pAfterView, half);
    m_pAui->AddPane(m_pSplitter, wxAuiPaneInfo().Name("views").CenterPane());
    return true;
}

void CTweakFrame::ApplyFirstSplit()
{
    if (!m_pSplitter)
        return;
    // Bit 1 starts without the before view and bit 2 without the after view. If both are set, as
    // in 3, bit 1 is tested first and the after view remains. With neither, both views share the
    // width.
    const std::uint32_t layout = m_pEditor ? m_pEditor->m_nSplitLayout : 0;
    if (layout & 1)
        m_pSplitter->Unsplit(m_pBeforeView);
    else if (layout & 2)
        m_pSplitter->Unsplit(m_pAfterView);
    else if (m_pSplitter->IsSplit())
        m_pSplitter->SetSashPosition(std::max(m_pSplitter->GetClientSize().x / 2, 1));
}

// Zero means the before view is not visible; OnSplit and OnUpdateSplit use it as that test. When
// the splitter isn't split, its first window is the one left over, so the result is the full width
// or 0 depending on which view that is.
int CTweakFrame::GetBeforeColumnWidth() const
{
    if (!m_pSplitter)
        return 0;
    if (m_pSplitter->IsSplit())
        return m_pSplitter->GetSashPosition();
    return m_pSplitter->GetWindow1() == m_pBeforeView ? m_pSplitter->GetClientSize().x : 0;
}

wxToolBar* CTweakFrame::FindToolBarButton(int id, int* index) const
{
    // Set first, so the caller gets -1 on each path that finds nothing.
    if (index)
        *index = -1;
    CTweakBarLayout* layout = m_pEditor ? m_pEditor->m_pBarLayout : nullptr;
    if (!layout)
        return nullptr;
    // Window ids stay below the toolkit's limit: a control in a button slot
    // has one of its own.
    const auto control = m_controlIds.find(id);
    const int toolId = control == m_controlIds.end() ? id : control->second;
    for (int n = 0; n < layout->GetSlotCount(); ++n) {
        CTweakBarSlot* slot = layout->GetSlot(n, false);
        // Empty slots and host bars that are not tool bars both give null here and are passed
        // over.
        auto* bar = slot ? dynamic_cast<wxToolBar*>(slot->m_pBar) : nullptr;
        if (!bar)
            continue;
        // The search uses the control's real window id when the slot holds one, since the bar
        // knows it by that id and not by the slot's.
        const int pos = bar->GetToolPos(toolId);
        if (pos != wxNOT_FOUND) {
            if (index)
                *index = pos;
            return bar;
        }
    }
    return nullptr;
}

// Null when no bar holds that slot. The search is limited to this frame, so a window with the same
// id in another frame isn't returned.
wxWindow* CTweakFrame::GetBarControl(int id) const
{
    const auto it = m_controlIds.find(id);
    return it == m_controlIds.end() ? nullptr : wxWindow::FindWindowById(it->second, this);
}

// ---- pointer tools ---------------------------------------------------------------------

void CTweakFrame::SetCursorMode(int tool)
{
    m_cursorMode = tool;
    if (m_pBeforeView)
        m_pBeforeView->UpdateCursor();
    if (m_pAfterView)
        m_pAfterView->UpdateCursor();
}

// The document's answer takes precedence, since it can differ from the button choice in m_toolMode
// while a modifier key is held. Without a document the button choice stands.
int CTweakFrame::EffectiveTool()
{
    return m_pDoc ? m_pDoc->GetToolMode() : m_toolMode;
}

void CTweakFrame::OnToolCommand(wxCommandEvent& event)
{
    int tool = 0;
    switch (event.GetId()) {
    case ID_TWEAK_GRABBER:
        tool = 1;
        break;
    case ID_TWEAK_ZOOM_IN_TOOL:
        tool = 2;
        break;
    case ID_TWEAK_ZOOM_OUT_TOOL:
        tool = 3;
        break;
    default:
        tool = 4;
        break;
    }
    // Compared with the button choice, not the tool in force. Pressing the grabber goes from 0 to
    // 1, pressing it again goes back to 0, and pressing zoom-in instead goes from 1 to 2.
    m_toolMode = m_toolMode == tool ? 0 : tool;
    // The result isn't needed; the call asks the document for its mode at once and not at the next
    // idle event.
    EffectiveTool();
}

void CTweakFrame::OnUpdateToolCommand(wxUpdateUIEvent& event)
{
    const int tool = EffectiveTool();
    switch (event.GetId()) {
    case ID_TWEAK_GRABBER:
        event.Check(tool == 1);
        break;
    case ID_TWEAK_ZOOM_IN_TOOL:
        // Without a zoom-out button the zoom-in button stays pressed for tool 3 too, so the user
        // still sees that a zoom tool is active.
        event.Check(tool == 2 || (tool == 3 && !m_bHasZoomOut));
        break;
    case ID_TWEAK_ZOOM_OUT_TOOL:
        event.Check(tool == 3);
        break;
    default:
        event.Check(tool == 4);
        break;
    }
}

void CTweakFrame::OnImagePointPicked(CTweakDoc*, int x, int y, int click)
{
    // Pixel info follows each reported point, but only while it is visible. The two editing
    // windows get points from clicks alone, and get them even when hidden.
    CTweakToolWindow* info = m_pTools[kWinColorInfo];
    if (info && info->IsShown())
        info->PickAt(x, y);
    if (click) {
        if (CTweakToolWindow* w = m_pTools[kWinFineTune])
            w->PickAt(x, y);
        if (CTweakToolWindow* w = m_pTools[kWinSelective])
            w->PickAt(x, y);
    }
}

// ---- tool-window commands --------------------------------------------------------------

namespace {

// Turns a command id into an index for m_pTools. Callers must check for -1, which stands for a
// command without a window here, before they index the array.
int ToolWindowOfCommand(int id)
{
    switch (id) {
    case ID_TWEAK_CURVES:
        return kWinCurves;
    case ID_TWEAK_COLOR_BALANCE:
        return kWinBalance;
    case ID_TWEAK_TONE:
        return kWinTone;
    case ID_TWEAK_COLOR_ADJUST:
        return kWinEditingTools;
    case ID_TWEAK_INPUT_CURVES:
        return kWinInLut;
    case ID_TWEAK_OUTPUT_CURVES:
        return kWinOutLut;
    case ID_TWEAK_BOTH_INPUT_CURVES:
        return kWinBothInLut;
    case ID_TWEAK_BOTH_OUTPUT_CURVES:
        return kWinBothOutLut;
    default:
        return -1;
    }
}

} // namespace

void CTweakFrame::ShowToolWindow(CTweakToolWindow* window)
{
    if (!window)
        return;
    // A minimised window is restored first, as showing it alone would leave it minimised. The
    // position is checked last, once the window has its normal size again.
    if (window->IsIconized())
        window->Iconize(false);
    window->Show();
    KeepWindowOnScreen(window);
}

void CTweakFrame::ToggleToolWindow(int which, int query)
{
    CTweakToolWindow* window = which >= 0 ? m_pTools[which] : nullptr;
    if (!window)
        return;
    // Closing asks neither the host nor CanStartTool; those checks apply to opening only. Close
    // goes through the window's own close handling, unlike Hide.
    if (window->IsShown()) {
        window->Close();
        return;
    }
    if (query) {
        // Starts as yes, so the host refuses only by handling the query and setting the answer to
        // 0. A query number of 0 means the command opens without asking.
        int answer = 1;
        if (m_pEditor && m_pEditor->QueryHost(query, nullptr, &answer) && answer == 0)
            return;
    }
    if (!CanStartTool())
        return;
    ShowToolWindow(window);
}

void CTweakFrame::OnToolWindowCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    // Only the single input and output curve commands put a question to the host; the other
    // commands in this group pass 0.
    const int query = id == ID_TWEAK_INPUT_CURVES    ? kTweakQueryInputCurves
                      : id == ID_TWEAK_OUTPUT_CURVES ? kTweakQueryOutputCurves
                                                     : 0;
    ToggleToolWindow(ToolWindowOfCommand(id), query);
}

void CTweakFrame::OnUpdateToolWindowCommand(wxUpdateUIEvent& event)
{
    const int which = ToolWindowOfCommand(event.GetId());
    CTweakToolWindow* window = which >= 0 ? m_pTools[which] : nullptr;
    // The check mark depends on the enabled state too, so a disabled button never looks pressed
    // even if its window is still up.
    const bool enable = window && IsFineTuneHidden();
    event.Enable(enable);
    event.Check(enable && window->IsShown());
}

// Follows the same steps as ToggleToolWindow, with one more before the window opens: the pointer
// tool changes.
void CTweakFrame::OnSelectiveEdit(wxCommandEvent&)
{
    CTweakToolWindow* window = m_pTools[kWinSelective];
    if (!window)
        return;
    if (window->IsShown()) {
        window->Close();
        return;
    }
    int answer = 1;
    if (m_pEditor && m_pEditor->QueryHost(kTweakQuerySelectiveEdit, nullptr, &answer) && answer == 0)
        return;
    if (!CanStartTool())
        return;
    // Switches to the colour picker, tool 4, if a bar offers it, so a click in the image can
    // supply a colour to the window. It comes after both refusals, so a refused command leaves the
    // pointer tool as it was.
    if (FindToolBarButton(ID_TWEAK_PICK_COLOR))
        m_toolMode = 4;
    ShowToolWindow(window);
}

void CTweakFrame::OnUpdateSelectiveEdit(wxUpdateUIEvent& event)
{
    CTweakToolWindow* window = m_pTools[kWinSelective];
    const bool enable = m_pEditor && m_pEditor->m_bSelectiveEdit && window && IsFineTuneHidden();
    event.Enable(enable);
    event.Check(enable && window->IsShown());
}

void CTweakFrame::OnFineTune(wxCommandEvent&)
{
    CTweakToolWindow* window = m_pTools[kWinFineTune];
    if (window && window->IsShown()) {
        window->Close();
        return;
    }
    OpenFineTune();
}

void CTweakFrame::OnUpdateFineTune(wxUpdateUIEvent& event)
{
    // A host without fine tuning gets a disabled command whether or not the window exists. If the
    // feature is on but the window is missing, the state is left untouched.
    if (!m_pEditor || !m_pEditor->m_bFineTune) {
        event.Enable(false);
        return;
    }
    CTweakToolWindow* window = m_pTools[kWinFineTune];
    if (!window)
        return;
    event.Check(window->IsShown());
    // Enabled for ordinary profiles, and for links only when the editor allows fine tuning them.
    event.Enable(!(m_pDoc && m_pDoc->IsLink()) || m_pEditor->m_bFineTuneLinks);
}

void CTweakFrame::OnPixelInfo(wxCommandEvent&)
{
    // Created on first use if Create did not make it, so the pointer read below is valid once this
    // test is passed.
    if (!m_pTools[kWinColorInfo] && !CreateToolWindow(kWinColorInfo))
        return;
    CTweakToolWindow* window = m_pTools[kWinColorInfo];
    if (window->IsShown()) {
        window->Hide();
        return;
    }
    // The contents are brought up to date before the window appears, as points are not passed to
    // it while it's hidden.
    window->Reload(true);
    ShowToolWindow(window);
}

void CTweakFrame::OnUpdatePixelInfo(wxUpdateUIEvent& event)
{
    event.Check(m_pTools[kWinColorInfo] && m_pTools[kWinColorInfo]->IsShown());
}

void CTweakFrame::OnWhitePoint(wxCommandEvent&)
{
    if (!m_pTools[kWinWhitePoint] && !CreateToolWindow(kWinWhitePoint))
        return;
    // Runs as a modal dialog, so the command returns only when the user has finished with it.
    m_pTools[kWinWhitePoint]->RunModal();
}

void CTweakFrame::OnUpdateWhitePoint(wxUpdateUIEvent& event)
{
    if (m_pTools[kWinWhitePoint])
        event.Enable(!(m_pDoc && m_pDoc->IsLink()));
}

// ---- Split, the view commands and the menus ----------------------------------------------

void CTweakFrame::OnSplit(wxCommandEvent&)
{
    if (!m_pSplitter)
        return;
    const int total = m_pSplitter->GetClientSize().x;
    // The before view is visible, so the command removes it. If it fills the client alone, the
    // splitter must first be split again, because Unsplit works only on a split window; the after
    // view is then what remains.
    if (GetBeforeColumnWidth() > 0) {
        if (!m_pSplitter->IsSplit())
            m_pSplitter->SplitVertically(m_pBeforeView, m_pAfterView, total / 2);
        m_pSplitter->Unsplit(m_pBeforeView);
    } else {
        // A splitter can still count as split with its sash at 0. It is collapsed first, since
        // SplitVertically does nothing on a window that is already split.
        if (m_pSplitter->IsSplit())
            m_pSplitter->Unsplit(m_pBeforeView);
        // Unsplit hides the view it removes, so both are shown again before they are put side by
        // side.
        m_pBeforeView->Show();
        m_pAfterView->Show();
        m_pSplitter->SplitVertically(m_pBeforeView, m_pAfterView, std::max(total / 2, 1));
    }
    // Applies the new sizes now instead of waiting for the splitter's idle handling.
    m_pSplitter->UpdateSize();
}

void CTweakFrame::OnUpdateSplit(wxUpdateUIEvent& event)
{
    event.Enable(m_pSplitter != nullptr);
    event.Check(GetBeforeColumnWidth() > 0);
}

void CTweakFrame::OnViewCommand(wxCommandEvent& event)
{
    // The command goes to the active view. If there is none, the after view takes it when visible,
    // otherwise the before view.
    CTweakView* view = CTweakView::GetActiveView(m_pDoc);
    if (!view)
        view = m_pAfterView && m_pAfterView->IsShown() ? m_pAfterView : m_pBeforeView;
    if (view)
        view->DoViewCommand(event.GetId());
}

void CTweakFrame::OnViewStatusBar(wxCommandEvent&)
{
    if (!m_pStatusBar)
        return;
    m_pStatusBar->Show(!m_pStatusBar->IsShown());
    // Makes the frame lay itself out again, so the client area takes over or gives back the bar's
    // space.
    SendSizeEvent();
}

void CTweakFrame::OnUpdateViewStatusBar(wxUpdateUIEvent& event)
{
    event.Check(m_pStatusBar && m_pStatusBar->IsShown());
}

void CTweakFrame::TrackMenu(int resId, const wxPoint& clientPoint)
{
    wxMenu* menu = LoadTweakMenu(resId);
    if (!menu)
        return;
    // The two members describe the menu only while it's on screen. PopupMenu returns after the
    // menu has closed, and the pointer is cleared before the menu is deleted so that nothing can
    // reach it afterwards.
    m_nShownMenu = resId;
    m_pShownMenu = menu;
    PopupMenu(menu, clientPoint);
    m_pShownMenu = nullptr;
    m_nShownMenu = 0;
    delete menu;
}

void CTweakFrame::OnContextMenu(wxContextMenuEvent& event)
{
    wxPoint at = event.GetPosition();
    // A menu opened from the keyboard carries no position, so the mouse position is used. Both are
    // screen coordinates, which PopupMenu needs converted to the frame's own.
    at = at == wxDefaultPosition ? wxGetMousePosition() : at;
    TrackMenu(710, ScreenToClient(at));
}

void CTweakFrame::OnStatusBarClick(wxMouseEvent& event)
{
    // Lets the status bar go on with its own handling of the click, whichever way this method
    // returns.
    event.Skip();
    const int pane = FindPane(ID_TWEAK_ZOOM_PANE);
    if (pane < 0 || !m_bZoomPaneEnabled)
        return;
    wxRect rect;
    if (!m_pStatusBar->GetFieldRect(pane, rect) || !rect.Contains(event.GetPosition()))
        return;
    // The event's position is relative to the status bar, while TrackMenu expects one relative to
    // the frame, so it goes by way of the screen. It is copied into the deferred call because the
    // event is gone by then.
    const wxPoint at = ScreenToClient(m_pStatusBar->ClientToScreen(event.GetPosition()));
    // Out of the click's own handling, so the status bar has let the mouse go.
    CallAfter([this, at] { TrackMenu(728, at); });
}

// ---- Open Image --------------------------------------------------------------------------

void CTweakFrame::OnOpenImage(wxCommandEvent&)
{
    if (!m_pDoc || !m_pEditor)
        return;
    // Leaving the current image may need saving, so the question comes before the file dialog and
    // a refusal ends the command.
    if (m_pEditor->m_bPromptSaveImage && !PromptSaveBeforeLeaving(false, true))
        return;
    const wxString folder = m_pEditor->GetFolderSetting("OpenImageDir", true);
    wxString filter;
    AppendTiffFilter(filter);
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    // Kept in a named variable because the dialog is given a bare pointer to its text, which must
    // stay valid as long as the dialog does.
    const std::string filterText = filter.ToStdString(wxConvUTF8);
    CFileDialog dialog(TRUE, "tif", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filterText.c_str(), this);
    dialog.m_ofn.initialDir = folder.ToStdString(wxConvUTF8);
    dialog.m_ofn.title = LoadStringResource(5549).ToStdString(wxConvUTF8);
    if (dialog.DoModal() != IDOK)
        return;
    // The folder is remembered as soon as a file is chosen, even if that file is then rejected or
    // the profile choice is cancelled.
    m_pEditor->WriteSetting("OpenImageDir", wxString::FromUTF8(dialog.GetFolderPath()));
    const std::string path = dialog.GetPathName();

    std::uint32_t colorSpace = 0;
    int error = 0;
    // Reading the colour space also tests the file. A failure ends here with a message, before the
    // document is asked to open anything.
    if (!GetTiffColorSpace(path.c_str(), &colorSpace, &error)) {
        AppMessageBox(this, MB_OK | MB_ICONWARNING, 5529, path.c_str());
        return;
    }
    wxString embedded;
    // Lab images skip the search for an embedded profile, so embedded stays empty for them. It
    // also stays empty when no temporary path is available or nothing could be extracted.
    if (colorSpace != CmsSignature::Lab) {
        CTweakWaitCursor wait;
        const wxString temp = GetEmbeddedProfilePath(true);
        const std::string format = LoadStringResource(5570).ToStdString(wxConvUTF8);
        if (!temp.empty() &&
            ExtractEmbeddedProfile(path.c_str(), temp.ToStdString(wxConvUTF8).c_str(), format.c_str(), 1))
            embedded = temp;
    }
    wxString imageProfile, editProfile;
    // The last point at which the command can stop before the image changes; the profiles chosen
    // here are applied once the image is open.
    if (!ChooseImageProfiles(colorSpace, embedded, &imageProfile, &editProfile))
        return;
    CTweakWaitCursor wait;
    // The level returned has to go back to EndProgress, so that exactly the step begun here is
    // ended.
    const int level = BeginProgress(0);
    m_pDoc->OpenImage(path.c_str());
    EndProgress(level);
    UpdateZoomPane();
    // Comes after OpenImage so that the chosen profiles are applied to the new image and not to
    // the previous one.
    ApplyImageProfiles(imageProfile, editProfile);
}

// ---- the combo boxes ---------------------------------------------------------------------

void CTweakFrame::FillIntentCombo()
{
    if (!m_pIntentCombo)
        return;
    m_pIntentCombo->Clear();
    // The second argument is the intent stored with the row, and it differs from the row number:
    // the second row carries 2 and the third 1. Code must therefore select and read by item data,
    // not by position.
    m_pIntentCombo->AddStringResource(5532, 0);
    m_pIntentCombo->AddStringResource(5533, 2);
    m_pIntentCombo->AddStringResource(5534, 1);
    m_pIntentCombo->SetSelection(0);
    int widest = 0;
    wxClientDC dc(m_pIntentCombo);
    dc.SetFont(m_pIntentCombo->GetFont());
    for (unsigned i = 0; i < m_pIntentCombo->GetCount(); ++i)
        widest = std::max(widest, dc.GetTextExtent(m_pIntentCombo->GetString(i)).GetWidth());
    // The list needs room for its widest text, a vertical scroll bar and 2 spare pixels: a text 90
    // wide and a scroll bar of 16 give 108.
    m_nIntentDropWidth = widest + wxSystemSettings::GetMetric(wxSYS_VTHUMB_Y, m_pIntentCombo) + 2;
}

void CTweakFrame::SyncIntentCombo(bool refreshTools)
{
    if (!m_pDoc)
        return;
    if (m_pIntentCombo) {
        // The row is found by its stored intent. A link allows no choice of intent here, so the
        // box is disabled for it.
        m_pIntentCombo->SelectItemData(m_pDoc->GetRenderingIntent());
        m_pIntentCombo->Enable(!m_pDoc->IsLink());
    }
    if (refreshTools)
        RefreshToolWindows(false);
}

bool CTweakFrame::IsImageInProfileSpace()
{
    // True for a link whose edit colour space equals that of the open image. The image-profile box
    // then has nothing to choose and shows its "none" entry.
    return m_pDoc && m_pDoc->IsLink() && m_pDoc->GetImage() &&
           m_pDoc->GetEditColorSpace() == m_pDoc->GetImageColorSpace();
}

void CTweakFrame::RefreshImageProfileCombo(bool rebuild)
{
    if (rebuild)
        RebuildImageProfileCombo();
}

// Adds or removes the "none" entry to suit the current image and link. Besides the entry it sets
// the box's enabled state, on which RebuildImageProfileCombo relies.
void CTweakFrame::UpdateNoneItem()
{
    CTComboBox* combo = m_pImageProfileCombo;
    if (!combo)
        return;
    const int none = combo->FindTag(kTweakNoImageProfileTag, true);
    if (IsImageInProfileSpace()) {
        int at = none;
        // An existing entry is reused, so repeated calls don't pile up duplicates; a new one goes
        // to the top of the list.
        if (at < 0)
            at = combo->InsertTaggedString(0, LoadStringResource(5615).ToStdString(wxConvUTF8).c_str(),
                                           kTweakNoImageProfileTag);
        combo->SetSelection(at);
        combo->Disable();
        combo->Refresh();
        return;
    }
    if (none >= 0)
        combo->Delete(unsigned(none));
    combo->Enable();
}

// Starts from an empty list and settles the special cases first: no image gives an empty, disabled
// box, and a Lab image a single fixed text. Only an image that needs a profile gets the list of
// matching ones.
void CTweakFrame::RebuildImageProfileCombo()
{
    CTComboBox* combo = m_pImageProfileCombo;
    if (!combo || !m_pDoc)
        return;
    combo->Clear();
    if (!m_pDoc->GetImage()) {
        combo->Disable();
        combo->Refresh();
        return;
    }
    const std::uint32_t space = m_pDoc->GetImageColorSpace();
    if (space == CmsSignature::Lab) {
        combo->Disable();
        combo->SetSelection(combo->Append(LoadStringResource(5571)));
        combo->Refresh();
        return;
    }
    // This also enables the box again after an earlier image, or the lack of one, had disabled it.
    UpdateNoneItem();
    if (IsImageInProfileSpace())
        return;
    // The unset fields start at zero; presentFields names the two that take part in the match. The
    // device class is filled in for each pass of the loop.
    ProfileSearchCriteria criteria{};
    criteria.colorSpace = space;
    criteria.presentFields = CmsSearchBits::DeviceClass | CmsSearchBits::ColorSpace;
    const std::string folder = m_pEditor ? m_pEditor->m_strProfileFolder.ToStdString(wxConvUTF8) : std::string();
    // One search per device class, adding to the same list, so scanner profiles are searched for
    // first, then printer and monitor profiles.
    for (std::uint32_t deviceClass : {CmsSignature::Scanner, CmsSignature::Printer, CmsSignature::Monitor}) {
        criteria.deviceClass = deviceClass;
        FillProfileCombo(*combo, criteria, folder);
    }
    // The image's own profile is preferred and the opened profile stands in for it. It is added to
    // the list before being selected, as the folder search may not have found it; a negative index
    // leaves the box without a new selection.
    ICmsProfileObject* source = m_pDoc->GetProfileSlot(CTweakDoc::kSlotImage);
    if (!source)
        source = m_pDoc->GetProfileSlot(CTweakDoc::kSlotOpened);
    std::string path;
    if (source && SUCCEEDED(GetProfileFilePath(path, source))) {
        const int at = AddProfileToCombo(*combo, path.c_str());
        if (at >= 0)
            combo->SetSelection(at);
    }
    combo->Refresh();
}

void CTweakFrame::OnRenderingIntentSelected()
{
    if (!m_pDoc || !m_pIntentCombo || !m_pEditor)
        return;
    const int intent = int(m_pIntentCombo->GetSelectedItemData());
    // Choosing the intent already in force does nothing, so the user isn't asked to save for no
    // change.
    if (intent == m_pDoc->GetRenderingIntent())
        return;
    // The questions apply only when an image is open and a profile is being edited. One path
    // offers to save and then reverts the profile, the other offers to apply the pending edits.
    // Refusing either puts the box back to the document's intent, so it never shows one that
    // wasn't taken.
    if (m_pDoc->HasEditProfile() && m_pDoc->GetImage()) {
        if (m_pEditor->m_bPromptSaveImage) {
            if (!PromptSaveBeforeLeaving(false, true)) {
                m_pIntentCombo->SelectItemData(m_pDoc->GetRenderingIntent());
                return;
            }
            if (m_pDoc->RevertProfile() < 0)
                AppMessageBox(this, MB_OK | MB_ICONWARNING, 5569);
        } else if (PromptApplyPendingEdits(5547, MB_YESNOCANCEL | MB_ICONQUESTION) == kTweakIdCancel) {
            m_pIntentCombo->SelectItemData(m_pDoc->GetRenderingIntent());
            return;
        }
    }
    // The document gets the new intent before the tool windows reload and the preview is updated,
    // as both take their state from it.
    m_pDoc->SetRenderingIntent(intent);
    ConfirmFineTuneWarning(true, 0);
    RefreshToolWindows(false);
    m_pDoc->UpdatePreview();
}

void CTweakFrame::OnImageProfileSelected()
{
    if (!m_pDoc || !m_pImageProfileCombo)
        return;
    wxString tag = m_pImageProfileCombo->GetSelectedTag();
    // The "none" entry's tag is a marker and not a path. It is turned into an empty string, which
    // is how SetImageProfile is told to use no profile.
    if (tag == kTweakNoImageProfileTag)
        tag.clear();
    const HRESULT result = m_pDoc->SetImageProfile(tag.ToStdString(wxConvUTF8).c_str());
    // The list is rebuilt after a plain success or when no profile was chosen, so the selection
    // shows what the document now holds.
    if (result == 0 || tag.empty())
        RebuildImageProfileCombo();
    m_pDoc->UpdatePreview();
}

void CTweakFrame::OnEditProfileSelected()
{
    if (!m_pEditProfileCombo)
        return;
    const wxString tag = m_pEditProfileCombo->GetSelectedTag();
    // The box already shows the new choice while the document still has the old profile. Each way
    // out without a new profile, whether refusal, cancelled prompt or failed opening, therefore
    // selects the current one again.
    if (!PromptSaveBeforeLeaving(true, true)) {
        SelectEditProfileInCombo();
        return;
    }
    wxString path = tag;
    // This entry's tag is a command to ask for a file, so the path comes from the prompt instead
    // of the tag.
    if (tag == kTweakLoadProfileTag) {
        path = PromptForProfile();
        if (path.empty()) {
            SelectEditProfileInCombo();
            return;
        }
    }
    if (!OpenProfile(path))
        SelectEditProfileInCombo();
}

// ---- refresh operations ------------------------------------------------------------------

void CTweakFrame::RefreshAll()
{
    UpdateViewTitles();
    SelectEditProfileInCombo();
    RefreshToolWindows(true);
}

// Brings the existing tool windows in line with the document. The reset flag is passed on to the
// curve, fine-tune and selective windows; the tone and balance pages are always reloaded without
// it, and pixel info is reloaded only with it.
void CTweakFrame::RefreshToolWindows(bool reset)
{
    CTweakToolWindow* fine = m_pTools[kWinFineTune];
    const bool link = m_pDoc && m_pDoc->IsLink();
    if (fine && fine->IsShown() && link)
        fine->Hide();
    if (m_pTools[kWinCurves])
        m_pTools[kWinCurves]->Reload(reset);
    if (CTweakToolWindow* tone = GetTonePage())
        tone->Reload(false);
    for (int which : {int(kWinInLut), int(kWinBothInLut), int(kWinOutLut), int(kWinBothOutLut)})
        if (m_pTools[which])
            m_pTools[which]->Reload(reset);
    // For a link, fine tuning is reloaded only if the editor allows it there.
    if (fine && (!link || (m_pEditor && m_pEditor->m_bFineTuneLinks)))
        fine->Reload(reset);
    if (m_pTools[kWinSelective])
        m_pTools[kWinSelective]->Reload(reset);
    if (CTweakToolWindow* balance = GetColorBalancePage())
        balance->Reload(false);
    if (reset && m_pTools[kWinColorInfo])
        m_pTools[kWinColorInfo]->Reload(true);
}

// Builds the caption from image name, colour space and profile description, then shares the same
// three texts with the views and the host. Without an image the first two are empty.
void CTweakFrame::UpdateFrameTitle()
{
    if (!m_pDoc || !m_pEditor)
        return;
    wxString name;
    if (m_pDoc->GetImage())
        name = wxFileName(m_pDoc->GetFilename()).GetFullName();
    wxString space;
    if (m_pDoc->GetImage()) {
        switch (m_pDoc->GetImageColorSpace()) {
        case CmsSignature::CMYK:
            space = LoadStringResource(5538);
            break;
        case CmsSignature::Lab:
            space = LoadStringResource(5535);
            break;
        case CmsSignature::RGB:
            space = LoadStringResource(5537);
            break;
        // Other colour spaces leave the text empty, so the caption shows an empty pair of
        // brackets.
        default:
            break;
        }
    }
    wxString description;
    if (ICmsProfileObject* profile = m_pDoc->GetProfileSlot(CTweakDoc::kSlotOpened)) {
        std::string text;
        GetProfileDescription(text, profile, nullptr);
        description = wxString::FromUTF8(text);
    }
    // "%1(%2) - %3": the class library's numbered inserts.
    wxString caption = LoadStringResource(5543);
    // The inserts are first turned into control characters, so text put in can't be mistaken for
    // another insert. For an image named "a%3.tif", replacing directly would later put the profile
    // description inside the file name.
    caption.Replace("%1", "\x01");
    caption.Replace("%2", "\x02");
    caption.Replace("%3", "\x03");
    caption.Replace("\x01", name);
    caption.Replace("\x02", space);
    caption.Replace("\x03", description);
    SetTitle(caption);
    // Records what this title was made from. OnIdleKeys compares the pair with the document and
    // calls this method again only when one of them differs.
    m_titleImagePath = m_pDoc->GetImage() ? m_pDoc->GetFilename() : wxString();
    m_pTitleProfile = m_pDoc->GetProfileSlot(CTweakDoc::kSlotOpened);
    // Filled before the views are updated, because they are given a pointer to this record.
    m_pEditor->m_titles.m_strImageName = name;
    m_pEditor->m_titles.m_strColorSpace = space;
    m_pEditor->m_titles.m_strProfileDescription = description;
    m_pDoc->UpdateViews(kHintTitles, &m_pEditor->m_titles);
    m_pEditor->NotifyHost(101, 0);
}

// ---- closing ---------------------------------------------------------------------------

void CTweakFrame::OnCloseWindow(wxCloseEvent& event)
{
    // A forced close can't be refused, so it skips both questions. Otherwise the host is asked
    // first and the user second, and either can keep the frame open.
    if (event.CanVeto()) {
        int answer = 1;
        if (m_pEditor && m_pEditor->QueryHost(kTweakQueryClose, nullptr, &answer) && answer == 0) {
            event.Veto();
            return;
        }
        if (!PromptSaveBeforeLeaving(true, true)) {
            event.Veto();
            return;
        }
    }
    if (m_pEditor)
        m_pEditor->OnFrameClose();
    // The toolkit deletes the frame later, once pending events are done, so the destructor's
    // saving and clean-up run after the editor has heard of the close.
    Destroy();
}

// An ordinary Close, so it passes through OnCloseWindow and can be refused there.
void CTweakFrame::OnExit(wxCommandEvent&) { Close(); }

void CTweakFrame::OnEmpty(wxCommandEvent&) {}

void CTweakFrame::OnHelp(wxCommandEvent&)
{
    // The program's help, at the frame's context.
    wxCommandEvent help(wxEVT_MENU, ID_TWEAK_HELP);
    // The frame's resource number travels in the event as the help context.
    help.SetInt(m_pEditor ? m_pEditor->m_nFrameResId : 0);
    // Sent straight to the application object, not back through the frame, so this handler isn't
    // entered again by its own event.
    if (wxTheApp)
        wxTheApp->SafelyProcessEvent(help);
}

void CTweakFrame::OnIconize(wxIconizeEvent& event)
{
    // Without an editor there is no host to ask, so only the default handling runs.
    if (!m_pEditor) {
        event.Skip();
        return;
    }
    TweakSysCommand command;
    command.command = event.IsIconized() ? kTweakSysMinimize : kTweakSysRestore;
    int answer = 1;
    if (m_pEditor->QueryHost(kTweakQuerySysCommand, &command, &answer) && answer == 0)
        return; // the window manager's minimise stays; nothing else follows it
    // What the system does for an owner window: its tool windows go and come
    // with it.
    if (event.IsIconized())
        HideToolWindows();
    else
        ShowToolWindows();
    event.Skip();
}

void CTweakFrame::OnIdleKeys(wxIdleEvent& event)
{
    // Idle handling must go on to the toolkit, which does work of its own there.
    event.Skip();
    // The modifier keys change the tool in force without a mouse move.
    if (m_pDoc)
        m_pDoc->GetToolMode();
    // A new image or profile gives a new title.
    if (m_pDoc && ((m_pDoc->GetImage() ? m_pDoc->GetFilename() : wxString()) != m_titleImagePath ||
                   m_pDoc->GetProfileSlot(CTweakDoc::kSlotOpened) != m_pTitleProfile))
        UpdateFrameTitle();
    // The panes are refreshed on each idle event, since zoom and lock keys can change without a
    // command reaching the frame.
    UpdateZoomPane();
    UpdateLockPanes();
}
