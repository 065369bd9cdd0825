#pragma once
// The viewer's main window: the object list at the top left, the
// information pane at the top right and the inspector host below, with the
// menu, tool bar and status bar. Its commands cover the session file, the
// list's add and remove, the options dialogs and the recent files.

#include "viewer/app/PersistentFrame.h"

#include <memory>

#include <wx/filehistory.h>

class CInfoView;
class CObjectListView;
class CTessmarDoc;
class CTessmarView;
class wxSplitterWindow;
class wxToolBar;

class CMainFrame : public CPersistentFrame
{
public:
    CMainFrame();
    ~CMainFrame() override;
    bool Create();

    CObjectListView* GetObjectList() const { return m_pObjectList; }
    CInfoView* GetInfoPane() const { return m_pInfoView; }
    CTessmarView* GetInspectorHost() const { return m_pInspector; }
    CTessmarDoc* GetDocument() const { return m_document.get(); }
    void RefreshDefaultProfiles();
    // A colour difference in the status bar's second pane, and its clearing.
    void ShowDeltaE(double deltaE);
    void ClearDeltaE();
    void UpdateTitle();

    // Session commands (menu, keys, recent files, the command line).
    void OnFileNew();
    void OnFileOpen();
    bool OpenSession(const wxString& path);
    bool OnFileSave();
    bool OnFileSaveAs();
    void OnPreferences();
    // Asks to save a modified session; false when the user cancels.
    bool SaveModified();

    // The splitters' panes laid out as the frame's client area gives.
    void LayoutPanes();
    wxSplitterWindow* GetOuterSplitter() const { return m_wndSplitter; }
    wxSplitterWindow* GetInnerSplitter() const { return m_wndSplitter2; }
    wxToolBar* GetToolBarWindow() const { return m_wndToolBar; }

private:
    void MakeMenu();
    void MakeToolBar();
    void OnCommand(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    void LoadRecentFiles();
    void SaveRecentFiles();
    void AddRecentFile(const wxString& path);

    wxSplitterWindow* m_wndSplitter = nullptr;
    wxSplitterWindow* m_wndSplitter2 = nullptr;
    wxToolBar* m_wndToolBar = nullptr;
    CObjectListView* m_pObjectList = nullptr;
    CInfoView* m_pInfoView = nullptr;
    CTessmarView* m_pInspector = nullptr;
    std::unique_ptr<CTessmarDoc> m_document;
    wxFileHistory m_recentFiles{4, 57616 & 0x7FFF};
};
