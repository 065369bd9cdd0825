// The scanner profiler and the input-profile build, on a known scanner: the
// IT8.7/2 chart's references turned into device values by the synthetic
// scanner model; accuracy is judged on colours the fit never saw.

#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/SyntheticScanner.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using namespace enginetest;

// The 24 copied bytes are the three doubles of lab. Starting from c{} leaves the rest of the value
// cleared, which matters because a test compares whole ColorValue objects byte by byte.
ColorValue ScanLab(const double lab[3])
{
    ColorValue c{};
    std::memcpy(c.channels, lab, 24);
    c.kind = ColorKind::LabDouble;
    return c;
}

ColorValue RgbValue(const double rgb[3])
{
    ColorValue c{};
    std::memcpy(c.channels, rgb, 24);
    c.kind = ColorKind::RgbDouble;
    return c;
}

// One engine session with its scan profiler and the patch set it fills. Members are released in
// reverse order of declaration, so the patch set goes first and the engine instance last.
struct Scanner
{
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> session;
    CmsPtr<IScanProfiler> profiler;
    CmsPtr<ICmsPatchSet> set;

    // Initialize has to come before patches are added, because it empties the set. The checks are
    // EXPECT rather than ASSERT since a constructor cannot use gtest's fatal assertions.
    Scanner()
    {
        instance = NewInstance();
        session = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
        CmsPtr<ICmsUnknown> object;
        EXPECT_EQ(S_OK, session->CreateScanProfiler(object.Out()));
        profiler = Query<IScanProfiler>(object.Get(), IID_IScanProfiler);
        EXPECT_TRUE(profiler);
        EXPECT_EQ(S_OK, profiler->Initialize(0));
        EXPECT_EQ(S_OK, profiler->SetTransparentTarget(FALSE));
        EXPECT_EQ(S_OK, profiler->SetTargetKind(CmsScanTarget::IT8));
        EXPECT_EQ(S_OK, profiler->GetPatchSet(set.Out()));
    }

    // Device values are on the 0..255 scale. The HRESULT is handed back unchecked so that tests
    // can look for refusals as well as successes.
    HRESULT Add(const double lab[3], const double device255[3], int row, int column)
    {
        const ColorValue ref = ScanLab(lab), dev = RgbValue(device255);
        CmsPtr<ICmsPatch> patch;
        return set->AddPatch(&ref, &dev, CmsSignature::Lab, CmsSignature::RGB, patch.Out(), row, column);
    }

    std::int32_t Count()
    {
        // Starting at -1 keeps a GetCount that writes nothing from looking like an empty set.
        std::int32_t n = -1;
        set->GetCount(&n);
        return n;
    }
};

// Device values (0..255) of a chart patch through the model, at its place
// on a 23 x 16 patch target, with a little noise of a patch average.
void DeviceOf(const synth::ScannerModel& model, const synth::RefPatch& p, synth::Random& noise, double out[3])
{
    // Grid patches sit on whole steps: column 0 is at 1/23 and row 0 at 1/16. The grey scale
    // squeezes 24 steps into the same 23-patch width on one line near the bottom, so its column 0
    // is at about 0.022 and column 23 at about 0.980.
    const double fx = p.section == 0 ? (1.0 + p.column) / 23.0 : (0.5 + p.column * 23.0 / 24.0) / 23.0;
    const double fy = p.section == 0 ? (1.0 + p.row) / 16.0 : 14.5 / 16.0;
    double d[3];
    // The result, which tells whether the scanner clipped, is ignored here: clipped patches stay
    // in the chart, as they would in a real scan.
    model.Device(p.lab.data(), fx, fy, d);
    // Noise could push a value near black or white out of range, and AddPatch refuses values below
    // 0 or above 255, hence the clamp. Each patch draws three noise numbers, so the values depend
    // on the order in which patches are visited.
    for (int c = 0; c < 3; ++c)
        out[c] = std::clamp(d[c] * 255.0 + 0.05 * noise.Normal(), 0.0, 255.0);
}

// Grid then grey scale, in the order the scanner document adds them.
void AddChart(Scanner& s, const std::vector<synth::RefPatch>& chart, const synth::ScannerModel& model,
              std::uint64_t seed, bool (*keep)(const synth::RefPatch&) = nullptr)
{
    // Seed, order and filter together fix the device values. A test that repeats all three gets
    // the very same numbers back.
    synth::Random noise(seed);
    for (int section = 0; section < 2; ++section)
        for (const auto& p : chart) {
            // Skipped patches are left out before any noise is drawn, so a filter also changes the
            // noise of the patches after them.
            if (p.section != section || (keep && !keep(p)))
                continue;
            double d[3];
            DeviceOf(model, p, noise, d);
            // A failure here leaves only AddChart; the calling test carries on with a partly
            // filled set.
            ASSERT_EQ(S_OK, s.Add(p.lab.data(), d, p.row, p.column)) << p.id;
        }
}

// Takes every fourth grid patch and no grey step. Row 0 gives columns 1, 5, 9 and so on; row 1
// starts at 22, so it gives columns 3, 7, 11. The shift of two per row keeps whole columns from
// dropping out of the fit.
bool HeldOut(const synth::RefPatch& p) { return p.section == 0 && (p.row * 22 + p.column) % 4 == 1; }
bool NotHeldOut(const synth::RefPatch& p) { return !HeldOut(p); }

// The outcome of one build. The path stays empty unless the build succeeded and a file was asked
// for.
struct Built
{
    HRESULT hr = E_FAIL;
    CmsPtr<ICmsEditableProfile> profile;
    BuildStatistics stats{};
    fs::path path;
};

// Builds from the patches already in s. An empty path keeps the profile in memory only. Failures
// of the build itself are returned in hr, because one test expects a cancelled build.
Built Build(Scanner& s, std::uint32_t version, const fs::path& path)
{
    Built b;
    CmsPtr<IProfileParameters> params = Query<IProfileParameters>(s.profiler.Get(), IID_IProfileParameters);
    EXPECT_TRUE(params);
    if (params) {
        EXPECT_EQ(S_OK, params->SetProfileVersion(version));
    }
    // The size is filled in before the call, and a later test expects to find it unchanged
    // afterwards.
    b.stats.size = kBuildStatisticsSize;
    b.hr = s.session->BuildScannerProfile(s.profiler.Get(), &b.stats, b.profile.Out());
    if (SUCCEEDED(b.hr) && !path.empty()) {
        CmsPtr<ICmsPersistFile> file = Query<ICmsPersistFile>(b.profile.Get(), IID_ICmsPersistFile);
        EXPECT_EQ(S_OK, file->Save(U16(path).c_str(), TRUE));
        b.path = path;
    }
    return b;
}

// Reads a saved profile through Little CMS, so that the engine's results are judged by an
// independent implementation.
struct Lcms
{
    cmsHPROFILE profile = nullptr, lab = nullptr;
    cmsHTRANSFORM fwd = nullptr, inv = nullptr;
    // If the file cannot be opened both transforms stay null, and the destructor copes with that.
    explicit Lcms(const fs::path& path)
    {
        profile = cmsOpenProfileFromFile(path.c_str(), "r");
        lab = cmsCreateLab4Profile(nullptr);
        if (profile) {
            // The absolute colorimetric intent keeps the media white in the result, so Lab values
            // compare directly with the chart's references. Without NOOPTIMIZE Little CMS may
            // replace the profile's pipeline by a resampled one, which would disturb the
            // comparison to 1e-6 with the engine's statistics.
            fwd = cmsCreateTransform(profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
            inv = cmsCreateTransform(lab, TYPE_Lab_DBL, profile, TYPE_RGB_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        }
    }
    ~Lcms()
    {
        if (fwd)
            cmsDeleteTransform(fwd);
        if (inv)
            cmsDeleteTransform(inv);
        if (profile)
            cmsCloseProfile(profile);
        cmsCloseProfile(lab);
    }
    cmsCIELab Forward(const double device255[3]) const
    {
        // Little CMS takes floating point RGB as 0..1, so 127.5 becomes 0.5.
        const double rgb[3] = {device255[0] / 255.0, device255[1] / 255.0, device255[2] / 255.0};
        cmsCIELab out;
        cmsDoTransform(fwd, rgb, &out, 1);
        return out;
    }
};

class ScanProfiler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chart = synth::LoadIt8Reference();
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // incomplete chart.
        ASSERT_EQ(chart.size(), 264u) << "argyll-ref's it8.cht is needed (scripts/bootstrap.sh installs it)";
        dir = quarel::test::MakeTempDir("scanprofiler");
    }
    std::vector<synth::RefPatch> chart;
    synth::ScannerModel model;
    fs::path dir;
};

TEST_F(ScanProfiler, PatchesAreCheckedAsTheyAreAdded)
{
    Scanner s;
    const double lab[3] = {50, 10, -10}, rgb[3] = {120, 110, 100};
    EXPECT_EQ(S_OK, s.Add(lab, rgb, 0, 0));
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Each row breaks one rule: not a number, infinite, lightness below 0 or above 100, and a b
    // far out of range. All are added at column 1, so the place taken by the good patch cannot be
    // the cause of the refusal.
    const double badLabs[][3] = {{nan, 0, 0}, {50, inf, 0}, {-1, 0, 0}, {101, 0, 0}, {50, 0, 200}};
    for (const auto& l : badLabs)
        EXPECT_EQ(E_INVALIDARG, s.Add(l, rgb, 0, 1));
    const double badRgb[][3] = {{nan, 1, 1}, {1, -inf, 1}, {256, 1, 1}, {-0.5, 1, 1}};
    for (const auto& d : badRgb)
        EXPECT_EQ(E_INVALIDARG, s.Add(lab, d, 0, 1));
    // Wrong kinds and spaces, missing colours.
    ColorValue ref = ScanLab(lab), dev = RgbValue(rgb);
    ColorValue wrongKind = dev;
    wrongKind.kind = ColorKind::Rgb16;
    EXPECT_EQ(E_INVALIDARG, s.set->AddPatch(&ref, &wrongKind, CmsSignature::Lab, CmsSignature::RGB, nullptr, 0, 1));
    EXPECT_EQ(E_INVALIDARG, s.set->AddPatch(&ref, &dev, CmsSignature::XYZ, CmsSignature::RGB, nullptr, 0, 1));
    // A missing colour is told apart from a bad one by its error code.
    EXPECT_EQ(E_POINTER, s.set->AddPatch(nullptr, &dev, CmsSignature::Lab, CmsSignature::RGB, nullptr, 0, 1));
    // Only the first patch counts: a refused one must leave nothing behind in the set.
    EXPECT_EQ(1, s.Count());
    // The patch reads back as its device colour.
    CmsPtr<ICmsPatch> patch;
    ASSERT_EQ(S_OK, s.set->GetPatch(0, patch.Out()));
    ColorValue back{};
    ASSERT_EQ(S_OK, patch->GetSourceColor(&back));
    EXPECT_EQ(0, std::memcmp(&back, &dev, sizeof dev));
    std::uint32_t space = 0;
    EXPECT_EQ(S_OK, s.set->GetSourceColorSpace(&space));
    EXPECT_EQ(space, CmsSignature::RGB);
    // Initialising starts over.
    EXPECT_EQ(S_OK, s.profiler->Initialize(0));
    // The count is read through the pointer fetched before this second Initialize, so pointers
    // already held see the emptied set.
    EXPECT_EQ(0, s.Count());
    EXPECT_EQ(E_INVALIDARG, s.profiler->SetTargetKind(5));
    EXPECT_EQ(E_INVALIDARG, s.profiler->SetExposure(std::nan("")));
    CmsPtr<IProfileParameters> params = Query<IProfileParameters>(s.profiler.Get(), IID_IProfileParameters);
    ASSERT_TRUE(params);
    EXPECT_EQ(E_INVALIDARG, params->SetProfileVersion(0x03000000));
    // Too few patches build nothing.
    BuildStatistics stats{};
    stats.size = kBuildStatisticsSize;
    CmsPtr<ICmsEditableProfile> profile;
    // Any failure code will do, as failing HRESULTs are negative. The set is empty at this point,
    // after the second Initialize.
    EXPECT_LT(s.session->BuildScannerProfile(s.profiler.Get(), &stats, profile.Out()), 0);
    EXPECT_FALSE(profile);
}

TEST_F(ScanProfiler, ProfilesOfBothVersionsAreAccurateOnColoursLeftOutOfTheFit)
{
    for (std::uint32_t version : {0x02000000u, 0x04000000u}) {
        SCOPED_TRACE(version);
        Scanner s;
        // Seed 7 and this filter are used again below to regenerate the patches of the fit.
        AddChart(s, chart, model, 7, NotHeldOut);
        const fs::path path = dir / (version == 0x02000000u ? "v2.icm" : "v4.icm");
        Built b = Build(s, version, path);
        ASSERT_EQ(S_OK, b.hr) << CmsLastError();

        // Exact version word, input class, RGB to Lab.
        const auto bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 128u);
        // The ICC header is big-endian: bytes 02 00 00 00 at offset 8 read as 0x02000000.
        EXPECT_EQ((std::uint32_t(bytes[8]) << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11], version);
        // Three four-character signatures in a row from offset 12: device class, colour space and
        // connection space, padded with blanks.
        EXPECT_EQ(0, std::memcmp(bytes.data() + 12, "scnrRGB Lab ", 12));

        Lcms lcms(path);
        // Forward passes its transform on without a check, so both must exist before going
        // further.
        ASSERT_TRUE(lcms.fwd && lcms.inv);

        // Held out: the IT8 patches left out of the fit, a ColorChecker and
        // random colours, each where the scanner does not clip.
        std::vector<double> errors;
        synth::Random noise(11);
        for (const auto& p : chart)
            if (HeldOut(p)) {
                double d[3];
                DeviceOf(model, p, noise, d);
                const cmsCIELab want{p.lab[0], p.lab[1], p.lab[2]};
                const cmsCIELab got = lcms.Forward(d);
                errors.push_back(cmsCIE2000DeltaE(&want, &got, 1, 1, 1));
            }
        auto others = synth::LoadColorChecker();
        ASSERT_EQ(others.size(), 24u);
        for (const auto& lab : synth::RandomLabs(200, 3))
            others.push_back(lab);
        int clipped = 0;
        for (const auto& lab : others) {
            double d[3];
            // Device returns false where the scanner clips. Different colours then share one
            // device value, so no profile could tell them apart and the sample is skipped.
            if (!model.Device(lab.data(), 0.5, 0.5, d)) {
                ++clipped;
                continue;
            }
            const double d255[3] = {d[0] * 255, d[1] * 255, d[2] * 255};
            const cmsCIELab want{lab[0], lab[1], lab[2]};
            const cmsCIELab got = lcms.Forward(d255);
            errors.push_back(cmsCIE2000DeltaE(&want, &got, 1, 1, 1));
        }
        // Guards the limits below against passing on a mere handful of samples.
        EXPECT_GT(errors.size(), 120u) << clipped << " clipped";
        double sum = 0, worst = 0;
        for (double e : errors) {
            sum += e;
            worst = std::max(worst, e);
        }
        EXPECT_LE(sum / double(errors.size()), 1.0);
        EXPECT_LE(worst, 3.0);

        // The engine's statistics are those of the saved profile, recomputed
        // here through Little CMS over the patches of the fit.
        std::vector<double> e76, cmc, e94;
        unsigned in = 0;
        // Same seed, same section order and same filter as the AddChart call above, so these are
        // exactly the device values the engine was given. Changing one place without the other
        // breaks the 1e-6 comparisons.
        synth::Random again(7);
        for (int section = 0; section < 2; ++section)
            for (const auto& p : chart) {
                if (p.section != section || HeldOut(p))
                    continue;
                double d[3];
                DeviceOf(model, p, again, d);
                const cmsCIELab want{p.lab[0], p.lab[1], p.lab[2]};
                const cmsCIELab got = lcms.Forward(d);
                e76.push_back(cmsDeltaE(&want, &got));
                cmc.push_back(cmsCMCdeltaE(&want, &got, 1, 1));
                e94.push_back(cmsCIE94DeltaE(&want, &got));
                double rgb[3];
                cmsCIELab back;
                // The gamut test is a round trip: reference Lab to RGB and back to Lab. A patch
                // counts as in gamut if it returns within 1.0 of CIE76 difference.
                cmsDoTransform(lcms.inv, &want, rgb, 1);
                cmsDoTransform(lcms.fwd, rgb, &back, 1);
                in += cmsDeltaE(&want, &back) <= 1.0;
            }
        // The order must match the index of the statistics arrays: 0 is CIE76, 1 is CMC 1:1 and 2
        // is CIE94.
        const std::vector<double>* sets[3] = {&e76, &cmc, &e94};
        for (int k = 0; k < 3; ++k) {
            std::vector<double> v = *sets[k];
            double total = 0;
            for (double x : v)
                total += x;
            std::sort(v.begin(), v.end());
            const std::size_t n = v.size();
            EXPECT_NEAR(b.stats.average[k], total / double(n), 1e-6) << k;
            EXPECT_NEAR(b.stats.maximum[k], v.back(), 1e-6) << k;
            // With an even count the two middle values are averaged: for n = 4 these are v[1] and
            // v[2].
            const double median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
            EXPECT_NEAR(b.stats.median[k], median, 1e-6) << k;
            EXPECT_LE(b.stats.averageBest10[k], b.stats.median[k]);
            EXPECT_LE(b.stats.median[k], b.stats.averageWorst10[k]);
            EXPECT_LE(b.stats.averageWorst10[k], b.stats.maximum[k]);
        }
        EXPECT_EQ(b.stats.size, kBuildStatisticsSize);
        EXPECT_EQ(b.stats.inGamutCount, in);
        // Each patch of the fit falls on exactly one side of the gamut count.
        EXPECT_EQ(b.stats.inGamutCount + b.stats.outOfGamutCount, e76.size());
        EXPECT_GE(b.stats.inGamutCount, e76.size() * 9 / 10);
        EXPECT_LE(b.stats.average[0], 1.0);
    }
}

TEST_F(ScanProfiler, BuildsAreDeterministic)
{
    std::vector<std::uint8_t> first;
    BuildStatistics firstStats{};
    for (int run = 0; run < 2; ++run) {
        Scanner s;
        AddChart(s, chart, model, 5);
        Built b = Build(s, 0x02000000u, {});
        ASSERT_EQ(S_OK, b.hr);
        std::vector<std::uint8_t> tables;
        // Tag contents are compared instead of files, since an ICC header also holds a creation
        // date that may differ between runs.
        for (std::uint32_t sig : {CmsSignature::A2B0Tag, CmsSig("B2A0"), CmsSignature::WtptTag}) {
            std::uint32_t size = 0;
            std::uint8_t* data = nullptr;
            ASSERT_EQ(S_OK, b.profile->ReadTag(sig, &size, &data));
            tables.insert(tables.end(), data, data + size);
            // ReadTag hands over a buffer that the caller must free, so it is copied into tables
            // first.
            CmsTaskFree(data);
        }
        if (run == 0) {
            first = tables;
            firstStats = b.stats;
        } else {
            EXPECT_EQ(first, tables);
            // A byte comparison asks for identical doubles, not merely close ones.
            EXPECT_EQ(0, std::memcmp(&firstStats, &b.stats, sizeof firstStats));
        }
    }
}

// Records the progress reports and, if given a token, cancels the build from inside a report.
struct ScanSink : ICmsProgressSink
{
    std::vector<int> progress;
    // Left null in the run that is to finish, which turns cancelling off.
    CmsCancelToken cancelOnFirst;
    std::chrono::milliseconds cancelledAt{}; // processor time of the process
    void OnProgress(int percent) override
    {
        progress.push_back(percent);
        // The check on the token makes this happen once, so later reports cannot move cancelledAt.
        // The time is taken before the token is set, so the engine's whole reaction is measured.
        if (cancelOnFirst && percent >= 5 && !cancelOnFirst->load()) {
            cancelledAt = quarel::test::ProcessCpuTime();
            cancelOnFirst->store(true);
        }
    }
    void OnText(const std::u16string&) override {}
};

TEST_F(ScanProfiler, ReportsProgressAndStopsQuicklyWhenCancelled)
{
    CmsPtr<IProfileBuilder> builder;
    ASSERT_EQ(S_OK, CmsCreateInstance(CLSID_ProfileBuilder, IID_IProfileBuilder,
                                      reinterpret_cast<void**>(builder.Out())));
    {
        Scanner s;
        AddChart(s, chart, model, 1);
        auto sink = std::make_shared<ScanSink>();
        ASSERT_EQ(S_OK, builder->Attach(s.session.Get(), sink, MakeCmsCancelToken()));
        Built b = Build(s, 0x02000000u, {});
        // Detached before the result is asserted, so a failed build does not leave the sink
        // attached.
        builder->Detach(s.session.Get());
        ASSERT_EQ(S_OK, b.hr);
        ASSERT_GE(sink->progress.size(), 5u);
        EXPECT_TRUE(std::is_sorted(sink->progress.begin(), sink->progress.end()));
        EXPECT_EQ(sink->progress.back(), 100);
    }
    {
        Scanner s;
        AddChart(s, chart, model, 1);
        auto sink = std::make_shared<ScanSink>();
        sink->cancelOnFirst = MakeCmsCancelToken();
        // The sink and the session share one token; setting it in OnProgress is what the engine
        // sees as the cancel.
        ASSERT_EQ(S_OK, builder->Attach(s.session.Get(), sink, sink->cancelOnFirst));
        Built b = Build(s, 0x02000000u, {});
        // Processor time spent after the cancel: the same on a loaded machine.
        const auto returned = quarel::test::ProcessCpuTime();
        builder->Detach(s.session.Get());
        EXPECT_EQ(E_ABORT, b.hr);
        EXPECT_FALSE(b.profile);
        EXPECT_LT((returned - sink->cancelledAt).count(), 300) << "ms";
    }
}

TEST_F(ScanProfiler, QualityFiguresOfCleanAndDamagedScans)
{
    // Scans the whole chart with model m and returns the engine's quality figures, without
    // building a profile. The doctor runs after the noise is drawn and before the patch is added,
    // so a damaged scan differs from the clean one only in the patches it alters.
    auto evaluate = [&](const synth::ScannerModel& m, void (*doctor)(std::vector<synth::RefPatch>&, double*,
                                                                       const synth::RefPatch&)) {
        Scanner s;
        synth::Random noise(2);
        std::vector<synth::RefPatch> patches = chart;
        for (int section = 0; section < 2; ++section)
            for (const auto& p : patches) {
                if (p.section != section)
                    continue;
                double d[3];
                DeviceOf(m, p, noise, d);
                if (doctor)
                    doctor(patches, d, p);
                EXPECT_EQ(S_OK, s.Add(p.lab.data(), d, p.row, p.column));
            }
        ScanQualityRecord q{};
        EXPECT_EQ(S_OK, s.profiler->EvaluateScan(&q));
        return q;
    };
    const ScanQualityRecord clean = evaluate(model, nullptr);
    EXPECT_LT(clean.highlightClipPercent, 10);
    EXPECT_LT(clean.shadowClipPercent, 12);
    EXPECT_EQ(clean.neutralRampBumps, 0);
    EXPECT_LT(clean.initialDeltaE, 3);
    EXPECT_LT(clean.maxInitialDeltaE, 15);
    EXPECT_GT(clean.averageGamma, 1.5);
    EXPECT_LT(clean.averageGamma, 3.5);

    // An automatic exposure that clips the highlights.
    synth::ScannerModel bright = model;
    bright.gain = 1.9;
    EXPECT_GT(evaluate(bright, nullptr).highlightClipPercent, 15);
    // A grey step out of order.
    const ScanQualityRecord bumpy = evaluate(model, [](std::vector<synth::RefPatch>&, double* d,
                                                         const synth::RefPatch& p) {
        // Raises a single grey step by 40 so that it breaks the even run of the ramp. The cap at
        // 255 keeps AddPatch from refusing it.
        if (p.section == 1 && p.column == 10)
            for (int c = 0; c < 3; ++c)
                d[c] = std::min(255.0, d[c] + 40);
    });
    EXPECT_GE(bumpy.neutralRampBumps, 1);
    // A block of patches painted black.
    const ScanQualityRecord painted = evaluate(model, [](std::vector<synth::RefPatch>&, double* d,
                                                           const synth::RefPatch& p) {
        // Three rows by four columns, 12 patches in all, whose device values no longer fit their
        // references.
        if (p.section == 0 && p.row >= 2 && p.row <= 4 && p.column >= 12 && p.column <= 15)
            d[0] = d[1] = d[2] = 0;
    });
    // Either sign is enough: one very large error, or a raised average over the chart.
    EXPECT_TRUE(painted.maxInitialDeltaE >= 40 || painted.initialDeltaE >= 6) << painted.maxInitialDeltaE;
}

TEST_F(ScanProfiler, ExposureScalesTheLightness)
{
    double grey[2] = {};
    for (int k = 0; k < 2; ++k) {
        Scanner s;
        AddChart(s, chart, model, 4);
        // Set after the patches and before the build; both rounds use the same seed, so exposure
        // is the only difference between the two profiles.
        ASSERT_EQ(S_OK, s.profiler->SetExposure(k == 0 ? 1.0 : 1.2));
        Built b = Build(s, 0x02000000u, dir / ("exposure" + std::to_string(k) + ".icm"));
        ASSERT_EQ(S_OK, b.hr);
        Lcms lcms(b.path);
        const double lab[3] = {50, 0, 0};
        double d[3];
        model.Device(lab, 0.5, 0.5, d);
        const double d255[3] = {d[0] * 255, d[1] * 255, d[2] * 255};
        // The same mid-grey device value goes through both profiles.
        grey[k] = lcms.Forward(d255).L;
        // The statistics measure the fit, whatever the exposure.
        EXPECT_LT(b.stats.average[0], 1.5);
    }
    EXPECT_NEAR(grey[0], 50.0, 1.0);
    // Scaling luminance by 1.2 would take L 50, a relative luminance of about 0.184, to about
    // 0.221 or L 54, so a rise of 3 leaves some margin.
    EXPECT_GE(grey[1] - grey[0], 3.0);
}

} // namespace
