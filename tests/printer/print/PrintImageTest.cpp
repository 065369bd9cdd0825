#include "input/imageformats/TiffMessages.h"
#include "printer/print/PrintImage.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestCupsd.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>
#include <cups/cups.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>

namespace {

using quarel::test::RenderPostScript;
using quarel::test::TestCupsd;
using quarel::test::WaitForFileSize;

// A CMYK page of 6 x 4 patches of 24 pixels at 72 dpi (one pixel a point).
struct CmykPage
{
    static constexpr int kColumns = 6, kRows = 4, kSide = 24;
    std::array<std::uint8_t, 4> Value(int patch) const
    {
        return {std::uint8_t(patch * 11 % 256), std::uint8_t(patch * 47 % 256), std::uint8_t(patch * 89 % 256),
                std::uint8_t(patch * 5 % 256)};
    }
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
    const auto out = ps.parent_path() / (ps.stem().string() + "-render.tif");
    std::string log;
    ASSERT_TRUE(RenderPostScript(ps, "tiff32nc", 72, out, &log)) << log;
    const auto rendered = quarel::test::ReadTiffRows(out);
    ASSERT_TRUE(rendered.ok);
    ASSERT_EQ(rendered.width, 595u);
    ASSERT_EQ(rendered.height, 842u);
    const auto& rows = rendered.rows;
    const double left = (595.28 - CmykPage::kColumns * CmykPage::kSide) / 2;
    const double top = (841.89 - CmykPage::kRows * CmykPage::kSide) / 2;
    for (int p = 0; p < CmykPage::kColumns * CmykPage::kRows; ++p) {
        const int x = int(left + (p % CmykPage::kColumns + 0.5) * CmykPage::kSide);
        const int y = int(top + (p / CmykPage::kColumns + 0.5) * CmykPage::kSide);
        const auto v = page.Value(p);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rows[std::size_t(y)][std::size_t(x) * 4 + k], v[std::size_t(k)], 1) << "patch " << p;
    }
}

class PrintImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = quarel::test::MakeTempDir("print-image");
        // Temporary files of the job go here, so the test sees every one.
        std::filesystem::create_directories(m_dir / "tmp");
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        m_hadTmp = old != nullptr;
        ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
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
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    EXPECT_NE(text.find("%%Title: Target page\n"), std::string::npos);
    EXPECT_NE(text.find("showpage\n%%EOF\n"), std::string::npos);
    if (quarel::test::HaveTool("gs"))
        ExpectPatchesRendered(m_dir / "capture.ps", page);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(PrintImage, NamesAndRefusedPages)
{
    CPrintImage job;
    job.SetName(std::string(300, 'n'));
    EXPECT_EQ(job.GetName().size(), 258u);
    job.SetName(std::string(257, 'n') + "\xC3\xA9");
    EXPECT_EQ(job.GetName(), std::string(257, 'n'));
    job.SetPageCount(0);
    int first = -1, last = -1;
    job.GetPageRange(&first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    PrintSetup none;
    EXPECT_EQ(job.ShowPrintDialog(&none), 0);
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
        ASSERT_TRUE(job.LoadTiffFile(page.Write(m_dir / ("v" + std::to_string(p) + ".tif"), p).string()));
        ASSERT_TRUE(job.PrintPage()) << job.LastError();
    }
    ASSERT_TRUE(job.EndDocument(false));
    std::string why;
    auto sheets = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(sheets) << why;
    EXPECT_EQ(sheets->GetPageCount(), 2);
    double w, h;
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
        const bool running = m_cupsd.Start(&why) && m_cupsd.AddFileQueue("raw", &m_output, &why) &&
                             m_cupsd.AddRasterOnlyQueue("rasteronly", &why);
        cupsSetServer(nullptr);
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

    TestCupsd m_cupsd;
    std::filesystem::path m_output;
};

TEST_F(PrintImageCups, CmykPageThroughARawQueue)
{
    TiffMessageGuard quiet;
    CmykPage page;
    const auto tiff = page.Write(m_dir / "page.tif");
    CPrintCMYKImage job;
    job.SetName("Target (Page 1)");
    PrintSetup setup;
    setup.destination = "raw";
    setup.paperWidthMm = 210;
    setup.paperHeightMm = 297;
    ASSERT_EQ(job.ShowPrintDialog(&setup), 1);
    ASSERT_TRUE(job.StartDocument()) << job.LastError();
    ASSERT_TRUE(job.LoadTiffFile(tiff.string()));
    ASSERT_TRUE(job.PrintPage()) << job.LastError();
    ASSERT_TRUE(job.EndDocument(false));
    EXPECT_FALSE(job.HasError()) << job.LastError();
    ASSERT_TRUE(WaitForFileSize(m_output, 1000));
    // The spool holds the document once the queue is idle.
    for (int i = 0; i < 200 && CountActiveCupsJobs("raw") > 0; ++i)
        WaitForFileSize(m_output, ~0ull, 20);
    const std::string text = quarel::test::ReadWholeFile(m_output);
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    if (quarel::test::HaveTool("gs"))
        ExpectPatchesRendered(m_output, page);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(PrintImageCups, NoPostScriptGivesTheMessage)
{
    TiffMessageGuard quiet;
    CmykPage page;
    CPrintCMYKImage job;
    PrintSetup setup;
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
    cancel = true;
    EXPECT_FALSE(job.PrintPage());
    job.EndDocument(true);
    EXPECT_EQ(CountActiveCupsJobs("raw"), 0);
    EXPECT_TRUE(TempFolderEmpty());
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(m_output, ec) && std::filesystem::file_size(m_output, ec) > 0);
}

} // namespace
