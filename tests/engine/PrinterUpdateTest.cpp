// The evaluation object of printer profiles: settings read back from 'DEVS',
// updates, re-linearisation and the stored linearisation; foreign and
// damaged profiles.

#include "engine/CmsDevsTag.h"
#include "engine/CmsLinearization.h"
#include "tests/engine/PrinterBuildFixture.h"
#include "tests/support/TestPaths.h"

#include <random>

using namespace printertest;
using enginetest::TaskPtr;

namespace {

// Drives a printer profile through its life after the first build: settings are read back, changed
// or re-linearised, the tables are rebuilt, and the saved result is judged by the colours it
// gives. OpenLinearised copies a ready-made profile into the test's own folder, and Evaluation
// opens it in a fresh engine session and returns the object that the tests query for settings,
// printer and gamut interfaces. The order matters: UpdateProfile or RelinearizeProfile first, then
// CreateUpdatedProfile, then Save, because the comparisons read files. m_instance and m_file hold
// the session of the latest Evaluation call.
class PrinterUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes that run side by side in separate
        // folders, so neither deletes the other's files. current_test_info() is null outside a
        // running test, so this has to run from within one.
        m_dir = fs::temp_directory_path() /
                ("quarel-update-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed delete from throwing out of TearDown; the result
        // is ignored on purpose, as leftovers do not decide the test.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // A linearised CMYK profile of the synthetic printer (LinearisedOptions),
    // made once at build time by fixtures/MakeLinkDestination.cpp: each test
    // is a process of its own and would otherwise fit the same printer
    // again. Copied here and opened.
    CmsPtr<ICmsUnknown> OpenLinearised(fs::path* path)
    {
        const fs::path made = quarel::test::InBuildFolder(QUAREL_LINK_DESTINATION_DIR) / "linearised.icc";
        *path = m_dir / "original.icc";
        // copy_file without options refuses to overwrite, so a second call within one test would
        // report an error here. The caller's path is set before the copy and holds the target name
        // even when the copy fails.
        std::error_code ec;
        fs::copy_file(made, *path, ec);
        // EXPECT and not ASSERT, because an ASSERT macro can only return from a void function.
        EXPECT_FALSE(ec) << made << ": " << ec.message();
        return Evaluation(*path);
    }

    // Each call replaces m_instance and m_file, so whatever a test queries from them later belongs
    // to the profile opened last. The result is empty on failure; callers test it before use.
    CmsPtr<ICmsUnknown> Evaluation(const fs::path& path)
    {
        // NewSession also hands out the instance, so that the loader queried next comes from the
        // same instance as m_file and the profile it opens can be passed to GetProfileModel.
        m_file = NewSession(&m_instance);
        auto loader = Query<ICmsProfile>(m_instance.Get(), IID_ICmsProfile);
        auto profile = enginetest::Open(loader.Get(), path);
        CmsPtr<ICmsUnknown> eval;
        EXPECT_EQ(S_OK, m_file->GetProfileModel(profile.Get(), 0, eval.Out()));
        return eval;
    }

    // Takes the name without extension: "same" becomes same.icc in the test's folder. The path
    // comes back even if saving failed, and the comparison that reads the file then fails as well.
    fs::path Save(ICmsEditableProfile* p, const std::string& name)
    {
        const fs::path path = m_dir / (name + ".icc");
        auto persist = Query<ICmsPersistFile>(p, IID_ICmsPersistFile);
        EXPECT_EQ(S_OK, persist->Save(enginetest::U16(path).c_str(), TRUE));
        return path;
    }

    fs::path m_dir;
    CmsPtr<ICmsUnknown> m_instance;
    CmsPtr<ICmsProfileFile> m_file;
};

// Largest colour difference between two profiles' A2B1 and their B2A1
// outputs (taken to Lab through the first profile's A2B1).
double TableDifference(const fs::path& a, const fs::path& b)
{
    // The fixed seed gives both profiles, and repeated runs, the same 2000 colours, so a
    // difference comes from the tables and not from the sampling.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> dev, lab;
    // C, M and Y stay below 0.7 and K below 1, so the total is at most 3 x 0.7 + 1 = 3.1, under
    // the 3.2 (320 %) ink limit of the fixture profile.
    for (int i = 0; i < 2000; ++i)
        for (int k = 0; k < 4; ++k)
            dev.push_back(u(rng) * (k == 3 ? 1.0 : 0.7));
    std::vector<double> la, lb;
    ToLab(a, 4, false, 1, dev, &la);
    ToLab(b, 4, false, 1, dev, &lb);
    double worst = 0;
    for (std::size_t i = 0; i < la.size() / 3; ++i)
        worst = std::max(worst, cms::DeltaE76(&la[i * 3], &lb[i * 3]));
    // Both inverse tables get the same Lab values, la. Their inks are compared as colours through
    // one forward table and not as numbers, so two ink mixes that look alike do not count as a
    // difference.
    std::vector<double> da, db, ba, bb;
    ToDevice(a, 4, false, 1, la, &da);
    ToDevice(b, 4, false, 1, la, &db);
    ToLab(a, 4, false, 1, da, &ba);
    ToLab(a, 4, false, 1, db, &bb);
    // worst carries on from the forward comparison, so the result is the larger of the two maxima.
    for (std::size_t i = 0; i < ba.size() / 3; ++i)
        worst = std::max(worst, cms::DeltaE76(&ba[i * 3], &bb[i * 3]));
    return worst;
}

// Works on one evaluation object throughout: the ink interface comes from its settings, and a
// limit set there is what the next UpdateProfile builds with.
TEST_F(PrinterUpdateTest, SettingsReadBackAndUpdatesRebuildTheProfile)
{
    // Built with LinearisedOptions: ink limit 320, black limit 95, black
    // generation 4, contrast 60, intent 2, tables of 9, 11 steps.
    fs::path original;
    auto eval = OpenLinearised(&original);
    ASSERT_TRUE(eval);

    // The settings as built, read back as the document's reader does.
    auto settings = Query<ICmsPrinterSettings>(eval.Get(), IID_ICmsPrinterSettings);
    ASSERT_TRUE(settings) << CmsLastError();
    auto ink = Query<ICmsInkParams>(settings.Get(), IID_ICmsInkParams);
    auto build = Query<ICmsBuildParams>(settings.Get(), IID_ICmsBuildParams);
    ASSERT_TRUE(ink && build);
    double v = 0;
    EXPECT_EQ(S_OK, ink->GetInkLimit(&v));
    EXPECT_EQ(320.0, v);
    EXPECT_EQ(S_OK, ink->GetChannelLimit(3, &v));
    EXPECT_EQ(95.0, v);
    std::int32_t sel = 0, count = 0;
    double* pts = nullptr;
    // The points are not compared, but the array belongs to the caller and has to be freed.
    EXPECT_EQ(S_OK, ink->GetBlackGeneration(&sel, &count, &pts));
    CmsTaskFree(pts);
    EXPECT_EQ(4, sel);
    EXPECT_EQ(S_OK, build->GetContrast(&v));
    EXPECT_EQ(60.0, v);
    std::int32_t i = 0;
    EXPECT_EQ(S_OK, build->GetIntent(&i));
    EXPECT_EQ(2, i);
    EXPECT_EQ(S_OK, build->GetTableSize(&i));
    EXPECT_EQ(9, i);
    PrinterSettingsRecord record{};
    ASSERT_EQ(S_OK, settings->GetSettings(&record));
    // The record keeps the limit as a fraction, 3.2, where GetInkLimit answers in percent, 320.
    // 3.2 has no exact binary form, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(3.2, record.targetInkLimit);
    EXPECT_EQ(11, record.linearSteps);

    // Unchanged settings give the same tables.
    auto printer = Query<ICmsPrinterProfile>(eval.Get(), IID_ICmsPrinterProfile);
    ASSERT_TRUE(printer);
    CmsPtr<ICmsEditableProfile> none;
    EXPECT_EQ(E_FAIL, printer->CreateUpdatedProfile(0, none.Out())); // nothing updated yet
    ProfileAccuracyStats stats{};
    stats.cbSize = 96;
    // This is what makes CreateUpdatedProfile work: the same call failed a moment ago, before any
    // update. A caller that wants no statistics passes null, as done for the second update.
    ASSERT_EQ(S_OK, printer->UpdateProfile(&stats)) << CmsLastError();
    CmsPtr<ICmsEditableProfile> same;
    ASSERT_EQ(S_OK, printer->CreateUpdatedProfile(0, same.Out()));
    const fs::path samePath = Save(same.Get(), "same");
    // Sameness is judged by colour and not by bytes: the rebuilt tables may differ by up to 0.1
    // Delta E.
    EXPECT_LE(TableDifference(original, samePath), 0.1);
    EXPECT_TRUE(std::isfinite(stats.value[11]));

    // A lower ink limit: the total ink drops to it.
    ASSERT_EQ(S_OK, ink->SetInkLimit(260));
    ASSERT_EQ(S_OK, printer->UpdateProfile(nullptr));
    CmsPtr<ICmsEditableProfile> lower;
    ASSERT_EQ(S_OK, printer->CreateUpdatedProfile(0, lower.Out()));
    const fs::path lowerPath = Save(lower.Get(), "lower");
    LcmsProfile before(original), after(lowerPath);
    // cmsDetectTAC estimates the total ink in percent. The original has to lie clearly above 260,
    // or the check on the new profile would pass without any change.
    EXPECT_GT(cmsDetectTAC(before.h), 290.0);
    // One percent of slack over the limit of 260 for table rounding; the lower bound of 240 below
    // shows that the ink was limited and not simply lost.
    EXPECT_LE(cmsDetectTAC(after.h), 261.0);
    EXPECT_GT(cmsDetectTAC(after.h), 240.0);
}

// One target object serves both rounds. RelinearizeProfile takes no target argument, so it works
// from the readings stored in the patches that GetRelinearizationTarget handed out.
TEST_F(PrinterUpdateTest, RelinearisationFollowsTheNewReadings)
{
    fs::path original;
    auto eval = OpenLinearised(&original);
    auto printer = Query<ICmsPrinterProfile>(eval.Get(), IID_ICmsPrinterProfile);
    ASSERT_TRUE(printer);

    // The stored linearisation: 4 x 11 points, cumulative values from 0
    // that never fall.
    CmsPtr<ICmsUnknown> curves;
    ASSERT_EQ(S_OK, printer->GetLinearizationCurves(curves.Out()));
    auto lc = Query<ICmsLinearizationCurves>(curves.Get(), IID_ICmsLinearizationCurves);
    ASSERT_TRUE(lc);
    CmsPtr<ICmsUnknown> dataObject;
    ASSERT_EQ(S_OK, lc->GetCurveData(1, dataObject.Out()));
    // The refused call gets curves as its output; nothing reads curves afterwards, since lc
    // already holds the interface in use.
    EXPECT_EQ(E_INVALIDARG, lc->GetCurveData(2, curves.Out()));
    auto data = Query<ICmsCurveData>(dataObject.Get(), IID_ICmsCurveData);
    ASSERT_TRUE(data);
    std::int32_t total = 0;
    ASSERT_EQ(S_OK, data->GetCount(&total));
    ASSERT_EQ(44, total);
    for (int ch = 0; ch < 4; ++ch) {
        std::int32_t n = 0;
        double* values = nullptr;
        // The values lie channel after channel, 11 apiece, so channel 2 is read from index 22 to
        // 32.
        ASSERT_EQ(S_OK, data->GetValues(ch * 11, 11, &n, &values));
        // Takes ownership before the next ASSERT, which could leave the test early and leak the
        // array.
        TaskPtr<double> hold(values);
        ASSERT_EQ(11, n);
        EXPECT_EQ(0.0, values[0]);
        for (int j = 1; j < 11; ++j)
            EXPECT_GE(values[j], values[j - 1]);
    }

    // Re-linearised with the readings stored: nothing changes.
    EXPECT_EQ(E_FAIL, printer->RelinearizeProfile(0, 0)); // not measured yet
    EXPECT_EQ(E_POINTER, printer->GetRelinearizationTarget(11, nullptr));
    CmsPtr<ICmsPatchSet> target;
    // Step counts of 4 and 42 are refused and 11 is accepted; the exact limits are not pinned down
    // here.
    EXPECT_EQ(E_INVALIDARG, printer->GetRelinearizationTarget(4, target.Out()));
    EXPECT_EQ(E_INVALIDARG, printer->GetRelinearizationTarget(42, target.Out()));
    ASSERT_EQ(S_OK, printer->GetRelinearizationTarget(11, target.Out()));
    // Reading k goes to patch k, so both lists must share one order, channel by channel: k = 13 is
    // channel 1, step 2. With another order the readings would no longer match the stored ones and
    // the tables would change.
    for (std::int32_t k = 0; k < 44; ++k) {
        double lab[3];
        ASSERT_EQ(S_OK, data->GetLab(k, lab));
        CmsPtr<ICmsPatch> patch;
        ASSERT_EQ(S_OK, target->GetPatch(k, patch.Out()));
        ASSERT_EQ(S_OK, patch->SetMeasuredLab(lab));
    }
    ASSERT_EQ(S_OK, printer->RelinearizeProfile(0, 0)) << CmsLastError();
    CmsPtr<ICmsEditableProfile> same;
    ASSERT_EQ(S_OK, printer->CreateUpdatedProfile(0, same.Out()));
    EXPECT_LE(TableDifference(original, Save(same.Get(), "same")), 0.1);

    // Cyan lost 10 % of its density: mid-tone cyans get more cyan.
    SyntheticPrinter weaker(4, false, 53, 0.0);
    // The coverage is scaled after dot gain: a tint of 0.5 covers 0.5 + 0.6 x 0.25 = 0.65, and now
    // 0.585.
    weaker.SetInkStrength(0, 0.9);
    // Overwrites the readings of all 44 patches, so nothing of the first round remains.
    MeasureSet(target.Get(), weaker);
    ASSERT_EQ(S_OK, printer->RelinearizeProfile(0, 0)) << CmsLastError();
    CmsPtr<ICmsEditableProfile> corrected;
    ASSERT_EQ(S_OK, printer->CreateUpdatedProfile(0, corrected.Out()));
    const fs::path correctedPath = Save(corrected.Get(), "corrected");
    std::vector<double> midCyan, lab;
    for (double c : {0.3, 0.4, 0.5})
        midCyan.insert(midCyan.end(), {c, 0.0, 0.0, 0.0});
    // Turns the tints into the colours the original profile expects from them; both profiles are
    // then asked for these same colours.
    ToLab(original, 4, false, 1, midCyan, &lab);
    std::vector<double> before, after;
    ToDevice(original, 4, false, 1, lab, &before);
    ToDevice(correctedPath, 4, false, 1, lab, &after);
    // Four ink values per colour, so k * 4 is the cyan. The margin of 0.005 keeps table rounding
    // from passing as a correction.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_GT(after[k * 4], before[k * 4] + 0.005) << "cyan " << midCyan[k * 4];
}

// The curves come from noisy readings but are checked on a noise-free printer of the same
// strength, so the tolerance covers only the error left in the curves.
TEST(PrinterLinearisation, CorrectedTintsGrowEvenly)
{
    // Readings of an 11-step target; tints printed through the derived
    // curves then move the colour evenly along each channel.
    for (double strength : {1.0, 0.9}) {
        SyntheticPrinter printer(4, false, 61, 0.3);
        printer.SetInkStrength(0, strength);
        const int steps = 11;
        std::vector<std::array<double, 3>> lab;
        // FromReadings gets one flat list of 4 x 11 = 44 colours, channel by channel and from no
        // ink to full ink.
        for (int ch = 0; ch < 4; ++ch)
            for (int j = 0; j < steps; ++j) {
                double d[4] = {0, 0, 0, 0};
                d[ch] = double(j) / (steps - 1);
                double v[3];
                printer.Measure(d, v);
                lab.push_back({v[0], v[1], v[2]});
            }
        cms::LinearizationCurves curves;
        std::string why;
        ASSERT_TRUE(cms::LinearizationCurves::FromReadings(4, steps, lab, &curves, &why)) << why;
        SyntheticPrinter exact(4, false, 62, 0.0);
        exact.SetInkStrength(0, strength);
        for (int ch = 0; ch < 4; ++ch) {
            std::vector<std::array<double, 3>> row;
            // 21 points fall between the 11 measured steps as well: j = 1 asks for 0.05, halfway
            // between the first two, so interpolation is checked too.
            const int check = 21;
            for (int j = 0; j < check; ++j) {
                double d[4] = {0, 0, 0, 0};
                d[ch] = curves.Apply(ch, double(j) / (check - 1));
                double v[3];
                exact.Lab(d, v);
                row.push_back({v[0], v[1], v[2]});
            }
            // Running length of the colour path. An even channel reaches j / 20 of the total at
            // point j: with a total of 100, point 5 must lie at 25, give or take 5.
            const std::vector<double> cum = cms::CumulativeDeltaE(row);
            for (int j = 0; j < check; ++j)
                EXPECT_NEAR(cum.back() * j / (check - 1), cum[std::size_t(j)], 0.05 * cum.back())
                    << "channel " << ch << " step " << j;
        }
    }
}

// A profile without 'DEVS' still yields an evaluation object. The calls that need the tag fail,
// while the gamut, which does not, is computed.
TEST_F(PrinterUpdateTest, ForeignProfilesKeepTheirGamutOnly)
{
    auto eval = Evaluation(enginetest::IccDir() / "ghostscript" / "default_cmyk.icc");
    ASSERT_TRUE(eval);
    auto printer = Query<ICmsPrinterProfile>(eval.Get(), IID_ICmsPrinterProfile);
    ASSERT_TRUE(printer);
    EXPECT_EQ(E_FAIL, printer->UpdateProfile(nullptr));
    EXPECT_NE(std::string::npos, CmsLastError().find("DEVS")) << CmsLastError();
    CmsPtr<ICmsUnknown> curves;
    EXPECT_EQ(E_FAIL, printer->GetLinearizationCurves(curves.Out()));
    EXPECT_EQ(E_FAIL, printer->RelinearizeProfile(0, 0));
    CmsPtr<ICmsPatchSet> target;
    EXPECT_EQ(E_FAIL, printer->GetRelinearizationTarget(11, target.Out()));
    // The settings interface is not offered at all here, unlike the printer interface, which is
    // present but whose calls fail.
    EXPECT_FALSE(Query<ICmsPrinterSettings>(eval.Get(), IID_ICmsPrinterSettings));
    auto gamut = Query<ICmsProfileModel>(eval.Get(), IID_ICmsProfileModel);
    ASSERT_TRUE(gamut);
    double lo = 0, hi = 0;
    std::int32_t count = 0;
    float* block = nullptr;
    ASSERT_EQ(S_OK, gamut->ComputeGamutBoundary(1, &lo, &hi, &count, &block, 0));
    CmsTaskFree(block);
    EXPECT_EQ(kCmsGamutFloats, count);
}

TEST_F(PrinterUpdateTest, DamagedTruncatedOrNewerDevsFailsClearly)
{
    fs::path original;
    auto eval = OpenLinearised(&original);
    // Opened again in the session of m_file, because Evaluation does not hand out the profile it
    // used.
    auto loader = Query<ICmsProfile>(m_instance.Get(), IID_ICmsProfile);
    auto profile = enginetest::Open(loader.Get(), original);
    std::uint32_t size = 0;
    std::uint8_t* raw = nullptr;
    ASSERT_EQ(S_OK, profile->ReadTag(CmsSig("DEVS"), &size, &raw));
    const std::vector<std::uint8_t> devs(raw, raw + size);
    CmsTaskFree(raw);

    // Through the interfaces: each damaged form refuses with a reason, and
    // the gamut still works.
    const auto check = [&](std::vector<std::uint8_t> bytes, const char* what) {
        SCOPED_TRACE(what);
        CmsPtr<ICmsEditableProfile> copy;
        // The damage goes into an editable copy, so each form starts from the intact profile.
        ASSERT_EQ(S_OK, profile->GetEditableCopy(copy.Out()));
        ASSERT_EQ(S_OK, copy->WriteTag(CmsSig("DEVS"), std::uint32_t(bytes.size()), bytes.data()));
        CmsPtr<ICmsUnknown> e;
        // Making the object succeeds even with a damaged tag; the fault shows only when a call
        // needs the settings.
        ASSERT_EQ(S_OK, m_file->GetProfileModel(copy.Get(), 0, e.Out()));
        auto p = Query<ICmsPrinterProfile>(e.Get(), IID_ICmsPrinterProfile);
        EXPECT_EQ(E_FAIL, p->UpdateProfile(nullptr));
        EXPECT_FALSE(CmsLastError().empty());
        CmsPtr<ICmsUnknown> curves;
        EXPECT_EQ(E_FAIL, p->GetLinearizationCurves(curves.Out()));
        auto gamut = Query<ICmsProfileModel>(e.Get(), IID_ICmsProfileModel);
        std::int32_t count = 0;
        float* block = nullptr;
        EXPECT_EQ(S_OK, gamut->ComputeGamutBoundary(1, nullptr, nullptr, &count, &block, 0));
        CmsTaskFree(block);
    };
    check(std::vector<std::uint8_t>(devs.begin(), devs.begin() + std::ptrdiff_t(devs.size() / 2)), "truncated");
    std::vector<std::uint8_t> newer = devs;
    newer[11] = 2; // format version 2
    check(newer, "newer");
    // Reads the text left by the failing calls inside check, so the gamut call that succeeds after
    // them must not replace it.
    EXPECT_NE(std::string::npos, CmsLastError().find("newer")) << CmsLastError();
    std::vector<std::uint8_t> damaged = devs;
    damaged[20] = 0x7F; // the first record's length
    check(damaged, "damaged");
    // Twelve bytes still hold the version byte at index 11, but no record after it.
    check(std::vector<std::uint8_t>(devs.begin(), devs.begin() + 12), "header only");

    // The reader itself, on many random damages: never out of bounds (the
    // sanitizer build checks), always a reason when it refuses.
    std::mt19937 rng(99);
    int refused = 0;
    // A third of the rounds cut the data at a random length from 0 to full; the others overwrite 1
    // to 8 bytes, three of them in round 10.
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> b = devs;
        const int kind = round % 3;
        if (kind == 0) {
            b.resize(std::uniform_int_distribution<std::size_t>(0, b.size())(rng));
        } else {
            const int flips = 1 + round % 8;
            for (int f = 0; f < flips; ++f)
                b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] =
                    std::uint8_t(std::uniform_int_distribution<int>(0, 255)(rng));
        }
        cms::PrinterBuildData out;
        std::string why;
        // Acceptance is no failure: a cut may remove nothing, and a random byte may equal the old
        // one or change a plain value.
        if (!cms::ReadDevs(b.data(), b.size(), &out, &why)) {
            EXPECT_FALSE(why.empty());
            ++refused;
        }
    }
    // 667 of the 2000 rounds are cuts, so fewer than 500 refusals would mean that truncated data
    // is being accepted.
    EXPECT_GT(refused, 500);
}

} // namespace
