/*
 * Hosts the curve pages in two kinds of tool window: a palette whose notebook holds the input and
 * the output page as tabs, and dialogs that hold a single page each. The pages do the curve work;
 * the windows here size themselves around them and pass on reload, apply and close. Pages must be
 * created under their parent window before they are added or measured, and on a reset their
 * channels are set up before their curves are reloaded. Closing normally only hides a window,
 * after offering to apply modified curves, so the same pages serve when it is shown again. A
 * window whose pages could not be created keeps a null pointer, which the methods test first.
 */
#include "editor/CurveWindows.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/CurvePages.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/TweakDoc.h"

#include <wx/weakref.h>

namespace {

// Drops the plain contents the base window starts with.
void ClearWindow(wxWindow* window) { window->DestroyChildren(); }

} // namespace

// ---- the sheet ---------------------------------------------------------------------------------

CEditPropertySheet::CEditPropertySheet(wxWindow* parent) : wxNotebook(parent, wxID_ANY) {}

void CEditPropertySheet::AddCurvePage(CCalibratePropertyPage* page) { AddPage(page, page->GetCaption()); }

// Yields null for an index out of range and for a tab that is not a curve page, so callers test
// the result before using it.
CCalibratePropertyPage* CEditPropertySheet::GetCurvePage(int i) const
{
    return i >= 0 && i < int(GetPageCount()) ? dynamic_cast<CCalibratePropertyPage*>(GetPage(size_t(i))) : nullptr;
}

void CEditPropertySheet::ReloadPages()
{
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (auto* page = GetCurvePage(int(i)))
            page->ReloadCurves();
}

void CEditPropertySheet::SetupPageChannels()
{
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (auto* page = GetCurvePage(int(i))) {
            page->SetupChannels();
            // The caption is read again because setting up the channels may have changed it.
            SetPageText(i, page->GetCaption());
        }
}

bool CEditPropertySheet::IsModified() const
{
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (auto* page = GetCurvePage(int(i)); page && page->IsModified())
            return true;
    return false;
}

// Each modified page is applied with false, which leaves the rebuild to the end: with two modified
// pages the profile is built and the preview updated once, not twice. With updateView set, that
// happens even if no page was modified.
void CEditPropertySheet::ApplyPages(bool updateView)
{
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (auto* page = GetCurvePage(int(i)); page && page->IsModified())
            page->ApplyCurves(false);
    CTweakDoc* doc = GetActiveTweakDoc();
    if (updateView && doc) {
        doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
}

// Returns 1 without asking when nothing is modified, otherwise the button pressed. Both Yes and OK
// apply, so the style may carry either pair of buttons; any other answer leaves the document as it
// is.
int CEditPropertySheet::PromptApply(unsigned messageId, unsigned style)
{
    if (!IsModified())
        return 1;
    const int answer = AppMessageBox(this, style, messageId);
    if (answer == IDYES || answer == IDOK)
        ApplyPages(true);
    return answer;
}

// ---- the palette -------------------------------------------------------------------------------

CLutsEditFrame::CLutsEditFrame(wxWindow* frame, int which, const wxString& title, const wxString& placementName,
                               bool closeBox)
    : CTweakToolWindow(frame, which, title, placementName, closeBox)
{
    ClearWindow(this);
    m_sheet = new CEditPropertySheet(this);
    auto* in = new CInLutPropertyPage;
    auto* out = new COutLutPropertyPage;
    // If the first page fails, the second is never created; both are still deleted, before the
    // sheet, because a page that was never created has no parent to destroy it.
    if (!in->Create(m_sheet) || !out->Create(m_sheet)) {
        // Without its pages the palette stays empty.
        delete in;
        delete out;
        m_sheet->Destroy();
        m_sheet = nullptr;
    } else {
        m_sheet->AddCurvePage(in);
        m_sheet->AddCurvePage(out);
        // Hooked up only after creation, so resizing while the pages are built does not call back;
        // the fit below covers the initial size.
        for (auto* page : {static_cast<CCalibratePropertyPage*>(in), static_cast<CCalibratePropertyPage*>(out)})
            page->m_onResized = [this] { FitToSheet(); };
    }
    FitToSheet();
    if (frame)
        CentreOnParent();
    Bind(wxEVT_CLOSE_WINDOW, &CLutsEditFrame::OnClose, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        if (m_sheet)
            m_sheet->SetFocus();
        e.Skip();
    });
}

CLutsEditFrame::~CLutsEditFrame() = default;

void CLutsEditFrame::FitToSheet()
{
    if (!m_sheet)
        return;
    wxSize best(0, 0);
    // Takes the largest width and the largest height separately: pages of 300x200 and 250x260 give
    // 300x260, so changing tabs needs no resize.
    for (size_t i = 0; i < m_sheet->GetPageCount(); ++i)
        best.IncTo(m_sheet->GetPage(i)->GetSize());
    wxSize sheet = m_sheet->CalcSizeFromPage(best);
    // Wide enough for every tab to show (the toolkit would scroll them).
    int tabs = 0;
    for (size_t i = 0; i < m_sheet->GetPageCount(); ++i)
        tabs += m_sheet->GetTextExtent(m_sheet->GetPageText(i)).x + 4 * m_sheet->GetCharHeight();
    sheet.IncTo(wxSize(tabs, 0));
    m_sheet->SetSize(sheet);
    SetClientSize(sheet);
    m_sheet->Move(0, 0);
}

bool CLutsEditFrame::IsModified() const { return m_sheet && m_sheet->IsModified(); }

void CLutsEditFrame::ApplyChanges()
{
    if (m_sheet)
        m_sheet->ApplyPages(false);
}

void CLutsEditFrame::Reload(bool reset)
{
    if (!m_sheet)
        return;
    if (reset)
        m_sheet->SetupPageChannels();
    m_sheet->ReloadPages();
}

void CLutsEditFrame::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed, or an empty palette, goes on to the default handling, which
    // destroys the window. Otherwise the event is not skipped, and the window is merely hidden.
    if (!event.CanVeto() || !m_sheet) {
        event.Skip();
        return;
    }
    wxWeakRef<wxWindow> alive(this);
    m_sheet->PromptApply(IDS_CURVES_APPLY_QUESTION, MB_YESNO | MB_ICONQUESTION);
    if (!alive)
        return;
    // Runs whatever the answer was, as the window lives on with these pages.
    m_sheet->ReloadPages();
    Hide();
}

// ---- the dialog forms --------------------------------------------------------------------------

CCurveDlgBase::CCurveDlgBase(wxWindow* frame, int which, const wxString& placementName, bool closeBox,
                             CCalibratePropertyPage* page, bool activateMain)
    : CTweakToolWindow(frame, which, page->GetCaption(), placementName, closeBox), m_page(page),
      m_activateMain(activateMain)
{
    ClearWindow(this);
    // Set before Create so that the page already knows its mode while its window is built.
    m_page->m_dialogMode = true;
    m_created = m_page->Create(this);
    if (!m_created) {
        delete m_page;
        m_page = nullptr;
    } else {
        m_page->m_onResized = [this] { FitToPage(); };
    }
    FitToPage();
    Bind(wxEVT_CLOSE_WINDOW, &CCurveDlgBase::OnClose, this);
}

void CCurveDlgBase::FitToPage()
{
    if (!m_page)
        return;
    SetClientSize(m_page->GetSize());
    m_page->Move(0, 0);
}

bool CCurveDlgBase::IsModified() const { return m_page && m_page->IsModified(); }

void CCurveDlgBase::ApplyChanges()
{
    if (m_page)
        m_page->ApplyCurves(false);
}

void CCurveDlgBase::Reload(bool reset)
{
    if (!m_page)
        return;
    if (reset) {
        m_page->SetupChannels();
        SetTitle(m_page->GetCaption());
    }
    m_page->ReloadCurves();
}

void CCurveDlgBase::OnClose(wxCloseEvent& event)
{
    if (!event.CanVeto() || !m_page) {
        event.Skip();
        return;
    }
    // The message box runs its own event loop, in which this window can be destroyed. The
    // reference then turns null, and no member may be touched after that.
    wxWeakRef<wxWindow> alive(this);
    if (m_page->IsModified()) {
        const int answer = AppMessageBox(this, MB_YESNO | MB_ICONQUESTION, IDS_CURVES_APPLY_QUESTION);
        if (!alive)
            return;
        if (answer == IDYES)
            m_page->ApplyCurves(true);
    }
    m_page->ReloadCurves();
    Hide();
    if (wxWindow* main = GetParent()) {
        // The main window gets the focus in either case, but is raised only for the dialogs that
        // pass true for activateMain, those with a single curve window.
        if (m_activateMain)
            main->Raise();
        main->SetFocus();
    }
}

CInLutDlg::CInLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox)
    : CCurveDlgBase(frame, which, placementName, closeBox, new CInLutPropertyPage, true)
{
}

COutLutDlg::COutLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox)
    : CCurveDlgBase(frame, which, placementName, closeBox, new COutLutPropertyPage, true)
{
    m_noCloseBox = !closeBox;
}

CBothInLutDlg::CBothInLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox)
    : CCurveDlgBase(frame, which, placementName, closeBox, new CBothInLutPropertyPage, false)
{
}

CBothOutLutDlg::CBothOutLutDlg(wxWindow* frame, int which, const wxString& placementName, bool closeBox)
    : CCurveDlgBase(frame, which, placementName, closeBox, new CBothOutLutPropertyPage, false)
{
    m_noCloseBox = !closeBox;
}
