#pragma once
// The display document inside a shown main frame, with a fresh settings
// file per test.

#include "tests/app/ShellTestSupport.h"

#include "app/ProofApp.h"
#include "app/SubDocuments.h"
#include "core/wx/Preferences.h"
#include "display/ProofViewDoc.h"
#include "platform/GammaRamp.h"

namespace disptest {

class DisplayDocTest : public shelltest::ShellWindowTest
{
protected:
    explicit DisplayDocTest(const std::string& tag = "dispdoc") : ShellWindowTest(tag) {}
    void SetUp() override
    {
        if (GetAppProfile())
            CloseAppProfile();
        ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
        // The program object hands out the colour engine; wxTheApp stays
        // the harness's.
        const std::filesystem::path pref = env.root / "data/Norvel/QuarelProfiler/Preferences";
        env.SeedPreferenceFolder(pref);
        WriteProfileString("Preferences", "PreferencePath", wxString::FromUTF8(pref.string()));
        wxApp* harness = wxTheApp;
        app = new CProofApp;
        wxApp::SetInstance(harness);
        ASSERT_NO_FATAL_FAILURE(ShellWindowTest::SetUp());
        vd = doc->m_pViewDoc;
        ASSERT_NE(vd, nullptr);
    }
    void TearDown() override
    {
        ShellWindowTest::TearDown();
        if (app) {
            app->ReleaseCmsObject();
            wxApp* harness = wxTheApp;
            delete app;
            wxApp::SetInstance(harness);
        }
        CloseAppProfile();
        SetGammaRampBackend(nullptr);
        CProofViewDoc::SetMonitorSource(nullptr);
    }
    static bool HasKey(const wxString& section, const wxString& key)
    {
        return GetProfileString(section, key, "\x01missing") != "\x01missing";
    }

    CProofViewDoc* vd = nullptr;
    CProofApp* app = nullptr;
};

} // namespace disptest
