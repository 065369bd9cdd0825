/*
 * Connects the session file with the object list and the panes. Opening feeds items into the list
 * through a callback and saving collects them again, while the model's session functions do the
 * file work in the edition's form. Neither sets the path, so the caller has to use SetPathName.
 * Changes to the path or the modified flag go through setters that also refresh the frame's title.
 */
#include "viewer/app/TessmarDoc.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/InfoView.h"
#include "viewer/app/PageInspector.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerSession.h"

#include <wx/filename.h>

#include <cstring>
#include <filesystem>

bool CTessmarDoc::OnNewDocument()
{
    DeleteContents();
    // Cleared before SetModifiedFlag, which refreshes the title and so must already find the path
    // empty.
    m_pathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool CTessmarDoc::OnOpenDocument(const wxString& path)
{
    DeleteContents();
    // The flag stays set throughout the load and is cleared only at the successful end, so each
    // failing return leaves the document modified.
    SetModifiedFlag(true);
    m_loadRejected = false;
    CObjectListView* list = m_pFrame ? m_pFrame->GetObjectList() : nullptr;
    SessionLoadCallbacks callbacks;
    callbacks.confirmMissing = [this] {
        return AppMessageBox(m_pFrame, MB_OKCANCEL | MB_ICONWARNING, 6011) == IDOK;
    };
    // The item's ownership moves to the list; without a list the item is destroyed when the
    // callback returns.
    callbacks.addItem = [list](std::unique_ptr<CDisplayItem> item) {
        if (list)
            list->AddItem(std::move(item));
    };
    // The edition decides the form: each opens only its own files.
    const SessionLoadReport report =
        LoadSessionFile(std::filesystem::path(std::string(path.utf8_str())), callbacks, ViewerEdition().sessionForm);
    switch (report.result) {
    case SessionLoadResult::Loaded:
        break;
    case SessionLoadResult::NotSession:
        AppMessageBox(m_pFrame, MB_OK | MB_ICONWARNING, 6012);
        m_loadRejected = true;
        break;
    case SessionLoadResult::Cancelled:
        m_loadRejected = true;
        break;
    case SessionLoadResult::ArchiveError:
        // Items read before the damage was met are already in the list and have to go.
        DeleteContents();
        AppMessageBoxWithReason(m_pFrame, MB_OK | MB_ICONERROR, report.error, IDS_OPEN_FAILED);
        return false;
    }
    // Refused and cancelled loads leave m_loadRejected true, whereas a damaged file returns above
    // with it false.
    if (m_loadRejected)
        return false;
    SetModifiedFlag(false);
    return true;
}

bool CTessmarDoc::OnSaveDocument(const wxString& path)
{
    CObjectListView* list = m_pFrame ? m_pFrame->GetObjectList() : nullptr;
    std::vector<CDisplayItem*> items;
    if (list)
        list->GetAllItems(items);
    const int error =
        SaveSessionFile(std::filesystem::path(std::string(path.utf8_str())), items, ViewerEdition().sessionForm);
    // The result is an errno value, with 0 for success. A failed save leaves the modified flag as
    // it was.
    if (error != 0) {
        AppMessageBoxWithReason(m_pFrame, MB_OK | MB_ICONERROR, std::strerror(error), IDS_SAVE_FAILED);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CTessmarDoc::DeleteContents()
{
    if (!m_pFrame)
        return;
    // Works once: the first call made with a frame only clears this flag, and removal starts with
    // the second.
    if (m_skipFirstDeleteContents) {
        m_skipFirstDeleteContents = false;
        return;
    }
    if (CObjectListView* list = m_pFrame->GetObjectList())
        list->RemoveAllItems();
    // Set before UpdateAllViews, which passes the flags on to each pane.
    m_updateFlags = 31;
    UpdateAllViews(nullptr);
}

void CTessmarDoc::OnCloseDocument() { DeleteContents(); }

void CTessmarDoc::SetModifiedFlag(bool modified)
{
    m_modified = modified;
    if (m_pFrame)
        m_pFrame->UpdateTitle();
}

void CTessmarDoc::SetPathName(const wxString& path)
{
    m_pathName = path;
    if (m_pFrame)
        m_pFrame->UpdateTitle();
}

wxString CTessmarDoc::GetTitle() const
{
    if (m_pathName.empty())
        return LoadStringResource(IDS_UNTITLED);
    // Drops the folder: /home/a/test.qvd gives "test.qvd".
    return wxFileName(m_pathName).GetFullName();
}

// Calls the list, the information pane and the inspector in that order, skipping those that do not
// exist. The flags are not reset afterwards, so a caller sets them before each call.
void CTessmarDoc::UpdateAllViews(CDisplayItem* hint, const wxWindow* except)
{
    if (!m_pFrame)
        return;
    CObjectListView* list = m_pFrame->GetObjectList();
    if (list && list != except)
        list->OnUpdate(m_updateFlags);
    CInfoView* info = m_pFrame->GetInfoPane();
    if (info && info != except)
        info->OnUpdate(m_updateFlags);
    CTessmarView* host = m_pFrame->GetInspectorHost();
    if (host && host != except)
        host->OnUpdate(m_updateFlags);
    (void)hint;
}
