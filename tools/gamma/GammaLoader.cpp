/*
 * Loads calibration curves into the displays' gamma ramps and offers the same switch from a tray
 * menu and over a request socket. Start, the menu commands and the requests all end in
 * SetDisplayGamma, which works on the UI thread; requests arrive on the server's thread and are
 * passed over by AnswerFromUi. Per-display arrays remember what is loaded, which ramp was there
 * before and which displays refused a ramp. BuildTrayMenu sets the display count that commands and
 * requests are checked against.
 */
#include "tools/gamma/GammaLoader.h"

#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "platform/GammaRamp.h"
#include "tools/common/GammaTableCheck.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"
#include "tools/gamma/GammaTrayIcon.h"
#include "tools/gamma/LoadInfoDlg.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr const char* kSettingsSection = "QuarelGamma";
// A request waits at most this long for the UI thread (a message box may
// be up); then it is answered 0.
constexpr auto kRequestAnswerTime = std::chrono::seconds(20);

// The join makes it sound for the worker to write to read and table by reference. True needs both
// a successful reading and a ramp that passes IsUsableGammaRamp.
bool ReadTable(const wxString& path, GammaTable& table)
{
    // One short worker per reading, with an engine instance of its own,
    // joined at once.
    bool read = false;
    std::thread worker([&] { read = ReadProfileGammaTable(path.utf8_string(), table); });
    worker.join();
    return read && IsUsableGammaRamp(table.data());
}

// "load 3" / "unload 3": the load flag and the index; false for anything else.
bool ParseRequest(const std::string& line, bool& load, int& index)
{
    std::string verb, number;
    const auto blank = line.find(' ');
    if (blank == std::string::npos)
        return false;
    verb = line.substr(0, blank);
    number = line.substr(blank + 1);
    if (!number.empty() && number.back() == '\r')
        number.pop_back();
    if (verb != "load" && verb != "unload")
        return false;
    // Two digits at most keep index within 0 to 99; the caller checks it against the displays. The
    // index counts from 0, so "load 3" means the fourth display. A second blank, as in "load  3",
    // fails the digit check.
    if (number.empty() || number.size() > 2)
        return false;
    index = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return false;
        index = index * 10 + (c - '0');
    }
    load = verb == "load";
    return true;
}

} // namespace

CGammaLoader::CGammaLoader(const GammaOptions& options)
    : wxFrame(nullptr, wxID_ANY, "Quarel Gamma Loader", wxPoint(0, 0), wxSize(100, 100),
              wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW),
      m_options(options), m_server([this](const std::string& line) { return AnswerFromUi(line); })
{
    Bind(wxEVT_CLOSE_WINDOW, &CGammaLoader::OnClose, this);
    Bind(wxEVT_MENU, &CGammaLoader::OnCommand, this);
    if (!m_options.m_silent) {
        m_tray = std::make_unique<CGammaTrayIcon>(this);
        // Without a tray host the icon behaves as when silent.
        if (m_tray->Install())
            ShowBalloon();
        else
            m_tray.reset();
    }
    // A second loader finds the name held and answers no requests.
    const std::string path = RequestSocketPath(kGammaWindowClass);
    // The result is not needed: without the socket the loader still loads curves and serves its
    // menu.
    if (!path.empty())
        m_server.Open(path);
}

CGammaLoader::~CGammaLoader()
{
    // Set before the server is closed, so that a handler waiting in AnswerFromUi gives up at its
    // next 50 ms check instead of waiting for the UI thread, which is busy here.
    m_closing = true;
    m_server.Close();
    if (m_tray)
        m_tray->RemoveIcon();
}

std::string CGammaLoader::AnswerFromUi(const std::string& line)
{
    // Shared with the queued call, which may run after this function has given up and returned;
    // the promise must still exist then. An answer of "0" after the time limit thus does not mean
    // that the request will not be carried out.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = answer->get_future();
    CallAfter([this, answer, line] { answer->set_value(AnswerRequest(line)); });
    const auto until = std::chrono::steady_clock::now() + kRequestAnswerTime;
    while (!m_closing && std::chrono::steady_clock::now() < until)
        if (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
            return result.get();
    return "0";
}

std::string CGammaLoader::AnswerRequest(const std::string& line)
{
    bool load = false;
    int index = 0;
    // Only displays of the last menu build are honoured.
    if (!ParseRequest(line, load, index) || index >= m_displayCount)
        return "0";
    return SetDisplayGamma(index, load) ? "1" : "0";
}

// Selected numbers without a display return at once, so "-all" with two monitors loads two. A load
// that shows its dialog holds up the next one until the dialog is closed. Closing afterwards
// writes no ramp, so the loaded curves are not reset by it.
void CGammaLoader::Start()
{
    for (int i = 0; i < kMaxUtilityDisplays; ++i)
        if (m_options.m_selected[std::size_t(i)])
            SetDisplayGamma(i, true);
    if (!m_options.m_stayInTray)
        Close(true);
}

bool CGammaLoader::IsLoaded(int display) const
{
    return display >= 0 && display < kMaxUtilityDisplays && m_loaded[std::size_t(display)];
}

// Returns 0 only when a load fails. A display that does not exist, or an unload of one that is not
// loaded, counts as done and gives 1.
int CGammaLoader::SetDisplayGamma(int display, bool load)
{
    // Displays beyond the twentieth are neither listed nor stored.
    if (display < 0 || display >= kMaxUtilityDisplays)
        return 1;
    const auto displays = ListUtilityDisplays();
    if (std::size_t(display) >= displays.size())
        return 1;
    if (load)
        return LoadDisplayGamma(display) ? 1 : 0;
    if (!m_loaded[std::size_t(display)])
        return 1;
    wxMessageBox(LoadStringResource(IDS_GAMMA_UNLOADING), LoadStringResource(IDS_GAMMA_INFORMATION),
                 wxOK | wxICON_INFORMATION);
    // Unloading writes the identity ramp, not the ramp kept in m_savedRamp.
    GammaTable identity{};
    IdentityGammaRamp(identity.data());
    if (auto backend = GetGammaRampBackend())
        WriteRamp256(*backend, displays[std::size_t(display)].area, identity.data());
    m_loaded[std::size_t(display)] = false;
    return 1;
}

bool CGammaLoader::LoadDisplayGamma(int display)
{
    const std::size_t d = std::size_t(display);
    const auto displays = ListUtilityDisplays();
    wxString path;
    if (d >= displays.size() || !GetMonitorProfile(display, path))
        return false;
    m_profilePath = path.Left(260);
    GammaTable table{};
    if (!ReadTable(path, table))
        return false;
    auto backend = GetGammaRampBackend();
    const RampArea area = displays[d].area;
    GammaTable saved{};
    // The present ramp is read before anything is written, since it is what a failed write is
    // rolled back to. A second load saves the curves of the first.
    if (!backend || !ReadRamp256(*backend, area, saved.data())) {
        m_refused[d] = true;
        return false;
    }
    m_savedRamp[d] = saved;
    if (!WriteRamp256(*backend, area, table.data())) {
        // Never leave a half-written ramp behind.
        WriteRamp256(*backend, area, saved.data());
        // Keeps the display's menu item disabled until a later load succeeds. m_loaded stays as it
        // was, matching the ramp that was put back.
        m_refused[d] = true;
        return false;
    }
    m_refused[d] = false;
    m_gammaTable = table;
    m_loaded[d] = true;
    // At log-in the display's property is still empty: publish the profile
    // the curves came from, so colour-managed programs find it.
    std::vector<std::uint8_t> present;
    // Only an absent property is filled; a profile already published stays. The load counts as
    // successful even if publishing fails.
    if (!ReadMonitorProfileData(display, present))
        PublishDisplayProfile(display, path);
    ShowLoadDialog();
    return true;
}

void CGammaLoader::ShowLoadDialog()
{
    if (m_options.m_dialogMode == 0)
        return;
    auto key = OpenMachineRegistryKey(kSettingsSection);
    // Read even in mode 1, where it does not decide, because the dialog's check box starts with
    // it. Without a key or value it is 1.
    const bool show = ReadMachineDword(key.get(), "ShowLoadDialog", 1) != 0;
    if (m_options.m_dialogMode == -1 && !show)
        return;
    CLoadInfoDlg dlg(m_profilePath, show);
    // The choice is stored only on OK; any other way of closing leaves the setting alone.
    if (dlg.ShowModal() == wxID_OK && key)
        key->WriteInt("ShowLoadDialog", dlg.GetShowAtStartup() ? 1 : 0);
}

wxMenu* CGammaLoader::BuildTrayMenu()
{
    auto* menu = new wxMenu;
    const auto displays = ListUtilityDisplays();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const int id = ID_GAMMA_DISPLAY_FIRST + int(i);
        wxMenuItem* item = menu->AppendCheckItem(
            id, wxString::Format(LoadStringResource(IDS_GAMMA_DISPLAY_ITEM), int(i) + 1, DisplayLabel(displays[i])));
        item->Check(m_loaded[i]);
        wxString path;
        GammaTable table{};
        // The profile is read again for each menu, so one assigned or removed since the last menu
        // is noticed. The tests run left to right, and a refused display costs no reading.
        const bool usable = !m_refused[i] && GetMonitorProfile(int(i), path) && ReadTable(path, table);
        item->Enable(usable);
    }
    menu->AppendSeparator();
    menu->Append(ID_GAMMA_UNLOAD_ALL_EXIT, LoadStringResource(IDS_GAMMA_UNLOAD_ALL));
    menu->Append(ID_GAMMA_EXIT, LoadStringResource(IDS_GAMMA_EXIT));
    m_displayCount = int(displays.size());
    // The menu's commands reach this window from any window that pops it up.
    menu->Bind(wxEVT_MENU, &CGammaLoader::OnCommand, this);
    return menu;
}

// Destroying the local object does not hide the notification, so it may go out of scope right
// after Show.
void CGammaLoader::ShowBalloon()
{
    wxNotificationMessage balloon(LoadStringResource(IDS_GAMMA_BALLOON_TITLE).Left(63),
                                  LoadStringResource(IDS_GAMMA_BALLOON).Left(254));
    balloon.SetFlags(wxICON_INFORMATION);
    balloon.Show();
}

void CGammaLoader::OnCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id >= ID_GAMMA_DISPLAY_FIRST && id <= ID_GAMMA_DISPLAY_LAST) {
        // The id range is wider than the list may be: with two displays only the first two ids
        // act, and the others are swallowed. The click toggles the recorded state.
        if (id < ID_GAMMA_DISPLAY_FIRST + m_displayCount) {
            const int display = id - ID_GAMMA_DISPLAY_FIRST;
            SetDisplayGamma(display, !m_loaded[std::size_t(display)]);
        }
    } else if (id == ID_GAMMA_EXIT || id == wxID_OK || id == wxID_CANCEL) {
        Close(true);
    } else if (id == ID_GAMMA_UNLOAD_ALL_EXIT) {
        // Displays that are not loaded return at once; each loaded one shows its message box
        // before it is reset.
        for (int i = 0; i < m_displayCount; ++i)
            SetDisplayGamma(i, false);
        Close(true);
    } else {
        event.Skip();
    }
}

// Destroy deletes a top-level window later, so the socket and the icon are given up here rather
// than left until then. The destructor repeats these steps for a window deleted without a close
// event, so both must stand a second call.
void CGammaLoader::OnClose(wxCloseEvent&)
{
    m_closing = true;
    m_server.Close();
    if (m_tray)
        m_tray->RemoveIcon();
    Destroy();
}
