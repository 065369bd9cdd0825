/*
 * Runs the program's life from start to exit: settings and preference folder first, then the
 * colour engine, the document, the main window and any session from the command line. InitInstance
 * follows that order because each stage uses what the earlier ones set up, and ExitInstance takes
 * it down again. The application object holds two shared engine instances, which callers obtain as
 * counted references through HandOutCmmInstance. It also holds the default profile paths, which
 * StartColourEngine fills and ValidateDefaultProfiles tests. Other modules reach the application
 * through GetProofApp or through the callbacks registered here, many of which capture the object
 * itself.
 */
#include "app/ProofApp.h"
#include "app/AppMessageIds.h"
#include "app/AppShell.h"
#include "app/PrintHooks.h"
#include "wizard/ControlIds.h"
#include "app/MainFrame.h"
#include "app/ProofDoc.h"
#include "app/ProofSplashHanler.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"

#include "controls/CommandLineInfoEx.h"
#include "controls/Splash.h"
#include "core/DefaultProfileFiles.h"
#include "core/DisplayProfileInfo.h"
#include "core/StdioFileEx.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/MonitorProfile.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "display/format/EvalSwatchFile.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "display/ViewPreferncesDlg.h"
#include "display/ViewSelectDeviceDlg.h"
#include "display/PrepareDeviceDlg.h"
#include "engine/CmsError.h"
#include "input/scan/TiffTransform.h"
#include "printer/ProfilePrefs.h"
#include "platform/AtomicFile.h"
#include "platform/X11RootProperty.h"
#include "platform/XRandrGamma.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>


#include <chrono>
#include <fstream>

const ResourceModule& QuarelProfilerResources();

namespace {

CProofApp* g_app = nullptr;
// Both places that create the engine go through this pointer, so SetEngineFactory can put another
// source in its place.
CProofApp::EngineFactory g_engineFactory = &CmsCreateInstance;

const char* const kPrefs = kPreferencesSection;

} // namespace

CProofApp* GetProofApp() { return g_app; }

CProofApp::CProofApp()
{
    g_app = this;
    // The shell starts without a view, since no window exists yet.
    m_pShell = std::make_unique<CAppShell>(static_cast<CProofView*>(nullptr));
    SetShell(m_pShell.get());
    // Stands until InitInstance replaces it with the product name from the resources.
    m_strAppName = "QuarelPROFILER";
    // The main window's default-profiles command (also run at start-up when
    // a default profile is not valid) opens the printer workflow's dialog.
    CMainFrame::SetDefaultProfilesDialog([](CMainFrame* frame) { return CProfilePrefs::Run(frame); });
    // Its preferences command opens the display workflow's preferences.
    CMainFrame::SetPreferencesDialog([](CMainFrame* frame) {
        // Without a frame or a document the command does nothing.
        if (CProofDoc* doc = frame ? frame->GetDocument() : nullptr)
            CViewPreferncesDlg::Run(doc->m_pViewDoc, frame);
    });
    // The maker's colorimeter asks for its preparation steps on the instrument page.
    CViewSelectDeviceDlg::SetPreparationDialog(&RunDevicePreparation);
}

CProofApp::~CProofApp()
{
    ReleaseInterfacePtr(m_pCmsObject);
    ReleaseInterfacePtr(m_pV4CmsObject);
    // Cleared only while it still points here, so destroying an older object does not unhook a
    // newer one. The shell below follows the same rule.
    if (g_app == this)
        g_app = nullptr;
    if (GetShell() == m_pShell.get())
        SetShell(nullptr);
}

// Null brings back CmsCreateInstance. Engine instances that already exist are kept; the new
// factory counts from the next creation.
void CProofApp::SetEngineFactory(EngineFactory factory) { g_engineFactory = factory ? factory : &CmsCreateInstance; }

bool CProofApp::OnInit()
{
    // wx's own command-line parser would refuse our switches ("-nologo").
    return InitInstance();
}

// Our own shutdown runs before the base class's, because it still pumps events and writes
// settings. Its result is the program's exit code.
int CProofApp::OnExit()
{
    const int rc = ExitInstance();
    wxApp::OnExit();
    return rc;
}

wxWindow* CProofApp::GetMainWindow() const { return m_pMainFrame; }

CProofDoc* CProofApp::GetDocument() { return m_pMainView ? m_pMainView->GetDocument() : nullptr; }

void CProofApp::GetAppDirectory(wxString& out)
{
    out = GetProgramFolder();
    if (out.EndsWith("/"))
        out.RemoveLast();
}

void CProofApp::GetPreferencePath(wxString& out, bool withSlash)
{
    // The setting is read once and then kept, so code that changes it must clear
    // m_strPreferencePath, as InitInstance does. An empty path stays empty even when a slash is
    // asked for.
    if (m_strPreferencePath.empty())
        m_strPreferencePath = GetProfileString(kPrefs, "PreferencePath");
    out = m_strPreferencePath;
    if (withSlash && !out.empty() && !out.EndsWith("/"))
        out += "/";
}

void CProofApp::GetLogFilePath(wxString& out, bool withSlash)
{
    if (m_strLogFilePath.empty()) {
        m_strLogFilePath = GetProfileString(kPrefs, "LogFilePath");
        // Without a setting the logs go below the preference folder: "/home/u/Prefs" gives
        // "/home/u/Prefs/LogFiles". The result is kept, so the preference path must be settled
        // before the first call.
        if (m_strLogFilePath.empty()) {
            wxString pref;
            GetPreferencePath(pref, true);
            m_strLogFilePath = pref + "LogFiles";
        }
    }
    out = m_strLogFilePath;
    if (withSlash && !out.empty() && !out.EndsWith("/"))
        out += "/";
}

bool CProofApp::InitInstance()
{
    SetAppName("QuarelProfiler");
    SetVendorName("Norvel");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    SetResourceModule(&QuarelProfilerResources());
    m_strAppName = LoadStringResource(IDS_PRODUCT_NAME);
    // Text files may name their line formats by string id.
    CStdioFileEx::SetStringResolver([](unsigned id) { return std::string(LoadStringResource(id).utf8_str()); });
    // Opened ahead of the preference folder code below, which reads and writes settings.
    OpenAppProfile("QuarelProfiler");
    // The provider hands out the path with its closing slash, so users can append a file name
    // directly.
    SetPreferencePathProvider([this] {
        wxString p;
        GetPreferencePath(p, true);
        return p;
    });
    SetCmmMessageHook([](const std::string&) {
        AppWarningBoxWithReason(GetProofApp() ? GetProofApp()->GetMainWindow() : nullptr, GetLastEngineError(), IDS_CMM_INSTANCE_FAILED);
    });
    InstallPrintHooks([] { return GetProofApp() ? GetProofApp()->GetMainWindow() : nullptr; });

    // The preference folder is settled before the engine names profiles in
    // it; on a fresh machine it is made.
    if (GetProfileString(kPrefs, "PreferencePath").empty())
        WriteProfileString(kPrefs, "PreferencePath", GetDataHome() + "/Norvel/QuarelProfiler/Preferences");
    // Drops a path kept from an earlier call, so that the next line reads the setting just
    // written.
    m_strPreferencePath.clear();
    wxString pref;
    GetPreferencePath(pref, false);
    {
        // Silences wx's own log messages about the folder for this block only.
        wxLogNull quiet;
        wxFileName::Mkdir(pref, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    // A first display evaluation has colours to measure.
    if (!pref.empty())
        ProvideDefaultSwatchSet(std::filesystem::path(std::string(pref.utf8_str())));
    // The engine's default profiles and the document's per-type transforms
    // are made from the preference folder's profiles: a fresh machine gets
    // them before either looks.
    ProvideMissingDefaultProfiles();

    // A failed engine start has already shown its message, so the program just ends its start
    // here, before any window is made.
    if (!StartColourEngine())
        return false;

    // The splash is given the address of m_pSplash. Later code tests that pointer before closing
    // it, and ExitInstance waits for it to become null.
    new CSplash([] { return new CProofSplashHanler; }, 1500, kSplashCloseOnInput, &m_pSplash);

    m_pDocument = std::make_unique<CProofDoc>();
    // Display-profile queries reach the engine through the application.
    // Transformed pictures of images are shown through the display's profile.
    CTiffTransform::SetDisplayProfileProvider([] {
        wxString path;
        return GetMonitorProfile(0, path) ? std::string(path.utf8_str()) : std::string();
    });
    SetDisplayProfileEngineAccess({
        [this](bool second) -> ICmsUnknown* {
            ICmsUnknown* cms = nullptr;
            // Both getters add a reference on success, so the receiver owns one. On failure it
            // gets null.
            return (second ? GetSecondCmsObject(cms) : GetCmsObject(cms, false)) ? cms : nullptr;
        },
        [this]() -> ICmsProfileFile* {
            ICmsProfileFile* session = nullptr;
            if (!m_pDocument || FAILED(m_pDocument->GetCmsInterface(&session)) || !session)
                return nullptr;
            // Adds a reference for the receiver, in line with the engine accessor above, whose
            // pointers are counted too.
            session->AddRef();
            return session;
        }});
    m_pMainFrame = new CMainFrame;
    if (!m_pMainFrame->CreateView(m_pDocument.get())) {
        // The frame is ended through Destroy, as wx requires of top-level windows, and the pointer
        // is cleared so that nothing uses it afterwards.
        m_pMainFrame->Destroy();
        m_pMainFrame = nullptr;
        return false;
    }

    CCommandLineInfoEx info;
    const std::vector<wxString> args = GetCommandLineArguments();
    info.ParseCommandLine(static_cast<int>(args.size()), args.data());
    // The program starts at home; a session named on the command line opens
    // after the window is up (below).
    m_pDocument->OnNewDocument();
    m_pMainFrame->GetView()->OnInitialUpdate();

    // Differs only when a test drives this object under another application, whose top window is
    // then left alone.
    if (wxTheApp == this)
        SetTopWindow(m_pMainFrame);
    m_pMainFrame->Show();
    m_pMainFrame->DragAcceptFiles(true);
    m_pMainFrame->Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& e) {
        // Opened from the event loop, not inside the drop.
        if (e.GetNumberOfFiles() > 0 && m_pMainFrame)
            m_pMainFrame->CallAfter([this, path = e.GetFiles()[0]] {
                if (m_pMainFrame)
                    m_pMainFrame->OpenSessionCommand(path);
            });
    });
    m_pMainFrame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAppAbout(); }, ID_APP_ABOUT);
    m_pMainFrame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { m_pMainFrame->Close(); }, ID_APP_EXIT);
    m_pMainFrame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnEditorBack(); }, ID_EDITOR_BACK);
    m_pMainFrame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        // Destroy events of child windows travel up to the frame as well, so the pointers are
        // cleared only when the frame itself goes.
        if (e.GetEventObject() == m_pMainFrame) {
            m_pMainFrame = nullptr;
            m_pMainView = nullptr;
        }
        e.Skip();
    });

    wxString log;
    GetLogFilePath(log, false);
    {
        wxLogNull quiet;
        wxFileName::Mkdir(log, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }

    // Empties the stored error, so that the reason shown below stems from this check and not from
    // an earlier step.
    CmsClearLastError();
    if (!ValidateDefaultProfiles()) {
        if (m_pSplash)
            m_pSplash->Close();
        // The reason of the last profile refused goes under the message.
        const std::string text(WithReason(FormatProductId(IDS_DEFAULT_PROFILES_INVALID), CmsLastError()).utf8_str());
        // The text is passed as an argument to "%s", so a percent sign in a path or reason is not
        // read as a format. Confirming the warning opens the default-profiles dialog; any other
        // answer lets the start go on with the profiles as they are.
        if (AppWarningBoxText(m_pMainFrame, "%s", text.c_str()) == IDOK)
            RunDefaultProfilesCommand();
    }
    m_bInitialised = true;
    if (!info.m_strFileName.empty()) {
        // The session's messages come as soon as the window is up, and a
        // splash shown and hidden at once can be mapped after it was hidden:
        // a start with a session shows none.
        if (m_pSplash)
            m_pSplash->Close();
        m_pDocument->OnOpenDocument(info.m_strFileName);
        // From the event loop: the window is mapped by then. The call goes
        // with the frame if the frame goes first.
        m_pMainFrame->CallAfter([this, path = info.m_strFileName] { OpenStartSession(path); });
    }
    return true;
}

std::vector<wxString> CProofApp::GetCommandLineArguments() const
{
    // wxTheApp is this object except when a test drives it.
    std::vector<wxString> args;
    // The list begins with the program's own name, as argv does. Without a wx application it is
    // empty.
    if (wxTheApp) {
        const wxArrayString& all = wxTheApp->argv.GetArguments();
        args.assign(all.begin(), all.end());
    }
    return args;
}

void CProofApp::OpenStartSession(const wxString& path)
{
    // The window may have been closed between the queuing of this call and its run.
    if (!m_pMainFrame)
        return;
    // Messages about the file show over the main window, not under the splash.
    if (m_pSplash)
        m_pSplash->Close();
    m_pMainFrame->Raise();
    m_pMainFrame->OpenSessionCommand(path);
}

int CProofApp::ExitInstance()
{
    // The accessors capture this object and reach its document and engine instances, so they are
    // withdrawn before either is taken down.
    SetDisplayProfileEngineAccess({});
    CTiffTransform::SetDisplayProfileProvider(nullptr);
    if (m_pSplash) {
        m_pSplash->Close();
        // The splash ends through the event loop; wait for it, but not for ever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // Events are pumped because the splash can only finish through them. After three seconds
        // the exit goes on even if the pointer is still set.
        while (m_pSplash && std::chrono::steady_clock::now() < until) {
            if (wxTheApp)
                wxTheApp->Yield(true);
            wxMilliSleep(1);
        }
    }
    m_pDocument.reset();
    const std::pair<const char*, const wxString*> defaults[] = {{"DefCMYKProfile", &m_strDefCMYKProfile},
                                                                {"DefLABProfile", &m_strDefLABProfile},
                                                                {"DefRGBProfile", &m_strDefRGBProfile},
                                                                {"DefDisplayProfile", &m_strDefDisplayProfile}};
    // Empty paths are skipped, so a run that never learned a profile keeps the setting of an
    // earlier one. This has to come before CloseAppProfile.
    for (const auto& [key, value] : defaults)
        if (!value->empty())
            WriteProfileString(kPrefs, key, *value);
    CloseAppProfile();
    ReleaseInterfacePtr(m_pCmsObject);
    ReleaseInterfacePtr(m_pV4CmsObject);
    return 0;
}

// ---- colour engine -------------------------------------------------------

bool CProofApp::StartColourEngine()
{
    CmsPtr<ICmsObject> engine;
    CmsClearLastError();
    if (FAILED(CmsCreateRequired(g_engineFactory, CLSID_CmsObject, IID_ICmsObject, engine))) {
        AppWarningBoxWithReason(m_pMainFrame, CmsLastError(), IDS_PROFILE_OBJECT_FAILED);
        return false;
    }
    // Old instances are let go only after the engine object was created, so a failure up to here
    // leaves them in use.
    ReleaseInterfacePtr(m_pV4CmsObject);
    ReleaseInterfacePtr(m_pCmsObject);
    // Kind 0 goes to m_pV4CmsObject and kind 1 to m_pCmsObject, the same pairing that
    // GetSecondCmsObject and GetCmsObject use. If either fails both are released, so one never
    // stays without the other.
    if (FAILED(engine->CreateCmmInstance(0, "QuarelProfiler", 0, &m_pV4CmsObject)) || !m_pV4CmsObject ||
        FAILED(engine->CreateCmmInstance(1, "QuarelProfiler", 0, &m_pCmsObject)) || !m_pCmsObject) {
        ReleaseInterfacePtr(m_pV4CmsObject);
        ReleaseInterfacePtr(m_pCmsObject);
        AppWarningBoxWithReason(m_pMainFrame, CmsLastError(), IDS_CMM_INSTANCE_FAILED);
        return false;
    }

    CmsPtr<ICmsCmmInstance> init;
    CmsPtr<ICmsProfile> loader;
    // A failure here skips only the profile paths; the method still returns true. On a first start
    // the paths then stay empty, ValidateDefaultProfiles returns false and InitInstance shows its
    // warning.
    if (SUCCEEDED(CmsQueryRequired(m_pCmsObject, IID_ICmsCmmInstance, init)) && SUCCEEDED(init->Initialize(0)) &&
        SUCCEEDED(CmsQueryRequired(m_pCmsObject, IID_ICmsProfile, loader))) {
        const std::pair<std::uint32_t, wxString*> spaces[] = {
            {0x52474220, &m_strDefRGBProfile}, {0x434D594B, &m_strDefCMYKProfile}, {0x4C616220, &m_strDefLABProfile}};
        // Must keep the order of spaces, as one index serves both.
        const char* keys[] = {"DefRGBProfile", "DefCMYKProfile", "DefLABProfile"};
        for (int i = 0; i < 3; ++i) {
            CmsPtr<ICmsProfileObject> profile;
            std::string path;
            // The engine's own default comes first. The stored setting is taken only if the path
            // is still empty after that.
            if (SUCCEEDED(loader->GetDefaultProfile(spaces[i].first, profile.Out())) && profile &&
                SUCCEEDED(GetProfileFilePath(path, profile.Get())))
                *spaces[i].second = Utf8ToWx(path);
            if (spaces[i].second->empty())
                *spaces[i].second = GetProfileString(kPrefs, keys[i]);
        }
        // The profile attached to the screen wins, then the stored setting, then the RGB default,
        // so the display path is empty only when all three are.
        m_strDefDisplayProfile = GetScreenProfilePath();
        if (m_strDefDisplayProfile.empty())
            m_strDefDisplayProfile = GetProfileString(kPrefs, "DefDisplayProfile");
        if (m_strDefDisplayProfile.empty())
            m_strDefDisplayProfile = m_strDefRGBProfile;

        wxString pref;
        GetPreferencePath(pref, true);
        // These profiles have fixed names in the preference folder. The paths are set without
        // looking whether the files exist; the validation below opens each one.
        m_strDefHexColorProfile = pref + "DefHexColor.icm";
        m_strDef5ColorProfile = pref + "Def5Color.icm";
        m_strDef6ColorProfile = pref + "Def6Color.icm";
        m_strDef7ColorProfile = pref + "Def7Color.icm";
        m_strDef8ColorProfile = pref + "Def8Color.icm";
        m_strGenericRGBProfile = pref + "Norvel Generic RGB Profile.icm";
        m_strGenericCMYKProfile = pref + "Norvel Generic CMYK Profile.icm";
        ValidateDefaultProfiles();
    }
    return true;
}

// True only when all ten default profiles can be opened and the first three also pass
// CheckProfile. The loop does not stop at a bad one, which leaves the engine's last error to the
// last refusal, and InitInstance shows that as the reason.
bool CProofApp::ValidateDefaultProfiles()
{
    if (!m_pCmsObject)
        return false;
    CmsPtr<ICmsProfile> loader;
    if (FAILED(CmsQueryRequired(m_pCmsObject, IID_ICmsProfile, loader)))
        return false;
    const wxString* paths[] = {&m_strDefRGBProfile,     &m_strDefCMYKProfile,   &m_strDefLABProfile,
                               &m_strDefHexColorProfile, &m_strDef5ColorProfile, &m_strDef6ColorProfile,
                               &m_strDef7ColorProfile,  &m_strDef8ColorProfile, &m_strGenericRGBProfile,
                               &m_strGenericCMYKProfile};
    int passed = 0;
    for (int i = 0; i < 10; ++i) {
        // An empty path is passed over but not counted, so nine good profiles and one empty path
        // give 9 and the result is false.
        if (paths[i]->empty())
            continue;
        const std::u16string wide = AnsiToWide(std::string(paths[i]->utf8_str()));
        CmsPtr<ICmsProfileObject> profile;
        if (FAILED(loader->OpenProfileEx(wide.c_str(), profile.Out(), kCmsOpenReadOnly)) || !profile)
            continue;
        // Depends on the order of the table: indexes 0 to 2 are the RGB, CMYK and LAB defaults,
        // and only they get the further check.
        if (i < 3 && FAILED(loader->CheckProfile(profile.Get())))
            continue;
        ++passed;
    }
    return passed == 10;
}

// On entry out must be null or hold a counted reference, because a successful call releases what
// it held. On failure it is left as it was.
bool CProofApp::GetCmsObject(ICmsUnknown*& out, bool version4)
{
    if (version4)
        return GetSecondCmsObject(out);
    // A fresh kind-1 instance checks the default profiles before its start.
    return HandOutCmmInstance(m_pCmsObject, 1, true, out);
}

bool CProofApp::GetSecondCmsObject(ICmsUnknown*& out)
{
    return HandOutCmmInstance(m_pV4CmsObject, 0, false, out);
}

// Creates the instance on first use and afterwards hands out the same one. The parameter instance
// refers to the member itself, so a new instance is kept there for later calls, and the caller
// receives a reference of its own.
bool CProofApp::HandOutCmmInstance(ICmsUnknown*& instance, std::int32_t kind, bool validate, ICmsUnknown*& out)
{
    if (!instance) {
        CmsPtr<ICmsObject> engine;
        if (FAILED(CmsCreateRequired(g_engineFactory, CLSID_CmsObject, IID_ICmsObject, engine)))
            return false;
        if (FAILED(engine->CreateCmmInstance(kind, "QuarelProfiler", 0, &instance)) || !instance) {
            instance = nullptr;
            return false;
        }
        // Works on m_pCmsObject, which is already set because instance refers to it in the kind-1
        // case. The result is not used: bad profiles do not stop the instance from being handed
        // out.
        if (validate)
            ValidateDefaultProfiles();
        CmsPtr<ICmsCmmInstance> init;
        if (FAILED(CmsQueryRequired(instance, IID_ICmsCmmInstance, init)) || FAILED(init->Initialize(0))) {
            // An instance that could not be initialised is not kept, so the next request tries
            // again from the start.
            ReleaseInterfacePtr(instance);
            return false;
        }
    }
    instance->AddRef();
    if (out)
        out->Release();
    out = instance;
    return true;
}

// Gives up only the application's own reference; callers holding theirs keep a live object. The
// next GetCmsObject makes a new instance, and m_pV4CmsObject is not touched.
void CProofApp::ReleaseCmsObject() { ReleaseInterfacePtr(m_pCmsObject); }

void CProofApp::ProvideMissingDefaultProfiles()
{
    // A fresh machine has none of the preference folder's profiles; the
    // engine makes the missing ones and never replaces the user's own.
    wxString pref;
    GetPreferencePath(pref, false);
    if (pref.empty())
        return;
    std::string error;
    // A failure goes to the debug log alone and the start continues. Profiles still missing show
    // up later in ValidateDefaultProfiles.
    if (!InstallDefaultProfiles(std::filesystem::path(std::string(pref.utf8_str())), &error))
        wxLogDebug("default profiles: %s", wxString::FromUTF8(error));
}

// ---- screen ---------------------------------------------------------------

bool CProofApp::ReadGammaRamp(std::vector<std::uint16_t>& ramp) { return ReadCrtcGammaRamp(ramp); }

bool CProofApp::WriteGammaRamp(const std::vector<std::uint16_t>& ramp) { return WriteCrtcGammaRamp(ramp); }

bool CProofApp::IsGammaRampWritable()
{
    std::vector<std::uint16_t> ramp;
    if (!ReadGammaRamp(ramp))
        return false;
    // Writes back the very ramp just read, so the test leaves the screen's look unchanged. A
    // refused write is tried once more before the answer is false.
    return WriteGammaRamp(ramp) || WriteGammaRamp(ramp);
}

wxString CProofApp::GetScreenProfilePath()
{
    // Profiles above 16 MiB are not taken.
    std::vector<unsigned char> data;
    // An ICC profile has a header of 128 bytes, so anything shorter cannot be one. The empty
    // result sends StartColourEngine on to its next source.
    if (!ReadRootWindowBytes("_ICC_PROFILE", std::size_t(16) << 20, data) || data.size() < 128)
        return {};
    wxString folder = GetDataHome() + "/Norvel/QuarelProfiler";
    {
        wxLogNull quiet;
        wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    const wxString path = folder + "/ScreenProfile.icc";
    // The profile is held as bytes on the root window, while the rest of the program works with
    // paths, so it is saved to a file first. If saving fails no path is returned, even if an older
    // copy lies in the folder.
    if (SaveFileAtomically(std::string(path.utf8_str()), data.data(), data.size()) != 0)
        return {};
    return path;
}

// ---- commands -------------------------------------------------------------

void CProofApp::OnAppAbout()
{
    ShowSplashDialog(XrcNameOf(IDD_ABOUT), [] { return new CProofSplashHanler; }, 0,
                     kSplashCloseOnInput | kSplashAnimated, nullptr);
}

// The result tells whether there was a main window to run the command, not whether the user
// confirmed the dialog.
bool CProofApp::RunDefaultProfilesCommand()
{
    if (!m_pMainFrame)
        return false;
    m_pMainFrame->OnDefaultProfiles();
    return true;
}

void CProofApp::OnEditorBack()
{
    CProofDoc* doc = GetDocument();
    if (!doc || !doc->m_pTweakDoc)
        return;
    // Each editor obtained here must be given back with ReleaseEditor, also when it has no frame;
    // the last step sees to that.
    CTweakEditor* editor = doc->m_pTweakDoc->AcquireEditor(false);
    if (editor && editor->m_pFrame) {
        wxCommandEvent exit(wxEVT_MENU, ID_APP_EXIT);
        // Posted rather than handled at once: wx queues a copy, so the editor's frame closes from
        // the event loop after this method has released the editor.
        wxPostEvent(editor->m_pFrame, exit);
    }
    if (editor)
        doc->m_pTweakDoc->ReleaseEditor();
}

// ---- free functions ---------------------------------------------------------

