/*
 * Inspector pages are built lazily inside a notebook, and the document's changes are passed on to
 * them. The view creates three page objects without windows and hands them to the sheet, which
 * makes an empty slot for each; BuildPage later gives a page its window in the slot of the same
 * index. A tab change builds the page if needed and then calls OnSetActive. Pages reach the
 * document and the list selection through the host pointer they receive in CreatePage, so those
 * lookups yield null before that. Calls forwarded by the view either skip a page without a window
 * or, for most image page calls, build it first.
 */
#include "viewer/app/PageInspector.h"

#include "core/wx/ResourceModule.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/PageInfoInspector.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerIds.h"

#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

CPageInspector::CPageInspector(const char* templateName, unsigned captionId)
    : m_templateName(templateName), m_captionId(captionId)
{
}

bool CPageInspector::CreatePage(wxWindow* slot, CTessmarView* host)
{
    if (m_created)
        return true;
    // Set before OnInitDialog runs, because a page may ask for its document or host while it lays
    // itself out.
    m_host = host;
    const bool made = m_templateName ? wxXmlResource::Get()->LoadPanel(this, slot, m_templateName)
                                     : wxPanel::Create(slot, wxID_ANY);
    if (!made)
        return false;
    // From here on the slot owns the page, and CTessmarView's destructor relies on this flag to
    // leave it alone. The result of OnInitDialog does not change that.
    m_created = true;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(this, 1, wxEXPAND);
    slot->SetSizer(sizer);
    OnInitDialog();
    // The slot may already have its final size, in which case no size event would follow to run
    // the new sizer.
    slot->Layout();
    return true;
}

CTessmarDoc* CPageInspector::GetDocument() const { return m_host ? m_host->GetDocument() : nullptr; }

CDisplayItem* CPageInspector::GetSelectedListItem() const
{
    CMainFrame* frame = m_host ? m_host->GetFrame() : nullptr;
    CObjectListView* list = frame ? frame->GetObjectList() : nullptr;
    return list ? list->GetSelectedItem() : nullptr;
}

void CPageInspector::NotifyPageShown()
{
    if (CTessmarDoc* doc = GetDocument()) {
        doc->m_updateFlags = 1;
        doc->UpdateAllViews(nullptr, m_host);
    }
}

CViewerPropertySheet::CViewerPropertySheet(unsigned captionId, wxWindow* parentWnd, unsigned selectPage)
    : CViewerPropertySheet(LoadStringResource(captionId), parentWnd, selectPage)
{
}

CViewerPropertySheet::CViewerPropertySheet(const wxString& caption, wxWindow* parentWnd, unsigned selectPage)
    : m_caption(caption), m_parentWnd(parentWnd), m_selectPage(selectPage)
{
}

void CViewerPropertySheet::AddInspectorPage(CPageInspector* page) { m_pages.push_back(page); }

bool CViewerPropertySheet::CreateSheet(CTessmarView* host, long style)
{
    m_host = host;
    // The notebook window itself is made here, not in the constructor, so a sheet without a parent
    // fails before it has any slots. The caption becomes the window's name; tab texts come from
    // the pages' caption ids.
    if (!m_parentWnd || !Create(m_parentWnd, wxID_ANY, wxDefaultPosition, wxDefaultSize, style, m_caption))
        return false;
    // Slots are added in the order of m_pages, so one index serves for GetPage and m_pages alike.
    for (CPageInspector* page : m_pages)
        AddPage(new wxPanel(this, wxID_ANY), LoadStringResource(page->GetCaptionId()));
    // Bound after the slots are in, so that a selection made while adding them cannot build a
    // page.
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CViewerPropertySheet::OnPageChanged, this);
    if (m_pages.empty())
        return true;
    // An index out of range falls back to the first page: with three pages, 3 gives 0.
    const int first = m_selectPage < m_pages.size() ? int(m_selectPage) : 0;
    // ChangeSelection sends no page-changed event, which is why the page is built and activated by
    // hand below.
    ChangeSelection(std::size_t(first));
    if (!BuildPage(first))
        return false;
    m_pages[std::size_t(first)]->OnSetActive();
    return true;
}

CPageInspector* CViewerPropertySheet::GetInspectorPage(int index) const
{
    return index >= 0 && std::size_t(index) < m_pages.size() ? m_pages[std::size_t(index)] : nullptr;
}

void CViewerPropertySheet::SetActivePage(int index)
{
    // SetSelection, unlike ChangeSelection, sends the event, so OnPageChanged does the building
    // and activation. The comparison avoids activating the current page again.
    if (GetInspectorPage(index) && index != GetSelection())
        SetSelection(std::size_t(index));
}

bool CViewerPropertySheet::EnsurePage(int index) { return BuildPage(index); }

bool CViewerPropertySheet::BuildPage(int index)
{
    CPageInspector* page = GetInspectorPage(index);
    if (!page)
        return false;
    return page->HasPageWindow() || page->CreatePage(GetPage(std::size_t(index)), m_host);
}

void CViewerPropertySheet::OnPageChanged(wxBookCtrlEvent& event)
{
    event.Skip();
    // Notebook events travel up through parent windows, so one from a notebook nested in a page
    // could arrive here with an index that means nothing to this sheet.
    if (event.GetEventObject() != this)
        return;
    const int index = event.GetSelection();
    if (BuildPage(index))
        m_pages[std::size_t(index)]->OnSetActive();
}

CTessmarView::CTessmarView(wxWindow* parent, CMainFrame* frame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "InspectorHost"), m_pFrame(frame)
{
    m_pGamutPage = new CPageGamutInspector;
    m_pImagePage = new CPageImageInspector;
    m_pInfoPage = new CPageInfoInspector;
    m_pSheet = new CViewerPropertySheet(IDS_PANE_INSPECTOR, this);
    // The order of these three calls must match PageIndex, since OnUpdate and EnsureImagePage use
    // its values as notebook indexes.
    m_pSheet->AddInspectorPage(m_pGamutPage);
    m_pSheet->AddInspectorPage(m_pImagePage);
    m_pSheet->AddInspectorPage(m_pInfoPage);
    if (!m_pSheet->CreateSheet(this, wxTAB_TRAVERSAL)) {
        // CreateSheet can fail only while no page has a window yet, so deleting the sheet takes no
        // page with it and the destructor still frees all three.
        delete m_pSheet;
        m_pSheet = nullptr;
        return;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pSheet, 1, wxEXPAND);
    SetSizer(sizer);
}

// This body runs before the base class destroys the child windows, so pages that have a window are
// still alive when they are asked about it.
CTessmarView::~CTessmarView()
{
    // Pages with a window belong to their notebook slot; the others are ours.
    for (CPageInspector* page : {static_cast<CPageInspector*>(m_pGamutPage), static_cast<CPageInspector*>(m_pImagePage),
                                 static_cast<CPageInspector*>(m_pInfoPage)})
        if (page && !page->HasPageWindow())
            delete page;
}

CTessmarDoc* CTessmarView::GetDocument() const { return m_pFrame ? m_pFrame->GetDocument() : nullptr; }

int CTessmarView::GetActivePageIndex() const { return m_pSheet ? m_pSheet->GetActiveIndex() : -1; }

// Each page has its own bit: 4 gamut, 8 image, 16 information. A bit for a page that is not active
// is dropped, so flags 20 with the information page in front update that page alone.
void CTessmarView::OnUpdate(int flags)
{
    CTessmarDoc* doc = GetDocument();
    if (!doc || !m_pSheet)
        return;
    CDisplayItem* item = doc->m_pCurrentItem;
    const int active = GetActivePageIndex();
    if ((flags & 4) && active == GamutPage)
        m_pGamutPage->UpdateItem(item);
    if ((flags & 8) && active == ImagePage)
        m_pImagePage->UpdateItem(item);
    if ((flags & 16) && active == InfoPage)
        m_pInfoPage->UpdateItem(item);
}

bool CTessmarView::EnsureImagePage() { return m_pSheet && m_pSheet->EnsurePage(ImagePage); }

void CTessmarView::ApplyModelDetail()
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->ApplyModelDetail();
}

void CTessmarView::ApplyRotationMethod()
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->ApplyRotationMethod();
}

void CTessmarView::AddGamutSection(CDisplayItem* item)
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->AddGamutSection(item);
}

void CTessmarView::AddGamutSolid(CDisplayItem* item)
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->AddGamutSolid(item);
}

void CTessmarView::RemoveGamutSection(CDisplayItem* item)
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->RemoveGamutSection(item);
}

void CTessmarView::RemoveGamutSolid(CDisplayItem* item)
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->RemoveGamutSolid(item);
}

// Unlike the gamut calls above, this builds the image page when it has no window yet, so an item
// added before the page was first opened is not lost.
void CTessmarView::AddOutputProfile(CDisplayItem* item)
{
    if (EnsureImagePage())
        m_pImagePage->AddOutputProfile(item);
}

void CTessmarView::AddImage(CDisplayItem* item)
{
    if (EnsureImagePage())
        m_pImagePage->AddImage(item);
}

void CTessmarView::RemoveImage(CDisplayItem* item)
{
    if (EnsureImagePage())
        m_pImagePage->RemoveImage(item);
}

void CTessmarView::RemoveOutputProfile(CDisplayItem* item)
{
    if (EnsureImagePage())
        m_pImagePage->RemoveOutputProfile(item);
}

// Also false when the image page cannot be built.
bool CTessmarView::IsOutputProfileInUse(CDisplayItem* item)
{
    return EnsureImagePage() && m_pImagePage->IsOutputProfileInUse(item);
}

// Clearing needs no window, so a page not built yet stays that way.
void CTessmarView::ClearAllItems()
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->ClearAllItems();
    if (IsBuilt(m_pImagePage))
        m_pImagePage->ClearAll();
}

void CTessmarView::ImageProfileChanged(CDisplayItem* item)
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->ImageProfileChanged(item);
    if (IsBuilt(m_pImagePage))
        m_pImagePage->ImageProfileChanged(item);
}

void CTessmarView::RefreshItem(CDisplayItem* item)
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->RefreshItem(item);
    if (IsBuilt(m_pImagePage))
        m_pImagePage->RefreshImageProfile();
}

void CTessmarView::DefaultProfilesChanged()
{
    if (IsBuilt(m_pGamutPage))
        m_pGamutPage->DefaultProfilesChanged();
    if (IsBuilt(m_pImagePage))
        m_pImagePage->DefaultProfilesChanged();
}
