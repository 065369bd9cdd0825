/*
 * Builds the main window and carries out its commands. Create makes the document first, then the
 * menu, tool bar, status bar and the two nested splitters with their panes, and finally binds the
 * events and starts an empty session. Menu and tool bar commands meet in OnCommand, which hands
 * them to the list, the application or the session methods. Commands that replace the session
 * first go through SaveModified, and both ways of opening a file end in OpenSession. The document
 * holds the session path, which changes only once a load or a save has succeeded.
 */
#include "viewer/app/MainFrame.h"

#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/DlgPreferences.h"
#include "viewer/app/InfoView.h"
#include "viewer/app/PageInspector.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/ViewerEdition.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

namespace {

// Holds the entries File1 to File4, read by LoadRecentFiles and written by SaveRecentFiles.
constexpr const char* kRecentSection = "Recent File List";
// "Delta E: %.2f"; only the earlier edition's table has it.
constexpr unsigned IDS_STATUS_DELTA_E = 7035;

// The offset counts from IDS_MENU_FIRST, so the strings must stay in the order of the numbers
// MakeMenu passes, 0 to 15.
wxString MenuText(unsigned offset) { return LoadStringResource(IDS_MENU_FIRST + offset); }

// Field n (0-based) of the document template string.
wxString TemplateField(int n)
{
    // The zero escape character turns off wxSplit's backslash handling, so a backslash in the
    // resource stays ordinary text.
    wxArrayString fields = wxSplit(LoadStringResource(IDS_DOC_TEMPLATE), '\n', 0);
    return n < int(fields.size()) ? fields[std::size_t(n)] : wxString();
}

// The prompt (before the line break) or the tip (after it) of a command.
wxString CommandText(int id, bool tip)
{
    const wxString text = LoadStringResource(unsigned(id));
    const int nl = text.Find('\n');
    // Text without a line break is all prompt, and its tip is empty.
    if (nl == wxNOT_FOUND)
        return tip ? wxString() : text;
    // "Open a file\nOpen" has its break at 11: the prompt is the first 11 characters, the tip
    // starts at 12.
    return tip ? text.Mid(std::size_t(nl) + 1) : text.Left(std::size_t(nl));
}

// The session files' extension with its dot (".qvd", ".tzpw").
wxString SessionExtension() { return TemplateField(4); }

// Shared by the open and save dialogs, so both offer the same choices.
wxString SessionFilter()
{
    // "Solidscope Files (*.qvd)" with its pattern, then every file.
    wxString filter;
    // An extension of ".qvd" gives the pattern "*.qvd".
    AppendFilter(filter, TemplateField(3), "*" + SessionExtension());
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    return filter;
}

} // namespace

// Defaulted here and not in the header, where CTessmarDoc is only declared: the unique_ptr member
// needs the complete type.
CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame()
{
    SaveRecentFiles();
}

// Returns false when the native window cannot be made; the document and pane pointers are then
// still null.
bool CMainFrame::Create()
{
    if (!wxFrame::Create(nullptr, wxID_ANY, TemplateField(0), wxPoint(10, 10), wxSize(695, 615),
                         wxDEFAULT_FRAME_STYLE, "QuarelSolidscope"))
        return false;
    SetMinSize(wxSize(695, 615));
    // Made before the panes, which are given this frame and can reach the document through it.
    m_document = std::make_unique<CTessmarDoc>(this);
    MakeMenu();
    MakeToolBar();
    wxStatusBar* status = CreateStatusBar(5);
    // The -1 pane takes whatever width the four fixed panes leave. Pane 0 shows the command
    // prompts, pane 1 the colour difference.
    const int widths[] = {-1, 75, 60, 60, 60};
    status->SetStatusWidths(5, widths);
    SetStatusBarPane(0);

    // Each pane's parent must be the splitter that shows it: the inspector hangs on the outer one,
    // the list and the information pane on the inner one, which is itself the outer one's top
    // half.
    m_wndSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                         wxSP_3D | wxSP_LIVE_UPDATE, "OuterSplitter");
    m_wndSplitter->SetMinimumPaneSize(10);
    m_wndSplitter2 = new wxSplitterWindow(m_wndSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxSP_3D | wxSP_LIVE_UPDATE, "InnerSplitter");
    m_wndSplitter2->SetMinimumPaneSize(10);
    m_pInspector = new CTessmarView(m_wndSplitter, this);
    m_pObjectList = new CObjectListView(m_wndSplitter2, this);
    m_pInfoView = new CInfoView(m_wndSplitter2, this);
    m_wndSplitter2->SplitVertically(m_pObjectList, m_pInfoView);
    m_wndSplitter->SplitHorizontally(m_wndSplitter2, m_pInspector);
    LayoutPanes();
    m_pObjectList->OnInitialUpdate();
    m_pInfoView->OnInitialUpdate();
    // Files dropped anywhere on the window join the list (in the earlier
    // edition only those dropped on the list itself).
    if (ViewerEdition().frameAcceptsDrops)
        SetDropTarget(m_pObjectList->MakeDropTarget());
    TrackPlacement();

    LoadRecentFiles();
    Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
    Bind(wxEVT_TOOL, &CMainFrame::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this, WxId(ID_REMOVE_ITEM));
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    // Comes last because a new document may update the views, which have to exist by then.
    m_document->OnNewDocument();
    return true;
}

void CMainFrame::LayoutPanes()
{
    // A client area of 695 by 600 puts the outer sash at 150 and the inner one at 463. The width
    // is multiplied before it is divided, as 2 / 3 alone is 0 in integers.
    const wxSize client = GetClientSize();
    m_wndSplitter->SetSize(client);
    m_wndSplitter->SetSashPosition(client.GetHeight() / 4);
    m_wndSplitter2->SetSashPosition(client.GetWidth() * 2 / 3);
    // The gravities match the shares above, so resizing the window keeps the proportions.
    m_wndSplitter->SetSashGravity(0.25);
    m_wndSplitter2->SetSashGravity(2.0 / 3.0);
}

// Strings 0, 11 and 14 are the menu titles, the others the entries. The menus belong to the bar
// once appended, and the bar to the frame, so nothing is deleted here.
void CMainFrame::MakeMenu()
{
    auto* file = new wxMenu;
    file->Append(WxId(ID_FILE_NEW), MenuText(1), CommandText(ID_FILE_NEW, false));
    file->Append(WxId(ID_FILE_OPEN), MenuText(2), CommandText(ID_FILE_OPEN, false));
    file->Append(WxId(ID_FILE_SAVE), MenuText(3), CommandText(ID_FILE_SAVE, false));
    file->Append(WxId(ID_FILE_SAVE_AS), MenuText(4));
    file->AppendSeparator();
    file->Append(WxId(ID_ADD_ITEM), MenuText(5), CommandText(ID_ADD_ITEM, false));
    file->Append(WxId(ID_REMOVE_ITEM), MenuText(6), CommandText(ID_REMOVE_ITEM, false));
    file->AppendSeparator();
    file->Append(WxId(ID_DEFAULT_PROFILES), MenuText(7));
    file->Append(WxId(ID_PREFERENCES), MenuText(8));
    file->AppendSeparator();
    auto* recent = new wxMenu;
    file->AppendSubMenu(recent, MenuText(9));
    // The history fills this submenu as paths are added, so it has to be attached before Create
    // calls LoadRecentFiles.
    m_recentFiles.UseMenu(recent);
    file->AppendSeparator();
    file->Append(WxId(ID_APP_EXIT), MenuText(10));
    auto* view = new wxMenu;
    view->AppendCheckItem(WxId(ID_VIEW_TOOLBAR), MenuText(12));
    view->AppendCheckItem(WxId(ID_VIEW_STATUS_BAR), MenuText(13));
    view->Check(WxId(ID_VIEW_TOOLBAR), true);
    view->Check(WxId(ID_VIEW_STATUS_BAR), true);
    auto* help = new wxMenu;
    help->Append(WxId(ID_APP_ABOUT), MenuText(15), CommandText(ID_APP_ABOUT, false));
    auto* bar = new wxMenuBar;
    bar->Append(file, MenuText(0));
    bar->Append(view, MenuText(11));
    bar->Append(help, MenuText(14));
    SetMenuBar(bar);
}

void CMainFrame::MakeToolBar()
{
    m_wndToolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, wxID_ANY, "ToolBar");
    m_wndToolBar->SetToolBitmapSize(wxSize(16, 16));
    // An id of 0 stands for a separator.
    const struct
    {
        int id;
        wxArtID art;
    } tools[] = {{ID_FILE_NEW, wxART_NEW},      {ID_FILE_OPEN, wxART_FILE_OPEN}, {ID_FILE_SAVE, wxART_FILE_SAVE},
                 {0, {}},                       {ID_ADD_ITEM, wxART_PLUS},      {ID_REMOVE_ITEM, wxART_MINUS},
                 {0, {}},                       {ID_APP_ABOUT, wxART_HELP}};
    for (const auto& t : tools) {
        if (t.id == 0) {
            m_wndToolBar->AddSeparator();
            continue;
        }
        m_wndToolBar->AddTool(WxId(t.id), wxString(), wxArtProvider::GetBitmap(t.art, wxART_TOOLBAR, wxSize(16, 16)),
                              CommandText(t.id, true), wxITEM_NORMAL);
        m_wndToolBar->SetToolLongHelp(WxId(t.id), CommandText(t.id, false));
    }
    // Tools added above take effect in the bar only after Realize.
    m_wndToolBar->Realize();
}

void CMainFrame::UpdateTitle()
{
    if (!m_document)
        return;
    SetTitle(m_document->GetTitle() + " - " + TemplateField(0));
}

void CMainFrame::ShowDeltaE(double deltaE)
{
    wxString format;
    wxStatusBar* status = GetStatusBar();
    // When the string table lacks the format, the pane is left as it is. The format has to take
    // exactly one double.
    if (status && LoadStringResource(IDS_STATUS_DELTA_E, format))
        status->SetStatusText(wxString::Format(format, deltaE), 1);
}

void CMainFrame::ClearDeltaE()
{
    if (wxStatusBar* status = GetStatusBar())
        status->SetStatusText(wxString(), 1);
}

void CMainFrame::RefreshDefaultProfiles()
{
    if (m_pInspector)
        m_pInspector->DefaultProfilesChanged();
}

void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event)
{
    // Bound for ID_REMOVE_ITEM alone, so the event concerns no other command.
    event.Enable(m_pObjectList && m_pObjectList->CanRemoveItem());
}

void CMainFrame::OnCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    // The history holds four files, with consecutive ids from ID_FILE_MRU_FILE1 on.
    if (id >= WxId(ID_FILE_MRU_FILE1) && id < WxId(ID_FILE_MRU_FILE1) + 4) {
        // Read before SaveModified: a Save As there adds to the history and shifts its indexes.
        const wxString path = m_recentFiles.GetHistoryFile(std::size_t(id - WxId(ID_FILE_MRU_FILE1)));
        if (SaveModified())
            OpenSession(path);
        return;
    }
    switch (id) {
    case WxId(ID_FILE_NEW):
        OnFileNew();
        break;
    case WxId(ID_FILE_OPEN):
        OnFileOpen();
        break;
    case WxId(ID_FILE_SAVE):
        OnFileSave();
        break;
    case WxId(ID_FILE_SAVE_AS):
        OnFileSaveAs();
        break;
    case WxId(ID_ADD_ITEM):
        if (m_pObjectList)
            m_pObjectList->OnAddItem();
        break;
    case WxId(ID_REMOVE_ITEM):
        if (m_pObjectList)
            m_pObjectList->OnRemoveItem();
        break;
    case WxId(ID_DEFAULT_PROFILES):
        if (CTessmarApp* app = GetTessmarApp())
            app->OnDefaultProfiles();
        break;
    case WxId(ID_PREFERENCES):
        OnPreferences();
        break;
    case WxId(ID_APP_EXIT):
        // Goes through OnClose, which asks about unsaved changes.
        Close();
        break;
    case WxId(ID_VIEW_TOOLBAR):
        m_wndToolBar->Show(!m_wndToolBar->IsShown());
        // The frame has to lay itself out again to use or give up the bar's space.
        SendSizeEvent();
        break;
    case WxId(ID_VIEW_STATUS_BAR):
        GetStatusBar()->Show(!GetStatusBar()->IsShown());
        SendSizeEvent();
        break;
    case WxId(ID_APP_ABOUT):
        if (CTessmarApp* app = GetTessmarApp())
            app->OnAppAbout();
        break;
    default:
        // Leaves ids not handled here to other handlers.
        event.Skip();
    }
}

// True means the session may be discarded: it was unmodified, it has been saved, or the user
// answered No.
bool CMainFrame::SaveModified()
{
    if (!m_document || !m_document->IsModified())
        return true;
    const std::string name(m_document->GetTitle().utf8_str());
    const int answer = AppMessageBox(this, MB_YESNOCANCEL | MB_ICONQUESTION, IDS_ASK_TO_SAVE, name.c_str());
    if (answer == IDCANCEL)
        return false;
    // A cancelled Save As or a failed write returns false, which stops the caller's command too.
    if (answer == IDYES)
        return OnFileSave();
    return true;
}

void CMainFrame::OnFileNew()
{
    if (SaveModified())
        m_document->OnNewDocument();
}

void CMainFrame::OnFileOpen()
{
    if (!SaveModified())
        return;
    const std::string filter(SessionFilter().utf8_str());
    // Mid(1) drops the dot: ".qvd" becomes "qvd".
    const std::string extension(SessionExtension().Mid(1).utf8_str());
    CFileDialog dialog(TRUE, extension.c_str(), nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                       filter.c_str(), this);
    if (dialog.DoModal() != IDOK)
        return;
    OpenSession(wxString::FromUTF8(dialog.GetPathName()));
}

// Does not ask about unsaved changes; callers run SaveModified first. On failure the previous
// session is gone as well.
bool CMainFrame::OpenSession(const wxString& path)
{
    if (m_document->OnOpenDocument(path)) {
        m_document->SetPathName(path);
        AddRecentFile(path);
        return true;
    }
    // A refused, cancelled or damaged file: a new, untitled, empty session.
    m_document->m_skipFirstDeleteContents = false;
    m_document->OnNewDocument();
    return false;
}

bool CMainFrame::OnFileSave()
{
    // An untitled session has no path yet, so Save turns into Save As.
    if (m_document->GetPathName().empty())
        return OnFileSaveAs();
    return m_document->OnSaveDocument(m_document->GetPathName());
}

bool CMainFrame::OnFileSaveAs()
{
    const std::string filter(SessionFilter().utf8_str());
    const std::string extension(SessionExtension().Mid(1).utf8_str());
    CFileDialog dialog(FALSE, extension.c_str(), nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                       filter.c_str(), this);
    if (dialog.DoModal() != IDOK)
        return false;
    wxString path = wxString::FromUTF8(dialog.GetPathName());
    // With ".qvd", /tmp/work becomes /tmp/work.qvd, while /tmp/work.txt stays as typed.
    if (!path.Lower().EndsWith(SessionExtension().Lower()) && !path.Contains("."))
        path += SessionExtension();
    // A failed write returns before the path and the history change, so the document keeps its
    // former name.
    if (!m_document->OnSaveDocument(path))
        return false;
    m_document->SetPathName(path);
    AddRecentFile(path);
    return true;
}

void CMainFrame::OnPreferences()
{
    CTessmarApp* app = GetTessmarApp();
    if (!app)
        return;
    // Taken before the dialog runs, so that afterwards the inspector is told only of settings that
    // differ.
    const int detail = app->m_modelDetail, rotation = app->m_rotationMethod;
    CDlgPreferences dialog(this);
    if (dialog.ShowModal() != wxID_OK)
        return;
    if (!m_pInspector)
        return;
    if (app->m_rotationMethod != rotation)
        m_pInspector->ApplyRotationMethod();
    if (app->m_modelDetail != detail)
        m_pInspector->ApplyModelDetail();
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed skips the question altogether.
    if (event.CanVeto() && !SaveModified()) {
        event.Veto();
        return;
    }
    SavePlacement();
    // Passes the event on to the default handler, which destroys the window.
    event.Skip();
}

void CMainFrame::LoadRecentFiles()
{
    // Read in reverse so File1 ends up first.
    for (int i = 4; i >= 1; --i) {
        // Each path goes to the front of the history: with A, B and C stored, C is added first and
        // A last. Blank entries are skipped.
        const wxString path = GetProfileString(kRecentSection, wxString::Format("File%d", i));
        if (!path.empty())
            m_recentFiles.AddFileToHistory(path);
    }
}

void CMainFrame::SaveRecentFiles()
{
    if (!GetAppProfile())
        return;
    // All four entries are written. With two files, File3 and File4 become blank, which clears
    // older paths.
    for (std::size_t i = 0; i < 4; ++i)
        WriteProfileString(kRecentSection, wxString::Format("File%zu", i + 1),
                           i < m_recentFiles.GetCount() ? m_recentFiles.GetHistoryFile(i) : wxString());
}

void CMainFrame::AddRecentFile(const wxString& path)
{
    m_recentFiles.AddFileToHistory(path);
    // Written at once, so the list does not depend on an orderly exit.
    SaveRecentFiles();
}
