/*
 * Prints CMYK TIFF pages and RGB pictures as jobs to a capture file, the virtual printer and
 * queues of a local test print server, then reads back what arrived and compares it with the
 * source. A job takes its destination in ShowPrintDialog, then goes through StartDocument, a page
 * load, PrintPage and EndDocument; several pages repeat the middle two steps. The fixtures point
 * TMPDIR at a folder of their own and collect message ids through a static hook, so a test can
 * tell that a job left no temporary file behind and what it reported. Pixel checks of PostScript
 * need Ghostscript, and the queue tests need the server; without them the tests skip.
 */
#include "input/imageformats/DibSection.h"
#include "input/imageformats/TiffMessages.h"
#include "printer/print/PrintImage.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestCupsd.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

using quarel::test::RenderPostScript;
using quarel::test::TestCupsd;
using quarel::test::WaitForFileSize;

// A CMYK page of 6 x 4 patches of 24 pixels at 72 dpi (one pixel a point).
struct CmykPage
{
    // The picture is 144 x 96 pixels, which at 72 dpi is also 144 x 96 points; the expected
    // positions on the page rest on that.
    static constexpr int kColumns = 6, kRows = 4, kSide = 24;
    // Patch 1 is {11, 47, 89, 5} and patch 23 wraps to {253, 57, 255, 115}. The factor 11 is odd,
    // so no two of the 24 patches share a first ink value, and a swapped or shifted patch shows up
    // in the comparison.
    std::array<std::uint8_t, 4> Value(int patch) const
    {
        return {std::uint8_t(patch * 11 % 256), std::uint8_t(patch * 47 % 256), std::uint8_t(patch * 89 % 256),
                std::uint8_t(patch * 5 % 256)};
    }
    // The seed shifts the patch numbers: with seed 1 the first patch gets Value(1), so pages of
    // one job can differ. ExpectPatchesRendered compares against Value(p) without a seed, so it
    // fits pages written with seed 0.
    std::filesystem::path Write(const std::filesystem::path& path, int seed = 0) const
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kColumns * kSide);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows * kSide);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<std::uint8_t> row(kColumns * kSide * 4);
        for (int y = 0; y < kRows * kSide; ++y) {
            for (int x = 0; x < kColumns * kSide; ++x) {
                // Integer division turns the pixel into a patch number, row by row: pixel (30, 50)
                // lies in column 1 of row 2, which is patch 2 * 6 + 1 = 13.
                const auto v = Value((y / kSide) * kColumns + x / kSide + seed);
                std::copy(v.begin(), v.end(), row.begin() + x * 4);
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFClose(tif);
        return path;
    }
};

// Renders a captured or spooled PostScript page and checks every patch
// centre. The page is A4 (595 x 842 pt) with the picture centred.
void ExpectPatchesRendered(const std::filesystem::path& ps, const CmykPage& page)
{
    // The render goes next to the PostScript file, so that folder must be writable. The ASSERT
    // lines below leave this helper only; the calling test goes on after a failure here.
    const auto out = ps.parent_path() / (ps.stem().string() + "-render.tif");
    std::string log;
    // At 72 dpi one rendered pixel is one point, so positions in points serve directly as row and
    // column indices. The four-ink output keeps the CMYK values comparable without a colour
    // conversion.
    ASSERT_TRUE(RenderPostScript(ps, "tiff32nc", 72, out, &log)) << log;
    const auto rendered = quarel::test::ReadTiffRows(out);
    ASSERT_TRUE(rendered.ok);
    ASSERT_EQ(rendered.width, 595u);
    ASSERT_EQ(rendered.height, 842u);
    const auto& rows = rendered.rows;
    // The exact A4 size in points is used here, not the rounded pixel size: left is (595.28 - 144)
    // / 2 = 225.64 and top is (841.89 - 96) / 2 = 372.945.
    const double left = (595.28 - CmykPage::kColumns * CmykPage::kSide) / 2;
    const double top = (841.89 - CmykPage::kRows * CmykPage::kSide) / 2;
    for (int p = 0; p < CmykPage::kColumns * CmykPage::kRows; ++p) {
        // Samples the middle of the patch, 12 pixels from its edges, so the fractional origin
        // cannot move the sample into a neighbour. Patch 7 is column 1, row 1: x = int(225.64 +
        // 36) = 261 and y = int(372.945 + 36) = 408.
        const int x = int(left + (p % CmykPage::kColumns + 0.5) * CmykPage::kSide);
        const int y = int(top + (p / CmykPage::kColumns + 0.5) * CmykPage::kSide);
        const auto v = page.Value(p);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rows[std::size_t(y)][std::size_t(x) * 4 + k], v[std::size_t(k)], 1) << "patch " << p;
    }
}

// Base fixture for jobs that need no print server. It changes process-wide state, the TMPDIR
// variable and the static hooks of CPrintImage, so SetUp and TearDown must stay paired.
class PrintImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = quarel::test::MakeTempDir("print-image");
        // Temporary files of the job go here, so the test sees every one.
        std::filesystem::create_directories(m_dir / "tmp");
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // from getenv. The separate flag tells an unset variable from an empty one, so TearDown
        // can restore either.
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        m_hadTmp = old != nullptr;
        ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
        // The hook captures this fixture and must not outlive it, which is why TearDown clears it
        // first.
        CPrintImage::SetMessageHook([this](int id) { m_messages.push_back(id); });
        CPrintImage::SetDialogHook(nullptr);
    }
    void TearDown() override
    {
        CPrintImage::SetMessageHook(nullptr);
        if (m_hadTmp)
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // This throws if the tmp folder itself is gone, so a test must not remove it.
    bool TempFolderEmpty() const { return std::filesystem::is_empty(m_dir / "tmp"); }

    std::filesystem::path m_dir;
    std::vector<int> m_messages;
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

TEST_F(PrintImage, CaptureOnlyWritesTheWholePage)
{
    TiffMessageGuard quiet;
    CmykPage page;
    const auto tiff = page.Write(m_dir / "page.tif");
    CPrintCMYKImage job;
    job.SetName("Target page");
    job.SetCaptureFile((m_dir / "capture.ps").string(), true);
    PrintSetup setup;
    setup.destination = kVirtualPrinterName;
    setup.paperWidthMm = 210;
    setup.paperHeightMm = 297;
    ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
    ASSERT_TRUE(job.StartDocument());
    ASSERT_TRUE(job.LoadTiffFile(tiff.string()));
    EXPECT_FALSE(TempFolderEmpty()); // the page's PostScript
    ASSERT_TRUE(job.PrintPage()) << job.LastError();
    ASSERT_TRUE(job.EndDocument(false));
    EXPECT_TRUE(TempFolderEmpty());
    const std::string text = quarel::test::ReadWholeFile(m_dir / "capture.ps");
    // rfind with position 0 can match only at the start, so this tests that the file begins with
    // the header line.
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    EXPECT_NE(text.find("%%Title: Target page\n"), std::string::npos);
    EXPECT_NE(text.find("showpage\n%%EOF\n"), std::string::npos);
    EXPECT_TRUE(m_messages.empty());
    // The skip returns from the test, so it stands after the checks on the text: those run with or
    // without Ghostscript.
    if (!quarel::test::HaveTool("gs"))
        GTEST_SKIP() << "Ghostscript (gs) is not installed: the page's pixels were not checked";
    ExpectPatchesRendered(m_dir / "capture.ps", page);
}

TEST_F(PrintImage, NamesAndRefusedPages)
{
    CPrintImage job;
    // A name is cut to 258 bytes; 300 letters come back as 258.
    job.SetName(std::string(300, 'n'));
    EXPECT_EQ(job.GetName().size(), 258u);
    // Built in two steps: GCC 12 reports a false out-of-bounds copy for
    // std::string(n, c) + "..." at -O1.
    std::string cutInsideALetter(257, 'n');
    // The last letter takes two bytes in UTF-8, making 259 in all. A plain cut at 258 would leave
    // half of it, so the expected name drops the whole letter and ends at 257 bytes.
    cutInsideALetter += "\xC3\xA9";
    job.SetName(cutInsideALetter);
    EXPECT_EQ(job.GetName(), std::string(257, 'n'));
    // A page count of 0 gives the range 0 to 0. The -1 start values show that GetPageRange writes
    // both numbers.
    job.SetPageCount(0);
    int first = -1, last = -1;
    job.GetPageRange(&first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    // With no destination in the setup and no dialog hook to supply one, the call returns 0.
    PrintSetup none;
    EXPECT_EQ(job.ShowPrintDialog(&none), 0);
    // The hook stands in for the dialog: it is offered the range 1 to 3 and changes the first page
    // and the destination. The checks after the call show the changed range in the job and the
    // destination copied back into the caller's setup.
    CPrintImage::SetDialogHook([](PrintDialogRequest& r) {
        EXPECT_EQ(r.firstPage, 1);
        EXPECT_EQ(r.lastPage, 3);
        r.firstPage = 2;
        r.setup.destination = kVirtualPrinterName;
        return 1;
    });
    job.SetPageCount(3);
    EXPECT_EQ(job.ShowPrintDialog(&none), 1);
    job.GetPageRange(&first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(none.destination, kVirtualPrinterName);
    // The setup still holds the destination from the call before, yet the hook is asked again and
    // its -1 is handed through as the result.
    CPrintImage::SetDialogHook([](PrintDialogRequest&) { return -1; });
    EXPECT_EQ(job.ShowPrintDialog(&none), -1);
    CPrintImage::SetDialogHook(nullptr);

    // A TIFF that is not CMYK leaves no PostScript behind.
    TiffMessageGuard quiet;
    const auto rgb = m_dir / "rgb.tif";
    ASSERT_TRUE(quarel::test::WriteSmallRgbTiff(rgb, 4, 4));
    CPrintCMYKImage cmyk;
    EXPECT_FALSE(cmyk.LoadTiffFile(rgb.string()));
    EXPECT_FALSE(cmyk.LoadTiffFile((m_dir / "missing.tif").string()));
    EXPECT_TRUE(cmyk.PostScriptPath().empty());
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(PrintImage, VirtualPrinterKeepsTheSheets)
{
    TiffMessageGuard quiet;
    CmykPage page;
    VirtualPrinterOptions options;
    options.jobFolder = (m_dir / "sheets").string();
    CPrintImage::SetVirtualPrinterOptions(options);
    CPrintCMYKImage job;
    PrintSetup setup;
    setup.destination = kVirtualPrinterName;
    job.SetPageCount(2);
    ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
    ASSERT_TRUE(job.StartDocument()) << job.LastError();
    for (int p = 0; p < 2; ++p) {
        // The page number is the seed, so the two sheets carry different pictures.
        ASSERT_TRUE(job.LoadTiffFile(page.Write(m_dir / ("v" + std::to_string(p) + ".tif"), p).string()));
        ASSERT_TRUE(job.PrintPage()) << job.LastError();
    }
    ASSERT_TRUE(job.EndDocument(false));
    std::string why;
    auto sheets = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(sheets) << why;
    EXPECT_EQ(sheets->GetPageCount(), 2);
    double w, h;
    // The page size and placement are in millimetres: 144 points are 50.8 mm, so the left edge on
    // a 210 mm sheet is expected at (210 - 50.8) / 2 = 79.6.
    sheets->GetPageSize(w, h);
    EXPECT_EQ(w, 210);
    // Centred on the paper: the picture is 144 x 96 pt.
    EXPECT_NEAR(sheets->GetPage(0).placement.left, (210 - 144 * 25.4 / 72) / 2, 1e-6);
    EXPECT_TRUE(TempFolderEmpty());
}

class PrintImageCups : public PrintImage
{
protected:
    void SetUp() override
    {
        // The server's folder lies outside the job's temporary folder.
        std::string why;
        // The chain stops at the first step that fails, and why then goes into the skip message.
        const bool running = m_cupsd.Start(&why) && m_cupsd.AddFileQueue("raw", &m_output, &why) &&
                             m_cupsd.AddPostScriptFileQueue("psfile", &m_psOutput, &why) &&
                             m_cupsd.AddRasterOnlyQueue("rasteronly", &why);
        // Passing null puts libcups back on its default server, dropping a name set earlier in the
        // process.
        cupsSetServer(nullptr);
        // The base SetUp runs even if the server did not start. TearDown runs after a skip too,
        // and it restores TMPDIR from what the base SetUp saved; without that it would unset the
        // variable.
        PrintImage::SetUp();
        if (!running)
            GTEST_SKIP() << "no test print server: " << why;
    }
    void TearDown() override
    {
        m_cupsd.Stop();
        cupsSetServer(nullptr);
        PrintImage::TearDown();
    }

    // Waits (bounded) until the queue has no job left, then reads its file.
    static std::string SpooledDocument(const std::string& queue, const std::filesystem::path& output)
    {
        // A first byte does not mean the file is complete, so the loop then waits for the queue to
        // run empty. No file reaches the size ~0ull, so that call serves as a short pause, with
        // 500 rounds at most.
        WaitForFileSize(output, 1);
        for (int i = 0; i < 500 && CountActiveCupsJobs(queue) > 0; ++i)
            WaitForFileSize(output, ~0ull, 20);
        return quarel::test::ReadWholeFile(output);
    }
    // Job files the scheduler still holds (a cancelled job leaves none).
    std::vector<std::string> SpoolFiles() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // CUPS names a job's documents with a leading d and its control files with a leading c, so
        // only documents are listed. The error code overload gives an empty list instead of an
        // exception when the folder cannot be opened.
        for (const auto& entry : std::filesystem::directory_iterator(m_cupsd.Root() / "spool", ec))
            if (entry.is_regular_file() && entry.path().filename().string().rfind('d', 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }

    TestCupsd m_cupsd;
    std::filesystem::path m_output;   // of the raw queue
    std::filesystem::path m_psOutput; // of the PostScript queue on a file: device
};

TEST_F(PrintImageCups, CmykPageThroughQueuesThatTakePostScript)
{
    TiffMessageGuard quiet;
    CmykPage page;
    const auto tiff = page.Write(m_dir / "page.tif");
    const struct
    {
        const char* queue;
        std::filesystem::path output;
    } queues[] = {{"raw", m_output}, {"psfile", m_psOutput}};
    for (const auto& q : queues) {
        SCOPED_TRACE(q.queue);
        CPrintCMYKImage job;
        job.SetName("Target (Page 1)");
        PrintSetup setup;
        setup.destination = q.queue;
        setup.paperWidthMm = 210;
        setup.paperHeightMm = 297;
        ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
        ASSERT_TRUE(job.StartDocument()) << job.LastError();
        ASSERT_TRUE(job.LoadTiffFile(tiff.string()));
        ASSERT_TRUE(job.PrintPage()) << job.LastError();
        ASSERT_TRUE(job.EndDocument(false));
        EXPECT_FALSE(job.HasError()) << job.LastError();
        const std::string text = SpooledDocument(q.queue, q.output);
        EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\n", 0), 0u);
        EXPECT_NE(text.find("showpage\n%%EOF\n"), std::string::npos);
        EXPECT_TRUE(TempFolderEmpty());
        // No skip inside the loop: it would return before the second queue was tested. The skip
        // follows once both queues have had their text checked.
        if (quarel::test::HaveTool("gs"))
            ExpectPatchesRendered(q.output, page);
    }
    if (!quarel::test::HaveTool("gs"))
        GTEST_SKIP() << "Ghostscript (gs) is not installed: the pages' pixels were not checked";
}

// The raster page the raw queue received, row by row.
struct SpooledRaster
{
    cups_page_header2_t header {};
    std::vector<std::vector<std::uint8_t>> rows;
};

// Returns true only if the header and every row could be read. A short row stops the loop, and the
// rows read so far stay in out. Other pixel sizes than 24 bits are refused because the caller
// indexes three bytes per pixel.
bool ReadSpooledRaster(const std::filesystem::path& path, SpooledRaster* out)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    bool ok = raster && cupsRasterReadHeader2(raster, &out->header) && out->header.cupsBitsPerPixel == 24;
    for (std::uint32_t y = 0; ok && y < out->header.cupsHeight; ++y) {
        std::vector<std::uint8_t> line(out->header.cupsBytesPerLine);
        ok = cupsRasterReadPixels(raster, line.data(), out->header.cupsBytesPerLine) == out->header.cupsBytesPerLine;
        out->rows.push_back(std::move(line));
    }
    // Closing the raster stream does not close the descriptor, so both are closed, the descriptor
    // also when the stream could not be opened.
    if (raster)
        cupsRasterClose(raster);
    ::close(fd);
    return ok;
}

TEST_F(PrintImageCups, RgbPictureAtItsSizeCentred)
{
    // 4 x 2 blocks of 10 pixels, each block its own colour.
    constexpr int kW = 40, kH = 20;
    // Block (3, 1) is {180, 110, 119}. Red stays at 180 or below, so no block is white and the
    // search for non-white pixels below finds the whole picture.
    auto colour = [](int bx, int by) {
        return std::array<std::uint8_t, 3> {std::uint8_t(30 + bx * 50), std::uint8_t(200 - by * 90),
                                            std::uint8_t(17 * (bx + 4 * by))};
    };
    CDibSection dib;
    ASSERT_TRUE(dib.Create24(kW, kH));
    auto* bits = static_cast<std::uint8_t*>(dib.GetBits());
    for (int y = 0; y < kH; ++y) {
        // Bottom-up rows of BGR.
        std::uint8_t* row = bits + std::size_t(kH - 1 - y) * std::size_t(dib.GetStride());
        for (int x = 0; x < kW; ++x) {
            const auto c = colour(x / 10, y / 10);
            row[x * 3] = c[2];
            row[x * 3 + 1] = c[1];
            row[x * 3 + 2] = c[0];
        }
    }
    CPrintRGBImage job;
    job.SetName("RGB target");
    PrintSetup setup;
    setup.destination = "raw";
    setup.paperWidthMm = 120;
    setup.paperHeightMm = 70;
    setup.dpi = 600;
    ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
    ASSERT_TRUE(job.StartDocument()) << job.LastError();
    ASSERT_TRUE(job.SetImage(&dib, 100, 50));
    ASSERT_TRUE(job.PrintPage()) << job.LastError();
    ASSERT_TRUE(job.EndDocument(false));
    EXPECT_FALSE(job.HasError()) << job.LastError();
    // Called for its wait only: the raster file must be complete before it is opened.
    SpooledDocument("raw", m_output);

    SpooledRaster page;
    ASSERT_TRUE(ReadSpooledRaster(m_output, &page));
    EXPECT_EQ(page.header.HWResolution[0], 600u);
    EXPECT_EQ(page.header.HWResolution[1], 600u);
    // 120 x 70 mm at 600 dpi; the picture 100 x 50 mm is 2362 x 1181 px.
    ASSERT_EQ(page.header.cupsWidth, 2834u);
    // Fractions of a pixel are dropped: 70 mm at 600 dpi is 1653.54 and gives 1653 rows, as 120 mm
    // is 2834.65 and gives 2834 columns.
    ASSERT_EQ(page.header.cupsHeight, 1653u);
    std::uint32_t minX = ~0u, minY = ~0u, maxX = 0, maxY = 0;
    for (std::uint32_t y = 0; y < page.header.cupsHeight; ++y)
        for (std::uint32_t x = 0; x < page.header.cupsWidth; ++x) {
            const std::uint8_t* p = &page.rows[y][x * 3];
            // The AND of the three bytes is 0xFF only when all are 255, so any pixel that is not
            // pure white widens the box.
            if ((p[0] & p[1] & p[2]) != 0xFF) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    EXPECT_EQ(maxX - minX + 1, 2362u);
    EXPECT_EQ(maxY - minY + 1, 1181u);
    // Both margins come to 236 pixels: 472 left over in each direction, halved.
    EXPECT_EQ(minX, (2834u - 2362u) / 2);
    EXPECT_EQ(minY, (1653u - 1181u) / 2);
    // Every block reaches the printer with its values unchanged.
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            // Maps a block's centre in source pixels to the enlarged picture: for column 1, 15 *
            // 2362 / 40 = 885. A block is about 590 pixels wide there, so rounding at its edges
            // does not matter.
            const std::uint32_t x = minX + std::uint32_t((bx * 10 + 5) * 2362 / kW);
            const std::uint32_t y = minY + std::uint32_t((by * 10 + 5) * 1181 / kH);
            const auto c = colour(bx, by);
            const std::uint8_t* p = &page.rows[y][x * 3];
            EXPECT_EQ((std::array<std::uint8_t, 3> {p[0], p[1], p[2]}), c) << "block " << bx << "," << by;
        }
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(PrintImageCups, NoPostScriptGivesTheMessage)
{
    TiffMessageGuard quiet;
    CmykPage page;
    CPrintCMYKImage job;
    PrintSetup setup;
    // This queue takes no PostScript. StartDocument still succeeds; the refusal comes at
    // PrintPage, with one message for the job and not one for each page.
    setup.destination = "rasteronly";
    ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
    ASSERT_TRUE(job.StartDocument()) << job.LastError();
    ASSERT_TRUE(job.LoadTiffFile(page.Write(m_dir / "page.tif").string()));
    EXPECT_FALSE(job.PrintPage());
    EXPECT_EQ(m_messages, std::vector<int> {kIdsCmykNeedsPostScript});
    EXPECT_FALSE(job.PrintPage()); // later pages do nothing
    EXPECT_EQ(m_messages.size(), 1u);
    job.EndDocument(false);
    EXPECT_EQ(CountActiveCupsJobs("rasteronly"), 0);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(PrintImageCups, CancelMidJobLeavesNothing)
{
    TiffMessageGuard quiet;
    CmykPage page;
    // Declared before the job, so it is destroyed after it; the job is given only a pointer to the
    // flag.
    std::atomic<bool> cancel {false};
    CPrintCMYKImage job;
    job.SetCancelFlag(&cancel);
    job.SetPageCount(3);
    PrintSetup setup;
    setup.destination = "raw";
    ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
    ASSERT_TRUE(job.StartDocument());
    ASSERT_TRUE(job.LoadTiffFile(page.Write(m_dir / "p1.tif").string()));
    ASSERT_TRUE(job.PrintPage());
    ASSERT_TRUE(job.LoadTiffFile(page.Write(m_dir / "p2.tif", 1).string()));
    // Set after the second page is loaded, so the cancel meets a job with one page sent, a second
    // waiting as a temporary file and a third never supplied. PrintPage must then fail, and
    // EndDocument(true) must clear away all of it.
    cancel = true;
    EXPECT_FALSE(job.PrintPage());
    job.EndDocument(true);
    EXPECT_EQ(CountActiveCupsJobs("raw"), 0);
    EXPECT_TRUE(TempFolderEmpty());
    // The scheduler let go of the job's documents too.
    for (int i = 0; i < 250 && !SpoolFiles().empty(); ++i)
        WaitForFileSize(m_output, ~0ull, 20);
    // Comparing with an empty list instead of testing empty() makes a failure print the names of
    // the files left over.
    EXPECT_EQ(SpoolFiles(), std::vector<std::string> {});
    // The raw queue's output may be missing or empty, but must hold no data. The error code keeps
    // a missing file from throwing.
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(m_output, ec) && std::filesystem::file_size(m_output, ec) > 0);
}

} // namespace
