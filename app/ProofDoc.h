#pragma once
// The session document: owns the four workflow sub-documents, the home page
// and every wizard page, and moves through the wizards (Next, Back, Home,
// go to page). Page ids 1-42 name pages of the four wizards; 0 is home.

#include "core/Outcome.h"
#include "engine/CmsInterfaces.h"
#include "wizard/Shell.h"

#include <memory>
#include <vector>

#include <wx/string.h>

class CMainFrame;
class CPageDialog;
class CProofView;
class CHomePage;
class CProofViewDoc;
class CProofScanDoc;
class CProofPrintDoc;
class CProofTweakDoc;

inline constexpr int kPageIdCount = 43;

class CProofDoc
{
public:
    CProofDoc();
    virtual ~CProofDoc();
    CProofDoc(const CProofDoc&) = delete;
    CProofDoc& operator=(const CProofDoc&) = delete;

    // sub-documents
    bool InitSubDocuments(bool firstTime);
    void SaveSubDocuments();
    void ResetSubDocuments();
    HRESULT GetCmsInterface(ICmsProfileFile** out);

    // navigation
    int GetCurrentWizard() const;
    int GetCurrentPageId() const;
    int GetPageIndex(int pageId, int wizard = -1) const;
    CPageDialog* GetPageById(int pageId) const;
    CPageDialog* SetCurrentPage(int wizard, int index);
    CPageDialog* GoHome();
    bool CanGoBack(bool* isFirst) const;
    bool CanGoNext() const;
    CPageDialog* GetBackPage();
    CPageDialog* GetNextPage();
    bool ConfirmLeaveWizard();
    bool IsSecondColorStripPage() const { return GetCurrentPageId() == 11; }
    int GetCurrentIndex() const { return m_nCurrentPage; }
    CPageDialog* GetCurrentPage() const;
    std::vector<CPageDialog*>* GetWizardPages(int wizard);

    // document
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const wxString& path);
    virtual bool SaveModified();
    // Session files (.psn): the current wizard and page and the data of
    // the workflows' sub-documents.
    // Failed with the file's reason (the message is shown here); a load is
    // stopped when the user declines an incomplete session.
    COutcome SaveSession(const wxString& path);
    COutcome LoadSession(const wxString& path);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    // The frame of the view showing this document (owner of its message
    // boxes); null without a view or while the frame is being destroyed.
    CMainFrame* GetMainFrame() const;
    // What the workflow documents ask of the program through.
    CShell* GetDocShell() { return m_pShell.get(); }

    wxString m_strOpenPath;
    int m_bBuildInProgress = 0;
    CProofViewDoc* m_pViewDoc = nullptr;
    CProofScanDoc* m_pScanDoc = nullptr;
    CProofPrintDoc* m_pPrintDoc = nullptr;
    CProofTweakDoc* m_pTweakDoc = nullptr;
    ICmsProfileFile* m_pCmsInterface = nullptr;
    bool m_bCmsInterfaceStale = false;
    CHomePage* m_pHomePage = nullptr;
    CProofView* m_pFirstView = nullptr; // the view showing this document
    std::vector<CPageDialog*>* m_pCurrentWizard = nullptr;
    int m_nCurrentPage = 0;
    std::vector<CPageDialog*> m_printPages, m_scanPages, m_viewPages, m_tweakPages;
    int m_pageIndex[kPageIdCount];
    bool m_bSubDocsInitialised = false;

private:
    void AddPage(std::vector<CPageDialog*>& pages, CPageDialog* page, const std::vector<int>& ids);
    // The index of a page id; -1 for ids outside the table.
    int IndexOfId(int pageId) const;
    bool m_bModified = false;
    std::unique_ptr<CShell> m_pShell;
};
