/*
 * Prepares the start page each time it opens: the backdrop goes away, the frame gets its plain
 * title back, the sub-documents are initialised, and the buttons receive their pictures. A click
 * does not change the page at once but posts OnTask to the view, which then leads to the first
 * page of the chosen workflow. The captions are drawn by paint handlers through DrawTaskCaption.
 * OnDestroy frees the button pictures again.
 */
#include "app/HomePage.h"
#include "app/AppMessageIds.h"
#include "wizard/ControlIds.h"
#include "app/MainFrame.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"

#include "controls/MButton.h"
#include "controls/PaintBehind.h"
#include "core/wx/ResourceModule.h"

#include <wx/dcbuffer.h>
#include <wx/panel.h>

bool CHomePage::OnInitDialog()
{
    // The unchecked cast requires that the shell given to this page is a CAppShell; another kind
    // of CShell would break here.
    CProofView* view = m_pView ? static_cast<CAppShell*>(m_pView)->View() : nullptr;
    if (CMainFrame* frame = view ? view->GetMainFrame() : nullptr) {
        frame->HideGreyBackground();
        frame->SetTitle(LoadStringResource(IDS_FRAME_TITLE));
    }
    if (m_pView)
        m_pView->InitSubDocuments(false);

    CPageDialog::OnInitDialog();

    if (m_pView) {
        m_pView->ShowNavigationButtons(false);
        m_pView->ShowWebSiteText(true);
    }
    // The pointer stays null if the template lacks the control or it is of another class, so later
    // uses test it.
    m_pDisplayButton = dynamic_cast<CMButton*>(GetDlgItem(IDC_TASK_DISPLAY));
    m_pEditorButton = dynamic_cast<CMButton*>(GetDlgItem(IDC_TASK_EDITOR));
    m_pInputButton = dynamic_cast<CMButton*>(GetDlgItem(IDC_TASK_INPUT));
    m_pPrinterButton = dynamic_cast<CMButton*>(GetDlgItem(IDC_TASK_PRINTER));
    // Task buttons keep the size of their template place; the pictures are
    // stretched onto it.
    auto load = [](CMButton* b, int n, int s, int f, int h) {
        if (!b)
            return;
        const wxSize place = b->GetSize();
        b->LoadBitmaps(n, s, f, 0, h, 0);
        b->SetSize(place);
    };
    // The last two ids are out of numeric order on purpose of the parameters: 214 goes to f and
    // 213 to h. The other three calls follow the same pattern.
    load(m_pDisplayButton, 211, 212, 214, 213);
    load(m_pInputButton, 215, 216, 218, 217);
    load(m_pPrinterButton, 219, 220, 222, 221);
    load(m_pEditorButton, 223, 224, 226, 225);

    // The task runs after the button's handler has returned: it replaces
    // this page, and the button with it.
    for (int command : {IDC_TASK_PRINTER, IDC_TASK_INPUT, IDC_TASK_EDITOR, IDC_TASK_DISPLAY})
        m_pWnd->Bind(wxEVT_BUTTON, [this, command](wxCommandEvent&) {
            // The posted command holds a pointer to this page, so the page must still exist when
            // it runs.
            if (m_pView)
                m_pView->PostCommand([this, command] { OnTask(command); });
        }, command);

    // Each text holds a heading and a description separated by a line break, as DrawTaskCaption
    // expects.
    const std::pair<int, unsigned> captions[] = {{IDC_CAPTION_DISPLAY, 2035},
                                                 {IDC_CAPTION_INPUT, 2029},
                                                 {IDC_CAPTION_PRINTER, 2025},
                                                 {IDC_CAPTION_EDITOR, 2032}};
    for (const auto& [id, text] : captions) {
        wxWindow* caption = GetDlgItem(id);
        if (!caption)
            continue;
        // wxAutoBufferedPaintDC needs this style. It also turns off the separate erasing, so the
        // handler must first paint what lies behind the caption itself.
        caption->SetBackgroundStyle(wxBG_STYLE_PAINT);
        caption->Bind(wxEVT_PAINT, [this, caption, text](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(caption);
            const wxRect r(caption->GetClientSize());
            PaintParentBehind(caption, dc, r);
            DrawTaskCaption(dc, r, text, m_pView ? m_pView->GetViewWindow() : nullptr);
        });
    }

    // Fetched only now, after InitSubDocuments has run; the pointer may still be null when there
    // is no document.
    if (CProofViewDoc* viewDoc = GetViewDoc())
        viewDoc->CloseSensor(false);
    return true;
}

void CHomePage::OnDestroy()
{
    CPageDialog::OnDestroy();
    for (CMButton* b : {m_pDisplayButton, m_pEditorButton, m_pInputButton, m_pPrinterButton})
        if (b)
            b->FreeStateBitmaps();
    // Cleared so that nothing reaches the buttons through this page after it has been torn down.
    m_pDisplayButton = m_pEditorButton = m_pInputButton = m_pPrinterButton = nullptr;
}

// Only the display workflow has a condition: the application must report a writable gamma ramp.
// Without one, or without an application object, the user gets a warning and stays on this page.
void CHomePage::OnTask(int command)
{
    CShell* view = m_pView;
    CProofApp* app = GetProofApp();
    if (!view)
        return;
    switch (command) {
    case IDC_TASK_PRINTER: view->GoToPage(kWizardPrinter, 0); break;
    case IDC_TASK_INPUT: view->GoToPage(kWizardScanner, 0); break;
    case IDC_TASK_EDITOR: view->GoToPage(kWizardEditor, 0); break;
    case IDC_TASK_DISPLAY:
        if (app && app->IsGammaRampWritable())
            view->GoToPage(kWizardDisplay, 0);
        else
            AppWarningBox(view->GetMainWindow(), IDS_NO_COLOR_TABLE);
        break;
    default: break;
    }
}

// Centres heading, rule and description as one block in rect. With a height of 60, a heading of 20
// and a description of 26, the block is 52, so it starts 4 below the top; the rule then lies 22
// below the block's start and the description 24.
void CHomePage::DrawTaskCaption(wxDC& dc, const wxRect& rect, unsigned stringId, wxWindow* fontSource)
{
    const wxString s = LoadStringResource(stringId);
    const wxString heading = s.BeforeFirst('\n');
    const wxString description = s.Contains("\n") ? s.AfterFirst('\n') : wxString();
    const wxFont* headFont = GetViewFont(100);
    const wxFont* bodyFont = GetViewFont(102);
    // Used for either font the view cannot supply, so a caption is drawn even without a view.
    const wxFont fallback = fontSource ? fontSource->GetFont() : *wxNORMAL_FONT;
    const wxFont& hf = headFont && headFont->IsOk() ? *headFont : fallback;
    const wxFont& bf = bodyFont && bodyFont->IsOk() ? *bodyFont : fallback;

    dc.SetFont(hf);
    // An empty heading is measured with sample letters, so it still reserves a line and the rule
    // does not jump up.
    const int headHeight = dc.GetTextExtent(heading.empty() ? wxString("Ag") : heading).y;
    dc.SetFont(bf);
    const int descHeight = description.empty() ? dc.GetCharHeight() : dc.GetMultiLineTextExtent(description).y;
    const int block = headHeight + descHeight + 6;
    int top = rect.y;
    // A block too tall for rect starts at its top edge, which keeps the heading visible and lets
    // the description run over the bottom.
    if (block < rect.height)
        top += (rect.height - block) / 2;
    // Indents by 4 percent of the width: 20 at a width of 500, 10 at 250.
    const int textLeft = rect.x + rect.width * 20 / 500;

    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(hf);
    dc.DrawText(heading, textLeft, top);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(50, 100, 200)));
    dc.DrawRectangle(rect.x, top + headHeight + 2, rect.width, 2);
    dc.SetFont(bf);
    dc.DrawText(description, textLeft, top + headHeight + 4);
}
