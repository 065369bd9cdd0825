// The host's print function: the print dialog through its hook, the image
// fitted on the sheet, CMYK pages and RGB pictures on the virtual printer,
// and the messages of a cancelled or failed job.

#include "editor/EditorHostPrint.h"
#include "editor/EditorPrintJob.h"
#include "input/imageformats/DibSection.h"
#include "instruments/sim/VirtualPrinter.h"
#include "printer/print/PrintImage.h"
#include "platform/CupsPrinting.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestCupsd.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TiffPixels.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace hostprinttest {
namespace {

namespace fs = std::filesystem;

// One row of the fit table. The pixel size supplies the picture's proportions, and the requested
// size is compared with the paper in the same unit.
struct FitCase
{
    const char* what;
    std::int32_t pixelWidth, pixelHeight;
    std::int32_t paperWidth, paperHeight;
    std::int32_t width, height;       // requested
    std::int32_t fitWidth, fitHeight; // printed
};

TEST(HostPrintFit, RequestsLargerThanTheSheetOrEmptyTakeTheLargestFittingSize)
{
    // A request that fits is kept even when it distorts the picture, as 100 x 150 does for 400 x
    // 300 pixels. Otherwise the pixels' proportions decide, not the request's: 300 x 100 pixels on
    // a 210 wide sheet give 210 x 70. Fractions are cut off: 210 * 300 / 400 = 157.5 becomes 157,
    // and 297 * 100 / 400 = 74.25 becomes 74. With a paper side of zero the request comes back
    // unchanged.
    const FitCase cases[] = {
        {"fits", 400, 300, 210, 297, 100, 150, 100, 150},
        {"exactly the sheet", 400, 300, 210, 297, 210, 297, 210, 297},
        {"too wide", 300, 100, 210, 297, 300, 100, 210, 70},
        {"too tall", 100, 400, 210, 297, 100, 400, 74, 297},
        {"wider only, tall pixels", 100, 400, 210, 297, 211, 50, 74, 297},
        {"zero", 400, 300, 210, 297, 0, 0, 210, 157},
        {"zero height", 400, 300, 210, 297, 50, 0, 210, 157},
        {"negative", 400, 300, 210, 297, -5, 10, 210, 157},
        {"same aspect as the sheet", 210, 297, 210, 297, 420, 594, 210, 297},
        {"landscape sheet", 300, 100, 297, 210, 600, 200, 297, 99},
        {"no sheet", 400, 300, 0, 0, 900, 700, 900, 700},
        {"no sheet height", 400, 300, 210, 0, 0, 0, 0, 0},
    };
    for (const FitCase& c : cases) {
        // The function reads the request from w and h and overwrites them with the printed size,
        // so the case's own values stay intact for the comparison.
        std::int32_t w = c.width, h = c.height;
        FitHostPrintSize(c.pixelWidth, c.pixelHeight, c.paperWidth, c.paperHeight, &w, &h);
        EXPECT_EQ(c.fitWidth, w) << c.what;
        EXPECT_EQ(c.fitHeight, h) << c.what;
    }
}

// RGB rows of a job: blue first, row y's pixel x = (y, x, 7).
std::vector<std::uint8_t> NumberedRgb(int width, int height)
{
    // Widening the first factor makes the whole product std::size_t arithmetic, so it cannot
    // overflow int.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
            p[0] = std::uint8_t(y);
            p[1] = std::uint8_t(x);
            // The constant third byte differs in role from the row and column numbers, so a flip,
            // a mirrored row or swapped channels changes the bytes compared later.
            p[2] = 7;
        }
    return pixels;
}

TEST(HostPrintSection, ThreePixelRowsArePaddedToTwelveBytesBottomUp)
{
    std::vector<std::uint8_t> pixels = NumberedRgb(3, 4);
    EditorPrintJob job;
    // The job only points at the vector's bytes, so the vector must outlive it.
    job.pixels = pixels.data();
    job.width = 3;
    job.height = 4;
    CDibSection section;
    ASSERT_TRUE(MakeHostPrintSection(job, &section));
    // Three pixels of three bytes take 9 bytes, and DIB rows are rounded up to a multiple of four,
    // hence 12.
    EXPECT_EQ(12, section.GetStride());
    EXPECT_EQ(24, section.GetBitsPerPixel());
    DibInfoHeader header;
    ASSERT_EQ(int(sizeof header), section.GetInfoHeader(&header, sizeof header));
    EXPECT_EQ(40u, header.biSize);
    EXPECT_EQ(3, header.biWidth);
    // A positive height marks a bottom-up DIB, which the row check below relies on.
    EXPECT_EQ(4, header.biHeight);
    EXPECT_EQ(1, header.biPlanes);
    EXPECT_EQ(kDibRgb, header.biCompression);
    // Four rows of 12 bytes, padding included.
    EXPECT_EQ(48u, header.biSizeImage);
    EXPECT_EQ(1000, header.biXPelsPerMeter);
    EXPECT_EQ(100, header.biYPelsPerMeter);
    const auto* bits = static_cast<const std::uint8_t*>(section.GetBits());
    for (int y = 0; y < 4; ++y) {
        // The job's top row is the last row in memory, unchanged.
        const std::uint8_t* row = bits + (3 - y) * 12;
        // Source rows are packed at 9 bytes and section rows lie 12 apart. Row 0 of the job is
        // compared at offset 36, row 3 at offset 0.
        EXPECT_EQ(0, std::memcmp(row, &pixels[std::size_t(y) * 9], 9)) << "row " << y;
        EXPECT_EQ(0, row[9] | row[10] | row[11]) << "padding of row " << y;
    }
}

TEST(HostPrintSection, RefusesJobsWithoutPixelsOrTooLargeForASection)
{
    std::uint8_t one[3] = {};
    EditorPrintJob none;
    // Only the size is set; the pixel pointer keeps its null default, which is the reason for the
    // refusal.
    none.width = 3;
    none.height = 1;
    CDibSection section;
    EXPECT_FALSE(MakeHostPrintSection(none, &section));
    EditorPrintJob huge;
    huge.pixels = one; // never read: the section is refused first
    // 2^20 by 2^20 pixels at three bytes each come to about 3.3 * 10^12 bytes, far beyond what a
    // 32-bit image size can hold.
    huge.width = 1 << 20;
    huge.height = 1 << 20;
    EXPECT_FALSE(MakeHostPrintSection(huge, &section));
    // Both refusals went to the same section, and neither may leave a half-made bitmap in it.
    EXPECT_EQ(nullptr, section.GetSafeHandle());
}

class HostPrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = quarel::test::MakeTempDir("host-print");
        // The job's temporary files go here, so the test sees every one.
        fs::create_directories(m_dir / "tmp");
        // The value is copied into a string before setenv, because the pointer from getenv may no
        // longer be valid afterwards. The flag keeps an unset variable apart from one set to an
        // empty string.
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        m_hadTmp = old != nullptr;
        ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
        // The options are shared by the whole program, so they are saved before being replaced and
        // put back in TearDown.
        m_savedOptions = CPrintImage::GetVirtualPrinterOptions();
        VirtualPrinterOptions options;
        options.jobFolder = (m_dir / "sheets").string();
        options.noise = 0;
        CPrintImage::SetVirtualPrinterOptions(options);
        // Message ids are collected in order, so a test can check both which messages appeared and
        // their sequence. The hook captures this fixture and must be removed before the fixture is
        // destroyed.
        CPrintImage::SetMessageHook([this](int id) { m_messages.push_back(id); });
        AnswerDialog(kVirtualPrinterName, 1);
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture; left installed, they would be called on a
        // dead object by a later print.
        CPrintImage::SetDialogHook(nullptr);
        CPrintImage::SetMessageHook(nullptr);
        CPrintImage::SetVirtualPrinterOptions(m_savedOptions);
        if (m_hadTmp)
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The print dialog picks destination and answers result.
    void AnswerDialog(const std::string& destination, int result)
    {
        // Destination and result are captured by value because the hook runs long after this call
        // has returned. In these tests 1 goes on to print, -1 cancels and 0 is a failed dialog.
        CPrintImage::SetDialogHook([this, destination, result](PrintDialogRequest& request) {
            ++m_dialogs;
            // Copied before the destination is changed, so m_lastRequest shows what the dialog was
            // offered, not what it answered.
            m_lastRequest = request;
            request.setup.destination = destination;
            return result;
        });
    }

    EditorPrintJob CmykJob(int width, int height, std::int32_t widthMm, std::int32_t heightMm)
    {
        // The job borrows m_pixels, so a second call refills that buffer and an earlier job must
        // not be used any more.
        m_pixels.assign(std::size_t(width) * height * 4, 0);
        for (std::size_t i = 0; i < m_pixels.size(); i += 4)
            m_pixels[i + 1] = 200; // magenta
        EditorPrintJob job;
        job.cmyk = 1;
        job.pixels = m_pixels.data();
        job.width = width;
        job.height = height;
        job.widthMm = widthMm;
        job.heightMm = heightMm;
        // The callback gets the fixture's own set-up by pointer, so the tests can see whether the
        // chosen destination was written back.
        job.setup = &m_setup;
        job.title = "Edited picture";
        return job;
    }

    std::unique_ptr<CPrintedSheetFile> Sheets()
    {
        std::string why;
        auto sheets = CPrintedSheetFile::Open((m_dir / "sheets").string(), &why);
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and a
        // null pointer is returned; callers must check it before use.
        EXPECT_TRUE(sheets) << why;
        return sheets;
    }
    bool NoSheets() const
    {
        const fs::path sheets = m_dir / "sheets";
        // A folder that was never created counts as no sheets, just like an empty one.
        return !fs::exists(sheets) || fs::is_empty(sheets);
    }
    bool TempFolderEmpty() const { return fs::is_empty(m_dir / "tmp"); }

    fs::path m_dir;
    std::vector<int> m_messages;
    // Counts calls of the dialog hook over the whole test; AnswerDialog does not reset it.
    int m_dialogs = 0;
    PrintDialogRequest m_lastRequest;
    PrintSetup m_setup;
    std::vector<std::uint8_t> m_pixels;
    VirtualPrinterOptions m_savedOptions;
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

struct SheetCase
{
    const char* what;
    double paperWidth, paperHeight; // the set-up's sheet; 0: the destination's
    std::int32_t widthMm, heightMm; // requested
    double printedWidth, printedHeight, sheetWidth, sheetHeight;
};

TEST_F(HostPrint, VirtualPrinterReceivesTheCmykPageAtTheFittedSize)
{
    // The pixels are 40 x 20, so a request that does not fit becomes twice as wide as high: 210 x
    // 105 on the default sheet. The request of 40 x 300 on a 100 x 150 sheet becomes 100 x 50,
    // although it was itself tall and narrow.
    const SheetCase cases[] = {
        {"larger than the default sheet", 0, 0, 400, 200, 210, 105, 210, 297},
        {"fits the default sheet", 0, 0, 120, 60, 120, 60, 210, 297},
        {"taller than the set-up's sheet", 100, 150, 40, 300, 100, 50, 100, 150},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.clear();
        // The previous round left its destination in the set-up, so a fresh one is needed for the
        // check that this round fills it in.
        m_setup = PrintSetup();
        m_setup.paperWidthMm = c.paperWidth;
        m_setup.paperHeightMm = c.paperHeight;
        const int width = 40, height = 20;
        const EditorPrintJob job = CmykJob(width, height, c.widthMm, c.heightMm);
        ASSERT_EQ(1, HostPrintCallback(&job));
        EXPECT_TRUE(m_messages.empty());
        // The dialog offered one page and the editor's set-up got the choice.
        EXPECT_EQ(1, m_lastRequest.pageCount);
        EXPECT_EQ(kVirtualPrinterName, m_setup.destination);
        auto sheets = Sheets();
        ASSERT_TRUE(sheets);
        // Each round opens the same folder again and expects one page, so pages of earlier rounds
        // must not add up.
        ASSERT_EQ(1, sheets->GetPageCount());
        const auto& page = sheets->GetPage(0);
        ASSERT_GT(page.pixelsPerMm, 0);
        EXPECT_NEAR(c.printedWidth, page.width / page.pixelsPerMm, 0.05);
        EXPECT_NEAR(c.printedHeight, page.height / page.pixelsPerMm, 0.05);
        EXPECT_DOUBLE_EQ(c.sheetWidth, page.placement.paperWidth);
        EXPECT_DOUBLE_EQ(c.sheetHeight, page.placement.paperHeight);
        // Magenta ink prints with a strong positive a*.
        ASSERT_FALSE(page.lab.empty());
        // Lab values lie three to a pixel, so index 1 is a* of the first pixel.
        EXPECT_GT(page.lab[1], 30.0f);
        EXPECT_TRUE(TempFolderEmpty());
    }
    EXPECT_EQ(3, m_dialogs);
}

TEST_F(HostPrint, RgbPicturePrintsOnTheRasterPathTheRightWayUp)
{
    // Top half red, bottom half blue, blue first in each pixel.
    const int width = 3, height = 4;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3, 0);
    // Byte 2 is red and byte 0 is blue. Pixel (0, 0) gets 255 at index 2, and pixel (0, 2), in the
    // lower half, at index 18.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[(std::size_t(y) * width + x) * 3 + (y < height / 2 ? 2 : 0)] = 255;
    EditorPrintJob job;
    job.pixels = pixels.data();
    job.width = width;
    job.height = height;
    job.widthMm = 30;
    job.heightMm = 40;
    job.setup = &m_setup;
    job.title = "RGB picture";
    ASSERT_EQ(1, HostPrintCallback(&job));
    EXPECT_TRUE(m_messages.empty());
    auto sheets = Sheets();
    ASSERT_TRUE(sheets);
    ASSERT_EQ(1, sheets->GetPageCount());
    const auto& page = sheets->GetPage(0);
    ASSERT_GT(page.pixelsPerMm, 0);
    EXPECT_NEAR(30, page.width / page.pixelsPerMm, 0.5);
    EXPECT_NEAR(40, page.height / page.pixelsPerMm, 0.5);
    // Both indexes point at the first pixel of a row, the top one and the last one. Adding 1 reads
    // a*, strongly positive for red; adding 2 reads b*, strongly negative for blue. An upside-down
    // print would fail both checks.
    const std::size_t top = 0, bottom = (std::size_t(page.height) - 1) * page.width * 3;
    EXPECT_GT(page.lab[top + 1], 40.0f) << "red on top";
    EXPECT_LT(page.lab[bottom + 2], -40.0f) << "blue below";
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(HostPrint, CancelPrintsNothingAndSaysNothing)
{
    AnswerDialog(kVirtualPrinterName, -1);
    const EditorPrintJob cmyk = CmykJob(8, 8, 50, 50);
    // CMYK and RGB jobs are both cancelled, since each kind must stop cleanly after the dialog.
    EXPECT_EQ(0, HostPrintCallback(&cmyk));
    std::vector<std::uint8_t> rgb = NumberedRgb(3, 3);
    EditorPrintJob picture;
    picture.pixels = rgb.data();
    picture.width = picture.height = 3;
    picture.widthMm = picture.heightMm = 10;
    picture.setup = &m_setup;
    EXPECT_EQ(0, HostPrintCallback(&picture));
    EXPECT_EQ(2, m_dialogs);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(NoSheets());
    // The hook did put a destination into its request, but a cancelled dialog must not carry it
    // over to the editor's set-up.
    EXPECT_TRUE(m_setup.destination.empty());
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(HostPrint, FailingDestinationsSayErrorPrinting)
{
    // A file where the virtual printer's folder should be.
    quarel::test::WriteWholeFile(m_dir / "blocked", "x");
    VirtualPrinterOptions blocked;
    // No folder can be created beneath a regular file, so the virtual printer has nowhere to put
    // its job.
    blocked.jobFolder = (m_dir / "blocked" / "sheets").string();
    struct FailCase
    {
        const char* what;
        std::string destination;
        int dialogResult;
        bool blockVirtual;
    };
    const FailCase cases[] = {
        {"the dialog fails", kVirtualPrinterName, 0, false},
        {"no such queue", "No such queue for the editor", 1, false},
        {"the virtual printer cannot start", kVirtualPrinterName, 1, true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.clear();
        // The blocked options stay in force until TearDown, so the case that uses them has to come
        // last.
        if (c.blockVirtual)
            CPrintImage::SetVirtualPrinterOptions(blocked);
        AnswerDialog(c.destination, c.dialogResult);
        for (int cmyk = 0; cmyk < 2; ++cmyk) {
            EditorPrintJob job = CmykJob(6, 6, 20, 20);
            // Declared outside the if so that the bytes are still alive when the callback reads
            // them.
            std::vector<std::uint8_t> rgb = NumberedRgb(6, 6);
            if (!cmyk) {
                job.cmyk = 0;
                job.pixels = rgb.data();
            }
            EXPECT_EQ(0, HostPrintCallback(&job));
        }
        // One message for the RGB pass and one for the CMYK pass, with nothing extra from the
        // layers below.
        EXPECT_EQ((std::vector<int> {kIdsHostPrintFailed, kIdsHostPrintFailed}), m_messages);
        EXPECT_TRUE(NoSheets());
        EXPECT_TRUE(TempFolderEmpty());
    }
}

TEST_F(HostPrint, JobsThatCannotBePrintedSayWhyWithoutADialog)
{
    std::uint8_t one[4] = {};
    EditorPrintJob empty;
    empty.cmyk = 1;
    empty.width = 2;
    empty.height = 2;
    EXPECT_EQ(0, HostPrintCallback(&empty));
    EXPECT_EQ(0, HostPrintCallback(nullptr));
    EditorPrintJob huge;
    huge.pixels = one;
    huge.width = 1 << 20;
    huge.height = 1 << 20;
    huge.widthMm = huge.heightMm = 100;
    EXPECT_EQ(0, HostPrintCallback(&huge));
    // Three calls leave just two messages, the out-of-memory one last, and the dialog count below
    // shows that the refusals come before the user is asked anything.
    EXPECT_EQ((std::vector<int> {kIdsHostPrintFailed, kIdsHostPrintNoMemory}), m_messages);
    EXPECT_EQ(0, m_dialogs);
    EXPECT_TRUE(NoSheets());
}

// Through a print server of the test's own: a CMYK page goes to a queue
// that takes PostScript as one page on the sheet at the fitted size; a queue
// that takes no PostScript fails with the print layer's own word and then
// "Error printing patches.".
class HostPrintCups : public HostPrint
{
protected:
    void SetUp() override
    {
        std::string why;
        // The chain stops at the first step that fails, so the reason given for skipping belongs
        // to that step.
        const bool running = m_cupsd.Start(&why) && m_cupsd.AddPostScriptFileQueue("psfile", &m_psOutput, &why) &&
                             m_cupsd.AddRasterOnlyQueue("rasteronly", &why);
        // A null name makes the CUPS library go back to its default server setting instead of one
        // set earlier in this process.
        cupsSetServer(nullptr);
        // This runs even without a server, because TearDown follows a skipped SetUp too and would
        // otherwise restore options and TMPDIR that were never saved.
        HostPrint::SetUp();
        if (!running)
            GTEST_SKIP() << "no test print server: " << why;
    }
    void TearDown() override
    {
        m_cupsd.Stop();
        cupsSetServer(nullptr);
        HostPrint::TearDown();
    }

    quarel::test::TestCupsd m_cupsd;
    fs::path m_psOutput;
};

TEST_F(HostPrintCups, CmykPageIsPostScriptOnTheSheetAtTheFittedSize)
{
    AnswerDialog("psfile", 1);
    m_setup.paperWidthMm = 100;
    m_setup.paperHeightMm = 150;
    // 400 x 200 mm asked for a sheet 100 mm wide: 100 x 50 mm.
    const EditorPrintJob job = CmykJob(40, 20, 400, 200);
    ASSERT_EQ(1, HostPrintCallback(&job));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ("psfile", m_setup.destination);
    // The scheduler writes the output in the background. Waiting for a first byte and then for an
    // idle queue keeps the test from reading half a file.
    quarel::test::WaitForFileSize(m_psOutput, 1);
    quarel::test::WaitForScheduler([] { return CountActiveCupsJobs("psfile") == 0; });
    const std::string text = quarel::test::ReadWholeFile(m_psOutput);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(0u, text.rfind("%!PS-Adobe-3.0\n", 0));
    EXPECT_NE(std::string::npos, text.find("%%Title: Edited picture\n"));
    // 100 mm * 72 / 25.4 = 283.5 and 150 mm = 425.2 points, cut to whole numbers. The box is the
    // sheet, not the picture.
    EXPECT_NE(std::string::npos, text.find("%%BoundingBox: 0 0 283 425\n"));
    EXPECT_TRUE(TempFolderEmpty());
    if (!quarel::test::HaveTool("gs"))
        GTEST_SKIP() << "Ghostscript (gs) is not installed: the page's picture was not measured";
    // At 72 dpi the magenta picture is 283 x 142 points, centred.
    const fs::path rendered = m_dir / "page.tif";
    std::string log;
    ASSERT_TRUE(quarel::test::RenderPostScript(m_psOutput, "tiff32nc", 72, rendered, &log)) << log;
    const auto page = quarel::test::ReadTiffRows(rendered);
    ASSERT_TRUE(page.ok);
    ASSERT_EQ(283u, page.width);
    ASSERT_EQ(425u, page.height);
    // The rendered TIFF has four bytes a pixel in CMYK order, so offset 1 is magenta.
    auto inked = [&](std::uint32_t x, std::uint32_t y) { return page.rows[y][x * 4 + 1] > 100; };
    std::uint32_t columns = 0, rows = 0;
    // Inked pixels are counted along the middle row and then the middle column, which gives the
    // picture's width and height; 50 mm is 141.7 points, hence 142.
    for (std::uint32_t x = 0; x < page.width; ++x)
        columns += inked(x, page.height / 2);
    for (std::uint32_t y = 0; y < page.height; ++y)
        rows += inked(page.width / 2, y);
    EXPECT_NEAR(283.0, columns, 2.0);
    EXPECT_NEAR(142.0, rows, 2.0);
    // A centred picture leaves about (425 - 142) / 2 = 141 blank rows above it, so row 10 must be
    // bare paper.
    EXPECT_FALSE(inked(page.width / 2, 10));
}

TEST_F(HostPrintCups, QueueWithoutPostScriptSaysErrorPrinting)
{
    AnswerDialog("rasteronly", 1);
    const EditorPrintJob job = CmykJob(8, 8, 20, 20);
    EXPECT_EQ(0, HostPrintCallback(&job));
    // The order matters: the print layer names the cause first, then the host reports the failed
    // job.
    EXPECT_EQ((std::vector<int> {kIdsCmykNeedsPostScript, kIdsHostPrintFailed}), m_messages);
    EXPECT_TRUE(TempFolderEmpty());
}

} // namespace
} // namespace hostprinttest
