#include "MainFrame.h"
#include "ControlIds.h"
#include "PageDialog.h"
#include "ProofDoc.h"
#include "ProofView.h"

#include "core/wx/ResourceModule.h"

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, "QuarelPROFILER", wxDefaultPosition, wxSize(640, 480))
{
    SetName("MainFrame");
    CreateStatusBar(1);
    SetMessageText(LoadStringResource(57345));
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

bool CMainFrame::CreateView(CProofDoc* doc)
{
    {
        wxLogNull quiet;
        if (wxMenuBar* menu = wxXmlResource::Get()->LoadMenuBar(XrcNameOf(IDR_MAINFRAME))) {
            ApplyMenuIds(menu);
            SetMenuBar(menu);
        }
    }
    m_pView = new CProofView;
    if (!m_pView->Create(this, doc)) {
        delete m_pView;
        m_pView = nullptr;
        return false;
    }
    return true;
}

wxSize CMainFrame::CalcFrameSize(const wxSize& clientSize) const
{
    return clientSize + (GetSize() - GetClientSize());
}

void CMainFrame::FitToForm(const wxSize& formSize)
{
    SetClientSize(formSize);
    if (m_pView)
        m_pView->SetSize(GetClientSize());
}

void CMainFrame::SetMessageText(const wxString& text)
{
    if (GetStatusBar())
        SetStatusText(text);
}

wxString CMainFrame::GetMessageText() const { return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString(); }

void CMainFrame::OnClose(wxCloseEvent& e)
{
    CProofDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
    // A page that is pumping messages for long work must return first.
    if (m_pView && m_pView->GetCurrentPage() && m_pView->GetCurrentPage()->IsPumpingMessages() && e.CanVeto()) {
        e.Veto();
        m_pView->RunOrDefer([this] { Close(); });
        return;
    }
    if (doc && e.CanVeto() && !doc->SaveModified()) {
        e.Veto();
        return;
    }
    if (m_pView)
        m_pView->ShowPage(nullptr);
    Destroy();
}
