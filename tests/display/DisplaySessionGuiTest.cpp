// The display section of session files with and without the calibration
// readings, a stored patch list that does not match the profiler's, and the
// calibration ramp written as "ColorTable.txt".
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/ProfileOracles.h"

#include "core/SessionFile.h"
#include "tests/engine/SyntheticDisplay.h"
#include "tests/support/TestPaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

using disptest::DisplayDocTest;

namespace {

// The display section written to a file of its own, and read back (-1: the
// file did not open).
bool WriteSection(CProofViewDoc* vd, const std::filesystem::path& path)
{
    // The section's result is held in ok so that the file is closed before the function returns;
    // the tests read the text straight from disk afterwards. Anything but exactly 1 counts as a
    // failed write.
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText))
        return false;
    const int ok = vd->WriteViewData(f);
    f.Close();
    return ok == 1;
}

int ReadSection(CProofViewDoc* vd, const std::filesystem::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText))
        return -1;
    // The document's own result is passed on. The tests expect 1 when the whole section was taken
    // and 0 when some part was refused though the rest was read, so -1 stays distinct from both.
    return vd->ReadViewData(f);
}

// Fixture for the document without a measuring run: the readings come from a synthetic display and
// are stored directly, and the ramp goes to a simulated card the test can switch. The base
// TearDown takes the ramp backend out again.
class DisplaySession : public DisplayDocTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function leaves just that function. The wrapper ends
        // SetUp too, so nothing below runs on a null vd.
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        SetGammaRampBackend(card);
        dir = quarel::test::MakeTempDir("dispsession");
    }

    // Every primary patch read on a synthetic display.
    void MeasurePrimary()
    {
        synth::SyntheticDisplay screen;
        const int n = vd->GetPrimaryPatchCount();
        // The stored tags and the counts expected below rest on this number, so another patch set
        // stops the test here.
        ASSERT_EQ(33, n);
        for (int i = 0; i < n; ++i) {
            COLORREF c = 0;
            ASSERT_EQ(S_OK, vd->GetPrimaryPatchColor(i, &c));
            // COLORREF keeps red in the lowest byte, then green, then blue: 0x0000FF80 gives 128,
            // 255, 0.
            const auto r = screen.Measure(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
            ASSERT_EQ(S_OK, vd->StorePrimaryReading(i, _viewReading{r.Y, r.x, r.y}));
        }
    }
    bool Write(const std::filesystem::path& path) { return WriteSection(vd, path); }
    int Read(const std::filesystem::path& path) { return ReadSection(vd, path); }
    // How many primary patches hold a reading.
    int ReadingsInSet()
    {
        int n = 0;
        for (int i = 0; i < vd->GetPrimaryPatchCount(); ++i) {
            CmsPtr<IDisplayPatch> patch;
            if (SUCCEEDED(vd->GetPrimaryPatch(i, patch.Out()))) {
                ColorValue v{};
                // SUCCEEDED adds 1 or 0. A patch without a reading fails the call and is not
                // counted.
                n += SUCCEEDED(patch->GetMeasuredColor(&v));
            }
        }
        return n;
    }
    static std::string Text(const std::filesystem::path& path) { return quarel::test::ReadWholeFile(path); }

    // The fixture keeps its own reference, so a test can change the card's behaviour while it is
    // installed as the backend.
    std::shared_ptr<CSimulatedRampBackend> card = std::make_shared<CSimulatedRampBackend>();
    std::filesystem::path dir;
};

} // namespace

TEST_F(DisplaySession, RoundTripWithoutCalibration)
{
    vd->m_viewDisplayType = 2;
    vd->m_viewDeviceSelection = 4;
    // This and the other luminances set here are exact binary fractions with few decimals, so they
    // can be compared with EXPECT_EQ after a trip through text.
    vd->m_darkestBlack = 0.125;
    vd->m_lightestBlack = 0.5;
    vd->m_workflowBranch = 3;
    // The space and the quotes check that a string value comes back whole, with its special
    // characters.
    vd->m_customGammaFile = "/home/u/my \"curve\".txt";
    vd->m_lastSavedProfileName = "/home/u/display.icc";
    vd->m_profileCreated = 1;
    vd->m_targetWhite.SetCustomXY(0.3050, 0.3150, 1);
    vd->m_measuredWhite.SetCustomXY(0.3130, 0.3300, 1);
    vd->m_desiredWhiteLuminance = 87.5;
    vd->m_lcdMaxClip = 1;
    vd->m_lastBrightWhite = 33.25;
    const auto path = dir / "plain.psn";
    ASSERT_TRUE(Write(path));
    const std::string text = Text(path);
    // The calibrated flag is 0 in this test, and the patch lines are written with a calibration,
    // so no count may appear.
    EXPECT_EQ(std::string::npos, text.find("viewPatchCount"));
    // The layout of an entry: the tag on one line, the value on the next after a space, both ended
    // by CR LF. The text edits in the tests below depend on it.
    EXPECT_NE(std::string::npos, text.find("bMonitorCalibrated\r\n 0\r\n"));
    // The order of the entries is part of the format. If the left tag were missing, find would
    // give npos, the largest value, and the comparison would fail as well.
    EXPECT_LT(text.find("viewDisplayType"), text.find("bMonitorCalibrated"));
    EXPECT_LT(text.find("nWhitePatchIndex"), text.find("dLastBrightWhite"));

    const WhitePointTarget target = vd->m_targetWhite, measured = vd->m_measuredWhite;
    // Replaces the values set above with those of the preferences, so that the matches after the
    // read come from the file and not from what was left in memory.
    ASSERT_EQ(1, vd->LoadPreferences());
    // Cleared by hand, so that the comparison with the saved copy tests what the read puts here.
    vd->m_measuredWhite = WhitePointTarget();
    ASSERT_EQ(1, Read(path));
    EXPECT_EQ(2, vd->m_viewDisplayType);
    EXPECT_EQ(4, vd->m_viewDeviceSelection);
    EXPECT_EQ(0.125, vd->m_darkestBlack);
    EXPECT_EQ(0.5, vd->m_lightestBlack);
    EXPECT_EQ(3, vd->m_workflowBranch);
    EXPECT_EQ("/home/u/my \"curve\".txt", vd->m_customGammaFile);
    EXPECT_EQ("/home/u/display.icc", vd->m_lastSavedProfileName);
    EXPECT_EQ(1, vd->m_profileCreated);
    EXPECT_TRUE(vd->m_targetWhite == target);
    EXPECT_TRUE(vd->m_measuredWhite == measured);
    EXPECT_EQ(87.5, vd->m_desiredWhiteLuminance);
    EXPECT_EQ(1, vd->m_lcdMaxClip);
    EXPECT_EQ(33.25, vd->m_lastBrightWhite);
    EXPECT_EQ(0, vd->m_monitorCalibrated);
    EXPECT_EQ(0, ReadingsInSet());
}

// A number that is not finite would pass every range check of the pages:
// it is not read, the value before it stays, and the read says so.
TEST_F(DisplaySession, NumbersThatAreNotFiniteAreNotRead)
{
    vd->m_lastContrast = 53;
    vd->m_desiredWhiteLuminance = 120;
    vd->m_targetWhite.SetCustomXY(0.3050, 0.3150, 1);
    const auto path = dir / "numbers.psn";
    ASSERT_TRUE(Write(path));
    std::string text = Text(path);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"viewLastContrast\r\n 53", "viewLastContrast\r\n nan"},
                                   {"dDesiredWhiteLuminance\r\n 120", "dDesiredWhiteLuminance\r\n -inf"},
                                   {"WhitePtCIEx\r\n 0.305", "WhitePtCIEx\r\n inf"}}) {
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. Binary mode keeps the CR LF pairs as they stand.
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(1, vd->LoadPreferences());
    EXPECT_EQ(0, Read(path));
    // The value before the read is the one LoadPreferences set, -1, not the 53 from the start of
    // the test. The same holds for 100 against 120 below.
    EXPECT_EQ(-1.0, vd->m_lastContrast);
    EXPECT_EQ(100.0, vd->m_desiredWhiteLuminance);
    EXPECT_TRUE(std::isfinite(vd->m_targetWhite.CIEx));
    EXPECT_TRUE(std::isfinite(vd->m_targetWhite.CIEy));
}

TEST_F(DisplaySession, RoundTripWithCalibrationReadings)
{
    ASSERT_NO_FATAL_FAILURE(MeasurePrimary());
    // Set by hand, without computing a calibration: this flag is what makes the section carry the
    // patches and their readings.
    vd->m_monitorCalibrated = 1;
    const auto path = dir / "calibrated.psn";
    ASSERT_TRUE(Write(path));
    const std::string text = Text(path);
    EXPECT_NE(std::string::npos, text.find("viewPatchCount\r\n 33\r\n"));
    // Tags count from 0, so 32 is the last of the 33 patches.
    EXPECT_NE(std::string::npos, text.find("viewPatches32"));
    EXPECT_NE(std::string::npos, text.find("viewMeasure32"));

    ASSERT_EQ(1, vd->LoadPreferences());
    // Shows that the readings are gone before the read, so the 33 counted afterwards come from the
    // file.
    EXPECT_EQ(0, ReadingsInSet());
    ASSERT_EQ(1, Read(path));
    EXPECT_EQ(1, vd->m_monitorCalibrated);
    EXPECT_EQ(33, ReadingsInSet());
    // The restored readings calibrate at once.
    std::uint16_t ramp[768];
    ICmsDisplayProfile* profiler = nullptr;
    ASSERT_EQ(S_OK, vd->GetDisplayProfiler(&profiler));
    // ComputeCalibration is not called in this test, so the ramp has to follow from the restored
    // readings alone.
    EXPECT_EQ(S_OK, profiler->GetCalibrationRamp(ramp, 768));
}

TEST_F(DisplaySession, StoredPatchesThatDoNotMatchAreNotUsed)
{
    ASSERT_NO_FATAL_FAILURE(MeasurePrimary());
    vd->m_monitorCalibrated = 1;
    const auto path = dir / "calibrated.psn";
    ASSERT_TRUE(Write(path));
    // A patch list of another set: patch 3 shows patch 4's colour.
    std::string text = Text(path);
    // Gives the start and length of a tag's value line, leading space included. The tag with its
    // two line ends is tag.size() + 4 long: for "viewPatches4" the value starts 12 + 4 = 16
    // characters after the match. The line ends on both sides keep "viewPatches3" from matching
    // "viewPatches32".
    auto valueOf = [&text](const std::string& tag) {
        const std::size_t at = text.find("\r\n" + tag + "\r\n") + tag.size() + 4;
        return std::make_pair(at, text.find("\r\n", at) - at);
    };
    const auto [at4, len4] = valueOf("viewPatches4");
    const std::string value4 = text.substr(at4, len4);
    const auto [at3, len3] = valueOf("viewPatches3");
    // With equal values the replacement would change nothing and the file would still match.
    ASSERT_NE(value4, text.substr(at3, len3));
    text.replace(at3, len3, value4);
    const auto mismatched = dir / "mismatched.psn";
    std::ofstream(mismatched, std::ios::binary) << text;

    // A different count is refused the same way.
    std::string counted = Text(path);
    // Just the number is changed; the 33 patch entries after it stay as written.
    const std::string count = "viewPatchCount\r\n 33\r\n";
    const std::size_t c = counted.find(count);
    ASSERT_NE(std::string::npos, c);
    counted.replace(c, count.size(), "viewPatchCount\r\n 34\r\n");
    const auto miscounted = dir / "miscounted.psn";
    std::ofstream(miscounted, std::ios::binary) << counted;

    for (const auto& file : {mismatched, miscounted}) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_EQ(1, vd->LoadPreferences());
        vd->m_viewDisplayType = 1;
        EXPECT_EQ(0, Read(file));
        // The file still says the monitor is calibrated. The flag is dropped together with the
        // refused patches, since it would otherwise stand without readings behind it.
        EXPECT_EQ(0, vd->m_monitorCalibrated);
        EXPECT_EQ(0, ReadingsInSet());
        // Everything after the patches is still read.
        EXPECT_EQ(1, vd->m_workflowBranch);
        EXPECT_DOUBLE_EQ(0.6, vd->m_desiredBlackLuminance);
    }
}

TEST_F(DisplaySession, ColorTableHoldsTheRampWhenTheCardTakesIt)
{
    const std::filesystem::path pref = dir / "pref";
    std::filesystem::create_directories(pref);
    // The lambda holds its own copy of the path, so the provider does not depend on the local
    // variable.
    SetPreferencePathProvider([pref] { return wxString::FromUTF8((pref.string() + "/").c_str()); });
    ASSERT_NO_FATAL_FAILURE(MeasurePrimary());
    // The ramp exists before the card is tried, so the file missing below is due to the card and
    // not to a missing calibration.
    ASSERT_EQ(1, vd->ComputeCalibration());

    // Not settable: nothing written, success.
    card->SetRefuseWrites(true);
    // Whether the ramp can be set is asked after InitMonitorGamma, so it is run again after each
    // change of the card's behaviour.
    vd->InitMonitorGamma();
    ASSERT_EQ(0, vd->CanSetGammaRamp());
    // A result of 1 therefore does not mean that the file exists.
    EXPECT_EQ(1, vd->WriteGammaTableFile());
    EXPECT_FALSE(std::filesystem::exists(pref / "ColorTable.txt"));

    card->SetRefuseWrites(false);
    ASSERT_EQ(1, vd->InitMonitorGamma());
    ASSERT_EQ(1, vd->WriteGammaTableFile());
    const std::string text = Text(pref / "ColorTable.txt");
    std::uint16_t ramp[768];
    ICmsDisplayProfile* profiler = nullptr;
    ASSERT_EQ(S_OK, vd->GetDisplayProfiler(&profiler));
    ASSERT_EQ(S_OK, profiler->GetCalibrationRamp(ramp, 768));
    std::string expected;
    // The ramp holds three channels of 256 entries one after the other, and line i takes entry i
    // of each: the last line shows ramp[255], ramp[511] and ramp[767]. A 16-bit value has at most
    // five digits, so a line is 19 bytes with its line end and the whole table 256 * 19 = 4864.
    for (int i = 0; i < 256; ++i)
        expected += wxString::Format("%5d %5d %5d\r\n", ramp[i], ramp[256 + i], ramp[512 + i]).ToStdString();
    EXPECT_EQ(expected, text);
    SetPreferencePathProvider(nullptr);
}

// ---- the readings a build needs --------------------------------------------------

namespace {

// A run on the virtual display read by the simulated colorimeter: both
// sets, the calibration, white and black through it; profiles built from it.
class DisplaySessionRebuild : public disptest::VirtualDisplayTest
{
protected:
    DisplaySessionRebuild() : VirtualDisplayTest("dispsessionbuild") {}

    // Can be called again within a test: StartWith leaves a sensor that is already open as it is,
    // and MeasurePatches clears the calibrated flag before it starts.
    void MeasureRun(bool tableBased)
    {
        ASSERT_NO_FATAL_FAILURE(StartWith(VirtualDisplayModel::Lcd()));
        // The targets go in before the patches are measured, because MeasurePatches computes the
        // calibration on the way. They are the ones StartSimulatedLcd uses.
        vd->m_targetWhite.SelectFixed(2);
        ASSERT_EQ(S_OK, vd->SetGammaSelection(139));
        ASSERT_NO_FATAL_FAILURE(disptest::MeasurePatches(vd, tableBased));
    }
    // The matrix and the table profile of what the profiler holds now.
    std::array<std::filesystem::path, 2> BuildBoth(const std::string& stem)
    {
        std::array<std::filesystem::path, 2> paths;
        // Index 0 is the matrix profile and 1 the table profile. BuildAndSave picks the build from
        // m_tableBasedProfile, which is left at 1 afterwards. An empty path marks a build that
        // failed.
        for (int table = 0; table < 2; ++table) {
            vd->m_tableBasedProfile = table;
            paths[std::size_t(table)] = BuildAndSave(stem + (table ? "-table" : "-matrix"), 0x04000000, 40.0);
        }
        return paths;
    }
    bool Write(const std::filesystem::path& path) { return WriteSection(vd, path); }
    int Read(const std::filesystem::path& path) { return ReadSection(vd, path); }
    // Patches of a set that hold a reading.
    int Readings(bool secondary)
    {
        int n = 0;
        const int count = secondary ? vd->GetSecondaryPatchCount() : vd->GetPrimaryPatchCount();
        for (int i = 0; i < count; ++i) {
            CmsPtr<IDisplayPatch> patch;
            ColorValue v{};
            if (SUCCEEDED(secondary ? vd->GetSecondaryPatch(i, patch.Out()) : vd->GetPrimaryPatch(i, patch.Out())))
                n += SUCCEEDED(patch->GetMeasuredColor(&v));
        }
        return n;
    }
    std::pair<double, double> Luminances()
    {
        // The document reports unknown luminances as -1, so starting at -2 tells that answer from
        // values the call did not touch.
        double white = -2, black = -2;
        EXPECT_EQ(1, vd->GetWhiteBlackLuminance(&white, &black));
        return {white, black};
    }
    static std::string Text(const std::filesystem::path& path) { return quarel::test::ReadWholeFile(path); }
    // The value line after a tag, replaced.
    static void ReplaceValue(std::string& text, const std::string& tag, const std::string& value)
    {
        // The whole value line is replaced, so the new value has to bring its own leading space,
        // as in " 65". The assertion stops before npos could be used as a position.
        const std::size_t at = text.find("\r\n" + tag + "\r\n");
        ASSERT_NE(std::string::npos, at) << tag;
        const std::size_t from = at + tag.size() + 4;
        text.replace(from, text.find("\r\n", from) - from, value);
    }
    static std::string ValueOf(const std::string& text, const std::string& tag)
    {
        // The result keeps the leading space, as in " 64". A missing tag gives an empty string,
        // which the tests use to show that an entry was not written.
        const std::size_t at = text.find("\r\n" + tag + "\r\n");
        if (at == std::string::npos)
            return {};
        const std::size_t from = at + tag.size() + 4;
        return text.substr(from, text.find("\r\n", from) - from);
    }
};

} // namespace

// Saved after a run with both sets and reopened in a fresh run: both
// profiles come out as before, and the luminances read are known again.
TEST_F(DisplaySessionRebuild, ReopenedRunRebuildsBothProfilesAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(MeasureRun(true));
    const auto luminances = Luminances();
    // Unknown luminances would both be -1 and fail here, so the comparison after reopening is
    // between real readings.
    ASSERT_GT(luminances.first, luminances.second);
    const auto before = BuildBoth("before");
    ASSERT_FALSE(before[0].empty() || before[1].empty());
    const auto path = m_folder / "run.psn";
    ASSERT_TRUE(Write(path));
    const std::string text = Text(path);
    EXPECT_EQ(" 64", ValueOf(text, "viewSecondaryCount"));
    EXPECT_FALSE(ValueOf(text, "viewSecondaryMeasure63").empty());
    EXPECT_FALSE(ValueOf(text, "viewWhiteReading").empty());
    EXPECT_FALSE(ValueOf(text, "viewBlackReading").empty());

    ASSERT_EQ(1, vd->LoadPreferences()); // a new run: nothing measured
    EXPECT_EQ(0, Readings(true));
    EXPECT_EQ(-1.0, Luminances().first);
    ASSERT_EQ(1, Read(path));
    EXPECT_EQ(1, vd->m_monitorCalibrated);
    EXPECT_EQ(33, Readings(false));
    EXPECT_EQ(64, Readings(true));
    // Readings keep six decimals and float precision in a session.
    EXPECT_NEAR(luminances.first, Luminances().first, 1e-6 + 1e-6 * luminances.first);
    // The fixed part allows for rounding to six decimals, the relative part for float precision:
    // at a luminance of 100 the difference may be 0.000001 + 0.0001 = 0.000101.
    EXPECT_NEAR(luminances.second, Luminances().second, 1e-6 + 1e-6 * luminances.second);
    // Nothing is measured between the read and this build, so the profiler works from what the
    // session restored.
    const auto after = BuildBoth("after");
    ASSERT_FALSE(after[0].empty() || after[1].empty());
    for (int k = 0; k < 2; ++k)
        disptest::ExpectSameProfiles(before[std::size_t(k)], after[std::size_t(k)]);

    // A run of the standard set alone keeps no secondary readings.
    ASSERT_EQ(1, vd->LoadPreferences());
    // Without the table the secondary stage is skipped, but white and black are still read through
    // the calibration. That is why the file has a white reading and no secondary count.
    ASSERT_NO_FATAL_FAILURE(MeasureRun(false));
    const auto standard = m_folder / "standard.psn";
    ASSERT_TRUE(Write(standard));
    EXPECT_TRUE(ValueOf(Text(standard), "viewSecondaryCount").empty());
    EXPECT_FALSE(ValueOf(Text(standard), "viewWhiteReading").empty());
}

// A session the program wrote before it kept the secondary set and the
// white and black readings: the primary readings and the calibration come
// back, the luminances stay unknown, the matrix profile builds and the table
// profile asks for the secondary set.
TEST_F(DisplaySessionRebuild, OlderSessionStillOpens)
{
    const std::filesystem::path older =
        quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "tests/display/data/older-display-session.psn";
    ASSERT_TRUE(std::filesystem::exists(older));
    // The entries this file lacks are not damage: the read still returns 1, unlike the damaged
    // entries in the next test.
    ASSERT_EQ(1, Read(older));
    EXPECT_EQ(1, vd->m_monitorCalibrated);
    EXPECT_EQ(33, Readings(false));
    EXPECT_EQ(0, Readings(true));
    EXPECT_EQ(-1.0, Luminances().first);
    EXPECT_EQ(-1.0, Luminances().second);
    std::uint16_t ramp[768];
    ICmsDisplayProfile* profiler = nullptr;
    ASSERT_EQ(S_OK, vd->GetDisplayProfiler(&profiler));
    EXPECT_EQ(S_OK, profiler->GetCalibrationRamp(ramp, 768));
    vd->m_tableBasedProfile = 0;
    EXPECT_FALSE(BuildAndSave("older-matrix", 0x04000000, 100.0).empty());
    ICmsProfileFile* file = nullptr;
    ASSERT_EQ(S_OK, program.Shell().GetCmsInterface(&file));
    CmsPtr<ICmsEditableProfile> none;
    // Called directly, because BuildAndSave expects the build to succeed. The large build needs
    // the secondary readings, so it has to refuse and leave its reason in CmsLastError.
    EXPECT_EQ(E_INVALIDARG, file->BuildLargeDisplayProfile(profiler, 0, none.Out()));
    EXPECT_EQ("64 of the 64 secondary patches have no reading", CmsLastError());
}

// Damaged parts of what was added are not used: nothing of a damaged part
// goes into the profiler, the rest is read, the read reports the damage.
TEST_F(DisplaySessionRebuild, DamagedBuildReadingsAreNotUsed)
{
    ASSERT_NO_FATAL_FAILURE(MeasureRun(true));
    const auto path = m_folder / "run.psn";
    ASSERT_TRUE(Write(path));
    const std::string saved = Text(path);
    struct Case
    {
        const char* name;
        const char* tag;
        // The new value line with its leading space. In a reading the first number is its kind and
        // the second the luminance, so " 10 900 0.31 0.33" is a black of 900.
        std::string value;
        // What must survive the damage. The secondary set and the white and black pair are judged
        // apart: in each case one is lost and the other kept.
        bool secondaryKept, luminancesKept;
    } cases[] = {
        {"a secondary set of another size", "viewSecondaryCount", " 65", false, true},
        {"a secondary patch of another colour", "viewSecondaryPatches5", ValueOf(saved, "viewSecondaryPatches6"),
         false, true},
        {"an unreadable secondary reading", "viewSecondaryMeasure63", " 10 0.2 x", false, true},
        {"a secondary reading of another kind", "viewSecondaryMeasure7", " 0 1 2 3", false, true},
        {"a black brighter than the white", "viewBlackReading", " 10 900 0.31 0.33", true, false},
        {"a white that is no number", "viewWhiteReading", " 10 nan 0.31 0.33", true, false},
        {"a white without its black", "viewBlackReading", " 10 0.1", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from the undamaged text, so a file holds exactly one changed entry.
        std::string text = saved;
        ASSERT_NO_FATAL_FAILURE(ReplaceValue(text, k.tag, k.value));
        const auto damaged = m_folder / "damaged.psn";
        std::ofstream(damaged, std::ios::binary) << text;
        // Drops the readings of the case before; otherwise kept readings could be left over from
        // it.
        ASSERT_EQ(1, vd->LoadPreferences());
        EXPECT_EQ(0, Read(damaged));
        // Damage to the added parts does not cost the calibration, unlike a primary patch list
        // that does not match.
        EXPECT_EQ(1, vd->m_monitorCalibrated);
        EXPECT_EQ(33, Readings(false));
        // The secondary set is taken whole or not at all: one bad patch leaves 0 readings, not 63.
        EXPECT_EQ(k.secondaryKept ? 64 : 0, Readings(true));
        // Unknown is -1, so the test for >= 0 tells whether the pair was kept. The white is looked
        // at even where the black was damaged, because neither is used without the other.
        EXPECT_EQ(k.luminancesKept, Luminances().first >= 0);
    }
}
