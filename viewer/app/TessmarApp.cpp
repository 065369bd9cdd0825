/*
 * Takes the viewer from launch to exit. InitInstance loads the texts and settings, attaches an
 * engine, settles the default profile paths, then builds the main window and queues a session
 * named on the command line; ExitInstance ends the splash, stores the paths and stops the engine.
 * The profile paths and their V4 flags are shared state: the taking, opening and choosing steps
 * work on them, but the engine learns of a change only through ApplyDefaultsToEngine, which
 * therefore has to follow each accepted one. Profile work starts from an engine session, so an
 * engine object must exist first.
 */
#include "viewer/app/TessmarApp.h"

#include "controls/CommandLineInfoEx.h"
#include "controls/Splash.h"
#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsTypes.h"
#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "viewer/app/DlgDefaultProfiles.h"
#include "viewer/app/EditionResources.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/ShellRegistration.h"
#include "viewer/app/SolidscopeSplashHandler.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/ViewerEdition.h"

#include <wx/stdpaths.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>


namespace {

// Set by the constructor, so the object made last holds the slot.
CTessmarApp* g_theApp = nullptr;

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// The loader of the engine's earlier-profile instance.
bool GetLoader(CTessmarApp& app, CmsPtr<ICmsProfile>& loader)
{
    CmsPtr<ICmsUnknown> session;
    // The query runs only after the session call has succeeded, so a failed session is never
    // queried.
    return SUCCEEDED(app.GetEngineSession(session.Out())) &&
           SUCCEEDED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader));
}

} // namespace

const char* SelectResourceDll()
{
    // The first of these that is set names the interface language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v)
            continue;
        // Five characters are compared, so zh_TW.UTF-8 matches and zh_CN does not.
        for (const char* zh : {"zh_TW", "zh_HK", "zh_MO"})
            if (std::strncmp(v, zh, 5) == 0)
                return "zh_TW";
        // The first non-empty variable decides alone: with LC_ALL=de_DE and LANG=zh_TW the answer
        // is "en".
        return "en";
    }
    return "en";
}

CTessmarApp* GetTessmarApp() { return g_theApp; }

CTessmarApp::CTessmarApp() : m_modelDetail(ViewerEdition().startModelDetail) { g_theApp = this; }

CTessmarApp::~CTessmarApp()
{
    // Another object may have taken the slot since; its pointer must outlive this one.
    if (g_theApp == this)
        g_theApp = nullptr;
}

std::vector<wxString> CTessmarApp::GetCommandLineArguments() const
{
    std::vector<wxString> args;
    // Without a wx application the list stays empty, and InitInstance then skips the parsing.
    if (wxTheApp) {
        const wxArrayString& all = wxTheApp->argv.GetArguments();
        args.assign(all.begin(), all.end());
    }
    return args;
}

bool CTessmarApp::GetScreenProfile(wxString& path) { return GetMonitorProfile(0, path); }

// Clears path first, so a false return leaves it empty. A profile object that has no file path
// counts as none offered, because the defaults are kept and stored as paths.
bool CTessmarApp::GetEngineDefaultProfile(std::uint32_t colorSpace, wxString& path)
{
    path.clear();
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> profile;
    std::string file;
    if (!GetLoader(*this, loader) || FAILED(loader->GetDefaultProfile(colorSpace, profile.Out())) || !profile ||
        FAILED(GetProfileFilePath(file, profile.Get())) || file.empty())
        return false;
    path = wxString::FromUTF8(file);
    return true;
}

// The order of steps matters: the edition's resources are set before the first string is loaded,
// the settings are open before stored profiles are read, and the engine is in place before it is
// asked for defaults. Returning false makes wxWidgets end the program without running its event
// loop.
bool CTessmarApp::InitInstance()
{
    const CViewerEdition& edition = ViewerEdition();
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    SetEditionResources(SelectResourceDll());
    SetViewerItemTexts({std::string(LoadStringResource(7008).utf8_str()),
                        std::string(LoadStringResource(7022).utf8_str()),
                        std::string(LoadStringResource(7030).utf8_str())});
    m_profileOpen = OpenAppProfile(LoadStringResource(IDS_APP_TITLE), wxString::FromUTF8(edition.settingsCompany));

    if (!edition.usesV4Engine) {
        // Nothing to report here: the engine is made by its first caller.
        m_engine = std::make_unique<CViewerEngine>();
        m_engine->StartOnFirstUse();
        SetViewerEngine(m_engine.get());
    } else if (!StartColorEngine()) {
        // The user is told why the program does not start.
        AppMessageBoxWithReason(nullptr, MB_OK | MB_ICONERROR, m_engineFailure, IDS_ENGINE_FAILED);
        return false;
    }

    const std::vector<wxString> args = GetCommandLineArguments();
    CCommandLineInfoEx info;
    // args[0] is the program's own name, so there is something to parse only from the second entry
    // on.
    if (args.size() > 1)
        info.ParseCommandLine(int(args.size()), args.data());
    wxString value;
    // One of these switches is enough to end the start without a message, before the splash or a
    // window is made. The switch's value is not used.
    for (const char* sw : {"p", "pt", "dde", "unregister", "unregserver", "Unregister", "Unregserver"})
        if (info.Lookup(sw, value))
            return false;
    // The splash looks for "nologo" itself.
    new CSplash([] { return new CSolidscopeSplashHandler; }, 1000, kSplashCloseOnInput, &m_pSplash);

    if (edition.reportsStartFailures) {
        // After a failed check the user gets one chance: cancelling the dialog, or choosing
        // profiles that fail again, ends the start.
        if (!ValidateDefaultProfiles()) {
            if (m_pSplash)
                m_pSplash->Close();
            AppMessageBox(nullptr, MB_OK | MB_ICONWARNING, 6015);
            if (!ChooseDefaultProfiles())
                return false;
        }
    } else {
        // Taken before a session on the command line loads, so its images
        // find their default profiles; whatever comes is kept unchecked.
        TakeDefaultProfiles(true);
    }
    // For an edition without this check the search is not run at all, so m_defDisplayProfile is
    // not filled here.
    if (edition.checksDisplayProfile && !FindSystemDisplayProfile()) {
        if (m_pSplash)
            m_pSplash->Close();
        AppMessageBox(nullptr, MB_OK | MB_ICONWARNING, 6016);
        return false;
    }
    // Needed even after ChooseDefaultProfiles has applied its choice, because the display profile
    // and its V4 flag are found only after that.
    ApplyDefaultsToEngine();

    // Sessions open from the desktop: the file argument below.
    if (edition.registersFileType) {
        // One field per line of the string; the escape character 0 makes wxSplit keep backslashes
        // as they are. The seventh field, index 6, is the type name, and a shorter string gives an
        // empty one.
        const wxArrayString fields = wxSplit(LoadStringResource(IDS_DOC_TEMPLATE), '\n', 0);
        const wxString typeName = fields.size() > 6 ? fields[6] : wxString();
        RegisterSessionFileType(std::filesystem::path(Utf8(GetDataHome())),
                                Utf8(wxStandardPaths::Get().GetExecutablePath()), Utf8(typeName));
    }

    m_pMainFrame = new CMainFrame;
    // A frame that could not be created is deleted here, and the pointer is reset so that
    // GetMainFrame does not return a dangling one.
    if (!m_pMainFrame->Create()) {
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
        return false;
    }
    // Destroy events also travel up from child windows, so the pointer is cleared only when the
    // frame itself is going. Skip lets the remaining handlers see the event.
    m_pMainFrame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == m_pMainFrame)
            m_pMainFrame = nullptr;
        e.Skip();
    });
    SetTopWindow(m_pMainFrame);
    // The first activation restores the placement stored at the last close.
    m_pMainFrame->ActivateFrame();
    // Has to follow ActivateFrame, whose restored placement would otherwise override it.
    if (edition.opensMaximised)
        m_pMainFrame->Maximize(true);
    m_pMainFrame->Show();
    m_pMainFrame->GetObjectList()->OnInitialUpdate();
    if (!info.m_strFileName.empty()) {
        // Once the empty window is on screen (its views draw only then). In
        // the earlier edition a session that cannot be opened ends the
        // program, after the user has been told why.
        m_pMainFrame->CallAfter(
            [frame = m_pMainFrame, path = info.m_strFileName, ends = edition.endsWhenStartSessionFails] {
                // The path was captured by value because info is gone when this runs. Close(true)
                // tells the close handler that it cannot veto.
                if (!frame->OpenSession(path) && ends)
                    frame->Close(true);
            });
    }
    return true;
}

int CTessmarApp::ExitInstance()
{
    // CSplash was given the address of m_pSplash, and the wait below ends when that pointer
    // becomes null. Without a wx application there are no events to process, so the wait is
    // skipped.
    if (m_pSplash) {
        m_pSplash->Close();
        // The splash ends through the event loop: let it run until it has.
        while (m_pSplash && wxTheApp) {
            // With true, a Yield inside another Yield returns quietly instead of raising an error.
            wxTheApp->Yield(true);
            // The splash may have gone during the Yield, in which case there is nothing left to
            // sleep for.
            if (m_pSplash)
                wxMilliSleep(1);
        }
    }
    if (m_profileOpen) {
        // The display entry has to stay last: a count of 3 cuts off exactly that one.
        const std::pair<const char*, const wxString*> defaults[] = {{"DefCMYKProfile", &m_defCMYKProfile},
                                                                    {"DefLABProfile", &m_defLabProfile},
                                                                    {"DefRGBProfile", &m_defRGBProfile},
                                                                    {"DefDisplayProfile", &m_defDisplayProfile}};
        // An edition without a display profile keeps no such value.
        const std::size_t kept = ViewerEdition().checksDisplayProfile ? 4 : 3;
        // An empty path is not written, so a value stored earlier survives a run in which the
        // profile stayed unknown.
        for (std::size_t i = 0; i < kept; ++i)
            if (const auto& [key, value] = defaults[i]; !value->empty())
                WriteProfileString(kPreferencesSection, key, *value);
        CloseAppProfile();
        m_profileOpen = false;
    }
    if (m_engine) {
        // The shared pointer is withdrawn before the engine stops, so callers of GetViewerEngine
        // cannot pick up one that is ending. The comparison leaves an engine set by someone else
        // in place.
        if (GetViewerEngine() == m_engine.get())
            SetViewerEngine(nullptr);
        m_engine->Stop();
        m_engine.reset();
    }
    return 0;
}

// Only an engine that started is handed to SetViewerEngine. After a failure the reason is copied
// into m_engineFailure before the engine object is dropped, and m_engine is null again.
bool CTessmarApp::StartColorEngine()
{
    m_engine = std::make_unique<CViewerEngine>();
    const HRESULT hr = m_engine->Start();
    if (FAILED(hr)) {
        m_engineFailure = CmsLastError();
        m_engine.reset();
        return false;
    }
    SetViewerEngine(m_engine.get());
    return true;
}

// Returns E_FAIL and leaves out untouched while there is no engine object, as before InitInstance
// makes one and after ExitInstance; the two getters below do the same.
HRESULT CTessmarApp::GetEngineSession(ICmsUnknown** out, bool v4)
{
    if (v4)
        return GetV4EngineSession(out);
    return m_engine ? m_engine->GetEngineSession(out) : E_FAIL;
}

HRESULT CTessmarApp::GetV4EngineSession(ICmsUnknown** out)
{
    return m_engine ? m_engine->GetV4EngineSession(out) : E_FAIL;
}

HRESULT CTessmarApp::GetEngineFromGlobalTable(ICmsUnknown** out)
{
    return m_engine ? m_engine->GetEngineFromGlobalTable(out) : E_FAIL;
}

// One V4 profile among the four is enough: an RGB flag of 1 with the others at 0 gives true.
bool CTessmarApp::UsesV4Profiles() const { return m_rgbIsV4 || m_cmykIsV4 || m_labIsV4 || m_displayIsV4; }

void CTessmarApp::GetIcmDirectory(wxString& folder) const { ::GetIcmDirectory(folder); }

// Opening is tried only when all three paths are known; otherwise the V4 flags keep their values.
bool CTessmarApp::ValidateDefaultProfiles() { return TakeDefaultProfiles(false) && OpenDefaultProfiles(); }

bool CTessmarApp::TakeDefaultProfiles(bool every)
{
    CmsPtr<ICmsProfile> loader;
    if (!GetLoader(*this, loader))
        return false;
    const struct
    {
        std::uint32_t space;
        wxString* path;
        const char* key;
    } defaults[] = {{CmsSig("RGB "), &m_defRGBProfile, "DefRGBProfile"},
                    {CmsSig("CMYK"), &m_defCMYKProfile, "DefCMYKProfile"},
                    {CmsSig("Lab "), &m_defLabProfile, "DefLABProfile"}};
    bool known = true;
    for (const auto& d : defaults) {
        wxString offered;
        // The engine's offer wins over a path already held, and the stored setting is read only if
        // the member is still empty after that. The separate variable keeps a failed query from
        // clearing the member.
        if (GetEngineDefaultProfile(d.space, offered))
            *d.path = offered;
        if (d.path->empty())
            *d.path = GetProfileString(kPreferencesSection, d.key);
        // Once false, known stays false. If only the CMYK path is missing, a call with every still
        // fills in Lab and returns false, while one without it stops before Lab.
        known = known && !d.path->empty();
        if (!known && !every)
            return false;
    }
    return known;
}

bool CTessmarApp::OpenDefaultProfiles()
{
    CmsPtr<ICmsProfile> loader;
    if (!GetLoader(*this, loader))
        return false;
    const std::pair<const wxString*, std::int32_t*> defaults[] = {
        {&m_defRGBProfile, &m_rgbIsV4}, {&m_defCMYKProfile, &m_cmykIsV4}, {&m_defLabProfile, &m_labIsV4}};
    // Counts the profiles that both open and pass CheckProfile. A bad one is skipped rather than
    // ending the loop, so the flags of the others are still updated; two good ones out of three
    // give false.
    int counted = 0;
    for (const auto& [path, isV4] : defaults) {
        const std::u16string wide = AnsiToWide(Utf8(*path));
        CmsPtr<ICmsProfileObject> profile;
        if (FAILED(loader->OpenProfileEx(wide.c_str(), profile.Out(), kCmsOpenReadOnly)) || !profile)
            continue;
        if (FAILED(loader->CheckProfile(profile.Get())))
            continue;
        ++counted;
        if (ViewerEdition().usesV4Engine)
            *isV4 = IsV4Profile(profile.Get()) ? 1 : 0;
    }
    return counted == 3;
}

// Tries the screen's profile file first, then the engine's RGB default if the screen has no
// profile data either, and the stored setting last. A screen whose profile can be read as data but
// has no file goes straight to that last step.
bool CTessmarApp::FindSystemDisplayProfile()
{
    CmsPtr<ICmsProfile> loader;
    if (!GetLoader(*this, loader))
        return false;
    wxString screen;
    CmsPtr<ICmsProfileObject> profile;
    if (GetScreenProfile(screen) && !screen.empty()) {
        const std::u16string wide = AnsiToWide(Utf8(screen));
        if (FAILED(loader->OpenProfileEx(wide.c_str(), profile.Out(), kCmsOpenReadOnly)))
            profile.Reset();
    } else if (!ReadMonitorProfileData(0, *std::make_unique<std::vector<std::uint8_t>>())) {
        // No profile on the screen at all: the engine's monitor-class sRGB
        // stands in, as the system's default would.
        if (FAILED(loader->GetDefaultProfile(CmsSig("RGB "), profile.Out())))
            profile.Reset();
    }
    if (profile) {
        IccProfileHeader header{};
        std::string path;
        // Only a profile of the display class 'mntr' that has a file path is accepted. One of
        // another class, such as 'prtr', leaves m_defDisplayProfile as it was.
        if (SUCCEEDED(profile->GetProfileHeader(&header)) && header.deviceClass == CmsSig("mntr") &&
            SUCCEEDED(GetProfileFilePath(path, profile.Get())) && !path.empty()) {
            m_defDisplayProfile = wxString::FromUTF8(path);
            m_displayIsV4 = IsV4Profile(profile.Get()) ? 1 : 0;
        }
    }
    if (!m_defDisplayProfile.empty())
        return true;
    // The stored path is not opened here: being non-empty is enough for success.
    m_defDisplayProfile = GetProfileString(kPreferencesSection, "DefDisplayProfile");
    return !m_defDisplayProfile.empty();
}

// During start-up m_pMainFrame is still null, so the dialog and the message have no parent window.
// A refused choice is not put back, since InitInstance ends the start on false.
bool CTessmarApp::ChooseDefaultProfiles()
{
    CDlgDefaultProfiles dialog(m_pMainFrame);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    if (!OpenDefaultProfiles()) {
        AppMessageBox(m_pMainFrame, MB_OK | MB_ICONWARNING, 6017);
        return false;
    }
    ApplyDefaultsToEngine();
    return true;
}

void CTessmarApp::OnDefaultProfiles()
{
    // Copied before the dialog runs, so that a refused choice can be undone. Paths and flags are
    // restored together because each flag describes the profile at its path; the engine needs no
    // restoring, as it has not been given the refused choice.
    const wxString rgb = m_defRGBProfile, cmyk = m_defCMYKProfile, lab = m_defLabProfile;
    const std::int32_t flags[4] = {m_rgbIsV4, m_cmykIsV4, m_labIsV4, m_displayIsV4};
    CDlgDefaultProfiles dialog(m_pMainFrame);
    if (dialog.ShowModal() != wxID_OK)
        return;
    if (!ViewerEdition().reportsStartFailures) {
        // The choice is taken as it is: nothing checked, nothing said.
        OpenDefaultProfiles();
        ApplyDefaultsToEngine();
        return;
    }
    if (OpenDefaultProfiles()) {
        ApplyDefaultsToEngine();
        if (m_pMainFrame)
            m_pMainFrame->RefreshDefaultProfiles();
        return;
    }
    m_defRGBProfile = rgb;
    m_defCMYKProfile = cmyk;
    m_defLabProfile = lab;
    m_rgbIsV4 = flags[0];
    m_cmykIsV4 = flags[1];
    m_labIsV4 = flags[2];
    m_displayIsV4 = flags[3];
    AppMessageBox(m_pMainFrame, MB_OK | MB_ICONWARNING, 6017);
}

// Sends copies of the current state, with the V4 switch worked out from all four flags at this
// moment. A path or flag changed later reaches the engine only with the next call.
void CTessmarApp::ApplyDefaultsToEngine()
{
    if (!m_engine)
        return;
    m_engine->SetDefaultProfiles(Utf8(m_defRGBProfile), Utf8(m_defCMYKProfile), Utf8(m_defLabProfile));
    m_engine->SetDisplayProfile(Utf8(m_defDisplayProfile));
    m_engine->SetUsesV4Profiles(UsesV4Profiles());
}

// Uses the same handler class as the start-up splash, but animated and with the main window as its
// parent.
void CTessmarApp::OnAppAbout()
{
    ShowSplashDialog("IDD_ABOUT", [] { return new CSolidscopeSplashHandler; }, 0, kSplashCloseOnInput | kSplashAnimated,
                     m_pMainFrame);
}
