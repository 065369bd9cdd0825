// The gamut page's pictures compiled into the program: the mode and reset
// button faces and the picture of the a*b* plane ("TX_IMAGE" 143), read
// back through libtiff as the oracle.

#include "core/wx/ResourceModule.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>

#include <fstream>

const ResourceModule& QuarelSolidscopeResources();

namespace {

TEST(GamutPictures, ButtonFacesUpAndPressed)
{
    SetResourceModule(&QuarelSolidscopeResources(), "en");
    // Zoom, pan, rotate, reset: up and pressed faces differ.
    const int pairs[][2] = {{149, 155}, {150, 156}, {151, 152}, {162, 161}};
    for (const auto& pair : pairs) {
        const wxImage up = LoadBitmapResource(pair[0]).ConvertToImage();
        const wxImage pressed = LoadBitmapResource(pair[1]).ConvertToImage();
        ASSERT_TRUE(up.IsOk()) << pair[0];
        ASSERT_TRUE(pressed.IsOk()) << pair[1];
        EXPECT_EQ(up.GetSize(), wxSize(28, 28)) << pair[0];
        EXPECT_EQ(pressed.GetSize(), wxSize(28, 28)) << pair[1];
        // A black symbol on the face; the pressed face is the darker one.
        int black = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 28; ++x)
                black += up.GetRed(x, y) < 40 && up.GetGreen(x, y) < 40 && up.GetBlue(x, y) < 40;
        EXPECT_GT(black, 40) << pair[0];
        EXPECT_GT(up.GetRed(3, 24), pressed.GetRed(3, 24)) << pair[0];
    }
}

TEST(GamutPictures, PlanePictureIsAnAssociatedAlphaTiff)
{
    SetResourceModule(&QuarelSolidscopeResources(), "en");
    const ResourceBlock* block = FindResourceBlock("TX_IMAGE", 143);
    ASSERT_NE(block, nullptr);
    ASSERT_GT(block->size, 8u);
    // Big-endian.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->data), 4), std::string("MM\0*", 4));
    const auto path = quarel::test::OutputDir() / "tx-image-143.tif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block->data), std::streamsize(block->size));

    // "c": the strips as stored, not chopped up for reading.
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    ASSERT_NE(tif, nullptr);
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra));
    EXPECT_TRUE(TIFFIsBigEndian(tif));
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 512u);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    ASSERT_EQ(extraCount, 1);
    EXPECT_EQ(extra[0], EXTRASAMPLE_ASSOCALPHA);
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    EXPECT_EQ(TIFFRawStripSize(tif, 0), tmsize_t(512 * 512 * 4));
    TIFFClose(tif);

    const auto picture = quarel::test::ReadTiffRows(path);
    ASSERT_TRUE(picture.ok);
    auto at = [&](int x, int y, int c) { return int(picture.rows[std::size_t(y)][std::size_t(x * 4 + c)]); };
    // Transparent corners, an opaque disc; premultiplied colours never
    // exceed their alpha.
    for (int corner : {0, 511}) {
        EXPECT_EQ(at(corner, 0, 3), 0);
        EXPECT_EQ(at(corner, 511, 3), 0);
    }
    EXPECT_EQ(at(256, 256, 3), 255);
    EXPECT_EQ(at(256, 2, 3), 255);
    EXPECT_EQ(at(2, 256, 3), 255);
    for (int y = 0; y < 512; y += 3)
        for (int x = 0; x < 512; x += 3)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(at(x, y, c), at(x, y, 3)) << x << "," << y;
    // Dark hues: reddish toward +a (right), yellowish toward +b (top),
    // greenish toward -a, bluish toward -b.
    auto sum = [&](int x, int y) { return at(x, y, 0) + at(x, y, 1) + at(x, y, 2); };
    EXPECT_LT(sum(480, 300), 3 * 180);
    EXPECT_GT(at(480, 300, 0), at(480, 300, 1));
    EXPECT_GT(at(300, 30, 0), at(300, 30, 2));
    EXPECT_GT(at(300, 30, 1), at(300, 30, 2));
    EXPECT_GT(at(30, 200, 1), at(30, 200, 0));
    EXPECT_GT(at(220, 490, 2), at(220, 490, 0));
    // The axes cross at the centre; the labels sit by their axes' ends.
    EXPECT_GT(sum(256, 100), 600);
    EXPECT_GT(sum(100, 256), 600);
    auto white = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += sum(x, y) > 700;
        return n;
    };
    EXPECT_GT(white(262, 20, 330, 60), 50);  // "+b" right of the b* axis at the top
    EXPECT_GT(white(436, 210, 500, 250), 50); // "+a" above the a* axis at the right
    EXPECT_EQ(white(180, 20, 250, 60), 0);
    EXPECT_EQ(white(436, 262, 500, 300), 0);
}

} // namespace
