/*
 * Shows a picture with text over it, either as a start-up splash window or as a modal box. In
 * both, a CSplashHandler does the work: Init, LoadResources and Start run in that order, Paint
 * draws the picture and items, and FreeResources stops the timer at the end. CSplash controls the
 * start-up case: it waits for the event loop, checks the command line, creates the window and
 * deletes itself once that window is gone or was never made. CSplashDlg runs the same handler
 * inside its own modal loop.
 */
#include "controls/Splash.h"
#include "controls/CommandLineInfoEx.h"
#include "core/wx/ResourceModule.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {
// Not owned: the array must stay alive until InitInstance has read it. When null, the
// application's own arguments are used.
const wxArrayString* g_testArgs = nullptr;
}

// Fills each line with words until the next one would pass the width, and starts a new line at
// every newline. Whole paragraphs are laid out before the bottom is checked, so the clipper cuts
// off what runs over.
void DrawTextWrapped(wxDC& dc, const wxString& text, const wxRect& rect)
{
    wxDCClipper clip(dc, rect);
    const int lineHeight = dc.GetCharHeight();
    int y = rect.y;
    // The escape character 0 turns off wxSplit's backslash handling, so backslashes in the text
    // stay as they are.
    const wxArrayString paragraphs = wxSplit(text, '\n', 0);
    for (const wxString& para : paragraphs) {
        wxString line;
        const wxArrayString words = wxSplit(para, ' ', 0);
        for (const wxString& word : words) {
            const wxString trial = line.empty() ? word : line + " " + word;
            // The first word of a line is accepted whatever its width; otherwise a word wider than
            // the rectangle would first emit an empty line.
            if (!line.empty() && dc.GetTextExtent(trial).x > rect.width) {
                dc.DrawText(line, rect.x, y);
                y += lineHeight;
                line = word;
            } else {
                line = trial;
            }
        }
        dc.DrawText(line, rect.x, y);
        y += lineHeight;
        if (y > rect.GetBottom())
            break;
    }
}

// ---- handler ---------------------------------------------------------------

CSplashHandler::~CSplashHandler() { m_timer.Stop(); }

bool CSplashHandler::Init(unsigned displayTime, unsigned flags)
{
    m_nDisplayTime = displayTime;
    m_nFlags = flags;
    return true;
}

bool CSplashHandler::LoadResources()
{
    m_splashPicture = LoadGzipBitmap(m_nSplashPictureId);
    return m_splashPicture.IsOk();
}

void CSplashHandler::FreeResources()
{
    // Stopped first, so no tick arrives once the picture and font are gone.
    m_timer.Stop();
    m_splashPicture = wxBitmap();
    m_boldFont = wxNullFont;
}

// Expects the owner window at its final size, since it centres it. The layout template is loaded
// only to be measured: positions, visibility and font are copied and the dialog is discarded
// without being shown.
void CSplashHandler::Start()
{
    if (m_pOwner) {
        if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(m_pOwner))
            tlw->CentreOnScreen();
        m_pOwner->Update();
        m_pOwner->Raise();
    }
    m_nTickCount = 0;
    m_layout.clear();
    if (!m_strLayoutTemplate.empty()) {
        auto* layout = new wxDialog;
        if (wxXmlResource::Get()->LoadDialog(layout, nullptr, m_strLayoutTemplate)) {
            // The template's size in its own dialog units: the dialog window
            // itself was sized before its font was set.
            m_layoutSize = layout->GetClientSize();
            if (const wxXmlNode* node = wxXmlResource::Get()->GetResourceNode(m_strLayoutTemplate)) {
                for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
                    long w = 0, h = 0;
                    const wxString v = c->GetNodeContent();
                    // Accepts only sizes in dialog units. For "200,100d" the part before the comma
                    // gives 200 and the rest, without its d, gives 100; other forms keep the
                    // client size read above.
                    if (c->GetName() == "size" && v.EndsWith("d") && v.BeforeFirst(',').ToLong(&w) &&
                        v.AfterFirst(',').BeforeLast('d').ToLong(&h))
                        m_layoutSize = layout->ConvertDialogToPixels(wxSize(int(w), int(h)));
                }
            }
            m_layoutFont = layout->GetFont();
            // Runs before the children are recorded, so whatever it moves or hides is picked up in
            // m_layout.
            PrepareLayout(layout);
            for (wxWindow* child : layout->GetChildren())
                m_layout.push_back({child->GetId(), child->GetRect(), child->IsShown()});
            layout->Destroy();
        } else {
            // Loading failed, so there is no created window to Destroy and the object is deleted
            // directly.
            delete layout;
        }
    }
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
    // Animation takes precedence over the display time: the timer then repeats every 40 ms and
    // OnTick only counts. With neither, no timer runs and the splash stays until something else
    // closes it.
    if (m_nFlags & kSplashAnimated)
        m_timer.Start(40);
    else if (m_nDisplayTime)
        m_timer.StartOnce(static_cast<int>(m_nDisplayTime));
}

// Scales a template control to the picture. With a layout 300 wide and a picture 600 wide, x = 10
// and width 50 become left 20 and right 120. Scaling both edges instead of the width keeps
// neighbouring controls touching after rounding. Hidden or unknown ids give an empty rectangle.
wxRect CSplashHandler::GetItemRect(int controlId) const
{
    if (!m_splashPicture.IsOk() || m_layoutSize.x <= 0 || m_layoutSize.y <= 0)
        return {};
    const double sx = double(m_splashPicture.GetWidth()) / m_layoutSize.x;
    const double sy = double(m_splashPicture.GetHeight()) / m_layoutSize.y;
    for (const auto& c : m_layout) {
        if (c.id == controlId && c.visible) {
            const int l = int(c.rect.x * sx), r = int((c.rect.x + c.rect.width) * sx);
            const int t = int(c.rect.y * sy), b = int((c.rect.y + c.rect.height) * sy);
            return wxRect(l, t, r - l, b - t);
        }
    }
    return {};
}

// Goes through the template's controls in order and draws the first item with a matching id;
// visible controls without an item are skipped.
void CSplashHandler::Paint(wxDC& dc)
{
    if (m_splashPicture.IsOk())
        dc.DrawBitmap(m_splashPicture, 0, 0);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxFont base = m_layoutFont.IsOk() ? m_layoutFont : *wxNORMAL_FONT;
    for (const auto& child : m_layout) {
        if (!child.visible)
            continue;
        const CSplashItem* item = nullptr;
        for (const auto& i : m_items)
            if (i->m_nControlId == child.id) {
                item = i.get();
                break;
            }
        if (!item)
            continue;
        wxFont font = base;
        // An item's own font wins over its bold flag. The bold variant is made once and kept until
        // FreeResources.
        if (item->m_font.IsOk())
            font = item->m_font;
        else if (item->m_bBold) {
            if (!m_boldFont.IsOk())
                m_boldFont = base.Bold();
            font = m_boldFont;
        }
        dc.SetFont(font);
        dc.SetTextForeground(item->m_colour);
        DrawTextWrapped(dc, item->m_strText, GetItemRect(child.id));
    }
}

// For an animated splash this is just a frame counter. Otherwise the display time is over, and the
// owner closes as soon as another window can take its place.
void CSplashHandler::OnTick()
{
    if (m_nFlags & kSplashAnimated) {
        ++m_nTickCount;
        return;
    }
    if (!(m_nFlags & kSplashNoWait)) {
        // The application's main window: any shown top-level window that is
        // not a splash.
        bool mainShown = false;
        for (wxWindow* top : wxTopLevelWindows)
            if (top != m_pOwner && top->IsShown() && !top->IsBeingDeleted() && !dynamic_cast<CSplashWnd*>(top) &&
                !dynamic_cast<CSplashDlg*>(top))
                mainShown = true;
        if (!mainShown) {
            // Looks again every 100 ms until a main window is shown; kSplashNoWait skips this
            // wait.
            m_timer.StartOnce(100);
            return;
        }
    }
    if (m_pOwner)
        m_pOwner->Close();
}

// ---- splash window -----------------------------------------------------------

bool CSplashWnd::CreateFromHandler(const SplashHandlerFactory& factory, unsigned displayTime, unsigned flags)
{
    m_pHandler.reset(factory ? factory() : nullptr);
    if (!m_pHandler)
        return false;
    // Set before Start, which centres the owner, and before any tick, which closes it.
    m_pHandler->m_pOwner = this;
    // The picture must be loaded before Create, because its size becomes the window's size.
    if (!m_pHandler->Init(displayTime, flags) || !m_pHandler->LoadResources())
        return false;
    if (!Create(nullptr, wxID_ANY, wxString(), wxPoint(0, 0), m_pHandler->m_splashPicture.GetSize(),
                wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR))
        return false;
    SetName("SplashWindow");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(m_pHandler->m_splashPicture.GetSize());
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        m_pHandler->Paint(dc);
    });
    Bind(wxEVT_KEY_DOWN, &CSplashWnd::OnKeyInput, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN})
        Bind(type, &CSplashWnd::OnMouseInput, this);
    // Destroy waits for idle time; hide at once so a message shown right
    // after closing never appears with the splash still up.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        Hide();
        Destroy();
    });
    Show();
    // GTK sizes an undecorated frame only once it is mapped.
    SetClientSize(m_pHandler->m_splashPicture.GetSize());
    // Comes last, when the window is shown and has the size that centring relies on.
    m_pHandler->Start();
    return true;
}

CSplashWnd::~CSplashWnd()
{
    if (m_pHandler)
        m_pHandler->FreeResources();
}

void CSplashWnd::OnInput(wxEvent& e)
{
    // Closing is put off until the current input event has been handled. Without the flag the
    // input is passed on.
    if (m_pHandler && (m_pHandler->m_nFlags & kSplashCloseOnInput))
        CallAfter([this] { Close(); });
    else
        e.Skip();
}

// ---- splash "thread" ---------------------------------------------------------

void CSplash::SetCommandLineForTests(const wxArrayString* args) { g_testArgs = args; }

// The object must be made with new, because End deletes it. The window does not exist yet when the
// constructor returns; InitInstance runs from the event loop.
CSplash::CSplash(SplashHandlerFactory factory, unsigned displayTime, unsigned flags, CSplash** owner)
    : m_ppOwner(owner), m_nDisplayTime(displayTime), m_nFlags(flags), m_factory(std::move(factory))
{
    // The owner learns about the splash before anything can end it.
    if (m_ppOwner)
        *m_ppOwner = this;
    wxTheApp->CallAfter([this] {
        if (!InitInstance())
            End();
    });
}

CSplash::~CSplash()
{
    // Cleared only while it still points here, so a later splash stored in the same variable is
    // not lost.
    if (m_ppOwner && *m_ppOwner == this)
        *m_ppOwner = nullptr;
}

// Returning false makes the constructor's callback call End, which deletes the object.
bool CSplash::InitInstance()
{
    // Asked to close before it could show (a message about the start-up
    // file is already up): it never shows.
    if (m_bCloseRequested)
        return false;
    // kSplashAlways skips the command line; otherwise either a cleared m_bShowSplash or a "nologo"
    // entry suppresses the splash.
    if (!(m_nFlags & kSplashAlways)) {
        CCommandLineInfoEx info;
        wxArrayString args;
        if (g_testArgs)
            args = *g_testArgs;
        else if (wxTheApp)
            args = wxTheApp->argv.GetArguments();
        info.ParseCommandLine(static_cast<int>(args.size()), args.empty() ? nullptr : &args[0]);
        wxString value;
        if (!info.m_bShowSplash || info.Lookup("nologo", value))
            return false;
    }
    m_pWnd = CreateSplashWindow();
    if (!m_pWnd)
        return false;
    m_pWnd->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        // Destroy events of child windows travel up to this handler too, so only the one from the
        // splash window itself counts. m_pWnd is cleared first so that Close cannot use a dying
        // window.
        if (e.GetEventObject() == m_pWnd) {
            m_pWnd = nullptr;
            End();
        }
        e.Skip();
    });
    // A close requested while the window was being created found m_pWnd still null, so it is
    // carried out now.
    if (m_bCloseRequested)
        Close();
    return true;
}

CSplashWnd* CSplash::CreateSplashWindow()
{
    auto* wnd = new CSplashWnd;
    if (!wnd->CreateFromHandler(m_factory, m_nDisplayTime, m_nFlags)) {
        // Creation can fail before or after the native window exists; only an existing one goes
        // through Destroy.
        if (wnd->GetHandle())
            wnd->Destroy();
        else
            delete wnd;
        return nullptr;
    }
    return wnd;
}

// The request is remembered, so calling this before InitInstance has run keeps the splash from
// appearing.
void CSplash::Close()
{
    m_bCloseRequested = true;
    if (m_pWnd)
        m_pWnd->Close();
}

void CSplash::End()
{
    // A second call must not queue a second delete.
    if (m_bEnding)
        return;
    m_bEnding = true;
    // Deferred because End is called from the window's destroy handler, which still uses this
    // object.
    wxTheApp->CallAfter([this] {
        // A dialog the user opened while the splash showed keeps the front:
        // raised over it, its window would hide the only place that answers.
        const bool modalShown = std::any_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), [](wxWindow* w) {
            const auto* dialog = dynamic_cast<wxDialog*>(w);
            return dialog && dialog->IsModal() && dialog->IsShown();
        });
        if (wxWindow* top = wxTheApp->GetTopWindow();
            !modalShown && top && top->IsShown() && !dynamic_cast<CSplashWnd*>(top))
            top->Raise();
        delete this;
    });
}

// ---- About box -------------------------------------------------------------

CSplashDlg::CSplashDlg(const wxString& templateName, const SplashHandlerFactory& factory, unsigned displayTime,
                       unsigned flags, wxWindow* parent)
    : m_strTemplate(templateName), m_pParent(parent)
{
    m_pHandler.reset(factory ? factory() : nullptr);
    if (m_pHandler) {
        m_pHandler->m_pOwner = this;
        m_pHandler->Init(displayTime, flags);
    }
}

// Returns 3 when nothing could be shown, otherwise the result of the modal loop, and blocks until
// the box is closed.
int CSplashDlg::ShowModal()
{
    if (!m_pHandler)
        return 3 /* no handler: nothing shown */;
    bool made = false;
    {
        // A template that cannot be loaded is tolerated: the log is muted and a plain borderless
        // dialog is created instead.
        wxLogNull quiet;
        made = wxXmlResource::Get()->LoadDialog(this, m_pParent, m_strTemplate);
    }
    if (!made && !Create(m_pParent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE))
        return 3 /* no handler: nothing shown */;
    SetName("AboutBox");
    m_pHandler->LoadResources();
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (m_pHandler->m_splashPicture.IsOk())
        SetClientSize(m_pHandler->m_splashPicture.GetSize());
    Move(0, 0);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        m_pHandler->Paint(dc);
    });
    Bind(wxEVT_KEY_DOWN, &CSplashDlg::OnKeyInput, this);
    // The char hook sees keys before a focused child control does, so typing there counts as input
    // too.
    Bind(wxEVT_CHAR_HOOK, &CSplashDlg::OnKeyInput, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN})
        Bind(type, &CSplashDlg::OnMouseInput, this);
    // Ends the modal loop instead of destroying the window, since ShowSplashDialog keeps the
    // dialog on the stack.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
    // Must precede the modal loop, which blocks here and delivers the timer's ticks.
    m_pHandler->Start();
    const int rc = wxDialog::ShowModal();
    m_pHandler->FreeResources();
    return rc;
}

void CSplashDlg::OnInput(wxEvent& e)
{
    if (m_pHandler && (m_pHandler->m_nFlags & kSplashCloseOnInput)) {
        // EndModal is valid only while the modal loop runs; input arriving outside it is dropped.
        if (IsModal())
            EndModal(wxID_CANCEL);
    } else {
        e.Skip();
    }
}

int ShowSplashDialog(const wxString& templateName, const SplashHandlerFactory& factory, unsigned displayTime,
                     unsigned flags, wxWindow* parent)
{
    CSplashDlg dlg(templateName, factory, displayTime, flags, parent);
    return dlg.ShowModal();
}
