// Exporting a chart's sheets to TIFF pages and separation sets, answered by
// a scripted host; the files are read back with libtiff and tiffinfo.
#include "printer/chart/ChartExport.h"

#include "core/EngineClient.h"
#include "printer/chart/ChartPlateColours.h"

#include "printer/chart/PatchChart.h"
#include "tests/printer/chart/ExportTestChart.h"
#include "tests/support/DeviceToLabTransform.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using exporttest::MakeChart;
using exporttest::Names;

namespace {

// Drives whole chart exports without a user and checks the files they leave behind. This host
// replays queued answers to replace questions, records each question and error, and can cancel at
// a chosen page or stop after an error. Each test builds a chart, fills in a job, runs
// ExportChart, then compares the result code, the host's records and the folder's contents. The
// separation set tests go further: they cut the preview or plates out of the file by the offsets
// it states and compare them with the sheet's own TIFF, lcms2 or Ghostscript output.
struct ScriptedHost : IChartExportHost
{
    std::deque<Answer> answers;
    std::vector<std::string> asked;
    std::vector<int> errors;
    std::vector<std::string> reasons;
    bool goOnAfterError = true;
    int cancelAtPage = 0;

    Answer AskReplace(const std::string& path) override
    {
        asked.push_back(path);
        if (answers.empty())
            return kCancel;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool AskContinueAfterError(int id, const std::string&, const std::string& reason) override
    {
        errors.push_back(id);
        reasons.push_back(reason);
        return goOnAfterError;
    }
    bool Progress(int page, int) override { return page != cancelAtPage; }
};

// A file that can't be opened gives an empty vector, so callers that index into the result check
// its size first.
std::vector<char> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TiffInfoOpens(const fs::path& p)
{
    // The single quotes keep the shell from splitting names such as "T (Page 1).tif" at the space
    // or acting on the parentheses. A path with a single quote in it must not be passed here.
    const std::string cmd = "tiffinfo '" + p.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Starts at the highest byte and shifts down to the lowest: C5 D0 D3 C6 in the file reads as
// 0xC6D3D0C5. The cast to unsigned char stops bytes of 0x80 and above from being sign-extended
// over the others. The caller makes sure that four bytes exist at the position.
std::uint32_t Le32(const std::vector<char>& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

} // namespace

TEST(ChartExport, PageNamesAndPlateNames)
{
    // A chart of one page keeps the path as given; the page number is added only when there are
    // several.
    EXPECT_EQ(ChartExportPagePath("/d/Patch Layout.tif", 1, 1), "/d/Patch Layout.tif");
    EXPECT_EQ(ChartExportPagePath("/d/T.tif", 2, 3), "/d/T (Page 2).tif");
    // The dot belongs to the folder, so it must not be taken for the start of an extension: the
    // number goes at the end.
    EXPECT_EQ(ChartExportPagePath("/d/a.b/T", 3, 3), "/d/a.b/T (Page 3)");
    EXPECT_TRUE(IsChartExportDcsPath("/d/x.EPS"));
    EXPECT_FALSE(IsChartExportDcsPath("/d/x.tif"));
    EXPECT_EQ(ChartExportPlateName("Cyan"), "Cyan");
    EXPECT_EQ(ChartExportPlateName(std::string(40, 'x')), std::string(30, 'x'));
    // 29 bytes then a two-byte letter: the letter is not split.
    const std::string name = std::string(29, 'a') + "\xC3\xA9" + "b";
    // A cut at exactly 30 bytes would keep the first byte of the two-byte letter and leave invalid
    // UTF-8, so the name ends at 29.
    EXPECT_EQ(ChartExportPlateName(name), std::string(29, 'a'));
}

TEST(ChartExport, FallbackPlateColoursHaveNoBlack)
{
    const double table[][3] = {{100, 0, 0}, {0, 0, 0}, {55, -37, -50}, {48, 74, -3}, {89, -5, 93}};
    for (const auto& lab : table) {
        // Starting from -1 makes a channel that was never written fail the range check below.
        double cmyk[4] = {-1, -1, -1, -1};
        ChartExportFallbackCmyk(lab, cmyk);
        EXPECT_EQ(cmyk[3], 0.0);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(cmyk[i] >= 0 && cmyk[i] <= 1);
    }
    double white[4], black[4];
    ChartExportFallbackCmyk(table[0], white);
    ChartExportFallbackCmyk(table[1], black);
    EXPECT_NEAR(white[0], 0, 0.01);
    // With K held at 0, black has to be built from the other three inks, so cyan is full here.
    EXPECT_NEAR(black[0], 1, 0.01);
}

TEST(ChartExport, ThreeSheetsBecomeThreePagesAskingOnceWithYesToAll)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-export-pages");
    CPatchChart chart;
    MakeChart(chart, 3);
    // Existing pages 2 and 3: Yes to All on the first question answers both.
    std::ofstream(dir / "T (Page 2).tif") << "old";
    std::ofstream(dir / "T (Page 3).tif") << "old";
    ScriptedHost host;
    // One answer is all that is queued. A second question would get kCancel from the host and the
    // export would not end as kDone.
    host.answers = {IChartExportHost::kYesToAll};
    ChartExportJob job;
    job.path = (dir / "T.tif").string();
    ASSERT_EQ(ExportChart(chart, job, host), ChartExportResult::kDone);
    ASSERT_EQ(host.asked.size(), 1u);
    // Page 1 does not exist yet, so the first question is about page 2.
    EXPECT_EQ(host.asked[0], (dir / "T (Page 2).tif").string());
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"T (Page 1).tif", "T (Page 2).tif", "T (Page 3).tif"}));
    // Each page is its sheet as the chart writes it, and opens in tiffinfo.
    for (int i = 1; i <= 3; ++i) {
        const fs::path page = dir / ("T (Page " + std::to_string(i) + ").tif");
        const fs::path ref = dir / "ref.tif";
        // WriteTiff counts sheets from 0 while the page names count from 1.
        ASSERT_TRUE(chart.WriteTiff(ref.string(), i - 1));
        EXPECT_EQ(ReadAll(page), ReadAll(ref)) << i;
        EXPECT_TRUE(TiffInfoOpens(page)) << i;
        fs::remove(ref);
    }
}

TEST(ChartExport, NoSkipsAPageAndCancelEndsTheExport)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-export-answers");
    CPatchChart chart;
    MakeChart(chart, 3);
    std::ofstream(dir / "T (Page 1).tif") << "old";
    std::ofstream(dir / "T (Page 3).tif") << "old";
    ScriptedHost host;
    // The answers go to pages 1 and 3; page 2 is new and raises no question. So No leaves page 1
    // as it was, and Cancel comes only after page 2 has been written.
    host.answers = {IChartExportHost::kNo, IChartExportHost::kCancel};
    ChartExportJob job;
    job.path = (dir / "T.tif").string();
    EXPECT_EQ(ExportChart(chart, job, host), ChartExportResult::kCancelled);
    EXPECT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(ReadAll(dir / "T (Page 1).tif"), (std::vector<char>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadAll(dir / "T (Page 3).tif"), (std::vector<char>{'o', 'l', 'd'}));
    // Cancelling does not take back pages that are already finished.
    EXPECT_TRUE(fs::exists(dir / "T (Page 2).tif"));

    // Cancel from the progress window before page 2.
    const fs::path dir2 = quarel::test::MakeTempDir("chart-export-cancel");
    ScriptedHost cancelling;
    // Progress returns false when the page number equals this value. The default of 0 matches no
    // page, as pages are counted from 1.
    cancelling.cancelAtPage = 2;
    job.path = (dir2 / "T.tif").string();
    EXPECT_EQ(ExportChart(chart, job, cancelling), ChartExportResult::kCancelled);
    EXPECT_EQ(Names(dir2), (std::vector<std::string>{"T (Page 1).tif"}));
}

TEST(ChartExport, UnwritableFolderGivesAClearErrorAndNoFiles)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-export-unwritable");
    CPatchChart chart;
    MakeChart(chart, 2);
    struct Case
    {
        fs::path path;
        bool dcs;
        // A parent folder that does not exist makes opening the file fail even for a user whom
        // permission bits would not stop.
        int message;
    } cases[] = {{dir / "missing" / "T.tif", false, IChartExportHost::kTiffWriteFailed},
                 {dir / "missing" / "T.eps", true, IChartExportHost::kDcsFailed}};
    for (const auto& c : cases) {
        ScriptedHost host;
        // The host declines to go on, so the chart's second page is never tried and exactly one
        // error is recorded.
        host.goOnAfterError = false;
        ChartExportJob job;
        job.path = c.path.string();
        job.dcs = c.dcs;
        EXPECT_EQ(ExportChart(chart, job, host), ChartExportResult::kStopped);
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], c.message);
        EXPECT_NE(host.reasons[0].find("No such file"), std::string::npos) << host.reasons[0];
        EXPECT_TRUE(Names(dir).empty());
    }
    // Going on after each error visits every page and still writes nothing.
    ScriptedHost host;
    ChartExportJob job;
    job.path = (dir / "missing" / "T.tif").string();
    // The result is kDone although both pages failed: it means that the export ran to its end, not
    // that files were written. Callers that need to know must look at the errors the host was told
    // about.
    EXPECT_EQ(ExportChart(chart, job, host), ChartExportResult::kDone);
    EXPECT_EQ(host.errors.size(), 2u);
    EXPECT_TRUE(Names(dir).empty());
}

TEST(ChartExport, SeparationSetsCarryAPreviewTiffAndNamedPlates)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-export-dcs");
    for (int type : {7, 106}) {
        CPatchChart chart;
        MakeChart(chart, 2, type);
        ScriptedHost host;
        ChartExportJob job;
        job.path = (dir / ("S" + std::to_string(type) + ".eps")).string();
        job.dcs = true;
        job.creator = "QuarelProfiler";
        job.plates.count = chart.GetChannels();
        // The names share a long ending and differ only in the number near the start, which
        // survives the cut to 30 bytes.
        for (int i = 0; i < job.plates.count; ++i) {
            job.plates.known[i] = true;
            job.plates.names[i] = "Colorant number " + std::to_string(i) + " with a very long name";
            job.plates.lab[i][0] = 50;
            job.plates.lab[i][1] = 10.0 * i;
        }
        ASSERT_EQ(ExportChart(chart, job, host), ChartExportResult::kDone) << type;
        EXPECT_TRUE(host.errors.empty());
        for (int page = 1; page <= 2; ++page) {
            const fs::path p = ChartExportPagePath(job.path, page, 2);
            const std::vector<char> bytes = ReadAll(p);
            ASSERT_GT(bytes.size(), 32u) << p;
            // DOS EPS header: the magic, then the TIFF preview's offset and length.
            EXPECT_EQ(Le32(bytes, 0), 0xC6D3D0C5u);
            const std::uint32_t at = Le32(bytes, 20), length = Le32(bytes, 24);
            ASSERT_GT(length, 0u);
            // Widening before the addition keeps a large offset plus length from wrapping in 32
            // bits and passing the check, which the write below relies on.
            ASSERT_LE(static_cast<std::size_t>(at) + length, bytes.size());
            const fs::path preview = dir / "preview.tif";
            // The offset counts from the start of the whole file, DOS header included, so it can
            // be used directly on the bytes read.
            std::ofstream(preview, std::ios::binary).write(bytes.data() + at, length);
            EXPECT_TRUE(TiffInfoOpens(preview)) << p;
            fs::remove(preview);
            // Plate names at most 30 bytes: the 31st byte of a long name never appears.
            const std::string text(bytes.begin(), bytes.end());
            // This text is exactly 30 bytes long, its final space included; one more letter would
            // make 31.
            EXPECT_NE(text.find("Colorant number 0 with a very "), std::string::npos);
            EXPECT_EQ(text.find("Colorant number 0 with a very l"), std::string::npos);
        }
    }
    // Nothing but the sets is left behind, in the folder or the temporary one.
    for (const auto& name : Names(dir))
        EXPECT_EQ(fs::path(name).extension(), ".eps") << name;
}

namespace {

const char* const kLabProfile = "/usr/share/color/icc/ghostscript/lab.icc";
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// lcms2 called directly: Lab through the Lab and the CMYK profile, the
// first perceptual, the second absolute colorimetric.
std::array<double, 4> LcmsPlateCmyk(const double lab[3])
{
    cmsHPROFILE profiles[2] = {cmsOpenProfileFromFile(kLabProfile, "r"), cmsOpenProfileFromFile(kCmykProfile, "r")};
    cmsBool bpc[2] = {FALSE, FALSE};
    cmsUInt32Number intents[2] = {0, 3};
    cmsFloat64Number adaptation[2] = {1, 1};
    // This is the independent reference for the plate hook. Its intents, the black point
    // compensation switched off and the full adaptation all have to match what the hook does, or
    // the comparison drifts on colours that are otherwise right.
    cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, 2, profiles, bpc, intents, adaptation, nullptr, 0,
                                                 TYPE_Lab_DBL, TYPE_CMYK_16, cmsFLAGS_NOCACHE);
    cmsCIELab in{lab[0], lab[1], lab[2]};
    std::uint16_t out[4] = {};
    if (t)
        cmsDoTransform(t, &in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(profiles[0]);
    cmsCloseProfile(profiles[1]);
    // Full ink is 65535 in this format; dividing brings it to the 0 to 1 range that the hook
    // returns.
    return {out[0] / 65535.0, out[1] / 65535.0, out[2] / 65535.0, out[3] / 65535.0};
}

// Holds the settings the later separation tests share. The plates stay at their defaults, so each
// test sets the parts it needs before exporting.
ChartExportJob DcsJob(const fs::path& path)
{
    ChartExportJob job;
    job.path = path.string();
    job.dcs = true;
    job.creator = "QuarelProfiler";
    return job;
}

// The order matters: the first row is the dark neutral used for the black check, and the plate
// test gives row i to plate i, so there must be at least as many rows as the chart has channels.
const double kPlateLabs[][3] = {{20, 0, 0}, {50, 60, 30}, {90, -5, 80}, {55, -37, -50}, {48, 74, -3}, {70, 10, 10}};

} // namespace

TEST(ChartExport, PlateColoursComeFromTheDefaultProfiles)
{
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(CreateProfileLoader(loader.Out(), 0), S_OK);
    ChartExportPlates plates;
    UseDefaultPlateColours(plates, loader.Get(), kLabProfile, kCmykProfile);
    ASSERT_TRUE(plates.labToCmyk);
    for (const auto& lab : kPlateLabs) {
        double cmyk[4] = {-1, -1, -1, -1};
        // The hook is a plain callback and needs the userData stored beside it on every call.
        ASSERT_TRUE(plates.labToCmyk(lab, cmyk, plates.userData)) << lab[0];
        const auto expected = LcmsPlateCmyk(lab);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(cmyk[c], expected[static_cast<std::size_t>(c)], 0.005) << lab[0] << " channel " << c;
    }
    // A dark neutral takes black, which the display-RGB fallback never gives.
    double dark[4];
    plates.labToCmyk(kPlateLabs[0], dark, plates.userData);
    EXPECT_GT(dark[3], 0.3);

    // Without both profiles the plates keep the fallback.
    const fs::path dir = quarel::test::MakeTempDir("chart-export-plate-colours");
    const std::string missing = (dir / "none.icc").string();
    const struct
    {
        ICmsUnknown* cms;
        std::string lab, cmyk;
    } absent[] = {{loader.Get(), "", kCmykProfile},
                  {loader.Get(), kLabProfile, ""},
                  {loader.Get(), kLabProfile, missing},
                  {loader.Get(), dir.string(), kCmykProfile},
                  {nullptr, kLabProfile, kCmykProfile}};
    for (const auto& a : absent) {
        ChartExportPlates none;
        UseDefaultPlateColours(none, a.cms, a.lab, a.cmyk);
        // Hook and owner are both left unset, so the plates are never half configured.
        EXPECT_FALSE(none.labToCmyk) << a.lab << " / " << a.cmyk;
        EXPECT_FALSE(none.owner);
    }
    // A file that is not a profile: the hook answers no, every time, and the
    // plates fall back.
    const fs::path junk = dir / "junk.icc";
    std::ofstream(junk) << "not a profile";
    ChartExportPlates broken;
    UseDefaultPlateColours(broken, loader.Get(), kLabProfile, junk.string());
    // The file exists, so the hook is installed; its contents only matter once a colour is asked
    // for. An installed hook therefore does not promise a result, and callers have to check what
    // it returns.
    ASSERT_TRUE(broken.labToCmyk);
    double cmyk[4];
    EXPECT_FALSE(broken.labToCmyk(kPlateLabs[1], cmyk, broken.userData));
    // The second call makes sure that a first failure is not remembered as a usable transform.
    EXPECT_FALSE(broken.labToCmyk(kPlateLabs[1], cmyk, broken.userData));
}

TEST(ChartExport, SeparationSetPlatesCarryTheDefaultProfilesCmyk)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-export-dcs-plates");
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(CreateProfileLoader(loader.Out(), 0), S_OK);
    CPatchChart chart;
    MakeChart(chart, 1, 106);
    ScriptedHost host;
    ChartExportJob job = DcsJob(dir / "P.eps");
    job.plates.count = chart.GetChannels();
    // Checked before the loop because row i of the table is read for each plate.
    ASSERT_LE(static_cast<std::size_t>(job.plates.count), std::size(kPlateLabs));
    for (int i = 0; i < job.plates.count; ++i) {
        job.plates.known[i] = true;
        job.plates.names[i] = "Ink " + std::to_string(i);
        std::copy(kPlateLabs[i], kPlateLabs[i] + 3, job.plates.lab[i]);
    }
    // Has to come before the export, which takes the plate colours from the job. The count, names
    // and Lab values already filled in are kept.
    UseDefaultPlateColours(job.plates, loader.Get(), kLabProfile, kCmykProfile);
    ASSERT_EQ(ExportChart(chart, job, host), ChartExportResult::kDone);
    EXPECT_TRUE(host.errors.empty());
    const std::vector<char> bytes = ReadAll(job.path);
    const std::string text(bytes.begin(), bytes.end());
    for (int i = 0; i < job.plates.count; ++i) {
        double cmyk[4];
        // The expected text comes from the same hook the export was given. Whether its numbers are
        // right is settled by the test against lcms2; here only their way into the file is
        // checked.
        ASSERT_TRUE(job.plates.labToCmyk(job.plates.lab[i], cmyk, job.plates.userData));
        char line[128];
        // Four percent signs in the format print as two, and values are rounded to two decimals,
        // as in "%%CMYKCustomColor: 0.35 0.00 1.00 0.20 (Ink 2)". The numbers and the plate name
        // must stand on one line in this order.
        std::snprintf(line, sizeof line, "%%%%CMYKCustomColor: %04.2f %04.2f %04.2f %04.2f (Ink %d)", cmyk[0], cmyk[1],
                      cmyk[2], cmyk[3], i);
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

namespace {

// Every pixel of an 8-bit TIFF, with its size and samples per pixel.
std::vector<std::uint8_t> TiffPixels(const fs::path& p, std::uint32_t& w, std::uint32_t& h, std::uint16_t& spp)
{
    std::vector<std::uint8_t> pixels;
    TIFF* tif = TIFFOpen(p.c_str(), "r");
    if (!tif)
        return pixels;
    std::uint16_t bps = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter supplies the TIFF default when the tag is absent, so a grey file
    // without it still reports one sample.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    // Other depths leave the vector empty though the sizes are already filled in, so callers
    // compare the number of bytes as well as the dimensions.
    if (bps == 8) {
        const std::size_t row = std::size_t(w) * spp;
        pixels.resize(row * h);
        for (std::uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif, pixels.data() + row * y, y) < 0)
                pixels.clear();
    }
    TIFFClose(tif);
    return pixels;
}

} // namespace

TEST(ChartExport, SeparationSetPreviewGoesThroughTheDisplayTransform)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-export-dcs-preview");
    const std::string cmykProfile = kCmykProfile;
    const std::string display = (quarel::test::IccProfilesFreeDir() / "sRGB.icc").string();
    CPatchChart chart;
    MakeChart(chart, 1, 7);
    ScriptedHost host;
    ChartExportJob job = DcsJob(dir / "V.eps");
    job.pageInInfo = false;
    // The transform goes from the chart's CMYK straight to display RGB, the same pair of profiles
    // that lcms2 is given below.
    job.plates.preview = EngineProfileTransform(cmykProfile, display, 0);
    ASSERT_TRUE(job.plates.preview);
    ASSERT_EQ(ExportChart(chart, job, host), ChartExportResult::kDone);
    EXPECT_TRUE(host.errors.empty());

    // The preview TIFF at the DOS EPS header's offset.
    const std::vector<char> bytes = ReadAll(job.path);
    ASSERT_GT(bytes.size(), 32u);
    const std::uint32_t at = Le32(bytes, 20), length = Le32(bytes, 24);
    ASSERT_LE(std::size_t(at) + length, bytes.size());
    const fs::path preview = dir / "preview.tif";
    std::ofstream(preview, std::ios::binary).write(bytes.data() + at, length);
    // The sheet as the chart writes it, through lcms2 called directly.
    const fs::path sheet = dir / "sheet.tif";
    ASSERT_TRUE(chart.WriteTiff(sheet.string(), 0));
    std::uint32_t pw = 0, ph = 0, sw = 0, sh = 0;
    std::uint16_t pspp = 0, sspp = 0;
    const auto rgb = TiffPixels(preview, pw, ph, pspp);
    const auto cmyk = TiffPixels(sheet, sw, sh, sspp);
    ASSERT_EQ(pspp, 3);
    ASSERT_EQ(sspp, 4);
    ASSERT_EQ(pw, sw);
    ASSERT_EQ(ph, sh);
    // With equal dimensions and this byte count, pixel p lies at p * 3 in the preview and p * 4 in
    // the sheet. The transform and both loops below depend on that.
    ASSERT_EQ(rgb.size(), std::size_t(pw) * ph * 3);
    cmsHPROFILE in = cmsOpenProfileFromFile(kCmykProfile, "r"), out = cmsOpenProfileFromFile(display.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t);
    std::vector<std::uint8_t> expected(rgb.size());
    cmsDoTransform(t, cmyk.data(), expected.data(), pw * ph);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    int worst = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(rgb[i]) - int(expected[i])));
    // The engine and lcms2 may round differently, so each sample may be up to 3 levels of 255
    // apart.
    EXPECT_LE(worst, 3);
    // Not the ink-on-white stand-in used without a transform.
    int apart = 0;
    for (std::size_t p = 0; p < std::size_t(pw) * ph; ++p)
        for (int c = 0; c < 3; ++c) {
            // Each colour ink dims the white paper and black dims what is left: C 102 with K 102
            // gives 153 * 153 / 255 = 91 for red.
            const int ink = (255 - cmyk[p * 4 + c]) * (255 - cmyk[p * 4 + 3]) / 255;
            apart = std::max(apart, std::abs(int(rgb[p * 3 + c]) - ink));
        }
    // One clearly different sample is enough. A preview made by the simple formula would stay
    // close to 0 here, even if it happened to lie near the profile result in many places.
    EXPECT_GT(apart, 20);
}

TEST(ChartExport, SeparationSetPlatesRenderToTheSheetsChannels)
{
    if (!quarel::test::HaveTool("gs"))
        GTEST_SKIP() << "Ghostscript is not installed";
    const fs::path dir = quarel::test::MakeTempDir("chart-export-dcs-gs");
    CPatchChart chart;
    MakeChart(chart, 1, 7);
    ScriptedHost host;
    ChartExportJob job = DcsJob(dir / "G.eps");
    job.pageInInfo = false;
    ASSERT_EQ(ExportChart(chart, job, host), ChartExportResult::kDone);
    const fs::path sheet = dir / "sheet.tif";
    ASSERT_TRUE(chart.WriteTiff(sheet.string(), 0));
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0;
    const auto cmyk = TiffPixels(sheet, w, h, spp);
    ASSERT_EQ(spp, 4);
    // The plates are rendered at the sheet's own resolution, as only then do both images have the
    // same pixel grid.
    float dpi = 0;
    TIFF* tif = TIFFOpen(sheet.c_str(), "r");
    ASSERT_TRUE(tif);
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &dpi);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tif);
    if (unit == RESUNIT_CENTIMETER)
        dpi *= 2.54f;
    ASSERT_GT(dpi, 0);

    // Each plate, cut out at the offset its reference names, is its channel.
    const std::vector<char> bytes = ReadAll(job.path);
    const std::string text(bytes.begin(), bytes.end());
    int plates = 0;
    // Each round searches from one character past the previous match, so the next reference is
    // found, and the loop ends after four plates or when none is left. The plate number doubles as
    // the channel index, so references have to follow the channel order.
    for (std::size_t at = 0; (at = text.find("%%PlateFile: (", at)) != std::string::npos && plates < 4; ++at, ++plates) {
        SCOPED_TRACE(plates);
        long offset = 0, length = 0;
        // The offset and length follow the first '#' after the reference, as in "#1234 5678".
        ASSERT_EQ(std::sscanf(text.c_str() + text.find('#', at), "#%ld %ld", &offset, &length), 2);
        ASSERT_LE(std::size_t(offset + length), text.size());
        const fs::path plate = dir / "plate.eps", rendered = dir / "plate.tif";
        // The string holds every byte of the file, including zeros, so file offsets are valid
        // positions in it.
        std::ofstream(plate, std::ios::binary).write(text.data() + offset, length);
        std::string log;
        // Adding a half before the cast rounds to the nearest whole number, so a stored 299.99 is
        // rendered at 300 and not 299.
        ASSERT_TRUE(quarel::test::RenderPostScript(plate, "tiffgray", static_cast<int>(dpi + 0.5f), rendered, &log))
            << log;
        std::uint32_t gw = 0, gh = 0;
        std::uint16_t gspp = 0;
        const auto gray = TiffPixels(rendered, gw, gh, gspp);
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        int worst = 0;
        for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
            worst = std::max(worst, std::abs(255 - int(gray[p]) - int(cmyk[p * 4 + std::size_t(plates)])));
        EXPECT_LE(worst, 1);
    }
    // With too few references the loop would simply end early with all its checks passed; the
    // count makes that a failure.
    EXPECT_EQ(plates, 4);
}
