/*
 * Implements the program's main window, which holds one view and reaches the session document
 * through it. Until CreateView succeeds there is no document, so the command handlers test for
 * one. IsCommandEnabled decides which menu commands are available from the current workflow, page
 * and build state. Minimising, restoring and closing pass through BeforeSysCommand,
 * AfterSysCommand or both, which keep the grey backdrop and the tweak editor's windows in step.
 * OnClose goes through a fixed series of possible refusals before it tears anything down.
 */
#include "app/MainFrame.h"
#include "app/AppMessageIds.h"
#include "wizard/ControlIds.h"
#include "app/gamut/GamutThread.h"
#include "wizard/GreyBGHandler.h"
#include "wizard/PageDialog.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"
#include "app/WorkflowPages.h"
#include "printer/reading/ReadPatchesDlg.h"

#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textentry.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace {

// Holds the function that opens the dialog, which is registered from outside through
// SetPreferencesDialog. It is empty until then, so callers test it before the call. The runner
// below works the same way.
CMainFrame::DialogRunner& PreferencesRunner()
{
    static CMainFrame::DialogRunner r;
    return r;
}

CMainFrame::ConfirmRunner& DefaultProfilesRunner()
{
    static CMainFrame::ConfirmRunner r;
    return r;
}

// The frame's own style: border, system menu, sizing border and minimise
// box; no maximise box.
constexpr long kFrameStyle = wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxCLOSE_BOX;

wxString SessionFilter()
{
    wxString filter;
    AppendFilterFromId(filter, IDS_SESSION_FILTER, "*.psn");
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    return filter;
}

} // namespace

void CMainFrame::SetPreferencesDialog(DialogRunner runner) { PreferencesRunner() = std::move(runner); }
void CMainFrame::SetDefaultProfilesDialog(ConfirmRunner runner) { DefaultProfilesRunner() = std::move(runner); }

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, LoadStringResource(IDS_FRAME_TITLE), wxDefaultPosition, wxSize(640, 480), kFrameStyle)
{
    if (GetTitle().empty())
        SetTitle("QuarelPROFILER");
    SetName("MainFrame");
    m_pGreyBackground = std::make_unique<CGreyBGHandler>(this);

    // Message text, then the caps, num and scroll lock indicators. (Window
    // ids here end at 32767, so the bar carries its old id as its name.)
    wxStatusBar* bar = CreateStatusBar(4, wxSTB_DEFAULT_STYLE);
    bar->SetName("IDW_STATUS_BAR");
    // The -1 gives the message field whatever width the three 40-pixel indicators leave.
    const int widths[] = {-1, 40, 40, 40};
    bar->SetStatusWidths(4, widths);
    SetMessageText(LoadStringResource(IDS_READY));
    UpdateLockIndicators();
    m_lockTimer.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateLockIndicators(); });
    // Polling twice a second also catches a lock key that was switched while another program had
    // the focus.
    m_lockTimer.Start(500);

    wxAcceleratorEntry keys[] = {
        {wxACCEL_CTRL, 'C', ID_EDIT_COPY},         {wxACCEL_CTRL, WXK_INSERT, ID_EDIT_COPY},
        {wxACCEL_CTRL, 'V', ID_EDIT_PASTE},        {wxACCEL_SHIFT, WXK_INSERT, ID_EDIT_PASTE},
        {wxACCEL_CTRL, 'X', ID_EDIT_CUT},          {wxACCEL_SHIFT, WXK_DELETE, ID_EDIT_CUT},
        {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},         {wxACCEL_ALT, WXK_BACK, ID_EDIT_UNDO},
    };
    // Ctrl+O and Ctrl+S live on their menu items, which keeps them to the
    // items' enable rules.
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
    // Binds a range of ids, so cut and paste must stay numbered between ID_EDIT_COPY and
    // ID_EDIT_UNDO.
    Bind(wxEVT_MENU, &CMainFrame::OnEditCommand, this, ID_EDIT_COPY, ID_EDIT_UNDO);

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, &CMainFrame::OnIconize, this);
    // Bound to the application object, which outlives the frame; the destructor must unbind it or
    // the application would call into a destroyed window.
    if (wxTheApp)
        wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CMainFrame::OnAppActivate, this);

    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnOpenSession(); }, ID_OPEN_SESSION);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnSaveSession(); }, ID_SAVE_SESSION);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnViewGamut(); }, ID_VIEW_GAMUT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnDefaultProfiles(); }, ID_DEFAULT_PROFILES);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnPreferences(); }, ID_PREFERENCES);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnReadingsPerPatch(e.GetId()); }, ID_READINGS_1, ID_READINGS_5);

    auto update = [this](wxUpdateUIEvent& e) {
        e.Enable(IsCommandEnabled(e.GetId()));
        const int id = e.GetId();
        if (id >= ID_READINGS_1 && id <= ID_READINGS_5) {
            CProofDoc* doc = GetDocument();
            // Ticks the item whose id is the reading count plus 40004, so 3 readings tick id
            // 40007. OnReadingsPerPatch does the reverse sum, and both must change together.
            e.Check(doc && doc->m_pPrintDoc && doc->m_pPrintDoc->m_nReadingsPerPatch + 40004 == id);
        }
    };
    for (int id : {int(ID_OPEN_SESSION), int(ID_SAVE_SESSION), int(ID_VIEW_GAMUT), int(ID_DEFAULT_PROFILES),
                   int(ID_PREFERENCES), int(ID_APP_EXIT), int(ID_READINGS_MENU)})
        Bind(wxEVT_UPDATE_UI, update, id);
    Bind(wxEVT_UPDATE_UI, update, ID_READINGS_1, ID_READINGS_5);
}

CMainFrame::~CMainFrame()
{
    if (wxTheApp)
        wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CMainFrame::OnAppActivate, this);
    m_lockTimer.Stop();
    // The handler was given this frame, so it is destroyed while the frame is still whole rather
    // than during member destruction.
    m_pGreyBackground.reset();
}

bool CMainFrame::CreateView(CProofDoc* doc)
{
    {
        // A missing menu resource is not reported; the frame then simply runs without a menu bar.
        wxLogNull quiet;
        if (wxMenuBar* menu = wxXmlResource::Get()->LoadMenuBar(XrcNameOf(IDR_MAINFRAME))) {
            // The ids are put in place before the bar is attached, since the bindings from the
            // constructor answer only to those ids.
            ApplyMenuIds(menu);
            SetMenuBar(menu);
        }
    }
    m_pView = new CProofView;
    if (!m_pView->Create(this, doc)) {
        // Back to null after a failed creation, so GetDocument and the other users of m_pView see
        // no half-made view.
        delete m_pView;
        m_pView = nullptr;
        return false;
    }
    return true;
}

CProofDoc* CMainFrame::GetDocument() const
{
    return m_pView ? m_pView->GetDocument() : nullptr;
}

// ---- size -------------------------------------------------------------------

wxSize CMainFrame::CalcFrameSize(const wxSize& clientSize) const
{
    // The client area here already leaves out the menu and status bars.
    return clientSize + (GetSize() - GetClientSize());
}

wxSize CMainFrame::CalcFrameSize() const
{
    // Without a view this comes to the frame's present size, because the client size plus the
    // border is the window itself.
    return CalcFrameSize(m_pView ? m_pView->GetFormSize() : GetClientSize());
}

void CMainFrame::UpdateSizeLimits()
{
    // The sizes of a minimised window do not give its normal border, so the limits are left as
    // they were.
    if (IsIconized())
        return;
    const wxSize largest = CalcFrameSize();
    const bool fit = m_pView && m_pView->IsFitMode();
    // In fit mode minimum and maximum are equal, which fixes the size. Otherwise the user may
    // shrink the frame freely but not stretch it beyond the form.
    SetSizeHints(fit ? largest : wxDefaultSize, largest);
}

void CMainFrame::FitToForm(const wxSize& formSize)
{
    // Limits of the old form must not clip the new size.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetClientSize(formSize);
    // Uses the client area actually obtained, which may differ from formSize if the system limits
    // the window.
    if (m_pView)
        m_pView->SetSize(GetClientSize());
    // Comes last because it sets the limits for the new form again, after they were lifted above.
    UpdateSizeLimits();
}

void CMainFrame::SetMessageText(const wxString& text)
{
    if (GetStatusBar())
        SetStatusText(text, 0);
}

wxString CMainFrame::GetMessageText() const { return GetStatusBar() ? GetStatusBar()->GetStatusText(0) : wxString(); }

void CMainFrame::UpdateLockIndicators()
{
    wxStatusBar* bar = GetStatusBar();
    if (!bar || bar->GetFieldsCount() < 4)
        return;
    const struct
    {
        wxKeyCode key;
        unsigned text;
    } locks[] = {{WXK_CAPITAL, IDS_INDICATOR_CAPS}, {WXK_NUMLOCK, IDS_INDICATOR_NUM}, {WXK_SCROLL, IDS_INDICATOR_SCROLL}};
    for (int i = 0; i < 3; ++i) {
        // Stays false if the key state cannot be read, so that indicator is shown as off.
        bool on = false;
        {
            wxLogNull quiet; // not every backend can tell every lock key
            on = wxGetKeyState(locks[i].key);
        }
        const wxString text = on ? LoadStringResource(locks[i].text) : wxString();
        // Writes only on a change, which spares the bar a repaint at every timer tick.
        if (bar->GetStatusText(i + 1) != text)
            bar->SetStatusText(text, i + 1);
    }
}

// ---- backdrop -----------------------------------------------------------------

void CMainFrame::ShowGreyBackground()
{
    if (m_pGreyBackground)
        m_pGreyBackground->Show();
}

void CMainFrame::HideGreyBackground()
{
    if (m_pGreyBackground)
        m_pGreyBackground->Hide();
}

// ---- command states -----------------------------------------------------------

bool CMainFrame::IsCommandEnabled(int id) const
{
    CProofDoc* doc = GetDocument();
    // A build blocks the session commands, the gamut window, the preferences and the exit command.
    const bool building = doc && doc->m_bBuildInProgress == 1;
    const int wizard = doc ? doc->GetCurrentWizard() : kWizardNone;
    switch (id) {
    case ID_OPEN_SESSION:
    case ID_SAVE_SESSION: return doc && !building && wizard == kWizardPrinter;
    // Available only outside the workflows, or before there is a document.
    case ID_DEFAULT_PROFILES: return !doc || wizard == kWizardNone;
    case ID_VIEW_GAMUT: return !building;
    case ID_PREFERENCES: return !building && doc && wizard == kWizardDisplay;
    case ID_APP_EXIT: return doc && !building;
    case ID_READINGS_MENU: {
        if (!doc || wizard != kWizardPrinter || !doc->m_pPrintDoc)
            return false;
        const int page = doc->GetCurrentPageId();
        // The readings menu needs a printer page with an id from 2 to 9, both included, and a
        // device value of 1.
        return page >= 2 && page <= 9 && doc->m_pPrintDoc->GetSpectroDevice() == 1;
    }
    default:
        // The readings items follow their popup, which greys them all.
        return true;
    }
}

void CMainFrame::UpdateCommandStates()
{
    // Menus are otherwise brought up to date when they open.
    UpdateWindowUI(wxUPDATE_UI_NONE);
}

// ---- commands -------------------------------------------------------------------

void CMainFrame::OnOpenSession()
{
    CProofDoc* doc = GetDocument();
    if (!doc)
        return;
    // Kept in a variable so that the pointer handed to the dialog stays valid for as long as the
    // dialog exists.
    const std::string filter(SessionFilter().utf8_str());
    CFileDialog dlg(TRUE, "psn", nullptr, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, filter.c_str(), this);
    dlg.m_ofn.initialDir = std::string(GetPreferenceDir("SessionDir").utf8_str());
    if (dlg.DoModal() != IDOK)
        return;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    // The folder is remembered before loading, so the next dialog opens there even if this session
    // cannot be loaded.
    SetPreferenceDir("SessionDir", GetFolderPart(path));
    if (doc->LoadSession(path))
        SetTitle(wxString::Format("%s: %s", LoadStringResource(IDS_FRAME_TITLE), GetFileNamePart(path)));
}

// False covers a cancelled dialog and a missing document as well as a failed save, so the caller
// cannot tell them apart.
bool CMainFrame::OnSaveSession()
{
    CProofDoc* doc = GetDocument();
    if (!doc)
        return false;
    const std::string filter(SessionFilter().utf8_str());
    CFileDialog dlg(FALSE, "psn", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                    filter.c_str(), this);
    dlg.m_ofn.initialDir = std::string(GetPreferenceDir("SessionDir").utf8_str());
    if (dlg.DoModal() != IDOK)
        return false;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    SetPreferenceDir("SessionDir", GetFolderPart(path));
    return doc->SaveSession(path).IsDone();
}

// Loads without a dialog and leaves the frame title alone; OpenSessionCommand adds the title.
bool CMainFrame::LoadSessionFile(const wxString& path)
{
    CProofDoc* doc = GetDocument();
    return doc && doc->LoadSession(path).IsDone();
}

bool CMainFrame::OpenSessionCommand(const wxString& path)
{
    if (!LoadSessionFile(path))
        return false;
    SetTitle(wxString::Format("%s: %s", LoadStringResource(IDS_FRAME_TITLE), GetFileNamePart(path)));
    return true;
}

void CMainFrame::OnDefaultProfiles()
{
    // The dialog itself belongs to the printer workflow.
    ConfirmRunner& run = DefaultProfilesRunner();
    // The profiles are checked again only when the dialog reports that it was confirmed.
    if (run && run(this))
        if (CProofApp* app = GetProofApp())
            app->ValidateDefaultProfiles();
}

void CMainFrame::OnPreferences()
{
    CProofDoc* doc = GetDocument();
    // Does nothing, without a message, when no dialog has been registered or the display
    // sub-document is missing.
    if (doc && doc->m_pViewDoc && PreferencesRunner())
        PreferencesRunner()(this);
}

void CMainFrame::OnViewGamut()
{
    // Each command opens one more window; the frame does not track them.
    CGamutThread::Launch(this);
}

void CMainFrame::OnReadingsPerPatch(int commandId)
{
    CProofDoc* doc = GetDocument();
    if (!doc || !doc->m_pPrintDoc || commandId < ID_READINGS_1 || commandId > ID_READINGS_5)
        return;
    // The inverse of the tick mark's sum: id 40006 sets 2 readings. The range check above keeps
    // other ids from storing a nonsensical count.
    doc->m_pPrintDoc->m_nReadingsPerPatch = commandId - 40004;
    if (doc->GetCurrentWizard() == kWizardPrinter)
        if (auto* page = dynamic_cast<CReadPatchesDlg*>(doc->GetPageById(doc->GetCurrentPageId())))
            page->PauseAndResume();
}

void CMainFrame::OnEditCommand(wxCommandEvent& e)
{
    // The editing keys act on the focused text field.
    wxWindow* focus = wxWindow::FindFocus();
    // A cast across to a sibling base class: text controls derive from both wxWindow and
    // wxTextEntry, while other windows give null and the key is ignored.
    wxTextEntry* entry = focus ? dynamic_cast<wxTextEntry*>(focus) : nullptr;
    if (!entry)
        return;
    switch (e.GetId()) {
    case ID_EDIT_COPY: entry->Copy(); break;
    case ID_EDIT_CUT: entry->Cut(); break;
    case ID_EDIT_PASTE: entry->Paste(); break;
    case ID_EDIT_UNDO: entry->Undo(); break;
    default: break;
    }
}

// ---- system commands --------------------------------------------------------------

bool CMainFrame::BeforeSysCommand(unsigned command)
{
    // Windows uses the low four bits of a system command internally, so they are masked off before
    // comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
    command &= 0xFFF0;
    // The backdrop is asked first. If it refuses, the command ends here and neither the build
    // check nor the editor sees it.
    if (m_pGreyBackground && !m_pGreyBackground->OnSysCommand(TRUE, command))
        return false;
    CProofDoc* doc = GetDocument();
    if (doc && doc->m_bBuildInProgress == 1 && command == SC_CLOSE) {
        AppMessageBox(this, MB_OK, IDS_BUILDING_NO_EXIT);
        return false;
    }
    if (doc && doc->m_pTweakDoc) {
        // Each non-null AcquireEditor must be matched by a ReleaseEditor on the same path, so do
        // not return early from this block.
        if (CTweakEditor* editor = doc->m_pTweakDoc->AcquireEditor(false)) {
            editor->OnMainFrameSysCommand(command);
            // The tool windows are hidden only while the editor's frame is shown; AfterSysCommand
            // brings them back on restore under the same condition.
            if (command == SC_MINIMIZE && editor->m_pFrame && editor->m_pFrame->IsShown())
                editor->HideToolWindows();
            doc->m_pTweakDoc->ReleaseEditor();
        }
    }
    return true;
}

void CMainFrame::AfterSysCommand(unsigned command)
{
    command &= 0xFFF0;
    CProofDoc* doc = GetDocument();
    if (command == SC_RESTORE && doc && doc->m_pTweakDoc) {
        if (CTweakEditor* editor = doc->m_pTweakDoc->AcquireEditor(false)) {
            if (editor->m_pFrame && editor->m_pFrame->IsShown()) {
                editor->ShowToolWindows();
                // Raised after its tool windows are back, so the editor does not end up behind the
                // restored main window.
                editor->m_pFrame->Raise();
            }
            doc->m_pTweakDoc->ReleaseEditor();
        }
    }
    // Skipped once the frame is being deleted, when the backdrop should no longer act on it.
    if (m_pGreyBackground && !IsBeingDeleted())
        m_pGreyBackground->OnSysCommand(FALSE, command);
}

void CMainFrame::OnIconize(wxIconizeEvent& e)
{
    const unsigned command = e.IsIconized() ? SC_MINIMIZE : SC_RESTORE;
    // The event reports a change that has already happened, so the result is ignored: a refusal
    // could not undo it. Both halves therefore run one after the other.
    BeforeSysCommand(command);
    AfterSysCommand(command);
    e.Skip();
}

void CMainFrame::OnActivateApp(bool active)
{
    if (m_pGreyBackground)
        m_pGreyBackground->OnActivateApp(active ? TRUE : FALSE, 0);
}

void CMainFrame::OnAppActivate(wxActivateEvent& e)
{
    OnActivateApp(e.GetActive());
    // Lets other handlers of the application event see it too.
    e.Skip();
}

void CMainFrame::OnClose(wxCloseEvent& e)
{
    // A close that cannot be vetoed, such as at a forced shutdown, skips all the refusals and goes
    // straight to the teardown.
    if (e.CanVeto() && !BeforeSysCommand(SC_CLOSE)) {
        e.Veto();
        return;
    }
    CProofDoc* doc = GetDocument();
    // A page that is pumping messages for long work, or a wait for the
    // display sensor, must return first.
    if (m_pView && m_pView->IsPumpingMessages() && e.CanVeto()) {
        e.Veto();
        // The deferred Close() starts this whole sequence again, including the build check, once
        // the pumping page has returned.
        m_pView->RunOrDefer([this] { Close(); });
        return;
    }
    // Asked only after the other refusals, so the user is not asked about saving for a close that
    // would be turned down anyway.
    if (doc && e.CanVeto() && !doc->SaveModified()) {
        e.Veto();
        return;
    }
    // Takes the current page down while the view, its document and the frame still exist for it to
    // use.
    if (m_pView)
        m_pView->ShowPage(nullptr);
    // Destroy() only queues a top-level window for deletion, so events may still arrive; their
    // handlers then find the backdrop null and skip it.
    m_pGreyBackground.reset();
    Destroy();
}
