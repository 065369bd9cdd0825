/*
 * Hosts the colour-balance and tone pages in tool windows that a user's close hides rather than
 * destroys. Each constructor makes a page in two steps, new then Create, and keeps the pointer
 * only when Create succeeds, so a null page means nothing to do. Edits wait in the pages:
 * ApplyToDocument passes them on, LoadFromDocument shows the document's values again. The combined
 * palette first stretches placeholders on a background panel to the real page sizes, then lays the
 * pages over them, and its one Apply button follows the pages' state events.
 */
#include "editor/BalanceTonePalettes.h"

#include "controls/PanelTemplate.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/ColorBalancePage.h"
#include "editor/TonePage.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

// F1 in a palette asks for the help of its page.
template <class Page>
void BindHelp(wxWindow* window, Page* const* page)
{
    // The handlers keep the address of the page pointer, not its value: COnePagePalette binds
    // before a page exists, and the destructors set the pointer to null.
    window->Bind(wxEVT_CHAR_HOOK, [page](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_F1 && e.GetModifiers() == wxMOD_NONE && *page) {
            (*page)->ShowHelp();
            // Without Skip the key ends here, so the same F1 press does not go on as an ordinary
            // key event.
            return;
        }
        e.Skip();
    });
    window->Bind(wxEVT_HELP, [page](wxHelpEvent& e) {
        if (*page)
            (*page)->ShowHelp();
        else
            e.Skip();
    });
}

// The page's window fills the palette's client area.
void FitToPage(wxWindow* palette, wxWindow* page)
{
    if (!page)
        return;
    page->SetPosition(wxPoint(0, 0));
    // The client area is sized, so the title bar and borders come on top of the page's size.
    palette->SetClientSize(page->GetSize());
    palette->CentreOnParent();
}

// The question of the editor (its host may give its own text).
int Ask(CTweakFrame* frame, wxWindow* owner, unsigned messageId, unsigned style)
{
    CTweakEditor* editor = frame ? frame->GetEditor() : nullptr;
    return AppMessageBox(owner, style, editor ? unsigned(editor->MapResourceId(int(messageId))) : messageId);
}

} // namespace

// ---- colour adjust -----------------------------------------------------------------------

COnePagePalette::COnePagePalette(CTweakFrame* frame, int which, const wxString& title,
                                 const wxString& placementName, bool closeBox, unsigned closeQuestion)
    : CTweakToolWindow(frame, which, title, placementName, closeBox), m_closeQuestion(closeQuestion)
{
    // Clears any children the window already has, since the page is to fill the client area alone.
    DestroyChildren();
    BindHelp(this, &m_held);
    Bind(wxEVT_CLOSE_WINDOW, &COnePagePalette::OnClose, this);
}

// The page goes with the window's children; nothing reaches it from here on.
COnePagePalette::~COnePagePalette() { m_held = nullptr; }

// Accepts null: m_held then stays empty, the window keeps its size and the other methods skip
// their work.
void COnePagePalette::HoldPage(CPalettePage* page)
{
    m_held = page;
    FitToPage(this, page);
}

bool COnePagePalette::IsModified() const { return m_held && m_held->m_modified; }

void COnePagePalette::ApplyChanges()
{
    if (m_held)
        m_held->ApplyToDocument(false);
}

// The flag is ignored; either value reloads the whole page and so replaces edits not yet applied.
void COnePagePalette::Reload(bool)
{
    if (m_held)
        m_held->LoadFromDocument();
}

void COnePagePalette::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed is a real teardown: Skip lets the default handler destroy the
    // window, with no question asked.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    if (m_held) {
        m_held->PromptApply(m_closeQuestion, MB_YESNO | MB_ICONQUESTION);
        // Reloading after the question drops edits the user declined, so the hidden palette does
        // not come back with them.
        m_held->LoadFromDocument();
    }
    Hide();
}

CColorAdjustFrame::CColorAdjustFrame(CTweakFrame* frame, int which, const wxString& title,
                                     const wxString& placementName, bool closeBox)
    : COnePagePalette(frame, which, title, placementName, closeBox, 5566)
{
    auto* page = new CColorBalancePage(frame);
    // m_page and the base's m_held point to the same page; when Create fails both stay null and
    // the palette is an empty window.
    if (page->Create(this, CColorBalancePage::IDD_COLOR_BALANCE_TABS))
        m_page = page;
    else
        delete page;
    HoldPage(m_page);
    Reload(false);
}

// ---- tone --------------------------------------------------------------------------------

// The tone page loads the document's values itself when made.
CToneFrame::CToneFrame(CTweakFrame* frame, int which, const wxString& title, const wxString& placementName,
                       bool closeBox)
    : COnePagePalette(frame, which, title, placementName, closeBox, 5565)
{
    auto* page = new CTonePage(frame);
    if (page->Create(this, CTonePage::IDD_TONE))
        m_page = page;
    else
        delete page;
    HoldPage(m_page);
}

// ---- the Editing Tools' background ---------------------------------------------------------

bool CComboToolPage::Create(wxWindow* parent)
{
    static const PanelControlId ids[] = {
        {"IDC_COMBO_APPLY", IDC_COMBO_APPLY},
        {"IDC_COMBO_PLACE_TONE", IDC_COMBO_PLACE_TONE},
        {"IDC_COMBO_PLACE_BALANCE", IDC_COMBO_PLACE_BALANCE},
        {"IDC_COMBO_SEP_TONE", IDC_COMBO_SEP_TONE},
        {"IDC_COMBO_SEP_BOTTOM", IDC_COMBO_SEP_BOTTOM},
        {"IDC_COMBO_SEP_TONE2", IDC_COMBO_SEP_TONE2},
        {"IDC_COMBO_COLOR_LABEL", IDC_COMBO_COLOR_LABEL},
        {"IDC_COMBO_TONE_LABEL", IDC_COMBO_TONE_LABEL},
    };
    {
        // The braces end the log silence right after loading, so later messages are shown as
        // usual.
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadPanel(this, parent, "IDD_EDITING_TOOLS"))
            return false;
    }
    // Must come before the lookups below, which find the controls by these numbers.
    ApplyPanelIds(this, ids, std::size(ids));
    m_sepTone2 = FindWindow(IDC_COMBO_SEP_TONE2);
    m_labelTone = FindWindow(IDC_COMBO_TONE_LABEL);
    m_sepTone = FindWindow(IDC_COMBO_SEP_TONE);
    m_btnApply = dynamic_cast<wxButton*>(FindWindow(IDC_COMBO_APPLY));
    m_placeTone = FindWindow(IDC_COMBO_PLACE_TONE);
    m_placeBalance = FindWindow(IDC_COMBO_PLACE_BALANCE);
    m_sepBottom = FindWindow(IDC_COMBO_SEP_BOTTOM);
    if (m_labelTone)
        m_labelTone->SetLabel(LoadStringResource(747));
    if (wxWindow* color = FindWindow(IDC_COMBO_COLOR_LABEL))
        color->SetLabel(LoadStringResource(746));
    // The string table leaves this caption empty; the template's "Apply" stays.
    const wxString apply = LoadStringResource(41575);
    if (m_btnApply && !apply.empty())
        m_btnApply->SetLabel(apply);
    return true;
}

namespace {

void MoveBy(wxWindow* w, int dx, int dy, int widen)
{
    if (!w)
        return;
    const wxRect r = w->GetRect();
    w->SetSize(r.x + dx, r.y + dy, r.width + widen, r.height);
}

} // namespace

void CComboToolPage::Grow(int dx, int dy)
{
    const wxSize size = GetSize();
    SetSize(size.x + dx, size.y + dy);
}

// Takes the wider of the new page and the tone place as the common width, then shifts everything
// below the balance place by the change in height.
void CComboToolPage::FitBalancePlace(int w, int h)
{
    if (!m_placeBalance || !m_placeTone)
        return;
    const wxRect b = m_placeBalance->GetRect();
    const wxRect t = m_placeTone->GetRect();
    const int width = std::max(w, t.width);
    m_placeBalance->SetSize(b.x, b.y, width, h);
    // With a balance place of 200x100, a tone place 180 wide and a page of 240x130, width is 240,
    // dx 40 and dy 30. The separators and tone label widen by 40, the rest drops by 30, and Apply
    // moves right by 20, half the widening, to keep its relative place.
    const int dx = width - std::max(b.width, t.width);
    const int dy = h - b.height;
    for (wxWindow* w2 : {m_sepTone, m_sepBottom, m_sepTone2, m_labelTone})
        MoveBy(w2, 0, dy, dx);
    MoveBy(m_placeTone, 0, dy, 0);
    MoveBy(m_btnApply, dx / 2, dy, 0);
    Grow(dx, dy);
}

// Only the bottom separator and Apply lie below the tone place, so only they move down; the other
// separators and the label just widen.
void CComboToolPage::FitTonePlace(int w, int h)
{
    if (!m_placeBalance || !m_placeTone)
        return;
    const wxRect b = m_placeBalance->GetRect();
    const wxRect t = m_placeTone->GetRect();
    const int width = std::max(w, b.width);
    m_placeTone->SetSize(t.x, t.y, width, h);
    // Measured against the wider of both places: if the balance place is already 240 wide and the
    // tone page needs 220, width is 240 and dx is 0.
    const int dx = width - std::max(t.width, b.width);
    const int dy = h - t.height;
    for (wxWindow* w2 : {m_sepTone, m_sepTone2, m_labelTone})
        MoveBy(w2, 0, 0, dx);
    MoveBy(m_sepBottom, 0, dy, dx);
    MoveBy(m_btnApply, dx / 2, dy, 0);
    Grow(dx, dy);
}

// ---- Editing Tools -------------------------------------------------------------------------

CComboToolDlgFrm::CComboToolDlgFrm(CTweakFrame* frame, int which, const wxString& title,
                                   const wxString& placementName, bool closeBox)
    : CTweakToolWindow(frame, which, title, placementName, closeBox), m_editorFrame(frame)
{
    DestroyChildren();
    auto* combo = new CComboToolPage;
    if (!combo->Create(this)) {
        delete combo;
        // Leaves all three page pointers null and binds no handlers; the other methods check for
        // that.
        return;
    }
    m_comboPage = combo;
    // The pages lie over the background's placeholders, as its children so
    // that they stack above it.
    auto* balance = new CColorBalancePage(frame);
    if (balance->Create(combo, CColorBalancePage::IDD_COLOR_BALANCE_COMBO)) {
        m_balancePage = balance;
        const wxSize size = balance->GetSize();
        // Balance goes first because fitting it moves the tone place; a tone page already laid
        // there would be left behind.
        combo->FitBalancePlace(size.x, size.y);
        balance->SetSize(combo->m_placeBalance->GetRect());
    } else {
        delete balance;
    }
    auto* tone = new CTonePage(frame);
    if (tone->Create(combo, CTonePage::IDD_TONE_COMBO)) {
        m_tonePage = tone;
        const wxSize size = tone->GetSize();
        combo->FitTonePlace(size.x, size.y);
        tone->SetSize(combo->m_placeTone->GetRect());
    } else {
        delete tone;
    }
    // Only now has the background reached its final size, as both fits may have grown it.
    FitToPage(this, combo);
    Reload(false);
    // The state event is bound only further down, so Apply gets its first state here.
    UpdateApply();

    BindHelp(this, &m_balancePage);
    Bind(EVT_PALETTE_PAGE_STATE, [this](wxCommandEvent&) { UpdateApply(); });
    // Button events from the pages also bubble up to this window, so only the background's own
    // Apply is handled and the others pass on.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (m_comboPage && e.GetEventObject() == m_comboPage->m_btnApply)
            OnApply();
        else
            e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &CComboToolDlgFrm::OnClose, this);
}

CComboToolDlgFrm::~CComboToolDlgFrm()
{
    m_balancePage = nullptr;
    m_tonePage = nullptr;
    m_comboPage = nullptr;
}

bool CComboToolDlgFrm::IsModified() const
{
    return (m_balancePage && m_balancePage->m_modified) || (m_tonePage && m_tonePage->m_modified);
}

void CComboToolDlgFrm::ApplyChanges()
{
    // Both calls pass false, unlike OnApply, so this path does not ask for the preview rebuild.
    if (m_balancePage)
        m_balancePage->ApplyToDocument(false);
    if (m_tonePage)
        m_tonePage->ApplyToDocument(false);
}

void CComboToolDlgFrm::Reload(bool)
{
    if (m_balancePage)
        m_balancePage->LoadFromDocument();
    if (m_tonePage)
        m_tonePage->LoadFromDocument();
}

void CComboToolDlgFrm::UpdateApply()
{
    if (!m_comboPage || !m_comboPage->m_btnApply)
        return;
    // Goes by the pages' own Apply buttons, not by m_modified; one enabled button is enough.
    const bool balance = m_balancePage && m_balancePage->m_btnApply && m_balancePage->m_btnApply->IsEnabled();
    const bool tone = m_tonePage && m_tonePage->m_btnApply && m_tonePage->m_btnApply->IsEnabled();
    m_comboPage->m_btnApply->Enable(balance || tone);
}

void CComboToolDlgFrm::OnApply()
{
    CTweakDoc* doc = m_editorFrame ? m_editorFrame->GetTweakDoc() : nullptr;
    // When the profile check refuses, neither page is applied and the edits stay waiting.
    if (!doc || !doc->CheckPrinterProfile())
        return;
    // One preview rebuild for both.
    if (m_balancePage)
        m_balancePage->ApplyToDocument(false);
    if (m_tonePage)
        m_tonePage->ApplyToDocument(true);
}

void CComboToolDlgFrm::OnClose(wxCloseEvent& event)
{
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    if (IsModified()) {
        const int answer = Ask(m_editorFrame, this, 5589, MB_YESNO | MB_ICONQUESTION);
        if (answer == kTweakIdYes) {
            if (m_balancePage)
                m_balancePage->ApplyToDocument(false);
            if (m_tonePage)
                m_tonePage->ApplyToDocument(true);
        }
        // Runs for either answer: after Yes the pages show what the document now holds, after any
        // other answer the edits are dropped.
        Reload(false);
    }
    Hide();
}
