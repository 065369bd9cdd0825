/*
 * Builds the sub-documents and wizard pages, tracks the current page, and saves and restores
 * sessions. The position is a pointer to one wizard's page list plus an index into it; a null
 * pointer means home. Page ids reach their pages through m_pageIndex, which holds positions within
 * each wizard's own list. Next and Back first ask the current page where to go and otherwise move
 * by one. Engine access goes through one cached interface that every reset of the sub-documents
 * drops. Loading a session saves and reloads the sub-documents before it reads the file's values
 * into one of them.
 */
#include "app/ProofDoc.h"
#include "app/AppMessageIds.h"
#include "app/AppShell.h"
#include "display/DisplayWizard.h"
#include "input/InputWizard.h"
#include "printer/PrinterWizard.h"
#include "app/HomePage.h"
#include "app/MainFrame.h"
#include "app/ProofApp.h"
#include "app/SubDocuments.h"
#include "app/ProofView.h"
#include "app/WorkflowPages.h"

#include "core/SessionFile.h"
#include "core/wx/Messages.h"
#include "engine/CmsError.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <wx/utils.h>

CProofDoc::CProofDoc()
{
    // Made first because three sub-documents take its raw pointer. As a member it is destroyed
    // after the destructor's body, so it outlives them.
    m_pShell = std::make_unique<CAppShell>(this);
    m_bSubDocsInitialised = false;
    m_pViewDoc = new CProofViewDoc(m_pShell.get());
    m_pScanDoc = new CProofScanDoc(m_pShell.get());
    m_pPrintDoc = new CProofPrintDoc(m_pShell.get());
    m_pTweakDoc = new CProofTweakDoc(this);
    InitSubDocuments(true);
    m_bSubDocsInitialised = true;
    m_pHomePage = new CHomePage;
    // The array has no initial values, so this must run before the first AddPage. Ids that no page
    // registers keep -1, which the lookups treat as unknown.
    for (int& i : m_pageIndex)
        i = -1;

    for (const WizardPage& p : MakePrinterWizardPages(m_pPrintDoc))
        AddPage(m_printPages, p.page, p.ids);

    for (const WizardPage& p : MakeInputWizardPages())
        AddPage(m_scanPages, p.page, p.ids);

    for (const WizardPage& p : MakeDisplayWizardPages(m_pViewDoc))
        AddPage(m_viewPages, p.page, p.ids);

    AddPage(m_tweakPages, new CTweakSelProfilePage, {41});
    AddPage(m_tweakPages, new CTweakInfoPage, {42});

    m_bBuildInProgress = 0;
}

// The list takes over the page; the destructor deletes it. Several ids may lead to one page. The
// stored index counts within this list only: the editor's ids 41 and 42 get 0 and 1, just as
// another wizard's first pages do.
void CProofDoc::AddPage(std::vector<CPageDialog*>& pages, CPageDialog* page, const std::vector<int>& ids)
{
    pages.push_back(page);
    for (int id : ids)
        m_pageIndex[id] = static_cast<int>(pages.size()) - 1;
}

CProofDoc::~CProofDoc()
{
    // Preferences are written while the sub-documents still hold their engine objects and values;
    // the reset and the deletes come later.
    if (m_bSubDocsInitialised)
        SaveSubDocuments();
    // Pages go before the sub-documents because the printer and display pages were made with
    // pointers to them.
    for (auto* pages : {&m_printPages, &m_scanPages, &m_viewPages, &m_tweakPages}) {
        for (CPageDialog* p : *pages)
            delete p;
        pages->clear();
    }
    delete m_pHomePage;
    m_pHomePage = nullptr;
    ResetSubDocuments();
    delete m_pViewDoc;
    delete m_pScanDoc;
    delete m_pPrintDoc;
    delete m_pTweakDoc;
    ReleaseInterfacePtr(m_pCmsInterface);
}

// ---- sub-documents ----------------------------------------------------------

bool CProofDoc::InitSubDocuments(bool firstTime)
{
    // On the first call there is nothing to keep yet. Later calls must save before the reset and
    // reload, or changes since the last save would be lost.
    if (!firstTime)
        SaveSubDocuments();
    ResetSubDocuments();
    // Each result gets its own variable so that all four loads run even when an earlier one fails;
    // a chain of && calls would stop at the first failure.
    const bool a = m_pViewDoc->LoadPreferences(firstTime);
    const bool b = m_pScanDoc->LoadPreferences(firstTime);
    const bool c = m_pPrintDoc->LoadPreferences(firstTime);
    const bool d = m_pTweakDoc->LoadPreferences(firstTime);
    return a && b && c && d;
}

void CProofDoc::SaveSubDocuments()
{
    m_pViewDoc->SavePreferences();
    m_pScanDoc->SavePreferences();
    m_pPrintDoc->SavePreferences();
    m_pTweakDoc->SavePreferences();
}

// Also called while a new interface is being fetched, so it must not call GetCmsInterface itself.
// The stale mark makes the next request fetch afresh.
void CProofDoc::ResetSubDocuments()
{
    if (m_pViewDoc)
        m_pViewDoc->ReleaseEngineObjects();
    if (m_pScanDoc)
        m_pScanDoc->ReleaseScanProfiler();
    if (m_pPrintDoc)
        m_pPrintDoc->ReleaseEngineObjects();
    ReleaseInterfacePtr(m_pCmsInterface);
    m_bCmsInterfaceStale = true;
}

// The caller borrows the pointer: no reference is added for it, so it must not release it, and it
// holds only until the next reset of the sub-documents. After a failure the stale mark stays set
// and the next call tries again.
HRESULT CProofDoc::GetCmsInterface(ICmsProfileFile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_pCmsInterface && !m_bCmsInterfaceStale) {
        *out = m_pCmsInterface;
        return S_OK;
    }
    ReleaseInterfacePtr(m_pCmsInterface);
    m_bCmsInterfaceStale = true;
    CProofApp* app = GetProofApp();
    ICmsUnknown* cms = nullptr;
    // Cleared first so that the reason shown in the message belongs to this attempt and not to an
    // earlier one.
    CmsClearLastError();
    if (!app || !app->GetCmsObject(cms, false) || !cms) {
        AppMessageBoxWithReason(GetMainFrame(), MB_OK | MB_ICONWARNING, CmsLastError(), IDS_CMM_INSTANCE_FAILED);
        return E_FAIL;
    }
    // Must come before the new interface is stored, since it releases m_pCmsInterface and marks it
    // stale.
    ResetSubDocuments();
    CmsPtr<ICmsProfileFile> service;
    const HRESULT hr = CmsQueryRequired(cms, IID_ICmsProfileFile, service);
    // Gives back the reference from GetCmsObject whether or not the query worked; the service
    // holds its own.
    cms->Release();
    if (FAILED(hr))
        return hr;
    m_pCmsInterface = service.Detach();
    m_bCmsInterfaceStale = false;
    *out = m_pCmsInterface;
    return S_OK;
}

// ---- navigation -----------------------------------------------------------

std::vector<CPageDialog*>* CProofDoc::GetWizardPages(int wizard)
{
    switch (wizard) {
    case kWizardPrinter: return &m_printPages;
    case kWizardScanner: return &m_scanPages;
    case kWizardDisplay: return &m_viewPages;
    case kWizardEditor: return &m_tweakPages;
    default: return nullptr;
    }
}

// The wizard is not stored as a number but found by comparing the pointer with the addresses of
// the four lists.
int CProofDoc::GetCurrentWizard() const
{
    if (m_pCurrentWizard == &m_printPages)
        return kWizardPrinter;
    if (m_pCurrentWizard == &m_scanPages)
        return kWizardScanner;
    if (m_pCurrentWizard == &m_viewPages)
        return kWizardDisplay;
    if (m_pCurrentWizard == &m_tweakPages)
        return kWizardEditor;
    return kWizardNone;
}

int CProofDoc::GetCurrentPageId() const
{
    // Both tables are indexed by wizard number, entry 0 standing for home. Printer ids run 1 to
    // 14, scanner 15 to 16, display 17 to 40 and editor 41 to 42. GetPageById splits at the same
    // bounds, so change both together.
    static const int first[] = {0, 1, 15, 17, 41};
    static const int last[] = {0, 14, 16, 40, 42};
    const int wizard = GetCurrentWizard();
    if (wizard == kWizardNone)
        return 0;
    // When one page has several ids, the lowest is returned.
    for (int id = first[wizard]; id <= last[wizard]; ++id)
        if (m_pageIndex[id] == m_nCurrentPage)
            return id;
    return -2;
}

int CProofDoc::IndexOfId(int pageId) const
{
    return pageId >= 0 && pageId < kPageIdCount ? m_pageIndex[pageId] : -1;
}

int CProofDoc::GetPageIndex(int pageId, int wizard) const
{
    (void)wizard;
    return IndexOfId(pageId);
}

CPageDialog* CProofDoc::GetPageById(int pageId) const
{
    if (pageId == 0)
        return m_pHomePage;
    const int index = IndexOfId(pageId);
    if (index < 0)
        return nullptr;
    // The index alone does not tell the wizard, so the id's range picks the list. Id 42 has index
    // 1 and must be looked up in the editor's pages.
    const std::vector<CPageDialog*>* pages = pageId <= 14   ? &m_printPages
                                             : pageId <= 16 ? &m_scanPages
                                             : pageId <= 40 ? &m_viewPages
                                                            : &m_tweakPages;
    return index < static_cast<int>(pages->size()) ? (*pages)[static_cast<size_t>(index)] : nullptr;
}

CPageDialog* CProofDoc::GetCurrentPage() const
{
    if (!m_pCurrentWizard)
        return m_pHomePage;
    if (m_nCurrentPage < 0 || m_nCurrentPage >= static_cast<int>(m_pCurrentWizard->size()))
        return nullptr;
    return (*m_pCurrentWizard)[static_cast<size_t>(m_nCurrentPage)];
}

// An unknown wizard number gives the home page and drops the index. A negative index keeps the
// wizard but returns null, and GetNextPage then starts at its first page. An index past the end
// leaves the wizard and returns null, so callers must handle null.
CPageDialog* CProofDoc::SetCurrentPage(int wizard, int index)
{
    m_nCurrentPage = index;
    m_pCurrentWizard = GetWizardPages(wizard);
    if (!m_pCurrentWizard) {
        m_nCurrentPage = 0;
        return m_pHomePage;
    }
    if (index < 0)
        return nullptr;
    if (index < static_cast<int>(m_pCurrentWizard->size()))
        return (*m_pCurrentWizard)[static_cast<size_t>(index)];
    m_pCurrentWizard = nullptr;
    m_nCurrentPage = 0;
    return nullptr;
}

CPageDialog* CProofDoc::GoHome()
{
    m_pCurrentWizard = nullptr;
    m_nCurrentPage = 0;
    return m_pHomePage;
}

bool CProofDoc::CanGoBack(bool* isFirst) const
{
    if (isFirst)
        *isFirst = m_nCurrentPage == 0;
    // Also true on the first page, because Back from there leads home.
    return m_pCurrentWizard && m_nCurrentPage >= 0;
}

bool CProofDoc::CanGoNext() const
{
    // Also true on the last page: in the two-page editor index 1 is below 2, and Next then moves
    // to 2, past the end, and goes home.
    return m_pCurrentWizard && m_nCurrentPage < static_cast<int>(m_pCurrentWizard->size());
}

// Null means stay where you are. The wizard does not change on a jump, so a page must answer with
// an id of its own wizard for the index to fit.
CPageDialog* CProofDoc::GetNextPage()
{
    if (!m_pCurrentWizard)
        return nullptr;
    if (m_nCurrentPage < 0) {
        m_nCurrentPage = 0;
    } else {
        CPageDialog* current = GetCurrentPage();
        const int answer = current ? current->GetNextPageId() : kPageInOrder;
        if (answer == kPageStay)
            return nullptr;
        if (answer == kPageHome)
            return GoHome();
        // An id the table does not know goes home rather than anywhere else.
        m_nCurrentPage = answer == kPageInOrder ? m_nCurrentPage + 1 : IndexOfId(answer);
        if (answer != kPageInOrder && m_nCurrentPage < 0)
            return GoHome();
    }
    if (m_nCurrentPage >= static_cast<int>(m_pCurrentWizard->size()))
        return GoHome();
    return (*m_pCurrentWizard)[static_cast<size_t>(m_nCurrentPage)];
}

// From index 0 a plain step gives -1 and so goes home; an id missing from the table gives -1 too
// and ends the same way.
CPageDialog* CProofDoc::GetBackPage()
{
    if (!m_pCurrentWizard)
        return nullptr;
    CPageDialog* current = GetCurrentPage();
    const int answer = current ? current->GetBackPageId() : kPageInOrder;
    if (answer == kPageStay)
        return nullptr;
    m_nCurrentPage = answer == kPageInOrder ? m_nCurrentPage - 1 : IndexOfId(answer);
    if (m_nCurrentPage < 0)
        return GoHome();
    if (m_nCurrentPage >= static_cast<int>(m_pCurrentWizard->size()))
        return GoHome();
    return (*m_pCurrentWizard)[static_cast<size_t>(m_nCurrentPage)];
}

bool CProofDoc::ConfirmLeaveWizard()
{
    const int wizard = GetCurrentWizard();
    if (wizard == kWizardNone)
        return true;
    if (wizard == kWizardEditor)
        return m_pTweakDoc->PromptSaveOnLeave();
    return AppMessageBox(GetMainFrame(), MB_YESNO | MB_ICONWARNING, IDS_LEAVE_WIZARD) == IDYES;
}

// ---- document -----------------------------------------------------------------

bool CProofDoc::OnNewDocument()
{
    m_pCurrentWizard = nullptr;
    m_strOpenPath.clear();
    return true;
}

bool CProofDoc::OnOpenDocument(const wxString& path)
{
    m_strOpenPath = path;
    return true;
}

// Any refusal returns false at once, so the gamma ramp is restored only when nothing can stop the
// close any more. Yes without a frame counts as a refusal, since nothing could be saved.
bool CProofDoc::SaveModified()
{
    const int wizard = GetCurrentWizard();
    if (wizard == kWizardDisplay && !m_pViewDoc->SaveModified())
        return false;
    if (wizard == kWizardEditor && !m_pTweakDoc->SaveModified())
        return false;
    if (wizard != kWizardNone) {
        CMainFrame* frame = GetMainFrame();
        switch (AppMessageBox(frame, MB_YESNOCANCEL | MB_ICONQUESTION, IDS_SAVE_SESSION_QUESTION)) {
        case IDYES:
            if (!frame || !frame->SaveSessionCommand())
                return false;
            break;
        case IDNO: break;
        default: return false;
        }
    }
    m_pViewDoc->RestoreGammaRamp();
    return true;
}

CMainFrame* CProofDoc::GetMainFrame() const
{
    CMainFrame* frame = m_pFirstView ? m_pFirstView->GetMainFrame() : nullptr;
    return frame && !frame->IsBeingDeleted() ? frame : nullptr;
}

// ---- sessions -----------------------------------------------------------------

namespace {

// Saving and loading share this text; changing it makes existing session files fail the header
// check.
constexpr const char* kSessionHeader = "QuarelProofSessionV1.4";
constexpr unsigned kMbDefButton2 = 0x100;

// The system's words for a file's failure (the message box names the file).
std::string ErrnoText(int error)
{
    return error ? std::generic_category().message(error) : std::string("the file could not be used");
}

} // namespace

// A wizard writes only its own section, while home writes the printer, display and scanner
// sections.
COutcome CProofDoc::SaveSession(const wxString& path)
{
    const int wizard = GetCurrentWizard();
    // The editor keeps no session: refuse before anything is touched.
    if (wizard == kWizardEditor) {
        AppMessageBox(GetMainFrame(), MB_OK, IDS_SESSION_SAVE_ERROR);
        return COutcome::Failed("the profile editor keeps no session");
    }

    // Written beside the target and renamed over it, so a failed save
    // leaves the old session as it was.
    const std::filesystem::path target(std::string(path.utf8_str()));
    CSessionFile file;
    if (!file.OpenReplacing(target)) {
        const std::string p(path.utf8_str());
        AppMessageBox(GetMainFrame(), MB_OK, IDS_FILE_OPEN_FAILED, p.c_str());
        return COutcome::Failed(ErrnoText(file.GetError()));
    }

    // Must precede the writes, which take their values from the sub-documents and not from the
    // page.
    if (wizard != kWizardNone && m_nCurrentPage >= 0)
        if (CPageDialog* page = GetCurrentPage())
            page->ExchangeDocData(false);

    bool ok = file.WriteTag(kSessionHeader) && file.WriteInt("CurrentWizard", wizard) &&
              file.WriteInt("CurrentWizardPage", wizard == kWizardNone ? 0 : m_nCurrentPage);
    if (ok && (wizard == kWizardNone || wizard == kWizardPrinter))
        ok = file.WriteTag("QuarelProofPrintData") && m_pPrintDoc->WritePrintData(file);
    if (ok && (wizard == kWizardNone || wizard == kWizardDisplay))
        ok = file.WriteTag("QuarelProofViewData") && m_pViewDoc->WriteViewData(file);
    if (ok && (wizard == kWizardNone || wizard == kWizardScanner))
        ok = file.WriteTag("QuarelProofScanData") && m_pScanDoc->WriteScanData(file);
    // Read before Commit, so that only a failed write, not a failed commit, is reported as a line
    // break.
    const bool lineBreak = !ok && file.GetError() == EINVAL;
    if (ok)
        ok = file.Commit();
    // Kept before Abort, which works on the same file object.
    const int error = file.GetError();
    if (!ok)
        file.Abort();
    if (!ok) {
        AppMessageBox(GetMainFrame(), MB_OK, lineBreak ? IDS_SESSION_LINE_BREAK : IDS_SESSION_SAVE_ERROR);
        return COutcome::Failed(lineBreak ? std::string("a value holds a line break") : ErrnoText(error));
    }
    SetModifiedFlag(false);
    return COutcome::Done();
}

COutcome CProofDoc::LoadSession(const wxString& path)
{
    CSessionFile file;
    const std::string p(path.utf8_str());
    if (!file.Open(std::filesystem::path(p), CStdioFileEx::modeRead)) {
        AppMessageBox(GetMainFrame(), MB_OK, IDS_FILE_OPEN_FAILED, p.c_str());
        return COutcome::Failed(ErrnoText(file.GetError()));
    }
    wxBusyCursor wait;
    // Checked before the view or the sub-documents are touched, so a wrong file leaves the current
    // work alone.
    if (!file.FindTag(kSessionHeader)) {
        file.Close();
        AppMessageBox(GetMainFrame(), MB_OK, IDS_NOT_A_SESSION, p.c_str());
        return COutcome::Failed("not a session file");
    }

    CProofApp* app = GetProofApp();
    CProofView* view = m_pFirstView;
    if (view) {
        view->ShowPage(nullptr);
        if (app)
            app->SetMainView(view);
    }

    InitSubDocuments(false);

    bool ok = true;
    int wizard = 0, index = 0;
    // If either number is missing the wizard becomes 0, so no section is read and the user is
    // asked below.
    if (!file.ReadInt("CurrentWizard", wizard)) {
        wizard = 0;
        ok = false;
    }
    if (!file.ReadInt("CurrentWizardPage", index)) {
        wizard = 0;
        ok = false;
    }
    if (wizard == kWizardPrinter)
        ok = m_pPrintDoc->ReadPrintData(file) && ok;
    else if (wizard == kWizardDisplay)
        ok = m_pViewDoc->ReadViewData(file) && ok;
    else if (wizard == kWizardScanner)
        ok = m_pScanDoc->ReadScanData(file) && ok;

    if (!ok) {
        // Cancel is the default button, so pressing Enter declines the incomplete session.
        if (AppMessageBox(GetMainFrame(), MB_OKCANCEL | MB_ICONQUESTION | kMbDefButton2, IDS_SESSION_INCOMPLETE) == IDOK)
            ok = true;
        else
            InitSubDocuments(false);
    }
    if (view) {
        if (ok)
            view->RestorePage(wizard, index, &file);
        else
            view->GoToPage(0, 0);
    } else if (ok) {
        // Null here means the stored index does not fit the wizard, for example in a damaged file.
        if (!SetCurrentPage(wizard, index))
            GoHome();
    } else {
        GoHome();
    }
    // Closed only now because RestorePage is handed the open file.
    file.Close();
    SetModifiedFlag(true);
    // Not ok here only when the user declined an incomplete session.
    return ok ? COutcome::Done() : COutcome::Cancelled();
}
