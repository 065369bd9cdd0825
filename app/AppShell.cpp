/*
 * Passes the workflows' requests on to the object that can answer them: the view for navigation
 * and look, the document for pages, sub-documents and the engine interface, the application for
 * folders, default profiles and the engine object. View() and Document() look the target up anew
 * at each call, so a shell made without a view follows the application's current one. When no
 * target is found, commands do nothing and queries give a neutral answer such as false, null, -1,
 * kWizardNone, E_FAIL or an empty string. Callers therefore need no check of their own before a
 * command, but must expect those answers.
 */
#include "app/AppShell.h"
#include "app/MainFrame.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"

// Takes the view given at construction first, then the given document's first view, and only then
// the application's main view. A shell made for a document does not fall back to the main view: it
// returns null while that document has no view.
CProofView* CAppShell::View() const
{
    if (m_pView)
        return m_pView;
    if (m_pDoc)
        return m_pDoc->m_pFirstView;
    CProofApp* app = GetProofApp();
    return app ? app->GetMainView() : nullptr;
}

// Reads the given document first, then the one behind View(). Since View() already tries the main
// view, the application is asked directly only when there is no view at all. View() reads m_pDoc
// itself and must not call this method, or the two would recurse without end.
CProofDoc* CAppShell::Document() const
{
    if (m_pDoc)
        return m_pDoc;
    if (CProofView* view = View())
        return view->GetDocument();
    CProofApp* app = GetProofApp();
    return app ? app->GetDocument() : nullptr;
}

void CAppShell::EnableBackButton(bool enable) { if (CProofView* v = View()) v->EnableBackButton(enable); }
void CAppShell::EnableNextButton(bool enable) { if (CProofView* v = View()) v->EnableNextButton(enable); }
void CAppShell::EnableHomeButton(bool enable) { if (CProofView* v = View()) v->EnableHomeButton(enable); }
void CAppShell::ShowNavigationButtons(bool show) { if (CProofView* v = View()) v->ShowNavigationButtons(show); }
void CAppShell::ShowNextButton(bool show) { if (CProofView* v = View()) v->ShowNextButton(show); }
void CAppShell::ShowWebSiteText(bool show) { if (CProofView* v = View()) v->ShowWebSiteText(show); }
void CAppShell::SetTitleText(const wxString& text) { if (CProofView* v = View()) v->SetTitleText(text); }
void CAppShell::GoToPage(int wizard, int index) { if (CProofView* v = View()) v->GoToPage(wizard, index); }
void CAppShell::PostCommand(std::function<void()> command) { if (CProofView* v = View()) v->PostCommand(std::move(command)); }

// False can also mean that there is no view; the command has then been neither run nor kept.
bool CAppShell::RunOrDefer(std::function<void()> command)
{
    CProofView* v = View();
    return v && v->RunOrDefer(std::move(command));
}

void CAppShell::ScheduleDeferredCommands() { if (CProofView* v = View()) v->ScheduleDeferredCommands(); }

int CAppShell::GetCurrentPageId() const
{
    CProofDoc* doc = Document();
    return doc ? doc->GetCurrentPageId() : -1;
}

int CAppShell::GetCurrentWizard() const
{
    CProofDoc* doc = Document();
    return doc ? doc->GetCurrentWizard() : kWizardNone;
}

// -1 stands for "no such index" when there is no document, so check it before passing the result
// to GoToPage.
int CAppShell::GetPageIndex(int pageId, int wizard) const
{
    CProofDoc* doc = Document();
    return doc ? doc->GetPageIndex(pageId, wizard) : -1;
}

CPageDialog* CAppShell::GetCurrentPage() const
{
    CProofDoc* doc = Document();
    return doc ? doc->GetCurrentPage() : nullptr;
}

void CAppShell::WarningBeep() { if (CProofView* v = View()) v->WarningBeep(); }
void CAppShell::SetMeasuringLook(bool measuring) { if (CProofView* v = View()) v->SetMeasuringLook(measuring); }

bool CAppShell::IsMeasuringLook() const
{
    CProofView* v = View();
    return v && v->IsMeasuringLook();
}

wxFont* CAppShell::GetKeyFont(int key)
{
    CProofView* v = View();
    return v ? v->GetKeyFont(key) : nullptr;
}

bool CAppShell::PaintBackground(wxDC& dc, wxWindow* from, const wxRect& rect, const wxPoint& dcPos)
{
    CProofView* v = View();
    return v && v->PaintBackground(dc, from, rect, dcPos);
}

bool CAppShell::FitFrameToRect(const wxRect* rect)
{
    CProofView* v = View();
    return v && v->FitFrameToRect(rect);
}

// The backdrop belongs to the frame, not the view, so both links of the chain may be missing and
// each is tested.
void CAppShell::ShowGreyBackground()
{
    if (CProofView* v = View())
        if (CMainFrame* frame = v->GetMainFrame())
            frame->ShowGreyBackground();
}

void CAppShell::HideGreyBackground()
{
    if (CProofView* v = View())
        if (CMainFrame* frame = v->GetMainFrame())
            frame->HideGreyBackground();
}

wxWindow* CAppShell::GetViewWindow() { return View(); }

// Does not go through View(): a shell made for a document asks the document itself, so it does not
// depend on m_pFirstView being set.
wxWindow* CAppShell::GetMainWindow() const
{
    if (m_pView)
        return m_pView->GetMainFrame();
    if (m_pDoc)
        return m_pDoc->GetMainFrame();
    CProofApp* app = GetProofApp();
    return app ? app->GetMainWindow() : nullptr;
}

void CAppShell::SetMessageText(const wxString& text)
{
    if (CProofView* v = View())
        if (CMainFrame* frame = v->GetMainFrame())
            frame->SetMessageText(text);
}

// Without an application object out keeps what the caller put in it, so pass an empty string if
// that must be recognisable. The two path getters below behave the same way.
void CAppShell::GetPreferencePath(wxString& out, bool withSlash)
{
    if (CProofApp* app = GetProofApp())
        app->GetPreferencePath(out, withSlash);
}

void CAppShell::GetLogFilePath(wxString& out, bool withSlash)
{
    if (CProofApp* app = GetProofApp())
        app->GetLogFilePath(out, withSlash);
}

void CAppShell::GetAppDirectory(wxString& out)
{
    if (CProofApp* app = GetProofApp())
        app->GetAppDirectory(out);
}

wxString CAppShell::GetDefCMYKProfile() const { return GetProofApp() ? GetProofApp()->GetDefCMYKProfile() : wxString(); }
wxString CAppShell::GetDefRGBProfile() const { return GetProofApp() ? GetProofApp()->GetDefRGBProfile() : wxString(); }
wxString CAppShell::GetDefLABProfile() const { return GetProofApp() ? GetProofApp()->GetDefLABProfile() : wxString(); }
wxString CAppShell::GetDefDisplayProfile() const
{
    return GetProofApp() ? GetProofApp()->GetDefDisplayProfile() : wxString();
}
void CAppShell::SetDefCMYKProfile(const wxString& path) { if (CProofApp* app = GetProofApp()) app->SetDefCMYKProfile(path); }
void CAppShell::SetDefRGBProfile(const wxString& path) { if (CProofApp* app = GetProofApp()) app->SetDefRGBProfile(path); }
void CAppShell::SetDefLABProfile(const wxString& path) { if (CProofApp* app = GetProofApp()) app->SetDefLABProfile(path); }
void CAppShell::SetDefDisplayProfile(const wxString& path)
{
    if (CProofApp* app = GetProofApp())
        app->SetDefDisplayProfile(path);
}

// Without an application this returns false and leaves out unwritten, so test the result before
// using the pointer.
bool CAppShell::GetCmsObject(ICmsUnknown*& out, bool version4)
{
    CProofApp* app = GetProofApp();
    return app && app->GetCmsObject(out, version4);
}

void CAppShell::ReleaseCmsObject() { if (CProofApp* app = GetProofApp()) app->ReleaseCmsObject(); }

HRESULT CAppShell::GetCmsInterface(ICmsProfileFile** out)
{
    CProofDoc* doc = Document();
    return doc ? doc->GetCmsInterface(out) : E_FAIL;
}

// Only raises the flag that IsCmsInterfaceStale reports. This class has no call that lowers it
// again.
void CAppShell::MarkCmsInterfaceStale()
{
    if (CProofDoc* doc = Document())
        doc->m_bCmsInterfaceStale = true;
}

void CAppShell::ResetSubDocuments() { if (CProofDoc* doc = Document()) doc->ResetSubDocuments(); }

bool CAppShell::IsCmsInterfaceStale() const
{
    CProofDoc* doc = Document();
    return doc && doc->m_bCmsInterfaceStale;
}

// The four sub-document getters hand out the document's own pointers, so the caller must not
// delete them. Null can mean a missing document as well as an unset sub-document.
CProofViewDoc* CAppShell::GetViewDoc() { return Document() ? Document()->m_pViewDoc : nullptr; }
CProofScanDoc* CAppShell::GetScanDoc() { return Document() ? Document()->m_pScanDoc : nullptr; }
CProofPrintDoc* CAppShell::GetPrintDoc() { return Document() ? Document()->m_pPrintDoc : nullptr; }
CProofTweakDoc* CAppShell::GetTweakDoc() { return Document() ? Document()->m_pTweakDoc : nullptr; }

void CAppShell::InitSubDocuments(bool firstTime) { if (CProofDoc* doc = Document()) doc->InitSubDocuments(firstTime); }

// Stored as exactly 1 or 0 because the main frame compares the field with 1 when it greys commands
// and refuses to close.
void CAppShell::SetBuildInProgress(bool on)
{
    if (CProofDoc* doc = Document())
        doc->m_bBuildInProgress = on ? 1 : 0;
}
