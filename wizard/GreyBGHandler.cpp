/*
 * Shows, hides and restores a grey window that covers the monitors behind the main window. Show
 * creates that window on first use, and later calls use it again. Suspend notes whether it was
 * visible and hides it; Resume brings it back only if it was. Minimising and switching programs
 * both go through this pair and share m_bSuspended, so two such events in a row don't overwrite
 * the noted state.
 */
#include "wizard/GreyBGHandler.h"
#include "wizard/Shell.h"

#include <wx/dcclient.h>
#include <wx/display.h>

namespace {
constexpr unsigned kScMinimize = 0xF020;
constexpr unsigned kScRestore = 0xF120;
const wxColour kGrey(0x40, 0x40, 0x40);

CGreyBGHandler::MonitorSource& Monitors()
{
    static CGreyBGHandler::MonitorSource source;
    return source;
}

} // namespace

void CGreyBGHandler::SetMonitorSource(MonitorSource source) { Monitors() = std::move(source); }

CGreyBackGround::CGreyBackGround() = default;

bool CGreyBackGround::Create()
{
    // No parent: a child of the main window would be kept above it by the
    // window manager.
    if (!wxFrame::Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1, 1),
                         wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxCLIP_CHILDREN))
        return false;
    SetName("GreyBackGround");
    SetBackgroundColour(kGrey);
    Bind(wxEVT_PAINT, &CGreyBackGround::OnPaint, this);
    return true;
}

void CGreyBackGround::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetBrush(wxBrush(kGrey));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(GetClientRect());
}

CGreyBGHandler::CGreyBGHandler(wxWindow* mainWindow) : m_mainWindow(mainWindow) {}

CGreyBGHandler::~CGreyBGHandler()
{
    // The weak reference is null if wx has already destroyed the window. A top-level window is
    // deleted later, in idle time, so it is hidden first to leave the screen at once.
    if (CGreyBackGround* w = m_backdrop.get()) {
        w->Hide();
        w->Destroy();
    }
}

wxWindow* CGreyBGHandler::GetMainWindow() const
{
    // Null both when no window was given and after the given one was destroyed; in either case the
    // shell's main window stands in.
    wxWindow* w = m_mainWindow.get();
    if (!w) {
        CShell* shell = GetShell();
        w = shell ? shell->GetMainWindow() : nullptr;
    }
    return w && !w->IsBeingDeleted() ? w : nullptr;
}

wxRect CGreyBGHandler::GetVirtualScreenRect()
{
    std::vector<wxRect> monitors;
    if (Monitors()) {
        monitors = Monitors()();
    } else {
        const unsigned n = wxDisplay::GetCount();
        for (unsigned i = 0; i < n; ++i)
            monitors.push_back(wxDisplay(i).GetGeometry());
    }
    wxRect r;
    // Monitors left of or above the primary one have negative coordinates. For example 1920x1080
    // at (0,0) and 1280x1024 at (-1280,0) give a rectangle at (-1280,0) of 3200x1080.
    for (const wxRect& g : monitors)
        r = r.IsEmpty() ? g : r.Union(g);
    if (r.IsEmpty())
        r = wxRect(wxPoint(0, 0), wxGetDisplaySize());
    return r;
}

BOOL CGreyBGHandler::IsShown() const
{
    CGreyBackGround* w = m_backdrop.get();
    return w && w->IsShown();
}

BOOL CGreyBGHandler::Show()
{
    if (IsShown())
        return 1;
    if (!m_backdrop) {
        auto* w = new CGreyBackGround;
        if (!w->Create()) {
            delete w;
            return 0;
        }
        // Clicks on the backdrop do nothing.
        w->Disable();
        m_backdrop = w;
    }
    wxWindow* main = GetMainWindow();
    // The backdrop made above stays hidden and is used by a later call.
    if (!main)
        return 0;
    const wxRect rect = GetVirtualScreenRect();
    CGreyBackGround* w = m_backdrop.get();
    w->SetSize(rect);
    w->ShowWithoutActivating();
    // Directly behind the main window; the tool windows that float on it
    // (the virtual display's knobs) stay in front of both.
    main->Raise();
    for (wxWindow* child : main->GetChildren())
        if (auto* tool = dynamic_cast<wxTopLevelWindow*>(child);
            tool && tool->IsShown() && tool->HasFlag(wxFRAME_FLOAT_ON_PARENT))
            tool->Raise();
    // Set again after showing, because a window manager may change the geometry when the window
    // first appears.
    w->SetSize(rect);
    return 1;
}

BOOL CGreyBGHandler::Hide()
{
    if (IsShown()) {
        if (!GetMainWindow())
            return 0;
        m_backdrop->Hide();
    }
    return 1;
}

BOOL CGreyBGHandler::Suspend()
{
    if (!m_bSuspended) {
        // Has to be read before Hide, which would turn the answer into no.
        m_bWasShown = IsShown();
        m_bSuspended = 1;
        Hide();
    }
    return 1;
}

BOOL CGreyBGHandler::Resume()
{
    if (m_bSuspended) {
        m_bSuspended = 0;
        if (m_bWasShown)
            return Show();
    }
    return 1;
}

BOOL CGreyBGHandler::OnSysCommand(BOOL before, unsigned command)
{
    if (!m_backdrop)
        return 1;
    // Windows uses the low four bits of a system command itself, so they are cleared before
    // comparing: 0xF122 becomes 0xF120.
    command &= 0xFFF0;
    // The backdrop goes before the frame minimises and returns after the frame is restored, so it
    // doesn't stand on the screen without the main window.
    if (before && command == kScMinimize)
        Suspend();
    else if (!before && command == kScRestore)
        Resume();
    return 1;
}

void CGreyBGHandler::OnActivateApp(BOOL active, unsigned long threadId)
{
    (void)threadId;
    wxWindow* main = GetMainWindow();
    if (!m_backdrop || !main)
        return;
    // While the main window is iconized the restore command decides when the backdrop returns, so
    // activation changes are ignored.
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(main); tlw && tlw->IsIconized())
        return;
    if (!active && !m_bSuspended)
        Suspend();
    else if (active && m_bSuspended)
        Resume();
}
