#pragma once
// The display document inside a shown main frame, with a fresh settings
// file per test.

#include "tests/app/ShellTestSupport.h"

#include "app/ProofApp.h"
#include "app/SubDocuments.h"
#include "core/DisplayProfileInfo.h"
#include "core/wx/Preferences.h"
#include "display/ProofViewDoc.h"
#include "instruments/sim/VirtualDisplay.h"
#include "platform/GammaRamp.h"
#include "platform/WaitClock.h"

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

// The simulated colorimeter opened on the virtual LCD (time on clock, so it
// settles at once), which sees the video-card ramp; the targets of the
// target pages: 6500 K, gamma 2.2.
inline void StartSimulatedLcd(CProofViewDoc* vd, CManualWaitClock& clock)
{
    WriteProfileInt("Simulation", "Instruments", 1);
    UseVirtualDisplay(false);
    UseVirtualDisplay(true, VirtualDisplayKind::Lcd, clock);
    ASSERT_NE(SimulatedVirtualDisplay(), nullptr);
    SimulatedVirtualDisplay()->SetModel(VirtualDisplayModel::Lcd());
    vd->m_viewDisplayType = 2;
    vd->UpdateCurrentMonitor();
    ASSERT_EQ(1, vd->InitMonitorGamma());
    ASSERT_EQ(1, vd->CanSetGammaRamp());
    vd->m_viewDeviceSelection = 1;
    vd->m_sensorBeep = 0;
    ASSERT_EQ(1, vd->OpenSensor());
    ASSERT_EQ(1, vd->CalibrateSensor());
    vd->m_targetWhite.SelectFixed(2);
    ASSERT_EQ(S_OK, vd->SetGammaSelection(139));
}

// The engine as the program object hands it to the profile questions.
inline void ConnectEngine(CProofApp* app, CProofDoc* doc)
{
    SetDisplayProfileEngineAccess({[app](bool second) -> ICmsUnknown* {
                                       ICmsUnknown* cms = nullptr;
                                       return (second ? app->GetSecondCmsObject(cms) : app->GetCmsObject(cms, false))
                                                  ? cms
                                                  : nullptr;
                                   },
                                   [doc]() -> ICmsProfileFile* {
                                       ICmsProfileFile* session = nullptr;
                                       if (FAILED(doc->GetCmsInterface(&session)) || !session)
                                           return nullptr;
                                       session->AddRef();
                                       return session;
                                   }});
}

} // namespace disptest
