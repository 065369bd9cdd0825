#pragma once
// Base of every wizard page. A page object lives as long as the document; its
// window is a child panel of the view that exists only while the page is
// shown: CreatePage makes it (data copied in), the view destroys it when
// another page replaces it (data stored back).

#include "core/wx/Messages.h"

#include <list>
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

class wxDC;
class wxPanel;
class wxWindow;
class CShell;
class CProofViewDoc;
class CProofScanDoc;
class CProofPrintDoc;
class CProofTweakDoc;
class CGroupBoxEx;
class CProofLineText;

// One status-bar help entry.
struct MessageItem
{
    int m_nControlId;
    wxString m_strText;
};

// What GetNextPageId and GetBackPageId answer besides a page id.
inline constexpr int kPageHome = 0;     // leave the wizard for the home page
inline constexpr int kPageInOrder = -1; // the next (or previous) page in the list
inline constexpr int kPageStay = -2;    // stay on this page

class CPageDialog : public wxEvtHandler
{
public:
    CPageDialog();
    ~CPageDialog() override;
    CPageDialog(const CPageDialog&) = delete;
    CPageDialog& operator=(const CPageDialog&) = delete;

    virtual bool CreatePage(CShell* view);
    // A page id of the workflow, or one of the answers below.
    virtual int GetNextPageId() { return kPageInOrder; }
    virtual int GetBackPageId() { return kPageInOrder; }
    virtual void ExchangeDocData(bool load) { (void)load; }
    virtual void GetPageHelpText(wxString& text);
    virtual bool AddControlTip(wxWindow* control, unsigned stringId);
    virtual bool AddControlTipById(int controlId, unsigned stringId);
    virtual void OnPageShown(int direct) { (void)direct; }
    virtual int GetTemplateId() = 0;
    virtual int GetTitleStringId() = 0;
    virtual bool PaintPageBackground(wxDC& dc, const wxRect& rect, int dx, int dy);
    virtual void RedrawControlArea(wxWindow* control);
    virtual void UpdateMainWindow();
    virtual void SetItemTextRedraw(int controlId, const TextOrId& text);
    virtual void SetWindowTextRedraw(wxWindow* control, const TextOrId& text);

    // The page's window; null while the page is not shown.
    wxPanel* GetSafeWindow() const { return m_pWnd; }
    wxWindow* GetDlgItem(int id) const;
    // Hides and destroys the window (data stored unless manual exchange).
    void DestroyWindow();

    CProofViewDoc* GetViewDoc();
    CProofScanDoc* GetScanDoc();
    CProofPrintDoc* GetPrintDoc();
    CProofTweakDoc* GetTweakDoc();
    // The shell of the view the page is shown in; null while not shown.
    CShell* GetView() const { return m_pView; }
    // The shell of the view the page was last shown in; it stays after the
    // page's window is gone.
    CShell* GetPageShell() const { return m_pShell; }

    bool AddTip(wxWindow* control, unsigned stringId, int controlId);
    void DDX_TextIfChanged(bool save, int controlId, wxString& value);
    void MatchComboHeight(wxWindow* combo);
    void UseAltBackground();
    void UseNormalBackground();
    // Lets the page repaint while it works on the UI thread. Commands that
    // would destroy this page wait until it returns.
    void RepaintAndPumpMessages();
    bool IsPumpingMessages() const { return m_nPumpDepth > 0; }

    // The status text for a control id: the first entry added wins; none
    // gives the idle text.
    wxString GetStatusText(int controlId) const;
    const std::list<MessageItem>& GetMessageItems() const { return m_messageItems; }
    int GetShownCallCount() const { return m_nShownCalls; }

    bool m_bPostShowMessage = false;
    bool m_bManualExchange = false;
    bool m_bGroupBoxFont = true;
    bool m_bStaticFont = true;
    bool m_bLineStatics = true;

protected:
    virtual bool OnInitDialog();
    virtual void OnDestroy();
    // Makes the window: from the XRC template, or an empty panel for a page
    // without one.
    virtual bool CreatePageWindow(wxWindow* parent);
    // Drawing over the background (after it is painted).
    virtual void OnPaintPage(wxDC& dc) { (void)dc; }
    // For window classes of sub-pages.
    bool CreateInside(wxWindow* parent);

    CShell* m_pShell = nullptr;
    CShell* m_pView = nullptr;
    wxPanel* m_pWnd = nullptr;
    std::list<MessageItem> m_messageItems;
    wxTimer m_showTimer;
    std::vector<CGroupBoxEx*> m_groupBoxes;
    std::vector<CProofLineText*> m_lineStatics;

private:
    void BindWindow();
    void OnWindowDestroyed();
    void TrackStatusTexts(wxWindow* w);
    void DeliverPageShown(int direct);
    int m_nPumpDepth = 0;
    int m_nShownCalls = 0;
    bool m_bDestroying = false;
};

// A page whose workflow is not built yet: an empty window with the class
// name, answering Next and Back with -1.
class CPlaceholderPage : public CPageDialog
{
public:
    explicit CPlaceholderPage(const char* className) : m_pszClassName(className) {}
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return 0; }
    const char* GetClassName() const { return m_pszClassName; }

protected:
    bool CreatePageWindow(wxWindow* parent) override;

private:
    const char* m_pszClassName;
};
