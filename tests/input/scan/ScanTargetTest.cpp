// The scanned target from image to profile: a synthetic IT8.7/2 scan of a
// known scanner, sampled with the crop corners a user places on its marks,
// paired with a reference file, judged by the quality check and built into
// profiles whose accuracy is measured on colours the fit never saw.
#include "core/CorvatchFile.h"
#include "core/IT8ReferenceTarget.h"
#include "input/scan/PatchRead.h"
#include "input/scan/ScanQualityCheck.h"
#include "input/scan/ScanTarget.h"
#include "tests/input/scan/TiffFixtures.h"
#include "tests/support/SyntheticTarget.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Picks a quarter of the grid cells, numbered row by row, to be kept out of the fit. As 22 leaves
// 2 when divided by 4, the columns shift from row to row: 1, 5, 9 in row 0 and 3, 7, 11 in row 1.
// Grey steps are never held out.
bool HeldOut(const synth::RefPatch& p) { return p.section == 0 && (p.row * 22 + p.column) % 4 == 1; }

// Keeps the chart's order. The predicate is a plain function pointer, so it cannot carry state.
std::vector<synth::RefPatch> Without(const std::vector<synth::RefPatch>& chart, bool (*drop)(const synth::RefPatch&))
{
    std::vector<synth::RefPatch> out;
    for (const auto& p : chart)
        if (!drop(p))
            out.push_back(p);
    return out;
}

// The device values of a patch set, red, green, blue, in the set's order.
std::vector<std::array<double, 3>> DeviceValues(ICmsPatchSet* set)
{
    std::vector<std::array<double, 3>> out;
    std::int32_t count = 0;
    set->GetCount(&count);
    for (std::int32_t i = 0; i < count; ++i) {
        // A patch that cannot be fetched still adds an entry, of zeros, so that index i here stays
        // patch i of the set.
        CmsPtr<ICmsPatch> patch;
        ColorValue dev{};
        if (SUCCEEDED(set->GetPatch(i, patch.Out())))
            patch->GetSourceColor(&dev);
        std::array<double, 3> rgb;
        // 24 bytes are three doubles, copied out of the channel storage as raw memory.
        std::memcpy(rgb.data(), dev.channels, 24);
        out.push_back(rgb);
    }
    return out;
}

// Widens byte by byte, which equals the real conversion for ASCII paths. The cast through unsigned
// char keeps bytes above 127 from being sign-extended to 0xFFxx.
std::u16string U16(const fs::path& p)
{
    std::u16string s;
    for (char c : p.string())
        s.push_back(char16_t(static_cast<unsigned char>(c)));
    return s;
}

// Gives each test a reference chart, a modelled scanner, a view that places the chart in an image,
// and an open profile session. Tests write scans and reference files from these and compare what
// the engine makes of them with what the model predicts through TrueDevice.
class ScanTarget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chart = synth::LoadIt8Reference();
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on a full
        // chart.
        ASSERT_EQ(chart.size(), 264u) << "argyll-ref's it8.cht is needed (scripts/bootstrap.sh installs it)";
        dir = quarel::test::MakeTempDir("scantarget");
        // Set before the CMS root object is created, so that a lookup of the XDG folders from then
        // on ends in the scratch folder and not in the user's own settings.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // Prepare comes before Corners and before the Map calls in the tests.
        view.Prepare();
        view.Corners(corners);
        CmsPtr<ICmsObject> root;
        ASSERT_EQ(S_OK, CmsCreateInstance(CLSID_CmsObject, IID_ICmsObject, reinterpret_cast<void**>(root.Out())));
        ASSERT_EQ(S_OK, root->CreateCmmInstance(1, "test", 0, instance.Out()));
        ASSERT_EQ(S_OK, CmsQueryRequired(instance.Get(), IID_ICmsProfileFile, session));
    }

    fs::path Reference(const std::string& name, const std::vector<synth::RefPatch>& patches)
    {
        const fs::path p = dir / name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // when its path is returned.
        std::ofstream(p) << synth::It8Cgats(patches);
        return p;
    }
    // The default scanner is built like the model member. A test that passes another one, or a
    // doctor hook, can no longer take TrueDevice as the expected reading.
    fs::path Scan(const std::string& name, synth::ScanOptions options = {},
                  const synth::ScannerModel& m = synth::ScannerModel())
    {
        const fs::path p = dir / name;
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. A failed
        // write therefore shows up again in the caller's build.
        EXPECT_TRUE(synth::WriteScan(chart, m, view, options, p));
        return p;
    }
    // The paths are not checked here, because some tests pass files that do not exist.
    ScanBuildInput Input(const fs::path& image, const fs::path& reference)
    {
        ScanBuildInput in;
        in.imagePath = image;
        in.referencePath = reference;
        in.targetClass = kTargetIT872;
        std::copy(corners, corners + 8, in.corners);
        return in;
    }

    // What the scanner reads at the centre of a patch (0..1), noise aside.
    void TrueDevice(const synth::RefPatch& p, double d[3]) const
    {
        double u, v, x, y;
        if (p.section == 0)
            synth::GridCentre(p.row, p.column, &u, &v);
        else
            synth::GreyCentre(p.column, &u, &v);
        view.Map(u, v, &x, &y);
        // The model is given the position as a fraction of the image size, so the pixel position
        // from Map is divided by width and height. The result is in red, green, blue order, the
        // reverse of what CPatchRead delivers.
        model.Device(p.lab.data(), x / view.width, y / view.height, d);
    }

    std::vector<synth::RefPatch> chart;
    synth::ScannerModel model;
    synth::TargetView view;
    // Four x, y pairs: top left, top right, bottom left, bottom right. Indices 2 and 6 are
    // therefore the right-hand x values.
    std::int32_t corners[8];
    fs::path dir;
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> session;
};

// One box line of an Argyll chart description ("Y 01 22 A L w h x y dx dy"):
// how many patches across and down, their size, the first one's top-left
// corner and the step between them.
struct CardBoxes
{
    int across = 0, down = 0;
    double w = 0, h = 0, x = 0, y = 0, dx = 0, dy = 0;
};

// Counts the labels of a range, both ends included: 01 to 22 gives 22, A to L gives 12, and a lone
// underscore stands for a single row or column. The digits are looked for in the first label and
// the same position is used in the last, so both need a prefix of equal length.
int LabelCount(const std::string& first, const std::string& last)
{
    if (first == "_")
        return 1;
    std::size_t digits = first.find_first_of("0123456789");
    if (digits != std::string::npos)
        return std::stoi(last.substr(digits)) - std::stoi(first.substr(digits)) + 1;
    return last[0] - first[0] + 1;
}

// The patch grid and the grey strip of a card's description.
bool ReadCard(const fs::path& path, CardBoxes* grid, CardBoxes* grey)
{
    // A file that cannot be opened yields no lines, so the function returns false and the test
    // reports the card as needed.
    std::ifstream in(path);
    std::string line;
    bool haveGrid = false, haveGrey = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, x0, x1, y0, y1;
        CardBoxes b;
        // Lines of another kind, or with too few fields, fail the extraction and are skipped. Box
        // lines other than X and Y may parse but are not patches.
        if (!(s >> kind >> x0 >> x1 >> y0 >> y1 >> b.w >> b.h >> b.x >> b.y >> b.dx >> b.dy) ||
            (kind != "X" && kind != "Y"))
            continue;
        b.across = LabelCount(x0, x1);
        b.down = LabelCount(y0, y1);
        // rfind with position 0 tests for a prefix. A box whose labels do not start with GS counts
        // as the grid, and a later box of the same sort replaces an earlier one.
        if (x0.rfind("GS", 0) == 0) {
            *grey = b;
            haveGrey = true;
        } else {
            *grid = b;
            haveGrid = true;
        }
    }
    return haveGrid && haveGrey;
}

// The sampled cells against printed cards: the crop marks lie half a patch
// outside the card's 22 x 12 grid, and every grey cell must be centred on
// its step of the card's strip.
TEST(ScanTargetLayout, GreyCellsSitOnTheStepsOfPrintedCards)
{
    for (const char* name : {"it8.cht", "it8Wolf.cht"}) {
        SCOPED_TRACE(name);
        CardBoxes grid, grey;
        ASSERT_TRUE(ReadCard(fs::path(synth::kArgyllRefDir) / name, &grid, &grey))
            << "argyll-ref's chart descriptions are needed (scripts/bootstrap.sh installs them)";
        ASSERT_EQ(grid.across, 22);
        ASSERT_EQ(grid.down, 12);
        ASSERT_EQ(grey.across, 24);
        // The crop in the card's own units. With patches 10 wide, a step of 10 and the first at
        // 10, left is 5 and right is 10 + 210 + 10 + 5 = 235. The crop is then 230 wide, or 23
        // steps for 22 patches, because half a step is added at either side.
        const double left = grid.x - grid.dx / 2, right = grid.x + 21 * grid.dx + grid.w + grid.dx / 2;
        const double top = grid.y - grid.dy / 2, bottom = grid.y + 11 * grid.dy + grid.h + grid.dy / 2;
        const PatchSection section = It8GreyScaleSection();
        ASSERT_EQ(section.rows, 1);
        ASSERT_EQ(section.columns, 24);
        // Width of a grey cell as a fraction of the crop; multiplying by right - left brings it
        // back to card units for the comparison.
        const double du = (section.right - section.left) / section.columns;
        // Steps as wide as the card's.
        EXPECT_NEAR(du * (right - left), grey.dx, 0.01 * grid.dx);
        for (int k = 0; k < 24; ++k) {
            // The centre of the card's step k, turned into the crop fractions that the section
            // uses. The difference is then scaled back, so the tolerance is a tenth of a patch
            // step on the card.
            const double cardU = (grey.x + k * grey.dx + grey.w / 2 - left) / (right - left);
            const double cardV = (grey.y + grey.h / 2 - top) / (bottom - top);
            const double u = section.left + (k + 0.5) * du, v = (section.top + section.bottom) / 2;
            EXPECT_LE(std::fabs(u - cardU) * (right - left), 0.1 * grid.dx) << "step " << k;
            EXPECT_LE(std::fabs(v - cardV) * (bottom - top), 0.1 * grid.dy) << "step " << k;
        }
        // And the grid's cells on the card's patches.
        const PatchSection g = It8GridSection();
        // The cells are evenly spaced, so if the four outermost centres agree, those between them
        // do too.
        for (int column : {0, 21})
            for (int row : {0, 11}) {
                const double u = g.left + (column + 0.5) * (g.right - g.left) / g.columns;
                const double v = g.top + (row + 0.5) * (g.bottom - g.top) / g.rows;
                EXPECT_NEAR(u * (right - left) + left, grid.x + column * grid.dx + grid.w / 2, 0.1 * grid.dx);
                EXPECT_NEAR(v * (bottom - top) + top, grid.y + row * grid.dy + grid.h / 2, 0.1 * grid.dy);
            }
    }
}

TEST_F(ScanTarget, SampledCellsSitOnThePatchCentres)
{
    const fs::path scan = Scan("placed.tif");
    // The cells CPatchRead samples, grid and grey scale, from the corners
    // placed on the crop marks.
    for (int section = 0; section < 2; ++section) {
        PatchGrid grid(1);
        ASSERT_TRUE(grid.AddSection(section == 0 ? It8GridSection() : It8GreyScaleSection()));
        std::vector<ShortRect> cells(std::size_t(grid.PatchCount()));
        std::int16_t c[4][2];
        // The fixture stores x before y, while ComputePatchRects wants y before x.
        for (int k = 0; k < 4; ++k) {
            c[k][0] = std::int16_t(corners[2 * k + 1]);
            c[k][1] = std::int16_t(corners[2 * k]);
        }
        grid.ComputePatchRects(c[0], c[1], c[2], c[3], cells.data());
        const double width = view.patchPixels;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            double u, v, x, y;
            // Grid cells are numbered row by row: cell 23 is row 1, column 1. The grey scale is
            // one row, so there the index is the step.
            if (section == 0)
                synth::GridCentre(int(i) / 22, int(i) % 22, &u, &v);
            else
                synth::GreyCentre(int(i), &u, &v);
            view.Map(u, v, &x, &y);
            const double cx = (cells[i].left + cells[i].right) / 2.0, cy = (cells[i].top + cells[i].bottom) / 2.0;
            EXPECT_LE(std::hypot(cx - x, cy - y), 0.1 * width) << "section " << section << " cell " << i;
            // A cell must be more than 4 pixels wide, so a collapsed rectangle cannot pass just
            // because its centre is right.
            EXPECT_GT(cells[i].right - cells[i].left, 4);
        }
    }
    // And the averages are those of the patches.
    CPatchRead reader;
    ASSERT_TRUE(reader.OpenImage(scan));
    ASSERT_TRUE(reader.SetGrid(It8GridSection(), 264, 0.0));
    std::vector<double> samples(264 * 3);
    ASSERT_EQ(264, reader.SamplePatches(samples.data(), 264, corners));
    for (const auto& p : chart) {
        // The reader was given the grid section alone, so the grey steps have no samples here.
        if (p.section != 0)
            continue;
        double u, v, x, y, d[3];
        synth::GridCentre(p.row, p.column, &u, &v);
        view.Map(u, v, &x, &y);
        model.Device(p.lab.data(), x / view.width, y / view.height, d);
        // Three values per cell, row by row: the patch at row 1, column 2 is cell 24 and starts at
        // index 72.
        const double* s = &samples[std::size_t(p.row * 22 + p.column) * 3];
        // Samples come as blue, green, red and the model gives red, green, blue, so index 2 - k
        // pairs the channels. The model's 0..1 is scaled to the samples' 0..255.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s[2 - k], d[k] * 255.0, 0.8) << p.id;
    }
}

TEST_F(ScanTarget, ProfilesFromEightAndSixteenBitScansAreAccurateOnHeldOutColours)
{
    // The held-out patches are missing from the reference file but still present in the scan, so
    // they can be sampled later as colours the fit did not use.
    const fs::path reference = Reference("fit.txt", Without(chart, HeldOut));
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        synth::ScanOptions options;
        options.bits = bits;
        const fs::path scan = Scan("scan" + std::to_string(bits) + ".tif", options);
        std::string why;
        CmsPtr<IScanProfiler> profiler;
        ASSERT_EQ(S_OK, BuildScanProfilerFrom(session.Get(), Input(scan, reference), profiler.Out(), &why)) << why;
        CmsPtr<ICmsPatchSet> set;
        ASSERT_EQ(S_OK, profiler->GetPatchSet(set.Out()));
        std::int32_t count = 0;
        set->GetCount(&count);
        // One patch for each entry of the reference file; scan cells without an entry add none.
        EXPECT_EQ(count, std::int32_t(Without(chart, HeldOut).size()));

        CmsPtr<IProfileParameters> params;
        ASSERT_EQ(S_OK, CmsQueryRequired(profiler.Get(), IID_IProfileParameters, params));
        // The 8-bit run asks for ICC version 2 and the 16-bit run for version 4, so two passes
        // cover both. The version is set before the build and checked in the saved file below.
        ASSERT_EQ(S_OK, params->SetProfileVersion(bits == 8 ? 0x02000000u : 0x04000000u));
        BuildStatistics stats{};
        // The size field is filled in before the structure is handed over.
        stats.size = kBuildStatisticsSize;
        CmsPtr<ICmsEditableProfile> profile;
        ASSERT_EQ(S_OK, session->BuildScannerProfile(profiler.Get(), &stats, profile.Out()));
        const fs::path saved = dir / ("scan" + std::to_string(bits) + ".icm");
        CmsPtr<ICmsPersistFile> file;
        ASSERT_EQ(S_OK, CmsQueryRequired(profile.Get(), IID_ICmsPersistFile, file));
        ASSERT_EQ(S_OK, file->Save(U16(saved).c_str(), TRUE));

        // The profile is judged from the saved file through lcms2, so a mistake in saving shows up
        // as well as one in fitting.
        cmsHPROFILE p = cmsOpenProfileFromFile(saved.c_str(), "r");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(cmsGetEncodedICCversion(p), bits == 8 ? 0x02000000u : 0x04000000u);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // Absolute colorimetric leaves out the scaling to the media white, so the result can be
        // compared directly with the reference Lab values.
        cmsHTRANSFORM fwd = cmsCreateTransform(p, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
        ASSERT_NE(fwd, nullptr);

        // Held out: IT8 patches missing from the reference file (sampled
        // from the scan like the others), a ColorChecker and random colours
        // through the same scanner, where it does not clip.
        CPatchRead reader;
        ASSERT_TRUE(reader.OpenImage(scan));
        ASSERT_TRUE(reader.SetGrid(It8GridSection(), 264, 0.0));
        std::vector<double> samples(264 * 3);
        ASSERT_EQ(264, reader.SamplePatches(samples.data(), 264, corners));
        std::vector<double> errors;
        // Takes red, green, blue on the 0-255 scale and divides by 255, because lcms2 expects
        // floating-point RGB in 0..1. The CIEDE2000 differences are gathered in the order of the
        // calls, which the split at it8 relies on.
        auto judge = [&](const double lab[3], const double rgb255[3]) {
            const double rgb[3] = {rgb255[0] / 255, rgb255[1] / 255, rgb255[2] / 255};
            cmsCIELab got;
            cmsDoTransform(fwd, rgb, &got, 1);
            const cmsCIELab want{lab[0], lab[1], lab[2]};
            errors.push_back(cmsCIE2000DeltaE(&want, &got, 1, 1, 1));
        };
        for (const auto& patch : chart)
            if (HeldOut(patch)) {
                const double* s = &samples[std::size_t(patch.row * 22 + patch.column) * 3];
                // Turned from the reader's blue, green, red order into the order judge expects.
                const double rgb[3] = {s[2], s[1], s[0]};
                judge(patch.lab.data(), rgb);
            }
        // The entries so far come from the chart and those added after this are other colours. The
        // index separates the two groups when the chart's own figures are worked out below.
        const std::size_t it8 = errors.size();
        EXPECT_GE(it8, 50u);
        auto others = synth::LoadColorChecker();
        for (const auto& c : synth::RandomLabs(200, 9))
            others.push_back(c);
        for (const auto& c : others) {
            double d[3];
            // Colours the scanner cannot record without clipping are left out, as no profile could
            // recover them.
            if (!model.Device(c.data(), 0.5, 0.5, d))
                continue;
            const double rgb[3] = {d[0] * 255, d[1] * 255, d[2] * 255};
            judge(c.data(), rgb);
        }
        // Guards against a run in which nearly all the extra colours were skipped and the averages
        // below would say little.
        EXPECT_GT(errors.size(), it8 + 100);
        double sum = 0, worst = 0;
        for (double e : errors) {
            sum += e;
            worst = std::max(worst, e);
        }
        const double mean = sum / double(errors.size());
        EXPECT_LE(mean, 1.0);
        EXPECT_LE(worst, 3.0);
        // The IT8 patches left out of the fit on their own: the grey scale
        // read from the right steps sets the tone curves the dark patches
        // depend on.
        double it8Sum = 0, it8Worst = 0;
        for (std::size_t i = 0; i < it8; ++i) {
            it8Sum += errors[i];
            it8Worst = std::max(it8Worst, errors[i]);
        }
        EXPECT_LE(it8Sum / double(it8), 0.5);
        EXPECT_LE(it8Worst, 2.0);
        std::printf("[ held out ] %d-bit scan: %zu IT8 patches, mean dE00 %.3f, max %.3f\n", bits, it8,
                    it8Sum / double(it8), it8Worst);
        std::printf("[ held out ] %d-bit scan: %zu colours, mean dE00 %.3f, max %.3f; fit dE76 %.3f\n", bits,
                    errors.size(), mean, worst, stats.average[0]);
        cmsDeleteTransform(fwd);
        cmsCloseProfile(lab);
        cmsCloseProfile(p);
    }
}

// A 16-bit scan whose white reads 99.7 % of full scale samples on the
// engine's 0-255 scale (v x 255 / 65535), so it builds as its 8-bit copy
// does: every patch accepted, the same device values to within the 8-bit
// rounding, the same quality figures.
TEST_F(ScanTarget, SixteenBitScansNearFullScaleBuildLikeTheirEightBitCopies)
{
    double brightest = 0;
    for (const auto& p : chart) {
        double d[3];
        TrueDevice(p, d);
        brightest = std::max({brightest, d[0], d[1], d[2]});
    }
    synth::ScanOptions options;
    options.noise = 0.3;
    // Scales the brightest channel of the chart to 0.997. If it were 0.9, the gain would be 1.108,
    // and 0.9 x 1.108 gives 0.997 again. White thus comes near full scale without clipping.
    const double gain = 0.997 / brightest;
    options.doctor = [gain](double, double, double* d) {
        for (int c = 0; c < 3; ++c)
            d[c] *= gain;
    };
    const fs::path reference = Reference("all.txt", chart);
    struct Built
    {
        std::vector<std::array<double, 3>> device;
        ScanQualityRecord quality{};
    };
    // Changes just the bit depth in the shared options, so both scans get the same gain and noise
    // setting. It returns nothing, which the ASSERT macros inside need.
    auto build = [&](int bits, Built* out) {
        options.bits = bits;
        const fs::path scan = Scan("bright" + std::to_string(bits) + ".tif", options);
        std::string why;
        CmsPtr<IScanProfiler> profiler;
        ASSERT_EQ(S_OK, BuildScanProfilerFrom(session.Get(), Input(scan, reference), profiler.Out(), &why)) << why;
        CmsPtr<ICmsPatchSet> set;
        ASSERT_EQ(S_OK, profiler->GetPatchSet(set.Out()));
        out->device = DeviceValues(set.Get());
        ASSERT_EQ(out->device.size(), chart.size());
        ASSERT_EQ(S_OK, profiler->EvaluateScan(&out->quality));
    };
    Built deep, flat;
    build(16, &deep);
    build(8, &flat);
    ASSERT_EQ(deep.device.size(), flat.device.size());
    double top = 0;
    for (std::size_t i = 0; i < deep.device.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            top = std::max(top, deep.device[i][std::size_t(c)]);
            // Rounding to 8 bits moves a value by at most 0.5 on this scale; the rest is a small
            // margin.
            EXPECT_NEAR(deep.device[i][std::size_t(c)], flat.device[i][std::size_t(c)], 0.51) << i;
        }
    // White is expected near 0.997 x 255 = 254.2. The lower bound, 253.7, shows that the scan
    // really is that bright; the upper one is the engine's limit.
    EXPECT_GT(top, 0.995 * 255);
    EXPECT_LE(top, 255.0);
    // One patch of 264 is 0.38 percent. A single patch may fall on the other side of a clipping
    // limit after rounding; the 1e-9 absorbs floating-point error.
    const double onePatch = 100.0 / double(chart.size()) + 1e-9;
    EXPECT_NEAR(deep.quality.highlightClipPercent, flat.quality.highlightClipPercent, onePatch);
    EXPECT_NEAR(deep.quality.shadowClipPercent, flat.quality.shadowClipPercent, onePatch);
    EXPECT_EQ(deep.quality.neutralRampBumps, flat.quality.neutralRampBumps);
    EXPECT_NEAR(deep.quality.initialDeltaE, flat.quality.initialDeltaE, 0.1);
    EXPECT_NEAR(deep.quality.averageGamma, flat.quality.averageGamma, 0.02);
}

// A patch the engine refuses ends the build with the patch named, wherever
// it lies: nothing after it is dropped without a word.
TEST_F(ScanTarget, RefusedPatchesAreNamedAndEndTheBuild)
{
    const fs::path scan = Scan("refused.tif");
    struct Case
    {
        const char* name;
        std::string id;
        std::array<double, 3> lab;
    };
    // One value lies out of range in each case: L 140, b -190, a 300. The patches sit within the
    // grid, at its very end and in the grey strip, so a refusal is tested in both sections.
    const Case cases[] = {
        {"grid patch lighter than white", "D7", {140, 0, 0}},
        {"last grid patch", "L22", {50, 0, -190}},
        {"grey step", "GS5", {50, 300, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<synth::RefPatch> patches = chart;
        bool found = false;
        for (auto& p : patches)
            if (synth::CgatsId(p) == c.id) {
                p.lab = c.lab;
                found = true;
            }
        ASSERT_TRUE(found);
        std::string why;
        CmsPtr<IScanProfiler> profiler;
        // The reference file is named after the patch, so the cases do not overwrite each other's
        // file.
        EXPECT_LT(BuildScanProfilerFrom(session.Get(), Input(scan, Reference(c.id + ".txt", patches)),
                                        profiler.Out(), &why),
                  0);
        EXPECT_FALSE(profiler);
        EXPECT_NE(why.find("patch " + c.id + ":"), std::string::npos) << why;
        EXPECT_NE(why.find("out of range"), std::string::npos) << why;
    }
}

TEST_F(ScanTarget, ReferenceFilesLackingPatchesKeepTheOtherCellsInPlace)
{
    const fs::path scan = Scan("lacking.tif");
    // Every third row of the grid and the first half of the grey scale gone:
    // what remains are still read from their own cells.
    std::vector<synth::RefPatch> kept;
    // Drops rows 2, 5, 8 and 11 and grey steps 0 to 11. The gaps lie in the middle and at the
    // start, so a reader that handed out cells by position in the file would pair most colours
    // with wrong cells.
    for (const auto& p : chart)
        if ((p.section == 0 && p.row % 3 != 2) || (p.section == 1 && p.column >= 12))
            kept.push_back(p);
    ASSERT_GE(kept.size(), 144u);
    std::string why;
    CmsPtr<IScanProfiler> profiler;
    ASSERT_EQ(S_OK, BuildScanProfilerFrom(session.Get(), Input(scan, Reference("half.txt", kept)), profiler.Out(),
                                          &why))
        << why;
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, profiler->GetPatchSet(set.Out()));
    std::int32_t count = 0;
    set->GetCount(&count);
    ASSERT_EQ(count, std::int32_t(kept.size()));
    const auto device = DeviceValues(set.Get());
    for (std::int32_t i = 0; i < count; ++i) {
        // The set follows the order of the reference file, which is the order of kept, so index i
        // is the same patch in both.
        const synth::RefPatch& p = kept[std::size_t(i)];
        const auto& rgb = device[std::size_t(i)];
        double d[3];
        TrueDevice(p, d);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[std::size_t(k)], d[k] * 255, 0.8) << p.id;
    }
    // Fewer than half of the 288 cells: no profiler.
    kept.resize(143);
    EXPECT_LT(BuildScanProfilerFrom(session.Get(), Input(scan, Reference("few.txt", kept)), profiler.Out(), &why), 0);
    // The pointer still held the profiler of the successful build above, so this also shows that a
    // failed build leaves no old object behind.
    EXPECT_FALSE(profiler);
    EXPECT_NE(why.find("143 of 288"), std::string::npos) << why;
}

// A chart reader whose file names a patch outside the grid it declares.
class FakeChart : public CCorvatchFile
{
public:
    int GetPatchCount() const override { return 3; }
    bool GetPatchLab(int i, int& row, int& column, double& L, double& a, double& b) const override
    {
        const int places[3][2] = {{0, 1}, {2, 0}, {1, 3}}; // the last is beyond column 2
        row = places[i][0];
        column = places[i][1];
        L = lightness + i;
        a = b = 0;
        return true;
    }
    double lightness = 40;
    int GetRowCount() const override { return 3; }
    int GetColumnCount() const override { return 3; }
};

TEST_F(ScanTarget, ChartPatchesOutsideTheirGridAreIgnored)
{
    CmsPtr<ICmsUnknown> object;
    ASSERT_EQ(S_OK, session->CreateScanProfiler(object.Out()));
    CmsPtr<IScanProfiler> profiler;
    ASSERT_EQ(S_OK, CmsQueryRequired(object.Get(), IID_IScanProfiler, profiler));
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, profiler->GetPatchSet(set.Out()));
    // Nine cells of three samples, numbered 0 to 26. Cell c holds 3c, 3c + 1 and 3c + 2, so a
    // value tells which cell and channel it came from.
    std::vector<double> samples(9 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = double(i);
    FakeChart fake;
    std::string refused;
    // Two of the three patches fit the grid. The third is passed over without an error, so the
    // refusal text stays empty.
    EXPECT_EQ(2, AddChartPatches(set.Get(), fake, samples.data(), 3, 3, &refused));
    EXPECT_TRUE(refused.empty()) << refused;
    // The patch at row 2, column 0 took cell 6, turned to red, green, blue.
    CmsPtr<ICmsPatch> patch;
    // Index 1 is the second patch, in cell 2 x 3 + 0 = 6, whose samples are 18, 19 and 20.
    ASSERT_EQ(S_OK, set->GetPatch(1, patch.Out()));
    ColorValue dev{};
    patch->GetSourceColor(&dev);
    double rgb[3];
    std::memcpy(rgb, dev.channels, 24);
    EXPECT_EQ(rgb[0], 20);
    EXPECT_EQ(rgb[1], 19);
    EXPECT_EQ(rgb[2], 18);
    // A refused patch (L 100.5) is named by its place and ends the adding.
    fake.lightness = 99.5;
    // The first patch, at L 99.5, is still accepted. The message counts from 1, so row 2, column 0
    // is reported as row 3, column 1.
    EXPECT_EQ(-1, AddChartPatches(set.Get(), fake, samples.data(), 3, 3, &refused));
    EXPECT_NE(refused.find("refused patch at row 3, column 1: reference Lab out of range"), std::string::npos)
        << refused;
}

// What one pass of the quality check left behind: its result, the string ids of the messages in
// the order they were shown, and the log text. In the tests below, -1 means passed and -2 means
// stopped.
struct QualityRun
{
    int result = 0;
    bool evaluated = false;
    std::vector<unsigned> shown;
    std::string log;
};

TEST_F(ScanTarget, QualityCheckOfDoctoredScans)
{
    const fs::path reference = Reference("all.txt", chart);
    std::vector<synth::RefPatch> other = chart;
    // Another target's reference: the same names, other colours.
    for (std::size_t i = 0; i < other.size(); ++i)
        if (other[i].section == 0)
            other[i].lab = chart[(i * 37 + 11) % 240].lab;
    const fs::path otherReference = Reference("other.txt", other);

    // Takes a scan through the whole sequence: build the profiler, evaluate the scan, log the
    // figures, run the checks. acceptWarnings is the user's answer to each warning; errors offer
    // no choice.
    auto run = [&](const fs::path& scan, const fs::path& ref, bool acceptWarnings, bool upsideDown = false) {
        QualityRun q;
        ScanBuildInput input = Input(scan, ref);
        if (upsideDown) {
            // The marks as they appear in the turned image.
            synth::TargetView v = view;
            v.Prepare();
            double x, y;
            // After a half turn the mark seen at the top left is the card's bottom right one, at u
            // 23, v 13, so the marks are listed in reverse. Each pixel position is mirrored as
            // well: in an image 1000 wide, x 950 becomes 50.
            const double uv[4][2] = {{23, 13}, {0, 13}, {23, 0}, {0, 0}};
            for (int k = 0; k < 4; ++k) {
                v.Map(uv[k][0], uv[k][1], &x, &y);
                input.corners[2 * k] = std::int32_t(std::lround(v.width - x));
                input.corners[2 * k + 1] = std::int32_t(std::lround(v.height - y));
            }
        }
        std::ostringstream log;
        std::string why;
        CmsPtr<IScanProfiler> profiler;
        ScanQualityRecord record{};
        // A failed build and a failed evaluation are reported alike, as message 2111. The order
        // matters: after a failed build the second call is skipped, since there is no profiler to
        // ask.
        if (FAILED(BuildScanProfilerFrom(session.Get(), input, profiler.Out(), &why)) ||
            FAILED(profiler->EvaluateScan(&record))) {
            q.result = -2;
            q.shown.push_back(2111);
            WriteScanEvaluationFailure(log, "text 2111");
            q.log = log.str();
            return q;
        }
        q.evaluated = true;
        WriteScanQualityFigures(log, record);
        ScanCheckUi ui;
        ui.text = [](unsigned id) { return "text " + std::to_string(id); };
        ui.warn = [&](const ScanCheckFinding& f, const std::string&) {
            q.shown.push_back(f.stringId);
            // The return value tells the checks whether to go on after this warning.
            return acceptWarnings;
        };
        ui.error = [&](const ScanCheckFinding& f, const std::string&) { q.shown.push_back(f.stringId); };
        // The false asks for the scanner's messages; the camera's are tested separately below.
        q.result = RunScanQualityChecks(record, ScanLimits{}, false, log, ui);
        q.log = log.str();
        return q;
    };
    auto doctored = [&](const std::string& name, std::function<void(double, double, double*)> doctor) {
        synth::ScanOptions o;
        o.doctor = std::move(doctor);
        return Scan(name, o);
    };

    // Warnings would be refused here, so a result of -1 means that none came up at all.
    const QualityRun clean = run(Scan("clean.tif"), reference, false);
    EXPECT_EQ(clean.result, -1);
    EXPECT_TRUE(clean.shown.empty());
    EXPECT_NE(clean.log.find("Before Profile Creation:"), std::string::npos);
    EXPECT_NE(clean.log.find("\nstatus: no warnings or errors\n"), std::string::npos) << clean.log;

    synth::ScanOptions cut;
    // The lower crop marks lie at v 13, so they stay inside the image while the grey strip below
    // them is cut off.
    cut.imageEndsAtV = 13.3;
    const QualityRun noGrey = run(Scan("nogrey.tif", cut), reference, true);
    EXPECT_EQ(noGrey.result, -2);
    EXPECT_EQ(noGrey.shown, std::vector<unsigned>{2111});
    EXPECT_NE(noGrey.log.find("\nstatus: (2111) IDS_ERR_SCAN_NOT_EVALUATED\ntext 2111\n"), std::string::npos)
        << noGrey.log;

    const QualityRun painted = run(doctored("painted.tif",
                                            [](double u, double v, double* d) {
                                                // A near-black block over a few patches of the grid.
                                                // It raises the largest colour error, and perhaps
                                                // the mean, so either message is accepted below.
                                                // Warnings are accepted, so it must be an error that
                                                // stops the run.
                                                if (u > 12 && u < 16 && v > 2 && v < 5)
                                                    d[0] = d[1] = d[2] = 0.02;
                                            }),
                                   reference, true);
    EXPECT_EQ(painted.result, -2);
    ASSERT_EQ(painted.shown.size(), 1u);
    EXPECT_TRUE(painted.shown[0] == 2249 || painted.shown[0] == 2250) << painted.shown[0];
    EXPECT_NE(painted.log.find("\nstatus: (" + std::to_string(painted.shown[0]) + ") IDS_ERR_SCANNER_"),
              std::string::npos)
        << painted.log;

    synth::ScannerModel bright = model;
    bright.gain = 1.7;
    const fs::path brightScan = dir / "bright.tif";
    ASSERT_TRUE(synth::WriteScan(chart, bright, view, {}, brightScan));
    // The same clipped scan with the warning refused and then accepted. It may trigger the
    // warning, 2247, or the error, 2248.
    for (bool accept : {false, true}) {
        const QualityRun clipped = run(brightScan, reference, accept);
        ASSERT_FALSE(clipped.shown.empty());
        EXPECT_TRUE(clipped.shown[0] == 2247 || clipped.shown[0] == 2248) << clipped.shown[0];
        // An accepted warning lets the run go on, but the log must not claim that there were none.
        if (clipped.shown[0] == 2247 && accept) {
            EXPECT_EQ(clipped.log.find("no warnings or errors"), std::string::npos);
        }
        // A refused warning ends the run with the same result as an error.
        if (!accept) {
            EXPECT_EQ(clipped.result, -2);
        }
    }

    const QualityRun crushed = run(doctored("crushed.tif",
                                            [](double, double, double* d) {
                                                for (int c = 0; c < 3; ++c)
                                                    d[c] = std::max(0.0, (d[c] - 0.3) / 0.7);
                                            }),
                                   reference, false);
    ASSERT_FALSE(crushed.shown.empty());
    EXPECT_TRUE(crushed.shown[0] == 2245 || crushed.shown[0] == 2246) << crushed.shown[0];
    EXPECT_EQ(crushed.result, -2);

    const QualityRun wrong = run(Scan("clean.tif"), otherReference, true);
    EXPECT_EQ(wrong.result, -2);
    ASSERT_FALSE(wrong.shown.empty());
    // The last message is checked because accepted warnings may come before it.
    EXPECT_EQ(wrong.shown.back(), 2250u);

    synth::ScanOptions turned;
    turned.upsideDown = true;
    // The corners sit on the visible marks, so the crop is right and the failure has to come from
    // colours read in the wrong places. No particular id is required, as the build itself may also
    // fail.
    const QualityRun upside = run(Scan("upside.tif", turned), reference, true, true);
    EXPECT_EQ(upside.result, -2);
    EXPECT_FALSE(upside.shown.empty());
}

TEST(ScanQualityCheck, ThresholdsAndFiguresThatAreNotNumbers)
{
    // A record that passes the checks. Each case changes a copy of it, so the messages that fire
    // come from that change alone.
    ScanQualityRecord base{0, 0, 0, 1, 5, 2.2};
    struct Case
    {
        const char* name;
        void (*change)(ScanQualityRecord&);
        std::vector<unsigned> fired;
        int result; // warnings accepted
    };
    const double nan = std::nan("");
    // The cases hold plain function pointers, so their lambdas cannot capture. A static variable
    // can be used without capture and carries the value in.
    static double s_nan;
    s_nan = nan;
    // The clipping limits include their end value, so 12.0 already warns, while 4.0 bumps still
    // pass. A figure at the error limit gives the error alone, without the warning. Comparisons
    // with a not-a-number are false, so a plain greater-than test would let it through; these
    // cases require an error instead.
    const Case cases[] = {
        {"clean", [](ScanQualityRecord&) {}, {}, -1},
        {"shadow exactly at the warning", [](ScanQualityRecord& r) { r.shadowClipPercent = 12.0; }, {2245}, -1},
        {"shadow exactly at the error", [](ScanQualityRecord& r) { r.shadowClipPercent = 30.0; }, {2246}, -2},
        {"bumps at the limit pass", [](ScanQualityRecord& r) { r.neutralRampBumps = 4.0; }, {}, -1},
        {"bumps beyond", [](ScanQualityRecord& r) { r.neutralRampBumps = 4.5; }, {2244}, -2},
        {"both warnings", [](ScanQualityRecord& r) {
             r.shadowClipPercent = 13;
             r.highlightClipPercent = 11;
         }, {2245, 2247}, -1},
        {"gamma too low", [](ScanQualityRecord& r) { r.averageGamma = 0.9; }, {2263}, -2},
        {"max delta E", [](ScanQualityRecord& r) { r.maxInitialDeltaE = 40; }, {2249}, -2},
        {"bumps not a number", [](ScanQualityRecord& r) { r.neutralRampBumps = s_nan; }, {2244}, -2},
        {"shadow not a number", [](ScanQualityRecord& r) { r.shadowClipPercent = s_nan; }, {2246}, -2},
        {"highlight infinite", [](ScanQualityRecord& r) { r.highlightClipPercent = HUGE_VAL; }, {2248}, -2},
        {"delta E not a number", [](ScanQualityRecord& r) { r.initialDeltaE = s_nan; }, {2250}, -2},
        {"gamma not a number", [](ScanQualityRecord& r) { r.averageGamma = s_nan; }, {2263}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanQualityRecord r = base;
        c.change(r);
        std::vector<unsigned> fired;
        ScanCheckUi ui;
        ui.warn = [&](const ScanCheckFinding& f, const std::string&) {
            fired.push_back(f.stringId);
            // Warnings are accepted, so a case can collect more than one message, as with the two
            // warnings.
            return true;
        };
        ui.error = [&](const ScanCheckFinding& f, const std::string&) { fired.push_back(f.stringId); };
        std::ostringstream log;
        EXPECT_EQ(RunScanQualityChecks(r, ScanLimits{}, false, log, ui), c.result);
        EXPECT_EQ(fired, c.fired);
        // An accepted warning leaves out the final all-clear line.
        const bool clear = log.str().find("status: no warnings or errors") != std::string::npos;
        EXPECT_EQ(clear, c.fired.empty());
    }
    // Camera classes use the camera's messages.
    ScanQualityRecord r = base;
    r.initialDeltaE = 7;
    unsigned shown = 0;
    ScanCheckUi ui;
    // No warn handler is set, since this record is expected to cause an error and no warning.
    ui.error = [&](const ScanCheckFinding& f, const std::string&) { shown = f.stringId; };
    std::ostringstream log;
    EXPECT_EQ(RunScanQualityChecks(r, ScanLimits{}, true, log, ui), -2);
    EXPECT_EQ(shown, 2366u);
    EXPECT_NE(log.str().find("\nstatus: (2366) IDS_ERR_CAMERA_DELTAE\n"), std::string::npos);
}

TEST_F(ScanTarget, BadImagesAndReferencesAreRefusedWithAReason)
{
    const fs::path scan = Scan("good.tif");
    const fs::path reference = Reference("good.txt", chart);
    const auto fill = [](std::uint32_t x, std::uint32_t y, int) { return (x ^ y) & 0xFF; };
    tifffix::Write(dir / "cmyk.tif", {64, 64, 4, 8, PHOTOMETRIC_SEPARATED}, fill);
    tifffix::Write(dir / "grey.tif", {64, 64, 1, 8, PHOTOMETRIC_MINISBLACK}, fill);
    tifffix::Write(dir / "lzw.tif", {64, 64, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW}, fill);
    tifffix::Truncate(scan, dir / "truncated.tif", 100000);
    tifffix::Garbage(dir / "garbage.tif", 5000);
    // Announces 288 sets but breaks off inside the format block, before a single data row.
    std::ofstream(dir / "damaged.txt") << "IT8.7/2\nNUMBER_OF_SETS 288\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\n";
    std::ofstream(dir / "corvatch.txt") << "KZQ chart\nBEGIN_DATA\nA1 1 2 3 50 0 0\nEND_DATA\n";
    struct Case
    {
        const char* name;
        fs::path image, reference;
    };
    // The first six cases pair a good reference with a bad image and the last three do the
    // opposite, so each refusal has one cause. An empty path stands for a reference that was not
    // chosen.
    const Case cases[] = {
        {"cmyk image", dir / "cmyk.tif", reference},
        {"one-sample image", dir / "grey.tif", reference},
        {"lzw image", dir / "lzw.tif", reference},
        {"truncated image", dir / "truncated.tif", reference},
        {"garbage image", dir / "garbage.tif", reference},
        {"missing image", dir / "missing.tif", reference},
        {"damaged reference", scan, dir / "damaged.txt"},
        {"reference of another kind", scan, dir / "corvatch.txt"},
        {"no reference", scan, {}},
    };
    for (const Case& c : cases) {
        std::string why;
        CmsPtr<IScanProfiler> profiler;
        EXPECT_LT(BuildScanProfilerFrom(session.Get(), Input(c.image, c.reference), profiler.Out(), &why), 0)
            << c.name;
        // The reason alone is not enough: the call must also return a failure code and leave the
        // pointer empty.
        EXPECT_FALSE(profiler) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // A crop whose grid runs off the image.
    ScanBuildInput off = Input(scan, reference);
    // Moves both right-hand corners 200 pixels beyond the image, so the right part of the grid has
    // nothing to sample while the left part is still in place.
    off.corners[2] = off.corners[6] = view.width + 200;
    std::string why;
    CmsPtr<IScanProfiler> profiler;
    EXPECT_LT(BuildScanProfilerFrom(session.Get(), off, profiler.Out(), &why), 0);
    EXPECT_NE(why.find("outside"), std::string::npos) << why;
}

} // namespace
