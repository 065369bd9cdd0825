// Start-up and shut-down of the whole program object, the home page and the
// preferences it keeps.
#include "tests/app/AppTestSupport.h"

#include "wizard/ControlIds.h"
#include "app/HomePage.h"
#include "app/MainFrame.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"

#include "controls/MButton.h"
#include "controls/Splash.h"
#include "core/wx/Preferences.h"
#include "engine/CmsError.h"

#include <wx/fileconf.h>
#include <wx/image.h>

#include <fstream>

#include <lcms2.h>

using namespace quarel::test;
using shelltest::ScopedApp;

namespace {


// Takes the engine factory's place and fails: the out pointer is cleared and the reason goes
// through CmsFail, to turn up below the blank line of the start-up message in
// NoEngineEndsStartUpWithItsMessage.
HRESULT NoEngine(const CLSID&, const IID&, void** out)
{
    *out = nullptr;
    return CmsFail(E_FAIL, "the engine library is missing");
}

} // namespace

TEST(ProofApp, FreshMachineStartsWithoutAskingAndShowsTheHomePage)
{
    // The preference folder is not seeded here, unlike in the next test, so start-up must create
    // the folder and the profiles itself. env is declared before app and so outlives it, also when
    // an ASSERT leaves early.
    shelltest::ShellEnv env("app-fresh");
    ScopedApp app;
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(env.boxes.size(), 0u) << (env.boxes.empty() ? "" : env.boxes[0].text.utf8_str().data());
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    EXPECT_EQ(frame->GetTitle(), "QuarelPROFILER");
    EXPECT_TRUE(app->HasCmsObject(false));
    EXPECT_TRUE(app->HasCmsObject(true));
    EXPECT_TRUE(app->ValidateDefaultProfiles());

    // The preference and log folders and the default profiles exist now.
    wxString pref, log;
    app->GetPreferencePath(pref, true);
    app->GetLogFilePath(log, true);
    EXPECT_EQ(pref, wxString((env.root / "data/Norvel/QuarelProfiler/Preferences/").string()));
    EXPECT_EQ(log, pref + "LogFiles/");
    EXPECT_TRUE(std::filesystem::is_directory(std::string(log.utf8_str())));
    for (const char* name : {"Def5Color.icm", "Def8Color.icm", "DefHexColor.icm", "Norvel Generic RGB Profile.icm",
                             "Norvel Generic CMYK Profile.icm"})
        EXPECT_TRUE(std::filesystem::exists(std::string((pref + name).utf8_str()))) << name;
    // The engine built the multichannel ones: an 8-colour printer profile
    // that converts both ways (checked with Little CMS itself).
    {
        cmsHPROFILE p = cmsOpenProfileFromFile((pref + "Def8Color.icm").utf8_str(), "r");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(cmsGetColorSpace(p), cmsSig8colorData);
        EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
        EXPECT_TRUE(cmsIsTag(p, cmsSigAToB0Tag));
        EXPECT_TRUE(cmsIsTag(p, cmsSigBToA0Tag));
        cmsCloseProfile(p);
    }

    // The home page with its four task buttons and captions.
    CProofView* view = frame->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(app->GetMainView(), view);
    CProofDoc* doc = app->GetDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
    wxWindow* home = doc->m_pHomePage->GetSafeWindow();
    ASSERT_NE(home, nullptr);
    for (int id : {IDC_TASK_DISPLAY, IDC_TASK_INPUT, IDC_TASK_PRINTER, IDC_TASK_EDITOR}) {
        auto* b = dynamic_cast<CMButton*>(home->FindWindow(id));
        ASSERT_NE(b, nullptr) << id;
        EXPECT_TRUE(b->IsShown());
        EXPECT_TRUE(b->GetStateBitmap(CMButton::kNormal).IsOk());
        EXPECT_TRUE(b->GetStateBitmap(CMButton::kHover).IsOk());
        EXPECT_FALSE(b->GetStateBitmap(CMButton::kDisabled).IsOk());
    }
    for (int id : {IDC_CAPTION_DISPLAY, IDC_CAPTION_INPUT, IDC_CAPTION_PRINTER, IDC_CAPTION_EDITOR})
        EXPECT_NE(home->FindWindow(id), nullptr) << id;
    EXPECT_FALSE(view->m_pNextButton->IsShown());
    EXPECT_TRUE(view->FindWindow(IDC_WEB_CAPTION)->IsShown());
    PumpEvents(std::chrono::milliseconds(300));
    const auto png = SaveWindowPng(frame, "shell_home_page");
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    ASSERT_FALSE(png.empty());
    wxImage img(png.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(img.IsOk());
    // The monitor button's blue face is on screen where the button is.
    auto* display = home->FindWindow(IDC_TASK_DISPLAY);
    // Takes a point 8 pixels in from the button's left edge at half its height, through screen
    // coordinates into the frame's client area.
    const wxPoint c = frame->ScreenToClient(display->ClientToScreen(wxPoint(8, display->GetSize().y / 2)));
    // Adding the client area's origin turns client coordinates into ones counted from the frame's
    // own top left corner.
    const wxPoint offset = frame->GetClientAreaOrigin();
    const int x = c.x + offset.x, y = c.y + offset.y;
    if (x >= 0 && y >= 0 && x < img.GetWidth() && y < img.GetHeight()) {
        EXPECT_GT(img.GetBlue(x, y), img.GetRed(x, y));
    }

    // The task buttons start their workflows once their handler has
    // returned (the page they sit on goes).
    Click(home->FindWindow(IDC_TASK_PRINTER));
    EXPECT_EQ(doc->GetCurrentWizard(), 0);
    EXPECT_TRUE(WaitFor([&] { return doc->GetCurrentWizard() == kWizardPrinter; }));
    EXPECT_TRUE(view->m_pNextButton->IsShown());
    view->OnHome();
    EXPECT_EQ(doc->GetCurrentWizard(), 0);
    // The window is fetched from the document again after each return home, since the one in home
    // went with its page when the printer workflow started.
    Click(doc->m_pHomePage->GetSafeWindow()->FindWindow(IDC_TASK_INPUT));
    EXPECT_TRUE(WaitFor([&] { return doc->GetCurrentWizard() == kWizardScanner; }));
    view->OnHome();
    Click(doc->m_pHomePage->GetSafeWindow()->FindWindow(IDC_TASK_EDITOR));
    EXPECT_TRUE(WaitFor([&] { return doc->GetCurrentWizard() == kWizardEditor; }));
    view->OnHome();
    Click(doc->m_pHomePage->GetSafeWindow()->FindWindow(IDC_TASK_DISPLAY));
    EXPECT_TRUE(WaitFor([&] { return doc->GetCurrentWizard() == kWizardDisplay; }));
    // Finish destroys the frame and runs ExitInstance. The destructor calls it too, for an ASSERT
    // that returns early; after this call it finds no object and does nothing.
    app.Finish();
}

TEST(ProofApp, DisplayWizardNeedsAWritableGammaRamp)
{
    shelltest::ShellEnv env("app-gamma");
    env.SeedPreferenceFolder();
    ScopedApp app;
    ASSERT_TRUE(app->InitInstance());
    CProofDoc* doc = app->GetDocument();
    // Each press runs its task from the event loop; done when the ramp was
    // tried or the warning shown.
    auto clickDisplay = [&] {
        const int writes = app->writes;
        const std::size_t boxes = env.boxes.size();
        Click(doc->m_pHomePage->GetSafeWindow()->FindWindow(IDC_TASK_DISPLAY));
        EXPECT_TRUE(WaitFor([&] {
            return doc->GetCurrentWizard() == kWizardDisplay || env.boxes.size() > boxes || app->writes > writes;
        }));
        // One ramp write is enough to end the wait, even a refused one, so events are pumped once
        // more before the caller checks the outcome.
        PumpEvents();
    };

    app->refuseWrites = 1; // refused once, accepted the second time
    clickDisplay();
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardDisplay);
    // One refused try and one accepted make two; the warning count of 1 further down shows that
    // this press raised none.
    EXPECT_EQ(app->writes, 2);
    // Back to the home page, which has the button and sets the wizard to 0; otherwise the next
    // wait would end at once.
    app->GetMainFrame()->GetView()->OnHome();

    // Two refusals use up the count, 2 to 1 to 0. A third try would succeed, so a wizard still at
    // 0 shows that the program gives up after the second.
    app->refuseWrites = 2;
    clickDisplay();
    EXPECT_EQ(doc->GetCurrentWizard(), 0);
    ASSERT_EQ(env.Count("Your display device or driver"), 1);
    EXPECT_EQ(env.boxes.back().caption, "QuarelPROFILER");
    EXPECT_EQ(env.boxes.back().style, MB_ICONWARNING | MB_OK);

    // refuseWrites is 0 again, so only the failed read can keep the wizard from starting. The
    // count of 2 below includes the previous warning.
    app->readOk = false;
    clickDisplay();
    EXPECT_EQ(doc->GetCurrentWizard(), 0);
    EXPECT_EQ(env.Count("Your display device or driver"), 2);
    app.Finish();
}

// Runs the program twice on one settings file. The first run is ended, so that ExitInstance has
// run, before the file is read; the file is then edited between the runs, and the second start
// must pick the edit up.
TEST(ProofApp, PreferencesAreWrittenAtExitAndReadAtTheNextStart)
{
    shelltest::ShellEnv env("app-prefs");
    env.SeedPreferenceFolder();
    wxString rgb;
    {
        ScopedApp app;
        ASSERT_TRUE(app->InitInstance());
        rgb = app->GetDefRGBProfile();
        EXPECT_FALSE(rgb.empty());
        EXPECT_EQ(app->GetDefDisplayProfile(), rgb); // Xvfb has no screen profile
        app->SetDefLABProfile("/usr/share/color/icc/LCMSLABI.ICM");
        std::filesystem::create_directories(env.root / "sessions");
        SetPreferenceDir("SessionDir", wxString((env.root / "sessions").string()) + "///");
        app.Finish();
    }
    const auto conf = env.root / "config/Norvel/QuarelProfiler.conf";
    const std::string text = ReadWholeFile(conf);
    EXPECT_NE(text.find("[Preferences]"), std::string::npos);
    EXPECT_NE(text.find("DefLABProfile=/usr/share/color/icc/LCMSLABI.ICM"), std::string::npos) << text;
    EXPECT_NE(text.find("DefRGBProfile="), std::string::npos);
    EXPECT_NE(text.find("DefCMYKProfile="), std::string::npos);
    EXPECT_NE(text.find("DefDisplayProfile="), std::string::npos);
    // The trailing slashes given to SetPreferenceDir are dropped: "sessions///" must reach the
    // file as "sessions" with the line end right after it.
    EXPECT_NE(text.find("SessionDir=" + (env.root / "sessions").string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PreferencePath="), std::string::npos);

    // The next start reads them: a display profile chosen in the file wins
    // over the RGB default when the screen names none.
    {
        wxFileConfig cfg(wxEmptyString, wxEmptyString, wxString(conf.string()), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        cfg.Write("/Preferences/DefDisplayProfile", "/usr/share/color/icc/sRGB.icc");
        cfg.Flush();
    }
    ScopedApp app;
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(GetProfileString("Preferences", "DefDisplayProfile"), "/usr/share/color/icc/sRGB.icc");
    EXPECT_EQ(app->GetDefDisplayProfile(), "/usr/share/color/icc/sRGB.icc");
    EXPECT_EQ(GetPreferenceDir("SessionDir"), wxString((env.root / "sessions").string()));
    // A name that was never stored gives the preference folder, here without the closing slash
    // that GetPreferencePath adds. A stored folder that does not exist, as with "Gone", gives the
    // same.
    EXPECT_EQ(GetPreferenceDir("Missing"), wxString((env.root / "data/Norvel/QuarelProfiler/Preferences").string()));
    SetPreferenceDir("Gone", "/no/such/folder");
    EXPECT_EQ(GetPreferenceDir("Gone"), wxString((env.root / "data/Norvel/QuarelProfiler/Preferences").string()));
    app.Finish();
}

TEST(ProofApp, DamagedSettingsFileDoesNotStopTheProgram)
{
    shelltest::ShellEnv env("app-damaged");
    env.SeedPreferenceFolder();
    std::filesystem::create_directories(env.root / "config/Norvel");
    {
        std::ofstream out(env.root / "config/Norvel/QuarelProfiler.conf", std::ios::binary);
        // An unclosed group header, bytes that are not valid UTF-8 and a key with no value.
        out << "[Preferences\n\xff\xfe garbage ==== [[[\nPreferencePath\n";
        // The length is given because << would stop at the leading zero byte and write nothing.
        out.write("\0\x01\x02", 3);
        out << "\n[Preferences]\nDefRGBProfile=/no/such/profile.icc\n";
    }
    ScopedApp app;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_NE(app->GetMainFrame(), nullptr);
    EXPECT_TRUE(app->GetMainFrame()->IsShown());
    app.Finish();
    // Written back in good order.
    const std::string text = ReadWholeFile(env.root / "config/Norvel/QuarelProfiler.conf");
    // The damaged text had PreferencePath without an equals sign, so finding one shows that the
    // entry was written anew.
    EXPECT_NE(text.find("PreferencePath="), std::string::npos) << text;
    EXPECT_NE(text.find("DefRGBProfile="), std::string::npos);
}

TEST(ProofApp, InvalidDefaultProfileWarnsWithTheProductName)
{
    shelltest::ShellEnv env("app-invalid");
    // A preference folder whose 8-colour default is damaged.
    const auto pref = env.root / "prefs";
    env.SeedPreferenceFolder(pref);
    // The temporary stream closes at the end of the statement, so the damage is on disk before
    // start-up. Its 13 bytes are less than the 128-byte header of an ICC profile, hence the "too
    // short" reason below.
    std::ofstream(pref / "Def8Color.icm", std::ios::trunc) << "not a profile";
    std::filesystem::create_directories(env.root / "config/Norvel");
    std::ofstream(env.root / "config/Norvel/QuarelProfiler.conf") << "[Preferences]\nPreferencePath=" << pref.string()
                                                                   << "\n";
    ScopedApp app;
    // After the warning the default-profiles dialog opens; here it is left
    // at once, as Cancel would.
    int asked = 0;
    CMainFrame::SetDefaultProfilesDialog([&asked](CMainFrame*) {
        ++asked;
        return false;
    });
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(env.Count("One or more of the default profiles is not valid."), 1);
    const auto& box = env.boxes[0];
    // The message, then the engine's reason naming the damaged file.
    EXPECT_EQ(box.text, "One or more of the default profiles is not valid.\nThis may cause QuarelPROFILER to behave "
                        "incorrectly.\nPlease choose valid default profiles.\n\n" +
                            (pref / "Def8Color.icm").string() + ": file too short for an ICC profile");
    EXPECT_EQ(box.caption, "QuarelPROFILER");
    EXPECT_EQ(box.style, MB_ICONWARNING | MB_OK);
    // The dialog was left without a choice, so the damaged file is still the default and the check
    // fails again.
    EXPECT_FALSE(app->ValidateDefaultProfiles());
    app.Finish();
}

TEST(ProofApp, NoEngineEndsStartUpWithItsMessage)
{
    shelltest::ShellEnv env("app-noengine");
    CProofApp::SetEngineFactory(&NoEngine);
    ScopedApp app;
    // EXPECT rather than ASSERT: the test must go on to the next line, as the factory is set on
    // the class and would otherwise stay in place after this program object is gone.
    EXPECT_FALSE(app->InitInstance());
    CProofApp::SetEngineFactory(nullptr);
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text, "Failed to initialize Quarel Profile Object.  Check that the app is correctly "
                                 "installed.\n\nthe engine library is missing");
    EXPECT_EQ(env.boxes[0].caption, "QuarelPROFILER");
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    app.Finish();
}

// Two engine objects are kept, the second chosen by true or by GetSecondCmsObject. Each successful
// call hands the caller a reference of its own, so the five pointers taken here need five
// releases, even though a equals a2 and b equals b2.
TEST(ProofApp, CmsObjectsAreSharedAndMadeAgainAfterRelease)
{
    shelltest::ShellEnv env("app-cms");
    env.SeedPreferenceFolder();
    ScopedApp app;
    ASSERT_TRUE(app->InitInstance());
    ICmsUnknown* a = nullptr;
    ICmsUnknown* a2 = nullptr;
    ASSERT_TRUE(app->GetCmsObject(a));
    ASSERT_TRUE(app->GetCmsObject(a2));
    EXPECT_EQ(a, a2);
    ICmsUnknown* b = nullptr;
    ICmsUnknown* b2 = nullptr;
    ASSERT_TRUE(app->GetCmsObject(b, true));
    ASSERT_TRUE(app->GetSecondCmsObject(b2));
    EXPECT_EQ(b, b2);
    EXPECT_NE(a, b);
    app->ReleaseCmsObject();
    EXPECT_FALSE(app->HasCmsObject(false));
    EXPECT_TRUE(app->HasCmsObject(true));
    // A fresh instance: the old one still lives on in a.
    ICmsUnknown* c = nullptr;
    ASSERT_TRUE(app->GetCmsObject(c));
    EXPECT_TRUE(app->HasCmsObject(false));
    // The references in a and a2 keep the old object alive, so its address cannot be used again
    // and a different pointer does prove a new object.
    EXPECT_NE(c, a);
    // The document's session interface comes from it and stays owned there.
    ICmsProfileFile* session = nullptr;
    EXPECT_EQ(app->GetDocument()->GetCmsInterface(&session), S_OK);
    EXPECT_NE(session, nullptr);
    ICmsProfileFile* again = nullptr;
    app->GetDocument()->GetCmsInterface(&again);
    EXPECT_EQ(session, again);
    app->GetDocument()->ResetSubDocuments();
    EXPECT_TRUE(app->GetDocument()->m_bCmsInterfaceStale);
    for (ICmsUnknown* held : {a, a2, b, b2, c})
        held->Release();
    app.Finish();
}

TEST(ProofApp, FrameRefusesToCloseWhenTheSessionQuestionIsCancelled)
{
    shelltest::ShellEnv env("app-close");
    env.SeedPreferenceFolder();
    ScopedApp app;
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* frame = app->GetMainFrame();
    frame->GetView()->GoToPage(1, 0);
    // Replies to the next message box. Cancel must leave the same frame open and visible.
    env.answers = {IDCANCEL};
    frame->Close();
    // wxWidgets destroys a closed frame later, from the event loop, so without pumping the checks
    // below could pass even for a close that went through.
    PumpEvents();
    EXPECT_EQ(app->GetMainFrame(), frame);
    EXPECT_TRUE(frame->IsShown());
    // With No the same close goes through, and GetMainFrame turns null once the frame is
    // destroyed, so Finish has no frame left to destroy.
    env.answers = {IDNO};
    frame->Close();
    PumpEvents();
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    app.Finish();
}
