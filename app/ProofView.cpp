/*
 * A scrolled form that hosts one wizard page at a time and paints the backdrop that it and its
 * pages share. Create must succeed before OnInitialUpdate, which registers the fonts, shows the
 * home page and scales the pictures to the form. A click on Back, Next or Home is posted to the
 * event loop, passes RunOrDefer, asks the document for a page and, if it gets one, ends in
 * ShowPage. While the current page or the display document is busy, commands collect in m_deferred
 * until RunDeferredCommands drains them. Painting works in unscrolled form coordinates.
 */
#include "app/ProofView.h"
#include "app/AppMessageIds.h"
#include "wizard/ControlIds.h"
#include "app/MainFrame.h"
#include "wizard/PageDialog.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/SubDocuments.h"

#include "controls/MButton.h"
#include "controls/PaintBehind.h"
#include "controls/Splash.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

// The application and the document are made to forget the view only if they still point to it, so
// another view registered since then stays registered. m_pDocument is read here, so a document
// given to Create must still exist at this point.
CProofView::~CProofView()
{
    if (m_pCurrentPage)
        m_pCurrentPage->DestroyWindow();
    m_pCurrentPage = nullptr;
    if (CProofApp* app = GetProofApp(); app && app->GetMainView() == this)
        app->SetMainView(nullptr);
    if (m_pDocument && m_pDocument->m_pFirstView == this)
        m_pDocument->m_pFirstView = nullptr;
}

// False means the form resource did not load; the size, buttons and handlers are then not set up.
// A document keeps the first view it was given, so a second one does not replace it.
bool CProofView::Create(CMainFrame* frame, CProofDoc* doc)
{
    m_pFrame = frame;
    m_pDocument = doc;
    if (doc && !doc->m_pFirstView)
        doc->m_pFirstView = this;
    {
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadPanel(this, frame, XrcNameOf(IDD_PROOF_VIEW)))
            return false;
    }
    ApplyControlIds(this);
    SetName("ProofView");
    // wxAutoBufferedPaintDC in OnPaint needs this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Dialog units depend on the form's font, so the conversion has to follow the loading of the
    // form.
    m_formSize = ConvertDialogToPixels(wxSize(465, 327));
    SetVirtualSize(m_formSize);
    // One scroll step is 8 pixels. FitFrameToRect divides by the same 8, so the two must change
    // together.
    SetScrollRate(8, 8);

    // A lookup gives null when the control is absent or of another class, so the code below tests
    // these pointers before use.
    m_pNextButton = dynamic_cast<CMButton*>(FindWindow(IDC_NEXT));
    m_pBackButton = dynamic_cast<CMButton*>(FindWindow(IDC_BACK));
    m_pHomeButton = dynamic_cast<CMButton*>(FindWindow(IDC_HOME));
    m_pWebSiteButton = dynamic_cast<CMButton*>(FindWindow(IDC_WEB_SITE));

    Bind(wxEVT_PAINT, &CProofView::OnPaint, this);
    Bind(wxEVT_QUAREL_PAINT_BEHIND, [this](CPaintBehindEvent& e) {
        if (PaintBackground(*e.GetDC(), this, e.GetRectInParent(), wxPoint(0, 0)))
            e.SetPainted();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PostCommand([this] { OnNext(); }); }, IDC_NEXT);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PostCommand([this] { OnBack(); }); }, IDC_BACK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PostCommand([this] { OnHome(); }); }, IDC_HOME);
    // Runs at once, not through PostCommand, because it changes no page and destroys no control.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) { wxLaunchDefaultBrowser("https://www.norvel.example/"); },
         IDC_WEB_SITE);
    return true;
}

void CProofView::OnInitialUpdate()
{
    if (CProofApp* app = GetProofApp())
        app->SetMainView(this);

    // Fonts of all pages, derived from the form's font.
    m_viewFont = GetFont();
    m_fontManager.SetBaseFont(m_viewFont);
    int found = 0;
    // Keys 100 and 102 must be registered before a title is drawn or the address font is set: the
    // result of GetKeyFont is dereferenced there without a test.
    m_fontManager.GetKeyedFont(100, 1.75, 700, &found);
    m_fontManager.GetKeyedFont(102, 1.0, 700, &found);
    m_fontManager.GetKeyedFont(101, 1.0, -1, &found);
    m_fontManager.GetKeyedFont(103, 1.25, -1, &found);
    m_fontManager.GetKeyedFont(104, 1.0, -1, &found, 1);

    if (m_pFrame) {
        m_pFrame->SetTitle(LoadStringResource(IDS_FRAME_TITLE));
        m_pFrame->FitToForm(m_formSize);
    }
    if (m_pDocument)
        ShowPage(m_pDocument->GoHome());

    if (wxWindow* address = FindWindow(IDC_WEB_ADDRESS))
        address->SetFont(*GetKeyFont(102));
    if (m_pFrame) {
        m_pFrame->FitToForm(m_formSize);
        m_pFrame->CentreOnScreen();
    }
    // A failure here is not fatal: DrawBackground then returns false and OnPaint fills the view
    // with white.
    BuildBackgrounds();

    auto setBitmaps = [](CMButton* b, int n, int s, int f, int d) {
        if (b)
            b->LoadBitmaps(n, s, f, d, 0, 0);
    };
    setBitmaps(m_pNextButton, 233, 235, 237, 239);
    setBitmaps(m_pBackButton, 245, 247, 248, 246);
    setBitmaps(m_pHomeButton, 229, 230, 231, 232);
    if (wxWindow* caption = FindWindow(IDC_WEB_CAPTION))
        caption->SetLabel(LoadStringResource(IDC_WEB_CAPTION));
}

// In client coordinates. Without the placeholder control, a fixed area of the form stands in for
// it.
wxRect CProofView::GetPageRect() const
{
    wxWindow* frame = FindWindow(IDC_PAGE_FRAME);
    return frame ? frame->GetRect() : wxRect(ConvertDialogToPixels(wxPoint(60, 34)),
                                             ConvertDialogToPixels(wxSize(402, 256)));
}

// A null page, or one whose CreatePage fails, leaves m_pCurrentPage null and the page area empty.
// The old page's window is gone by then, so a failed change does not return to it.
void CProofView::ShowPage(CPageDialog* page)
{
    if (m_pCurrentPage) {
        CPageDialog* old = m_pCurrentPage;
        // Cleared before the destruction, so code that runs during DestroyWindow and asks for the
        // current page finds none instead of one being torn down.
        m_pCurrentPage = nullptr;
        old->DestroyWindow();
    }
    m_pCurrentPage = page;
    if (!page)
        return;
    // m_pCurrentPage is already set, so anything that asks the view during creation sees this page
    // as the current one.
    if (!page->CreatePage(&m_shell)) {
        m_pCurrentPage = nullptr;
        return;
    }
    if (wxWindow* w = page->GetSafeWindow()) {
        w->SetSize(GetPageRect());
        w->Show();
    }
    Refresh();
}

bool CProofView::IsPumpingMessages() const
{
    if (m_pCurrentPage && m_pCurrentPage->IsPumpingMessages())
        return true;
    return m_pDocument && m_pDocument->m_pViewDoc && m_pDocument->m_pViewDoc->IsWaitingForSensor();
}

// Returns true if the command ran and false if it was queued. A queued command runs later, so it
// must look up its state when it runs, as the navigation lambdas do with m_pDocument, and hold the
// caller's arguments by copy, as GoToPage does.
bool CProofView::RunOrDefer(std::function<void()> command)
{
    if (IsPumpingMessages()) {
        m_deferred.push_back(std::move(command));
        return false;
    }
    command();
    return true;
}

void CProofView::PostCommand(std::function<void()> command)
{
    // Pending calls die with the view, so a command never outlives it.
    CallAfter([command = std::move(command)] { command(); });
}

// The flag keeps at most one drain pending however often this is called. It is reset before the
// drain, so a command run there can schedule another.
void CProofView::ScheduleDeferredCommands()
{
    if (m_deferred.empty() || m_bDeferScheduled)
        return;
    m_bDeferScheduled = true;
    CallAfter([this] {
        m_bDeferScheduled = false;
        RunDeferredCommands();
    });
}

void CProofView::RunDeferredCommands()
{
    // Commands run in the order they were queued. The test is repeated for each one, as a command
    // may open a page that pumps messages; the rest then stays queued for a later call.
    while (!m_deferred.empty()) {
        if (IsPumpingMessages())
            return;
        // Taken off the queue before it runs, so a nested call of this method cannot run it twice.
        auto command = std::move(m_deferred.front());
        m_deferred.erase(m_deferred.begin());
        command();
    }
}

void CProofView::WarningBeep()
{
    ++m_nBeeps;
    wxBell();
}

void CProofView::OnNext()
{
    RunOrDefer([this] {
        CProofDoc* doc = m_pDocument;
        if (!doc)
            return;
        if (!doc->CanGoNext()) {
            WarningBeep();
            return;
        }
        // A null page changes nothing and makes no sound, unlike in OnBack. The document is marked
        // modified only when there was a page to go to.
        if (CPageDialog* page = doc->GetNextPage()) {
            ShowPage(page);
            doc->SetModifiedFlag(true);
        }
    });
}

void CProofView::OnBack()
{
    RunOrDefer([this] {
        CProofDoc* doc = m_pDocument;
        if (!doc)
            return;
        bool first = false;
        if (!doc->CanGoBack(&first)) {
            WarningBeep();
            return;
        }
        // CanGoBack sets first when the step would leave the wizard, and the user must then agree.
        if (first && !doc->ConfirmLeaveWizard())
            return;
        if (CPageDialog* page = doc->GetBackPage())
            ShowPage(page);
        else
            WarningBeep();
    });
}

void CProofView::OnHome()
{
    RunOrDefer([this] {
        CProofDoc* doc = m_pDocument;
        if (!doc || !doc->ConfirmLeaveWizard())
            return;
        ShowPage(doc->GoHome());
    });
}

void CProofView::GoToPage(int wizard, int index)
{
    RunOrDefer([this, wizard, index] {
        CProofDoc* doc = m_pDocument;
        if (!doc)
            return;
        CPageDialog* page = doc->SetCurrentPage(wizard, index);
        if (!page) {
            WarningBeep();
            page = doc->GoHome();
        }
        ShowPage(page);
    });
}

void CProofView::RestorePage(int wizard, int index, CSessionFile* file)
{
    // The sub-documents have read their sections already; the file is
    // passed on for pages that keep more than their document.
    (void)file;
    // Wizard 0 goes home without a beep. A page that is found is shown at once, while the way home
    // passes RunOrDefer and may wait.
    CPageDialog* page = nullptr;
    if (wizard != 0 && m_pDocument) {
        page = m_pDocument->SetCurrentPage(wizard, index);
        if (!page)
            WarningBeep();
    }
    if (page)
        ShowPage(page);
    else
        GoToPage(0, 0);
}

void CProofView::EnableBackButton(bool enable)
{
    if (m_pBackButton)
        m_pBackButton->Enable(enable);
}
void CProofView::EnableNextButton(bool enable)
{
    if (m_pNextButton)
        m_pNextButton->Enable(enable);
}
void CProofView::EnableHomeButton(bool enable)
{
    if (m_pHomeButton)
        m_pHomeButton->Enable(enable);
}

void CProofView::ShowNavigationButtons(bool show)
{
    for (CMButton* b : {m_pNextButton, m_pBackButton, m_pHomeButton})
        if (b)
            b->Show(show);
}

void CProofView::ShowNextButton(bool show)
{
    if (m_pNextButton)
        m_pNextButton->Show(show);
}

void CProofView::ShowWebSiteText(bool show)
{
    for (int id : {IDC_WEB_ADDRESS, IDC_WEB_CAPTION})
        if (wxWindow* w = FindWindow(id))
            w->Show(show);
}

void CProofView::SetTitleText(const wxString& text)
{
    // Kept apart from the label because DrawTitle draws from this copy.
    m_strTitle = text;
    if (wxWindow* title = FindWindow(IDC_PAGE_TITLE)) {
        title->SetLabel(text);
        RefreshRect(title->GetRect(), false);
    }
}

wxString CProofView::GetTitleText() const { return m_strTitle; }

wxFont* CProofView::GetKeyFont(int key) { return m_fontManager.FindKeyedFont(key); }

// source is a point in the form, destination a rectangle in dc. Both pictures must exist although
// only one is drawn. True means that the whole destination was filled, if only with white.
bool CProofView::DrawBackground(wxDC& dc, const wxPoint& source, const wxRect& destination)
{
    if (!m_normalBackground.IsOk() || !m_measuringBackground.IsOk())
        return false;
    if (m_bFitMode) {
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(destination);
        return true;
    }
    const wxBitmap& bmp = m_bMeasuringLook ? m_measuringBackground : m_normalBackground;
    wxRect src(source, destination.GetSize());
    src.Intersect(wxRect(bmp.GetSize()));
    // Outside the picture: plain white.
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(destination);
    if (src.IsEmpty())
        return true;
    wxMemoryDC mem;
    mem.SelectObjectAsSource(bmp);
    // The offset keeps a clipped part in its place: source x -10 with a destination 100 wide
    // leaves src.x 0 and width 90, drawn 10 pixels in from the left edge.
    dc.Blit(destination.x + (src.x - source.x), destination.y + (src.y - source.y), src.width, src.height, &mem,
            src.x, src.y);
    return true;
}

bool CProofView::PaintBackground(wxDC& dc, wxWindow* from, const wxRect& rect, const wxPoint& dcPos)
{
    if (!from)
        return false;
    // rect in view client coordinates, then in form (scrolled) coordinates.
    wxPoint p = rect.GetPosition();
    if (from != this)
        p = ScreenToClient(from->ClientToScreen(p));
    // With the view scrolled 40 pixels right, client x 10 is form x 50. Without this step the
    // backdrop behind a child would not line up with the view's own.
    const wxPoint form = CalcUnscrolledPosition(p);
    return DrawBackground(dc, form, wxRect(dcPos, rect.GetSize()));
}

// Scaling once here leaves painting a plain copy. The arrays pair by index: 130 is the normal
// picture, 632 the measuring one.
bool CProofView::BuildBackgrounds()
{
    const wxSize size = m_formSize;
    const int ids[2] = {130, 632};
    wxBitmap* targets[2] = {&m_normalBackground, &m_measuringBackground};
    for (int i = 0; i < 2; ++i) {
        const wxBitmap picture = LoadGzipBitmap(ids[i]);
        if (!picture.IsOk() || size.x <= 0 || size.y <= 0)
            return false;
        const wxImage scaled = picture.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
        *targets[i] = wxBitmap(scaled);
        if (!targets[i]->IsOk())
            return false;
    }
    Refresh();
    return true;
}

void CProofView::SetMeasuringLook(bool measuring)
{
    m_bMeasuringLook = measuring;
    Refresh();
    if (m_pCurrentPage && m_pCurrentPage->GetSafeWindow())
        m_pCurrentPage->GetSafeWindow()->Refresh();
}

wxSize CProofView::GetFormSize() const { return m_bFitMode ? m_fitSize : m_formSize; }

// A rectangle enters fit mode or changes its area; null restores the saved size, or only repaints
// when fit mode is off.
bool CProofView::FitFrameToRect(const wxRect* rect)
{
    if (rect) {
        if (!m_bFitMode)
            m_savedFormSize = m_formSize;
        m_fitSize = rect->GetSize();
        // Client position plus scroll offset gives form coordinates. It is computed before
        // SetVirtualSize, which can move the scroll position.
        m_fitScrollPos = rect->GetPosition() + CalcUnscrolledPosition(wxPoint(0, 0));
        // Set before FitToForm, so GetFormSize already answers with the fit size.
        m_bFitMode = true;
        SetVirtualSize(m_fitSize);
        if (m_pFrame)
            m_pFrame->FitToForm(m_fitSize);
        // Scroll counts in steps, not pixels: 83 becomes step 10 and the remaining 3 pixels are
        // dropped.
        Scroll(m_fitScrollPos.x / 8, m_fitScrollPos.y / 8);
    } else if (m_bFitMode) {
        m_formSize = m_savedFormSize;
        SetVirtualSize(m_formSize);
        m_bFitMode = false;
        if (m_pFrame)
            m_pFrame->FitToForm(m_formSize);
    }
    Refresh();
    return true;
}

void CProofView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // From here the dc draws in form coordinates, which is why box serves as both source and
    // destination.
    DoPrepareDC(dc);
    const wxRect box(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    if (!DrawBackground(dc, box.GetPosition(), box)) {
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(box);
    }
    DrawTitle(dc);
}

void CProofView::DrawTitle(wxDC& dc)
{
    wxWindow* title = FindWindow(IDC_PAGE_TITLE);
    if (!title || m_strTitle.empty())
        return;
    wxRect r = title->GetRect();
    // GetRect gives client coordinates, while the dc expects form coordinates.
    r.SetPosition(CalcUnscrolledPosition(r.GetPosition()));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxColour(30, 60, 120));
    dc.SetFont(*GetKeyFont(100));
    // Titles wider than the static wrap below their first line.
    r.height = std::max(r.height, GetPageRect().y - r.y + 200);
    DrawTextWrapped(dc, m_strTitle, r);
}
