#pragma once
// The main program's side of the shell the workflows ask through: the
// navigation and look of a view (the main view when none is given), the
// session document behind it and the application's folders, default profiles
// and engine objects. Without an application object (tests) those answer
// empty.

#include "wizard/Shell.h"

class CProofView;
class CProofDoc;

class CAppShell : public CShell
{
public:
    explicit CAppShell(CProofView* view) : m_pView(view) {}
    // For the session document's own use (its workflow documents): the view
    // is the one showing it.
    explicit CAppShell(CProofDoc* doc) : m_pView(nullptr), m_pDoc(doc) {}

    void EnableBackButton(bool enable) override;
    void EnableNextButton(bool enable) override;
    void EnableHomeButton(bool enable) override;
    void ShowNavigationButtons(bool show) override;
    void ShowNextButton(bool show) override;
    void ShowWebSiteText(bool show) override;
    void SetTitleText(const wxString& text) override;
    void GoToPage(int wizard, int index) override;
    void PostCommand(std::function<void()> command) override;
    bool RunOrDefer(std::function<void()> command) override;
    void ScheduleDeferredCommands() override;
    int GetCurrentPageId() const override;
    int GetCurrentWizard() const override;
    int GetPageIndex(int pageId, int wizard) const override;
    CPageDialog* GetCurrentPage() const override;

    void WarningBeep() override;
    void SetMeasuringLook(bool measuring) override;
    bool IsMeasuringLook() const override;
    wxFont* GetKeyFont(int key) override;
    bool PaintBackground(wxDC& dc, wxWindow* from, const wxRect& rect, const wxPoint& dcPos) override;
    bool FitFrameToRect(const wxRect* rect) override;
    void ShowGreyBackground() override;
    void HideGreyBackground() override;

    wxWindow* GetViewWindow() override;
    wxWindow* GetMainWindow() const override;
    void SetMessageText(const wxString& text) override;

    void GetPreferencePath(wxString& out, bool withSlash) override;
    void GetLogFilePath(wxString& out, bool withSlash) override;
    void GetAppDirectory(wxString& out) override;

    wxString GetDefCMYKProfile() const override;
    wxString GetDefRGBProfile() const override;
    wxString GetDefLABProfile() const override;
    wxString GetDefDisplayProfile() const override;
    void SetDefCMYKProfile(const wxString& path) override;
    void SetDefRGBProfile(const wxString& path) override;
    void SetDefLABProfile(const wxString& path) override;
    void SetDefDisplayProfile(const wxString& path) override;

    bool GetCmsObject(ICmsUnknown*& out, bool version4) override;
    void ReleaseCmsObject() override;
    HRESULT GetCmsInterface(ICmsProfileFile** out) override;
    void MarkCmsInterfaceStale() override;
    void ResetSubDocuments() override;
    void InitSubDocuments(bool firstTime) override;
    void SetBuildInProgress(bool on) override;

    // asked by the printer workflow
    bool IsCmsInterfaceStale() const override;

    CProofViewDoc* GetViewDoc() override;
    CProofScanDoc* GetScanDoc() override;
    CProofPrintDoc* GetPrintDoc() override;
    CProofTweakDoc* GetTweakDoc() override;

    CProofView* View() const;
    CProofDoc* Document() const;

private:
    CProofView* m_pView;
    CProofDoc* m_pDoc = nullptr;
};
