// The display profiler against a synthetic display of known primaries, black
// and tone curves: patch sets, calibration ramps, the two profile builds,
// their tags as lcms2 reads them, accuracy on colours held out of the fit,
// refusal of bad input, progress and cancel, and curve editing and matching.

#include "engine/CmsDisplayModel.h"
#include "engine/CmsError.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/engine/SyntheticDisplay.h"
#include "tests/support/TimeBounds.h"

#include <lcms2_plugin.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using namespace enginetest;

namespace {

// Bundles the engine instance, its file interface and the display profiler made from it, because
// building a profile needs both the file and the display pointer. Members are destroyed in reverse
// order, so the profiler is released first and the instance last. display can be empty when
// creation failed.
struct Profiler
{
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsDisplayProfile> display;
};

// Failures here are recorded with EXPECT, since gtest's ASSERT macros cannot leave a function that
// returns a value. The caller still gets a Profiler, perhaps with an empty display. InitOptions(1)
// runs before the profiler is handed out, so tests start from initialised options and set only
// what they vary.
Profiler NewProfiler(std::int32_t kind = 0)
{
    Profiler p;
    p.instance = NewInstance(kind);
    p.file = Query<ICmsProfileFile>(p.instance.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> made;
    if (p.file) {
        EXPECT_EQ(S_OK, p.file->CreateDisplayProfiler(made.Out()));
    }
    p.display = Query<ICmsDisplayProfile>(made.Get(), IID_ICmsDisplayProfile);
    if (p.display) {
        EXPECT_EQ(S_OK, p.display->InitOptions(1));
    }
    return p;
}

// Fetches the set as a plain ICmsUnknown and then queries it for the patch-set interface. A failed
// getter is only recorded, so callers that go on to use the set check the pointer themselves.
CmsPtr<IDisplayPatchSet> SetOf(ICmsDisplayProfile* d, bool secondary)
{
    CmsPtr<ICmsUnknown> set;
    EXPECT_EQ(S_OK, secondary ? d->GetSecondaryPatchSet(set.Out()) : d->GetPrimaryPatchSet(set.Out()));
    return Query<IDisplayPatchSet>(set.Get(), IID_IDisplayPatchSet);
}

// The source colour is three 16-bit words at the start of the channel bytes, copied out with
// memcpy because those bytes are not typed as words. An 8-bit code c is stored as c * 257, so the
// division is exact: 65535 gives 255 and 32896 gives 128.
std::array<int, 3> CodesOf(IDisplayPatch* patch)
{
    ColorValue v{};
    EXPECT_EQ(S_OK, patch->GetSourceColor(&v));
    std::uint16_t w[3];
    std::memcpy(w, v.channels, sizeof w);
    return {w[0] / 257, w[1] / 257, w[2] / 257};
}

// Packs a reading the way SetMeasuredColor takes it: kind 10 and three doubles in the order Y, x,
// y, luminance first. The rest of the value stays zero, which lets a test compare whole values
// byte by byte.
ColorValue DisplayReading(double Y, double x, double y)
{
    ColorValue v{};
    v.kind = 10;
    const double d[3] = {Y, x, y};
    std::memcpy(v.channels, d, sizeof d);
    return v;
}

// Returns the result instead of checking it, so each caller can assert at its own line.
HRESULT Store(IDisplayPatch* patch, const synth::Yxy& r)
{
    const ColorValue v = DisplayReading(r.Y, r.x, r.y);
    return patch->SetMeasuredColor(&v);
}

// Reads each patch of one set on the screen and stores the readings. A failed ASSERT leaves only
// this function, not the test that called it; a set left half read then shows up as a refused
// calibration or build. On return the screen is left with the linear ramp loaded.
void MeasureDisplaySet(ICmsDisplayProfile* d, bool secondary, synth::SyntheticDisplay& screen)
{
    auto set = SetOf(d, secondary);
    ASSERT_TRUE(set);
    std::int32_t n = 0;
    ASSERT_EQ(S_OK, set->GetCount(&n));
    // The sets describe the display without calibration, so a ramp left over from an earlier step
    // must go first. Read through a calibration ramp, the same patches would make the engine
    // correct a display that is already corrected.
    screen.LoadLinearRamp();
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<IDisplayPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        const auto c = CodesOf(patch.Get());
        ASSERT_EQ(S_OK, Store(patch.Get(), screen.Measure(c[0], c[1], c[2])));
    }
}

// The ramp holds 3 * 256 entries, one channel after the other: entry i of channel c sits at 256 *
// c + i, so channel 1 starts at 256 and channel 2 at 512.
std::array<std::uint16_t, 768> RampOf(ICmsDisplayProfile* d)
{
    std::array<std::uint16_t, 768> ramp{};
    EXPECT_EQ(S_OK, d->GetCalibrationRamp(ramp.data(), 768));
    return ramp;
}

// The workflow's order: primary set, calibration, (secondary set), ramp
// loaded, white and black through it (the white read comes back in white).
void Calibrate(ICmsDisplayProfile* d, synth::SyntheticDisplay& screen, bool secondary, synth::Yxy* white = nullptr)
{
    MeasureDisplaySet(d, false, screen);
    ASSERT_EQ(S_OK, d->ComputeCalibration()) << CmsLastError();
    if (secondary)
        MeasureDisplaySet(d, true, screen);
    // The ramp is loaded only after the secondary set is read, because MeasureDisplaySet puts the
    // linear ramp back. From here on the screen shows calibrated colours, and callers rely on it
    // staying in that state when they call Show later.
    const auto ramp = RampOf(d);
    screen.LoadRamp(ramp.data());
    const auto w = screen.Measure(255, 255, 255);
    const auto k = screen.Measure(0, 0, 0);
    // Only the two luminances go in here. The chromaticity of the white follows in
    // SetWhiteReading, which is refused until a calibration exists.
    ASSERT_EQ(S_OK, d->SetWhiteBlackLuminance(w.Y, k.Y));
    const double yxy[3] = {w.Y, w.x, w.y};
    ASSERT_EQ(S_OK, d->SetWhiteReading(yxy));
    if (white)
        *white = w;
}

// Sets the version on the profiler's parameters and then builds through the file interface. The
// profiler must already hold a calibration, and for the large form the secondary readings too. On
// failure the engine's message joins the test output and the returned pointer is whatever the
// build left, so callers assert on it.
CmsPtr<ICmsEditableProfile> Build(const Profiler& p, bool large, std::uint32_t version)
{
    auto params = Query<IProfileParameters>(p.display.Get(), IID_IProfileParameters);
    EXPECT_TRUE(params);
    if (params) {
        EXPECT_EQ(S_OK, params->SetProfileVersion(version));
    }
    CmsPtr<ICmsEditableProfile> out;
    const HRESULT hr = large ? p.file->BuildLargeDisplayProfile(p.display.Get(), 0, out.Out())
                             : p.file->BuildDisplayProfile(p.display.Get(), 0, out.Out());
    EXPECT_EQ(S_OK, hr) << CmsLastError();
    return out;
}

// Goes through a real file, so the tests look at the bytes the engine writes to disk. The
// directory must exist and stays the caller's to remove.
std::vector<std::uint8_t> Bytes(ICmsProfileObject* p, const fs::path& dir, const std::string& name)
{
    const fs::path path = dir / name;
    EXPECT_EQ(S_OK, SaveAs(p, path));
    return ReadBytes(path);
}

// Builds the 64-bit pattern from the most significant byte down and then reinterprets it, so the
// result does not depend on the host's byte order. The bytes 40 59 followed by six zeros give
// 100.0.
double BEDouble(const std::uint8_t* p)
{
    std::uint64_t b = 0;
    for (int i = 0; i < 8; ++i)
        b = (b << 8) | p[i];
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

// One white point request. kind decides which of the other fields count: preset only for kind 1, x
// and y only for kind 2, none for native.
struct Target
{
    const char* name;
    int kind; // 0 native, 1 preset, 2 x, y
    int preset;
    double x, y;
};

void ApplyWhite(ICmsDisplayProfile* d, const Target& t)
{
    if (t.kind == 0) {
        // All three zeros ask for the native white. That is a special case of the setter: a zero y
        // together with a luminance of 100 is refused, as the bad input test shows.
        const double yxy[3] = {0, 0, 0};
        ASSERT_EQ(S_OK, d->SetWhitePointYxy(yxy));
    } else if (t.kind == 1) {
        ASSERT_EQ(S_OK, d->SetWhitePointPreset(t.preset));
    } else {
        const double yxy[3] = {100.0, t.x, t.y};
        ASSERT_EQ(S_OK, d->SetWhitePointYxy(yxy));
    }
}

// The white a target asks of the display: its chromaticity at the highest
// luminance the display reaches there (native: the display's own white).
synth::Vec3 TargetWhite(const Target& t, const synth::SyntheticDisplay& screen)
{
    // Native means each channel at full drive, whatever ramp the given screen has loaded. The
    // screen is const and its ramp cannot be changed, so a second display with the same spec gets
    // a ramp filled with 65535 and shows the white.
    if (t.kind == 0) {
        synth::SyntheticDisplay full(screen.Spec());
        std::array<std::uint16_t, 768> ones;
        ones.fill(65535);
        full.LoadRamp(ones.data());
        return full.Show(255, 255, 255);
    }
    double x = t.x, y = t.y;
    if (t.kind == 1) {
        // Chromaticities by preset number, 0 to 8, with no range check on the index. They have to
        // agree with what SetWhitePointPreset selects for the same number, or WhiteError would
        // judge the calibration against another white.
        static const double kPresets[9][2] = {{0.345, 0.352}, {0.3325, 0.341}, {0.314, 0.324}, {0.300, 0.310},
                                              {0.285, 0.293}, {0.3457, 0.3585}, {0.3324, 0.3474}, {0.3127, 0.3290},
                                              {0.2990, 0.3149}};
        x = kPresets[t.preset][0];
        y = kPresets[t.preset][1];
    }
    return screen.BrightestOf(x, y);
}

// Lab relative to the white passed in rather than to D50. A colour equal to that white comes out
// as L 100, a 0, b 0, and a grey of the same chromaticity has a and b at 0.
cmsCIELab LabAgainst(const synth::Vec3& xyz, const synth::Vec3& white)
{
    const cmsCIEXYZ w{white[0], white[1], white[2]};
    const cmsCIEXYZ v{xyz[0], xyz[1], xyz[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(&w, &lab, &v);
    return lab;
}

// dE00 of the white the screen shows against the white the target asks.
double WhiteError(const Target& t, const synth::SyntheticDisplay& screen)
{
    // The target is also the reference white, so want is L 100, a 0, b 0. Because the target is
    // the brightest light possible at that chromaticity, a calibration that hits the chromaticity
    // but wastes luminance scores an error too.
    const synth::Vec3 target = TargetWhite(t, screen);
    const cmsCIELab want = LabAgainst(target, target);
    const cmsCIELab got = LabAgainst(screen.Show(255, 255, 255), target);
    return cmsCIE2000DeltaE(&want, &got, 1, 1, 1);
}

// A second display to run beside the default spec: other primaries, a dimmer white, a separate
// gamma for each channel and a non-zero offset. A calibration that assumed one shared curve for
// the three channels would not hold its greys neutral here.
synth::DisplaySpec CrtSpec()
{
    synth::DisplaySpec s;
    s.primaries[0][0] = 0.625;
    s.primaries[0][1] = 0.340;
    s.primaries[1][0] = 0.280;
    s.primaries[1][1] = 0.595;
    s.primaries[2][0] = 0.155;
    s.primaries[2][1] = 0.070;
    s.white[0] = 0.2830;
    s.white[1] = 0.2970;
    s.whiteY = 25.0;
    s.blackY = 0.15;
    s.black[0] = 0.29;
    s.black[1] = 0.30;
    s.gamma[0] = 2.4;
    s.gamma[1] = 2.45;
    s.gamma[2] = 2.35;
    s.offset = 0.05;
    return s;
}

} // namespace

// ---- patch sets ----------------------------------------------------------------

TEST(DisplayPatchSets, CountsColoursAndTheSameSetInEveryInstance)
{
    // Two instances of different kinds must hand out the same patches in the same order, since
    // readings are stored by patch index.
    auto a = NewProfiler(0);
    auto b = NewProfiler(1);
    ASSERT_TRUE(a.display && b.display);
    for (bool secondary : {false, true}) {
        SCOPED_TRACE(secondary);
        auto sa = SetOf(a.display.Get(), secondary);
        auto sb = SetOf(b.display.Get(), secondary);
        ASSERT_TRUE(sa && sb);
        std::int32_t na = 0, nb = 0;
        EXPECT_EQ(S_OK, sa->GetCount(&na));
        EXPECT_EQ(S_OK, sb->GetCount(&nb));
        EXPECT_EQ(secondary ? 64 : 33, na);
        EXPECT_EQ(na, nb);
        bool white = false, black = false;
        for (std::int32_t i = 0; i < na; ++i) {
            CmsPtr<IDisplayPatch> pa, pb;
            ASSERT_EQ(S_OK, sa->GetPatch(i, pa.Out()));
            ASSERT_EQ(S_OK, sb->GetPatch(i, pb.Out()));
            std::uint32_t space = 0;
            EXPECT_EQ(S_OK, pa->GetSourceColorSpace(&space));
            EXPECT_EQ(CmsSig("RGB "), space);
            EXPECT_EQ(S_OK, pa->GetMeasureColorSpace(&space));
            EXPECT_EQ(CmsSig("Yxy "), space);
            // Both values start zeroed because the comparison below covers the whole struct,
            // including bytes the getter may leave alone.
            ColorValue ca{}, cb{};
            EXPECT_EQ(S_OK, pa->GetSourceColor(&ca));
            EXPECT_EQ(S_OK, pb->GetSourceColor(&cb));
            EXPECT_EQ(0, ca.kind);
            EXPECT_EQ(0, std::memcmp(&ca, &cb, sizeof ca)) << i;
            const auto c = CodesOf(pa.Get());
            white = white || (c == std::array<int, 3>{255, 255, 255});
            black = black || (c == std::array<int, 3>{0, 0, 0});
            // No reading until one is stored.
            EXPECT_EQ(E_FAIL, pa->GetMeasuredColor(&ca));
        }
        // Only the primary set has to contain white and black. The calibration is computed from
        // this set alone, and other tests in this file address its white as patch 0 and its black
        // as patch 1.
        if (!secondary) {
            EXPECT_TRUE(white);
            EXPECT_TRUE(black);
        }
        CmsPtr<IDisplayPatch> none;
        // The count itself is the first index out of range. Both refusals must leave the out
        // pointer empty.
        EXPECT_EQ(E_INVALIDARG, sa->GetPatch(na, none.Out()));
        EXPECT_EQ(E_INVALIDARG, sa->GetPatch(-1, none.Out()));
        EXPECT_FALSE(none);
    }
}

TEST(DisplayPatchSets, StoredReadingComesBackAndNonFiniteIsRefused)
{
    auto p = NewProfiler();
    auto set = SetOf(p.display.Get(), false);
    CmsPtr<IDisplayPatch> patch;
    ASSERT_EQ(S_OK, set->GetPatch(3, patch.Out()));
    const ColorValue in = DisplayReading(12.5, 0.31, 0.33);
    ASSERT_EQ(S_OK, patch->SetMeasuredColor(&in));
    ColorValue out{};
    ASSERT_EQ(S_OK, patch->GetMeasuredColor(&out));
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    // Each of the three bad values is tried in each of the three positions, nine readings in all,
    // so a check that looked only at the luminance would fail here.
    for (double v : bad)
        for (int k = 0; k < 3; ++k) {
            double d[3] = {10, 0.3, 0.3};
            d[k] = v;
            const ColorValue c = DisplayReading(d[0], d[1], d[2]);
            // Cleared before each call, so the message found afterwards belongs to this refusal
            // and not to the one before.
            CmsClearLastError();
            EXPECT_EQ(E_INVALIDARG, patch->SetMeasuredColor(&c));
            EXPECT_FALSE(CmsLastError().empty());
        }
    // The numbers are fine here and only the kind is wrong, which shows that the kind is checked
    // on its own.
    ColorValue wrongKind = DisplayReading(1, 0.3, 0.3);
    wrongKind.kind = 7;
    EXPECT_EQ(E_INVALIDARG, patch->SetMeasuredColor(&wrongKind));
    // After ten refused readings the patch must still hold the first one byte for byte: a refusal
    // may not overwrite or clear what is stored.
    ASSERT_EQ(S_OK, patch->GetMeasuredColor(&out));
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
}

// ---- calibration --------------------------------------------------------------------

// A channel whose drive clips short of full scale, read at the primary
// set's steps and greys: its top tells where the clip lies (two steps on the
// flat top when it lies below the 244 grey), and the curve fitted with it
// stays flat from there and follows the display below; without a clip the
// curve keeps rising to full scale.
TEST(DisplayCurve, FlatTopOfAClippedDriveStartsAtTheClip)
{
    // Collects the levels at which one channel is seen: the red steps of the primary set, then the
    // greys, in which that channel is driven too.
    std::vector<double> levels;
    for (const auto& code : cms::display::PrimaryCodes())
        if (code[1] == 0 && code[2] == 0 && code[0] > 0)
            levels.push_back(cms::display::MeasuredLevel(code[0]));
    for (int grey : {32, 52, 80, 120, 172, 228, 244})
        levels.push_back(cms::display::MeasuredLevel(grey));
    const double full = cms::display::MeasuredLevel(255);
    for (double gain : {1.0, 1.01, 1.03, 1.05, 1.1, 1.3}) {
        SCOPED_TRACE("drive gain " + std::to_string(gain));
        // The model of a clipped drive: the level is multiplied by the gain, cut at 1 and raised
        // to 2.2. With a gain of 1.1, levels from about 0.909 up show the same light.
        auto shown = [gain](double level) { return std::pow(std::min(1.0, level * gain), 2.2); };
        std::vector<std::array<double, 2>> points;
        // Light is given relative to the full step, so the top point is 1 whatever the gain.
        for (double l : levels)
            points.push_back({l, shown(l) / shown(full)});
        const auto top = cms::display::MonotoneCurve::LookAtTop(points);
        ASSERT_TRUE(top.valid);
        // Two steps lie on the flat top just when the 244 grey is already past the clip. If its
        // level is near 244 / 255 = 0.957, a gain of 1.03 brings it to 0.986, still below the
        // clip, while 1.05 brings it to 1.005, beyond it.
        EXPECT_EQ(cms::display::MeasuredLevel(244) * gain > 1.0, top.flatSteps);
        // The level at which the drive reaches 1: a gain of 1.3 clips at 0.769, and a gain of 1
        // only at full scale.
        const double clip = gain > 1.0 ? 1.0 / gain : 1.0;
        if (gain > 1.0) {
            EXPECT_NEAR(clip, top.reached, 0.002);
        } else {
            EXPECT_NEAR(full, top.reached, 0.001); // the full step where the others say
        }
        cms::display::MonotoneCurve curve;
        // The second argument tells the fit where the curve may go flat. Without a clip it is 1.0
        // and not top.reached, which is only an estimate from the points and could end the rise
        // slightly early.
        ASSERT_TRUE(curve.Fit(points, gain > 1.0 ? top.reached : 1.0));
        EXPECT_NEAR(clip, curve.ClipLevel(), 0.002);
        // The worst relative error, not the absolute one, over a fine sweep that also falls
        // between the fitted levels. It starts at 0.3, so the test makes no claim about the dark
        // end.
        double worst = 0;
        for (double l = 0.3; l <= 1.0; l += 0.002)
            worst = std::max(worst, std::fabs(curve.Eval(l) / (shown(l) / shown(full)) - 1.0));
        EXPECT_LE(worst, 0.002);
    }
}

TEST(DisplayCalibration, RampsAreMonotoneAndNativeDrivesTheLimitingChannelToFull)
{
    const Target targets[] = {{"native", 0, 0, 0, 0},       {"5000 K", 1, 0, 0, 0}, {"6500 K", 1, 2, 0, 0},
                              {"9300 K", 1, 4, 0, 0},       {"D50", 1, 5, 0, 0},    {"D75", 1, 8, 0, 0},
                              {"x, y", 2, 0, 0.3000, 0.3200}};
    for (const auto& spec : {synth::DisplaySpec{}, CrtSpec()})
        for (const Target& t : targets) {
            SCOPED_TRACE(t.name);
            synth::SyntheticDisplay screen(spec, 0.003, 7);
            auto p = NewProfiler();
            ApplyWhite(p.display.Get(), t);
            MeasureDisplaySet(p.display.Get(), false, screen);
            ASSERT_EQ(S_OK, p.display->ComputeCalibration()) << CmsLastError();
            const auto ramp = RampOf(p.display.Get());
            // Counts the channels whose last entry is exactly 65535; the comparison adds 0 or 1.
            int full = 0;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(0, ramp[std::size_t(256 * c)]);
                for (int i = 1; i < 256; ++i)
                    ASSERT_GE(ramp[std::size_t(256 * c + i)], ramp[std::size_t(256 * c + i - 1)]) << c << " " << i;
                full += ramp[std::size_t(256 * c + 255)] == 65535;
            }
            // The native white needs no channel held back, so all three must end at full. Any
            // other target lowers some channels to shift the chromaticity, but at least one has to
            // stay at full, or the white would be dimmer than the display can give.
            if (t.kind == 0) {
                EXPECT_EQ(3, full);
            } else {
                EXPECT_GE(full, 1); // the limiting channel
            }
        }
}

// One reading off by a few times an instrument's noise: the black, whose
// error every step's light carries (three times over in a grey), or the blue
// primary, whose small y magnifies its error in a white. The calibration
// weighs such a reading against the others that see the same light: the
// darkest steps of each channel show the black too, and the white reading
// shows the primaries' sum.
TEST(DisplayCalibration, OneNoisyReadingMovesWhiteAndDarkGreysLittle)
{
    // One disturbed reading per case: which patch, how far each of Y, x and y is moved, and how
    // much of that may show up in the white and in a dark grey. The limits differ by case because
    // a black error mostly hits the dark grey, and a blue chromaticity error mostly hits the
    // white.
    struct Case
    {
        const char* name;
        int index; // in the primary set
        double dY, dx, dy;
        double whiteLimit, greyLimit; // dE00 of the white, |dY|/Y of the 10 % grey
    } cases[] = {
        {"black brighter", 1, +0.0024, 0, 0, 0.05, 0.016},
        {"black dimmer", 1, -0.0024, 0, 0, 0.05, 0.016},
        {"blue primary's y", 25, 0, 0, +0.0006, 0.45, 0.003},
        {"blue primary's x", 25, 0, +0.0006, 0, 0.13, 0.003},
    };
    const Target sixty5{"6500 K", 1, 2, 0, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        synth::SyntheticDisplay screen;
        auto p = NewProfiler();
        ApplyWhite(p.display.Get(), sixty5);
        MeasureDisplaySet(p.display.Get(), false, screen);
        auto set = SetOf(p.display.Get(), false);
        CmsPtr<IDisplayPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(k.index, patch.Out()));
        const auto c = CodesOf(patch.Get());
        // The linear ramp from MeasureDisplaySet is still loaded, so this repeats the patch under
        // the conditions of the first reading. Only the shift added below sets it apart from the
        // rest of the set.
        synth::Yxy r = screen.Measure(c[0], c[1], c[2]);
        r.Y += k.dY;
        r.x += k.dx;
        r.y += k.dy;
        ASSERT_EQ(S_OK, Store(patch.Get(), r));
        ASSERT_EQ(S_OK, p.display->ComputeCalibration()) << CmsLastError();
        const auto ramp = RampOf(p.display.Get());
        screen.LoadRamp(ramp.data());
        const double dWhite = WhiteError(sixty5, screen);
        const double Yb = screen.Show(0, 0, 0)[1];
        // The expected light of code 26 is black plus the tone curve's share of the range above
        // black. The share is (26 / 255)^2.2, about 0.0066, so the black is a noticeable part of
        // the sum and an error in it shows. No gamma was set in this test, so 2.2 is also what the
        // initialised options must give.
        const double expected = Yb + (screen.Show(255, 255, 255)[1] - Yb) * std::pow(26 / 255.0, 2.2);
        const double dGrey = std::fabs(screen.Show(26, 26, 26)[1] - expected) / expected;
        EXPECT_LE(dWhite, k.whiteLimit);
        EXPECT_LE(dGrey, k.greyLimit);
    }
}

// After calibration the white lands on the target and greys follow the tone
// curve, measured on the screen through the ramp (readings with noise).
TEST(DisplayCalibration, WhiteAndGreysReachTheTargets)
{
    const Target targets[] = {{"native", 0, 0, 0, 0}, {"6500 K", 1, 2, 0, 0}, {"D50", 1, 5, 0, 0},
                              {"x, y", 2, 0, 0.3050, 0.3150}};
    // Input and output pairs, five points in ten numbers. SetGammaCurve takes the number of
    // points, not of doubles.
    const double custom[] = {0, 0, 0.25, 0.07, 0.5, 0.24, 0.75, 0.53, 1, 1};
    struct Tone
    {
        const char* name;
        double gamma; // 0: custom
    } tones[] = {{"1.8", 1.8}, {"2.2", 2.2}, {"custom", 0}};
    // The same points go into the engine's own tone class, so the expected greys of the custom
    // case come from the curve the profiler was asked for.
    cms::display::ToneTarget customTone;
    ASSERT_TRUE(cms::display::ToneTarget::MakeCustom(custom, 5, &customTone, nullptr));
    for (const auto& spec : {synth::DisplaySpec{}, CrtSpec()})
        for (const Target& t : targets)
            for (const Tone& tone : tones) {
                SCOPED_TRACE(std::string(t.name) + " tone " + tone.name);
                synth::SyntheticDisplay screen(spec, 0.003, 11);
                auto p = NewProfiler();
                ApplyWhite(p.display.Get(), t);
                if (tone.gamma > 0) {
                    const double g[3] = {tone.gamma, tone.gamma, tone.gamma};
                    ASSERT_EQ(S_OK, p.display->SetGamma(g));
                } else {
                    ASSERT_EQ(S_OK, p.display->SetGammaCurve(5, custom));
                }
                MeasureDisplaySet(p.display.Get(), false, screen);
                ASSERT_EQ(S_OK, p.display->ComputeCalibration()) << CmsLastError();
                const auto ramp = RampOf(p.display.Get());
                screen.LoadRamp(ramp.data());
                EXPECT_LE(WhiteError(t, screen), 1.0);
                // The greys are judged against the white really shown, not the target, so a small
                // white error already counted above is not counted again in each grey.
                const synth::Vec3 white = screen.Show(255, 255, 255);
                const double Yb = screen.Show(0, 0, 0)[1];
                for (int k = 1; k <= 10; ++k) {
                    // lround takes halves away from zero: 10 % is 25.5 and becomes code 26, 50 %
                    // is 127.5 and becomes 128. The tone is then taken at code / 255 and not at
                    // the nominal percentage, since the display can only show whole codes.
                    const int code = int(std::lround(255.0 * k / 10.0));
                    const double v = code / 255.0;
                    const double T = tone.gamma > 0 ? std::pow(v, tone.gamma) : customTone.Eval(0, v);
                    const double expected = Yb + (white[1] - Yb) * T;
                    const synth::Vec3 grey = screen.Show(code, code, code);
                    // The tolerance is 2 % of the expected light at each step, so it tightens
                    // towards the dark end, where an absolute limit would let large errors
                    // through.
                    EXPECT_NEAR(grey[1], expected, 0.02 * expected) << "grey " << k * 10 << "%";
                    const cmsCIELab lab = LabAgainst(grey, white);
                    EXPECT_LE(std::fabs(lab.a), 1.0) << "grey " << k * 10 << "%";
                    EXPECT_LE(std::fabs(lab.b), 1.0) << "grey " << k * 10 << "%";
                }
            }
}

TEST(DisplayCalibration, BadInputIsRefusedWithAReason)
{
    auto p = NewProfiler();
    ICmsDisplayProfile* d = p.display.Get();
    // Each refusal must carry a message. It is cleared afterwards, so the next check cannot pass
    // on a message left by the previous one.
    auto refused = [](HRESULT hr) {
        EXPECT_EQ(E_INVALIDARG, hr);
        EXPECT_FALSE(CmsLastError().empty());
        CmsClearLastError();
    };
    // Target whites that are no chromaticity.
    const double whites[][3] = {{100, -0.1, 0.3}, {100, 0.3, 0.0}, {100, 0.6, 0.4}, {100, 0.7, 0.5},
                                {100, std::nan(""), 0.3}};
    // The whites cover a negative x, a y of zero, x + y equal to 1, x + y above 1 and a NaN. At x
    // + y = 1 nothing is left for z = 1 - x - y, and that edge is refused as well.
    for (const auto& w : whites)
        refused(d->SetWhitePointYxy(w));
    // The two calls sit outside the accepted range, one at zero and one a single kelvin above
    // 20000.
    refused(d->SetWhitePointKelvin(0));
    refused(d->SetWhitePointKelvin(20001));
    // Tone curves that do not run from (0, 0) to (1, 1), or are too long.
    const double notFromZero[] = {0.1, 0, 1, 1};
    const double notToOne[] = {0, 0, 1, 0.9};
    const double outside[] = {0, 0, 0.5, 1.2, 1, 1};
    const double nan[] = {0, 0, 0.5, std::nan(""), 1, 1};
    refused(d->SetGammaCurve(2, notFromZero));
    refused(d->SetGammaCurve(2, notToOne));
    refused(d->SetGammaCurve(3, outside));
    refused(d->SetGammaCurve(3, nan));
    std::vector<double> many;
    for (int i = 0; i <= 100; ++i) {
        many.push_back(i / 100.0);
        many.push_back(i / 100.0);
    }
    refused(d->SetGammaCurve(101, many.data()));
    // Removes the second point, (0.01, 0.01), which is elements 2 and 3. The end points stay, so
    // only the count changes from 101 to 100, and the refusal above was about the length alone.
    many.erase(many.begin() + 2, many.begin() + 4); // 100 points still run from (0, 0) to (1, 1)
    EXPECT_EQ(S_OK, d->SetGammaCurve(100, many.data()));
    const double g[3] = {2.2, std::nan(""), 2.2};
    refused(d->SetGamma(g));
    refused(d->SetGamutCompression(101));

    // Calibration before every primary patch has a reading.
    synth::SyntheticDisplay screen;
    auto set = SetOf(d, false);
    std::int32_t count = 0;
    ASSERT_EQ(S_OK, set->GetCount(&count));
    // Readings are stored one at a time, and the calibration is tried just before the last one,
    // with 32 of the 33 present. A single missing reading must be enough to refuse it.
    for (int i = 0; i < count; ++i) {
        CmsPtr<IDisplayPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        const auto c = CodesOf(patch.Get());
        if (i == count - 1) {
            refused(d->ComputeCalibration());
        }
        ASSERT_EQ(S_OK, Store(patch.Get(), screen.Measure(c[0], c[1], c[2])));
    }
    std::uint16_t ramp[768];
    // The only calibration tried so far was refused, so there is no ramp: E_FAIL, a matter of
    // state. A buffer of the wrong size is E_INVALIDARG even in this state, as checked further
    // down.
    EXPECT_EQ(E_FAIL, d->GetCalibrationRamp(ramp, 768));
    // A white no brighter than the black.
    CmsPtr<IDisplayPatch> white;
    ASSERT_EQ(S_OK, set->GetPatch(0, white.Out()));
    // Patch 0 is the white of the primary set. It gets the luminance of a dark patch with a
    // plausible chromaticity, so only the brightness can be the reason for the refusal.
    ASSERT_EQ(S_OK, Store(white.Get(), {0.05, 0.31, 0.33}));
    refused(d->ComputeCalibration());
    refused(d->SetWhiteBlackLuminance(0.1, 0.2));
    refused(d->SetWhiteBlackLuminance(std::nan(""), 0.2));
    refused(d->GetCalibrationRamp(ramp, 256));
    CmsPtr<ICmsEditableProfile> none;
    // No calibration has succeeded and no luminances were accepted by now, so a build has nothing
    // to stand on. The out pointer must stay empty.
    refused(p.file->BuildDisplayProfile(d, 0, none.Out()));
    EXPECT_FALSE(none);
}

// Noise on a deep black can give y <= 0: taken as neutral, never a NaN.
TEST(DisplayCalibration, BlackWithoutChromaticityGivesAFiniteRamp)
{
    synth::SyntheticDisplay screen;
    auto p = NewProfiler();
    MeasureDisplaySet(p.display.Get(), false, screen);
    auto set = SetOf(p.display.Get(), false);
    CmsPtr<IDisplayPatch> black;
    ASSERT_EQ(S_OK, set->GetPatch(1, black.Out()));
    // Three unusable blacks: x and y both zero, a negative y, and a negative luminance with a good
    // chromaticity. Each replaces the last in patch 1, and the calibration is run again on the
    // same profiler.
    for (const synth::Yxy r : {synth::Yxy{0.05, 0.0, 0.0}, synth::Yxy{0.05, 0.3, -0.01}, synth::Yxy{-0.001, 0.3, 0.3}}) {
        ASSERT_EQ(S_OK, Store(black.Get(), r));
        ASSERT_EQ(S_OK, p.display->ComputeCalibration()) << CmsLastError();
        const auto ramp = RampOf(p.display.Get());
        for (int i = 1; i < 768; ++i) {
            // Multiples of 256 are skipped, because there the next channel starts again from the
            // bottom right after the top of the one before.
            if (i % 256) {
                ASSERT_GE(ramp[std::size_t(i)], ramp[std::size_t(i - 1)]);
            }
        }
    }
}

// ---- profiles -------------------------------------------------------------------------

struct BuildCase
{
    bool large;
    std::uint32_t version;
};

class DisplayBuild : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(DisplayBuild, VersionTagsAndWhatLcmsReads)
{
    const BuildCase bc = GetParam();
    const fs::path dir = quarel::test::MakeTempDir("dispbuild");
    synth::SyntheticDisplay screen;
    auto p = NewProfiler();
    ASSERT_EQ(S_OK, p.display->SetWhitePointPreset(2));
    // The secondary set is read only for the large form, which cannot be built without it. The
    // screen keeps the calibration ramp afterwards, and the white used for 'chad' below depends on
    // that.
    Calibrate(p.display.Get(), screen, bc.large);
    const auto ramp = RampOf(p.display.Get());
    auto profile = Build(p, bc.large, bc.version);
    ASSERT_TRUE(profile);
    const auto bytes = Bytes(profile.Get(), dir, "display.icc");
    ASSERT_GT(bytes.size(), 128u);
    // Bytes 8 to 11 of an ICC header hold the version, most significant byte first, so 04 00 00 00
    // reads as 0x04000000.
    EXPECT_EQ(bc.version, std::uint32_t(bytes[8] << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11]));

    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_TRUE(h);
    EXPECT_EQ(cmsSigDisplayClass, cmsGetDeviceClass(h));
    EXPECT_EQ(cmsSigRgbData, cmsGetColorSpace(h));
    EXPECT_EQ(bc.large ? cmsSigLabData : cmsSigXYZData, cmsGetPCS(h));
    // The two forms must not mix. The large one has Lab as connection space with A2B0 and B2A0
    // tables and no tone curve tags; the standard one has XYZ with a curve for each channel and no
    // tables.
    EXPECT_EQ(bc.large, bool(cmsIsTag(h, cmsSigAToB0Tag)));
    EXPECT_EQ(bc.large, bool(cmsIsTag(h, cmsSigBToA0Tag)));
    EXPECT_EQ(!bc.large, bool(cmsIsTag(h, cmsSigRedTRCTag)));
    for (auto sig : {cmsSigMediaWhitePointTag, cmsSigChromaticAdaptationTag, cmsSigLuminanceTag,
                     cmsSigProfileDescriptionTag, cmsSigCopyrightTag, cmsSigVcgtTag})
        EXPECT_TRUE(cmsIsTag(h, sig)) << std::hex << sig;
    // 'vcgt' as lcms2 reads it equals the ramp.
    auto* vcgt = static_cast<cmsToneCurve**>(cmsReadTag(h, cmsSigVcgtTag));
    // The curves belong to the open profile handle: they must not be freed here or used after
    // cmsCloseProfile.
    ASSERT_TRUE(vcgt);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(cmsEvalToneCurve16(vcgt[c], cmsUInt16Number(i * 257)), ramp[std::size_t(256 * c + i)], 1.0)
                << c << " " << i;
    // 'chad' maps the measured white to D50.
    auto* chad = static_cast<cmsMAT3*>(cmsReadTag(h, cmsSigChromaticAdaptationTag));
    ASSERT_TRUE(chad);
    const synth::Vec3 white = screen.Show(255, 255, 255);
    for (int r = 0; r < 3; ++r) {
        double v = 0;
        // Multiplies one row of the matrix by the shown white scaled to Y = 1. The three rows
        // together must give the D50 white of the profile connection space.
        for (int c = 0; c < 3; ++c)
            v += chad->v[r].n[c] * white[std::size_t(c)] / white[1];
        const double d50[3] = {0.9642, 1.0, 0.8249};
        EXPECT_NEAR(d50[r], v, 1e-3);
    }
    // 'Mdat': 72 bytes holding the luminances stored.
    const cmsUInt32Number mdatSize = cmsReadRawTag(h, cmsTagSignature(CmsSig("Mdat")), nullptr, 0);
    // With no buffer cmsReadRawTag returns only the size. That must be 72 before the read below,
    // which fills a buffer of just that length.
    ASSERT_EQ(72u, mdatSize);
    std::uint8_t mdat[72];
    cmsReadRawTag(h, cmsTagSignature(CmsSig("Mdat")), mdat, 72);
    double wl = 0, bl = 0;
    ASSERT_EQ(S_OK, p.display->GetWhiteBlackLuminance(&wl, &bl));
    // Compared for equality, not closeness: the luminances are stored as full doubles, so writing
    // and reading them must not change a bit. White sits at offset 32, black right after it at 40.
    EXPECT_EQ(wl, BEDouble(mdat + 32));
    EXPECT_EQ(bl, BEDouble(mdat + 40));
    auto* lumi = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigLuminanceTag));
    ASSERT_TRUE(lumi);
    // The standard luminance tag carries the white luminance times a fixed factor. The tolerance
    // is a thousandth of the value, since the tag's fixed-point numbers round where 'Mdat' does
    // not.
    EXPECT_NEAR(wl * 3.42596, lumi->Y, 1e-3 * lumi->Y);
    // A transform through it builds, both ways.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to = cmsCreateTransform(h, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    // The way back uses the other half of the profile, the B2A0 table or the inverted matrix and
    // curves, which the first transform does not touch.
    cmsHTRANSFORM from = cmsCreateTransform(lab, TYPE_Lab_DBL, h, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_TRUE(to);
    EXPECT_TRUE(from);
    if (to && from) {
        const std::uint8_t whiteRgb[3] = {255, 255, 255};
        cmsCIELab l;
        cmsDoTransform(to, whiteRgb, &l, 1);
        // Under relative colorimetric the profile's white maps to the connection space white, so
        // full RGB must land at L 100 with a and b at zero, whatever white the display was
        // calibrated to.
        EXPECT_NEAR(100.0, l.L, 0.1);
        EXPECT_NEAR(0.0, l.a, 0.1);
        EXPECT_NEAR(0.0, l.b, 0.1);
    }
    if (to)
        cmsDeleteTransform(to);
    if (from)
        cmsDeleteTransform(from);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Forms, DisplayBuild,
                         ::testing::Values(BuildCase{false, 0x02000000}, BuildCase{false, 0x04000000},
                                           BuildCase{true, 0x02000000}, BuildCase{true, 0x04000000}),
                         [](const ::testing::TestParamInfo<BuildCase>& i) {
                             // Gives names such as StandardV2 and LargeV4. gtest needs them unique
                             // within the suite and made of letters, digits and underscores.
                             return std::string(i.param.large ? "Large" : "Standard") +
                                    (i.param.version == 0x02000000 ? "V2" : "V4");
                         });

// The built profile predicts colours that were not measured: seeded random
// RGB on the calibrated display, as the profile and as the screen shows them.
struct AccuracyCase
{
    bool crt, large;
    std::uint32_t version;
};

class DisplayBuildAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

TEST_P(DisplayBuildAccuracy, HeldOutColoursOfTheCalibratedDisplay)
{
    const AccuracyCase& k = GetParam();
    const synth::DisplaySpec spec = k.crt ? CrtSpec() : synth::DisplaySpec{};
    const bool large = k.large;
    const std::uint32_t version = k.version;
    synth::SyntheticDisplay screen(spec, 0.003, 5);
    auto p = NewProfiler();
    ASSERT_EQ(S_OK, p.display->SetWhitePointPreset(2));
    Calibrate(p.display.Get(), screen, large);
    auto profile = Build(p, large, version);
    ASSERT_TRUE(profile);
    const fs::path dir = quarel::test::MakeTempDir("dispacc");
    const auto bytes = Bytes(profile.Get(), dir, "a.icc");
    // The directory can go at once, since the profile is opened from the bytes in memory.
    fs::remove_all(dir);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_TRUE(h);
    // The callback shows each colour through the ramp that Calibrate left loaded, so the profile
    // is compared with the calibrated display and relative to its calibrated white.
    const synth::HeldOut figures =
        synth::HeldOutDeltaE(h, screen.Show(255, 255, 255), [&](int r, int g, int b) { return screen.Show(r, g, b); });
    // The lower bound is there for a figure that is negative or not a number; a NaN fails this
    // comparison.
    EXPECT_GE(figures.mean, 0.0);
    EXPECT_LE(figures.mean, 0.3);
    EXPECT_LE(figures.max, 1.0);
    cmsCloseProfile(h);
}

INSTANTIATE_TEST_SUITE_P(Forms, DisplayBuildAccuracy,
                         ::testing::Values(AccuracyCase{false, false, 0x02000000}, AccuracyCase{false, false, 0x04000000},
                                           AccuracyCase{false, true, 0x02000000}, AccuracyCase{false, true, 0x04000000},
                                           AccuracyCase{true, false, 0x02000000}, AccuracyCase{true, false, 0x04000000},
                                           AccuracyCase{true, true, 0x02000000}, AccuracyCase{true, true, 0x04000000}),
                         [](const ::testing::TestParamInfo<AccuracyCase>& i) {
                             return std::string(i.param.crt ? "Crt" : "Lcd") + (i.param.large ? "Large" : "Standard") +
                                    (i.param.version == 0x02000000 ? "V2" : "V4");
                         });

namespace {

// Saves the built profile, reads it into the caller's vector and opens it from there. The caller
// closes the handle and checks it, as an unreadable profile gives null.
cmsHPROFILE OpenBuilt(ICmsEditableProfile* profile, std::vector<std::uint8_t>* bytes)
{
    const fs::path dir = quarel::test::MakeTempDir("dispwhite");
    *bytes = Bytes(profile, dir, "built.icc");
    fs::remove_all(dir);
    return cmsOpenProfileFromMem(bytes->data(), cmsUInt32Number(bytes->size()));
}

// Both colours are put relative to the same third one before they are compared, so the figure
// depends on which white is passed.
double DeltaE00(const synth::Vec3& a, const synth::Vec3& b, const synth::Vec3& white)
{
    const cmsCIELab la = LabAgainst(a, white), lb = LabAgainst(b, white);
    return cmsCIE2000DeltaE(&la, &lb, 1, 1, 1);
}

} // namespace

// An LCD whose contrast is set above its neutral place clips the drive short
// of full scale: the last steps show the same light. The calibration still
// reaches the target, and the profile's white is the white read through it,
// with colours never measured predicted as well as on a display that does
// not clip.
TEST(DisplayCalibration, ClippedDriveReachesTheTargetAndTheProfileKeepsTheWhiteRead)
{
    const Target sixty5{"6500 K", 1, 2, 0, 0};
    for (double gain : {1.0, 1.02, 1.03, 1.05, 1.1})
        for (bool large : {false, true}) {
            SCOPED_TRACE("drive gain " + std::to_string(gain) + (large ? ", large set" : ", standard set"));
            synth::DisplaySpec spec;
            spec.driveGain = gain;
            synth::SyntheticDisplay screen(spec, 0.003, 17);
            auto p = NewProfiler();
            ApplyWhite(p.display.Get(), sixty5);
            synth::Yxy read{};
            // Receives the white as the instrument read it through the ramp, noise included. The
            // profile has to reproduce this reading rather than the ideal white of the synthetic
            // display.
            Calibrate(p.display.Get(), screen, large, &read);
            EXPECT_LE(WhiteError(sixty5, screen), 1.0);
            auto profile = Build(p, large, 0x04000000);
            ASSERT_TRUE(profile);
            std::vector<std::uint8_t> bytes;
            cmsHPROFILE h = OpenBuilt(profile.Get(), &bytes);
            ASSERT_TRUE(h);
            const synth::Vec3 measured = synth::XyzOf(read.x, read.y, read.Y);
            // The white the profile describes is scaled to the luminance of the reading. The
            // reading is at once the colour compared with and the reference white, so the
            // difference is the profile's departure from it.
            EXPECT_LE(DeltaE00(synth::DescribedWhite(h, read.Y), measured, measured), 0.3);
            const synth::HeldOut figures = synth::HeldOutDeltaE(
                h, screen.Show(255, 255, 255), [&](int r, int g, int b) { return screen.Show(r, g, b); }, 77);
            EXPECT_GE(figures.mean, 0.0);
            EXPECT_LE(figures.mean, 0.25);
            EXPECT_LE(figures.max, 0.8);
            cmsCloseProfile(h);
        }
}

// The white read through the calibration sets the profile's white and its
// adaptation; one far from what the display was measured to give is not
// believed; a calibration to another ramp drops it; bad readings are
// refused.
TEST(DisplayBuild, WhiteReadThroughTheRampSetsTheProfileWhite)
{
    synth::SyntheticDisplay screen;
    auto p = NewProfiler();
    ICmsDisplayProfile* d = p.display.Get();
    const double early[3] = {30, 0.31, 0.33};
    MeasureDisplaySet(d, false, screen);
    // The primary readings are complete, and still the white is refused, because there is no ramp
    // yet it could have been read through.
    EXPECT_EQ(E_FAIL, d->SetWhiteReading(early)); // no calibration yet
    Calibrate(d, screen, false);
    const synth::Vec3 shown = screen.Show(255, 255, 255);
    const double Y = shown[1], x = shown[0] / (shown[0] + shown[1] + shown[2]),
                 y = shown[1] / (shown[0] + shown[1] + shown[2]);
    // Builds a new profile from the profiler's present state and returns the chromaticity of its
    // white. An ASSERT inside leaves only the lambda, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto describedXy = [&](std::array<double, 2>* xy) {
        auto profile = Build(p, false, 0x04000000);
        ASSERT_TRUE(profile);
        std::vector<std::uint8_t> bytes;
        cmsHPROFILE h = OpenBuilt(profile.Get(), &bytes);
        ASSERT_TRUE(h);
        const synth::Vec3 w = synth::DescribedWhite(h, 1.0);
        *xy = {w[0] / (w[0] + w[1] + w[2]), w[1] / (w[0] + w[1] + w[2])};
        cmsCloseProfile(h);
    };
    struct Case
    {
        const char* name;
        double dx, dy;
        bool taken;
    } cases[] = {{"as shown", 0, 0, true}, {"a little warmer", 0.002, -0.001, true}, {"cooler", -0.003, -0.002, true},
                 {"far off", 0.05, 0.02, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double reading[3] = {Y, x + k.dx, y + k.dy};
        // Even the far reading is stored with S_OK; whether it is believed shows only in the
        // profile. Each reading replaces the one before, so the cases do not add up.
        ASSERT_EQ(S_OK, d->SetWhiteReading(reading));
        std::array<double, 2> xy{};
        ASSERT_NO_FATAL_FAILURE(describedXy(&xy));
        // A believed reading appears as the profile's white. Otherwise the profile falls back on
        // the white worked out from the measured set, which is the one the screen shows. The 0.05
        // shift of the far case is well over a hundred times the tolerance, so the two outcomes
        // cannot be confused.
        EXPECT_NEAR(k.taken ? reading[1] : x, xy[0], 2e-4);
        EXPECT_NEAR(k.taken ? reading[2] : y, xy[1], 2e-4);
    }

    // A calibration to the same ramp keeps the reading; one to another drops it.
    const double warm[3] = {Y, x + 0.002, y - 0.001};
    ASSERT_EQ(S_OK, d->SetWhiteReading(warm));
    ASSERT_EQ(S_OK, d->ComputeCalibration());
    std::array<double, 2> xy{};
    ASSERT_NO_FATAL_FAILURE(describedXy(&xy));
    EXPECT_NEAR(warm[1], xy[0], 2e-4);
    // Moves the target to another preset, so the next calibration yields a different ramp and the
    // warm reading no longer describes the white seen through it.
    ASSERT_EQ(S_OK, d->SetWhitePointPreset(5));
    ASSERT_EQ(S_OK, d->ComputeCalibration());
    // The array returned by RampOf lives only until the end of this statement, so this relies on
    // LoadRamp not keeping the pointer.
    screen.LoadRamp(RampOf(d).data());
    const synth::Vec3 d50Shown = screen.Show(255, 255, 255);
    ASSERT_NO_FATAL_FAILURE(describedXy(&xy));
    EXPECT_NEAR(d50Shown[0] / (d50Shown[0] + d50Shown[1] + d50Shown[2]), xy[0], 2e-4);

    const double bad[][3] = {{0, 0.31, 0.33},   {30, 0.0, 0.33},  {30, 0.31, 0.0},
                             {30, 0.6, 0.41},   {std::nan(""), 0.31, 0.33}, {30, std::numeric_limits<double>::infinity(), 0.3}};
    // These are refused outright, unlike the far reading above, because they are no readings at
    // all: no luminance, a zero x or y, x + y of 1.01, or a number that is not finite.
    for (const auto& b : bad) {
        EXPECT_EQ(E_INVALIDARG, d->SetWhiteReading(b));
        EXPECT_FALSE(CmsLastError().empty());
    }
    EXPECT_EQ(E_POINTER, d->SetWhiteReading(nullptr));
}

namespace {

// Records each percentage and, when given a token, cancels the build from inside the progress
// callback. Without a token it only records.
struct DisplaySink : ICmsProgressSink
{
    std::vector<int> values;
    CmsCancelToken cancelOnFirst;
    std::chrono::milliseconds cancelledAt{}; // processor time of the process
    void OnProgress(int percent) override
    {
        values.push_back(percent);
        // The cancel comes at the second report, not the first, so the build is already under way.
        // The time is taken before the token is set, so the latency measured later covers
        // everything the build still does.
        if (cancelOnFirst && values.size() == 2) {
            cancelledAt = quarel::test::ProcessCpuTime();
            cancelOnFirst->store(true);
        }
    }
    void OnText(const std::u16string&) override {}
};

} // namespace

TEST(DisplayBuildProgress, ReportsRisingProgressAndStopsOnCancel)
{
    synth::SyntheticDisplay screen;
    auto p = NewProfiler();
    Calibrate(p.display.Get(), screen, true);
    CmsPtr<IProfileBuilder> builder;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));

    auto sink = std::make_shared<DisplaySink>();
    // This sink gets a token that nobody sets, so the first build runs to its end and gives the
    // full list of percentages.
    ASSERT_EQ(S_OK, builder->Attach(p.file.Get(), sink, MakeCmsCancelToken()));
    CmsPtr<ICmsEditableProfile> out;
    ASSERT_EQ(S_OK, p.file->BuildLargeDisplayProfile(p.display.Get(), 0, out.Out()));
    EXPECT_TRUE(out);
    ASSERT_GE(sink->values.size(), 5u);
    // Strictly rising: a percentage reported twice fails as well as one that falls back. The last
    // one must be 100.
    for (std::size_t i = 1; i < sink->values.size(); ++i)
        EXPECT_GT(sink->values[i], sink->values[i - 1]);
    EXPECT_EQ(100, sink->values.back());
    EXPECT_EQ(S_OK, builder->Detach(p.file.Get()));

    auto cancelling = std::make_shared<DisplaySink>();
    cancelling->cancelOnFirst = MakeCmsCancelToken();
    // The sink and the builder share one token; that is how the store made in the callback reaches
    // the running build.
    ASSERT_EQ(S_OK, builder->Attach(p.file.Get(), cancelling, cancelling->cancelOnFirst));
    // Emptied first, since it still holds the profile of the finished build. Otherwise the check
    // that a cancelled build hands nothing out would prove nothing.
    out.Reset();
    const HRESULT hr = p.file->BuildLargeDisplayProfile(p.display.Get(), 0, out.Out());
    // Processor time spent after the cancel: the same on a loaded machine.
    const auto latency = quarel::test::ProcessCpuTime() - cancelling->cancelledAt;
    EXPECT_EQ(E_ABORT, hr);
    EXPECT_FALSE(out);
    EXPECT_LT(latency.count(), 300) << "ms";
    EXPECT_EQ(S_OK, builder->Detach(p.file.Get()));
}

TEST(DisplayBuildProgress, LargeSetNeedsEverySecondaryReading)
{
    synth::SyntheticDisplay screen;
    auto p = NewProfiler();
    // Only the primary set is read. The large build must refuse for want of the secondary
    // readings, while the standard build works from the very same state.
    Calibrate(p.display.Get(), screen, false);
    CmsPtr<ICmsEditableProfile> out;
    EXPECT_EQ(E_INVALIDARG, p.file->BuildLargeDisplayProfile(p.display.Get(), 0, out.Out()));
    EXPECT_FALSE(out);
    EXPECT_EQ(S_OK, p.file->BuildDisplayProfile(p.display.Get(), 0, out.Out()));
    // Nothing but the second argument differs from the successful call above, so the 1 is what
    // gets refused.
    EXPECT_EQ(E_INVALIDARG, p.file->BuildDisplayProfile(p.display.Get(), 1, out.Out()));
}

// ---- curve editing and matching ------------------------------------------------------

TEST(DisplayCurves, SetChannelShowsInTheProfileToSave)
{
    const fs::path dir = quarel::test::MakeTempDir("dispcurves");
    synth::SyntheticDisplay screen;
    auto p = NewProfiler();
    Calibrate(p.display.Get(), screen, false);
    auto built = Build(p, false, 0x02000000);
    ASSERT_EQ(S_OK, SaveAs(built.Get(), dir / "a.icc"));
    auto loader = NewLoader();
    auto opened = Open(loader.Get(), dir / "a.icc");
    CmsPtr<ICmsUnknown> view;
    ASSERT_EQ(S_OK, p.file->GetDisplayView(opened.Get(), view.Out()));
    auto table = Query<ICmsGammaTable>(view.Get(), IID_ICmsGammaTable);
    ASSERT_TRUE(table);
    std::vector<std::uint32_t> curve(256);
    // A falling curve, unlike anything a calibration gives, so the change is easy to tell from the
    // old data. Multiplying by 257 and then by 65537 widens 8 bits to 32 by repetition: entry 0 is
    // 255 * 257 * 65537 = 4294967295, which just fits.
    for (int i = 0; i < 256; ++i)
        curve[std::size_t(i)] = std::uint32_t(255 - i) * 257u * 65537u;
    // A channel takes exactly 256 entries and the channels run from 0 to 2, so 255 entries and
    // channel 3 are both refused.
    EXPECT_EQ(E_INVALIDARG, table->SetChannel(1, 255, curve.data()));
    EXPECT_EQ(E_INVALIDARG, table->SetChannel(3, 256, curve.data()));
    ASSERT_EQ(S_OK, table->SetChannel(1, 256, curve.data())) << CmsLastError();
    std::uint32_t n = 0;
    std::uint32_t* values = nullptr;
    ASSERT_EQ(S_OK, table->GetChannel(1, &n, &values));
    // The array returned by GetChannel becomes the caller's, and this holder frees it even when an
    // ASSERT below ends the test.
    TaskPtr<std::uint32_t> hold(values);
    ASSERT_EQ(256u, n);
    EXPECT_EQ(curve[10], values[10]);
    // The profile behind the view carries the change; the opened one does not.
    auto info = Query<ICmsCalibrationTargets>(view.Get(), IID_ICmsCalibrationTargets);
    CmsPtr<ICmsProfileObject> edited;
    ASSERT_EQ(S_OK, info->GetProfile(0, edited.Out()));
    EXPECT_NE(edited.Get(), opened.Get());
    ASSERT_EQ(S_OK, SaveAs(edited.Get(), dir / "b.icc", TRUE));
    cmsHPROFILE h = cmsOpenProfileFromFile((dir / "b.icc").c_str(), "r");
    ASSERT_TRUE(h);
    auto* vcgt = static_cast<cmsToneCurve**>(cmsReadTag(h, cmsSigVcgtTag));
    ASSERT_TRUE(vcgt);
    const auto ramp = RampOf(p.display.Get());
    // Entry 10 of the edited channel is 245 * 257 = 62965, and at a table position lcms2 returns
    // it unchanged. Channel 0 was not edited and must still match the calibration ramp, within one
    // count of rounding.
    EXPECT_EQ((255 - 10) * 257, cmsEvalToneCurve16(vcgt[1], 10 * 257));
    EXPECT_NEAR(ramp[10], cmsEvalToneCurve16(vcgt[0], 10 * 257), 1);
    cmsCloseProfile(h);
    fs::remove_all(dir);
}

TEST(DisplayCurves, MatchingEqualisesWhiteAndBlack)
{
    const fs::path dir = quarel::test::MakeTempDir("dispmatch");
    // The display to be changed is brighter and has the deeper black. A ramp can only take light
    // away from the white and add some to the black, so 32 can be brought down to 24 and 0.05 up
    // to 0.09, but not the other way round.
    synth::DisplaySpec bright, dim;
    bright.whiteY = 32.0;
    bright.blackY = 0.05;
    dim.whiteY = 24.0;
    dim.blackY = 0.09;
    dim.gamma[0] = 2.1;
    dim.gamma[1] = 2.2;
    dim.gamma[2] = 2.3;
    dim.primaries[1][0] = 0.29;
    synth::SyntheticDisplay a(bright, 0.002, 3), b(dim, 0.002, 4);
    auto pa = NewProfiler(), pb = NewProfiler();
    Calibrate(pa.display.Get(), a, false);
    Calibrate(pb.display.Get(), b, false);
    ASSERT_EQ(S_OK, SaveAs(Build(pa, false, 0x02000000).Get(), dir / "a.icc"));
    ASSERT_EQ(S_OK, SaveAs(Build(pb, false, 0x04000000).Get(), dir / "b.icc"));
    auto loader = NewLoader();
    auto profileA = Open(loader.Get(), dir / "a.icc");
    auto profileB = Open(loader.Get(), dir / "b.icc");
    // The second display still has its calibration ramp loaded, so these are the calibrated white
    // and black the first one has to meet.
    const double whiteB = b.Show(255, 255, 255)[1];
    const double blackB = b.Show(0, 0, 0)[1];

    for (BOOL matchBlack : {FALSE, TRUE}) {
        SCOPED_TRACE(matchBlack);
        CmsPtr<ICmsEditableProfile> copy;
        // Each round starts from a fresh editable copy of the saved profile, so the curves matched
        // in the first round do not carry over into the second.
        ASSERT_EQ(S_OK, pa.file->GetEditableDisplayProfile(profileA.Get(), copy.Out())) << CmsLastError();
        auto table = Query<ICmsGammaTable>(copy.Get(), IID_ICmsGammaTable);
        ASSERT_TRUE(table);
        CmsPtr<ICmsTransform> others;
        ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, others));
        ICmsProfileObject* list[1] = {profileB.Get()};
        std::int32_t appended = 0;
        // The transform serves here as a list of the profiles to match against.
        ASSERT_EQ(S_OK, others->AppendProfiles(1, list, &appended));
        ASSERT_EQ(S_OK, table->MatchCurves(others.Get(), matchBlack)) << CmsLastError();
        auto info = Query<ICmsCalibrationTargets>(copy.Get(), IID_ICmsCalibrationTargets);
        CmsPtr<ICmsProfileObject> writer;
        ASSERT_EQ(S_OK, info->GetProfile(0, writer.Out()));
        auto editable = Query<ICmsEditableProfile>(writer.Get(), IID_ICmsEditableProfile);
        ASSERT_TRUE(editable);
        ASSERT_EQ(S_OK, editable->SetProfileDescription(u"matched.icc"));
        ASSERT_EQ(S_OK, SaveAs(writer.Get(), dir / "matched.icc", TRUE));

        // The predicted white (from 'Mdat') and what the screen shows with
        // the new curves both equal the other display's.
        cmsHPROFILE h = cmsOpenProfileFromFile((dir / "matched.icc").c_str(), "r");
        ASSERT_TRUE(h);
        std::uint8_t mdat[72];
        ASSERT_EQ(72u, cmsReadRawTag(h, cmsTagSignature(CmsSig("Mdat")), mdat, 72));
        EXPECT_NEAR(whiteB, BEDouble(mdat + 32), 0.01 * whiteB);
        std::array<std::uint16_t, 768> ramp{};
        ASSERT_TRUE(synth::VcgtRamp(h, &ramp));
        // Loads the curves from the saved profile rather than from the gamma table, so the check
        // covers what a reader of the file would put into the display.
        a.LoadRamp(ramp.data());
        EXPECT_NEAR(whiteB, a.Show(255, 255, 255)[1], 0.01 * whiteB);
        if (matchBlack) {
            EXPECT_NEAR(blackB, a.Show(0, 0, 0)[1], 0.05 * blackB);
        } else {
            // When the black is not to be matched it must stay put, not merely close: the
            // tolerance of 1e-9 leaves no room for a lifted first entry.
            EXPECT_NEAR(bright.blackY, a.Show(0, 0, 0)[1], 1e-9);
        }
        // The matched profile still describes the screen: its white is D50
        // and a mid grey lands where the screen shows it.
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM x = cmsCreateTransform(h, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_TRUE(x);
        const synth::Vec3 white = a.Show(255, 255, 255);
        for (int code : {40, 128, 255}) {
            const double rgb[3] = {code / 255.0, code / 255.0, code / 255.0};
            cmsCIELab predicted;
            cmsDoTransform(x, rgb, &predicted, 1);
            // The shown grey is taken relative to the shown white, which is how a relative
            // colorimetric transform reports it, so the two Lab values can be compared directly.
            // Code 40 tests the dark part, where a changed black would show most.
            const cmsCIELab actual = synth::RelativeLab(a.Show(code, code, code), white);
            EXPECT_LE(cmsCIE2000DeltaE(&predicted, &actual, 1, 1, 1), 1.0) << code;
        }
        cmsDeleteTransform(x);
        cmsCloseProfile(lab);
        cmsCloseProfile(h);
        // The next round must not start with this round's matched curves on the screen.
        a.LoadLinearRamp();
    }
    // Profiles without this engine's data cannot be matched.
    auto foreign = Open(loader.Get(), ColordDir() / "Gamma6500K.icc");
    CmsPtr<ICmsEditableProfile> copy;
    // An editable copy of a foreign display profile is allowed; only matching with it fails, and
    // with E_FAIL rather than an argument error.
    ASSERT_EQ(S_OK, pa.file->GetEditableDisplayProfile(foreign.Get(), copy.Out()));
    auto table = Query<ICmsGammaTable>(copy.Get(), IID_ICmsGammaTable);
    CmsPtr<ICmsTransform> others;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, others));
    ICmsProfileObject* list[1] = {profileB.Get()};
    std::int32_t appended = 0;
    ASSERT_EQ(S_OK, others->AppendProfiles(1, list, &appended));
    EXPECT_EQ(E_FAIL, table->MatchCurves(others.Get(), FALSE));
    EXPECT_FALSE(CmsLastError().empty());
    // A colour-space profile is no display profile.
    auto space = Open(loader.Get(), IccDir() / "ITULab.icc");
    ASSERT_TRUE(space);
    CmsPtr<ICmsEditableProfile> none;
    EXPECT_EQ(E_INVALIDARG, pa.file->GetEditableDisplayProfile(space.Get(), none.Out()));
    fs::remove_all(dir);
}

// Slot numbers of the profiling interfaces.
TEST(DisplaySlots, OperationsSitAtTheirNumbers)
{
    // Reads the place of a virtual method from a member pointer. In the generic Itanium C++ ABI
    // that is two words, the first being 1 plus the byte offset in the virtual table: with 8-byte
    // pointers, 25 means (25 - 1) / 8 = entry 3. Other ABIs lay it out differently, and the result
    // would then mean nothing.
    auto entry = [](auto member) {
        std::uintptr_t bits[2];
        std::memcpy(bits, &member, sizeof bits);
        return int((bits[0] - 1) / sizeof(void*));
    };
    const int release = entry(&ICmsUnknown::Release);
    // Positions are counted from Release, so Release itself is 0 and the first method declared
    // after it is 1. This takes any entries ahead of Release out of the numbers.
    auto slot = [&](auto member) { return entry(member) - release; };
    // Callers that reach these interfaces by table position depend on these numbers. Inserting,
    // removing or reordering a virtual method shifts those after it, so a new one belongs at the
    // end of its interface.
    EXPECT_EQ(3, slot(&ICmsDisplayProfile::InitOptions));
    EXPECT_EQ(4, slot(&ICmsDisplayProfile::SetGamma));
    EXPECT_EQ(6, slot(&ICmsDisplayProfile::SetGammaCurve));
    EXPECT_EQ(12, slot(&ICmsDisplayProfile::SetWhitePointYxy));
    EXPECT_EQ(14, slot(&ICmsDisplayProfile::SetWhitePointPreset));
    EXPECT_EQ(15, slot(&ICmsDisplayProfile::SetWhitePointKelvin));
    EXPECT_EQ(16, slot(&ICmsDisplayProfile::GetPrimaryPatchSet));
    EXPECT_EQ(17, slot(&ICmsDisplayProfile::GetSecondaryPatchSet));
    EXPECT_EQ(18, slot(&ICmsDisplayProfile::ComputeCalibration));
    EXPECT_EQ(19, slot(&ICmsDisplayProfile::GetCalibrationRamp));
    EXPECT_EQ(20, slot(&ICmsDisplayProfile::SetGamutCompression));
    EXPECT_EQ(37, slot(&ICmsDisplayProfile::SetWhiteReading));
    EXPECT_EQ(38, slot(&ICmsDisplayProfile::SetWhiteBlackLuminance));
    EXPECT_EQ(4, slot(&IDisplayPatchSet::GetPatch));
    EXPECT_EQ(5, slot(&IDisplayPatchSet::GetCount));
    EXPECT_EQ(3, slot(&IDisplayPatch::GetSourceColorSpace));
    EXPECT_EQ(7, slot(&IDisplayPatch::SetMeasuredColor));
    EXPECT_EQ(4, slot(&IProfileParameters::SetProfileVersion));
    EXPECT_EQ(4, slot(&ICmsGammaTable::SetChannel));
    EXPECT_EQ(5, slot(&ICmsGammaTable::MatchCurves));
    EXPECT_EQ(4, slot(&ICmsProfileFile::CreateDisplayProfiler));
    EXPECT_EQ(8, slot(&ICmsProfileFile::BuildDisplayProfile));
    EXPECT_EQ(9, slot(&ICmsProfileFile::BuildLargeDisplayProfile));
    EXPECT_EQ(10, slot(&ICmsProfileFile::GetEditableDisplayProfile));
}
