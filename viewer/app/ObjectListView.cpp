/*
 * Shows the session's profiles and images as rows of a virtual list and keeps the other panes in
 * step with them. m_rows owns the items, while m_profiles and m_images find the same items by path
 * without owning them. A file is classified, loaded into an item, given a serial and a row, and
 * announced to the inspector, with profiles offered to images of the same colour space. Gamut
 * workers report back through queued events that carry an item pointer, which is looked up in the
 * rows before use. Removal withdraws an item from the panes and maps first and then hands it to
 * the reaper.
 */
#include "viewer/app/ObjectListView.h"

#include "controls/choosers/FileDialog.h"
#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsTypes.h"
#include "input/imageformats/TiffTagData.h"
#include "viewer/app/InfoView.h"
#include "viewer/app/PageInspector.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerPictures.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"
#include "viewer/model/ViewerHelpers.h"

#include <wx/dnd.h>
#include <wx/utils.h>

#include <algorithm>
#include <charconv>

// Queued from the workers' notices and handled in this window's event loop by OnVolumeReady and
// OnDataReady.
wxDEFINE_EVENT(EVT_GAMUT_VOLUME_READY, wxThreadEvent);
wxDEFINE_EVENT(EVT_GAMUT_DATA_READY, wxThreadEvent);

namespace {

// '5CLR' to '9CLR' and 'ACLR' to 'FCLR': 5 to 15 channels.
bool IsNColorSpace(std::uint32_t space)
{
    // The top byte is the channel digit and the other three must spell CLR: '6CLR' passes, '4CLR'
    // falls outside the digits.
    const char lead = char(space >> 24);
    return (space & 0x00FFFFFFu) == (CmsSig("0CLR") & 0x00FFFFFFu) &&
           ((lead >= '5' && lead <= '9') || (lead >= 'A' && lead <= 'F'));
}

// AddItem casts to CDisplayProfile on this answer, so a type listed here has to derive from that
// class.
bool IsProfileType(std::int32_t type) { return type == ProfileItem || type == EmbeddedProfileItem; }

bool Earlier() { return ViewerEdition().earlier; }

// Set by the constructor and cleared by the destructor of the same list, so GetInstance gives null
// when no list exists.
CObjectListView* g_theList = nullptr;

class CListDropTarget : public wxFileDropTarget
{
public:
    explicit CListDropTarget(CObjectListView* list) : m_list(list) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        // Copied, because the names belong to the drop and the deferred call runs after it has
        // ended.
        std::vector<std::string> paths;
        for (const auto& n : names)
            paths.emplace_back(n.utf8_str());
        // After the drag source has been answered: messages may follow.
        m_list->CallAfter([list = m_list, paths] { list->DropFiles(paths); });
        return true;
    }

private:
    CObjectListView* m_list;
};

} // namespace

CObjectListView::CObjectListView(wxWindow* parent, CMainFrame* frame)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN, wxDefaultValidator, "ObjectList"),
      m_pFrame(frame), m_stateImages(16, 16, true, 2), m_sink(std::make_shared<NoticeSink>()),
      m_reaper(std::make_unique<CItemReaper>())
{
    // Notices hold the sink by shared pointer and not the window, so one that arrives late still
    // finds valid memory.
    m_sink->target = this;
    Bind(EVT_GAMUT_VOLUME_READY, &CObjectListView::OnVolumeReady, this);
    Bind(EVT_GAMUT_DATA_READY, &CObjectListView::OnDataReady, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &CObjectListView::OnSelected, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CObjectListView::OnDeselected, this);
    g_theList = this;
}

CObjectListView* CObjectListView::GetInstance() { return g_theList; }

CObjectListView::~CObjectListView()
{
    if (g_theList == this)
        g_theList = nullptr;
    {
        // No worker reaches this window from here on.
        std::lock_guard lock(m_sink->lock);
        m_sink->target = nullptr;
    }
    m_reaper->Stop();
    // The workers were given references to these items, so they are ended before clear() deletes
    // the items.
    for (auto& item : m_rows) {
        item->SetRemoved(1);
        item->TerminateWorker();
    }
    m_rows.clear();
    // The image list is a member and dies before the wxListCtrl base, which must not be left
    // pointing at it.
    SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

void CObjectListView::OnInitialUpdate()
{
    SetDropTarget(MakeDropTarget());
    // Columns and pictures are made once; a second call would append them again.
    if (m_columnsMade)
        return;
    m_columnsMade = true;
    // One width for each of the seven titles, strings 7000 to 7006.
    const int widths[] = {50, 250, 50, 50, 75, 75, 75};
    for (int c = 0; c < 7; ++c)
        AppendColumn(LoadStringResource(7000 + unsigned(c)), wxLIST_FORMAT_LEFT, widths[c]);
    // The order fixes the indexes OnGetItemColumnImage returns: 0 visible, 1 hidden, 2 true
    // colour. Swatches follow from 3 on.
    m_stateImages.Add(MakeCheckPicture(this, true));
    m_stateImages.Add(MakeCheckPicture(this, false));
    m_stateImages.Add(MakeTrueColorPicture());
    SetImageList(&m_stateImages, wxIMAGE_LIST_SMALL);
}

// A window owns and deletes the drop target it is given, so the frame and the list each need one
// of their own.
wxDropTarget* CObjectListView::MakeDropTarget() { return new CListDropTarget(this); }

CTessmarDoc* CObjectListView::GetDocument() const { return m_pFrame ? m_pFrame->GetDocument() : nullptr; }

void CObjectListView::AddFile(const std::string& path)
{
    std::int32_t type = 0;
    if (ClassifyFile(path, type))
        CreateItem(path, type);
}

// Tries the file as a profile first and as a TIFF second. Each false return has already shown its
// message, so callers add none.
bool CObjectListView::ClassifyFile(const std::string& path, std::int32_t& type)
{
    // Compares path strings exactly; the same file reached by another spelling counts as new.
    if (m_profiles.count(path) || m_images.count(path)) {
        ShowMessageBox(this, LoadStringResource(6001), LoadStringResource(7031), MB_OK | MB_ICONERROR);
        return false;
    }
    if (CViewerEngine* engine = GetViewerEngine()) {
        CmsPtr<ICmsUnknown> session;
        CmsPtr<ICmsProfile> loader;
        CmsPtr<ICmsProfileObject> profile;
        IccProfileHeader header{};
        const std::u16string wide = AnsiToWide(path);
        // A failure at any step, or a missing engine, falls through to the TIFF test without a
        // message. Once the header has been read, the file is judged as a profile and not tried as
        // an image.
        if (SUCCEEDED(engine->GetEngineSession(session.Out())) &&
            SUCCEEDED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader)) &&
            SUCCEEDED(loader->OpenProfileEx(wide.c_str(), profile.Out(), kCmsOpenReadOnly)) && profile &&
            SUCCEEDED(profile->GetProfileHeader(&header))) {
            const std::uint32_t cls = header.deviceClass;
            // Display, output and input profiles; other classes, such as device links, are
            // refused.
            if (cls == CmsSig("mntr") || cls == CmsSig("prtr") || cls == CmsSig("scnr")) {
                type = ProfileItem;
                return true;
            }
            AppMessageBox(this, MB_OK, 6006);
            return false;
        }
    }
    std::uint32_t space = 0;
    int error = 0;
    if (GetTiffColorSpace(path.c_str(), &space, &error)) {
        // The signature is padded to four characters, hence the space after RGB.
        if (space == CmsSig("RGB ") || space == CmsSig("CMYK")) {
            type = ImageItem;
            return true;
        }
        AppMessageBox(this, MB_OK, 6008);
        return false;
    }
    AppMessageBox(this, MB_OK, 6007);
    return false;
}

// Loads the item before it reaches any list or pane, so a failed load has nothing to undo: the
// item is simply freed on return.
void CObjectListView::CreateItem(const std::string& path, std::int32_t type)
{
    // The earlier edition lists an extracted embedded profile as a profile
    // of its own.
    if (type == EmbeddedProfileItem && !ViewerEdition().listsEmbeddedItems)
        type = ProfileItem;
    std::unique_ptr<CDisplayItem> item;
    if (type == ProfileItem)
        item = std::make_unique<CDisplayProfile>();
    else if (type == ImageItem)
        item = std::make_unique<CDisplayImage>();
    else
        item = std::make_unique<CDisplayEmbedded>();
    // Load takes no argument, so the path has to be set before it.
    item->SetPath(path);
    if (FAILED(item->Load())) {
        // The earlier edition drops such a file without a word.
        if (!Earlier())
            AppMessageBox(this, MB_OK, 6004);
        return;
    }
    AddItem(std::move(item));
}

void CObjectListView::AddItem(std::unique_ptr<CDisplayItem> owned)
{
    if (!owned)
        return;
    if (Earlier()) {
        AddItemEarlier(std::move(owned));
        return;
    }
    wxBusyCursor wait;
    // The raw pointer stays good after the move below, because the row then owns the same object.
    CDisplayItem* item = owned.get();
    item->SetSerial(NextSerialFor(*item));
    // The first item starts with a nonzero colour mode, which column 4 shows with the true colour
    // picture.
    if (m_rows.empty())
        item->SetColorMode(100.0f);
    // A profile gets its row, and with it the selection, before the panes hear of it; an image is
    // announced first and gets its row afterwards.
    if (IsProfileType(item->GetItemType())) {
        InsertRow(std::move(owned));
        auto* profile = static_cast<CDisplayProfile*>(item);
        if (IsNColorSpace(item->GetColorSpace()))
            AddNColorProfile(profile);
        else
            AddProfile(profile);
    } else {
        AddImage(dynamic_cast<CDisplayImage*>(item));
        InsertRow(std::move(owned));
    }
}

std::int32_t CObjectListView::NextSerialFor(const CDisplayItem& item)
{
    // The lambda tells whether a row already uses a serial. The item is not in m_rows yet, so it
    // cannot clash with itself.
    return TakeItemSerial(item, m_nextSerial, [this](std::int32_t serial) {
        return std::any_of(m_rows.begin(), m_rows.end(), [serial](const auto& row) { return row->GetSerial() == serial; });
    });
}

// Here the panes and maps come before the row, for images and profiles alike, and a later item
// does not take over the selection.
void CObjectListView::AddItemEarlier(std::unique_ptr<CDisplayItem> owned)
{
    wxBusyCursor wait;
    CDisplayItem* item = owned.get();
    item->SetSerial(NextSerialFor(*item));
    CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr;
    const bool isProfile = IsProfileType(item->GetItemType());
    auto* image = isProfile ? nullptr : dynamic_cast<CDisplayImage*>(item);
    if (isProfile) {
        if (host)
            host->AddOutputProfile(item);
        if (CInfoView* info = m_pFrame ? m_pFrame->GetInfoPane() : nullptr)
            info->OnProfileItemAdded(item);
    } else if (host && image) {
        host->AddImage(image);
    }
    if (host && (isProfile || image)) {
        host->AddGamutSection(item);
        host->AddGamutSolid(item);
    }
    if (isProfile) {
        m_profiles.emplace(item->GetPath(), item);
        for (auto& [path, each] : m_images)
            OfferProfile(item, each);
    } else if (image && m_images.emplace(image->GetPath(), image).second) {
        // Reached only when emplace added the image, so a path already in the map brings no second
        // round of offers.
        for (auto& [path, profile] : m_profiles)
            OfferProfile(profile, image);
    }
    if (CTessmarDoc* doc = GetDocument())
        doc->SetModifiedFlag(true);
    // Has to be read before push_back, after which the list is not empty.
    const bool first = m_rows.empty();
    m_rows.push_back(std::move(owned));
    SetItemCount(long(m_rows.size()));
    // Only the first row is selected; later rows leave the selection alone.
    if (first)
        SelectRow(0, true);
    Refresh();
    // A volume of 0 means none is known yet; the worker computes it and OnVolumeReady repaints the
    // row.
    if (isProfile && item->GetClassName() == "Printer" && item->GetGamutVolume() == 0.0f)
        StartWorker(static_cast<CDisplayProfile*>(item), true);
}

void CObjectListView::InsertRow(std::unique_ptr<CDisplayItem> item)
{
    m_rows.push_back(std::move(item));
    // A virtual list stores no rows of its own; it must be told the count before the new row can
    // be selected.
    SetItemCount(long(m_rows.size()));
    // With three rows after the push, row 2 is selected, and the views are told of the new current
    // item.
    SelectRow(long(m_rows.size()) - 1, true);
    if (CTessmarDoc* doc = GetDocument())
        doc->SetModifiedFlag(true);
    Refresh();
}

void CObjectListView::AddProfile(CDisplayProfile* item)
{
    m_profiles.emplace(item->GetPath(), item);
    // Offers go both ways: a new profile to the images present here, and a new image to the
    // profiles present in AddImage.
    for (auto& [path, image] : m_images)
        OfferProfile(item, image);
    CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr;
    if (host)
        host->AddOutputProfile(item);
    if (CInfoView* info = m_pFrame ? m_pFrame->GetInfoPane() : nullptr)
        info->OnProfileItemAdded(item);
    if (host) {
        host->AddGamutSection(item);
        host->AddGamutSolid(item);
    }
    if (item->GetClassName() == "Printer" && item->GetGamutVolume() == 0.0f)
        StartWorker(item, true);
}

// Unlike AddProfile, this leaves the gamut section and solid out until the gamut data is there.
// GamutDataReady adds them, either at once or when the worker's notice arrives.
void CObjectListView::AddNColorProfile(CDisplayProfile* item)
{
    m_profiles.emplace(item->GetPath(), item);
    for (auto& [path, image] : m_images)
        OfferProfile(item, image);
    if (CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr)
        host->AddOutputProfile(item);
    if (CInfoView* info = m_pFrame ? m_pFrame->GetInfoPane() : nullptr)
        info->OnProfileItemAdded(item);
    // A known volume means the item came with its gamut data, so no worker is needed.
    if (item->GetGamutVolume() != 0.0f)
        GamutDataReady(item, true);
    else
        StartWorker(item, false);
}

void CObjectListView::AddImage(CDisplayImage* image)
{
    if (!image)
        return;
    if (m_images.emplace(image->GetPath(), image).second)
        for (auto& [path, profile] : m_profiles)
            OfferProfile(profile, image);
    if (CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr) {
        host->AddImage(image);
        host->AddGamutSection(image);
        host->AddGamutSolid(image);
    }
}

void CObjectListView::OfferProfile(CDisplayItem* profile, CDisplayImage* image)
{
    // A CMYK image is offered CMYK profiles and no others. OnRemoveItem withdraws offers by the
    // same colour space test.
    if (IsProfileType(profile->GetItemType()) && profile->GetColorSpace() == image->GetColorSpace())
        image->AddOfferedProfile(profile->GetProfilePath(), profile->GetDescription());
}

void CObjectListView::StartWorker(CDisplayProfile* item, bool volume)
{
    const wxEventType type = volume ? EVT_GAMUT_VOLUME_READY : EVT_GAMUT_DATA_READY;
    // Runs when a worker is done, so it touches no list state. The lock is held until the event is
    // queued, which keeps the destructor from clearing the target in between.
    auto notice = [sink = m_sink, type](CDisplayItem* done) {
        std::lock_guard lock(sink->lock);
        if (!sink->target)
            return;
        auto* event = new wxThreadEvent(type);
        event->SetPayload(done);
        // wxQueueEvent takes ownership of the event. The payload is a bare pointer and does not
        // keep the item alive.
        wxQueueEvent(sink->target, event);
    };
    if (volume)
        CItemReaper::StartVolumeWorker(*item, notice);
    else
        CItemReaper::StartGamutDataWorker(*item, notice);
}

// Compares addresses without following the pointer, so it can be asked about an item that may
// already be deleted. Returns -1 when there is no such row.
long CObjectListView::FindRow(const CDisplayItem* item) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == item)
            return long(i);
    return -1;
}

CDisplayItem* CObjectListView::GetRowItem(std::size_t row) const
{
    return row < m_rows.size() ? m_rows[row].get() : nullptr;
}

void CObjectListView::OnVolumeReady(wxThreadEvent& event)
{
    auto* item = event.GetPayload<CDisplayItem*>();
    // The item may have been removed (and deleted) since the notice left.
    if (!item || FindRow(item) < 0)
        return;
    // Counts notices whose item was still listed, including failed and cancelled ones.
    ++m_noticesActedOn;
    // The earlier edition's items neither fail nor cancel visibly.
    if (!Earlier()) {
        if (item->IsGamutFailed()) {
            AppMessageBox(this, MB_OK, 6010);
            return;
        }
        if (item->IsCancelled())
            return;
    }
    // The volume is a new result, so the session counts as modified.
    if (CTessmarDoc* doc = GetDocument())
        doc->SetModifiedFlag(true);
    Refresh();
}

void CObjectListView::OnDataReady(wxThreadEvent& event)
{
    auto* item = event.GetPayload<CDisplayItem*>();
    if (!item || FindRow(item) < 0)
        return;
    ++m_noticesActedOn;
    GamutDataReady(item, false);
}

// Returns 0 when the gamut was added, 1 for a null or failed item and 2 for a cancelled one. With
// direct set, the data did not come from a worker and the cancel mark is ignored.
int CObjectListView::GamutDataReady(CDisplayItem* item, bool direct)
{
    if (!item)
        return 1;
    if (item->IsGamutFailed()) {
        AppMessageBox(this, MB_OK, 6009);
        return 1;
    }
    if (item->IsCancelled() && !direct)
        return 2;
    if (CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr) {
        host->AddGamutSection(item);
        host->AddGamutSolid(item);
    }
    if (CTessmarDoc* doc = GetDocument())
        doc->SetModifiedFlag(true);
    Refresh();
    return 0;
}

std::size_t CObjectListView::GetAllItems(std::vector<CDisplayItem*>& items) const
{
    // Replaces what the vector held. The pointers stay owned by the rows and last until the item
    // is removed.
    items.clear();
    for (const auto& row : m_rows)
        items.push_back(row.get());
    return items.size();
}

CDisplayItem* CObjectListView::GetSelectedItem() const
{
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return row >= 0 ? GetRowItem(std::size_t(row)) : nullptr;
}

void CObjectListView::SelectRow(long row, bool notify)
{
    // SetItemState sends selection events while it runs. Holding them back leaves at most one
    // SelectionChanged, and none when the caller updates the document itself.
    m_suppressNotify = true;
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
    m_suppressNotify = false;
    if (notify)
        SelectionChanged();
}

void CObjectListView::OnSelected(wxListEvent&)
{
    if (!m_suppressNotify)
        SelectionChanged();
}

void CObjectListView::OnDeselected(wxListEvent&)
{
    if (!m_suppressNotify)
        SelectionChanged();
}

void CObjectListView::SelectionChanged()
{
    CTessmarDoc* doc = GetDocument();
    if (!doc)
        return;
    wxBusyCursor wait;
    CDisplayItem* item = GetSelectedItem();
    // The current item and the flags are set before UpdateAllViews, so views that read them from
    // the document see the new state.
    doc->m_pCurrentItem = item;
    doc->m_hasCurrent = item != nullptr;
    doc->m_updateFlags = 17;
    doc->UpdateAllViews(item);
}

// The order matters: ask, take the row out, withdraw the item from panes and maps, hand it to the
// reaper, then choose a new current item. The item stays alive in owned until the reaper gets it.
void CObjectListView::OnRemoveItem()
{
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0)
        return;
    CDisplayItem* item = m_rows[std::size_t(row)].get();
    CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr;
    // Anything but Yes leaves before the first change is made.
    if (ViewerEdition().confirmsRemoveInUse && host && host->IsOutputProfileInUse(item) &&
        AppMessageBox(this, MB_YESNO | MB_ICONQUESTION, 6013) != IDYES)
        return;
    std::unique_ptr<CDisplayItem> owned = std::move(m_rows[std::size_t(row)]);
    m_rows.erase(m_rows.begin() + row);
    // A new count can shift the selection; the document is updated once, at the end.
    m_suppressNotify = true;
    SetItemCount(long(m_rows.size()));
    m_suppressNotify = false;
    if (item->GetItemType() == ImageItem) {
        if (host) {
            host->RemoveGamutSection(item);
            host->RemoveGamutSolid(item);
            host->RemoveImage(item);
        }
        // The key comes from the item, so the map entry has to go while the item still exists.
        m_images.erase(item->GetPath());
    } else {
        if (host) {
            host->RemoveGamutSection(item);
            host->RemoveGamutSolid(item);
        }
        m_profiles.erase(item->GetPath());
        for (auto& [path, image] : m_images)
            if (image->GetColorSpace() == item->GetColorSpace())
                image->RemoveOfferedProfile(item->GetProfilePath());
        if (CInfoView* info = m_pFrame ? m_pFrame->GetInfoPane() : nullptr)
            info->OnProfileItemRemoved(item);
        if (host) {
            host->RemoveOutputProfile(item);
            if (!Earlier())
                host->RefreshItem(item);
        }
        if (!Earlier())
            for (auto& [path, image] : m_images)
                image->SetProfileReset(0);
    }
    // Ownership passes on here, so item must not be used below this point.
    m_reaper->Remove(std::move(owned));
    CTessmarDoc* doc = GetDocument();
    if (doc)
        doc->SetModifiedFlag(true);
    if (!m_rows.empty()) {
        // Row 0 becomes current without the usual notice, because this update carries flags of its
        // own instead of the 17 of SelectionChanged.
        SelectRow(0, false);
        if (doc) {
            doc->m_pCurrentItem = m_rows[0].get();
            doc->m_hasCurrent = true;
            doc->m_updateFlags = Earlier() ? 29 : 21;
            doc->UpdateAllViews(m_rows[0].get());
        }
    } else if (doc) {
        // With no rows left, the views are told that there is no current item, so none keeps a
        // pointer to the removed one.
        doc->m_pCurrentItem = nullptr;
        doc->m_hasCurrent = false;
        doc->m_updateFlags = 29;
        doc->UpdateAllViews(nullptr);
    }
    Refresh();
}

void CObjectListView::OnAddItem()
{
    // The earlier edition takes one file and keeps its built-in filter texts.
    const bool earlier = Earlier();
    wxString filter;
    // Comes before the filters are appended, since it decides which texts they use.
    SetLocalizedFilterNames(!earlier);
    AppendIcmFilter(filter);
    AppendTiffFilter(filter);
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    const std::string filterText(filter.utf8_str());
    const unsigned multiple = earlier ? 0u : OFN_ALLOWMULTISELECT;
    CFileDialog dialog(TRUE, "icm", nullptr, multiple | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                       filterText.c_str(), this);
    wxString folder;
    GetIcmDirectory(folder);
    dialog.m_ofn.initialDir = std::string(folder.utf8_str());
    if (dialog.DoModal() != IDOK)
        return;
    if (earlier) {
        if (!dialog.GetPathNames().empty())
            AddFile(dialog.GetPathNames().front());
        return;
    }
    // Files are judged one by one: a refused file shows its message and the rest are still added.
    for (const std::string& path : dialog.GetPathNames())
        AddFile(path);
}

void CObjectListView::DropFiles(const std::vector<std::string>& paths)
{
    const bool earlier = Earlier();
    // A drop of several files is ignored as a whole, without a message.
    if (ViewerEdition().singleFileDrop && paths.size() != 1)
        return;
    for (const std::string& path : paths) {
        // The type is judged on a lower-cased copy, but the file is added
        // under its own name: names here are case-sensitive.
        std::string lower = path;
        // Taking an unsigned char matters: std::tolower is undefined for negative values, which
        // the bytes of UTF-8 names can be.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // A search and not a test of the ending, so "scan.TIFF" matches through ".tif". AddFile
        // still examines the contents.
        if (lower.find(".tif") != std::string::npos || lower.find(".icm") != std::string::npos ||
            lower.find(".icc") != std::string::npos)
            AddFile(path);
        else if (earlier)
            ShowMessageBox(this, LoadStringResource(6000), "Wrong file extension", MB_OK);
        else
            AppMessageBox(this, MB_OK, 6000);
    }
}

void CObjectListView::RemoveAllItems()
{
    // The panes and the document let go of the items before these reach the reaper below.
    if (CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr)
        host->ClearAllItems();
    if (CTessmarDoc* doc = GetDocument()) {
        doc->m_pCurrentItem = nullptr;
        doc->m_hasCurrent = false;
    }
    m_images.clear();
    m_profiles.clear();
    std::vector<std::unique_ptr<CDisplayItem>> rows;
    // Empties m_rows before the count changes, so a repaint in between finds no items to draw.
    rows.swap(m_rows);
    m_suppressNotify = true;
    SetItemCount(0);
    m_suppressNotify = false;
    for (auto& item : rows)
        m_reaper->Remove(std::move(item));
    Refresh();
}

void CObjectListView::OnUpdate(int flags)
{
    // The values this class stores in m_updateFlags, 17, 21 and 29, do not contain bit 2; its own
    // methods call Refresh where they need it.
    if (flags & 2)
        Refresh();
}

// Columns 0, 4 and 5 come out empty because they show pictures. A row outside the list gives empty
// text too.
wxString CObjectListView::GetRowText(long row, long column) const
{
    const CDisplayItem* item = row >= 0 ? GetRowItem(std::size_t(row)) : nullptr;
    if (!item)
        return {};
    switch (column) {
    case 1:
        return wxString::FromUTF8(item->GetDisplayName());
    case 2:
        return wxString::FromUTF8(item->GetClassName());
    case 3: {
        const std::uint32_t s = item->GetColorSpace();
        // Takes the signature apart from the top byte down: 0x52474220 becomes "RGB ".
        const char text[5] = {char(s >> 24), char(s >> 16), char(s >> 8), char(s), 0};
        return wxString::FromUTF8(text);
    }
    case 6:
        if (Earlier()) {
            if (item->GetItemType() != ProfileItem || item->GetClassName() != "Printer")
                return LoadStringResource(7008);
            const float volume = item->GetGamutVolume();
            if (volume == 0.0f)
                return LoadStringResource(7007);
            // "%.2f" with a point whatever the locale.
            char text[64];
            // 1234.5 becomes "1234.50". to_chars writes no terminating zero, so the length is
            // passed on below.
            const auto end = std::to_chars(text, text + sizeof text, double(volume), std::chars_format::fixed, 2);
            if (end.ec != std::errc())
                return LoadStringResource(7008);
            return wxString::FromAscii(text, std::size_t(end.ptr - text));
        }
        if (IsProfileType(item->GetItemType()) && item->GetClassName() == "Printer") {
            const float volume = item->GetGamutVolume();
            // The conversion drops the fraction, so 412345.9 is shown as 412345 with its thousands
            // marked.
            if (volume != 0.0f)
                return wxString::FromUTF8(FormatThousands(std::int32_t(volume)));
            return LoadStringResource(7007);
        }
        return LoadStringResource(7008);
    default:
        return {};
    }
}

wxString CObjectListView::OnGetItemText(long item, long column) const { return GetRowText(item, column); }

// Makes each colour's picture once and reuses its index. Pictures are added and not taken out, so
// stored indexes stay right.
int CObjectListView::SwatchImage(std::uint32_t color) const
{
    auto it = m_swatches.find(color);
    if (it != m_swatches.end())
        return it->second;
    const int index = m_stateImages.Add(MakeSwatchPicture(color));
    m_swatches.emplace(color, index);
    return index;
}

int CObjectListView::OnGetItemColumnImage(long row, long column) const
{
    const CDisplayItem* item = row >= 0 ? GetRowItem(std::size_t(row)) : nullptr;
    // Before OnInitialUpdate the picture list is empty and no index would be valid.
    if (!item || !m_columnsMade)
        return -1;
    switch (column) {
    case 0:
        return item->GetVisible() ? 0 : 1;
    case 4:
        // Any nonzero colour mode shows the true colour picture; with 0 the item's own colour is
        // shown, as in column 5.
        return item->GetColorMode() != 0.0f ? 2 : SwatchImage(item->GetDisplayColor());
    case 5:
        return SwatchImage(item->GetDisplayColor());
    default:
        return -1;
    }
}
