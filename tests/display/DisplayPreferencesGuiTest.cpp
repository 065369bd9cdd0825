// The display document's preferences, thresholds and tuning values against
// the settings file: defaults, fallbacks and the keys written back.
#include "tests/display/DisplayTestSupport.h"

#include <wx/fileconf.h>

#include <cmath>
#include <fstream>

using disptest::DisplayDocTest;

namespace {

// Drives one display document, vd, and the settings store it reads, by setting document fields or
// writing raw keys, calling a loader or getter, and checking the result, the keys left in the
// store or both. Reads are not all alike: the black-window and LCD tuning getters store the
// default they fell back to, while the preference load and the white-window getter are expected to
// leave missing keys missing. The order of calls inside a test therefore matters, since one
// getter's write-back becomes the next one's stored value. The black and white windows also depend
// on m_viewDisplayType, so it is set before they are asked for.
class DisplayPreferences : public DisplayDocTest
{
};

} // namespace

TEST_F(DisplayPreferences, EmptySettingsGiveTheDefaults)
{
    // The shell saved the sub-documents when the test's document began.
    GetAppProfile()->DeleteAll();
    // An empty store still counts as a successful load, so 1 is returned and the fields take their
    // defaults.
    ASSERT_EQ(1, vd->LoadPreferences());
    EXPECT_EQ(0, vd->m_advancedMode);
    EXPECT_EQ(1, vd->m_showDeviceInstructions);
    EXPECT_EQ(0, vd->m_tableBasedProfile);
    EXPECT_EQ(1, vd->m_sensorBeep);
    EXPECT_EQ(1, vd->m_calibrateFirst);
    EXPECT_EQ(1, vd->m_viewDisplayType);
    EXPECT_EQ(9, vd->m_viewDeviceSelection);
    EXPECT_EQ(0, vd->m_viewPortSelection);
    EXPECT_EQ(0, vd->m_matchBlackLevel);
    EXPECT_EQ(1, vd->m_useGamutCompression);
    EXPECT_EQ(60, vd->m_gamutCompression3D);
    // The same selection, 139, is what a custom curve falls back to when its file cannot be used.
    EXPECT_EQ(139, vd->m_gammaSelection);
    EXPECT_TRUE(vd->m_customGammaFile.empty());
    EXPECT_EQ(101, vd->m_roomLighting);
    EXPECT_EQ(1, vd->m_targetWhite.bIsFixed);
    EXPECT_EQ(2, vd->m_targetWhite.fixedType);
    EXPECT_EQ(1, vd->m_workflowBranch);
    EXPECT_EQ(0, vd->m_monitorCalibrated);
    EXPECT_DOUBLE_EQ(0.6, vd->m_desiredBlackLuminance);
    EXPECT_DOUBLE_EQ(100.0, vd->m_desiredWhiteLuminance);
    EXPECT_EQ(9, vd->GetDeviceId());
    // Reading writes nothing back.
    EXPECT_FALSE(HasKey("Preferences", "ViewGammaSelection"));
    EXPECT_FALSE(HasKey("Preferences", "ViewDeviceSelection"));
}

TEST_F(DisplayPreferences, SavedPreferencesComeBack)
{
    vd->m_advancedMode = 1;
    vd->m_tableBasedProfile = 1;
    vd->m_viewDisplayType = 2;
    vd->m_viewDeviceSelection = 4;
    vd->m_gamutCompression3D = 35;
    vd->m_gammaSelection = 138;
    vd->m_customGammaFile = "/tmp/no such file.txt";
    vd->m_targetWhite.SetCustomXY(0.30, 0.32, 1);
    ASSERT_EQ(1, vd->SavePreferences());
    // A copy by value, because the load below writes into m_targetWhite itself and would leave
    // nothing to compare with.
    const WhitePointTarget saved = vd->m_targetWhite;
    // Changing fields after the save shows that the load takes the stored values, 1 and 2, over
    // what is in memory.
    vd->m_advancedMode = 0;
    vd->m_viewDisplayType = 1;
    ASSERT_EQ(1, vd->LoadPreferences());
    EXPECT_EQ(1, vd->m_advancedMode);
    EXPECT_EQ(1, vd->m_tableBasedProfile);
    EXPECT_EQ(2, vd->m_viewDisplayType);
    EXPECT_EQ(4, vd->m_viewDeviceSelection);
    EXPECT_EQ(35, vd->m_gamutCompression3D);
    EXPECT_EQ(138, vd->m_gammaSelection);
    EXPECT_EQ("/tmp/no such file.txt", vd->m_customGammaFile);
    EXPECT_EQ(saved.bIsCustom, vd->m_targetWhite.bIsCustom);
    EXPECT_EQ(saved.KVal, vd->m_targetWhite.KVal);
    // The coordinates are compared with a tolerance because they go through the settings store,
    // while the flag and KVal must match exactly.
    EXPECT_NEAR(saved.CIEx, vd->m_targetWhite.CIEx, 1e-6);
    EXPECT_NEAR(saved.CIEy, vd->m_targetWhite.CIEy, 1e-6);
}

TEST_F(DisplayPreferences, CustomCurveWithoutAValidFileFallsBackToGamma22)
{
    const auto dir = quarel::test::MakeTempDir("gammapref");
    const auto good = dir / "good.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the document reads it.
    std::ofstream(good) << "0, 0\n0.5, 0.4\n1, 1\n";
    const auto bad = dir / "bad.txt";
    // The middle output, 1.4, lies above full scale, which makes the curve invalid although the
    // text itself parses as numbers.
    std::ofstream(bad) << "0, 0\n0.5, 1.4\n1, 1\n";
    // Selection 1 stands for the custom curve and survives only with the good file; the invalid
    // and the missing file both end at 139.
    struct Case
    {
        std::string path;
        int selection;
    } cases[] = {{good.string(), 1}, {bad.string(), 139}, {(dir / "missing.txt").string(), 139}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Written anew for each case, so that a fallback in one case cannot decide the next.
        WriteProfileInt("Preferences", "ViewGammaSelection", 1);
        WriteProfileString("Preferences", "ViewCustomGammaSelection", wxString::FromUTF8(c.path));
        ASSERT_EQ(1, vd->LoadPreferences());
        EXPECT_EQ(c.selection, vd->m_gammaSelection);
        // The path is kept even when the selection falls back, so the user's choice of file is not
        // lost with it.
        EXPECT_EQ(c.path, vd->m_customGammaFile);
    }
    // Choosing an invalid file is refused.
    EXPECT_EQ(0, vd->SetCustomGammaFile(wxString::FromUTF8(bad.string())));
}

TEST_F(DisplayPreferences, DeviceIdOnlyForKnownInstruments)
{
    // Both sides of the accepted values are tried: 1 and 9 pass through unchanged, while 0, -3 and
    // 100 give 0.
    for (const auto& [stored, id] : std::vector<std::pair<int, int>>{{100, 0}, {0, 0}, {1, 1}, {9, 9}, {-3, 0}}) {
        vd->m_viewDeviceSelection = stored;
        EXPECT_EQ(id, vd->GetDeviceId()) << stored;
    }
}

TEST_F(DisplayPreferences, CrtBlackWindow)
{
    vd->m_viewDisplayType = 1;
    vd->m_darkestBlack = 0.5;
    vd->m_darkestBlackRange = 0.0;
    vd->m_lightestBlack = 0.9;
    // A negative threshold is not usable, so the getter takes 0.04 and writes it over the -3.
    WriteProfileDouble("Settings", "ViewThresholdCRT", -3);
    double ideal = 0, upper = 0, low = 0, high = 0;
    vd->GetIdealRange(&ideal, &upper, &low, &high);
    // Half the window's width when the darkest black had no spread: the window is centred on 0.5 +
    // 0.04 and runs from 0.53 to 0.55.
    const double h = 0.010000000000000002;
    // Settings hold six decimals and read back at single precision.
    EXPECT_NEAR(0.04, GetProfileDouble("Settings", "ViewThresholdCRT", -1), 1e-6);
    EXPECT_EQ(0.5, ideal);
    // The upper end is twice the threshold above the darkest black: 0.5 + 2 * 0.04 = 0.58.
    EXPECT_DOUBLE_EQ(0.58, upper);
    EXPECT_DOUBLE_EQ(0.5 + 0.04 - h, low);
    EXPECT_DOUBLE_EQ(0.5 + 0.04 + h, high);
    // The black window lies above the darkest black and below the lightest:
    // no low range. The minimum spread is 0.1 when none is stored (then
    // written).
    EXPECT_EQ(0, vd->IsLowRange());
    EXPECT_NEAR(0.1, GetProfileDouble("Settings", "CRTMinLightnessRange", -1), 1e-6);
    // A wider spread gives its own half-range; the window then reaches
    // below the darkest black.
    vd->m_darkestBlackRange = 0.1;
    vd->GetIdealRange(&ideal, &upper, &low, &high);
    // Half of the 0.1 spread, 0.05, replaces the 0.01 used before, so the low edge falls to 0.49,
    // under the darkest black of 0.5.
    EXPECT_NEAR(0.5 + 0.04 - 0.05, low, 1e-6);
    EXPECT_EQ(1, vd->IsLowRange());
    // The black moved less than the minimum.
    vd->m_darkestBlackRange = 0.0;
    // The black now moves 0.08, short of the 0.1 minimum. The window of 0.53 to 0.55 would still
    // fit between the blacks, so it is the minimum spread that decides here.
    vd->m_lightestBlack = 0.58;
    EXPECT_EQ(1, vd->IsLowRange());
}

TEST_F(DisplayPreferences, LcdBlackWindow)
{
    vd->m_viewDisplayType = 2;
    vd->m_darkestBlack = 0.3;
    vd->m_lightestBlack = 0.3;
    vd->m_darkestBlackRange = 0.0;
    // Starting at -1 shows that all four outputs are written; the window collapses to the single
    // point 0.3 because the blacks are equal.
    double ideal = -1, upper = -1, low = -1, high = -1;
    vd->GetIdealRange(&ideal, &upper, &low, &high);
    EXPECT_EQ(0.3, ideal);
    EXPECT_EQ(0.3, upper);
    EXPECT_EQ(0.3, low);
    EXPECT_EQ(0.3, high);
    EXPECT_TRUE(HasKey("Settings", "LCDBrightnessThresholdLow"));
    // Only the threshold chosen for the current spread is read, so the other key stays missing
    // until the spread exceeds 0.5.
    EXPECT_FALSE(HasKey("Settings", "LCDBrightnessThresholdHigh"));
    EXPECT_DOUBLE_EQ(0.5, GetProfileDouble("Settings", "LCDMinLightnessRange", -1));
    EXPECT_EQ(1, vd->IsLowRange()); // 0 >= 0

    vd->m_lightestBlack = 1.3; // r = 1 > 0.5: the high threshold
    // A stored 0 counts as no threshold: 40 is used and written back.
    WriteProfileDouble("Settings", "LCDBrightnessThresholdHigh", 0);
    vd->GetIdealRange(&ideal, &upper, &low, &high);
    EXPECT_DOUBLE_EQ(40.0, GetProfileDouble("Settings", "LCDBrightnessThresholdHigh", -1));
    EXPECT_DOUBLE_EQ(0.3, ideal);
    EXPECT_DOUBLE_EQ(1.3, upper);
    // The threshold is a percentage of the spread: 40 percent of 1.0 above 0.3 puts the centre at
    // 0.7, and the window runs from 0.54 to 0.86, inside both blacks.
    EXPECT_DOUBLE_EQ(0.3 + 0.4 - 0.16, low);
    EXPECT_DOUBLE_EQ(0.3 + 0.4 + 0.16, high);
    EXPECT_EQ(0, vd->IsLowRange());

    // Another display kind leaves the outputs alone.
    vd->m_viewDisplayType = 3;
    // The value 7 matches none of the results expected for the known kinds, so a write to an
    // output would show.
    double untouched[4] = {7, 7, 7, 7};
    vd->GetIdealRange(&untouched[0], &untouched[1], &untouched[2], &untouched[3]);
    vd->GetWhiteRange(&untouched[0], &untouched[1], &untouched[2], &untouched[3]);
    for (double v : untouched)
        EXPECT_EQ(7, v);
    EXPECT_EQ(0, vd->IsLowRange());
}

TEST_F(DisplayPreferences, WhiteRangeIsReadWithoutWritingBack)
{
    for (int type : {1, 2}) {
        vd->m_viewDisplayType = type;
        double a = 0, b = 0, c = 0, d = 0;
        vd->GetWhiteRange(&a, &b, &c, &d);
        // The first two outputs are the ends of the scale and the last two the window inside it,
        // 97 to 98.
        EXPECT_EQ(95.0, a);
        EXPECT_EQ(100.0, b);
        EXPECT_EQ(97.0, c);
        EXPECT_EQ(98.0, d);
    }
    EXPECT_FALSE(HasKey("Settings", "ViewWhiteRangeMinCRT"));
    // The loop left the display type at 2, so the LCD key is the one the next call reads.
    WriteProfileDouble("Settings", "ViewWhiteThresholdMaxLCD", 99.5);
    double a = 0, b = 0, c = 0, d = 0;
    vd->GetWhiteRange(&a, &b, &c, &d);
    EXPECT_EQ(99.5, d);
}

TEST_F(DisplayPreferences, LcdTuningValuesAndTheKeysWrittenBack)
{
    EXPECT_EQ(0xFFFFFFu, vd->GetLcdPureWhiteBright());
    // 95 percent of 255 is 242.25, which becomes 242, or F2, in each channel.
    EXPECT_EQ(0xF2F2F2u, vd->GetLcdAlmostWhiteBright());
    EXPECT_EQ(0xFFFFFFu, vd->GetLcdPureWhiteContrast());
    EXPECT_EQ(0xF2F2F2u, vd->GetLcdAlmostWhiteContrast());
    EXPECT_EQ(0.95, vd->GetLcdIdealLumRatioBright());
    EXPECT_EQ(2.0, vd->GetLcdIdealLumRatioRangeBright());
    EXPECT_EQ(0.95, vd->GetLcdIdealLumRatioContrast());
    EXPECT_EQ(2.0, vd->GetLcdIdealLumRatioRangeContrast());
    EXPECT_EQ(4.0, vd->GetLcdContrastStablePercent());
    EXPECT_EQ(1.0, vd->GetLcdBrightStablePercent());
    EXPECT_EQ(10, vd->GetLcdMinStableMeasureCount());
    EXPECT_EQ(500, vd->GetLcdMaxStableMeasureTimeout());
    // The getters above must have run first, since they put these keys in the store. The whites
    // are kept as percentages, not as the colours returned.
    const struct
    {
        const char* key;
        const char* written;
    } keys[] = {{"LCDPureWhiteBright", "100"},        {"LCDAlmostWhiteBright", "95"},
                {"LCDPureWhiteContrast", "100"},      {"LCDAlmostWhiteContrast", "95"},
                {"LCDIdealLumRatioBright", "0.95"},    {"LCDIdealLumRatioContrast", "0.95"},
                {"LCDIdealLumRatioRangeContrast", "2"}, {"LCDContrastStablePercent", "4"},
                {"LCDBrightStablePercent", "1"},       {"LCDMinStableMeasureCount", "10"},
                {"LCDMaxStableMeasureTimeout", "500"}};
    for (const auto& k : keys) {
        ASSERT_TRUE(HasKey("Preferences", k.key)) << k.key;
        double v = 0;
        // Compared as numbers, so the way the store formats its decimals does not matter.
        ASSERT_TRUE(GetProfileString("Preferences", k.key).ToCDouble(&v)) << k.key;
        EXPECT_DOUBLE_EQ(std::atof(k.written), v) << k.key;
    }
    // The one key left unwritten when missing.
    EXPECT_FALSE(HasKey("Preferences", "LCDIdealLumRatioRangeBright"));

    // Stored values are used; 50 percent is grey 128 (127.5 rounded up).
    WriteProfileInt("Preferences", "LCDPureWhiteBright", 50);
    EXPECT_EQ(0x808080u, vd->GetLcdPureWhiteBright());
    WriteProfileDouble("Preferences", "LCDBrightStablePercent", 2.5);
    // 2.5 has an exact binary form, so it comes back through the store unchanged and can be
    // compared for equality.
    EXPECT_EQ(2.5, vd->GetLcdBrightStablePercent());
    WriteProfileInt("Preferences", "LCDMinStableMeasureCount", -4);
    EXPECT_EQ(10, vd->GetLcdMinStableMeasureCount());
}

TEST_F(DisplayPreferences, UnreadableAndNegativeValuesGiveTheDefaults)
{
    // Every LCD tuning double with text that is no finite number, or a
    // negative one: the default, written back (the one unwritten key aside).
    const struct
    {
        const char* key;
        // A pointer to a member function lets one loop call every getter on the same document.
        double (CProofViewDoc::*get)();
        double fallback;
    } tuning[] = {{"LCDIdealLumRatioBright", &CProofViewDoc::GetLcdIdealLumRatioBright, 0.95},
                  {"LCDIdealLumRatioRangeBright", &CProofViewDoc::GetLcdIdealLumRatioRangeBright, 2.0},
                  {"LCDIdealLumRatioContrast", &CProofViewDoc::GetLcdIdealLumRatioContrast, 0.95},
                  {"LCDIdealLumRatioRangeContrast", &CProofViewDoc::GetLcdIdealLumRatioRangeContrast, 2.0},
                  {"LCDContrastStablePercent", &CProofViewDoc::GetLcdContrastStablePercent, 4.0},
                  {"LCDBrightStablePercent", &CProofViewDoc::GetLcdBrightStablePercent, 1.0}};
    for (const auto& t : tuning) {
        // 1e39 is finite in double precision but beyond the single-precision range, about 3.4e38,
        // so it counts as unreadable like the infinities.
        for (const char* text : {"nan", "inf", "-inf", "1e39", "-1e39", "lots", "-0.5", "-1"}) {
            // Each pass overwrites any default the previous call wrote back; without this only the
            // first text would be tested.
            WriteProfileString("Preferences", t.key, text);
            EXPECT_EQ(t.fallback, (vd->*t.get)()) << t.key << " = " << text;
        }
    }
    for (const char* text : {"nan", "-3", "1e39", "lots"}) {
        WriteProfileString("Preferences", "LCDMaxStableMeasureTimeout", text);
        // The integer settings get the same texts: a negative, an overflowing and a non-numeric
        // value must all end at the default.
        WriteProfileString("Preferences", "LCDMinStableMeasureCount", text);
        EXPECT_EQ(500, vd->GetLcdMaxStableMeasureTimeout()) << text;
        EXPECT_EQ(10, vd->GetLcdMinStableMeasureCount()) << text;
    }

    // The black windows with thresholds that are no number: their defaults,
    // and finite windows.
    for (const char* text : {"nan", "inf", "-inf", "1e39"}) {
        SCOPED_TRACE(text);
        for (const char* key : {"ViewThresholdCRT", "CRTMinLightnessRange", "LCDMinLightnessRange",
                                "LCDBrightnessThresholdHigh", "LCDBrightnessThresholdLow"})
            WriteProfileString("Settings", key, text);
        vd->m_darkestBlack = 0.5;
        vd->m_darkestBlackRange = 0.0;
        // The spread of 1.0 is above the LCD minimum of 0.5, so the high threshold is the one used
        // and later found repaired to 40.
        vd->m_lightestBlack = 1.5;
        for (int type : {1, 2}) {
            vd->m_viewDisplayType = type;
            double ideal = -1, upper = -1, low = -1, high = -1;
            vd->GetIdealRange(&ideal, &upper, &low, &high);
            for (double v : {ideal, upper, low, high})
                EXPECT_TRUE(std::isfinite(v)) << type;
            // With the blacks apart, both kinds must give a window of real width; equal blacks
            // would shrink the LCD one to a point.
            EXPECT_LT(low, high);
            // The answer is not checked; the call runs the low-range decision with the damaged
            // settings before the keys are read back below.
            vd->IsLowRange();
        }
        // The -1 passed here would come back if the key were missing, so a match with the default
        // proves it was written back.
        EXPECT_NEAR(0.04, GetProfileDouble("Settings", "ViewThresholdCRT", -1), 1e-6);
        EXPECT_NEAR(0.1, GetProfileDouble("Settings", "CRTMinLightnessRange", -1), 1e-6);
        EXPECT_NEAR(0.5, GetProfileDouble("Settings", "LCDMinLightnessRange", -1), 1e-6);
        EXPECT_NEAR(40.0, GetProfileDouble("Settings", "LCDBrightnessThresholdHigh", -1), 1e-6);
        // The white window is read without writing back: its defaults.
        vd->m_viewDisplayType = 2;
        for (const char* key : {"ViewWhiteRangeMinLCD", "ViewWhiteThresholdMaxLCD"})
            WriteProfileString("Settings", key, text);
        double a = 0, b = 0, c = 0, d = 0;
        vd->GetWhiteRange(&a, &b, &c, &d);
        EXPECT_EQ(95.0, a);
        EXPECT_EQ(98.0, d);
    }
}
