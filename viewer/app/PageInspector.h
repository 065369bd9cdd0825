#pragma once
// The inspector host below the viewer's list: a notebook of three pages
// (gamut, image, information) that keeps them in step with the session's
// items. A page's window is built from its template on its first
// activation, or earlier when the host needs the page ("ensure"); calls for
// a page without a window are skipped where the page builds that state
// itself when first shown.

#include <wx/notebook.h>
#include <wx/panel.h>

#include <vector>

class CDisplayItem;
class CMainFrame;
class CPageGamutInspector;
class CPageImageInspector;
class CPageInfoInspector;
class CTessmarDoc;
class CTessmarView;

class CPageInspector : public wxPanel
{
public:
    // templateName: the page's panel in the program's resources, or null
    // for a page that lays itself out in OnInitDialog.
    CPageInspector(const char* templateName, unsigned captionId);

    // Shows the item (or none) as the document's update flags ask.
    virtual void UpdateItem(CDisplayItem* item) = 0;

    bool HasPageWindow() const { return m_created; }
    unsigned GetCaptionId() const { return m_captionId; }
    // Builds the page's window inside its notebook slot, then OnInitDialog.
    bool CreatePage(wxWindow* slot, CTessmarView* host);
    // The page became the notebook's active one.
    virtual bool OnSetActive() { return true; }

protected:
    virtual bool OnInitDialog() { return true; }
    CTessmarView* GetHost() const { return m_host; }
    CTessmarDoc* GetDocument() const;
    CDisplayItem* GetSelectedListItem() const;
    // Flags 1 to every view but the host, so the information pane re-reads
    // its state for the page now shown.
    void NotifyPageShown();

private:
    const char* m_templateName;
    unsigned m_captionId;
    bool m_created = false;
    CTessmarView* m_host = nullptr;
};

class CViewerPropertySheet : public wxNotebook
{
public:
    CViewerPropertySheet(unsigned captionId, wxWindow* parentWnd = nullptr, unsigned selectPage = 0);
    CViewerPropertySheet(const wxString& caption, wxWindow* parentWnd = nullptr, unsigned selectPage = 0);

    void AddInspectorPage(CPageInspector* page);
    // The notebook with one slot per page added; the selected page is built
    // and activated.
    bool CreateSheet(CTessmarView* host, long style);
    int GetActiveIndex() const { return GetSelection(); }
    CPageInspector* GetInspectorPage(int index) const;
    int GetInspectorPageCount() const { return int(m_pages.size()); }
    // Makes the page active as a click on its tab does.
    void SetActivePage(int index);
    // Builds the page's window without showing it.
    bool EnsurePage(int index);

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    bool BuildPage(int index);

    wxString m_caption;
    wxWindow* m_parentWnd;
    unsigned m_selectPage;
    CTessmarView* m_host = nullptr;
    std::vector<CPageInspector*> m_pages;
};

class CTessmarView : public wxPanel
{
public:
    enum PageIndex { GamutPage = 0, ImagePage = 1, InfoPage = 2 };

    CTessmarView(wxWindow* parent, CMainFrame* frame);
    ~CTessmarView() override;

    CMainFrame* GetFrame() const { return m_pFrame; }
    CTessmarDoc* GetDocument() const;
    CViewerPropertySheet* GetSheet() const { return m_pSheet; }
    CPageGamutInspector* GetGamutPage() const { return m_pGamutPage; }
    CPageImageInspector* GetImagePage() const { return m_pImagePage; }
    CPageInfoInspector* GetInfoPage() const { return m_pInfoPage; }

    // Routes the document's update flags to the active page.
    void OnUpdate(int flags);
    // -1 without a sheet.
    int GetActivePageIndex() const;

    void ApplyModelDetail();
    void ApplyRotationMethod();
    void AddGamutSection(CDisplayItem* item);
    void AddGamutSolid(CDisplayItem* item);
    void RemoveGamutSection(CDisplayItem* item);
    void RemoveGamutSolid(CDisplayItem* item);
    void AddOutputProfile(CDisplayItem* item);
    void AddImage(CDisplayItem* item);
    void RemoveImage(CDisplayItem* item);
    void RemoveOutputProfile(CDisplayItem* item);
    bool IsOutputProfileInUse(CDisplayItem* item);
    void ClearAllItems();
    void ImageProfileChanged(CDisplayItem* item);
    void RefreshItem(CDisplayItem* item);
    void DefaultProfilesChanged();

private:
    bool EnsureImagePage();
    bool IsBuilt(const CPageInspector* page) const { return page && page->HasPageWindow(); }

    CMainFrame* m_pFrame;
    CViewerPropertySheet* m_pSheet = nullptr;
    CPageGamutInspector* m_pGamutPage = nullptr;
    CPageImageInspector* m_pImagePage = nullptr;
    CPageInfoInspector* m_pInfoPage = nullptr;
};
