#pragma once
// QuarelGamma's hidden window: loads and unloads the video-card curves of
// the displays' profiles, owns the tray icon and its menu, and answers
// load and unload requests of other programs on the "Gamma Class" socket.
// Everything runs on the UI thread; requests arrive on the socket's thread
// and are handed over through the event loop.

#include "tools/common/RequestSocket.h"
#include "tools/common/UtilityOptions.h"
#include "tools/gamma/GammaTableReader.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include <wx/frame.h>

class CGammaTrayIcon;
class wxMenu;

enum : int {
    ID_GAMMA_DISPLAY_FIRST = 1000, // 1000 + display index, 20 displays
    ID_GAMMA_DISPLAY_LAST = ID_GAMMA_DISPLAY_FIRST + kMaxUtilityDisplays - 1,
    ID_GAMMA_EXIT = 2000,
    ID_GAMMA_UNLOAD_ALL_EXIT = 2001,
};

// String table ids.
enum : unsigned {
    IDS_GAMMA_TIP = 1,
    IDS_GAMMA_BALLOON = 2,
    IDS_GAMMA_UNLOADING = 5,
    IDS_GAMMA_DISPLAY_ITEM = 6,
    IDS_GAMMA_BALLOON_TITLE = 7,
    IDS_GAMMA_UNLOAD_ALL = 9,
    IDS_GAMMA_EXIT = 10,
    IDS_GAMMA_INFORMATION = 11,
};

inline constexpr const char* kGammaWindowClass = "Gamma Class";

class CGammaLoader : public wxFrame
{
public:
    explicit CGammaLoader(const GammaOptions& options);
    ~CGammaLoader() override;

    // Loads the selected displays, then ends unless the program stays in
    // the tray.
    void Start();
    // Load (or unload) one display: 1 on success, and for a display that
    // does not exist; 0 when its curves could not be loaded.
    int SetDisplayGamma(int display, bool load);
    // The popup menu as the tray shows it (the caller owns it); commands of
    // its items reach this window wherever it pops up.
    wxMenu* BuildTrayMenu();
    void ShowBalloon();

    int GetDisplayCount() const { return m_displayCount; }
    bool IsLoaded(int display) const;
    bool HasTrayIcon() const { return m_tray != nullptr; }
    bool IsAnsweringRequests() const { return m_server.IsListening(); }
    // The answer to a request line ("load 0", "unload 1"): "1" or "0".
    std::string AnswerRequest(const std::string& line);

private:
    bool LoadDisplayGamma(int display);
    // On the socket's thread: hands the line to the UI thread and waits,
    // bounded, for its answer.
    std::string AnswerFromUi(const std::string& line);
    void ShowLoadDialog();
    void OnCommand(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    GammaOptions m_options;
    int m_displayCount = 0;
    std::array<bool, kMaxUtilityDisplays> m_loaded{};
    // The card refused the display's ramp at the last load.
    std::array<bool, kMaxUtilityDisplays> m_refused{};
    std::array<std::optional<GammaTable>, kMaxUtilityDisplays> m_savedRamp;
    std::unique_ptr<CGammaTrayIcon> m_tray;
    wxString m_profilePath;
    GammaTable m_gammaTable{};
    std::atomic<bool> m_closing{false};
    CRequestServer m_server;
};
