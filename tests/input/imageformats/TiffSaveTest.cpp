/*
 * Saves pixel buffers with CTiffSave and reads the files back to check them. The format test fills
 * a padded buffer for each pixel format, then compares the result through libtiff's tags,
 * CTiffImage's rows and the tiffinfo tool. The other tests cover channel order, argument checks,
 * default resolution, failing saves and the replacement of an existing file. A save follows one
 * order: set the image, optionally the resolution, profile or progress callback, then call
 * WriteFile.
 */
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"
#include "input/imageformats/TiffSave.h"
#include "tests/input/imageformats/TiffTestFiles.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct FormatCase
{
    int format;   // 1-9
    int channels; // formats 8 and 9
    std::uint16_t photometric;
    std::uint16_t bits;
    std::uint16_t samples;
    // True where memory holds the samples in the opposite order to the file, such as BGR for RGB.
    bool reversed;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << "format" << c.format << "x" << c.channels; }

// Formats 8 and 9 take their sample count from channels, with 8 and 16 bits each; for the others
// the format number alone settles the layout, and channels is 0.
const FormatCase kFormats[] = {
    {1, 0, 2, 8, 3, false},  {2, 0, 2, 8, 3, true},   {3, 0, 2, 16, 3, false}, {4, 0, 5, 8, 4, false},
    {5, 0, 5, 8, 4, true},   {6, 0, 5, 16, 4, false}, {7, 0, 2, 8, 4, false},  {8, 5, 5, 8, 5, false},
    {8, 6, 5, 8, 6, false},  {8, 7, 5, 8, 7, false},  {8, 8, 5, 8, 8, false},  {9, 5, 5, 16, 5, false},
    {9, 6, 5, 16, 6, false}, {9, 8, 5, 16, 8, false},
};

// Collects standard output only, so a caller that wants error text must redirect it in the
// command. The exit status is dropped and a failed start gives an empty string, so callers have to
// judge by the text.
std::string RunTool(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::vector<std::uint8_t> SrgbProfile()
{
    return ReadBytes(quarel::test::IccProfilesFreeDir() / "sRGB.icc");
}

// n-channel and RGB+4 files carry no ExtraSamples tag; libtiff warns on reading.
class TiffSaveFormatTest : public ::testing::TestWithParam<FormatCase>
{
protected:
    TiffMessageGuard quiet;
};

// GoogleTest builds a new fixture for each test, so the guard member is in place before the body
// starts and goes only after it ends.
class TiffSave : public ::testing::Test
{
protected:
    TiffMessageGuard quiet;
};

TEST_P(TiffSaveFormatTest, RoundTripsThroughOurReaderLibtiffAndTiffinfo)
{
    const FormatCase& c = GetParam();
    const std::uint32_t w = 13, h = 9;
    const std::uint32_t bpp = c.samples * c.bits / 8;
    const std::uint32_t stride = w * bpp + 5; // padded rows must be skipped
    // The filler stands in the five spare bytes of each row. Three 8-bit samples give 13 x 3 + 5 =
    // 44 bytes per row, and a writer that ignored the stride would carry 0xCD into the image.
    std::vector<std::uint8_t> pixels(std::size_t(stride) * h, 0xCD);
    // Memory holds the sample that belongs in file position s at k.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t s = 0; s < c.samples; ++s) {
                const std::uint16_t v = TestSample(x, y, s, c.bits);
                // Mirrors the position within the pixel: with three reversed samples, file sample
                // 0 goes to memory position 2.
                const std::uint32_t k = c.reversed ? c.samples - 1 - s : s;
                std::uint8_t* p = &pixels[std::size_t(y) * stride + x * bpp + k * (c.bits / 8)];
                if (c.bits == 16)
                    std::memcpy(p, &v, 2);
                else
                    *p = static_cast<std::uint8_t>(v);
            }
    const auto profile = SrgbProfile();
    // With an empty profile the size and content comparisons further down would prove nothing.
    ASSERT_FALSE(profile.empty());

    CTiffSave save;
    if (c.format >= 8)
        ASSERT_TRUE(save.SetChannelImage(pixels.data(), w, h, stride, c.channels, c.bits));
    else
        ASSERT_TRUE(save.SetImage(pixels.data(), w, h, stride, c.format));
    // Each axis is a numerator and a denominator: 1181 / 10 is 118.1 and 600 / 4 is 150, the
    // values read back below.
    save.SetResolution(RESUNIT_CENTIMETER, 1181, 10, 600, 4);
    save.SetIccProfile(profile.data(), static_cast<std::uint32_t>(profile.size()));
    // The channel count keeps the file names of the several format 8 and 9 cases apart.
    const auto path = TestDir() / ("save" + std::to_string(c.format) + "_" + std::to_string(c.channels) + ".tif");
    ASSERT_TRUE(save.WriteFile(path)) << save.GetLastMessage();

    // libtiff as the oracle for the tags.
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint16_t v = 0, unit = 0;
        float xr = 0, yr = 0;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v);
        EXPECT_EQ(v, c.photometric);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &v);
        EXPECT_EQ(v, c.samples);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &v);
        EXPECT_EQ(v, c.bits);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
        EXPECT_EQ(unit, RESUNIT_CENTIMETER);
        EXPECT_NEAR(xr, 118.1f, 1e-3);
        EXPECT_NEAR(yr, 150.0f, 1e-3);
        EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
        std::uint32_t n = 0;
        void* data = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data));
        ASSERT_EQ(n, profile.size());
        // The profile data belongs to the open TIFF handle, so it must be compared before
        // TIFFClose.
        EXPECT_EQ(std::memcmp(data, profile.data(), n), 0);
        TIFFClose(tif);
    }

    // Our reader gets back every sample in file order.
    CTiffImage image;
    ASSERT_EQ(image.Open(path), 0);
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = image.GetRow(y);
        ASSERT_NE(row, nullptr);
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t s = 0; s < c.samples; ++s) {
                // An 8-bit sample fills just the first byte of v, the low one on a little-endian
                // machine, and the zero start supplies the other.
                std::uint16_t v = 0;
                std::memcpy(&v, row + x * bpp + s * (c.bits / 8), c.bits / 8);
                ASSERT_EQ(v, TestSample(x, y, s, c.bits)) << x << "," << y << "," << s;
            }
    }

    // tiffinfo as an outside peer.
    const std::string info = RunTool("tiffinfo " + path.string() + " 2>&1");
    EXPECT_NE(info.find("Image Width: 13 Image Length: 9"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bits)), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: " + std::to_string(c.samples)), std::string::npos) << info;
    EXPECT_NE(info.find("ICC Profile: <present>, " + std::to_string(profile.size()) + " bytes"), std::string::npos)
        << info;
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffSaveFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) {
                             return "format" + std::to_string(info.param.format) + "_" +
                                    std::to_string(info.param.channels);
                         });

std::array<std::uint8_t, 4> FirstPixel(const std::filesystem::path& path, int bytes)
{
    CTiffImage image;
    // Four zeroed bytes have room for the largest pixel used here. The checks are EXPECT because
    // GoogleTest's ASSERT macros work only in functions returning void.
    std::array<std::uint8_t, 4> px{};
    EXPECT_EQ(image.Open(path), 0);
    EXPECT_EQ(image.GetPixel(0, 0, px.data()), 0);
    (void)bytes;
    return px;
}

TEST_F(TiffSave, ReversedFormatsWriteFileOrder)
{
    const std::uint8_t bgr[3] = {10, 20, 30};
    CTiffSave save;
    // A stride of 0 means that rows are packed without padding.
    ASSERT_TRUE(save.SetImage(bgr, 1, 1, 0, 2));
    ASSERT_TRUE(save.WriteFile(TestDir() / "bgr.tif"));
    auto px = FirstPixel(TestDir() / "bgr.tif", 3);
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[1], 20);
    EXPECT_EQ(px[2], 10);

    const std::uint8_t kymc[4] = {'K', 'Y', 'M', 'C'};
    // The same object is used again, so a new image replaces both the pixels and the format of the
    // previous one.
    ASSERT_TRUE(save.SetImage(kymc, 1, 1, 0, 5));
    ASSERT_TRUE(save.WriteFile(TestDir() / "kymc.tif"));
    px = FirstPixel(TestDir() / "kymc.tif", 4);
    EXPECT_EQ(std::string(px.begin(), px.end()), "CMYK");
}

TEST_F(TiffSave, StridesAndFormatsAreChecked)
{
    std::vector<std::uint8_t> pixels(100, 0);
    CTiffSave save;
    EXPECT_FALSE(save.SetImage(pixels.data(), 4, 2, 11, 1)); // 4 x 3 = 12 > 11
    EXPECT_EQ(save.pixels, pixels.data()); // the image stays set
    EXPECT_FALSE(save.WriteFile(TestDir() / "short.tif")); // but is never read past its rows
    EXPECT_TRUE(save.SetImage(pixels.data(), 4, 2, 0, 1));
    // The stride is worked out from the format: 4 pixels of 3 bytes are 12, and format 6 below has
    // 4 samples of 2 bytes, so 4 x 8 = 32.
    EXPECT_EQ(save.stride, 12u);
    EXPECT_TRUE(save.SetImage(pixels.data(), 4, 2, 0, 6));
    EXPECT_EQ(save.stride, 32u);

    EXPECT_TRUE(save.SetChannelImage(pixels.data(), 2, 2, 0, 6, 8));
    // An unsupported depth of 12 bits leaves the earlier image as it was, null pointer and all,
    // unlike the short stride above, where the new image stays set.
    EXPECT_FALSE(save.SetChannelImage(nullptr, 2, 2, 0, 6, 12));
    EXPECT_EQ(save.pixels, pixels.data());
    EXPECT_EQ(save.samplesPerPixel, 6);

    // Formats run from 1 to 9. Values just outside are refused and the current format remains 8,
    // as chosen by the 8-bit channel image.
    EXPECT_FALSE(save.SetPixelFormat(0, 0, 0));
    EXPECT_FALSE(save.SetPixelFormat(10, 0, 0));
    EXPECT_EQ(save.pixelFormat, 8);
}

// SetResolution is deliberately not called, so the values read back are the ones CTiffSave starts
// with.
TEST_F(TiffSave, DefaultResolutionIsOnePerInch)
{
    const std::uint8_t rgb[3] = {1, 2, 3};
    CTiffSave save;
    ASSERT_TRUE(save.SetImage(rgb, 1, 1, 0, 1));
    ASSERT_TRUE(save.WriteFile(TestDir() / "res.tif"));
    CTiffImage image;
    ASSERT_EQ(image.Open(TestDir() / "res.tif"), 0);
    EXPECT_EQ(image.resolutionUnit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(image.xResolution, 1.0f);
    EXPECT_FLOAT_EQ(image.yResolution, 1.0f);
}

TEST_F(TiffSave, NothingSetOrZeroDenominatorFails)
{
    CTiffSave save;
    EXPECT_FALSE(save.WriteFile(TestDir() / "none.tif"));
    EXPECT_FALSE(std::filesystem::exists(TestDir() / "none.tif"));
    const std::uint8_t rgb[3] = {1, 2, 3};
    ASSERT_TRUE(save.SetImage(rgb, 1, 1, 0, 1));
    // The horizontal denominator is zero, so the resolution has no value; the save must fail with
    // a message and without leaving a file.
    save.SetResolution(2, 300, 0, 300, 1);
    EXPECT_FALSE(save.WriteFile(TestDir() / "zero.tif"));
    EXPECT_FALSE(save.GetLastMessage().empty());
    EXPECT_FALSE(std::filesystem::exists(TestDir() / "zero.tif"));
    // A valid resolution is put back first, so that the missing folder is the only reason left to
    // fail.
    save.SetResolution(2, 300, 1, 300, 1);
    EXPECT_FALSE(save.WriteFile(TestDir() / "missing-folder" / "x.tif"));
}

// Progress callback: returning true carries on and false cancels the save. The last argument is
// the value handed to SetProgressCallback, here the first row that is not allowed.
bool StopAt(std::int32_t row, std::int32_t, std::intptr_t stopRow) { return row < stopRow; }

TEST_F(TiffSave, CancelledOrFailedSaveKeepsTheOldFile)
{
    // A folder of its own lets the test count files without meeting those of other tests.
    const auto dir = TestDir() / "replace";
    std::filesystem::create_directories(dir);
    const auto path = dir / "image.tif";
    std::vector<std::uint8_t> pixels(8 * 8 * 3, 77);
    CTiffSave save;
    ASSERT_TRUE(save.SetImage(pixels.data(), 8, 8, 0, 1));
    ASSERT_TRUE(save.WriteFile(path));
    ::chmod(path.c_str(), 0640);
    const auto before = ReadBytes(path);

    // The new content differs from the saved 77s, so even a partial overwrite would show in the
    // comparison.
    std::fill(pixels.begin(), pixels.end(), 9);
    // Stop 0 cancels at the first report, while stop 5 lets rows below 5 pass and so cancels
    // partway through the 8 rows.
    for (std::intptr_t stop : {0, 5}) {
        save.SetProgressCallback(StopAt, stop);
        EXPECT_FALSE(save.WriteFile(path));
        EXPECT_EQ(ReadBytes(path), before);
    }
    // Nothing half-written is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1);

    // The limit of 100 lies beyond the 8 rows, so this save runs to its end with the callback
    // still in place.
    save.SetProgressCallback(StopAt, 100);
    ASSERT_TRUE(save.WriteFile(path));
    EXPECT_NE(ReadBytes(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Replacing the content must keep the permissions set earlier. The mask removes the file type
    // bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
