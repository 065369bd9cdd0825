#include "editor/TweakView.h"

#include "editor/TweakDoc.h"

#include <wx/cursor.h>

const wxCursor& GetTweakToolCursor(int tool)
{
    (void)tool;
    return *wxSTANDARD_CURSOR;
}

void LoadTweakToolCursors() {}

CTweakView::CTweakView(wxWindow* parent, CTweakDoc* doc, int caption, wxWindowID id)
    : wxWindow(parent, id), m_doc(doc), m_caption(caption)
{
}

CTweakView::~CTweakView() = default;

CDibSection* CTweakView::GetBitmap() const { return m_doc ? m_doc->GetBeforeBitmap() : nullptr; }
int CTweakView::GetToolMode() const { return m_doc ? m_doc->GetBeforeViewToolMode() : 0; }
void CTweakView::SetViewTitle(const wxString&) {}
wxString CTweakView::GetViewTitle() const { return wxString(); }
wxWindow* CTweakView::GetCanvas() const { return nullptr; }
wxSize CTweakView::GetCanvasClientSize() const { return wxSize(); }
void CTweakView::ScrollToPosition(const wxPoint&) {}
void CTweakView::UpdateScrollSizes(bool) {}
bool CTweakView::SetZoom(double, int, int) { return false; }
bool CTweakView::ClientToImage(wxPoint&) const { return false; }
bool CTweakView::DoViewCommand(int) { return false; }
void CTweakView::UpdateCursor() {}
CTweakView* CTweakView::GetActiveView(const CTweakDoc*) { return nullptr; }
void CTweakView::OnDocumentUpdate(CTweakView*, long, wxObject*) {}
void CTweakView::DrawImage(wxDC&, const wxRect&) {}
bool CTweakView::RedrawsOn(long) const { return false; }
int CTweakView::TitleStringId() const { return 0; }
void CTweakView::Layout2() {}
void CTweakView::OnSize(wxSizeEvent&) {}
CTweakView* CTweakView::OtherView() const { return nullptr; }
void CTweakView::Activate() {}

CDibSection* CTweakViewMod::GetBitmap() const { return GetDocument() ? GetDocument()->GetAfterBitmap() : nullptr; }
int CTweakViewMod::GetToolMode() const { return GetDocument() ? GetDocument()->GetAfterViewToolMode() : 0; }
bool CTweakViewMod::RedrawsOn(long) const { return false; }
int CTweakViewMod::TitleStringId() const { return 0; }
