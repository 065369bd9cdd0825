// The display document's monitors and the video-card ramp of the current
// one. Monitors are the displays wxDisplay counts; the ramp is that of the
// output showing the monitor (platform/MonitorGamma.h).
#include "display/ProofViewDoc.h"

#include "wizard/Shell.h"

#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

namespace {

// Displays beyond this number are dropped in GetMonitorRects, whether they come from wxDisplay or
// from a set source.
constexpr int kMaxMonitors = 20;

// One source shared by every document. Being a function-local static, it is built on first use, so
// it can be set before any document exists.
CProofViewDoc::MonitorSource& Source()
{
    static CProofViewDoc::MonitorSource source;
    return source;
}

// Turns edges into position and size. right and bottom lie one past the last pixel, so a plain
// difference is the size.
RampArea AreaOf(const pvdMonitorInfo& m)
{
    return RampArea{m.left, m.top, m.right - m.left, m.bottom - m.top};
}

// Falls back to the application's top window, and gives null when there is no application either.
// Callers must expect null.
wxWindow* MainWindow(CShell* doc)
{
    if (doc)
        if (wxWindow* frame = doc->GetMainWindow())
            return frame;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

} // namespace

// An empty source brings back the real displays. Set it before a document lists its monitors, as
// EnumMonitors keeps a list it has already filled.
void CProofViewDoc::SetMonitorSource(MonitorSource source) { Source() = std::move(source); }

std::vector<wxRect> CProofViewDoc::GetMonitorRects()
{
    std::vector<wxRect> rects;
    if (Source()) {
        rects = Source()();
    } else {
        const unsigned n = wxDisplay::GetCount();
        for (unsigned i = 0; i < n; ++i)
            rects.push_back(wxDisplay(i).GetGeometry());
    }
    if (rects.size() > std::size_t(kMaxMonitors))
        rects.resize(std::size_t(kMaxMonitors));
    return rects;
}

int CProofViewDoc::CountMonitors() { return static_cast<int>(GetMonitorRects().size()); }

// Fills the list once; later calls keep it, along with profile changes made through
// SetMonitorProfile. If no display was found the list stays empty and the next call tries again.
void CProofViewDoc::EnumMonitors()
{
    if (!m_monitors.empty())
        return;
    const std::vector<wxRect> rects = GetMonitorRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        pvdMonitorInfo m;
        m.monitor = int(i);
        // A monitor without a profile of its own takes that of monitor 0; if that fails too, the
        // path is empty.
        if (!::GetMonitorProfile(int(i), m.profile) && !::GetMonitorProfile(0, m.profile))
            m.profile.clear();
        m.left = rects[i].GetLeft();
        m.top = rects[i].GetTop();
        // Computed from the width because wxRect::GetRight gives the last pixel inside. A display
        // at 1920 that is 1280 wide gets right = 3200, where GetRight would say 3199.
        m.right = rects[i].GetLeft() + rects[i].GetWidth();
        m.bottom = rects[i].GetTop() + rects[i].GetHeight();
        m_monitors[m.monitor] = m;
    }
}

// Returns 1 only when the current monitor changed, and -1 becomes current when there are no
// monitors. This method is what fills the list, so it has to run before GetCurrentMonitorInfo can
// find an entry.
int CProofViewDoc::UpdateCurrentMonitor()
{
    EnumMonitors();
    // The monitor that shows most of the main window; the first without one.
    int monitor = m_monitors.empty() ? -1 : 0;
    if (wxWindow* main = MainWindow(m_pDoc)) {
        const wxRect w = main->GetScreenRect();
        long long best = 0;
        for (const auto& [id, m] : m_monitors) {
            const wxRect r(m.left, m.top, m.right - m.left, m.bottom - m.top);
            const wxRect o = r.Intersect(w);
            // The cast comes before the multiplication, so the product is formed in 64 bits. A
            // window showing 400 by 500 pixels on one monitor and 600 by 500 on the next compares
            // 200000 with 300000, and the second wins. On a tie the monitor visited first stays.
            const long long area = o.IsEmpty() ? 0 : (long long)o.GetWidth() * o.GetHeight();
            if (area > best) {
                best = area;
                monitor = id;
            }
        }
    }
    if (monitor == m_currentMonitor)
        return 0;
    m_currentMonitor = monitor;
    return 1;
}

// Looks the monitor up anew on each call and returns a copy. Without an entry the result is a
// default record carrying the current number, so callers test for monitor below 0.
pvdMonitorInfo CProofViewDoc::GetCurrentMonitorInfo()
{
    auto it = m_monitors.find(m_currentMonitor);
    if (m_currentMonitor >= 0 && it != m_monitors.end())
        m_currentMonitorInfo = it->second;
    else {
        m_currentMonitorInfo = pvdMonitorInfo{};
        m_currentMonitorInfo.monitor = m_currentMonitor;
    }
    return m_currentMonitorInfo;
}

wxString CProofViewDoc::GetMonitorProfile() { return GetCurrentMonitorInfo().profile; }

int CProofViewDoc::SetMonitorProfile(const wxString& path)
{
    pvdMonitorInfo m = GetCurrentMonitorInfo();
    if (m.monitor < 0 || !SetMonitorProfileForWindow(nullptr, path, m.monitor))
        return 0;
    // The list entry is changed as well, since EnumMonitors will not read the profile again.
    m.profile = path;
    m_monitors[m.monitor] = m;
    m_currentMonitorInfo = m;
    return 1;
}

// Needs the current monitor to be known, because the ramp is attached to it. The flag starts at 0,
// so any earlier answer is gone until TestRamp gives a new one.
int CProofViewDoc::InitMonitorGamma()
{
    m_rampSettable = 0;
    // A simulated display has a simulated video card, and the virtual
    // display behind it is what simulated colorimeters read.
    if (GetProfileInt("Simulation", "Display", -1) >= 0) {
        // A Display setting that is absent reads as -1 and skips this block, leaving the ramp
        // backend as it is; 0 turns simulation off explicitly.
        const bool simulated = GetProfileInt("Simulation", "Display", 0) != 0;
        UseSimulatedRampBackend(simulated);
        UseVirtualDisplay(simulated, m_viewDisplayType == 1 ? VirtualDisplayKind::Crt : VirtualDisplayKind::Lcd);
        // Its knobs, for following the pages' instructions.
        if (simulated)
            ShowVirtualDisplayWindow(MainWindow(m_pDoc));
    }
    m_pMonitorGamma = std::make_unique<CMonitorGamma>();
    m_pMonitorGamma->SetInvert(GetProfileInt(kPreferencesSection, "InvertMonitorRamp", 0) != 0);
    const pvdMonitorInfo m = GetCurrentMonitorInfo();
    // Filled by whichever branch runs and then handed to the virtual display. With neither a
    // monitor nor a main window it keeps its default.
    RampArea area;
    if (m.monitor >= 0) {
        area = AreaOf(m);
        m_pMonitorGamma->AttachMonitor(&area);
    } else {
        if (wxWindow* main = MainWindow(m_pDoc)) {
            const wxRect r = main->GetScreenRect();
            area = RampArea{r.x, r.y, r.width, r.height};
        }
        m_pMonitorGamma->AttachWindow(area);
    }
    // The virtual display shows through the ramp of the monitor measured.
    if (auto display = SimulatedVirtualDisplay())
        display->SetRampArea(area);
    m_rampSettable = m_pMonitorGamma->TestRamp();
    if (!m_rampSettable)
        return 0;
    // Saved before any curves are loaded, so that RestoreGammaRamp has the state found here to go
    // back to.
    m_pMonitorGamma->SaveCurrentRamp();
    return 1;
}

// Leaves m_rampSettable unchanged, which is why the methods that load or restore a ramp test the
// object too.
void CProofViewDoc::FreeMonitorGamma() { m_pMonitorGamma.reset(); }

int CProofViewDoc::IsTrueColorDisplay() { return m_pMonitorGamma ? m_pMonitorGamma->IsTrueColor() : 0; }

int CProofViewDoc::LoadLinearGammaRamp() { return m_pMonitorGamma ? m_pMonitorGamma->SetLinearRamp() : 0; }

int CProofViewDoc::SetGammaRamp(const std::uint16_t* ramp768)
{
    if (!m_pMonitorGamma || !m_rampSettable)
        return 0;
    return m_pMonitorGamma->SetRamp(ramp768);
}

// Saves after the new ramp is in place, so a later RestoreGammaRamp returns to this one and not to
// the ramp before it. A ramp that fails to load is not saved.
int CProofViewDoc::SetAndKeepGammaRamp(const std::uint16_t* ramp768)
{
    if (!SetGammaRamp(ramp768))
        return 0;
    m_pMonitorGamma->SaveCurrentRamp();
    return 1;
}

// A display whose ramp cannot be set gives 1, not 0: there is nothing to load, and callers carry
// on. 0 means that curves should have been loaded and were not.
int CProofViewDoc::ApplyEngineGammaRamp()
{
    if (!m_rampSettable)
        return 1;
    // The settable flag outlives the ramp object (preferences drop it).
    if (!m_pMonitorGamma)
        return 0;
    ICmsDisplayProfile* profiler = nullptr;
    if (FAILED(GetDisplayProfiler(&profiler)) || !profiler)
        return 0;
    std::uint16_t ramp[768];
    if (FAILED(profiler->GetCalibrationRamp(ramp, 768)))
        return 0;
    return m_pMonitorGamma->SetRamp(ramp);
}

// Loads the engine's curves and makes them the saved ramp. If loading fails, the previously saved
// ramp stays the one to restore.
int CProofViewDoc::CommitGammaRamp()
{
    if (!m_pMonitorGamma)
        return 0;
    if (m_rampSettable) {
        if (!ApplyEngineGammaRamp())
            return 0;
        m_pMonitorGamma->SaveCurrentRamp();
    }
    return 1;
}

void CProofViewDoc::RestoreGammaRamp()
{
    if (m_pMonitorGamma && m_rampSettable)
        m_pMonitorGamma->RestoreRamp();
}

int CProofViewDoc::FillMonitor(COLORREF color)
{
    const pvdMonitorInfo m = GetCurrentMonitorInfo();
    if (m.monitor < 0 || m.right <= m.left || m.bottom <= m.top)
        return 0;
    // The frame is made once and reused for later patches; RepaintAllWindows is what removes it.
    if (!m_pFillWindow) {
        m_pFillWindow = new wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "MonitorFill");
    }
    // COLORREF keeps red in the lowest byte: 0x0080FF gives red 255, green 128 and blue 0.
    m_pFillWindow->SetBackgroundColour(wxColour(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    m_pFillWindow->SetSize(m.left, m.top, m.right - m.left, m.bottom - m.top);
    m_pFillWindow->Show();
    m_pFillWindow->Raise();
    m_pFillWindow->Refresh();
    // Paints immediately instead of at the next pass of the event loop, so the colour is drawn
    // before the method returns.
    m_pFillWindow->Update();
    // The virtual display (display simulation) shows the same colour.
    ShowSimulatedPatch(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
    return 1;
}

wxWindow* CProofViewDoc::GetFillWindow() const { return m_pFillWindow; }

void CProofViewDoc::RepaintAllWindows()
{
    if (wxFrame* fill = m_pFillWindow) {
        // The member is cleared first because a frame's Destroy may delete it later. The next
        // FillMonitor then builds a new frame instead of using one that is going away.
        m_pFillWindow = nullptr;
        fill->Hide();
        fill->Destroy();
    }
    for (wxWindow* w : wxTopLevelWindows) {
        w->Refresh(true);
        w->Update();
    }
}
