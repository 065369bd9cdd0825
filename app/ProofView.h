#pragma once
// The main window's only view (form 502): shows one wizard page at a time in
// the placeholder rectangle, carries Back, Next and Home, draws the page
// title and paints the background picture behind itself and the pages.

#include "app/AppShell.h"
#include "wizard/FontManager.h"

#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

class CProofDoc;
class CPageDialog;
class CMainFrame;
class CMButton;
class CSessionFile;

class CProofView : public wxScrolled<wxPanel>
{
public:
    CProofView() = default;
    ~CProofView() override;
    // Creates the form inside the frame for the document.
    bool Create(CMainFrame* frame, CProofDoc* doc);

    CProofDoc* GetDocument() const { return m_pDocument; }
    CMainFrame* GetMainFrame() const { return m_pFrame; }

    void OnInitialUpdate();
    void ShowPage(CPageDialog* page);
    void GoToPage(int wizard, int index);
    void RestorePage(int wizard, int index, CSessionFile* file = nullptr);
    void OnNext();
    void OnBack();
    void OnHome();

    void EnableBackButton(bool enable);
    void EnableNextButton(bool enable);
    void EnableHomeButton(bool enable);
    void ShowNavigationButtons(bool show);
    void ShowNextButton(bool show);
    void ShowWebSiteText(bool show);
    void SetTitleText(const wxString& text);
    wxString GetTitleText() const;
    wxFont* GetKeyFont(int key);
    CFontManager& GetFontManager() { return m_fontManager; }

    // Paints the background behind rect (in from's coordinates) into dc at
    // dcPos. False when there is nothing to paint.
    bool PaintBackground(wxDC& dc, wxWindow* from, const wxRect& rect, const wxPoint& dcPos);
    bool DrawBackground(wxDC& dc, const wxPoint& source, const wxRect& destination);
    bool BuildBackgrounds();
    void SetMeasuringLook(bool measuring);
    bool IsMeasuringLook() const { return m_bMeasuringLook; }
    wxSize GetFormSize() const;
    bool FitFrameToRect(const wxRect* rect);
    bool IsFitMode() const { return m_bFitMode; }
    CPageDialog* GetCurrentPage() const { return m_pCurrentPage; }
    wxRect GetPageRect() const;

    // Navigation asked for while the current page pumps messages waits.
    void ScheduleDeferredCommands();
    // The current page pumps messages, or the display document waits for
    // its sensor: commands that change pages or close wait until it ends.
    bool IsPumpingMessages() const;
    void RunDeferredCommands();
    // Beeps go through here (tests count them).
    virtual void WarningBeep();
    int GetBeepCount() const { return m_nBeeps; }

    // What the pages shown in this view ask of the program through.
    CShell* GetPageShell() { return &m_shell; }

    CMButton* m_pNextButton = nullptr;
    CMButton* m_pBackButton = nullptr;
    CMButton* m_pHomeButton = nullptr;
    CMButton* m_pWebSiteButton = nullptr;

    // Runs command now, or after the current page stops pumping messages.
    bool RunOrDefer(std::function<void()> command);
    // For page changes asked for from inside a control's event handler: the
    // command runs from the event loop after that handler has returned, as
    // it may destroy the control (or the page it sits on).
    void PostCommand(std::function<void()> command);

private:
    void OnPaint(wxPaintEvent&);
    void DrawTitle(wxDC& dc);

    CMainFrame* m_pFrame = nullptr;
    CProofDoc* m_pDocument = nullptr;
    CFontManager m_fontManager;
    bool m_bMeasuringLook = false;
    CPageDialog* m_pCurrentPage = nullptr;
    wxBitmap m_normalBackground, m_measuringBackground;
    wxFont m_viewFont;
    bool m_bFitMode = false;
    wxPoint m_fitScrollPos;
    wxSize m_savedFormSize, m_fitSize, m_formSize;
    wxString m_strTitle;
    std::vector<std::function<void()>> m_deferred;
    bool m_bDeferScheduled = false;
    int m_nBeeps = 0;
    CAppShell m_shell{this};
};
