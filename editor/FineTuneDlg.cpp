/*
 * Runs a notebook of two pages, m_pColors at tab 0 and m_pNeutrals at tab 1, with one of them
 * enabled at a time. A tab switch goes through OnTabChanging, which offers to apply the old page's
 * edits and may veto, and then OnTabChanged, whose SelectTab swaps the enabled page. Edits on the
 * first page can change what the second shows, so the second is reloaded on entry when the first
 * was applied or when Refresh marked it stale. Either both pages exist or neither does, and
 * closing normally just hides the window.
 */
#include "editor/FineTuneDlg.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/ColorEditsPage.h"
#include "editor/GrayRampPage.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "editor/TweakWaitCursor.h"

#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <initializer_list>

namespace finetunedlg {
namespace {

struct NamedId
{
    const char* name;
    int id;
};

// The templates name their controls; the code knows them by number.
const NamedId kControlIds[] = {
    {"IDC_FT_TABS", IDC_FT_TABS},           {"IDC_FT_RAMP_TEXT", IDC_FT_RAMP_TEXT},
    {"IDC_FT_RAMP_GRID", IDC_FT_GRID},      {"IDC_FT_RESET", IDC_FT_RESET},
    {"IDC_FT_APPLY", IDC_FT_APPLY},         {"IDC_FT_EDITS_GROUP", IDC_FT_EDITS_GROUP},
    {"IDC_FT_EDIT_LIST", IDC_FT_EDIT_LIST}, {"IDC_FT_NEW", IDC_FT_NEW},
    {"IDC_FT_EDIT", IDC_FT_EDIT},           {"IDC_FT_REMOVE", IDC_FT_REMOVE},
    {"IDC_FT_MIN_SIZE", IDC_FT_MIN_SIZE},   {"IDC_FT_EDIT_GROUP", IDC_FT_EDIT_GROUP},
    {"IDC_FT_ICON", IDC_FT_ICON},           {"IDC_FT_LIGHT_SLIDER", IDC_FT_LIGHT_SLIDER},
    {"IDC_FT_COLOR_SLIDER", IDC_FT_COLOR_SLIDER}, {"IDC_FT_LIGHT_EDIT", IDC_FT_LIGHT_EDIT},
    {"IDC_FT_COLOR_EDIT", IDC_FT_COLOR_EDIT}, {"IDC_FT_MASK", IDC_FT_MASK},
};

// Must run before any lookup by number. Names the template lacks are skipped. The channel controls
// are numbered in runs of eight: i = 0 gives IDC_FT_DST1 its own number, and i = 7 gives
// IDC_FT_DST8 the number IDC_FT_DST1 + 7.
void NumberControls(wxWindow* root)
{
    for (const auto& n : kControlIds)
        if (wxWindow* w = root->FindWindow(n.name))
            w->SetId(n.id);
    for (int i = 0; i < 8; ++i) {
        const wxString k = wxString::Format("%d", i + 1);
        if (wxWindow* w = root->FindWindow("IDC_FT_DST" + k))
            w->SetId(IDC_FT_DST1 + i);
        if (wxWindow* w = root->FindWindow("IDC_FT_SRC" + k))
            w->SetId(IDC_FT_SRC1 + i);
        if (wxWindow* w = root->FindWindow("IDC_FT_HEAD" + k))
            w->SetId(IDC_FT_HEAD1 + i);
    }
}

} // namespace
} // namespace finetunedlg

using finetunedlg::NumberControls;

wxString FormatChannelHeader(const std::string& letter)
{
    return wxString::FromUTF8(InsertChannelLetter(LoadStringResource(5606).utf8_string(), letter));
}

// ---- the pages' base -------------------------------------------------------------------

bool CFineTunePage::IsPageVisible() const
{
    auto* tabs = dynamic_cast<wxNotebook*>(GetParent());
    wxWindow* top = wxGetTopLevelParent(const_cast<CFineTunePage*>(this));
    return tabs && tabs->GetCurrentPage() == this && top && top->IsShown();
}

CTweakDoc* CFineTunePage::GetDoc() const
{
    if (m_pDoc)
        return m_pDoc;
    return m_pFrame ? m_pFrame->GetActiveDocument() : nullptr;
}

bool CFineTunePage::LoadPage(wxWindow* parent, const char* name)
{
    bool loaded = false;
    {
        wxLogNull quiet;
        loaded = wxXmlResource::Get()->LoadPanel(this, parent, name);
    }
    if (!loaded)
        return false;
    NumberControls(this);
    Bind(wxEVT_BUTTON, &CFineTunePage::OnApplyButton, this, IDC_FT_APPLY);
    return true;
}

int CFineTunePage::AskToApply(unsigned messageId, unsigned style)
{
    // The 1 for an unmodified page is neither IDCANCEL nor IDNO, so OnTabChanging goes ahead
    // without a veto or a reload.
    if (!IsModified())
        return 1;
    const int answer = AppMessageBox(this, style, messageId);
    if (answer == IDOK || answer == IDYES)
        Apply(true);
    return answer;
}

void CFineTunePage::OnApplyButton(wxCommandEvent&)
{
    CTweakDoc* doc = GetDoc();
    if (doc && doc->CheckPrinterProfile())
        Apply(true);
}

void CFineTunePage::Beep()
{
    ++m_nBeeps;
    wxBell();
}

// ---- the window ------------------------------------------------------------------------

CFineTuneDlg::CFineTuneDlg(CTweakFrame* frame, const wxString& title, const wxString& placementName,
                           bool closeBox)
    : CTweakToolWindow(frame, kWinFineTune, title, placementName, closeBox), m_pFrame(frame)
{
    // The base's name label goes; the template takes its place.
    DestroyChildren();
    // Left uncreated, so that either LoadPanel or the plain Create below can build it.
    m_pPanel = new wxPanel;
    bool loaded = false;
    {
        wxLogNull quiet;
        loaded = wxXmlResource::Get()->LoadPanel(m_pPanel, this, "IDD_FINE_TUNE");
    }
    if (!loaded)
        m_pPanel->Create(this, IDD_FINE_TUNE);
    NumberControls(m_pPanel);
    m_pTabs = dynamic_cast<wxNotebook*>(m_pPanel->FindWindow(IDC_FT_TABS));
    if (!m_pTabs)
        m_pTabs = new wxNotebook(m_pPanel, IDC_FT_TABS);
    Bind(wxEVT_CLOSE_WINDOW, &CFineTuneDlg::OnClose, this);
    Bind(wxEVT_SHOW, &CFineTuneDlg::OnShowWindow, this);
    m_pTabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CFineTuneDlg::OnTabChanging, this);
    m_pTabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CFineTuneDlg::OnTabChanged, this);
    OnInitDialog();
}

CFineTuneDlg::~CFineTuneDlg() = default;

void CFineTuneDlg::OnInitDialog()
{
    auto colors = std::make_unique<CColorEditsPage>(m_pFrame);
    auto neutrals = std::make_unique<CGrayRampPage>(m_pFrame);
    if (!colors->Create(m_pTabs))
        return;
    // Once created, the page belongs to its parent window, so the unique_ptr must let go; if
    // Create fails, the unique_ptr still deletes the page.
    m_pColors = colors.release();
    if (!neutrals->Create(m_pTabs)) {
        // One page alone is not kept: both pointers stay null, and the methods that use them check
        // for that.
        m_pColors->Destroy();
        m_pColors = nullptr;
        return;
    }
    m_pNeutrals = neutrals.release();
    // The tab handlers are already bound, and adding pages can raise tab events; the flag makes
    // the handlers ignore them.
    m_bSelecting = true;
    m_pTabs->AddPage(m_pColors, LoadStringResource(5602), true);
    m_pTabs->AddPage(m_pNeutrals, LoadStringResource(5603), false);
    m_bSelecting = false;
    // SelectTab disables only the page being left, so the second page must start disabled.
    m_pNeutrals->Disable();
    SelectTab(0);
    FitToPages();
}

void CFineTuneDlg::SelectTab(int tab)
{
    if (tab == m_nCurrentTab || !m_pColors || !m_pNeutrals)
        return;
    if (m_nCurrentTab == 0) {
        // Hiding the Colors page ends its range mask.
        m_pColors->EndPreview();
        m_pColors->Disable();
    } else if (m_nCurrentTab == 1) {
        m_pNeutrals->Disable();
    }
    if (tab == 0) {
        // Cleared on entry, so WasApplied later tells whether this visit to the page applied
        // anything.
        m_pColors->SetApplied(false);
        m_pColors->Enable();
        m_pColors->UpdateFrameToolsShown();
    } else {
        CTweakWaitCursor wait;
        // For example, when colors are applied on tab 0 and tab 1 is then chosen, WasApplied is
        // true and the neutrals are reloaded before their page is enabled.
        if (m_pColors->WasApplied() || m_bNeutralsStale) {
            m_pNeutrals->Reload();
            m_bNeutralsStale = false;
        }
        m_pNeutrals->SetEdited(false);
        m_pNeutrals->Enable();
    }
    m_nCurrentTab = tab;
}

void CFineTuneDlg::OnTabChanging(wxBookCtrlEvent& event)
{
    // Book events bubble up from child windows, so those of a notebook other than m_pTabs are
    // ignored.
    if (m_bSelecting || event.GetEventObject() != m_pTabs || !m_pColors || !m_pNeutrals)
        return;
    const int old = event.GetOldSelection();
    if (old == 0) {
        const int answer = m_pColors->AskToApply(5608, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            event.Veto();
            return;
        }
        if (answer == IDNO)
            m_pColors->Reload();
    } else if (old == 1) {
        const int answer = m_pNeutrals->AskToApply(5609, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            event.Veto();
            return;
        }
        if (answer == IDNO) {
            CTweakWaitCursor wait;
            m_pNeutrals->Reload();
        }
        if (m_pNeutrals->WasEdited())
            AppMessageBox(this, MB_OK, 5610);
    }
}

void CFineTuneDlg::OnTabChanged(wxBookCtrlEvent& event)
{
    if (m_bSelecting || event.GetEventObject() != m_pTabs)
        return;
    SelectTab(event.GetSelection());
}

void CFineTuneDlg::Reload(bool reset)
{
    if (reset)
        FitToPages();
    // The frame reloads the window before showing it and whenever the
    // document changes; a hidden window reloads as well.
    Refresh(true);
}

void CFineTuneDlg::Refresh(bool force)
{
    if (!m_pColors || !m_pNeutrals || (!force && !IsShown()))
        return;
    CTweakWaitCursor wait;
    m_pColors->Reload();
    // The second page is reloaded at once only if it is current; otherwise the stale flag makes
    // SelectTab do it when the tab is next chosen.
    if (m_nCurrentTab == 1) {
        m_bNeutralsStale = false;
        m_pNeutrals->Reload();
    } else {
        m_bNeutralsStale = true;
    }
}

void CFineTuneDlg::FitToPages()
{
    if (!m_pColors || !m_pNeutrals)
        return;
    // The size is worked out from the inside: the Colors page sets it, the other page is made to
    // match, and CalcSizeFromPage adds the room for the tabs.
    m_pColors->FitLayout();
    const wxSize page = m_pColors->GetSize();
    m_pNeutrals->ResizeTo(page.x, page.y);
    m_pNeutrals->FitLayout();
    const wxSize tabs = m_pTabs->CalcSizeFromPage(page);
    m_pTabs->SetSize(tabs);
    m_pPanel->SetSize(tabs);
    SetClientSize(tabs);
}

bool CFineTuneDlg::HasUnappliedChanges() const
{
    return (m_pColors && m_pColors->IsModified()) || (m_pNeutrals && m_pNeutrals->IsModified());
}

void CFineTuneDlg::ApplyAll(bool rebuild)
{
    if (m_pColors)
        m_pColors->Apply(false);
    if (m_pNeutrals)
        m_pNeutrals->Apply(false);
    CTweakDoc* doc = m_pFrame ? m_pFrame->GetActiveDocument() : nullptr;
    // Both pages are applied before the single build, so that it takes in the edits of both, and
    // the preview is updated last. With rebuild false neither step is done here.
    if (rebuild && doc) {
        doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
}

void CFineTuneDlg::PickAt(int x, int y)
{
    // The frame passes image points only; the view is the one under the
    // pointer that clicked.
    bool after = false;
    if (m_pFrame)
        for (wxWindow* w = wxFindWindowAtPoint(wxGetMousePosition()); w; w = w->GetParent())
            if (auto* view = dynamic_cast<CTweakView*>(w)) {
                // The walk goes up from the innermost window and stops at the first CTweakView.
                // With no view under the pointer, after stays false.
                after = view == m_pFrame->GetAfterView();
                break;
            }
    PickColorAt(after, x, y);
}

void CFineTuneDlg::PickColorAt(bool afterView, int x, int y)
{
    // Both pages get the pick, whichever tab is current.
    if (m_pColors)
        m_pColors->PickColorAt(afterView, x, y);
    if (m_pNeutrals)
        m_pNeutrals->PickColorAt(afterView, x, y);
}

void CFineTuneDlg::OnShowWindow(wxShowEvent& event)
{
    event.Skip();
    if (!m_pColors || event.GetEventObject() != this)
        return;
    // The Colors page rules picking while it shows; hidden, it ends its
    // range mask and gives picking back.
    if (!event.IsShown())
        m_pColors->EndPreview();
    else if (m_nCurrentTab == 0)
        m_pColors->UpdateFrameToolsShown();
}

void CFineTuneDlg::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed goes on to the default handling, without asking about changes.
    if (!event.CanVeto() || !m_pColors || !m_pNeutrals) {
        event.Skip();
        return;
    }
    // MB_YESNO offers no cancel, so the answer is not needed: Yes has applied the edits inside
    // AskToApply, and either way the window closes.
    m_pColors->AskToApply(5608, MB_YESNO | MB_ICONQUESTION);
    m_pNeutrals->AskToApply(5609, MB_YESNO | MB_ICONQUESTION);
    // What was not applied is dropped; the pages reload when next refreshed.
    m_pColors->ClearModified();
    m_pNeutrals->ClearModified();
    m_pColors->EndPreview();
    // The event is not skipped, so the default handling does not destroy the window, and its pages
    // live on for the next showing.
    Hide();
}
