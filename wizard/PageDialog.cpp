/*
 * Runs a wizard page from the creation of its window to its end. CreatePage loads the panel, maps
 * its control ids, binds its painting and calls OnInitDialog, which fills in data, replaces group
 * boxes and captions with drawn controls and arranges the later OnPageShown. DestroyWindow and
 * wx's own destroy event both end in OnWindowDestroyed, which lets OnDestroy write data back while
 * the controls still exist. In between, m_pView links the page to the shell for titles, status
 * texts and backgrounds; it is null once the page has closed, so its users test it first.
 */
#include "wizard/PageDialog.h"
#include "wizard/WizardStringIds.h"
#include "wizard/ControlIds.h"
#include "wizard/GroupBoxEx.h"
#include "wizard/ProofLineText.h"
#include "wizard/Shell.h"

#include "controls/PaintBehind.h"
#include "core/wx/ResourceModule.h"

#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {
constexpr int kShowTimerId = 32770;
}

CPageDialog::CPageDialog() : m_showTimer(this, kShowTimerId)
{
    // The flag lets one tick through. The call is posted rather than made here, so OnPageShown
    // runs from the event loop and not inside the timer handler.
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
        if (m_bPostShowMessage && e.GetId() == kShowTimerId) {
            m_showTimer.Stop();
            m_bPostShowMessage = false;
            CallAfter([this] { DeliverPageShown(0); });
        }
    });
}

CPageDialog::~CPageDialog()
{
    m_showTimer.Stop();
    if (m_pWnd) {
        // The document goes before the view only in tests; keep the window
        // from calling back into a dead page.
        m_bDestroying = true;
        // OnDestroy is not run on this path, so nothing is written back to the document.
        wxPanel* w = m_pWnd;
        m_pWnd = nullptr;
        w->Destroy();
    }
}

bool CPageDialog::CreatePage(CShell* view)
{
    if (!view || m_pWnd)
        return false;
    m_pView = view;
    // OnDestroy clears m_pView but leaves m_pShell, so the document getters still answer after the
    // window has gone.
    m_pShell = view;
    return CreateInside(view->GetViewWindow());
}

bool CPageDialog::CreateInside(wxWindow* parent)
{
    if (!CreatePageWindow(parent) || !m_pWnd) {
        m_pWnd = nullptr;
        return false;
    }
    // The ids come first, because the steps after it find controls by their numeric id.
    ApplyControlIds(m_pWnd);
    BindWindow();
    OnInitDialog();
    return true;
}

bool CPageDialog::CreatePageWindow(wxWindow* parent)
{
    // Only the low 16 bits select the template: 0x101F5 gives 0x1F5, which is 501, IDD_HOME_PAGE.
    const wxString name = XrcNameOf(GetTemplateId() & 0xFFFF);
    auto* panel = new wxPanel;
    bool made = false;
    if (!name.empty()) {
        // Keeps wx from reporting a missing template; the empty panel below takes its place.
        wxLogNull quiet;
        made = wxXmlResource::Get()->LoadPanel(panel, parent, name);
    }
    if (!made)
        made = panel->Create(parent, wxID_ANY, wxDefaultPosition, parent->ConvertDialogToPixels(wxSize(402, 256)),
                             wxTAB_TRAVERSAL | wxBORDER_NONE);
    if (!made) {
        delete panel;
        return false;
    }
    panel->Hide();
    m_pWnd = panel;
    return true;
}

bool CPlaceholderPage::CreatePageWindow(wxWindow* parent)
{
    if (!CPageDialog::CreatePageWindow(parent))
        return false;
    // Needs the panel as its parent, so the base class has to create that first.
    auto* label = new wxStaticText(m_pWnd, wxID_ANY, m_pszClassName, wxPoint(20, 20));
    label->SetName("PlaceholderName");
    return true;
}

void CPageDialog::BindWindow()
{
    m_pWnd->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_pWnd->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(m_pWnd);
        wxRegionIterator it(m_pWnd->GetUpdateRegion());
        // The box around the damaged parts is painted as one piece; if it is empty the whole
        // client area is.
        wxRect box = m_pWnd->GetUpdateRegion().GetBox();
        if (box.IsEmpty())
            box = wxRect(m_pWnd->GetClientSize());
        if (!PaintPageBackground(dc, box, 0, 0)) {
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(box);
        }
        OnPaintPage(dc);
    });
    // A drawn control asks here for the part of the page that lies behind it. SetPainted is left
    // out when there is no background to give, so the sender can tell.
    m_pWnd->Bind(wxEVT_QUAREL_PAINT_BEHIND, [this](CPaintBehindEvent& e) {
        const wxRect r = e.GetRectInParent();
        if (PaintPageBackground(*e.GetDC(), r, r.x, r.y))
            e.SetPainted();
    });
    m_pWnd->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        // Destroy events of child windows travel up to the panel as well, so the sender is
        // compared with the page's own window.
        if (e.GetEventObject() == m_pWnd && !m_bDestroying)
            OnWindowDestroyed();
        e.Skip();
    });
}

bool CPageDialog::OnInitDialog()
{
    // Runs before the controls are replaced below, so label text set by the exchange is carried
    // over into the new ones.
    if (!m_bManualExchange)
        ExchangeDocData(true);

    // Group boxes and section captions become our own drawn controls.
    std::vector<wxWindow*> children(m_pWnd->GetChildren().begin(), m_pWnd->GetChildren().end());
    // Goes through a copy, since the loop adds and destroys children of the panel.
    for (wxWindow* child : children) {
        if (auto* box = dynamic_cast<wxStaticBox*>(child)) {
            // Takes over the id, name, text and place of the old box, so lookups by id or name
            // find the new one.
            auto* g = new CGroupBoxEx(m_pWnd, box->GetId(), box->GetLabel(), box->GetPosition(), box->GetSize());
            g->SetName(box->GetName());
            if (m_bGroupBoxFont && m_pView)
                g->SetFont(*m_pView->GetKeyFont(102));
            // Puts the box behind its siblings so that it doesn't cover them.
            g->Lower();
            box->Destroy();
            m_groupBoxes.push_back(g);
        } else if ((m_bLineStatics || m_bStaticFont) && dynamic_cast<wxStaticText*>(child)) {
            const int id = child->GetId();
            if (m_bStaticFont && m_pView && (id == 1010 || id == 1012 || id == 1013 || id == 1014))
                child->SetFont(*m_pView->GetKeyFont(102));
            if (id >= 1622 && id <= 1630) {
                auto* line = new CProofLineText(m_pWnd, id, child->GetLabel(), child->GetPosition(), child->GetSize());
                line->SetName(child->GetName());
                child->Destroy();
                m_lineStatics.push_back(line);
            }
        }
    }

    // Waits until the loop has finished, so the replaced captions move into their boxes too.
    NestInGroupBoxes(m_pWnd, m_groupBoxes);

    // The string holds the title before its first newline and the help text after its last one:
    // "Target\nChoose a target" shows "Target" here and gives "Choose a target" in
    // GetPageHelpText.
    if (const int titleId = GetTitleStringId(); titleId != 0 && m_pView)
        m_pView->SetTitleText(LoadStringResource(static_cast<unsigned>(titleId)).BeforeFirst('\n'));

    if (m_pView) {
        m_pView->ShowNavigationButtons(true);
        m_pView->ShowWebSiteText(false);
    }
    // Comes after replacing and nesting, so the new controls get their handlers and those inside
    // boxes are reached by the recursion.
    TrackStatusTexts(m_pWnd);

    if (m_bPostShowMessage) {
        // If the timer can't start, the call is posted straight away, and the argument 1 instead
        // of 0 tells OnPageShown so.
        if (!m_showTimer.StartOnce(1))
            CallAfter([this] {
                m_bPostShowMessage = false;
                DeliverPageShown(1);
            });
    }
    return true;
}

void CPageDialog::DeliverPageShown(int direct)
{
    // The page may have been closed between posting the call and its arrival.
    if (!m_pWnd)
        return;
    ++m_nShownCalls;
    OnPageShown(direct);
}

void CPageDialog::TrackStatusTexts(wxWindow* w)
{
    for (wxWindow* child : w->GetChildren()) {
        // Tests m_pView when the mouse enters, not when binding, because the page may have closed
        // by then. Skip lets the control handle the event itself.
        child->Bind(wxEVT_ENTER_WINDOW, [this, child](wxMouseEvent& e) {
            if (m_pView)
                m_pView->SetMessageText(GetStatusText(child->GetId()));
            e.Skip();
        });
        TrackStatusTexts(child);
    }
}

wxString CPageDialog::GetStatusText(int controlId) const
{
    // The first entry for an id wins, so a second tip added for the same control doesn't change
    // its status text.
    if (controlId != 0 && controlId != wxID_ANY)
        for (const auto& item : m_messageItems)
            if (item.m_nControlId == controlId)
                return item.m_strText;
    return LoadStringResource(IDS_READY);
}

void CPageDialog::DestroyWindow()
{
    if (!m_pWnd)
        return;
    m_pWnd->Hide();
    OnWindowDestroyed();
}

void CPageDialog::OnWindowDestroyed()
{
    if (!m_pWnd || m_bDestroying)
        return;
    // Keeps the destroy event from starting this again while OnDestroy runs. OnDestroy needs
    // m_pWnd to read the controls, so the pointer is cleared after it, and before Destroy, whose
    // event then no longer matches.
    m_bDestroying = true;
    OnDestroy();
    wxPanel* w = m_pWnd;
    m_pWnd = nullptr;
    // Already true when wx itself began the destruction; the window must not be destroyed a second
    // time.
    if (!w->IsBeingDeleted())
        w->Destroy();
    m_bDestroying = false;
}

void CPageDialog::OnDestroy()
{
    m_showTimer.Stop();
    // Has to come before m_pView and the lists are cleared, as the exchange may still use them.
    if (!m_bManualExchange)
        ExchangeDocData(false);
    if (m_pView) {
        // A page may have disabled these buttons; the next one starts with them enabled.
        m_pView->EnableBackButton(true);
        m_pView->EnableNextButton(true);
        m_pView->EnableHomeButton(true);
    }
    m_pView = nullptr;
    // The lists below hold plain pointers to child windows, which end with the panel.
    m_messageItems.clear();
    m_groupBoxes.clear();
    m_lineStatics.clear();
}

wxWindow* CPageDialog::GetDlgItem(int id) const { return m_pWnd ? m_pWnd->FindWindow(id) : nullptr; }

CProofViewDoc* CPageDialog::GetViewDoc() { return m_pShell ? m_pShell->GetViewDoc() : nullptr; }
CProofScanDoc* CPageDialog::GetScanDoc() { return m_pShell ? m_pShell->GetScanDoc() : nullptr; }
CProofPrintDoc* CPageDialog::GetPrintDoc() { return m_pShell ? m_pShell->GetPrintDoc() : nullptr; }
CProofTweakDoc* CPageDialog::GetTweakDoc() { return m_pShell ? m_pShell->GetTweakDoc() : nullptr; }

void CPageDialog::GetPageHelpText(wxString& text)
{
    text.clear();
    if (const int id = GetTitleStringId(); id != 0) {
        const wxString s = LoadStringResource(static_cast<unsigned>(id));
        if (s.Contains("\n"))
            text = s.AfterLast('\n');
    }
}

bool CPageDialog::AddControlTip(wxWindow* control, unsigned stringId)
{
    return control ? AddTip(control, stringId, control->GetId()) : false;
}

bool CPageDialog::AddControlTipById(int controlId, unsigned stringId)
{
    return AddTip(GetDlgItem(controlId), stringId, controlId);
}

bool CPageDialog::AddTip(wxWindow* control, unsigned stringId, int controlId)
{
    wxString s;
    if (!control || !LoadStringResource(stringId, s))
        return false;
    wxString tip = s, status;
    // Splits at the last newline, so a tip may have several lines: "A\nB\nC" gives the tip "A\nB"
    // and the status "C". Without a newline the status is empty, and an empty text is still
    // recorded for the control.
    if (s.Contains("\n")) {
        tip = s.BeforeLast('\n');
        status = s.AfterLast('\n');
    }
    if (controlId != 0)
        m_messageItems.push_back({controlId, status});
    control->SetToolTip(tip);
    return true;
}

// rect is in page coordinates, and dx, dy shift the target point. For a rect at (30,40) the page's
// own paint passes 0, 0 and draws at (30,40); a control passes 30, 40 and draws at (0,0) of its
// own surface.
bool CPageDialog::PaintPageBackground(wxDC& dc, const wxRect& rect, int dx, int dy)
{
    if (!m_pView || !m_pWnd)
        return false;
    return m_pView->PaintBackground(dc, m_pWnd, rect, wxPoint(rect.x - dx, rect.y - dy));
}

void CPageDialog::RedrawControlArea(wxWindow* control)
{
    if (!control || !m_pWnd)
        return;
    m_pWnd->RefreshRect(control->GetRect(), true);
    control->Refresh();
    // Paints now instead of at the next idle moment, which SetWindowTextRedraw relies on.
    m_pWnd->Update();
}

void CPageDialog::UpdateMainWindow()
{
    if (m_pWnd && m_pView)
        m_pView->GetViewWindow()->Update();
}

void CPageDialog::SetWindowTextRedraw(wxWindow* control, const TextOrId& text)
{
    if (!control)
        return;
    // The empty label is painted first, so the old text is gone from the background before the new
    // one is drawn.
    control->SetLabel(wxString());
    RedrawControlArea(control);
    control->SetLabel(text.Resolve());
}

void CPageDialog::SetItemTextRedraw(int controlId, const TextOrId& text)
{
    SetWindowTextRedraw(GetDlgItem(controlId), text);
}

void CPageDialog::DDX_TextIfChanged(bool save, int controlId, wxString& value)
{
    wxWindow* item = GetDlgItem(controlId);
    if (!item)
        return;
    if (save) {
        value = item->GetLabel();
        return;
    }
    // An unchanged text is not set again, which avoids flicker. Just the first 512 characters of
    // the label are compared, so a longer value counts as changed.
    if (item->GetLabel().Left(512) != value)
        SetWindowTextRedraw(item, value);
}

void CPageDialog::MatchComboHeight(wxWindow* combo)
{
    if (!combo || !m_pView)
        return;
    // Copies the height of the shell's model combo and keeps the control's own width; without that
    // combo nothing changes.
    if (wxWindow* model = m_pView->GetViewWindow()->FindWindow(IDC_MODEL_COMBO))
        combo->SetSize(wxSize(combo->GetSize().x, model->GetSize().y));
}

void CPageDialog::UseAltBackground()
{
    if (m_pView)
        m_pView->SetMeasuringLook(true);
    RepaintAndPumpMessages();
}

void CPageDialog::UseNormalBackground()
{
    if (m_pView)
        m_pView->SetMeasuringLook(false);
    RepaintAndPumpMessages();
}

void CPageDialog::RepaintAndPumpMessages()
{
    if (m_pView)
        m_pView->GetViewWindow()->Refresh(true);
    if (m_pWnd)
        m_pWnd->Refresh(true);
    // Handlers run by the yield may come back into this method, so the depth is counted and the
    // outermost call alone releases the deferred commands. They may also close the page, which is
    // why m_pView is tested again afterwards. The page object itself has to outlive the yield.
    ++m_nPumpDepth;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_ALL);
    else if (wxTheApp)
        wxTheApp->Yield(true);
    --m_nPumpDepth;
    // Navigation that came in meanwhile runs now that the page is free.
    if (m_nPumpDepth == 0 && m_pView)
        m_pView->ScheduleDeferredCommands();
}
