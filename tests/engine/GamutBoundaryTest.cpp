// Gamut boundaries (ICmsProfileModel) of real profiles checked against dense
// sampling of the device space through lcms2.

#include "engine/CmsEngineProfiles.h"
#include "engine/CmsGamut.h"
#include "engine/CmsInterfaces.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <ctime>
#include <lcms2.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>

#include <unistd.h>

namespace {

using namespace enginetest;

constexpr double kPi = 3.14159265358979323846;

// Holds one computed boundary as 360 hue rays of 256 lightness levels, each point three floats in
// the order L, a, b. Hue runs in whole degrees and levels are evenly spaced from minL to maxL. The
// lookups index the block without a bounds check, so a test has to assert hr before it reads any
// of them.
struct Boundary
{
    // Starts as a failure, so a result that a worker thread gave up on early cannot pass for a
    // computed one.
    HRESULT hr = E_FAIL;
    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    std::vector<float> block;

    // Expects h in 0..359 and l in 0..255. For h = 1, l = 2 the point number is 258 and its floats
    // begin at offset 774; p[1] and p[2] are a and b.
    double Chroma(int h, int l) const
    {
        const float* p = &block[3 * (std::size_t(h) * 256 + std::size_t(l))];
        return std::hypot(p[1], p[2]);
    }
    // Boundary chroma between the bins (bilinear in hue and lightness).
    double ChromaAt(double L, double hueDeg) const
    {
        // 256 levels enclose 255 intervals. With a range of 0 to 100 the step is about 0.392, so L
        // = 50 gives lf = 127.5: level 127 and level 128 share the result half and half.
        const double step = (maxL - minL) / 255.0;
        // A flat range has step 0 and would divide by zero, so it reads level 0. The clamp gives a
        // colour above or below the range the chroma of the end level.
        const double lf = std::clamp(step > 0 ? (L - minL) / step : 0.0, 0.0, 255.0);
        // Stopping at 254 keeps l0 + 1 inside the block. At the very top lf is 255, so fl becomes
        // 1 and the result comes from level 255 alone.
        const int l0 = std::min(254, int(lf));
        const double fl = lf - l0;
        // Takes the -180..180 range of atan2 into 0..360. A hue of -0.5 becomes 359.5, which
        // blends ray 359 and ray 0 equally because h1 wraps around.
        const double hf = std::fmod(hueDeg + 360.0, 360.0);
        const int h0 = int(hf) % 360, h1 = (h0 + 1) % 360;
        const double fh = hf - std::floor(hf);
        auto at = [&](int h) { return Chroma(h, l0) * (1 - fl) + Chroma(h, l0 + 1) * fl; };
        return at(h0) * (1 - fh) + at(h1) * fh;
    }
    // Chroma of the cell a colour falls in (nearest hue and level).
    double ChromaOfCell(const cmsCIELab& s) const
    {
        const double step = (maxL - minL) / 255.0;
        const int l = std::clamp(int(std::lround(step > 0 ? (s.L - minL) / step : 0)), 0, 255);
        // Rounds to the nearest whole degree, then wraps twice because % keeps the sign in C++:
        // -0.6 rounds to -1, and (-1 + 360) % 360 gives ray 359.
        const int h = (int(std::lround(std::atan2(s.b, s.a) * 180 / kPi)) % 360 + 360) % 360;
        return Chroma(h, l);
    }
    // Distance to the nearest block point within a few bins: a colour beside
    // a sharp corner of the solid lies between the bins' rays.
    double DistanceToNearbyPoint(const cmsCIELab& s) const
    {
        const double step = (maxL - minL) / 255.0;
        // Not clamped, unlike in the cell lookup. A colour more than three levels outside the
        // range finds no level to visit, so the result stays at 1e9 and cannot lower the excess it
        // is compared with.
        const int lc = int(std::lround(step > 0 ? (s.L - minL) / step : 0));
        const int hc = int(std::lround(std::atan2(s.b, s.a) * 180 / kPi));
        double best = 1e9;
        for (int dh = -3; dh <= 3; ++dh)
            for (int l = std::max(0, lc - 3); l <= std::min(255, lc + 3); ++l) {
                // The search crosses the 0/359 seam: hc = 1 with dh = -3 gives -2, which wraps to
                // ray 358.
                const int h = ((hc + dh) % 360 + 360) % 360;
                const float* p = &block[3 * (std::size_t(h) * 256 + std::size_t(l))];
                best = std::min(best, std::sqrt((s.L - p[0]) * (s.L - p[0]) + (s.a - p[1]) * (s.a - p[1]) +
                                                (s.b - p[2]) * (s.b - p[2])));
            }
        return best;
    }
    // Volume of the solid the block describes (sectors of 1 degree).
    double Volume() const
    {
        // Adds up circular sectors of area c * c / 2 * angle, integrated over lightness by the
        // trapezoid rule. A cylinder of chroma 50 from L 0 to 100 gives pi * 2500 * 100, about
        // 785398.
        const double step = (maxL - minL) / 255.0;
        double v = 0;
        for (int h = 0; h < 360; ++h)
            for (int l = 0; l < 256; ++l) {
                // The end levels count half, so the weights of one ray add up to 255 and the
                // summed height is exactly maxL - minL.
                const double w = (l == 0 || l == 255) ? 0.5 : 1.0;
                const double c = Chroma(h, l);
                v += w * 0.5 * c * c * (2 * kPi / 360.0) * step;
            }
        return v;
    }
};

// Gets the model through the instance's file interface, by the link call for a device link and by
// the profile call otherwise. It checks with EXPECT because GoogleTest's ASSERT macros need a void
// function; a caller therefore has to be ready for an empty pointer.
CmsPtr<ICmsProfileModel> ModelOf(ICmsUnknown* instance, ICmsProfileObject* profile, bool link = false)
{
    auto file = Query<ICmsProfileFile>(instance, IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> object;
    EXPECT_TRUE(file);
    if (!file)
        return {};
    const HRESULT hr = link ? file->GetLinkModel(profile, 4096, object.Out())
                            : file->GetProfileModel(profile, 4096, object.Out());
    EXPECT_EQ(S_OK, hr);
    return Query<ICmsProfileModel>(object.Get(), IID_ICmsProfileModel);
}

// Runs either slot and moves the result into a Boundary that owns its data, so no test has to free
// the engine's buffer.
Boundary Compute(ICmsProfileModel* model, std::int32_t intent = 0, std::int32_t flag = 0, bool alias = false)
{
    Boundary b;
    float* data = nullptr;
    b.hr = alias ? model->ComputeGamutBoundaryAlias(intent, &b.minL, &b.maxL, &b.count, &data, flag)
                 : model->ComputeGamutBoundary(intent, &b.minL, &b.maxL, &b.count, &data, flag);
    if (data) {
        // Copies the fixed block size instead of trusting count, which the tests check separately.
        // The buffer is released with CmsTaskFree right after the copy; a null pointer leaves the
        // block empty.
        b.block.assign(data, data + kCmsGamutFloats);
        CmsTaskFree(data);
    }
    return b;
}

// The engine's generic CMYK press profile written to a file.
fs::path GenericCmyk()
{
    static std::once_flag once;
    static fs::path path;
    // Several threads of one test may ask for the path; call_once makes the later ones wait until
    // the file is complete.
    std::call_once(once, [] {
        // Each test runs in its own process, several at once: write beside the
        // shared name and rename, so no reader sees a half-written file.
        path = quarel::test::OutputDir() / "gamut-generic-cmyk.icc";
        // The process id keeps the temporary names of parallel tests apart, and staying in the
        // same folder lets the rename replace the target in one step.
        const fs::path temp = path.string() + "." + std::to_string(::getpid());
        cmsHPROFILE h = cms::CreateEngineCmykProfile(nullptr);
        ASSERT_NE(nullptr, h);
        ASSERT_TRUE(cmsSaveProfileToFile(h, temp.string().c_str()));
        cmsCloseProfile(h);
        fs::rename(temp, path);
    });
    return path;
}

// The path is a function pointer so that nothing is written or looked up while the static table is
// set up, only once a test calls it. The name becomes part of the GoogleTest test name, so it may
// hold only letters, digits and underscores, and "CMYK" inside it selects the coarser face grid.
struct BoundaryCase
{
    const char* name;
    fs::path (*path)();
};

fs::path SrgbPath() { return IccDir() / "sRGB.icc"; }
fs::path AdobePath() { return IccDir() / "compatibleWithAdobeRGB1998.icc"; }

const BoundaryCase kBoundaryCases[] = {{"sRGB", SrgbPath}, {"AdobeRGB", AdobePath}, {"GenericCMYK", GenericCmyk}};

// Lab of random device colours (plus the cube's corners) through lcms2.
std::vector<cmsCIELab> DenseSamples(const fs::path& path, std::size_t count, int faces = 0, std::int32_t intent = 0)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Only three- and four-channel profiles fit here: everything that is not four channels is read
    // as RGB.
    const int n = int(cmsChannelsOf(cmsGetColorSpace(h)));
    const cmsUInt32Number fmt = n == 4 ? TYPE_CMYK_16 : TYPE_RGB_16;
    cmsHTRANSFORM x = cmsCreateTransform(h, fmt, lab, TYPE_Lab_DBL, cmsUInt32Number(intent), 0);
    std::vector<std::uint16_t> dev(count * std::size_t(n));
    // The fixed seed gives the same colours on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> u(0, 65535);
    for (auto& v : dev)
        v = std::uint16_t(u(rng));
    if (faces > 0) {
        // Every two-dimensional face of the cube on a fine grid, so the
        // surface is covered without gaps.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                for (int m = 0; m < (1 << n); ++m) {
                    // Bits i and j belong to the two running channels, so masks that hold them are
                    // skipped and each face comes up once. RGB has 3 pairs * 2 = 6 faces, CMYK 6
                    // pairs * 4 = 24.
                    if (m & ((1 << i) | (1 << j)))
                        continue;
                    for (int r = 0; r < faces; ++r)
                        for (int c = 0; c < faces; ++c) {
                            // Appends one colour with its channels at 0 or full according to m;
                            // the two lines after the loop then overwrite channels i and j of that
                            // last colour.
                            for (int k = 0; k < n; ++k)
                                dev.push_back((m >> k & 1) ? 65535 : 0);
                            // Needs at least two grid points. With 256 of them the step is 257, so
                            // the last one lands exactly on 65535.
                            dev[dev.size() - std::size_t(n) + std::size_t(i)] = std::uint16_t(r * 65535 / (faces - 1));
                            dev[dev.size() - std::size_t(n) + std::size_t(j)] = std::uint16_t(c * 65535 / (faces - 1));
                        }
                }
        // The face colours are added to the random ones: 200000 + 6 * 256 * 256 = 593216 colours
        // for RGB.
        count = dev.size() / std::size_t(n);
    }
    // Overwrites the first colours with the corners, bit c of the number driving channel c: corner
    // 5 sets channels 0 and 2 full. A count of 16 gives just the corners for CMYK, and 8 corners
    // plus 8 random colours for RGB.
    for (int corner = 0; corner < (1 << n) && std::size_t(corner) < count; ++corner)
        for (int c = 0; c < n; ++c)
            dev[std::size_t(corner) * std::size_t(n) + std::size_t(c)] = (corner >> c & 1) ? 65535 : 0;
    std::vector<cmsCIELab> out(count);
    cmsDoTransform(x, dev.data(), out.data(), cmsUInt32Number(count));
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    return out;
}

// Volume by counting occupied voxels, without any hull: the occupied count
// over-estimates by about half a voxel layer at the surface, which is linear
// in the voxel size, so two sizes extrapolate it away.
// Cells not reachable from outside through empty cells count as inside, so
// sparse interior sampling leaves no holes.
double VoxelVolume(const std::vector<cmsCIELab>& samples, double size)
{
    // Covers L from -2 to 102 and a and b from -132 to 132, plus one spare cell on either side. At
    // size 2.5 that is 44 levels of 108 by 108 cells.
    const int nl = int(std::ceil(104 / size)) + 2, na = int(std::ceil(264 / size)) + 2;
    auto index = [&](int l, int a, int b) { return (std::size_t(l) * std::size_t(na) + std::size_t(a)) * std::size_t(na) + std::size_t(b); };
    std::vector<std::uint8_t> cell(std::size_t(nl) * std::size_t(na) * std::size_t(na), 0); // 1 hit, 2 outside
    for (const cmsCIELab& s : samples) {
        // The added 1 skips the spare layer: at size 2.5, L = 0 falls into floor(0.8) + 1 = cell
        // 1.
        const int l = 1 + int(std::floor((s.L + 2) / size));
        const int a = 1 + int(std::floor((s.a + 132) / size));
        const int b = 1 + int(std::floor((s.b + 132) / size));
        // Samples never mark the outermost layer. It has to stay empty, because the fill from cell
        // 0 uses it to get around the whole solid.
        if (l > 0 && l < nl - 1 && a > 0 && a < na - 1 && b > 0 && b < na - 1)
            cell[index(l, a, b)] = 1;
    }
    // Fills from a corner cell with a stack of its own; at size 1.25 there are almost four million
    // cells, far too many to visit by recursion.
    std::vector<std::size_t> stack{0};
    cell[0] = 2;
    std::size_t outsideCount = 1;
    while (!stack.empty()) {
        const std::size_t k = stack.back();
        stack.pop_back();
        // Undoes index(): k is (l * na + a) * na + b.
        const int b = int(k % std::size_t(na)), a = int(k / std::size_t(na) % std::size_t(na)), l = int(k / (std::size_t(na) * std::size_t(na)));
        const int nb[6][3] = {{l - 1, a, b}, {l + 1, a, b}, {l, a - 1, b}, {l, a + 1, b}, {l, a, b - 1}, {l, a, b + 1}};
        for (const auto& q : nb) {
            if (q[0] < 0 || q[0] >= nl || q[1] < 0 || q[1] >= na || q[2] < 0 || q[2] >= na)
                continue;
            const std::size_t j = index(q[0], q[1], q[2]);
            if (cell[j] == 0) {
                // Marked when pushed and not when popped, so a cell enters the stack once at most
                // and is counted once.
                cell[j] = 2;
                ++outsideCount;
                stack.push_back(j);
            }
        }
    }
    // Whatever the fill did not reach is volume, both the hit cells and the empty ones they
    // enclose.
    return double(cell.size() - outsideCount) * size * size * size;
}

class GamutBoundaryReal : public ::testing::TestWithParam<BoundaryCase>
{
};

// Checks the layout itself: size, poles, even levels, and that each point lies on the hue ray its
// index names.
TEST_P(GamutBoundaryReal, BlockInvariants)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), GetParam().path());
    auto model = ModelOf(instance.Get(), profile.Get());
    ASSERT_TRUE(model);
    const Boundary b = Compute(model.Get());
    ASSERT_EQ(S_OK, b.hr);
    // 360 hues * 256 levels * 3 floats.
    ASSERT_EQ(276480, b.count);
    ASSERT_EQ(std::size_t(276480), b.block.size());
    ASSERT_LT(b.minL, b.maxL);

    // Poles: the device's black and white through lcms2.
    const auto corners = DenseSamples(GetParam().path(), 16);
    // Both start at the opposite end of the lightness scale, so the first corner already replaces
    // them.
    double black = 100, white = 0;
    for (const auto& c : corners) {
        black = std::min(black, c.L);
        white = std::max(white, c.L);
    }
    EXPECT_NEAR(black, b.minL, 1.0);
    EXPECT_NEAR(white, b.maxL, 1.0);

    for (int h = 0; h < 360; ++h)
        for (int l = 0; l < 256; ++l) {
            const float* p = &b.block[3 * (std::size_t(h) * 256 + std::size_t(l))];
            const double level = b.minL + l * (b.maxL - b.minL) / 255.0;
            ASSERT_NEAR(level, p[0], 0.5) << h << "," << l;
            ASSERT_GE(p[0], b.minL - 0.5);
            ASSERT_LE(p[0], b.maxL + 0.5);
            const double c = std::hypot(p[1], p[2]);
            ASSERT_TRUE(std::isfinite(c));
            // Close to the neutral axis a tiny change in a or b swings the hue, so the angle is
            // only checked above chroma 2.
            if (c > 2) {
                double dh = std::atan2(p[2], p[1]) * 180 / kPi - h;
                // Compares across the seam: on ray 359 a point at -1 degree differs by -360, which
                // the remainder turns into 0.
                dh = std::remainder(dh, 360.0);
                ASSERT_LE(std::fabs(dh), 1.0) << h << "," << l;
            }
        }
}

// Tests the boundary from both sides: samples outside it show that it is too small somewhere, and
// the voxel volume shows when it is too large.
TEST_P(GamutBoundaryReal, DenseSamplesInsideAndVolumeMatchesVoxels)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), GetParam().path());
    auto model = ModelOf(instance.Get(), profile.Get());
    ASSERT_TRUE(model);
    const Boundary b = Compute(model.Get());
    ASSERT_EQ(S_OK, b.hr);

    const bool cmyk = std::string(GetParam().name).find("CMYK") != std::string::npos;
    // The CMYK cube has four times as many faces as the RGB cube, so a grid of 160 instead of 256
    // keeps the number of samples in check: 24 * 160 * 160 + 200000 = 814400.
    const auto samples = DenseSamples(GetParam().path(), 200000, cmyk ? 160 : 256);
    double worst = 0;
    std::size_t outside = 0;
    for (const cmsCIELab& s : samples) {
        const double c = std::hypot(s.a, s.b);
        const double hue = std::atan2(s.b, s.a) * 180 / kPi;
        double excess = c - b.ChromaAt(s.L, hue);
        // The interpolated chroma settles nearly all cases cheaply. Only a sample that sticks out
        // by more than 1 is also held against its own cell and the nearby points, and the smallest
        // of the three excesses counts, since blending between bins cuts off sharp corners.
        if (excess > 1.0)
            excess = std::min({excess, c - b.ChromaOfCell(s), b.DistanceToNearbyPoint(s)});
        worst = std::max(worst, excess);
        outside += excess > 1.0;
        // outside has already been raised here, so the first five offenders are printed and the
        // rest only counted.
        if (excess > 1.0 && outside < 6)
            ADD_FAILURE() << "L " << s.L << " a " << s.a << " b " << s.b << " C " << c << " h " << hue
                          << " boundary " << b.ChromaAt(s.L, hue);
        // Lightness beyond the range counts as distance too.
        EXPECT_GE(s.L, b.minL - 1.0);
        EXPECT_LE(s.L, b.maxL + 1.0);
    }
    EXPECT_EQ(0u, outside) << "worst chroma excess " << worst;

    // The surface error grows with the voxel size, so the fine size must be exactly half the
    // coarse one. If the error is 1000 * size, the counts are V + 1250 and V + 2500, and twice the
    // first minus the second leaves V.
    const double reference = 2 * VoxelVolume(samples, 1.25) - VoxelVolume(samples, 2.5);
    const double volume = b.Volume();
    EXPECT_NEAR(1.0, volume / reference, 0.02) << "boundary " << volume << " voxels " << reference;
}

INSTANTIATE_TEST_SUITE_P(Profiles, GamutBoundaryReal, ::testing::ValuesIn(kBoundaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Matrix-shaper profiles invert exactly: count voxel centres whose RGB lies
// in the unit cube, an oracle independent of any sampling.
TEST(GamutBoundary, SrgbVolumeMatchesExactInverse)
{
    const fs::path path = quarel::test::OutputDir() / "gamut-lcms-srgb.icc";
    {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        ASSERT_TRUE(cmsSaveProfileToFile(p, path.string().c_str()));
        cmsCloseProfile(p);
    }
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), path);
    // The temporary model pointer lives until the end of the full expression, so the model is
    // still held while Compute runs.
    const Boundary b = Compute(ModelOf(instance.Get(), profile.Get()).Get());
    ASSERT_EQ(S_OK, b.hr);

    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Float formats matter here: lcms2 then returns RGB below 0 or above 1 for colours out of
    // gamut. An integer output would be clipped into the cube, and each voxel centre would count
    // as inside.
    cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_FLT, h, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    const double size = 1.0;
    std::vector<float> in, out;
    std::size_t inside = 0;
    // Works through one lightness slice at a time, at 0.5, 1.5 and so on up to 99.5. Each slice
    // holds 256 * 256 = 65536 colours, which keeps the buffers small.
    for (double L = size / 2; L < 100; L += size) {
        in.clear();
        for (double a = -128 + size / 2; a < 128; a += size)
            for (double bb = -128 + size / 2; bb < 128; bb += size)
                in.insert(in.end(), {float(L), float(a), float(bb)});
        out.resize(in.size());
        cmsDoTransform(x, in.data(), out.data(), cmsUInt32Number(in.size() / 3));
        for (std::size_t k = 0; k < out.size(); k += 3)
            inside += out[k] >= 0 && out[k] <= 1 && out[k + 1] >= 0 && out[k + 1] <= 1 && out[k + 2] >= 0 &&
                      out[k + 2] <= 1;
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    const double reference = double(inside) * size * size * size;
    EXPECT_NEAR(1.0, b.Volume() / reference, 0.02) << b.Volume() << " vs " << reference;
}

// Records the progress values and, when given a token, sets it as soon as the progress reaches
// cancelAt. This cancels from inside the computation at a chosen stage, without a second thread or
// a timer.
class BoundarySink : public ICmsProgressSink
{
public:
    void OnProgress(int percent) override
    {
        // Guards values and cancelledAt in case progress arrives from more than one thread.
        std::lock_guard lock(m);
        values.push_back(percent);
        // The load() test lets only the first call past the threshold through, so later reports
        // cannot move cancelledAt. The time is taken before the token is set, so none of the work
        // after the cancel escapes the measurement.
        if (cancel && percent >= cancelAt && !cancel->load()) {
            cancelledAt = quarel::test::ProcessCpuTime();
            cancel->store(true);
        }
    }
    void OnText(const std::u16string&) override {}

    std::mutex m;
    std::vector<int> values;
    CmsCancelToken cancel;
    // Above 100 percent, so a sink does not cancel unless a test lowers it.
    int cancelAt = 101;
    std::chrono::milliseconds cancelledAt{}; // processor time of the process
};

CmsPtr<IProfileBuilder> NewBoundaryBuilder()
{
    CmsPtr<IProfileBuilder> b;
    EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, b));
    return b;
}

// Progress goes to the sink attached to the model through the builder. Equal neighbours are
// allowed, steps backwards are not, and the last value must be 100.
TEST(GamutBoundary, ReportsIncreasingProgressToAttachedBuilder)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), GenericCmyk());
    auto model = ModelOf(instance.Get(), profile.Get());
    auto builder = NewBoundaryBuilder();
    auto sink = std::make_shared<BoundarySink>();
    ASSERT_EQ(S_OK, builder->Attach(model.Get(), sink, MakeCmsCancelToken()));
    EXPECT_EQ(S_OK, Compute(model.Get()).hr);
    ASSERT_EQ(S_OK, builder->Detach(model.Get()));
    ASSERT_GE(sink->values.size(), 5u);
    EXPECT_TRUE(std::is_sorted(sink->values.begin(), sink->values.end()));
    EXPECT_EQ(100, sink->values.back());

    // Detached: nothing more is reported.
    const std::size_t before = sink->values.size();
    EXPECT_EQ(S_OK, Compute(model.Get()).hr);
    EXPECT_EQ(before, sink->values.size());
}

TEST(GamutBoundary, CancelStopsPromptlyWithoutBlock)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), GenericCmyk());
    auto model = ModelOf(instance.Get(), profile.Get());
    // The thresholds are spread from the start to nearly the end, so that the different stages of
    // the computation each have to notice the token.
    for (int at : {0, 10, 40, 70, 97}) {
        auto builder = NewBoundaryBuilder();
        auto sink = std::make_shared<BoundarySink>();
        sink->cancel = MakeCmsCancelToken();
        sink->cancelAt = at;
        // The sink and the builder share one token: the sink sets it and the computation sees it.
        ASSERT_EQ(S_OK, builder->Attach(model.Get(), sink, sink->cancel));
        // Starts both outputs at values a cancelled call must not leave behind, which shows that
        // it resets them to null and 0. The fake pointer is only compared, never read.
        float* data = reinterpret_cast<float*>(1);
        std::int32_t count = -1;
        const HRESULT hr = model->ComputeGamutBoundary(0, nullptr, nullptr, &count, &data, 0);
        // Counted in processor time: a loaded machine delays the return, the
        // work done after the cancel stays the same.
        const auto end = quarel::test::ProcessCpuTime();
        // Detached on each round, because the next one attaches a new builder and token to the
        // same model.
        builder->Detach(model.Get());
        EXPECT_EQ(E_ABORT, hr) << at;
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0, count);
        EXPECT_LT((end - sink->cancelledAt).count(), 300) << "ms after the cancel at " << at;
    }
    // A token set before the call: no work at all.
    auto builder = NewBoundaryBuilder();
    auto token = MakeCmsCancelToken();
    token->store(true);
    // Attach takes a null sink, so a token can be used without progress reports.
    ASSERT_EQ(S_OK, builder->Attach(model.Get(), nullptr, token));
    EXPECT_EQ(E_ABORT, Compute(model.Get()).hr);
}

TEST(GamutBoundary, AliasSlotFlagAndIntentsAgree)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), SrgbPath());
    auto model = ModelOf(instance.Get(), profile.Get());
    const Boundary a = Compute(model.Get(), 0, 0);
    // Changes the slot and the flag together; the blocks must then match float for float, not just
    // within a tolerance.
    const Boundary b = Compute(model.Get(), 0, 1, true);
    ASSERT_EQ(S_OK, a.hr);
    ASSERT_EQ(S_OK, b.hr);
    EXPECT_EQ(a.block, b.block);
    EXPECT_EQ(a.minL, b.minL);
    EXPECT_NEAR(100.0, a.maxL, 0.5);
    for (std::int32_t intent = 1; intent <= 3; ++intent)
        EXPECT_EQ(S_OK, Compute(model.Get(), intent, 0).hr) << intent;

    float* data = nullptr;
    std::int32_t count = 0;
    // Intents run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(E_INVALIDARG, model->ComputeGamutBoundary(4, nullptr, nullptr, &count, &data, 0));
    // count and data are required. The lightness pointers are optional: the cancel test passes
    // null for both and still gets E_ABORT, not E_POINTER.
    EXPECT_EQ(E_POINTER, model->ComputeGamutBoundary(0, nullptr, nullptr, nullptr, &data, 0));
    EXPECT_EQ(E_POINTER, model->ComputeGamutBoundary(0, nullptr, nullptr, &count, nullptr, 0));
    EXPECT_EQ(E_POINTER, model->IsPrintedInGamut(0, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, model->MapDesired(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, model->Reserved6());
}

// A device link from sRGB to Lab made with lcms2 has the gamut of sRGB.
TEST(GamutBoundary, LinkToLabMatchesItsSource)
{
    const fs::path linkPath = quarel::test::OutputDir() / "gamut-srgb-lab-link.icc";
    {
        cmsHPROFILE src = cmsOpenProfileFromFile(SrgbPath().string().c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // The high-resolution flag gives the link a finer table, which keeps its interpolation
        // error within the tolerances below.
        cmsHTRANSFORM x = cmsCreateTransform(src, TYPE_RGB_16, lab, TYPE_Lab_16, 0, cmsFLAGS_HIGHRESPRECALC);
        cmsHPROFILE link = cmsTransform2DeviceLink(x, 4.3, 0);
        ASSERT_TRUE(cmsSaveProfileToFile(link, linkPath.string().c_str()));
        cmsCloseProfile(link);
        cmsDeleteTransform(x);
        cmsCloseProfile(lab);
        cmsCloseProfile(src);
    }
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto link = Open(loader.Get(), linkPath);
    auto srgb = Open(loader.Get(), SrgbPath());
    // The last argument sends the link through GetLinkModel, while the source profile takes the
    // ordinary call.
    const Boundary viaLink = Compute(ModelOf(instance.Get(), link.Get(), true).Get());
    const Boundary direct = Compute(ModelOf(instance.Get(), srgb.Get()).Get());
    ASSERT_EQ(S_OK, viaLink.hr);
    ASSERT_EQ(S_OK, direct.hr);
    EXPECT_NEAR(direct.minL, viaLink.minL, 1.0);
    EXPECT_NEAR(direct.maxL, viaLink.maxL, 1.0);
    EXPECT_NEAR(1.0, viaLink.Volume() / direct.Volume(), 0.02);
}

TEST(GamutBoundary, GrayProfileIsTheNeutralAxis)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto gray = Open(loader.Get(), IccDir() / "Gray.icc");
    const Boundary b = Compute(ModelOf(instance.Get(), gray.Get()).Get());
    ASSERT_EQ(S_OK, b.hr);
    EXPECT_LT(b.minL, 1.0);
    EXPECT_GT(b.maxL, 99.0);
    // Samples 52 hues and 52 levels; steps of 5 end exactly on 255, so both poles are included.
    for (int h = 0; h < 360; h += 7)
        for (int l = 0; l < 256; l += 5)
            EXPECT_LT(b.Chroma(h, l), 1.0);
}

TEST(GamutBoundary, RefusesProfilesWithoutDeviceSide)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto file = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> object;
    EXPECT_EQ(E_INVALIDARG, file->GetProfileModel(nullptr, 0, object.Out()));
    // With both arguments null the missing output pointer wins over the missing profile.
    EXPECT_EQ(E_POINTER, file->GetProfileModel(nullptr, 0, nullptr));
}

// A six-colour printer profile (made here with lcms2): every channel darkens
// towards its own hue. The boundary stays finite and within the device's
// lightness range, and costs no more than a few times the boundary of the
// generic CMYK profile measured beside it: processor time stretches with
// the machine's load, the ratio of two such times hardly does.
TEST(GamutBoundary, SixColourProfile)
{
    const fs::path path = quarel::test::OutputDir() / "gamut-6clr.icc";
    {
        cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(h, 2.1);
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsSetColorSpace(h, cmsSig6colorData);
        cmsSetPCS(h, cmsSigLabData);
        cmsWriteTag(h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(cmsD50_XYZ()));
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, 6, 3);
        // Five grid points per channel make 5^6 = 15625 nodes. The table starts without values and
        // is filled by the sampler below.
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 6, 3, nullptr);
        auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            // One full channel gives L 86 at chroma 30. All six together give L 100 - 6 * 14 = 16,
            // and their hues, 60 degrees apart, cancel out to neutral; this is where the expected
            // minL of 16 comes from.
            double L = 100, a = 0, b = 0;
            for (int c = 0; c < 6; ++c) {
                const double v = in[c] / 65535.0;
                L -= 14 * v;
                a += 30 * v * std::cos(c * kPi / 3);
                b += 30 * v * std::sin(c * kPi / 3);
            }
            cmsCIELab lab{std::max(0.0, L), a, b};
            cmsFloat2LabEncoded(out, &lab);
            return TRUE;
        };
        cmsStageSampleCLut16bit(clut, sampler, nullptr, 0);
        // The pipeline owns the stage from here on, so freeing the pipeline frees both.
        // cmsWriteTag stores a copy, which is why lut can go before the profile is saved.
        cmsPipelineInsertStage(lut, cmsAT_END, clut);
        cmsWriteTag(h, cmsSigAToB0Tag, lut);
        cmsPipelineFree(lut);
        ASSERT_TRUE(cmsSaveProfileToFile(h, path.string().c_str()));
        cmsCloseProfile(h);
    }
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto cmyk = Open(loader.Get(), GenericCmyk());
    auto reference = ModelOf(instance.Get(), cmyk.Get());
    auto profile = Open(loader.Get(), path);
    auto model = ModelOf(instance.Get(), profile.Get());
    ASSERT_TRUE(reference);
    ASSERT_TRUE(model);
    // std::clock counts the processor time of the whole process, so work moved to other threads is
    // still included.
    const auto cpuSeconds = [](const std::function<void()>& work) {
        const std::clock_t start = std::clock();
        work();
        return double(std::clock() - start) / CLOCKS_PER_SEC;
    };
    const auto referenceSeconds = [&] {
        return cpuSeconds([&] { EXPECT_EQ(S_OK, Compute(reference.Get()).hr); });
    };
    // Measured before and after, so a change of load in between evens out.
    const double before = referenceSeconds();
    Boundary b;
    const double seconds = cpuSeconds([&] { b = Compute(model.Get()); });
    const double after = referenceSeconds();
    // Six channels cost about what four do (1.4 times at most measured, the
    // sanitizer build included); an explosion in the channel count shows as
    // many times more. The absolute limit catches what slows both alike.
    EXPECT_LT(seconds, 3.0 * (before + after) / 2) << "CMYK " << before << " s and " << after << " s";
    EXPECT_LT(seconds, quarel::test::TimeLimit(3.0));
    ASSERT_EQ(S_OK, b.hr);
    EXPECT_NEAR(16.0, b.minL, 1.0);
    EXPECT_NEAR(100.0, b.maxL, 0.5);
    for (float v : b.block)
        ASSERT_TRUE(std::isfinite(v));
    // A block of zeros would pass the finite check, so the volume shows that there is a real
    // solid.
    EXPECT_GT(b.Volume(), 1000.0);
}

// Random device-to-Lab tables give the roughest surface there is, made of
// triangles far larger than the bins, each spanning many levels and hues.
// The cost stays bounded (the benchmark holds the 0.5 s goal; here only a
// limit that catches an explosion), and the boundary still holds every
// colour the device cube's corners reach.
TEST(GamutBoundary, RandomTableProfilesStayQuickAndHoldTheCorners)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    for (const int grid : {9, 33}) {
        const fs::path path = quarel::test::OutputDir() / ("gamut-random-" + std::to_string(grid) + ".icc");
        ASSERT_TRUE(quarel::test::WriteRandomTableProfile(path, grid, 7));
        auto profile = Open(loader.Get(), path);
        auto model = ModelOf(instance.Get(), profile.Get());
        ASSERT_TRUE(model);
        // Processor time: what the boundary costs, whatever else the machine does.
        const std::clock_t start = std::clock();
        const Boundary b = Compute(model.Get());
        EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, quarel::test::TimeLimit(3.0)) << grid;
        ASSERT_EQ(S_OK, b.hr) << grid;
        ASSERT_EQ(kCmsGamutFloats, b.count);
        for (float v : b.block)
            ASSERT_TRUE(std::isfinite(v)) << grid;

        // The 16 corners through lcms2 lie inside their own cells.
        const auto corners = DenseSamples(path, 16);
        for (const cmsCIELab& c : corners) {
            EXPECT_GE(c.L, b.minL - 1.0) << grid;
            EXPECT_LE(c.L, b.maxL + 1.0) << grid;
            const double chroma = std::hypot(c.a, c.b);
            // At chroma 1 or less the comparison below would ask for no more than 0 and could not
            // fail.
            if (chroma > 1.0) {
                // Uses the corner's own cell, not the interpolated chroma, which would mix in
                // lower neighbours and cut off the tip.
                EXPECT_GE(b.ChromaOfCell(c), chroma - 1.0) << grid << " L " << c.L << " a " << c.a << " b " << c.b;
            }
        }
    }
}

// One shared instance, several threads: results equal the single-threaded one.
TEST(GamutBoundary, ConcurrentBoundariesFromOneInstance)
{
    auto loader = NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = Open(loader.Get(), GenericCmyk());
    const Boundary single = Compute(ModelOf(instance.Get(), profile.Get()).Get());
    ASSERT_EQ(S_OK, single.hr);
    // Sized before any thread starts, so the element addresses stay valid. Each thread writes only
    // its own element, which needs no lock.
    std::vector<Boundary> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&, out = &r] {
            const std::u16string path = U16(GenericCmyk());
            CmsPtr<ICmsProfileObject> own;
            // Each thread opens its own profile object and makes its own model; only the loader
            // and the instance are shared. An early return leaves E_FAIL in the result, which the
            // check after the joins reports.
            if (FAILED(loader->OpenProfile(path.c_str(), own.Out())))
                return;
            auto file = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
            CmsPtr<ICmsUnknown> object;
            if (FAILED(file->GetProfileModel(own.Get(), 0, object.Out())))
                return;
            auto model = Query<ICmsProfileModel>(object.Get(), IID_ICmsProfileModel);
            *out = Compute(model.Get());
        });
    // Joined before the results are read and before the shared objects go out of scope.
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        ASSERT_EQ(S_OK, r.hr);
        EXPECT_EQ(single.block, r.block);
    }
}

} // namespace
