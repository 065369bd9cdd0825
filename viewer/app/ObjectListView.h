#pragma once
// The object list: one row per profile or image of the session. Items enter
// by the add command, by dropping files and from the session document, and
// leave by the remove command. Gamut workers run per item; their notices
// arrive as events and are acted on only for an item still among the rows.
// Removed items go to the reaper (CItemReaper), which deletes them once
// their worker has stopped.

#include "viewer/model/ItemReaper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/dnd.h>
#include <wx/event.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

class CDisplayImage;
class CDisplayItem;
class CDisplayProfile;
class CMainFrame;
class CTessmarDoc;

wxDECLARE_EVENT(EVT_GAMUT_VOLUME_READY, wxThreadEvent);
wxDECLARE_EVENT(EVT_GAMUT_DATA_READY, wxThreadEvent);

class CObjectListView : public wxListCtrl
{
public:
    CObjectListView(wxWindow* parent, CMainFrame* frame);
    ~CObjectListView() override;

    // The one list of the program (null while there is none): pages that act
    // on the list's selection reach it here.
    static CObjectListView* GetInstance();

    void OnInitialUpdate();
    void AddFile(const std::string& path);
    bool ClassifyFile(const std::string& path, std::int32_t& type);
    void CreateItem(const std::string& path, std::int32_t type);
    void AddItem(std::unique_ptr<CDisplayItem> item);
    std::size_t GetAllItems(std::vector<CDisplayItem*>& items) const;
    CDisplayItem* GetSelectedItem() const;
    void RemoveAllItems();
    void OnUpdate(int flags);

    // Commands 32771 and 32772 (the frame routes them here).
    void OnAddItem();
    void OnRemoveItem();
    bool CanRemoveItem() const { return GetSelectedItem() != nullptr; }
    // What a drop of these files does.
    void DropFiles(const std::vector<std::string>& paths);
    // A drop target that hands its files to this list (the frame has one too).
    wxDropTarget* MakeDropTarget();

    // The row's texts as the list shows them (tests read them too).
    wxString GetRowText(long row, long column) const;
    std::size_t GetRowCount() const { return m_rows.size(); }
    CDisplayItem* GetRowItem(std::size_t row) const;
    // The reaper's period (tests shorten it before any removal).
    CItemReaper& GetReaper() { return *m_reaper; }
    // Notices acted on (tests).
    int GetNoticesActedOn() const { return m_noticesActedOn; }

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemColumnImage(long item, long column) const override;

private:
    struct NoticeSink
    {
        std::mutex lock;
        wxEvtHandler* target = nullptr;
    };

    CTessmarDoc* GetDocument() const;
    void InsertRow(std::unique_ptr<CDisplayItem> item);
    // The serial number an item is listed under (a session's stored one when free).
    std::int32_t NextSerialFor(const CDisplayItem& item);
    // The earlier edition's order: panes and maps first, then the row.
    void AddItemEarlier(std::unique_ptr<CDisplayItem> item);
    void AddProfile(CDisplayProfile* item);
    void AddNColorProfile(CDisplayProfile* item);
    void AddImage(CDisplayImage* image);
    void OfferProfile(CDisplayItem* profile, CDisplayImage* image);
    void StartWorker(CDisplayProfile* item, bool volume);
    long FindRow(const CDisplayItem* item) const;
    int SwatchImage(std::uint32_t color) const;
    void SelectRow(long row, bool notify);
    void OnVolumeReady(wxThreadEvent& event);
    void OnDataReady(wxThreadEvent& event);
    int GamutDataReady(CDisplayItem* item, bool direct);
    void OnSelected(wxListEvent& event);
    void OnDeselected(wxListEvent& event);
    void SelectionChanged();

    CMainFrame* m_pFrame;
    std::vector<std::unique_ptr<CDisplayItem>> m_rows;
    std::map<std::string, CDisplayImage*> m_images;
    std::map<std::string, CDisplayItem*> m_profiles;
    std::int32_t m_nextSerial = 0;
    bool m_suppressNotify = false;
    bool m_columnsMade = false;
    int m_noticesActedOn = 0;
    mutable wxImageList m_stateImages;
    mutable std::map<std::uint32_t, int> m_swatches; // colour -> image index
    std::shared_ptr<NoticeSink> m_sink;
    std::unique_ptr<CItemReaper> m_reaper;
};
