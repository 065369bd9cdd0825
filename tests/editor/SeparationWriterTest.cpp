// The editor's separation writer: the device image's TIFF, the scaled
// preview, DCS sets with named plates, progress, and failed runs that keep
// the user's earlier file.

#include "core/ColorMath.h"
#include "editor/HexachromePrefix.h"
#include "editor/SeparationWriter.h"
#include "editor/TweakImage.h"
#include "platform/TempFile.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/LcmsTestProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace editortest;
using quarel::test::TestProfile;

// A compiled device-to-sRGB transform through the engine's own factory.
CmsPtr<ICmsTranslator> DeviceToSrgb(int inks, cmsColorSpaceSignature space)
{
    CmsPtr<ICmsObject> root;
    EXPECT_EQ(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root), S_OK);
    CmsPtr<ICmsUnknown> instance;
    // EXPECT_EQ records a failure but does not leave the function, so a null root has to be kept
    // from the call. Callers get an empty pointer on failure and stop with their own ASSERT_TRUE.
    if (root) {
        EXPECT_EQ(root->CreateCmmInstance(0, "", 0, instance.Out()), S_OK);
    }
    CmsPtr<ICmsTransformFactory> factory;
    if (!instance || FAILED(instance.As(IID_ICmsTransformFactory, factory)))
        return {};
    CmsPtr<ICmsTransform> sequence;
    EXPECT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence), S_OK);
    ICmsProfileObject* profiles[2] = {new TestProfile(quarel::test::MakeInkProfile(inks, space)),
                                      new TestProfile(cmsCreate_sRGBProfile())};
    std::int32_t appended = 0;
    EXPECT_EQ(sequence->AppendProfiles(2, profiles, &appended), S_OK);
    // Gives up the references made by new. The sequence is still used below, so it must hold its
    // own by now.
    profiles[0]->Release();
    profiles[1]->Release();
    // One intent for each of the two profiles.
    const std::int32_t intents[2] = {0, 0};
    CmsPtr<ICmsTranslator> translator;
    EXPECT_EQ(factory->CreateTransform(sequence.Get(), 2, intents, translator.Out()), S_OK);
    return translator;
}

// Repeatable test pixels, rows packed without padding. The same arguments give the same bytes, so
// an expected value can be computed from the source again.
std::vector<std::uint8_t> DeviceImage(std::uint32_t width, std::uint32_t height, int channels, int bytesPerSample = 1)
{
    std::vector<std::uint8_t> v(static_cast<std::size_t>(width) * height * channels * bytesPerSample);
    // Each byte is bits 13 to 20 of the index times a large odd constant, so neighbours differ
    // strongly and a wrong row, column or channel shows up. The first bytes are 0, 187 and 119.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return v;
}

// Meant to be compared before and after a write: an unchanged count shows that no temporary TIFF
// was left behind. It looks at the whole temp folder, so other programs' files with this prefix
// count as well.
std::size_t TempTiffCount()
{
    std::size_t n = 0;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    for (const auto& e : fs::directory_iterator(CTempFile::Folder()))
        if (e.path().filename().string().rfind("TIF", 0) == 0)
            ++n;
    return n;
}

// Keeps every byte as it is, zeros included, so text can be searched for in a file that also holds
// binary data.
std::string Text(const fs::path& p)
{
    const std::vector<std::uint8_t> b = FileBytes(p);
    return {b.begin(), b.end()};
}

// GoogleTest builds a new fixture for each test, so dir is made and removed per test, while the
// program strings are set up once for the suite.
class SeparationWriterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { UseProgramStrings(); }
    quarel::test::ScopedTempDir dir{"separation_writer"};
};

TEST_F(SeparationWriterTest, PreviewIsSampledToAtMost500PixelsThroughTheTransform)
{
    const CmsPtr<ICmsTranslator> cmyk = DeviceToSrgb(4, cmsSigCmykData);
    const CmsPtr<ICmsTranslator> six = DeviceToSrgb(6, cmsSig6colorData);
    ASSERT_TRUE(cmyk && six);
    // The longer side is brought down to 500 and the other follows, cut to a whole number: 3000 x
    // 2000 has step 6 and 2000 / 6 gives 333 rows; 1000 x 7 has step 2 and 7 / 2 gives 3 rows. An
    // image of 400 x 300 keeps its size.
    const struct
    {
        std::uint32_t width, height;
        int channels;
        std::uint32_t columns, rows;
    } cases[] = {
        {3000, 2000, 4, 500, 333}, {400, 300, 4, 400, 300}, {2000, 3000, 4, 333, 500},
        {500, 10, 4, 500, 10},     {1000, 7, 6, 500, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::vector<std::uint8_t> image = DeviceImage(c.width, c.height, c.channels);
        CSeparationWriter writer;
        ICmsTranslator* xf = c.channels == 4 ? cmyk.Get() : six.Get();
        // Has to come before the image is set: the preview is built inside that call, as the
        // checks right after it show.
        writer.SetPreviewTransform(xf);
        const bool set = c.channels == 4 ? writer.SetCmykImage(image.data(), c.width, c.height, 0, 4)
                                         : writer.SetChannelImage(image.data(), c.width, c.height, 0, c.channels, 8);
        ASSERT_TRUE(set);
        ASSERT_EQ(writer.previewAccepted, 1);
        EXPECT_EQ(writer.previewWriter.width, c.columns);
        EXPECT_EQ(writer.previewWriter.height, c.rows);
        // Preview pixel (i, j) is the transform of source pixel (i / scale, j / scale).
        const double step = static_cast<double>(std::max(c.width, c.height)) / 500.0;
        // Probes the first pixel, the last one and one inside. For 1000 x 7 the last preview pixel
        // (2, 499) comes from source row 4, column 998, which catches rounding that drifts towards
        // the edges.
        for (const auto& [i, j] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {c.rows - 1, c.columns - 1},
                                   {c.rows / 2, c.columns / 3}}) {
            // Small images are copied one to one. Without this case 400 x 300 would use step 0.8
            // and look up the wrong source pixel.
            const std::uint32_t si = c.width < 500 && c.height < 500 ? i : static_cast<std::uint32_t>(i * step);
            const std::uint32_t sj = c.width < 500 && c.height < 500 ? j : static_cast<std::uint32_t>(j * step);
            const std::uint8_t* source = image.data() + (static_cast<std::size_t>(si) * c.width + sj) * c.channels;
            std::uint8_t rgb[3] = {};
            const std::int32_t format = c.channels == 4 ? 0x0802 : 0x2312;
            // Translates the single source pixel by itself, so the expected colour does not depend
            // on how the writer splits the image into rows.
            ASSERT_EQ(xf->TranslateBitmap({format, 1, 1, c.channels}, static_cast<std::uint32_t>(c.channels), source,
                                          {0x2101, 1, 1, 3}, 3, rgb, 0),
                      S_OK);
            // Preview rows are packed, three bytes a pixel, with a stride of columns x 3.
            const auto* preview = static_cast<const std::uint8_t*>(writer.previewWriter.pixels) +
                                  (static_cast<std::size_t>(i) * c.columns + j) * 3;
            EXPECT_EQ(std::memcmp(preview, rgb, 3), 0) << i << "," << j;
        }
    }
    // Without a transform there is no preview; other layouts are refused.
    const std::vector<std::uint8_t> image = DeviceImage(10, 10, 4);
    CSeparationWriter plain;
    EXPECT_TRUE(plain.SetCmykImage(image.data(), 10, 10, 0, 4));
    // The image is accepted all the same; a missing transform is not an error.
    EXPECT_EQ(plain.previewAccepted, 0);
    EXPECT_FALSE(plain.SetCmykImage(image.data(), 10, 10, 0, 1));
    CSeparationWriter three;
    three.SetPreviewTransform(cmyk.Get());
    EXPECT_FALSE(three.SetChannelImage(image.data(), 10, 10, 0, 3, 8));
}

TEST_F(SeparationWriterTest, FourChannelTiffCarriesResolutionAndProfile)
{
    // The checks below read the tool's printed output, so a machine without it skips the test
    // instead of failing it.
    if (!quarel::test::HaveTool("tiffinfo"))
        GTEST_SKIP() << "tiffinfo is not installed";
    // The width of 1000 suits the resolution sum below; four rows are enough.
    const std::vector<std::uint8_t> image = DeviceImage(1000, 4, 4);
    const std::vector<std::uint8_t> profile = FileBytes(quarel::test::IccProfilesFreeDir() / "sRGB.icc");
    CSeparationWriter writer;
    ASSERT_TRUE(writer.SetCmykImage(image.data(), 1000, 4, 0, 4));
    // 1000 pixels over 84.7 mm: 1000 x 2540 / (84 x 100).
    writer.SetResolution(2, 2540000, 8400, 2540000, 8400);
    writer.imageWriter.SetIccProfile(profile.data(), static_cast<std::uint32_t>(profile.size()));
    const fs::path out = dir.path / "cmyk.tif";
    ASSERT_TRUE(writer.imageWriter.WriteFile(out.c_str()));
    std::string info;
    ASSERT_EQ(quarel::test::RunTool({"tiffinfo", out.string()}, &info), 0);
    EXPECT_NE(info.find("Photometric Interpretation: separated"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 302.381, 302.381 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("ICC Profile: <present>, " + std::to_string(profile.size()) + " bytes"), std::string::npos)
        << info;
    std::uint32_t count = 0;
    // The tool shows only the profile's length, so the tag is read back to compare its content.
    EXPECT_EQ(ReadTiffTag(out.c_str(), 34675, &count), profile);
    CTweakImage back;
    ASSERT_EQ(back.LoadTiffFile(out.c_str()), 1);
    // One row is 1000 pixels x 4 channels = 4000 bytes; this compares the first of the four rows.
    EXPECT_EQ(std::memcmp(back.GetRow(0), image.data(), 4000), 0);
    // 1000 pixels at 302.381 per inch are 1000 / 302.381 x 25.4 = 84.0 mm. The 84.7 mm were cut to
    // whole millimetres, so 84.0 is what reads back.
    EXPECT_NEAR(back.widthMm, 84.0, 1e-4);
}

TEST_F(SeparationWriterTest, SixColourSetNamesItsPlatesWithoutTheInkSetWord)
{
    const CmsPtr<ICmsTranslator> six = DeviceToSrgb(6, cmsSig6colorData);
    ASSERT_TRUE(six);
    const std::vector<std::uint8_t> image = DeviceImage(60, 40, 6);
    // Mixed case and double blanks test the stripping, and the last name has no prefix and must
    // come through unchanged.
    const char* names[6] = {"Hexachrome Cyan", "HEXACHROME  Magenta", "hexachrome Yellow",
                            "Hexachrome Black", "HEXACHROME  Orange", "Green"};
    const double labs[6][3] = {{55, -37, -50}, {48, 74, -3}, {89, -5, 93}, {16, 0, 0}, {66, 50, 80}, {60, -70, 30}};
    CSeparationWriter writer;
    writer.SetPreviewTransform(six.Get());
    for (int i = 0; i < 6; ++i)
        writer.SetPlate(i, labs[i], StripHexachromePrefix(names[i]).c_str());
    ASSERT_TRUE(writer.SetChannelImage(image.data(), 60, 40, 0, 6, 8));
    writer.SetResolution(2, 300, 1, 300, 1);
    writer.SetCreatorAndSuffix("Quarel", nullptr);
    std::vector<std::int32_t> percents;
    // The lambda captures nothing; the vector's address travels as the callback's integer
    // argument. The vector must therefore outlive Write.
    writer.SetProgressCallback(
        [](std::int32_t p, std::intptr_t data) {
            reinterpret_cast<std::vector<std::int32_t>*>(data)->push_back(p);
            return true;
        },
        reinterpret_cast<std::intptr_t>(&percents));
    // Taken just before Write, so the comparison afterwards covers this run's temporary files.
    const std::size_t tempsBefore = TempTiffCount();
    const fs::path out = dir.path / "six.eps";
    ASSERT_EQ(writer.Write(out.c_str()), 1);
    EXPECT_EQ(TempTiffCount(), tempsBefore);

    const std::string text = Text(out);
    // A preview goes first, behind the DOS EPS header.
    ASSERT_GT(text.size(), 4u);
    // First byte of the binary DOS EPS header; a plain PostScript file would start with a percent
    // sign.
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xC5);
    // The prefix is searched for in a lowercase copy because the input names vary in case. The
    // searches for plate names and colours use the original text, where case matters.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("hexachrome"), std::string::npos);
    // The plates must be listed in the order of their indexes, with carriage returns between the
    // lines.
    EXPECT_NE(text.find("%%DocumentCustomColors: (Cyan)\r%%+ (Magenta)\r%%+ (Yellow)\r%%+ (Black)\r%%+ (Orange)\r%%+ (Green)"),
              std::string::npos);
    for (int i = 0; i < 6; ++i) {
        double cmyk[4];
        // The plate's process colour is the complement of its screen colour, with black left at 0:
        // a red byte of 51 gives cyan (255 - 51) / 255 = 0.8.
        CSeparationWriter::PlateColor(labs[i], cmyk, &writer);
        std::uint8_t rgb[3];
        LabToRgbBytes(labs[i], rgb, 2.2);
        EXPECT_DOUBLE_EQ(cmyk[0], (255 - rgb[0]) / 255.0);
        EXPECT_DOUBLE_EQ(cmyk[2], (255 - rgb[2]) / 255.0);
        EXPECT_EQ(cmyk[3], 0.0);
        char line[128];
        // The file carries two decimals, so 0.8 is searched for as 0.80. The doubled percent signs
        // in the format print as two.
        std::snprintf(line, sizeof line, "%%%%CMYKCustomColor: %.2f %.2f %.2f %.2f (%s)", cmyk[0], cmyk[1], cmyk[2],
                      cmyk[3], StripHexachromePrefix(names[i]).c_str());
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.find("Quarel"), std::string::npos);
    // Image rows 0-20, preview rows 20-70, the DCS step 25-100.
    ASSERT_FALSE(percents.empty());
    EXPECT_GT(percents.back(), 25); // the DCS step reports last
    EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
    EXPECT_GE(*std::min_element(percents.begin(), percents.end()), 0);
    EXPECT_NE(std::find_if(percents.begin(), percents.end(), [](int p) { return p > 20 && p <= 70; }), percents.end());
}

// The progress ends at 100 once the file is in place, with a preview or
// without one.
TEST_F(SeparationWriterTest, ProgressEndsAtItsWholeRangeWhenTheFileIsComplete)
{
    const CmsPtr<ICmsTranslator> six = DeviceToSrgb(6, cmsSig6colorData);
    ASSERT_TRUE(six);
    const std::vector<std::uint8_t> six8 = DeviceImage(90, 70, 6);
    const std::vector<std::uint8_t> cmyk8 = DeviceImage(120, 80, 4);
    const double lab[3] = {50, 0, 0};
    // Covers both progress layouts: six named plates with a preview, and four channels without
    // one.
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "with a preview" : "without a preview");
        const fs::path out = dir.path / (preview ? "six.eps" : "cmyk.eps");
        CSeparationWriter writer;
        if (preview) {
            writer.SetPreviewTransform(six.Get());
            for (int i = 0; i < 6; ++i)
                writer.SetPlate(i, lab, ("Ink " + std::to_string(i)).c_str());
            ASSERT_TRUE(writer.SetChannelImage(six8.data(), 90, 70, 0, 6, 8));
        } else {
            ASSERT_TRUE(writer.SetCmykImage(cmyk8.data(), 120, 80, 0, 4));
        }
        writer.SetResolution(2, 300, 1, 300, 1);
        // Each report with the output file's size at that moment (-1: none).
        struct Report
        {
            std::int32_t percent;
            std::intmax_t bytes;
        };
        // Static because a lambda without captures can still reach static locals. They outlive
        // each pass of the loop, so both are set again before use.
        static std::vector<Report> reports;
        static fs::path watched;
        reports.clear();
        watched = out;
        writer.SetProgressCallback(
            [](std::int32_t p, std::intptr_t) {
                // The overload with an error code does not throw while the file is missing, which
                // can be the case in early reports; those are stored as -1.
                std::error_code ec;
                const auto size = fs::file_size(watched, ec);
                reports.push_back({p, ec ? -1 : std::intmax_t(size)});
                return true;
            },
            0);
        ASSERT_EQ(writer.Write(out.c_str()), 1);
        ASSERT_FALSE(reports.empty());
        const std::intmax_t final = std::intmax_t(fs::file_size(out));
        EXPECT_EQ(reports.back().percent, 100);
        // The size seen at the 100 report equals the finished size, so that report came after the
        // whole output was in place. A report sent before the last bytes would show a smaller size
        // or -1.
        EXPECT_EQ(reports.back().bytes, final);
        // Nothing reaches 100 earlier.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i)
            EXPECT_LT(reports[i].percent, 100) << i;
    }
}

TEST_F(SeparationWriterTest, FailedDcsStepKeepsTheEarlierFileByteForByte)
{
    const fs::path out = dir.path / "earlier.eps";
    const std::string earlier = "%!PS-Adobe-3.0 EPSF-3.0\nthe user's earlier separations\n";
    const std::vector<std::uint8_t> cmyk8 = DeviceImage(80, 50, 4);
    // Two bytes a sample, so the buffer is twice as long as the 8-bit one for the same 80 x 50
    // pixels.
    const std::vector<std::uint8_t> cmyk16 = DeviceImage(80, 50, 4, 2);
    const struct
    {
        const char* name;
        const std::vector<std::uint8_t>* image;
        int format;
        int stopAt; // percent at which the progress callback says stop; -1 never
    } cases[] = {
        {"stopped in the DCS step", &cmyk8, 4, 50},
        {"16-bit image the DCS step refuses", &cmyk16, 6, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case. The temporary stream closes at the end of the statement, so
        // the bytes are in the file before Write starts.
        std::ofstream(out, std::ios::binary | std::ios::trunc) << earlier;
        const std::size_t tempsBefore = TempTiffCount();
        CSeparationWriter writer;
        ASSERT_TRUE(writer.SetCmykImage(c.image->data(), 80, 50, 0, c.format));
        writer.SetResolution(2, 300, 1, 300, 1);
        // Static so that the lambda without captures can read it. It is assigned on a line of its
        // own because a static initialiser would run once and keep the first case's value.
        static int stopAt;
        stopAt = c.stopAt;
        // With stopAt 50 a report of 49 goes on and one of 50 stops the run; with -1 the callback
        // lets everything pass, so the failure has to come from the image format.
        writer.SetProgressCallback([](std::int32_t p, std::intptr_t) { return stopAt < 0 || p < stopAt; }, 0);
        // Write returns 0 for a run that was stopped or refused, against 1 for a finished one.
        EXPECT_EQ(writer.Write(out.c_str()), 0);
        EXPECT_EQ(Text(out), earlier);
        EXPECT_EQ(TempTiffCount(), tempsBefore);
        std::size_t inFolder = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path))
            ++inFolder;
        // The one file is the earlier output, so neither a partial result nor plate files stay in
        // the user's folder.
        EXPECT_EQ(inFolder, 1u); // nothing left beside it
    }
    // The same image with nothing stopping it replaces the file.
    CSeparationWriter writer;
    // Uses the 8-bit image of the first case, which shows that the callback, not the image, made
    // that run fail.
    ASSERT_TRUE(writer.SetCmykImage(cmyk8.data(), 80, 50, 0, 4));
    writer.SetResolution(2, 300, 1, 300, 1);
    ASSERT_EQ(writer.Write(out.c_str()), 1);
    EXPECT_NE(Text(out), earlier);
}

} // namespace
