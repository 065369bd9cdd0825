#pragma once
// The viewer's one document: the session file (".qvd", or ".tzpw" in the
// earlier edition) and the selection.
// The items live in the object list; the document stores them, reads them
// back through the list's AddItem and carries the update flags the panes
// read. Saves go through the model's session writer (one step, the old file
// kept on failure).

#include <cstdint>

#include <wx/string.h>

class CDisplayItem;
class CMainFrame;
class wxWindow;

class CTessmarDoc
{
public:
    explicit CTessmarDoc(CMainFrame* frame) : m_pFrame(frame) {}

    bool OnNewDocument();
    // False when the file was refused, cancelled or damaged: the session is
    // then empty and marked modified, and the caller starts a new one.
    bool OnOpenDocument(const wxString& path);
    bool OnSaveDocument(const wxString& path);
    void DeleteContents();
    void OnCloseDocument();

    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true);
    const wxString& GetPathName() const { return m_pathName; }
    void SetPathName(const wxString& path);
    // "Untitled" or the file's name.
    wxString GetTitle() const;

    // Tells every pane but except to redraw what m_updateFlags names; hint is
    // the item (or null).
    void UpdateAllViews(CDisplayItem* hint, const wxWindow* except = nullptr);

    CDisplayItem* m_pCurrentItem = nullptr;
    bool m_hasCurrent = false;
    std::int32_t m_updateFlags = 0;
    bool m_skipFirstDeleteContents = true;
    bool m_loadRejected = false;

private:
    CMainFrame* m_pFrame;
    bool m_modified = false;
    wxString m_pathName;
};
