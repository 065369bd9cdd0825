/*
 * Runs the profile options page of the printer workflow: it builds the option panes that suit the
 * current job and lays out one tab button per pane. The panes are chosen once, when the window is
 * made, from the document's profile action and colour space, and keep their slot until the window
 * goes. A tab switch stores the old pane into the document before the new one loads, so the
 * document is what the panes share. Next checks the typed ink limit, stores the panes and then
 * names the following page; Back works out its page from the action and the instrument.
 */
#include "printer/PrintOptionsDlg.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "printer/InkControlOptSubDlg.h"

#include "printer/ProofPrintDoc.h"
#include "wizard/Shell.h"
#include "controls/IDCombo.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "instruments/InstrumentIds.h"
#include "printer/AdvancedOptSubDlg.h"
#include "printer/PrinterPageItems.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

// ---- link options ----------------------------------------------------------

CLinkOptSubDlg::CLinkOptSubDlg(CPageDialog* host) : CTableOptSubDlg(host) { m_bIntentControls = false; }

bool CLinkOptSubDlg::CreatePageWindow(wxWindow* parent) { return LoadOptionPaneTemplate(parent, "IDD_LINK_OPT", m_pWnd); }

bool CLinkOptSubDlg::OnInitDialog()
{
    CTableOptSubDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    // A control's id doubles as the id of its text, so each id is passed twice.
    for (int id : {IDC_PROOFING_GROUP, IDC_LINK_TABLE_GROUP, IDC_LINK_VALUE_GROUP, IDC_PRESERVE_PAPER, IDC_PRESERVE_BLACK})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    for (int id : {IDC_PRESERVE_PAPER_TEXT, IDC_PRESERVE_BLACK_TEXT, IDC_LINK_TABLE_TEXT1, IDC_LINK_TABLE_TEXT2,
                   IDC_LINK_VALUE_TEXT})
        SetWrappedItem(w, id, static_cast<unsigned>(id));
    // A device link's table stops at 21 points.
    if (m_pTableSizeBox)
        if (const int big = m_pTableSizeBox->FindItemData(33); big >= 0)
            m_pTableSizeBox->Delete(static_cast<unsigned>(big));
    return true;
}

// Moves the two proofing choices between the check boxes, the members and the document, and leaves
// the table settings to the base class. Without a document or a window it does nothing.
void CLinkOptSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    auto* paper = PageItem<wxCheckBox>(m_pWnd, IDC_PRESERVE_PAPER);
    auto* black = PageItem<wxCheckBox>(m_pWnd, IDC_PRESERVE_BLACK);
    if (load) {
        m_bPreservePaper = doc->m_bLinkPreservePaper;
        m_bPreserveBlack = doc->m_bLinkPreserveBlack;
        if (paper)
            paper->SetValue(m_bPreservePaper != 0);
        if (black)
            black->SetValue(m_bPreserveBlack != 0);
        CTableOptSubDlg::ExchangeDocData(true);
        return;
    }
    CTableOptSubDlg::ExchangeDocData(false);
    // A check box that is missing from the pane is stored as 0, the same as an unticked one.
    m_bPreservePaper = paper && paper->GetValue() ? 1 : 0;
    m_bPreserveBlack = black && black->GetValue() ? 1 : 0;
    doc->m_bLinkPreservePaper = m_bPreservePaper;
    doc->m_bLinkPreserveBlack = m_bPreserveBlack;
}

// ---- the page --------------------------------------------------------------

CPrintOptionsDlg::CPrintOptionsDlg(CProofPrintDoc* doc) : CPrintPage(doc) {}

CPrintOptionsDlg::~CPrintOptionsDlg() = default;

// Returns null for a slot out of range, -1 included, so callers can pass m_nInkPane or
// m_nPerceptualPane without first asking whether that pane exists.
CSubPageDlg* CPrintOptionsDlg::GetPane(int slot) const
{
    return slot >= 0 && slot < kSlots ? m_panes[slot].get() : nullptr;
}

wxToggleButton* CPrintOptionsDlg::GetTabButton(int slot) const
{
    return slot >= 0 && slot < kSlots ? m_tabs[slot] : nullptr;
}

bool CPrintOptionsDlg::OnInitDialog()
{
    m_nTab = 0;
    CPageDialog::OnInitDialog();
    wxWindow* w = m_pWnd;
    m_pFrame = PageItem<wxStaticText>(w, IDC_OPTIONS_PANE_FRAME);
    for (int i = 0; i < kSlots; ++i)
        m_tabs[i] = PageItem<wxToggleButton>(w, IDC_OPTIONS_TAB1 + i);
    // The template's position, width and gap have to be measured before BuildPanes moves the
    // buttons. GetRight is the last pixel inside the button, hence the extra 1: a first tab at x
    // 10 and 20 wide ends at 29, and a second at x 33 gives a gap of 3.
    if (m_tabs[0]) {
        m_firstTabRect = m_tabs[0]->GetRect();
        if (m_tabs[1])
            m_nTabGap = m_tabs[1]->GetPosition().x - m_firstTabRect.GetRight() - 1;
    }
    BuildPanes();
    // The tab ids run on from IDC_OPTIONS_TAB1, so the distance from it is the slot. Other toggle
    // buttons are passed on with Skip.
    w->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& e) {
        const int slot = e.GetId() - IDC_OPTIONS_TAB1;
        if (slot >= 0 && slot < kSlots)
            SelectTab(slot);
        else
            e.Skip();
    });
    for (auto& pane : m_panes)
        if (pane)
            pane->ExchangeDocData(true);
    // No pane is in front yet (m_nCurrentPane is -1), so this makes SwitchTabs load and show the
    // first one.
    SelectTab(0);
    return true;
}

// Fills the slots from the left with the panes this job needs, creates their windows over the
// frame, then labels and places the tabs. The order of the add calls is the order of the tabs.
void CPrintOptionsDlg::BuildPanes()
{
    wxBusyCursor wait;
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    const int action = doc->GetProfileAction();
    // An update that linearizes again gets no profile panes, since it is left out of this test; at
    // most the ink-control pane remains for it.
    const bool profile = action == kActionNewProfile || (action == kActionUpdateProfile && !doc->m_bDoReLinearize);
    unsigned labels[kSlots] = {};
    int next = 0;
    // Hands the pane to the next free slot, which owns it from then on, and returns that slot so
    // that the caller can remember it. There is no range check here, so the calls below must not
    // add more than kSlots panes.
    auto add = [&](CSubPageDlg* pane, unsigned label) {
        m_panes[next].reset(pane);
        labels[next] = label;
        return next++;
    };
    m_nInkPane = m_nPerceptualPane = -1;
    // Slots depend on the job. A new CMYK profile has ink control in 0, the table in 1 and
    // perceptual in 2; a multichannel one puts spot colours in 1, which moves the others to 2 and
    // 3 and fills all four slots.
    if (!doc->IsRGB())
        m_nInkPane = add(CreateInkControlPane(this), IDS_PANE_INK_CONTROL);
    if (profile && doc->IsMultiChannel())
        add(new CSpotOptSubDlg(this), IDS_PANE_SPOT_COLOR);
    if (profile)
        add(new CTableOptSubDlg(this), IDS_PANE_TABLE);
    if (profile) {
        auto* perceptual = new CAdvancedOptSubDlg(this);
        // The callback holds a plain pointer to this page, which is sound because the page owns
        // the pane and so outlives it.
        perceptual->m_onChange = [this] { NotifyInkControlPane(); };
        m_nPerceptualPane = add(perceptual, IDS_PANE_PERCEPTUAL);
    }
    if (action == kActionDeviceLink && next < kSlots)
        add(new CLinkOptSubDlg(this), IDS_PANE_LINK);

    const wxRect area = m_pFrame ? m_pFrame->GetRect() : wxRect(m_pWnd->GetClientSize());
    for (auto& pane : m_panes)
        if (pane && pane->CreateSubPage(this))
            pane->GetSafeWindow()->SetSize(area);

    // Each tab is as wide as its label plus the template button's width;
    // they follow one another with the template's gap.
    int x = m_firstTabRect.x;
    for (int i = 0; i < kSlots; ++i) {
        wxToggleButton* tab = m_tabs[i];
        if (!tab)
            continue;
        // A slot without a pane, or whose pane got no window, hides its button and leaves x alone,
        // so the visible tabs stay together.
        if (!m_panes[i] || !m_panes[i]->GetSafeWindow()) {
            tab->Hide();
            continue;
        }
        const wxString label = LoadStringResource(labels[i]);
        tab->SetLabel(label);
        // With a template button 20 wide, a label of 40 gives a tab of 60; with a gap of 3 the
        // next tab then starts 63 further right.
        const int width = tab->GetTextExtent(label).x + m_firstTabRect.width;
        const wxRect own = tab->GetRect();
        tab->SetSize(x, own.y, width, own.height);
        tab->Show();
        x += width + m_nTabGap;
    }
}

void CPrintOptionsDlg::SelectTab(int slot)
{
    // An empty slot is refused before anything changes, so the pane in front and its button stay
    // as they were.
    if (slot < 0 || slot >= kSlots || !m_panes[slot])
        return;
    m_nTab = slot;
    // The buttons act as one radio group: exactly one stays pressed.
    for (int i = 0; i < kSlots; ++i)
        if (m_tabs[i])
            m_tabs[i]->SetValue(i == slot);
    SwitchTabs();
}

void CPrintOptionsDlg::SwitchTabs()
{
    // A click on the tab already in front ends here: SelectTab has pressed its button again, and
    // there is no pane to exchange.
    if (m_nTab == m_nCurrentPane)
        return;
    // The old pane stores before the new one loads, so the new pane sees the values just entered.
    // On the first switch there is no old pane and GetPane returns null.
    if (CSubPageDlg* old = GetPane(m_nCurrentPane)) {
        if (old->GetSafeWindow())
            old->GetSafeWindow()->Hide();
        old->ActivateSubPage(false);
        old->ExchangeDocData(false);
    }
    m_nCurrentPane = m_nTab;
    if (CSubPageDlg* pane = GetPane(m_nCurrentPane)) {
        pane->ExchangeDocData(true);
        pane->ActivateSubPage(true);
        if (pane->GetSafeWindow())
            pane->GetSafeWindow()->Show();
    }
}

// Works in the save direction only: it takes m_nTab from the visible tab button that is pressed.
void CPrintOptionsDlg::UpdateData(bool save)
{
    if (!save || !m_pWnd)
        return;
    for (int i = 0; i < kSlots; ++i)
        if (m_tabs[i] && m_tabs[i]->IsShown() && m_tabs[i]->GetValue())
            m_nTab = i;
}

void CPrintOptionsDlg::ExchangeDocData(bool load)
{
    if (!load)
        UpdateData(true);
    // Both directions cover each pane that has a window, not just the one in front. Saving runs in
    // slot order, so where two panes store the same value the later slot wins.
    for (auto& pane : m_panes)
        if (pane && pane->GetSafeWindow())
            pane->ExchangeDocData(load);
}

void CPrintOptionsDlg::ReloadPerceptualPane()
{
    if (CSubPageDlg* pane = GetPane(m_nPerceptualPane))
        pane->ExchangeDocData(true);
}

void CPrintOptionsDlg::NotifyInkControlPane()
{
    // RGB jobs have no ink-control pane; the index is then -1 and the call ends quietly.
    if (CSubPageDlg* pane = GetPane(m_nInkPane))
        pane->OnPerceptualChange();
}

// Checks the ink text first, then stores the panes, then warns about a low limit. The order
// matters, because the warning reads the limit from the document after the panes have stored.
int CPrintOptionsDlg::GetNextPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return kPrintStayOnPage;
    // A typed ink limit outside its range is refused, not changed quietly.
    if (auto* ink = dynamic_cast<CInkControlOptSubDlg*>(GetPane(m_nInkPane));
        ink && ink->GetSafeWindow() && !ink->MaxInkTextValid()) {
        // The ink tab comes to the front before its check runs, so the user is looking at the
        // field that has to be corrected.
        SelectTab(m_nInkPane);
        ink->ValidateMaxInk();
        return kPrintStayOnPage;
    }
    ExchangeDocData(false);
    // This is a notice and does not hold the user back: a limit of 199 brings the message, 200
    // does not, and both go on to the next page.
    if (doc->m_nMaxInk < 200)
        // The text holds a '%': shown as it is, never formatted.
        ShowMessageBox(m_pWnd, LoadStringResource(IDS_MAX_INK_BELOW_200), GetProductName(), MB_OK | MB_ICONWARNING);
    return kPrintPageInOrder;
}

// Picks the page the user came from. Updates and device links return to the data selection, except
// an update that linearizes again, which returns to the reading page of its instrument. A new
// profile returns to the colour reading page, or to the page in order for a two-part target on the
// strip reader.
int CPrintOptionsDlg::GetBackPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintPageInOrder;
    switch (doc->GetProfileAction()) {
    case kActionUpdateProfile:
        // The strip reader's linearization was read on its own page.
        if (doc->m_bDoReLinearize)
            return doc->m_nSpectroDevice == kInstrumentThrum ? kLinearStripReadPage : kLinearReadPage;
        return kPrintSelectDataPage;
    case kActionDeviceLink:
        return kPrintSelectDataPage;
    default:
        if (doc->m_nSpectroDevice != kInstrumentThrum)
            return kColorReadPage;
        return doc->IsTwoPartTarget(0) ? kPrintPageInOrder : kColorStripReadPage;
    }
}

// Destroys each pane's window before the pane object that handles it. The indexes go back to -1 so
// that GetPane finds nothing, and so that a page opened again does not take slot 0 for the pane
// already in front.
void CPrintOptionsDlg::DestroyPanes()
{
    for (auto& pane : m_panes) {
        if (pane)
            pane->DestroyWindow();
        pane.reset();
    }
    m_nCurrentPane = -1;
    m_nInkPane = m_nPerceptualPane = -1;
}

void CPrintOptionsDlg::OnDestroy()
{
    CPageDialog::OnDestroy();
    DestroyPanes();
    // These point to controls of the window that is going away, so they are cleared to keep later
    // calls from reaching them.
    for (wxToggleButton*& tab : m_tabs)
        tab = nullptr;
    m_pFrame = nullptr;
}
