// Curve interpolation, black-generation curves and the printer parameter
// interfaces of the printer model.

#include "tests/engine/PrinterTestUtil.h"

#include <cmath>
#include <cstring>

using namespace printertest;
using enginetest::TaskPtr;

namespace {

// Gives each test a session of its own with a fresh four-channel CMYK model. The ink and build
// interfaces are both queried from that one model, so a test can mix them and no setting carries
// over to the next test.
struct ModelFixture : ::testing::Test
{
    // A fatal assertion here keeps the test body from running, so the tests use ink and build
    // without checking them again.
    void SetUp() override
    {
        file = NewSession(&instance);
        ASSERT_TRUE(file);
        model = NewModel(file.Get(), CmsSig("CMYK"), 4);
        ink = Query<ICmsInkParams>(model.Get(), IID_ICmsInkParams);
        build = Query<ICmsBuildParams>(model.Get(), IID_ICmsBuildParams);
        ASSERT_TRUE(ink && build);
    }

    // Flattens the points to x, y, x, y, as the interface takes them, and pairs the returned
    // samples up again. A failed call gives an empty vector; its code reaches the caller only
    // through hr.
    std::vector<std::pair<double, double>> Interpolate(const std::vector<std::pair<double, double>>& points, int count,
                                                        HRESULT* hr = nullptr)
    {
        std::vector<double> flat;
        for (const auto& p : points) {
            flat.push_back(p.first);
            flat.push_back(p.second);
        }
        // In and out: it carries the requested count into the call, and the loop below trusts what
        // the call leaves in it, so the size checks in the tests cover the returned count.
        std::int32_t n = count;
        double* raw = nullptr;
        const HRESULT r = ink->InterpolateCurve(std::int32_t(points.size()), flat.data(), &n, &raw);
        if (hr)
            *hr = r;
        TaskPtr<double> hold(raw);
        std::vector<std::pair<double, double>> out;
        if (SUCCEEDED(r))
            for (std::int32_t i = 0; i < n; ++i)
                out.emplace_back(raw[2 * i], raw[2 * i + 1]);
        return out;
    }

    // Members are destroyed in reverse order, so the interfaces and the model are let go before
    // the file and the instance they came from.
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsUnknown> model;
    CmsPtr<ICmsInkParams> ink;
    CmsPtr<ICmsBuildParams> build;
};

TEST_F(ModelFixture, InterpolationGivesExactCountsThroughThePoints)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> points;
        // True for falling curves too; the direction is worked out from the end points.
        bool monotone;
    };
    // The duplicate x is a jump from 0.2 to 0.6 at one position, and the step-like curve climbs
    // from 0 to 1 within a sixteenth, where a smooth curve would easily overshoot.
    const Case cases[] = {
        {"straight", {{0, 0}, {1, 1}}, true},
        {"s-curve", {{0, 0}, {0.25, 0.1}, {0.5, 0.5}, {0.75, 0.9}, {1, 1}}, true},
        {"step-like", {{0, 0}, {0.4375, 0}, {0.5, 1}, {1, 1}}, true},
        {"duplicate x", {{0, 0}, {0.5, 0.2}, {0.5, 0.6}, {1, 1}}, true},
        {"falling", {{0, 1}, {0.25, 0.5}, {1, 0}}, true},
        {"bump", {{0, 0.2}, {0.5, 0.9}, {1, 0.1}}, false},
    };
    for (const Case& c : cases) {
        // 2 is the smallest count accepted, giving just the end points; 1000 puts samples at
        // multiples of 1/999, off the inner points.
        for (int count : {2, 17, 257, 1000}) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(count));
            const auto s = Interpolate(c.points, count);
            ASSERT_EQ(std::size_t(count), s.size());
            EXPECT_EQ(0.0, s.front().first);
            EXPECT_EQ(1.0, s.back().first);
            // Also set for the bump (0.2 to 0.1 gives false), but read only when the case is
            // monotone.
            bool rising = c.points.front().second <= c.points.back().second;
            for (std::size_t i = 0; i < s.size(); ++i) {
                EXPECT_NEAR(double(i) / double(count - 1), s[i].first, 1e-12);
                EXPECT_GE(s[i].second, 0.0);
                EXPECT_LE(s[i].second, 1.0);
                // The first sample has no predecessor to compare with.
                if (i > 0) {
                    EXPECT_GT(s[i].first, s[i - 1].first);
                    if (c.monotone) {
                        if (rising) {
                            EXPECT_GE(s[i].second, s[i - 1].second - 1e-12);
                        } else {
                            EXPECT_LE(s[i].second, s[i - 1].second + 1e-12);
                        }
                    }
                }
            }
            // Points at x = k/16 fall on samples of 17 and 257.
            if (count == 17 || count == 257) {
                for (std::size_t k = 0; k < c.points.size(); ++k) {
                    const double x = c.points[k].first;
                    // Where points share an x, the sample there takes the last one's value: 0.6
                    // and not 0.2 at x 0.5.
                    const bool lastAtX = k + 1 == c.points.size() || c.points[k + 1].first != x;
                    // x 0.4375 gives sample 7 of 17 (0.4375 * 16) and sample 112 of 257 (0.4375 *
                    // 256). A point between two samples would be skipped, as no sample has to
                    // equal it.
                    const double pos = x * (count - 1);
                    if (!lastAtX || std::fabs(pos - std::round(pos)) > 1e-9)
                        continue;
                    EXPECT_NEAR(c.points[k].second, s[std::size_t(std::lround(pos))].second, 1e-6) << "x " << x;
                }
            }
            // The only two-point case is the diagonal, so each y must equal its x.
            if (c.points.size() == 2) {
                for (const auto& p : s)
                    EXPECT_NEAR(p.first, p.second, 1e-12);
            }
        }
    }
}

TEST_F(ModelFixture, InterpolationRefusesBadInput)
{
    HRESULT hr = S_OK;
    Interpolate({{0, 0}, {1, 1}}, 1, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    // Here a y above 1 is the only fault.
    Interpolate({{0, 0}, {0.5, 1.2}, {1, 1}}, 10, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_FALSE(CmsLastError().empty());
    // x steps back from 0.6 to 0.4. Equal x values are allowed, falling ones are not.
    Interpolate({{0, 0}, {0.6, 0.5}, {0.4, 0.6}, {1, 1}}, 10, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    Interpolate({{-0.1, 0}, {1, 1}}, 10, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    std::vector<std::pair<double, double>> many;
    for (int i = 0; i < 102; ++i)
        many.emplace_back(i / 101.0, i / 101.0);
    Interpolate(many, 10, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    // Leaves 101 points, the most accepted. The last x is now 100/101, so a curve need not reach
    // 1.
    many.pop_back();
    EXPECT_EQ(std::size_t(10), Interpolate(many, 10, &hr).size());
    EXPECT_EQ(S_OK, hr);
    std::int32_t n = 5;
    double* out = nullptr;
    // Null pointers give E_POINTER while two points are announced; a count of zero with valid
    // outputs is a bad argument instead.
    EXPECT_EQ(E_POINTER, ink->InterpolateCurve(2, nullptr, nullptr, &out));
    EXPECT_EQ(E_INVALIDARG, ink->InterpolateCurve(0, nullptr, &n, &out));
    // NaN makes every ordered comparison false, so a plain test for below 0 or above 1 would let
    // it through.
    const double nan[4] = {0, std::nan(""), 1, 1};
    EXPECT_EQ(E_INVALIDARG, ink->InterpolateCurve(2, nan, &n, &out));
    // The refused calls leave the output null, so there is no buffer to release.
    EXPECT_EQ(nullptr, out);
}

// x where the black starts: the first sample above 0.001.
double BlackStart(const std::vector<std::pair<double, double>>& samples)
{
    for (const auto& s : samples)
        if (s.second > 0.001)
            return s.first;
    // Past the end of the x range, so a curve without black counts as starting later than one with
    // it.
    return 2.0;
}

TEST_F(ModelFixture, DefaultBlackCurves)
{
    // Start of black per selection, collected in the loop because the selections are compared with
    // each other after it.
    std::map<std::int32_t, double> start;
    for (std::int32_t sel : {1, 3, 4, 5, 8}) {
        SCOPED_TRACE(sel);
        ASSERT_EQ(S_OK, ink->SetBlackGeneration(sel, 0, nullptr));
        std::int32_t got = 0, count = 0;
        double* pts = nullptr;
        ASSERT_EQ(S_OK, ink->GetBlackGeneration(&got, &count, &pts));
        TaskPtr<double> hold(pts);
        EXPECT_EQ(sel, got);
        ASSERT_GE(count, 2);
        ASSERT_LE(count, 100);
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(pts[2 * i], pts[2 * i + 1]);
        EXPECT_EQ(0.0, points.front().second);
        // Steps of 0.001 in x, fine enough to tell the starts apart.
        const auto s = Interpolate(points, 1001);
        ASSERT_EQ(std::size_t(1001), s.size());
        for (std::size_t i = 1; i < s.size(); ++i)
            EXPECT_GE(s[i].second, s[i - 1].second - 1e-12);
        EXPECT_LE(s.back().second, 1.0);
        start[sel] = BlackStart(s);
        // This selection must hold black at exactly zero up to x 0.9, not merely below the
        // threshold of BlackStart.
        if (sel == 1) {
            for (const auto& p : s) {
                if (p.first <= 0.9) {
                    EXPECT_EQ(0.0, p.second);
                }
            }
        }
    }
    EXPECT_LT(start[5], start[4]); // Heavy before Medium
    EXPECT_LT(start[4], start[3]); // before Light
    EXPECT_LT(start[3], start[8]); // before UCR
    EXPECT_LE(start[5], 0.12);     // Heavy: black from about L* 90
    EXPECT_GE(start[8], 0.6);      // UCR: no black above L* 40

    // A custom curve comes back as given; unknown selections are refused.
    const double custom[6] = {0, 0, 0.5, 0.2, 1, 0.9};
    ASSERT_EQ(S_OK, ink->SetBlackGeneration(7, 3, custom));
    std::int32_t sel = 0, count = 0;
    double* pts = nullptr;
    ASSERT_EQ(S_OK, ink->GetBlackGeneration(&sel, &count, &pts));
    TaskPtr<double> hold(pts);
    EXPECT_EQ(7, sel);
    ASSERT_EQ(3, count);
    // Compared byte for byte: the three points must be stored without rounding or resampling.
    EXPECT_EQ(0, std::memcmp(custom, pts, sizeof custom));
    EXPECT_EQ(E_INVALIDARG, ink->SetBlackGeneration(2, 0, nullptr));
    // custom holds only three points, so the count has to be refused before any point is read.
    EXPECT_EQ(E_INVALIDARG, ink->SetBlackGeneration(7, 101, custom));
}

TEST_F(ModelFixture, ParametersReadBackAndRefuseOutOfRange)
{
    EXPECT_EQ(S_OK, ink->SetInkLimit(320));
    EXPECT_EQ(E_INVALIDARG, ink->SetInkLimit(99));
    EXPECT_EQ(E_INVALIDARG, ink->SetInkLimit(401));
    EXPECT_EQ(E_INVALIDARG, ink->SetInkLimit(std::nan("")));
    // The refused calls above must leave the accepted 320 in place; the other settings below are
    // checked in the same way.
    double v = 0;
    EXPECT_EQ(S_OK, ink->GetInkLimit(&v));
    EXPECT_EQ(320.0, v);
    EXPECT_EQ(S_OK, ink->SetChannelLimit(3, 85));
    EXPECT_EQ(E_INVALIDARG, ink->SetChannelLimit(3, 101));
    EXPECT_EQ(E_INVALIDARG, ink->SetChannelLimit(3, -1));
    // 50 is a valid percentage, so it is the channel that is refused; index 3, the black of CMYK,
    // was accepted above.
    EXPECT_EQ(E_INVALIDARG, ink->SetChannelLimit(1, 50));
    EXPECT_EQ(S_OK, ink->GetChannelLimit(3, &v));
    EXPECT_EQ(85.0, v);
    EXPECT_EQ(E_INVALIDARG, ink->SetColorantRanges(4, 40, 30)); // CMYK has no extra colourants

    // The page's GCR encoding survives the round trip (75 % -> 24.75).
    EXPECT_EQ(S_OK, ink->SetBlackOptions(TRUE, FALSE, (100.0 - 75) * 99 / 100, 0.0));
    // Both flags start opposite to the expected values, so a getter that writes nothing fails.
    BOOL autoBlack = 0, preserve = 1;
    double k = 0, second = 1;
    EXPECT_EQ(S_OK, ink->GetBlackOptions(&autoBlack, &preserve, &k, &second));
    EXPECT_EQ(TRUE, autoBlack);
    EXPECT_EQ(FALSE, preserve);
    EXPECT_EQ(24.75, k);
    // The way back: (99 - 24.75) * 100 / 99 = 75.
    EXPECT_EQ(75, int((99 - k) * 100 / 99));

    // A setter and its getter as member pointers, so that one loop checks three settings with the
    // same 0 to 100 range.
    struct Double
    {
        HRESULT (ICmsBuildParams::*set)(double);
        HRESULT (ICmsBuildParams::*get)(double*);
    };
    for (const Double& d : {Double{&ICmsBuildParams::SetContrast, &ICmsBuildParams::GetContrast},
                            Double{&ICmsBuildParams::SetSaturation, &ICmsBuildParams::GetSaturation},
                            Double{&ICmsBuildParams::SetGrayAxis, &ICmsBuildParams::GetGrayAxis}}) {
        EXPECT_EQ(S_OK, (build.Get()->*d.set)(37.5));
        EXPECT_EQ(E_INVALIDARG, (build.Get()->*d.set)(100.5));
        EXPECT_EQ(E_INVALIDARG, (build.Get()->*d.set)(-0.5));
        double got = 0;
        EXPECT_EQ(S_OK, (build.Get()->*d.get)(&got));
        EXPECT_EQ(37.5, got);
    }
    for (std::int32_t size : {3, 5, 9, 17, 21, 33})
        EXPECT_EQ(S_OK, build->SetTableSize(size)) << size;
    // 7 and 16 lie between accepted sizes: the sizes form a list, not a range.
    for (std::int32_t size : {0, 2, 7, 16, 65})
        EXPECT_EQ(E_INVALIDARG, build->SetTableSize(size)) << size;
    EXPECT_EQ(E_INVALIDARG, build->SetIntent(4));
    EXPECT_EQ(E_INVALIDARG, build->SetPrecision(2));
    auto table = Query<ICmsTableParams>(build.Get(), IID_ICmsTableParams);
    ASSERT_TRUE(table);
    EXPECT_EQ(S_OK, table->SetTableSizeMode(5));
    EXPECT_EQ(E_INVALIDARG, table->SetTableSizeMode(9));
    auto profile = Query<IProfileParameters>(model.Get(), IID_IProfileParameters);
    ASSERT_TRUE(profile);
    EXPECT_EQ(S_OK, profile->SetProfileVersion(0x04000000));
    // Versions 4.3 and 2.1 in the ICC encoding: a known major version is not enough.
    EXPECT_EQ(E_INVALIDARG, profile->SetProfileVersion(0x04300000));
    EXPECT_EQ(E_INVALIDARG, profile->SetProfileVersion(0x02100000));
    std::uint32_t version = 0;
    EXPECT_EQ(S_OK, profile->GetProfileVersion(&version));
    EXPECT_EQ(0x04000000u, version);
    EXPECT_EQ(E_POINTER, profile->GetProfileVersion(nullptr));

    // The settings record: fixed size, the target ink limit at offset 216.
    auto settings = Query<ICmsPrinterSettings>(model.Get(), IID_ICmsPrinterSettings);
    ASSERT_TRUE(settings);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    CmsPtr<ICmsPatchSet> set;
    const PatchSetParams sp = SetParams(1, 280);
    ASSERT_EQ(S_OK, pm->GetColorTarget(&sp, set.Out()));
    SyntheticPrinter printer(4, false, 3);
    MeasureSet(set.Get(), printer);
    std::uint8_t record[sizeof(PrinterSettingsRecord)];
    // A non-zero fill, so that bytes the call leaves alone do not pass for zeros it wrote.
    std::memset(record, 0xCD, sizeof record);
    ASSERT_EQ(S_OK, settings->GetSettings(reinterpret_cast<PrinterSettingsRecord*>(record)));
    double target = 0;
    // Read by byte offset and not through the struct, so a shifted field is noticed even if the
    // declaration moves with it.
    std::memcpy(&target, record + 216, sizeof target);
    // The 280 % of the patch set as a fraction, not the 320 % given to SetInkLimit above.
    EXPECT_DOUBLE_EQ(2.8, target);
    std::uint32_t size = 0;
    std::memcpy(&size, record, 4);
    EXPECT_EQ(256u, size);
}

TEST_F(ModelFixture, LinearizationStepCountFromTheCaller)
{
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    ASSERT_TRUE(pm);
    // Model slot 5 reads the step count only when it is 5..41, else 6.
    const struct
    {
        const std::int32_t* steps;
        std::int32_t value;
        std::int32_t perChannel;
    } cases[] = {{nullptr, 0, 6}, {nullptr, 3, 6}, {nullptr, 5, 5}, {nullptr, 11, 11},
                 {nullptr, 41, 41}, {nullptr, 42, 6}, {nullptr, -7, 6}};
    // A value of 0 stands for passing no step count at all.
    for (auto c : cases) {
        const std::int32_t value = c.value;
        const std::int32_t* p = c.value == 0 ? nullptr : &value;
        CmsPtr<ICmsPatchSet> set;
        // A count out of range still succeeds and falls back to 6 steps; it is not refused.
        ASSERT_EQ(S_OK, pm->GetLinearizationTarget(p, set.Out()));
        std::int32_t n = 0;
        ASSERT_EQ(S_OK, set->GetCount(&n));
        EXPECT_EQ(4 * c.perChannel, n) << value;
        // Row of channel i: tints j/(s-1) of that channel only.
        for (std::int32_t i = 0; i < n; ++i) {
            CmsPtr<ICmsPatch> patch;
            ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
            ColorValue cv{};
            ASSERT_EQ(S_OK, patch->GetSourceColor(&cv));
            EXPECT_EQ(ColorKind::Cmyk16, cv.kind);
            const auto d = DeviceValues(cv, 4);
            // With 11 steps, patch 14 is in row 14 / 11 = 1 at step 14 % 11 = 3, so channel 1
            // reads 3/10 and the others 0. The tolerance leaves room for 16-bit rounding.
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(ch == i / c.perChannel ? double(i % c.perChannel) / (c.perChannel - 1) : 0.0,
                            d[std::size_t(ch)], 1e-4);
        }
    }
}

} // namespace
