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

// One reading of a colour filled on the monitor, as the pages take it.
inline _viewReading ReadFilled(CProofViewDoc* vd, COLORREF color)
{
    _viewReading r{};
    EXPECT_EQ(1, vd->FillMonitor(color));
    EXPECT_EQ(1, vd->RequestReading(100));
    vd->WaitWhileSensorBusy();
    EXPECT_EQ(1, vd->GetReading(&r)) << vd->GetSensorErrorText();
    return r;
}

// One stage of the patch-measuring page: each patch's colour filled, read
// and stored.
inline void MeasureStage(CProofViewDoc* vd, int count, HRESULT (CProofViewDoc::*color)(int, COLORREF*),
                         HRESULT (CProofViewDoc::*store)(int, const _viewReading&))
{
    for (int i = 0; i < count; ++i) {
        COLORREF c = 0;
        ASSERT_EQ(S_OK, (vd->*color)(i, &c));
        ASSERT_EQ(S_OK, (vd->*store)(i, ReadFilled(vd, c)));
    }
}

// The patch-measuring page's stages through the document: the primary set
// through the identity ramp, the calibration, the secondary set
// (table-based), the calibration loaded, white and black through it.
inline void MeasurePatches(CProofViewDoc* vd, bool tableBased)
{
    vd->m_tableBasedProfile = tableBased ? 1 : 0;
    vd->m_monitorCalibrated = 0;
    ASSERT_EQ(1, vd->LoadLinearGammaRamp());
    ASSERT_EQ(33, vd->GetPrimaryPatchCount());
    MeasureStage(vd, 33, &CProofViewDoc::GetPrimaryPatchColor, &CProofViewDoc::StorePrimaryReading);
    ASSERT_EQ(1, vd->ComputeCalibration());
    if (tableBased) {
        ASSERT_EQ(1, vd->LoadLinearGammaRamp());
        ASSERT_EQ(64, vd->GetSecondaryPatchCount());
        MeasureStage(vd, 64, &CProofViewDoc::GetSecondaryPatchColor, &CProofViewDoc::StoreSecondaryReading);
        ASSERT_EQ(1, vd->FinishSecondaryStage());
    }
    ASSERT_EQ(1, vd->ApplyEngineGammaRamp());
    MeasureStage(vd, 2, &CProofViewDoc::GetWhiteBlackPatchColor, &CProofViewDoc::StoreWhiteBlackReading);
    vd->m_monitorCalibrated = 1;
}

} // namespace disptest
