// The editor's image: TIFF layouts read into pixel kinds, refused layouts
// with their messages, physical sizes, row addressing, the colour space of
// a file and the embedded profile taken out into a file of its own.

#include "editor/ProgressStack.h"
#include "editor/TweakImage.h"
#include "input/imageformats/TiffTagData.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace editortest;

// The tests compare whole message texts, so a changed word or a path printed differently fails
// them.
const std::string kUnsupported = "Error: Unsupported Tiff type.";
std::string OpenFailed(const fs::path& p) { return "Error: Failed opening tiff file, " + p.string(); }
std::string OutOfMemory(const fs::path& p) { return "Error: Out of memory, opening file, " + p.string(); }

// Each test gets a fixture of its own and so a fresh temporary directory, which lets several tests
// reuse names such as lab.tif. The program strings are set up once, before the first test of the
// suite, because message and progress texts are compared literally.
class TweakImageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { UseProgramStrings(); }
    quarel::test::ScopedTempDir dir{"tweak_image"};
};

// What a loaded pixel should hold: the file's samples, 16-bit ones cut to
// their high byte, Lab a and b moved by 128.
std::vector<std::uint8_t> ExpectedRow(const TiffLayout& l, std::uint32_t y)
{
    // The row is built from the same Sample function that the expectation for the file rests on,
    // in image order from left to right, with no padding at the end.
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < l.width; ++x)
        for (std::uint32_t s = 0; s < l.samples; ++s) {
            std::uint8_t v = Sample(x, y, s);
            // The first Lab sample stays as it is. For the other two the cast keeps the low byte,
            // so the sum wraps: 0x80 + 128 is 0x100 and becomes 0x00, while 0x00 becomes 0x80.
            if (l.photometric == PHOTOMETRIC_CIELAB && s > 0)
                v = static_cast<std::uint8_t>(v + 128);
            row.push_back(v);
        }
    return row;
}

// One row of the table below. kind and widthMm are compared only when loads is true, and the two
// box flags only when it is false, so the unused half of a row is filled with zeros or false.
struct LayoutCase
{
    const char* name;
    TiffLayout layout;
    bool loads;
    std::int32_t kind;
    double widthMm;
    bool unsupportedBox; // 5528 before 5529
    bool memoryBox;      // 5530 instead of 5529
};

// Fields not named here keep the defaults of TiffLayout. The table relies on them: its plain
// layouts are expected to measure 5 pixels at 300 per inch.
TiffLayout Layout(std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits)
{
    TiffLayout l;
    l.photometric = photometric;
    l.samples = samples;
    l.bits = bits;
    return l;
}

// The layout is taken by value, so the caller's copy is unchanged and calls can be nested around
// Layout. Both axes get the same resolution.
TiffLayout Sized(TiffLayout l, std::uint32_t width, bool resolution, float res, std::uint16_t unit)
{
    l.width = width;
    l.resolution = resolution;
    l.xResolution = l.yResolution = res;
    l.unit = unit;
    return l;
}

TEST_F(TweakImageTest, LayoutsLoadIntoTheirKindsOrAreRefusedWithTheirMessages)
{
    // Five pixels at 300 per inch, about 0.423 mm.
    const double mm5at300 = 5 * 25.4 / 300;
    TiffLayout planar = Layout(PHOTOMETRIC_RGB, 3, 8);
    planar.planar = PLANARCONFIG_SEPARATE;
    // The resolution is present but zero. The table expects 254 mm for it, the same as with no
    // resolution or no unit: 720 pixels at 72 per inch are 10 inches. At 100 per centimetre the
    // same 720 pixels give 7.2 cm, or 72 mm.
    TiffLayout zero = Sized(Layout(PHOTOMETRIC_RGB, 3, 8), 720, true, 0.0f, RESUNIT_INCH);
    // Refusals come in two forms. A known photometric with the wrong depth or sample count shows
    // the unsupported message and then the failed opening; gray, palette and separate planes show
    // only the second.
    const LayoutCase cases[] = {
        {"RGB 8", Layout(PHOTOMETRIC_RGB, 3, 8), true, 0, mm5at300, false, false},
        {"RGB 16", Layout(PHOTOMETRIC_RGB, 3, 16), true, 0, mm5at300, false, false},
        {"CMYK 8", Layout(PHOTOMETRIC_SEPARATED, 4, 8), true, 2, mm5at300, false, false},
        {"CMYK 16", Layout(PHOTOMETRIC_SEPARATED, 4, 16), true, 2, mm5at300, false, false},
        {"Lab 8", Layout(PHOTOMETRIC_CIELAB, 3, 8), true, 4, mm5at300, false, false},
        {"Lab 16", Layout(PHOTOMETRIC_CIELAB, 3, 16), false, 0, 0, true, false},
        {"RGB with alpha", Layout(PHOTOMETRIC_RGB, 4, 8), false, 0, 0, true, false},
        {"CMYK of 5 samples", Layout(PHOTOMETRIC_SEPARATED, 5, 8), false, 0, 0, true, false},
        {"gray", Layout(PHOTOMETRIC_MINISBLACK, 1, 8), false, 0, 0, false, false},
        {"palette", Layout(PHOTOMETRIC_PALETTE, 1, 8), false, 0, 0, false, false},
        {"planar separate", planar, false, 0, 0, false, false},
        {"no resolution", Sized(Layout(PHOTOMETRIC_RGB, 3, 8), 720, false, 0, 0), true, 0, 254.0, false, false},
        {"unit none", Sized(Layout(PHOTOMETRIC_RGB, 3, 8), 720, true, 300.0f, RESUNIT_NONE), true, 0, 254.0, false, false},
        {"unit centimetre", Sized(Layout(PHOTOMETRIC_RGB, 3, 8), 720, true, 100.0f, RESUNIT_CENTIMETER), true, 0, 72.0,
         false, false},
        {"resolution 0", zero, true, 0, 254.0, false, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / (std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTiff(p, c.layout));
        // Created anew for each case and before the load, so it holds only the messages of this
        // one file.
        CaughtBoxes boxes;
        CTweakImage image;
        EXPECT_EQ(image.LoadTiffFile(p.c_str()), c.loads ? 1 : 0);
        if (!c.loads) {
            // The vectors are compared whole, so the order of the messages counts and an extra one
            // fails the case.
            std::vector<std::string> expected;
            if (c.unsupportedBox)
                expected.push_back(kUnsupported);
            expected.push_back(c.memoryBox ? OutOfMemory(p) : OpenFailed(p));
            EXPECT_EQ(boxes.texts, expected);
            // A refused load must leave neither pixels nor display bitmaps behind. On an image
            // with pixels, GetRow(-1) gives the start of the buffer, so nullptr here means there
            // is none.
            EXPECT_EQ(image.GetRow(-1), nullptr);
            EXPECT_EQ(image.GetBeforeBitmap(), nullptr);
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.width, static_cast<std::int32_t>(c.layout.width));
        EXPECT_EQ(image.height, static_cast<std::int32_t>(c.layout.height));
        EXPECT_NEAR(image.widthMm, c.widthMm, 1e-9);
        for (std::uint32_t y = 0; y < c.layout.height; ++y) {
            const std::vector<std::uint8_t> want = ExpectedRow(c.layout, y);
            // This must stop the test when the sizes differ, since the memcmp below reads
            // want.size() bytes from the image's row.
            ASSERT_EQ(static_cast<std::size_t>(image.width * image.bytesPerPixel), want.size());
            EXPECT_EQ(std::memcmp(image.GetRow(static_cast<std::int32_t>(y)), want.data(), want.size()), 0) << y;
        }
        // Both display bitmaps: 24-bit, bottom-up, rows padded to 4 bytes.
        for (CDibSection* dib : {image.GetBeforeBitmap(), image.GetAfterBitmap()}) {
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(dib->GetBitsPerPixel(), 24);
            EXPECT_EQ(dib->GetWidth(), image.width);
            EXPECT_EQ(dib->GetHeight(), image.height);
            // Integer division rounds the row up to a multiple of 4: for 5 pixels, 15 bytes plus 3
            // is 18, 18 / 4 is 4, and the stride is 16.
            EXPECT_EQ(dib->GetStride(), static_cast<int>((image.width * 3 + 3) / 4 * 4));
        }
        EXPECT_EQ(image.bitmapStride, static_cast<std::uint32_t>((image.width * 3 + 3) / 4 * 4));
    }
}

TEST_F(TweakImageTest, LabSignedBytesBecomeOffsetValues)
{
    const fs::path p = dir.path / "lab.tif";
    TiffLayout l = Layout(PHOTOMETRIC_CIELAB, 3, 8);
    l.width = 2;
    l.height = 1;
    // The callback replaces the generated samples with chosen ones. Two pixels of three samples
    // fill the row's 6 bytes exactly, and with a height of 1 the row number can be ignored.
    ASSERT_TRUE(WriteTiff(p, l, [](std::uint32_t, std::vector<std::uint8_t>& row) {
        const std::uint8_t px[6] = {50, 0x80, 0x00, 100, 0x00, 0x80};
        std::memcpy(row.data(), px, 6);
    }));
    CTweakImage image;
    ASSERT_EQ(image.LoadTiffFile(p.c_str()), 1);
    // Only a and b move: signed -128 (0x80) becomes 0 and signed 0 becomes 0x80, while 50 and 100
    // stay.
    const std::uint8_t want[6] = {50, 0x00, 0x80, 100, 0x80, 0x00};
    EXPECT_EQ(std::memcmp(image.GetRow(0), want, 6), 0);
    std::int32_t bytes = 0, format = 0;
    std::uint32_t space = 0;
    ASSERT_EQ(image.GetPixelFormat(&bytes, &space, &format), 1);
    EXPECT_EQ(bytes, 3);
    // The same value that GetTiffColorSpace is expected to report for a Lab file further down.
    EXPECT_EQ(space, 0x4C616220u);
    EXPECT_EQ(format, 8456);
}

TEST_F(TweakImageTest, FilesThatAreNoImageOrTooLargeGetTheirMessages)
{
    const fs::path text = dir.path / "text.tif";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is loaded.
    std::ofstream(text) << "not an image at all";
    const fs::path missing = dir.path / "missing.tif";
    // A whole directory over packed pixels that do not unpack.
    const fs::path damaged = dir.path / "damaged.tif";
    // The compression matters: changed bytes in plain samples would just read as other pixels,
    // while a damaged deflate stream fails to unpack.
    TiffLayout packed = Layout(PHOTOMETRIC_RGB, 3, 8);
    packed.width = 64;
    packed.height = 64;
    packed.compression = COMPRESSION_ADOBE_DEFLATE;
    ASSERT_TRUE(WriteTiff(damaged, packed));
    {
        std::vector<std::uint8_t> bytes = FileBytes(damaged);
        // Guarantees that the loop changes a good stretch of data: with 401 bytes it covers
        // offsets 8 to 199. The first 8 bytes are the TIFF header, which points to the directory
        // and has to survive, as does the second half of the file.
        ASSERT_GT(bytes.size(), 400u);
        // libtiff writes the strips first, the directory last.
        for (std::size_t i = 8; i < bytes.size() / 2; ++i)
            bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        std::ofstream(damaged, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(OpenTiffQuietly(damaged.c_str())); // the directory still reads
    {
        // The same file undamaged loads: only the damage makes it fail.
        const fs::path sound = dir.path / "sound.tif";
        ASSERT_TRUE(WriteTiff(sound, packed));
        CTweakImage image;
        EXPECT_EQ(image.LoadTiffFile(sound.c_str()), 1);
    }
    // A directory that claims 100 000 x 100 000 pixels.
    const fs::path huge = dir.path / "huge.tif";
    {
        TIFF* tif = TIFFOpen(huge.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // With one row per strip, a single written scanline completes a strip, so the file stays
        // far smaller than the 30,000,000,000 bytes of pixels it claims.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        // One row written; the others' strips stay empty.
        std::vector<std::uint8_t> row(300000, 7);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
        // Closing writes the directory; without it the file would have no dimensions to read.
        TIFFClose(tif);
    }
    // A plain file whose rows after the first were never written.
    const fs::path shortFile = dir.path / "short.tif";
    {
        TIFF* tif = TIFFOpen(shortFile.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 64u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The image is small enough to allocate, so the load gets past the memory step and fails
        // on the 63 rows that have no data. That is why it expects the opening message and not the
        // one about memory.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        std::vector<std::uint8_t> row(64 * 3, 7);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
        TIFFClose(tif);
    }
    const struct
    {
        fs::path path;
        std::string box;
    } cases[] = {
        {text, OpenFailed(text)},
        {missing, OpenFailed(missing)},
        {damaged, OpenFailed(damaged)},
        {shortFile, OpenFailed(shortFile)},
        {huge, OutOfMemory(huge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        CaughtBoxes boxes;
        CTweakImage image;
        EXPECT_EQ(image.LoadTiffFile(c.path.c_str()), 0);
        // Exactly one message per file: none of these shows the unsupported type message first.
        EXPECT_EQ(boxes.texts, std::vector<std::string>{c.box});
        EXPECT_EQ(image.GetRow(0), nullptr);
    }
}

// Images large enough for mapped pixel memory, in strips of one row, of a
// few rows and of the whole image, plain and compressed: the file read
// without a mapping (as the editor opens it) and through libtiff's mapping
// gives every sample in its bottom-up place.
TEST_F(TweakImageTest, LargeImagesLoadWhateverTheirStrips)
{
    TiffLayout l = Layout(PHOTOMETRIC_SEPARATED, 4, 8);
    l.width = 1100;
    l.height = 1000;
    // The sizes are repeated as literals because l is not a constant; keep them in step with width
    // and height. The 4,400,000 bytes must reach the threshold, or the test would no longer cover
    // mapped pixel memory.
    static_assert(1100 * 1000 * 4 >= kImageMemoryMapBytes, "the pixels are mapped");
    // Seven does not divide 1000: 142 strips hold 994 rows and the last one holds 6, which covers
    // a short final strip.
    const struct
    {
        std::uint32_t rowsPerStrip;
        std::uint16_t compression;
    } cases[] = {{1, COMPRESSION_NONE}, {7, COMPRESSION_NONE}, {1000, COMPRESSION_NONE}, {7, COMPRESSION_LZW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rowsPerStrip) + " rows per strip, compression " + std::to_string(c.compression));
        l.rowsPerStrip = c.rowsPerStrip;
        l.compression = c.compression;
        const fs::path path = dir.path / "large.tif";
        ASSERT_TRUE(WriteTiff(path, l));
        CTweakImage unmapped, mapped;
        ASSERT_EQ(unmapped.LoadTiffFile(path.c_str()), 1);
        // The handle lives only for this pass, so it is released before the next pass writes the
        // same path again.
        const TiffHandle tif = OpenTiffQuietly(path.c_str());
        ASSERT_TRUE(tif);
        ASSERT_EQ(mapped.LoadTiff(tif.get()), 1);
        for (const CTweakImage* image : {&unmapped, &mapped}) {
            ASSERT_EQ(image->width, 1100);
            ASSERT_EQ(image->height, 1000);
            // Image row 999 is the last one and lies at the very start of the buffer.
            EXPECT_EQ(image->GetRow(999), image->pixels.get());
            for (std::uint32_t y = 0; y < l.height; ++y) {
                const std::vector<std::uint8_t> expected = ExpectedRow(l, y);
                // An assertion, not an expectation, so that a misplaced image stops at its first
                // wrong row instead of reporting up to a thousand.
                ASSERT_EQ(std::memcmp(image->GetRow(std::int32_t(y)), expected.data(), expected.size()), 0)
                    << "row " << y << (image == &mapped ? " (mapped file)" : "");
            }
        }
    }
}

TEST_F(TweakImageTest, RowsAreStoredBottomUp)
{
    CTweakImage image;
    // Before any allocation there is no buffer to point to, and GetPixelFormat reports 0 even when
    // given null outputs.
    EXPECT_EQ(image.GetRow(-1), nullptr);
    EXPECT_EQ(image.GetPixelFormat(nullptr, nullptr, nullptr), 0);
    // Kind 2 has 4 bytes per pixel, so 3 by 4 pixels make four rows of 12 bytes.
    ASSERT_EQ(image.Allocate(2, 3, 4), 1);
    // On an allocated image -1 is not an error: it asks for the start of the buffer.
    EXPECT_EQ(image.GetRow(-1), image.pixels.get());
    EXPECT_EQ(image.GetRow(3), image.pixels.get()); // the last image row is the buffer's first
    // Row y starts at (height - 1 - y) * 12, so row 0 lies at byte 36, after the three rows below
    // it.
    EXPECT_EQ(image.GetRow(0), image.pixels.get() + 3 * 3 * 4);
    EXPECT_EQ(image.GetRow(4), nullptr);
    const std::uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    image.SetRow(1, row);
    image.SetRow(4, row); // beyond the image: ignored
    // Row 1 belongs at (4 - 1 - 1) * 12, or byte 24. The ignored write to row 4 must not have
    // touched it.
    EXPECT_EQ(std::memcmp(image.pixels.get() + 2 * 12, row, 12), 0);
    // An unknown kind is refused, and the earlier pixels are gone afterwards too: a failed
    // Allocate does not keep the old image.
    EXPECT_EQ(image.Allocate(5, 3, 4), 0);
    EXPECT_EQ(image.GetRow(-1), nullptr);
    // Beyond the stated limit nothing is allocated.
    EXPECT_EQ(image.Allocate(0, 1 << 15, 1 << 13), 0);
}

TEST_F(TweakImageTest, ColourSpaceOfAFile)
{
    const fs::path rgb = dir.path / "rgb.tif", cmyk = dir.path / "cmyk.tif", lab = dir.path / "lab.tif",
                   three = dir.path / "sep3.tif", gray = dir.path / "gray.tif", text = dir.path / "text.tif";
    ASSERT_TRUE(WriteTiff(rgb, Layout(PHOTOMETRIC_RGB, 3, 8)));
    ASSERT_TRUE(WriteTiff(cmyk, Layout(PHOTOMETRIC_SEPARATED, 4, 8)));
    ASSERT_TRUE(WriteTiff(lab, Layout(PHOTOMETRIC_CIELAB, 3, 8)));
    ASSERT_TRUE(WriteTiff(three, Layout(PHOTOMETRIC_SEPARATED, 3, 8)));
    ASSERT_TRUE(WriteTiff(gray, Layout(PHOTOMETRIC_MINISBLACK, 1, 8)));
    std::ofstream(text) << "text";
    // The error tells the failures apart: 1 for a file that does not exist, 2 for one that is not
    // a TIFF, 3 for a TIFF whose layout has no supported colour space, such as three separated
    // inks or gray.
    const struct
    {
        fs::path path;
        bool ok;
        std::uint32_t space;
        int error;
    } cases[] = {
        {rgb, true, 0x52474220u, 0},  {cmyk, true, 0x434D594Bu, 0}, {lab, true, 0x4C616220u, 0},
        {dir.path / "none.tif", false, 0, 1}, {text, false, 0, 2},  {three, false, 0, 3},
        {gray, false, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        std::uint32_t space = 0;
        // Starts at a value no case expects, so a successful call has to write the 0 itself.
        int error = -1;
        EXPECT_EQ(GetTiffColorSpace(c.path.c_str(), &space, &error), c.ok);
        EXPECT_EQ(error, c.error);
        // The space is checked only on success; callers should not rely on its value after a
        // failure.
        if (c.ok) {
            EXPECT_EQ(space, c.space);
        }
    }
}

// Reads the description through Little CMS rather than the editor's own code, so an extracted file
// must also be a profile that another reader accepts. The buffer starts zeroed, so a description
// that cannot be read gives an empty string.
std::string LcmsDescription(const fs::path& p)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(p.c_str(), "r");
    if (!h)
        return "<unreadable>";
    char text[512] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(h);
    return text;
}

TEST_F(TweakImageTest, EmbeddedProfileIsExtractedWithItsDescriptionFilledIn)
{
    const fs::path srgb = quarel::test::IccProfilesFreeDir() / "sRGB.icc";
    const std::vector<std::uint8_t> profile = FileBytes(srgb);
    // An empty profile would equal what ReadTiffTag returns for a missing tag, and the comparisons
    // below would prove nothing.
    ASSERT_FALSE(profile.empty());
    const fs::path tagged = dir.path / "tagged.tif", plain = dir.path / "plain.tif";
    TiffLayout l = Layout(PHOTOMETRIC_RGB, 3, 8);
    l.icc = profile;
    ASSERT_TRUE(WriteTiff(tagged, l));
    ASSERT_TRUE(WriteTiff(plain, Layout(PHOTOMETRIC_RGB, 3, 8)));

    std::uint32_t count = 0;
    // 34675 is the TIFF tag that holds an embedded ICC profile.
    EXPECT_EQ(ReadTiffTag(tagged.c_str(), 34675, &count), profile);
    EXPECT_EQ(count, profile.size());
    EXPECT_TRUE(ReadTiffTag(plain.c_str(), 34675, &count).empty());
    // count still held the profile's size from the call before, so the 0 shows that a missing tag
    // resets it.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ReadTiffTag((dir.path / "none.tif").c_str(), 34675, &count).empty());

    const fs::path out = dir.path / "embedded.icc";
    // With 1 as the last argument the text is a format, and %s takes the profile's own
    // description. With 0, as in the next call, the text is used as it stands.
    ASSERT_EQ(ExtractEmbeddedProfile(tagged.c_str(), out.c_str(), "(Embedded) %s", 1), 1);
    EXPECT_EQ(LcmsDescription(out), "(Embedded) " + LcmsDescription(srgb));
    const fs::path fixed = dir.path / "fixed.icc";
    ASSERT_EQ(ExtractEmbeddedProfile(tagged.c_str(), fixed.c_str(), "Image profile", 0), 1);
    EXPECT_EQ(LcmsDescription(fixed), "Image profile");
    const fs::path asIs = dir.path / "asis.icc";
    // Without a text the profile is copied byte for byte, whatever the last argument says.
    ASSERT_EQ(ExtractEmbeddedProfile(tagged.c_str(), asIs.c_str(), nullptr, 1), 1);
    EXPECT_EQ(FileBytes(asIs), profile);

    // An image without a profile gives 0 and must not leave an empty output file behind.
    EXPECT_EQ(ExtractEmbeddedProfile(plain.c_str(), (dir.path / "p.icc").c_str(), nullptr, 0), 0);
    EXPECT_FALSE(fs::exists(dir.path / "p.icc"));
    // The directory "no" was never created, so the output cannot be opened; an empty output path
    // fails the same way.
    EXPECT_EQ(ExtractEmbeddedProfile(tagged.c_str(), (dir.path / "no" / "x.icc").c_str(), nullptr, 0), 0);
    EXPECT_EQ(ExtractEmbeddedProfile(tagged.c_str(), "", nullptr, 0), 0);
}

} // namespace

namespace {

// Keeps each progress text in the order it arrives, so a test can compare the whole sequence.
struct Sink : IProgressWindow
{
    void SetProgressText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST_F(TweakImageTest, LoadingReportsRowsIntoTheProgressStackAndPopsItsLevel)
{
    TiffLayout l = Layout(PHOTOMETRIC_SEPARATED, 4, 8);
    l.height = 4;
    TiffLayout wide = Layout(PHOTOMETRIC_SEPARATED, 4, 16);
    wide.height = 4;
    const fs::path eight = dir.path / "eight.tif", sixteen = dir.path / "sixteen.tif";
    ASSERT_TRUE(WriteTiff(eight, l));
    ASSERT_TRUE(WriteTiff(sixteen, wide));
    // Four rows split the range 50 to 100 into steps of 12.5: 50, 62.5, 75 and 87.5, with halves
    // shown rounded up as 63 and 88. The report comes at the start of each step, so 100 does not
    // appear.
    const struct
    {
        fs::path path;
        std::vector<std::string> shown;
    } cases[] = {
        // The outer 0..100 takes the rows' 0..4 into its 50..100.
        {eight, {"Processing 50% ", "Processing 63% ", "Processing 75% ", "Processing 88% "}},
        // 16-bit samples cut to 8 bits report no rows.
        {sixteen, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        // The sink is declared before the stack, and the stack before the image, because each is
        // reached through a pointer by the next and has to outlive it.
        Sink sink;
        CProgressStack stack;
        stack.SetWindow(&sink, static_cast<std::int32_t>(kProcessingFormat));
        // The first level pushed has index 0. The range set next is the part of it that the load
        // may fill.
        ASSERT_EQ(stack.Push(0, 100, 0), 0);
        stack.SetRange(50, 100, 0);
        CTweakImage image;
        image.progress = &stack;
        ASSERT_EQ(image.LoadTiffFile(c.path.c_str()), 1);
        EXPECT_EQ(sink.texts, c.shown);
        // Back at the outer level: the load has removed its own level and left the caller's in
        // place, also when it reported no rows.
        EXPECT_EQ(stack.top, 0);
    }
}

} // namespace
