// Printer profiles built from the synthetic printer (PrinterTestUtil.h) and
// from FOGRA39L, checked through lcms2: ink limits, paper white, black
// generation, extra colourants, round trips, smoothness, statistics, header
// and tags, determinism, progress and cancellation, and refusals.

#include "engine/CmsBuildMonitor.h"
#include "tests/engine/PrinterBuildFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TimeBounds.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace printertest;
using enginetest::TaskPtr;

namespace {

// Builds printer profiles from simulated readings or from the FOGRA39L measurements, then saves
// them and evaluates the saved tables, mostly through lcms2, against limits, a reference printer
// or another build. A typical test fills BuildOptions, gets a BuiltProfile, asserts that the build
// succeeded and passes both to the Check functions, so the options must describe the build that
// was really made. RoundTrip returns a mean error which its callers bound themselves. The fixture
// gives its tests a scratch folder for the saved files and resets the build thread count
// afterwards. The PrinterProfileBuild tests save no file, do without the fixture and drive the
// session interfaces directly.
class PrinterProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name together keep test processes that run at the same time
        // out of each other's folders.
        m_dir = fs::temp_directory_path() /
                ("quarel-printer-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // Resets the thread count even when a test ended early, so that a value set for one test
        // cannot carry over into the next.
        cms::SetBuildThreads(0);
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing, and the result is
        // ignored, so leftover files do not fail a test.
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

// ---- checks shared by the printer types ------------------------------------

double Sum(const double* v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i];
    return s;
}

// Lab samples over the whole PCS (a superset of every table node region).
std::vector<double> LabSamples(int steps)
{
    std::vector<double> lab;
    for (int l = 0; l < steps; ++l)
        for (int a = 0; a < steps; ++a)
            for (int b = 0; b < steps; ++b) {
                // The divisor steps - 1 puts samples on both ends of each axis: 0 and 100 for L*,
                // -128 and 127 for a* and b*. With 23 steps L* moves by about 4.5 and a*, b* by
                // about 11.6. At least two steps are needed, or the division is by zero.
                lab.push_back(100.0 * l / (steps - 1));
                lab.push_back(-128.0 + 255.0 * a / (steps - 1));
                lab.push_back(-128.0 + 255.0 * b / (steps - 1));
            }
    return lab;
}

// Sends the Lab grid through the device tables of intents 0, 1 and 2 and keeps the worst ink sum
// and the worst black. Most of the samples lie far outside what a printer can reach, so the limits
// are tested on clipped colours too. It needs an ink printer with at least four channels, because
// it reads index 3 as black.
void CheckInkLimits(const BuiltProfile& r, const BuildOptions& o)
{
    const int n = o.channels;
    const auto lab = LabSamples(23);
    for (int intent : {0, 1, 2}) {
        std::vector<double> dev;
        ToDevice(r.path, n, false, intent, lab, &dev);
        double worstSum = 0, worstK = 0;
        // dev holds n values for each colour, and the bound keeps Sum from reading past the end if
        // the last group were incomplete.
        for (std::size_t i = 0; i + std::size_t(n) <= dev.size(); i += std::size_t(n)) {
            worstSum = std::max(worstSum, Sum(&dev[i], n));
            worstK = std::max(worstK, dev[i + 3]);
        }
        // Device values are fractions while the limits are percentages: an ink limit of 300 allows
        // a sum of 3.01 here, with 0.01 left for interpolation and rounding.
        EXPECT_LE(worstSum, o.inkLimit / 100 + 0.01) << "intent " << intent;
        EXPECT_LE(worstK, o.blackLimit / 100 + 0.005) << "intent " << intent;
    }
    // A second opinion from lcms2's own search for the total ink. It answers in percent, so the
    // limit is compared without dividing by 100.
    LcmsProfile p(r.path);
    EXPECT_LE(cmsDetectTAC(p.h), o.inkLimit + 1.0);
}

// Lab 100, 0, 0 stands for the bare paper in the perceptual and the media-relative tables, so it
// must come back as no ink. For an RGB printer paper is full signal on all three channels, hence
// the reversed comparison.
void CheckPaperWhite(const BuiltProfile& r, const BuildOptions& o)
{
    for (int intent : {0, 1}) {
        std::vector<double> dev;
        ToDevice(r.path, o.channels, o.rgb, intent, {100, 0, 0}, &dev);
        for (double v : dev) {
            if (o.rgb) {
                EXPECT_GE(v, 0.995) << "intent " << intent;
            } else {
                EXPECT_LE(v, 0.005) << "intent " << intent;
            }
        }
    }
}

// The black curve in force as the interfaces give it: the selection's curve
// sampled through the engine's interpolation, times the black limit.
std::vector<std::pair<double, double>> CurveInForce(std::int32_t selection, double blackLimit)
{
    // The curve comes from a fresh session and model, not from the profile under test, so the
    // expected values do not depend on the tables being checked.
    auto file = NewSession();
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto ink = Query<ICmsInkParams>(model.Get(), IID_ICmsInkParams);
    // EXPECT is used here rather than ASSERT because a failing ASSERT returns without a value,
    // which does not compile in a function that returns one.
    EXPECT_EQ(S_OK, ink->SetBlackGeneration(selection, 0, nullptr));
    std::int32_t sel = 0, count = 0;
    double* pts = nullptr;
    EXPECT_EQ(S_OK, ink->GetBlackGeneration(&sel, &count, &pts));
    // The caller owns both arrays the interface hands out; the holders release them on return.
    TaskPtr<double> hold(pts);
    // Goes in as the number of samples wanted and is read again afterwards as the number
    // delivered. CheckNeutralBlack relies on 101 points, one for each unit of darkness from 0 to
    // 100.
    std::int32_t samples = 101;
    double* out = nullptr;
    EXPECT_EQ(S_OK, ink->InterpolateCurve(count, pts, &samples, &out));
    TaskPtr<double> holdOut(out);
    std::vector<std::pair<double, double>> c;
    // The points are x, y pairs. Scaling y by the black limit gives a device fraction: a y of 0.5
    // under a limit of 90 becomes 0.45.
    for (int i = 0; i < samples; ++i)
        c.emplace_back(out[2 * i], out[2 * i + 1] * blackLimit / 100);
    return c;
}

// Asks the media-relative device table for greys from L* 20 to 90 in steps of 5 and compares their
// black with the curve of the chosen selection. Black must be channel 3, and any channel from 4 on
// must stay empty on the grey axis.
void CheckNeutralBlack(const BuiltProfile& r, const BuildOptions& o)
{
    const auto curve = CurveInForce(o.blackSelection, o.blackLimit);
    std::vector<double> lab;
    for (int L = 20; L <= 90; L += 5) {
        lab.push_back(L);
        lab.push_back(0);
        lab.push_back(0);
    }
    std::vector<double> dev;
    ToDevice(r.path, o.channels, false, 1, lab, &dev);
    for (std::size_t i = 0; i < lab.size() / 3; ++i) {
        const double L = lab[i * 3];
        // The curve runs over darkness, not lightness, so L* 20 reads entry 80 and L* 90 reads
        // entry 10.
        const double expected = curve[std::size_t(std::lround(100 - L))].second;
        const double k = dev[i * std::size_t(o.channels) + 3];
        if (o.blackSelection == 8 && L < 45) {
            // The synthetic printer's cyan is weak: its CMY greys end at
            // L* 44, so darker UCR greys need more black than the curve.
            EXPECT_GE(k, expected - 0.05) << "L* " << L;
        } else {
            EXPECT_NEAR(expected, k, 0.05) << "L* " << L;
        }
        // Selection 8 must keep black out of the lighter greys altogether. The tolerance of 0.05
        // above would let a little through, so this bound is tighter.
        if (o.blackSelection == 8 && L > 40) {
            EXPECT_LT(k, 0.01) << "UCR at L* " << L;
        }
        // The samples are 5 apart, so this covers L* 20 to 85 and leaves out 90, where the curve
        // may still be at zero.
        if (o.blackSelection == 5 && L <= 88) {
            EXPECT_GT(k, 0.0) << "Heavy at L* " << L;
        }
        // Has no iterations with four inks.
        for (int e = 4; e < o.channels; ++e)
            EXPECT_LE(dev[i * std::size_t(o.channels) + std::size_t(e)], 0.005) << "extra " << e << " at L* " << L;
    }
}

// Device colours within the limits -> A2B1 -> B2A1 -> A2B1. With five to
// eight inks the extra colourants stay at 0: a colour made with an extra
// colourant outside its hue, saturation or tone range lies outside what the
// device tables may print, by design.
double RoundTrip(const BuiltProfile& r, const BuildOptions& o, int count)
{
    // The fixed seed gives the same device colours in each run, so the mean error can be held
    // against a fixed threshold.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    const int n = o.channels;
    std::vector<double> dev;
    // Rejected draws add nothing, so the loop goes on until exactly count colours of n values are
    // stored.
    while (dev.size() < std::size_t(count * n)) {
        double d[8];
        for (int i = 0; i < n; ++i)
            d[i] = i < 4 ? u(rng) : 0.0;
        // Stays 0.1 below the ink limit, for example at most 2.9 for a limit of 300. Colours right
        // at the limit could be moved by the device table, and the result would then measure
        // clipping instead of inversion.
        if (!o.rgb && Sum(d, n) > o.inkLimit / 100 - 0.1)
            continue;
        if (!o.rgb && d[3] > o.blackLimit / 100)
            continue;
        dev.insert(dev.end(), d, d + n);
    }
    std::vector<double> lab, back, lab2;
    // The first pass turns device values into Lab colours that the profile itself calls printable.
    // The error is taken between that Lab and the Lab after the round trip, not between device
    // values, since several ink mixes can give the same colour. It says how well B2A1 inverts
    // A2B1, not how well the profile fits the printer.
    ToLab(r.path, n, o.rgb, 1, dev, &lab);
    ToDevice(r.path, n, o.rgb, 1, lab, &back);
    ToLab(r.path, n, o.rgb, 1, back, &lab2);
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += cms::DeltaE2000(&lab[std::size_t(i) * 3], &lab2[std::size_t(i) * 3]);
    return sum / count;
}

// Second differences of A2B1 along every grid line of a 17-point sampling,
// against those of the noise-free printer (both media-relative).
void CheckSmoothness(const BuiltProfile& r, const BuildOptions& o, const SyntheticPrinter& truth)
{
    // The sampling is 17 points an axis whatever the size of the profile's own table, which makes
    // 83521 nodes for CMYK and 4913 for RGB. The count grows as a power of the channels, so this
    // check suits three or four of them.
    const int n = o.channels, g = 17;
    std::size_t total = 1;
    for (int i = 0; i < n; ++i)
        total *= std::size_t(g);
    std::vector<double> dev(total * std::size_t(n));
    for (std::size_t node = 0; node < total; ++node) {
        // Reads the node number as digits in base 17, channel 0 being the lowest. Node 18 is 1 + 1
        // * 17, so channels 0 and 1 are both at 1/16 and the rest at 0. The stride in the loop
        // over the axes depends on this order.
        std::size_t rest = node;
        for (int i = 0; i < n; ++i) {
            dev[node * std::size_t(n) + std::size_t(i)] = double(rest % std::size_t(g)) / (g - 1);
            rest /= std::size_t(g);
        }
    }
    std::vector<double> lab;
    ToLab(r.path, n, o.rgb, 1, dev, &lab);
    double white[3];
    const double paperDevice[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    const double noInk[8] = {};
    double paperLab[3];
    // The white is taken from the same noise-free printer: full signal for RGB, no ink otherwise.
    truth.Lab(o.rgb ? paperDevice : noInk, paperLab);
    cms::LabToXyz(paperLab, white);
    std::vector<double> ref(total * 3);
    for (std::size_t node = 0; node < total; ++node) {
        double abs[3], xyz[3];
        truth.Lab(&dev[node * std::size_t(n)], abs);
        cms::LabToXyz(abs, xyz);
        // Scaling by D50 over the paper white makes the reference media-relative, so paper becomes
        // Lab 100, 0, 0 as in the profile's table. Without it the two sets of curvatures would be
        // on different scales.
        xyz[0] *= cms::kD50X / white[0];
        xyz[1] *= cms::kD50Y / white[1];
        xyz[2] *= cms::kD50Z / white[2];
        cms::XyzToLab(xyz, &ref[node * 3]);
    }
    std::vector<double> diffs;
    // The stride is 17 to the power of the axis, so node - stride and node + stride are the
    // neighbours along that axis alone: 1 for channel 0, 17 for channel 1, 289 for channel 2.
    std::size_t stride = 1;
    for (int axis = 0; axis < n; ++axis, stride *= std::size_t(g))
        for (std::size_t node = 0; node < total; ++node) {
            const std::size_t c = (node / stride) % std::size_t(g);
            // The first and last point of a grid line lack a neighbour on one side, so only
            // positions 1 to 15 are used.
            if (c < 1 || c > std::size_t(g - 2))
                continue;
            for (int k = 0; k < 3; ++k) {
                const double m = lab[(node - stride) * 3 + std::size_t(k)] - 2 * lab[node * 3 + std::size_t(k)] +
                                 lab[(node + stride) * 3 + std::size_t(k)];
                const double t = ref[(node - stride) * 3 + std::size_t(k)] - 2 * ref[node * 3 + std::size_t(k)] +
                                 ref[(node + stride) * 3 + std::size_t(k)];
                // Subtracting the reference's curvature leaves only the bumps the build added. A
                // bend of 1.5 where the real printer bends by 1.2 counts as 0.3, so a strongly
                // curved but true tone response is not punished.
                diffs.push_back(std::fabs(m - t));
            }
        }
    std::sort(diffs.begin(), diffs.end());
    // Two bounds work together: the 99th percentile catches a general roughness, the maximum a
    // single kink that the percentile would hide.
    const double p99 = diffs[diffs.size() * 99 / 100], top = diffs.back();
    EXPECT_LE(p99, 1.0);
    EXPECT_LE(top, 2.0);
    std::printf("smoothness: p99 %.3f, max %.3f\n", p99, top);
}

// The twelve values form two blocks of six, and in each block a value from the first three must
// not exceed its partner three places later, for example value 7 against value 10.
void CheckStats(const BuiltProfile& r)
{
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(std::isfinite(r.stats.value[i])) << i;
    for (int block : {0, 6})
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(r.stats.value[block + k], r.stats.value[block + 3 + k]) << block + k;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    // The bytes are widened before the shift, because shifting a promoted int by 24 would overflow
    // it for a top byte of 0x80 or more.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::vector<std::uint8_t> RawTag(cmsHPROFILE h, std::uint32_t sig)
{
    // A call without a buffer returns the size of the tag. A tag that is absent gives 0 and so an
    // empty vector.
    const cmsInt32Number n = cmsReadRawTag(h, cmsTagSignature(sig), nullptr, 0);
    std::vector<std::uint8_t> b(std::size_t(std::max(n, 0)));
    if (n > 0)
        cmsReadRawTag(h, cmsTagSignature(sig), b.data(), cmsUInt32Number(n));
    return b;
}

// Grid points of a lut16/lut8/mAB/mBA tag's table, per input.
std::vector<int> GridOf(const std::vector<std::uint8_t>& tag)
{
    std::vector<int> g;
    // Too short to hold the offsets read below. The empty result then fails the caller's
    // comparison with the expected grid.
    if (tag.size() < 32)
        return g;
    const std::uint32_t type = Be32(tag.data());
    const int inputs = tag[8];
    if (type == CmsSig("mft2") || type == CmsSig("mft1")) {
        // The older table types store one grid size at byte 10 for all inputs, so it is repeated
        // for each input to give both layouts the same form.
        g.assign(std::size_t(inputs), tag[10]);
    } else {
        // In the newer types bytes 24 to 27 hold the offset of the colour table, which begins with
        // one grid size byte per input. The offset comes from the file, hence the check against
        // the tag's length.
        const std::uint32_t clut = Be32(tag.data() + 24);
        for (int i = 0; i < inputs && clut + std::uint32_t(i) < tag.size(); ++i)
            g.push_back(tag[clut + std::uint32_t(i)]);
    }
    return g;
}

void CheckHeaderAndTags(const BuiltProfile& r, const BuildOptions& o)
{
    LcmsProfile p(r.path);
    // A failed ASSERT leaves only this function; the caller goes on with its other checks.
    ASSERT_NE(nullptr, p.h);
    EXPECT_EQ(o.version, cmsGetEncodedICCversion(p.h));
    EXPECT_EQ(cmsSigOutputClass, cmsGetDeviceClass(p.h));
    EXPECT_EQ(cmsSigLabData, cmsGetPCS(p.h));
    EXPECT_EQ(SpaceOf(o.channels, o.rgb), std::uint32_t(cmsGetColorSpace(p.h)));
    for (std::uint32_t t : {CmsSig("A2B0"), CmsSig("A2B1"), CmsSig("A2B2"), CmsSig("B2A0"), CmsSig("B2A1"),
                            CmsSig("B2A2"), CmsSig("wtpt"), CmsSig("desc"), CmsSig("cprt"), CmsSig("DEVS"),
                            CmsSig("gamt")})
        EXPECT_TRUE(cmsIsTag(p.h, cmsTagSignature(t))) << std::hex << t;
    const std::vector<int> a2b = GridOf(RawTag(p.h, CmsSig("A2B1")));
    const std::vector<int> b2a = GridOf(RawTag(p.h, CmsSig("B2A1")));
    // From five inks on the device-to-Lab grid is capped, since the node count is the grid size to
    // the power of the inks: 13 for five inks gives 371293 nodes and 5 for eight gives 390625,
    // where 17 for eight would give about 7 billion. A smaller requested size wins, so a table
    // size of 9 with five inks stays 9.
    const int expectA2B = o.channels <= 4 ? o.tableSize : std::min(o.tableSize, std::map<int, int>{{5, 13}, {6, 9}, {7, 6}, {8, 5}}[o.channels]);
    EXPECT_EQ(std::vector<int>(std::size_t(o.channels), expectA2B), a2b);
    // The Lab side has three inputs whatever the number of inks, so the requested size applies
    // without a cap.
    EXPECT_EQ(std::vector<int>(3, o.tableSize), b2a);
    EXPECT_LE(fs::file_size(r.path), 10u * 1024 * 1024);
    if (o.channels >= 5) {
        // The digit is the lowest byte of the signature, so adding i steps from CLR0 up to CLR7
        // for eight inks.
        for (int i = 0; i < o.channels; ++i)
            EXPECT_TRUE(cmsIsTag(p.h, cmsTagSignature(CmsSig("CLR0") + std::uint32_t(i)))) << i;
        EXPECT_TRUE(cmsIsTag(p.h, cmsSigNamedColor2Tag));
    }
}

// ---- the printers ------------------------------------------------------------

TEST_F(PrinterProfileTest, CmykFromTheSyntheticPrinter)
{
    SyntheticPrinter printer(4, false, 11);
    BuildOptions o;
    o.level = 2;
    PrinterBuild b(m_dir);
    const BuiltProfile r = b.Build(o, printer, "cmyk");
    // The checks that follow open the saved file, so there is no point in going on after a failed
    // build.
    ASSERT_EQ(S_OK, r.hr) << r.error;
    CheckHeaderAndTags(r, o);
    CheckInkLimits(r, o);
    CheckPaperWhite(r, o);
    CheckNeutralBlack(r, o);
    CheckStats(r);
    const double rt = RoundTrip(r, o, 20000);
    EXPECT_LE(rt, 0.5);
    // The same seed with zero noise gives the printer behind the readings without the measuring
    // error, which is what the smoothness has to be judged against.
    SyntheticPrinter truth(4, false, 11, 0.0);
    CheckSmoothness(r, o, truth);
    std::printf("CMYK: round trip %.3f dE00; stats %.3f / %.3f\n", rt, r.stats.value[0], r.stats.value[6]);
}

TEST_F(PrinterProfileTest, BlackFollowsUcrAndHeavyUnderTheirLimits)
{
    // UCR at a generous limit (its neutrals need much CMY), Heavy under
    // tighter limits.
    for (std::int32_t sel : {8, 5}) {
        SyntheticPrinter printer(4, false, 12);
        BuildOptions o;
        o.level = 5;
        o.blackSelection = sel;
        o.inkLimit = sel == 8 ? 330 : 280;
        o.blackLimit = sel == 8 ? 100 : 90;
        o.tableSize = 17;
        PrinterBuild b(m_dir);
        // The selection is part of the name, so the two builds in this folder are kept apart.
        const BuiltProfile r = b.Build(o, printer, "black" + std::to_string(sel));
        ASSERT_EQ(S_OK, r.hr) << r.error;
        CheckInkLimits(r, o);
        CheckNeutralBlack(r, o);
    }
}

TEST_F(PrinterProfileTest, StatisticsWithoutNoise)
{
    SyntheticPrinter printer(4, false, 13, 0.0);
    BuildOptions o;
    o.level = 1;
    o.tableSize = 17;
    o.version = 0x04000000;
    PrinterBuild b(m_dir);
    const BuiltProfile r = b.Build(o, printer, "clean");
    ASSERT_EQ(S_OK, r.hr) << r.error;
    CheckStats(r);
    CheckHeaderAndTags(r, o);
    EXPECT_LE(r.stats.value[6], 1.0); // device -> Lab average
}

// The ink limit and black checks are left out on purpose: they take channel 3 for black, and an
// RGB printer has only channels 0 to 2.
TEST_F(PrinterProfileTest, RgbPrinter)
{
    SyntheticPrinter printer(3, true, 14);
    BuildOptions o;
    o.channels = 3;
    o.rgb = true;
    o.level = 2;
    PrinterBuild b(m_dir);
    const BuiltProfile r = b.Build(o, printer, "rgb");
    ASSERT_EQ(S_OK, r.hr) << r.error;
    CheckHeaderAndTags(r, o);
    CheckPaperWhite(r, o);
    CheckStats(r);
    const double rt = RoundTrip(r, o, 20000);
    EXPECT_LE(rt, 0.5);
    SyntheticPrinter truth(3, true, 14, 0.0);
    CheckSmoothness(r, o, truth);
    std::printf("RGB: round trip %.3f dE00\n", rt);
}

// Hue (degrees) and chroma of a colourant's solid through A2B1.
std::pair<double, double> ColorantHue(const fs::path& path, int channels, int channel)
{
    // One colourant at full and the others at 0 is the solid. Its chroma scales the samples in
    // CheckManyInks to colours this ink can roughly reach.
    std::vector<double> dev(std::size_t(channels), 0.0), lab;
    dev[std::size_t(channel)] = 1;
    ToLab(path, channels, false, 1, dev, &lab);
    return {cms::HueDegrees(lab.data()), cms::Chroma(lab.data())};
}

// Amount of an extra colourant over chromatic samples, by B2A1.
std::vector<double> ColorantUse(const fs::path& path, int channels, int channel, const std::vector<double>& lab)
{
    std::vector<double> dev;
    ToDevice(path, channels, false, 1, lab, &dev);
    std::vector<double> use;
    for (std::size_t i = 0; i < lab.size() / 3; ++i)
        use.push_back(dev[i * std::size_t(channels) + std::size_t(channel)]);
    return use;
}

// Hue of a colour from the hue of a colourant, in degrees 0..180.
double HueDistance(const double* lab, double hue)
{
    const double dh = std::fabs(cms::HueDegrees(lab) - hue);
    // Takes the shorter way round the circle: hues 350 and 10 differ by 340, which becomes 20.
    return std::min(dh, 360 - dh);
}

// Runs the common checks for a printer with extra inks, then looks at how B2A1 spends the first
// extra one, channel 4. It needs five to eight channels, as the device arrays hold eight values
// and the table size check knows no more.
void CheckManyInks(const fs::path& dir, int channels, std::uint32_t seed)
{
    SyntheticPrinter printer(channels, false, seed);
    BuildOptions o;
    o.channels = channels;
    o.level = 1;
    o.inkLimit = 300;
    o.tableSize = 17;
    PrinterBuild b(dir);
    const BuiltProfile r = b.Build(o, printer, "default");
    ASSERT_EQ(S_OK, r.hr) << r.error;
    CheckHeaderAndTags(r, o);
    CheckInkLimits(r, o);
    CheckPaperWhite(r, o);
    CheckNeutralBlack(r, o);
    CheckStats(r);
    const double rt = RoundTrip(r, o, 20000);
    EXPECT_LE(rt, 0.5);
    std::printf("%d inks: round trip %.3f dE00\n", channels, rt);

    // Orange (channel 4) only within its hue range; narrower ranges never
    // use more of it.
    const auto [hue, chroma] = ColorantHue(r.path, channels, 4);
    std::vector<double> lab;
    // Twelve lightness steps, 72 hues and three chromas give 2592 samples around the whole hue
    // circle, so both the ink's own hues and the ones where it must stay away are covered.
    for (int L = 25; L <= 80; L += 5)
        for (int h = 0; h < 360; h += 5)
            for (double c : {chroma * 0.5, chroma * 0.8, chroma}) {
                lab.push_back(L);
                lab.push_back(c * std::cos(h * M_PI / 180));
                lab.push_back(c * std::sin(h * M_PI / 180));
            }
    const auto wide = ColorantUse(r.path, channels, 4, lab);
    double used = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        used += wide[i];
        // Hues within 30 degrees of the solid are not bounded here, only added up; beyond that the
        // ink must be practically absent.
        if (HueDistance(&lab[i * 3], hue) > 30) {
            EXPECT_LE(wide[i], 0.005) << "hue " << cms::HueDegrees(&lab[i * 3]);
        }
    }
    EXPECT_GT(used, 1.0); // the default ranges do use orange
    // The same readings with narrower ranges.
    const BuiltProfile nr = b.Rebuild(
        r,
        [](ICmsUnknown* model) {
            auto ink = Query<ICmsInkParams>(model, IID_ICmsInkParams);
            EXPECT_EQ(S_OK, ink->SetColorantRanges(4, 20, 15));
        },
        "narrow");
    ASSERT_EQ(S_OK, nr.hr) << nr.error;
    const auto narrow = ColorantUse(nr.path, channels, 4, lab);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Compared sample by sample rather than in total, so more ink in one place cannot be
        // hidden by less in another. The 0.01 allows for table interpolation.
        EXPECT_LE(narrow[i], wide[i] + 0.01) << "sample " << i;
    }
}

TEST_F(PrinterProfileTest, FiveColours) { CheckManyInks(m_dir, 5, 15); }
TEST_F(PrinterProfileTest, SixColoursCmykog) { CheckManyInks(m_dir, 6, 16); }
TEST_F(PrinterProfileTest, EightColours) { CheckManyInks(m_dir, 8, 17); }

} // namespace

namespace {

// Every tag's bytes of a saved profile.
std::map<std::uint32_t, std::vector<std::uint8_t>> Tags(const fs::path& path)
{
    LcmsProfile p(path);
    // Keyed by signature, so the order of the tags in the file does not matter. The profile header
    // is not a tag, which keeps its creation date out of the comparison.
    std::map<std::uint32_t, std::vector<std::uint8_t>> tags;
    const cmsInt32Number n = cmsGetTagCount(p.h);
    for (cmsInt32Number i = 0; i < n; ++i) {
        const std::uint32_t sig = cmsGetTagSignature(p.h, cmsUInt32Number(i));
        tags[sig] = RawTag(p.h, sig);
    }
    return tags;
}

TEST_F(PrinterProfileTest, SameInputSameTablesForAnyThreadCountAndPerceptualSettingsStayPerceptual)
{
    // The build on every processor is the device-link tests' destination,
    // made once at build time by another process with these same options
    // and readings (fixtures/MakeLinkDestination.cpp); here the same input
    // is built again on one thread.
    BuildOptions o;
    // These values and the seed below must stay equal to those used for the stored destination, or
    // the comparison fails although the build is deterministic.
    o.level = 5;
    o.tableSize = 9;
    PrinterBuild b(m_dir);
    cms::SetBuildThreads(1);
    SyntheticPrinter p1(4, false, 71);
    const BuiltProfile one = b.Build(o, p1, "one");
    // Put back before the first ASSERT, so a failure cannot leave the later builds on one thread.
    cms::SetBuildThreads(0);
    ASSERT_EQ(S_OK, one.hr) << one.error;
    const fs::path all = quarel::test::InBuildFolder(QUAREL_LINK_DESTINATION_DIR) / "destination.icc";
    const auto a = Tags(one.path), c = Tags(all);
    ASSERT_FALSE(c.empty()) << all;
    EXPECT_EQ(a, c);
    ProfileAccuracyStats allStats{};
    std::ifstream stats(fs::path(all).replace_extension(".stats"), std::ios::binary);
    stats.read(reinterpret_cast<char*>(allStats.value), sizeof allStats.value);
    // Makes sure the whole array was read, since a short file would leave zeros at the end of
    // allStats.
    ASSERT_EQ(std::streamsize(sizeof allStats.value), stats.gcount());
    // A byte comparison on purpose: the statistics must be identical for any thread count, not
    // merely close.
    EXPECT_EQ(0, std::memcmp(one.stats.value, allStats.value, sizeof one.stats.value));

    // Contrast, saturation, gray axis and paper neutralisation touch only
    // the perceptual and saturation tables (the same readings built again).
    const BuiltProfile changed = b.Rebuild(
        one,
        [](ICmsUnknown* model) {
            auto build = Query<ICmsBuildParams>(model, IID_ICmsBuildParams);
            EXPECT_EQ(S_OK, build->SetContrast(70));
            EXPECT_EQ(S_OK, build->SetSaturation(30));
            EXPECT_EQ(S_OK, build->SetGrayAxis(60));
            EXPECT_EQ(S_OK, build->SetNeutralizePaper(TRUE));
        },
        "changed");
    ASSERT_EQ(S_OK, changed.hr) << changed.error;
    const auto d = Tags(changed.path);
    for (std::uint32_t t : {CmsSig("A2B0"), CmsSig("A2B1"), CmsSig("A2B2"), CmsSig("B2A1"), CmsSig("wtpt")})
        EXPECT_EQ(a.at(t), d.at(t)) << std::hex << t;
    // The other half of the claim: without it the test would also pass if the four settings had no
    // effect at all.
    for (std::uint32_t t : {CmsSig("B2A0"), CmsSig("B2A2")})
        EXPECT_NE(a.at(t), d.at(t)) << std::hex << t;
}

TEST_F(PrinterProfileTest, Fogra39FromItsMeasurements)
{
    // The IT8.7/4 target measured as FOGRA39L.ti3 says, in file order.
    std::ifstream in(enginetest::IccDir() / "FOGRA39L.ti3");
    ASSERT_TRUE(in) << "icc-profiles-free is not installed";
    std::vector<std::array<double, 3>> lab;
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file in place, and the section markers
        // would then not match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "BEGIN_DATA") {
            data = true;
            continue;
        }
        if (line == "END_DATA")
            data = false;
        if (!data || line.empty())
            continue;
        std::istringstream ss(line);
        double id, c, m, y, k, x, yy, z, L, A, B;
        // The earlier columns must be read to get past them, but only the three Lab values at the
        // end are kept. The device values come from the target itself.
        ss >> id >> c >> m >> y >> k >> x >> yy >> z >> L >> A >> B;
        lab.push_back({L, A, B});
    }
    // One reading for each of the 1617 patches. A missing or extra row would shift the pairing by
    // index further down.
    ASSERT_EQ(std::size_t(1617), lab.size());
    auto file = NewSession();
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    auto ink = Query<ICmsInkParams>(model.Get(), IID_ICmsInkParams);
    auto build = Query<ICmsBuildParams>(model.Get(), IID_ICmsBuildParams);
    BuildOptions o;
    o.inkLimit = 330;
    o.tableSize = 17;
    // Medium black: with Light, this press's greys below L* 25 need nearly
    // all the ink the limit allows, and black rises to stay under it.
    o.blackSelection = 4;
    // This test builds without PrinterBuild, so the options have to be passed on by hand. The ones
    // not set here, such as the black limit and the version, are used by the checks as they stand
    // and must agree with the model's defaults.
    ASSERT_EQ(S_OK, ink->SetInkLimit(o.inkLimit));
    ASSERT_EQ(S_OK, ink->SetBlackGeneration(o.blackSelection, 0, nullptr));
    ASSERT_EQ(S_OK, build->SetTableSize(o.tableSize));
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, pm->GetIt874Target(0, set.Out()));
    for (std::int32_t i = 0; i < 1617; ++i) {
        CmsPtr<ICmsPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        // Patch i takes row i of the file, so the pairing of ink values and colours rests entirely
        // on both being in the same order.
        ASSERT_EQ(S_OK, patch->SetMeasuredLab(lab[std::size_t(i)].data()));
    }
    BuiltProfile r;
    // The record's size must be filled in before the call; a size that is too small is refused.
    r.stats.cbSize = kProfileAccuracyStatsCb;
    ASSERT_EQ(S_OK, file->CreatePrinterProfile(model.Get(), &r.stats, r.profile.Out())) << CmsLastError();
    r.path = m_dir / "fogra39.icc";
    auto persist = Query<ICmsPersistFile>(r.profile.Get(), IID_ICmsPersistFile);
    // The checks open the profile by path through lcms2, so it has to be on disk first.
    ASSERT_EQ(S_OK, persist->Save(enginetest::U16(r.path).c_str(), TRUE));
    CheckHeaderAndTags(r, o);
    CheckInkLimits(r, o);
    CheckPaperWhite(r, o);
    CheckNeutralBlack(r, o);
    CheckStats(r);
    EXPECT_LE(r.stats.value[6], 0.5); // the fit of clean press data
    const double rt = RoundTrip(r, o, 20000);
    EXPECT_LE(rt, 0.5);
    std::printf("FOGRA39L: round trip %.3f dE00, device->Lab %.3f\n", rt, r.stats.value[6]);
}

// ---- progress, cancellation, refusals ----------------------------------------

struct Prepared
{
    // Members are destroyed in reverse order, so the model goes first, then the session file, and
    // the instance last.
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsUnknown> model;
};

// Returns a CMYK model whose whole colour target has been read by a synthetic printer, ready for
// CreatePrinterProfile. The caller must hold on to the result as long as it uses the model.
Prepared MeasuredModel(int level, std::int32_t tableSize, std::uint32_t seed)
{
    Prepared p;
    p.file = NewSession(&p.instance);
    p.model = NewModel(p.file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(p.model.Get(), IID_ICmsPrinterModel);
    auto build = Query<ICmsBuildParams>(p.model.Get(), IID_ICmsBuildParams);
    EXPECT_EQ(S_OK, build->SetTableSize(tableSize));
    CmsPtr<ICmsPatchSet> set;
    const PatchSetParams sp = SetParams(level, 300);
    EXPECT_EQ(S_OK, pm->GetColorTarget(&sp, set.Out()));
    SyntheticPrinter printer(4, false, seed);
    MeasureSet(set.Get(), printer);
    return p;
}

CmsPtr<IProfileBuilder> NewBuilder()
{
    CmsPtr<IProfileBuilder> b;
    EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, b));
    return b;
}

TEST(PrinterProfileBuild, ProgressRisesToTheEndAndCancelStopsTheBuild)
{
    Prepared p = MeasuredModel(5, 9, 31);
    auto builder = NewBuilder();

    // Cancelled at the first report: E_ABORT, no profile, quickly: a small
    // part of the processor time the whole build takes, whatever the load.
    // First, while the model has never been fitted: a model keeps its last
    // fit for rebuilds, and the cancel must stop the fit itself.
    auto stopping = std::make_shared<RecordingSink>();
    auto token = MakeCmsCancelToken();
    // Raises the token from inside the progress callback, so the cancel arrives while the build is
    // running rather than before it starts.
    stopping->onProgress = [token](int) { token->store(true); };
    ASSERT_EQ(S_OK, builder->Attach(p.file.Get(), stopping, token));
    CmsPtr<ICmsEditableProfile> none;
    const auto cancelStart = quarel::test::ProcessCpuTime();
    EXPECT_EQ(E_ABORT, p.file->CreatePrinterProfile(p.model.Get(), nullptr, none.Out()));
    const auto cancelled = quarel::test::ProcessCpuTime() - cancelStart;
    EXPECT_FALSE(none);

    auto sink = std::make_shared<RecordingSink>();
    // A new token is needed because the first one stays raised and would stop this build as well.
    auto cancel = MakeCmsCancelToken();
    ASSERT_EQ(S_OK, builder->Attach(p.file.Get(), sink, cancel));
    CmsPtr<ICmsEditableProfile> out;
    ProfileAccuracyStats stats{};
    stats.cbSize = 96;
    const auto fullStart = quarel::test::ProcessCpuTime();
    ASSERT_EQ(S_OK, p.file->CreatePrinterProfile(p.model.Get(), &stats, out.Out())) << CmsLastError();
    const auto fullBuild = quarel::test::ProcessCpuTime() - fullStart;
    ASSERT_TRUE(out);
    ASSERT_GE(sink->progress.size(), std::size_t(5));
    // Strictly rising: a repeated value fails too, not only a step back.
    for (std::size_t i = 1; i < sink->progress.size(); ++i)
        EXPECT_GT(sink->progress[i], sink->progress[i - 1]);
    EXPECT_EQ(100, sink->progress.back());
    // cbSize 96 gets all twelve values, the last at offset 96.
    double last = 0;
    // Read by offset instead of through the array, so the place of the last value in the record is
    // checked along with its content.
    std::memcpy(&last, reinterpret_cast<const std::uint8_t*>(&stats) + 96, sizeof last);
    EXPECT_GT(last, 0.0);
    EXPECT_TRUE(std::isfinite(last));
    std::printf("processor time: whole build %lld ms, cancelled %lld ms\n", (long long)fullBuild.count(),
                (long long)cancelled.count());
    // The cancelled run may take less than a fifth of the full one: under 400 ms if the whole
    // build takes 2000 ms.
    EXPECT_LT(cancelled * 5, fullBuild);

    // Detached: nothing is reported.
    auto quiet = std::make_shared<RecordingSink>();
    ASSERT_EQ(S_OK, builder->Attach(p.file.Get(), quiet, nullptr));
    ASSERT_EQ(S_OK, builder->Detach(p.file.Get()));
    // The build must still succeed after Detach; only the reports stop.
    ASSERT_EQ(S_OK, p.file->CreatePrinterProfile(p.model.Get(), nullptr, none.Out()));
    EXPECT_TRUE(quiet->progress.empty());
}

// Works through the refusals on one session and, after the null and foreign objects, on one model,
// mending each fault before the next is tried. The order matters, because each step starts from
// the readings and settings the previous one left.
TEST(PrinterProfileBuild, RefusesWhatCannotMakeAProfile)
{
    auto file = NewSession();
    CmsPtr<ICmsEditableProfile> out;
    // Null and foreign objects.
    EXPECT_EQ(E_INVALIDARG, file->CreatePrinterProfile(nullptr, nullptr, out.Out()));
    // Model and result pointer are both null here, and the answer shows that the missing result
    // pointer takes precedence.
    EXPECT_EQ(E_POINTER, file->CreatePrinterProfile(nullptr, nullptr, nullptr));
    auto builder = NewBuilder();
    // A valid object of the wrong kind: it must be refused with an error text, not used as a
    // model.
    EXPECT_EQ(E_INVALIDARG, file->CreatePrinterProfile(builder.Get(), nullptr, out.Out()));
    EXPECT_FALSE(CmsLastError().empty());

    // No measurements at all.
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    CmsPtr<ICmsPatchSet> set;
    const PatchSetParams sp = SetParams(5, 300);
    ASSERT_EQ(S_OK, pm->GetColorTarget(&sp, set.Out()));
    EXPECT_EQ(E_FAIL, file->CreatePrinterProfile(model.Get(), nullptr, out.Out()));
    EXPECT_FALSE(CmsLastError().empty());

    // Too few valid readings (the rest unread or not a reading).
    SyntheticPrinter printer(4, false, 41);
    // The predicate singles out the patches from index 20 on, which leaves at most 20 usable
    // readings.
    MeasureSet(set.Get(), printer, [](std::int32_t i) { return i >= 20; });
    EXPECT_EQ(E_FAIL, file->CreatePrinterProfile(model.Get(), nullptr, out.Out()));
    // Several refusals here share E_FAIL, so the text is what shows that this one is about the
    // number of readings.
    EXPECT_NE(std::string::npos, CmsLastError().find("valid readings")) << CmsLastError();

    // Readings that do not vary.
    std::int32_t n = 0;
    set->GetCount(&n);
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        // Every patch gets a valid colour, so the count is sufficient and only the lack of
        // variation is left to refuse.
        const double same[3] = {50, 10, 10};
        ASSERT_EQ(S_OK, patch->SetMeasuredLab(same));
    }
    EXPECT_EQ(E_FAIL, file->CreatePrinterProfile(model.Get(), nullptr, out.Out()));
    EXPECT_FALSE(out);

    // A table size 3 without its mode, a statistics record too small.
    MeasureSet(set.Get(), printer);
    auto build = Query<ICmsBuildParams>(model.Get(), IID_ICmsBuildParams);
    // The setter accepts 3; it is the build that turns it down.
    ASSERT_EQ(S_OK, build->SetTableSize(3));
    EXPECT_EQ(E_INVALIDARG, file->CreatePrinterProfile(model.Get(), nullptr, out.Out()));
    ASSERT_EQ(S_OK, build->SetTableSize(9));
    ProfileAccuracyStats tiny{};
    tiny.cbSize = 4;
    EXPECT_EQ(E_INVALIDARG, file->CreatePrinterProfile(model.Get(), &tiny, out.Out()));
    // The same model now builds, which shows that the earlier refusals came from the faults tested
    // and did not leave it unusable.
    ASSERT_EQ(S_OK, file->CreatePrinterProfile(model.Get(), nullptr, out.Out())) << CmsLastError();
}

} // namespace
