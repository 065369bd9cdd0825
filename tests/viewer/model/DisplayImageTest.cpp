// Image items: TIFF reading (layouts kept, refused and mended), the embedded
// profile, the profile in force and the per-run folder; the TIFF helpers.

#include "input/imageformats/TiffTagData.h"
#include "tests/support/TiffPixels.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/RunTempFolder.h"
#include "viewer/model/TiffProfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace modeltest;

// ICC colour space signatures: four ASCII characters packed with the first in the highest byte, so
// 0x52474220 is "RGB " with a trailing space.
constexpr std::uint32_t kRgb = 0x52474220, kCmyk = 0x434D594B, kLab = 0x4C616220, kGray = 0x47524159;

// One layout that must load. channels is what a pixel keeps in memory, which is less than
// spec.samples when the file has extra samples such as alpha.
struct ImageCase
{
    const char* name;
    TiffSpec spec;
    std::uint32_t space;
    int channels;
};

class ImageLayouts : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(ImageLayouts, RowsAreKeptBottomUp)
{
    Engine();
    const ImageCase& c = GetParam();
    // The case name also names the folder, so each layout has its own.
    const fs::path p = quarel::test::MakeTempDir(c.name) / "image.tif";
    ASSERT_TRUE(WriteTiff(p, c.spec));
    CDisplayImage item(p.string());
    ASSERT_EQ(S_OK, item.Load());
    EXPECT_EQ(c.space, item.GetColorSpace());
    EXPECT_EQ(std::int32_t(c.spec.width), item.GetWidth());
    EXPECT_EQ(std::int32_t(c.spec.height), item.GetHeight());
    EXPECT_EQ(c.spec.bits, item.GetBitsPerSample());
    // Integer division: 13 pixels of three 1-bit samples are 39 bits and give 4. Only the kept
    // channels count, so rgba8 with 9 pixels gives 27 and not 36.
    const std::size_t row = std::size_t(c.spec.width) * c.spec.bits * std::size_t(c.channels) / 8;
    ASSERT_EQ(std::int32_t(row), item.GetBytesPerRow());
    EXPECT_EQ(std::int32_t(fs::file_size(p)), item.GetFileSize());
    EXPECT_EQ("image.tif", item.GetDescriptionText());
    const std::uint8_t* px = item.GetPixels();
    ASSERT_NE(nullptr, px);
    // bits / 8 is 0 for the 1 and 4 bit layouts. Raising it to 1 keeps the divisor used below from
    // becoming zero.
    const std::size_t sampleBytes = std::max<std::size_t>(1, c.spec.bits / 8);
    const std::size_t keep = std::size_t(c.channels) * sampleBytes;
    // For rgba8 keep is 3 and stride 4, so stored byte 4, in the second pixel, comes from file
    // byte 1 * 4 + 1 = 5.
    const std::size_t stride = std::size_t(c.spec.samples) * sampleBytes;
    for (std::uint32_t r = 0; r < c.spec.height; ++r) {
        // The block starts with the image's bottom row: of five rows, row 0 is stored at index 4
        // and row 4 at index 0.
        const std::uint8_t* stored = px + std::size_t(c.spec.height - 1 - r) * row;
        for (std::size_t k = 0; k < row; ++k) {
            // Extra samples are dropped pixel by pixel.
            const std::size_t source = c.spec.samples > c.channels ? (k / keep) * stride + k % keep : k;
            ASSERT_EQ(PixelByte(r, source), stored[k]) << c.name << " row " << r << " byte " << k;
        }
    }
    // None of these files carries a profile, so the item must fall back to the default source.
    EXPECT_FALSE(item.HasEmbeddedProfile());
    EXPECT_EQ(DefaultProfile, item.GetProfileSource());
}

TiffSpec Spec(std::uint32_t w, std::uint16_t samples, std::uint16_t bits, std::uint16_t photometric,
              std::uint16_t extra = 0)
{
    TiffSpec s;
    s.width = w;
    // Fixed for all the layouts; the offset of the first row and the image length tag checked
    // further down count on 5 rows.
    s.height = 5;
    s.samples = samples;
    s.bits = bits;
    s.photometric = photometric;
    s.extraSamples = extra;
    return s;
}

const ImageCase kLayouts[] = {
    {"rgb8", Spec(7, 3, 8, PHOTOMETRIC_RGB), kRgb, 3},
    {"rgb16", Spec(7, 3, 16, PHOTOMETRIC_RGB), kRgb, 3},
    {"cmyk8", Spec(6, 4, 8, PHOTOMETRIC_SEPARATED), kCmyk, 4},
    {"cmyk16", Spec(6, 4, 16, PHOTOMETRIC_SEPARATED), kCmyk, 4},
    {"lab8", Spec(5, 3, 8, PHOTOMETRIC_CIELAB), kLab, 3},
    {"rgba8", Spec(9, 4, 8, PHOTOMETRIC_RGB, 1), kRgb, 3},
    {"rgba16", Spec(9, 4, 16, PHOTOMETRIC_RGB, 1), kRgb, 3},
    {"rgb1", Spec(13, 3, 1, PHOTOMETRIC_RGB), kRgb, 3},
    {"rgb4", Spec(13, 3, 4, PHOTOMETRIC_RGB), kRgb, 3},
    {"rgb32", Spec(3, 3, 32, PHOTOMETRIC_RGB), kRgb, 3},
};
// The case name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tiff, ImageLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayImage, SixteenBitRgbRowsAreSixBytesAPixel)
{
    const fs::path p = quarel::test::MakeTempDir("rgb16w") / "w.tif";
    ASSERT_TRUE(WriteTiff(p, Spec(11, 3, 16, PHOTOMETRIC_RGB)));
    CDisplayImage item(p.string());
    ASSERT_EQ(S_OK, item.Load());
    // 11 pixels of 3 samples of 2 bytes are 66. With 5 rows, the image's first row therefore
    // begins 4 * 66 bytes into the block.
    EXPECT_EQ(66, item.GetBytesPerRow());
    // The block's last row is the image's first.
    EXPECT_EQ(0, std::memcmp(item.GetPixels() + 4 * 66, std::vector<std::uint8_t>{PixelByte(0, 0), PixelByte(0, 1)}.data(), 2));
}

TEST(DisplayImage, RefusedLayouts)
{
    const fs::path dir = quarel::test::MakeTempDir("refused");
    TiffSpec planes = Spec(4, 3, 8, PHOTOMETRIC_RGB);
    // The pixel format is the accepted rgb8; only the storage of each sample in a plane of its own
    // makes this file refused.
    planes.planar = PLANARCONFIG_SEPARATE;
    const struct
    {
        const char* name;
        TiffSpec spec;
    } cases[] = {
        {"planes", planes},
        {"gray", Spec(4, 1, 8, PHOTOMETRIC_MINISBLACK)},
        {"rgba4", Spec(4, 4, 4, PHOTOMETRIC_RGB, 1)},
        {"cmy3", Spec(4, 3, 8, PHOTOMETRIC_SEPARATED)},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTiff(p, c.spec)) << c.name;
        CDisplayImage item(p.string());
        EXPECT_EQ(E_INVALIDARG, item.Load()) << c.name;
        // A refused load leaves no pixel block behind.
        EXPECT_EQ(nullptr, item.GetPixels()) << c.name;
    }
    CDisplayImage missing((dir / "absent.tif").string());
    EXPECT_EQ(E_INVALIDARG, missing.Load());
    const fs::path notTiff = dir / "text.tif";
    // Begins with the little-endian mark and the '*' of a TIFF header, but no usable directory
    // follows.
    quarel::test::WriteWholeFile(notTiff, "II*\0 not really");
    CDisplayImage bad(notTiff.string());
    EXPECT_EQ(E_INVALIDARG, bad.Load());
}

// Absurd sizes and cut strips are refused without a crash.
TEST(DisplayImage, DamagedFilesAreRefused)
{
    const fs::path dir = quarel::test::MakeTempDir("damaged");
    const fs::path good = dir / "good.tif";
    ASSERT_TRUE(WriteTiff(good, Spec(64, 3, 8, PHOTOMETRIC_RGB)));
    const std::string bytes = quarel::test::ReadWholeFile(good);
    // Cut at several places: strips go missing or the directory does.
    for (std::size_t cut : {std::size_t(20), bytes.size() / 3, bytes.size() / 2, bytes.size() - 10}) {
        const fs::path p = dir / ("cut" + std::to_string(cut) + ".tif");
        quarel::test::WriteWholeFile(p, bytes.substr(0, cut));
        CDisplayImage item(p.string());
        // Failure codes are negative HRESULTs. Only the sign is checked, because which step fails
        // depends on where the file was cut.
        EXPECT_LT(item.Load(), 0) << cut;
    }
    // Width and height of 2^31 - 1 in a file of a few bytes.
    TIFF* t = TIFFOpen((dir / "huge.tif").c_str(), "w");
    ASSERT_NE(nullptr, t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 0x7FFFFFFFu);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 0x7FFFFFFFu);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    // With three 16-bit samples a single row would take about 12.9e9 bytes, more than 32 bits can
    // count.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<std::uint8_t> line(16, 0);
    // Written raw, so libtiff stores the 16 bytes as they are and does not ask for a strip of the
    // claimed size.
    TIFFWriteRawStrip(t, 0, line.data(), 16);
    TIFFClose(t);
    CDisplayImage huge((dir / "huge.tif").string());
    EXPECT_LT(huge.Load(), 0);
}

// Headers that claim absurd sizes or strip counts over no pixels: refused,
// nothing kept, no crash and no attempt at the claimed memory.
TEST(DisplayImage, AbsurdClaimedSizesAreRefused)
{
    const fs::path dir = quarel::test::MakeTempDir("absurd");
    const struct
    {
        const char* name;
        // In order: width, height, rows per strip and number of strips. {4, 3, 1, 50000000} claims
        // 50 million strips where three of one row would hold the image.
        quarel::test::ClaimedTiff tiff;
    } cases[] = {
        {"100000x100000", {100000, 100000, 1, 100000}},
        {"100000x100000 one strip", {100000, 100000, 100000, 1}},
        {"0x3", {0, 3, 1, 3}},
        {"4x0", {4, 0, 1, 1}},
        {"4x3 with 50 million strips", {4, 3, 1, 50000000}},
        {"100000x3 without pixels", {100000, 3, 3, 1}},
        {"4x4000000000", {4, 4000000000u, 4000000000u, 1}},
        {"no strips", {4, 3, 1, 0}},
    };
    for (const auto& c : cases) {
        // The case name is the file name too, and the check after the loop reopens one of the
        // files by it.
        const fs::path p = dir / (std::string(c.name) + ".tif");
        ASSERT_TRUE(quarel::test::WriteClaimedTiff(p, c.tiff)) << c.name;
        CDisplayImage item(p.string());
        EXPECT_LT(item.Load(), 0) << c.name;
        EXPECT_EQ(nullptr, item.GetPixels()) << c.name;
    }
    // The headers are well formed: libtiff reads what they claim, so the
    // refusals above are for the claims.
    TIFF* t = TIFFOpen((dir / "100000x100000 one strip.tif").c_str(), "r");
    ASSERT_NE(nullptr, t);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(t);
    EXPECT_EQ(100000u, width);
    EXPECT_EQ(100000u, height);
}

TEST(TiffTagData, ColourSpaceAndTags)
{
    const fs::path dir = quarel::test::MakeTempDir("tags");
    const struct
    {
        const char* name;
        TiffSpec spec;
        bool ok;
        std::uint32_t space;
        // 0 for success and 3 for a readable TIFF in a colour space that is not supported. The
        // cases after the loop add 1 for a file that is absent and 2 for one that is not a TIFF.
        int error;
    } cases[] = {
        {"rgb", Spec(4, 3, 8, PHOTOMETRIC_RGB), true, kRgb, 0},
        {"cmyk", Spec(4, 4, 16, PHOTOMETRIC_SEPARATED), true, kCmyk, 0},
        {"lab", Spec(4, 3, 8, PHOTOMETRIC_CIELAB), true, kLab, 0},
        {"gray", Spec(4, 1, 8, PHOTOMETRIC_MINISBLACK), false, 0, 3},
        {"cmy", Spec(4, 3, 8, PHOTOMETRIC_SEPARATED), false, 0, 3},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTiff(p, c.spec));
        std::uint32_t space = 0;
        // Starts at -1, so that the 0 expected on success must have been written by the call.
        int error = -1;
        EXPECT_EQ(c.ok, GetTiffColorSpace(p.c_str(), &space, &error)) << c.name;
        EXPECT_EQ(c.error, error) << c.name;
        if (c.ok) {
            EXPECT_EQ(c.space, space) << c.name;
        }
        std::uint32_t v = 0;
        // For a numeric tag the returned bytes are empty and the number arrives in v. Tags 256,
        // 257 and 258 are the image's width, length and bits per sample.
        EXPECT_TRUE(GetTiffTagData(p.c_str(), 256, &v).empty());
        EXPECT_EQ(4u, v);
        GetTiffTagData(p.c_str(), 257, &v);
        EXPECT_EQ(5u, v);
        GetTiffTagData(p.c_str(), 258, &v);
        EXPECT_EQ(c.spec.bits, v);
        // Tag 34675 holds the ICC profile. For such a data tag v is the byte count, and since v
        // still held the bit depth, the 0 shows that it is reset when the tag is absent.
        EXPECT_TRUE(GetTiffTagData(p.c_str(), 34675, &v).empty());
        EXPECT_EQ(0u, v);
    }
    int error = 0;
    EXPECT_FALSE(GetTiffColorSpace((dir / "absent.tif").c_str(), nullptr, &error));
    EXPECT_EQ(1, error);
    quarel::test::WriteWholeFile(dir / "text.tif", "not a tiff");
    EXPECT_FALSE(GetTiffColorSpace((dir / "text.tif").c_str(), nullptr, &error));
    EXPECT_EQ(2, error);
}

TEST(DisplayImage, EmbeddedProfileIsExtractedWithItsDescription)
{
    Engine();
    const fs::path dir = quarel::test::MakeTempDir("embedded");
    TiffSpec s = Spec(4, 3, 8, PHOTOMETRIC_RGB);
    // The whole profile file is embedded, so the bytes read back from the tag can be compared one
    // to one.
    s.profile = FileBytes(Icc("sRGB.icc"));
    ASSERT_FALSE(s.profile.empty());
    const fs::path p = dir / "tagged.tif";
    ASSERT_TRUE(WriteTiff(p, s));
    std::uint32_t count = 0;
    EXPECT_EQ(s.profile, GetTiffTagData(p.c_str(), 34675, &count));
    EXPECT_EQ(s.profile.size(), count);

    // The same profile loaded directly, as the reference for the texts the image item reports.
    CDisplayProfile own(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, own.Load());
    CDisplayImage item(p.string());
    ASSERT_EQ(S_OK, item.Load());
    EXPECT_TRUE(item.HasEmbeddedProfile());
    EXPECT_EQ(EmbeddedProfile, item.GetProfileSource());
    ASSERT_FALSE(item.GetEmbeddedPath().empty());
    EXPECT_EQ(fs::path(RunTempFolder()), fs::path(item.GetEmbeddedPath()).parent_path());
    // rfind with position 0 finds the prefix only at the very start, so a result of 0 means that
    // the name begins with PIN.
    EXPECT_EQ(0u, fs::path(item.GetEmbeddedPath()).filename().string().rfind("PIN", 0));
    // While the embedded profile is in force, all three path getters name the extracted file.
    EXPECT_EQ(item.GetEmbeddedPath(), item.GetProfilePath());
    EXPECT_EQ(item.GetEmbeddedPath(), item.GetChosenProfilePath());
    EXPECT_EQ("(Embedded) " + own.GetDescription(), item.GetDescription());
    EXPECT_EQ(own.GetCprtText(), item.GetCprtText());
    std::uint8_t header[128];
    item.GetHeader(header);
    std::uint32_t cls = 0;
    // Bytes 12 to 15 of an ICC header are the device class, read here as a number in the machine's
    // own byte order. 0x6D6E7472 is "mntr", the display class.
    std::memcpy(&cls, header + 12, 4);
    EXPECT_EQ(0x6D6E7472u, cls);
    ASSERT_NE(nullptr, item.GetEmbeddedItem());
    EXPECT_EQ(EmbeddedProfileItem, item.GetEmbeddedItem()->GetItemType());

    // The format comes from the string table; only its "%s" is filled.
    ViewerItemTexts texts;
    // The %d has no value to fill it and must come out as it stands, which a printf-style
    // expansion would not guarantee. The bytes before it are not ASCII, so the test also covers
    // multi-byte text in a description.
    texts.embeddedFormat = "(\xE5\xB5\x8C\xE5\x85\xA5) %s %d";
    SetViewerItemTexts(texts);
    const fs::path out = dir / "copy.icc";
    // The finished text goes into the extracted file itself: loading the copy below gives it back
    // as the profile's description.
    EXPECT_TRUE(ExtractTiffEmbeddedProfile(p.c_str(), out.c_str(), texts.embeddedFormat.c_str(), true));
    CDisplayProfile copy(out.string());
    ASSERT_EQ(S_OK, copy.Load());
    EXPECT_EQ("(\xE5\xB5\x8C\xE5\x85\xA5) " + own.GetDescription() + " %d", copy.GetDescription());
    // The texts are shared by the whole program, so they are put back before other tests read
    // them.
    SetViewerItemTexts(ViewerItemTexts{});
    EXPECT_FALSE(ExtractTiffEmbeddedProfile((dir / "absent.tif").c_str(), out.c_str(), nullptr, false));
}

TEST(DisplayImage, LabImageNeverReportsAnEmbeddedProfile)
{
    Engine();
    TiffSpec s = Spec(4, 3, 8, PHOTOMETRIC_CIELAB);
    s.profile = FileBytes(Icc("sRGB.icc"));
    const fs::path p = quarel::test::MakeTempDir("labembedded") / "lab.tif";
    ASSERT_TRUE(WriteTiff(p, s));
    CDisplayImage item(p.string());
    ASSERT_EQ(S_OK, item.Load());
    EXPECT_FALSE(item.HasEmbeddedProfile());
    // Filled beforehand to show that the call clears the path and does not just leave it alone.
    std::string path = "x";
    EXPECT_EQ(0, item.GetEmbeddedProfilePath(path));
    EXPECT_EQ("", path);
    EXPECT_EQ(DefaultProfile, item.GetProfileSource());
}

TEST(DisplayImage, ProfileInForceBySource)
{
    CViewerEngine& engine = Engine();
    // These files need not exist, as only the path strings are compared.
    engine.SetDefaultProfiles("/defaults/rgb.icc", "/defaults/cmyk.icc", "/defaults/lab.icc");
    const fs::path dir = quarel::test::MakeTempDir("sources");
    const struct
    {
        const char* name;
        TiffSpec spec;
        const char* defaultPath;
    } cases[] = {{"rgb", Spec(4, 3, 8, PHOTOMETRIC_RGB), "/defaults/rgb.icc"},
                 {"cmyk", Spec(4, 4, 8, PHOTOMETRIC_SEPARATED), "/defaults/cmyk.icc"},
                 {"lab", Spec(4, 3, 8, PHOTOMETRIC_CIELAB), "/defaults/lab.icc"}};
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTiff(p, c.spec));
        CDisplayImage item(p.string());
        ASSERT_EQ(S_OK, item.Load());
        EXPECT_EQ(c.defaultPath, item.GetProfilePath()) << c.name;
        // With no choice made yet, the chosen path already holds the default for the image's
        // colour space.
        EXPECT_EQ(c.defaultPath, item.GetChosenProfilePath()) << c.name;
        item.SetProfileSource(ChosenProfile);
        item.SetChosenProfilePath("/chosen.icc");
        EXPECT_EQ("/chosen.icc", item.GetProfilePath());
        // The file has no embedded profile, so asking for it gives an empty path and not the
        // default or the chosen one.
        item.SetProfileSource(EmbeddedProfile);
        EXPECT_EQ("", item.GetProfilePath()) << c.name;
        // A source outside the known ones gives an empty path as well.
        item.SetProfileSource(7);
        EXPECT_EQ("", item.GetProfilePath());
    }
    EXPECT_EQ("", engine.GetDefaultProfileFor(kGray));
    // The engine is shared between tests, so the made-up defaults must not stay behind.
    engine.SetDefaultProfiles("", "", "");
}

TEST(DisplayImage, RemovingTheChosenProfileFallsBackToTheDefault)
{
    CViewerEngine& engine = Engine();
    engine.SetDefaultProfiles("/defaults/rgb.icc", "", "");
    const fs::path p = quarel::test::MakeTempDir("offered") / "rgb.tif";
    ASSERT_TRUE(WriteTiff(p, Spec(4, 3, 8, PHOTOMETRIC_RGB)));
    CDisplayImage item(p.string());
    ASSERT_EQ(S_OK, item.Load());
    EXPECT_TRUE(item.AddOfferedProfile("/a.icc", "A"));
    // Offered profiles are told apart by path alone; another name does not make a second entry.
    EXPECT_FALSE(item.AddOfferedProfile("/a.icc", "A again"));
    EXPECT_TRUE(item.AddOfferedProfile("/b.icc", "B"));
    item.SetProfileSource(ChosenProfile);
    item.SetChosenProfilePath("/a.icc");
    // Removing a profile that is not the chosen one changes neither the source nor the reset mark.
    item.RemoveOfferedProfile("/b.icc");
    EXPECT_EQ(ChosenProfile, item.GetProfileSource());
    EXPECT_EQ(0, item.GetProfileReset());
    // Removing the profile in force returns the item to the default of its colour space, and
    // GetProfileReset reports that this happened.
    item.RemoveOfferedProfile("/a.icc");
    EXPECT_FALSE(item.HasOfferedProfile("/a.icc"));
    EXPECT_EQ(DefaultProfile, item.GetProfileSource());
    EXPECT_EQ("/defaults/rgb.icc", item.GetChosenProfilePath());
    EXPECT_EQ(1, item.GetProfileReset());
    engine.SetDefaultProfiles("", "", "");

    item.SetChosenProfilePath(Icc("sRGB.icc").string());
    CDisplayProfile srgb(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, srgb.Load());
    EXPECT_EQ(srgb.GetDescription(), item.GetChosenProfileDescription());
    item.SetChosenProfilePath("/no/such/chosen.icc");
    // When the profile cannot be read, its file name stands in for the description.
    EXPECT_EQ("chosen.icc", item.GetChosenProfileDescription());
    EXPECT_EQ("N/A", item.GetIntentName());
    EXPECT_EQ("Image", item.GetClassName());
}

// Helper run in a child process: makes the run's folder and a file in it.
TEST(RunTempFolderChild, Print)
{
    // The variable is the parent's signal. In an ordinary run of all the tests it is unset and
    // this one is skipped.
    if (!std::getenv("QUAREL_PRINT_RUN_FOLDER"))
        GTEST_SKIP() << "run by IsGoneWhenTheProgramEnds";
    const std::string file = MakeRunTempFile("PIN");
    // The parent test cuts the paths out of this output, so the two labels and the line breaks
    // must stay as they are.
    std::printf("folder=%s\nfile=%s\n", RunTempFolder().c_str(), file.c_str());
}

TEST(RunTempFolder, IsGoneWhenTheProgramEnds)
{
    // The folder lasts as long as the program that made it, so its removal can only be seen from
    // outside, after a child process has ended.
    const std::string out = RunThisProgram("RunTempFolderChild.Print", "QUAREL_PRINT_RUN_FOLDER");
    const std::size_t at = out.find("folder=");
    ASSERT_NE(std::string::npos, at) << out;
    // The path runs from behind the 7 characters of the label to the line's end: with at = 0 and
    // the line break at 30, it is 23 characters long. The file path is cut out the same way with a
    // label of 5.
    const std::string folder = out.substr(at + 7, out.find('\n', at) - at - 7);
    const std::size_t fileAt = out.find("file=");
    ASSERT_NE(std::string::npos, fileAt) << out;
    const std::string file = out.substr(fileAt + 5, out.find('\n', fileAt) - fileAt - 5);
    EXPECT_EQ(fs::path(folder), fs::path(file).parent_path());
    EXPECT_EQ(0u, fs::path(folder).filename().string().rfind("quarel-viewer-", 0));
    // The child left a file in the folder, so this also shows that a folder with something in it
    // is removed.
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
