/*
 * Has CTiffImage turn CMYK TIFF files into PostScript and checks the result both as text and as
 * rendered pixels. CmykTiff makes the input, WriteFragment collects the return code and the text
 * through a temporary file, and Line picks single definitions out of that text. The tests cover
 * the fitted print size, the exact layout of the text, refused calls that must leave the file
 * empty, and a Ghostscript round trip. The output is a fragment for a page that the caller sets
 * up, so the last test adds the header, page size and showpage itself.
 */
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"
#include "tests/input/imageformats/TiffTestFiles.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using quarel::test::HaveTool;
using quarel::test::RenderPostScript;

struct Written
{
    // Starts at a value that is none of the codes expected below (0, 4 and 21).
    int rc = -1;
    std::string text;
};

Written WriteFragment(CTiffImage& image, double pageW, double pageH, std::uint8_t first = 1,
                      const PostScriptFormat* format = nullptr)
{
    Written w;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    // The writer must leave the file open, because it is read back here and closed by the
    // unique_ptr.
    w.rc = image.WritePostScript(pageW, pageH, file.get(), format, first);
    // A stream must be flushed or repositioned between writing and reading, and without the rewind
    // the read would start at the end and find nothing.
    std::fflush(file.get());
    std::rewind(file.get());
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        w.text.append(buffer, n);
    return w;
}

// Photometric 5 is TIFF's separated colour, which with four samples means CMYK. One resolution
// serves both axes, so pixels are square and the tests can work out sizes from a single number.
std::filesystem::path CmykTiff(std::uint32_t w, std::uint32_t h, float resolution, const std::string& name)
{
    TiffLayout layout;
    layout.width = w;
    layout.height = h;
    layout.samples = 4;
    layout.photometric = 5;
    layout.xRes = layout.yRes = resolution;
    return WriteTestTiff(layout, name);
}

// Gives the text from the first match up to, but without, its newline. A missing entry gives an
// empty string, so a comparison fails with a readable message instead of throwing.
std::string Line(const std::string& text, const std::string& start)
{
    const auto at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

TEST(TiffPostScript, PrintSizeFitsThePage)
{
    TiffMessageGuard quiet;
    struct Case
    {
        std::uint32_t w, h;
        float resolution;
        std::uint16_t unit;
        const char* width;
        const char* height;
    };
    // The natural size is pixels divided by resolution, and one common factor then shrinks it to
    // fit 8 x 10.5 inches. For 400 x 2400 at 200 that is 2 x 12 inches; 10.5 / 12 = 0.875 gives
    // 1.75 x 10.5. The last row has 100 dots per centimetre, so 1000 pixels are 10 cm, or 3.93701
    // inches.
    const Case cases[] = {
        {2000, 1000, 200, 2, "8.00000", "4.00000"},  // wider than the page: shrunk
        {2000, 1000, 400, 2, "5.00000", "2.50000"},  // smaller: kept
        {720, 360, 300, 1, "8.00000", "4.00000"},    // no unit: 72 per inch, then fitted
        {400, 2400, 200, 2, "1.75000", "10.50000"},  // taller than the page
        {1000, 1000, 2540 / 25.4f, 3, "3.93701", "3.93701"}, // per centimetre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto path = CmykTiff(c.w, c.h, c.resolution, "fit.tif");
        // The unit is patched into the finished file, which has to happen before the image is
        // opened below.
        if (c.unit != 2) {
            auto bytes = ReadBytes(path);
            ASSERT_TRUE(PatchTag(bytes, TIFFTAG_RESOLUTIONUNIT, c.unit));
            WriteBytes(path, bytes);
        }
        CTiffImage image(path.c_str());
        ASSERT_TRUE(image.handle);
        const Written w = WriteFragment(image, 8.0, 10.5);
        ASSERT_EQ(w.rc, 0);
        EXPECT_EQ(Line(w.text, "/ImageWidth "), std::string("/ImageWidth   ") + c.width + "     def");
        EXPECT_EQ(Line(w.text, "/ImageHeight "), std::string("/ImageHeight   ") + c.height + "     def");
        // The pixel count is the unscaled one, even where the print size was shrunk.
        EXPECT_EQ(Line(w.text, "/ImagePixelWidth"), "/ImagePixelWidth  " + std::to_string(c.w) + "     def");
    }
}

TEST(TiffPostScript, TextAndLineBreaks)
{
    TiffMessageGuard quiet;
    auto path = CmykTiff(30, 2, 72, "breaks.tif");
    CTiffImage image(path.c_str());
    const Written w = WriteFragment(image, 8, 10);
    ASSERT_EQ(w.rc, 0);
    // Searching backwards from position 0 can match only there, so this tests how the text starts.
    // The four percent signs are literal, as no printf is involved.
    EXPECT_EQ(w.text.rfind("\n\n%%%%", 0), 0u);
    // Ending the page and writing the document header are left to whoever embeds the fragment.
    EXPECT_EQ(w.text.find("showpage"), std::string::npos);
    EXPECT_EQ(w.text.find("%!"), std::string::npos);
    // The 12 is the length of the marker with its two newlines, so the body begins at the first
    // hex digit.
    const auto data = w.text.find("BeginImage\n\n") + 12;
    const std::string body = w.text.substr(data);
    // 20 pixels of 8 digits, a break, the row's last 10 pixels, then the
    // second row's first 10 pixels before its break: the count runs on.
    EXPECT_EQ(body.find("\n "), 160u);
    EXPECT_EQ(body.find("\n ", 162), 162u + 160u);
    char first[8]; // room for any value the sample type holds
    std::snprintf(first, sizeof first, "%02X", TestSample(0, 0, 0, 8));
    EXPECT_EQ(body.substr(0, 2), first);
    EXPECT_NE(w.text.find("end % TheImageDict\n"), std::string::npos);
    EXPECT_NE(w.text.find("URx LLx sub ImageWidth  72 mul"), std::string::npos);
    EXPECT_EQ(w.text.find("% Save the TheImage dictionary"), std::string::npos);

    // With first set to 0 the text differs in small ways that are pinned here, down to the single
    // space before 72.
    const Written second = WriteFragment(image, 8, 10, 0);
    ASSERT_EQ(second.rc, 0);
    EXPECT_NE(second.text.find("URx LLx sub ImageWidth 72 mul"), std::string::npos);
    EXPECT_NE(second.text.find("} def\n\n\n% Save the TheImage dictionary\n\ncurrentdict end"), std::string::npos);
    // The comment line is 31 characters with its newline, one more character comes with it, and
    // the space missing before 72 takes one away.
    EXPECT_EQ(second.text.size(), w.text.size() + 31 + 1 - 1);
}

TEST(TiffPostScript, RefusalsWriteNothing)
{
    TiffMessageGuard quiet;
    auto path = CmykTiff(8, 8, 72, "refuse.tif");
    CTiffImage image(path.c_str());
    // A format is refused even when it asks for CMYK, which the image already has.
    PostScriptFormat same;
    same.colourSpace = kColourSpaceCmyk;
    const Written format = WriteFragment(image, 8, 10, 1, &same);
    EXPECT_EQ(format.rc, 21);
    EXPECT_TRUE(format.text.empty());
    // Called directly, because WriteFragment supplies a file of its own.
    EXPECT_EQ(image.WritePostScript(8, 10, nullptr, nullptr, 1), 21);

    TiffLayout tiled;
    tiled.samples = 4;
    tiled.photometric = 5;
    tiled.width = tiled.height = 32;
    tiled.tiled = true;
    auto tiledPath = WriteTestTiff(tiled, "tiled.tif");
    CTiffImage tiledImage(tiledPath.c_str());
    const Written t = WriteFragment(tiledImage, 8, 10);
    EXPECT_EQ(t.rc, 4);
    // An empty file shows that the refusal comes before the first byte is written.
    EXPECT_TRUE(t.text.empty());
}

// The fragment on a page of its own, as the print path sends it, rendered
// back: every pixel keeps its CMYK values.
TEST(TiffPostScript, GhostscriptRendersTheDeviceValues)
{
    if (!HaveTool("gs"))
        GTEST_SKIP() << "Ghostscript is not installed";
    TiffMessageGuard quiet;
    auto path = CmykTiff(40, 20, 10, "render.tif"); // 4 x 2 inches
    CTiffImage image(path.c_str());
    const Written w = WriteFragment(image, 8, 10);
    ASSERT_EQ(w.rc, 0);
    const auto ps = TestDir() / "render.ps";
    {
        // The inner block closes the stream, so the whole file is on disk before Ghostscript opens
        // it. The page of 576 x 720 points is the same 8 x 10 inches that was given to
        // WriteFragment.
        std::ofstream out(ps, std::ios::binary);
        out << "%!PS-Adobe-3.0\n<< /PageSize [576 720] >> setpagedevice\n" << w.text << "showpage\n";
    }
    const auto rendered = TestDir() / "render_out.tif";
    std::string log;
    // The tiff32nc device writes 32-bit CMYK, so the samples can be compared without a detour
    // through RGB. At 20 dots per inch the page is 160 x 200 pixels.
    ASSERT_TRUE(RenderPostScript(ps, "tiff32nc", 20, rendered, &log)) << log;
    const auto page = quarel::test::ReadTiffRows(rendered);
    ASSERT_TRUE(page.ok);
    ASSERT_EQ(page.width, 160u);
    ASSERT_EQ(page.height, 200u);
    const auto& rows = page.rows;
    // Centred: 80 x 40 device pixels from (40, 80); 2 x 2 per image pixel.
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 40; ++x)
            for (std::uint32_t s = 0; s < 4; ++s)
                ASSERT_NEAR(rows[80 + 2 * y + 1][(40 + 2 * x + 1) * 4 + s], TestSample(x, y, s, 8), 1)
                    << x << "," << y << "," << s;
}

} // namespace
