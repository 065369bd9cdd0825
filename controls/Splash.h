#pragma once
// Splash and About windows: a picture with a few text lines drawn over it.
// One handler decides picture, texts and behaviour; CSplashWnd shows it as a
// borderless window at start-up, CSplashDlg as a modal About box. Text
// positions come from a layout template's statics (never shown).
//
// GTK keeps windows on the main thread, so CSplash runs its window there on
// timers; its interface (owner pointer, Close) is that of a splash thread.

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <vector>

class CSplashWnd;

enum : unsigned {
    kSplashCloseOnInput = 1, // a key or mouse press closes it
    kSplashAlways = 2,       // shown whatever the command line says
    kSplashNoWait = 4,       // closes by time even before the main window exists
    kSplashAnimated = 8,     // 40 ms tick; does not close by time
};

struct CSplashItem
{
    CSplashItem(int controlId, const wxString& text, const wxColour& colour = *wxBLACK,
                const wxFont& font = wxNullFont)
        : m_nControlId(controlId), m_strText(text), m_font(font), m_colour(colour)
    {
    }
    int m_nControlId;
    wxString m_strText;
    wxFont m_font; // null: the layout's font
    bool m_bBold = false;
    wxColour m_colour;
};

class CSplashHandler
{
public:
    virtual ~CSplashHandler();
    virtual bool Init(unsigned displayTime, unsigned flags);
    virtual bool LoadResources();
    // Gives the layout template's controls the ids the items use.
    virtual void PrepareLayout(wxWindow* layout) { (void)layout; }

    void Start();
    void Paint(wxDC& dc);
    void OnTick();
    void FreeResources();

    wxWindow* m_pOwner = nullptr; // the carrier that shows this handler
    wxString m_strLayoutTemplate;  // XRC name of the layout template
    int m_nScrollAreaId = 0;
    int m_nCreditsPictureId = 0;
    int m_nSplashPictureId = 0;
    unsigned m_nFlags = 0;
    unsigned m_nDisplayTime = 0;
    std::vector<std::unique_ptr<CSplashItem>> m_items;
    wxBitmap m_splashPicture;
    unsigned m_nTickCount = 0;

    // Text rectangles on the picture, by control id (after Start).
    wxRect GetItemRect(int controlId) const;

private:
    friend class CSplashWnd;
    friend class CSplashDlg;
    wxTimer m_timer;
    struct LayoutChild
    {
        int id;
        wxRect rect;
        bool visible;
    };
    std::vector<LayoutChild> m_layout;
    wxSize m_layoutSize;
    wxFont m_layoutFont;
    wxFont m_boldFont;
};

using SplashHandlerFactory = std::function<CSplashHandler*()>;

class CSplashWnd : public wxFrame
{
public:
    CSplashWnd() = default;
    bool CreateFromHandler(const SplashHandlerFactory& factory, unsigned displayTime, unsigned flags);
    ~CSplashWnd() override;
    CSplashHandler* GetHandler() const { return m_pHandler.get(); }

private:
    void OnInput(wxEvent& e);
    void OnKeyInput(wxKeyEvent& e) { OnInput(e); }
    void OnMouseInput(wxMouseEvent& e) { OnInput(e); }
    std::unique_ptr<CSplashHandler> m_pHandler;
};

class CSplash
{
public:
    // Sets *owner to this object at once; it becomes null again when the
    // splash has ended. The end always comes through the event loop, never
    // inside this constructor.
    CSplash(SplashHandlerFactory factory, unsigned displayTime, unsigned flags, CSplash** owner);
    virtual ~CSplash();
    // Closes the window now, or right after it is made.
    void Close();
    CSplashWnd* GetWindow() const { return m_pWnd; }
    // The command line the splash looks at (default: the application's).
    static void SetCommandLineForTests(const wxArrayString* args);

protected:
    virtual CSplashWnd* CreateSplashWindow();

private:
    bool InitInstance();
    void End();
    CSplash** m_ppOwner;
    unsigned m_nDisplayTime;
    unsigned m_nFlags;
    SplashHandlerFactory m_factory;
    bool m_bCloseRequested = false;
    bool m_bEnding = false;
    CSplashWnd* m_pWnd = nullptr;
};

class CSplashDlg : public wxDialog
{
public:
    CSplashDlg(const wxString& templateName, const SplashHandlerFactory& factory, unsigned displayTime,
               unsigned flags, wxWindow* parent);
    int ShowModal() override;
    CSplashHandler* GetHandler() const { return m_pHandler.get(); }

private:
    void OnInput(wxEvent& e);
    void OnKeyInput(wxKeyEvent& e) { OnInput(e); }
    void OnMouseInput(wxMouseEvent& e) { OnInput(e); }
    wxString m_strTemplate;
    wxWindow* m_pParent;
    std::unique_ptr<CSplashHandler> m_pHandler;
};

int ShowSplashDialog(const wxString& templateName, const SplashHandlerFactory& factory, unsigned displayTime,
                     unsigned flags, wxWindow* parent);

// Draws text word-wrapped into rect, first line at its top.
void DrawTextWrapped(wxDC& dc, const wxString& text, const wxRect& rect);
