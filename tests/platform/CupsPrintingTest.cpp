/*
 * Drives the print and temporary-file code against a live scheduler, a real file system and the
 * libcups raster reader. The suite starts one scheduler and gives it a queue whose output lands in
 * a file, so a job can be streamed in, waited for by file size and compared byte by byte. That
 * output file is shared between tests, so a test that inspects it deletes it first. Raster pages
 * go through memory instead: the page writer fills a string and libcups decodes it again. Without
 * a scheduler the fixture's tests are skipped, while the raster and temporary-file tests still
 * run.
 */
#include "platform/CupsPrinting.h"
#include "platform/TempFile.h"
#include "tests/support/TestCupsd.h"

#include <gtest/gtest.h>
#include <cups/cups.h>
#include <cups/raster.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using quarel::test::TestCupsd;
using quarel::test::WaitForFileSize;

// A file that cannot be opened yields an empty string, so the caller's comparison reports the
// failure.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The queue's unfinished jobs, for a failure's message.
std::string ActiveJobs(const char* queue)
{
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, not just the caller's. If the query fails the count is
    // not positive, the loop does not run and the text stays empty.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ACTIVE);
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(jobs[i].id) + " \"" + (jobs[i].title ? jobs[i].title : "") + "\" state " +
                std::to_string(int(jobs[i].state)) + "; ";
    cupsFreeJobs(count, jobs);
    return text;
}

// One scheduler for the suite: starting cupsd takes a moment.
class CupsPrinting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_cupsd = new TestCupsd;
        // The || chain stops at the first step that fails, so s_why keeps that step's reason.
        if (!s_cupsd->Start(&s_why) || !s_cupsd->AddFileQueue("targets", &s_output, &s_why) ||
            !s_cupsd->AddRasterOnlyQueue("rasteronly", &s_why)) {
            // A null s_cupsd is the sign that no scheduler is available; SetUp and TearDown both
            // test it.
            delete s_cupsd;
            s_cupsd = nullptr;
        }
        // libcups keeps the server of its first use per thread.
        cupsSetServer(nullptr);
    }
    static void TearDownTestSuite()
    {
        delete s_cupsd;
        s_cupsd = nullptr;
        cupsSetServer(nullptr);
    }
    void SetUp() override
    {
        if (!s_cupsd)
            GTEST_SKIP() << "no test print server: " << s_why;
    }
    // Each case leaves the scheduler as it found it: a job whose document
    // has arrived goes on processing until its backend has ended, and the
    // next case would count it.
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp has skipped the test, so the missing scheduler
        // must be checked here again.
        if (!s_cupsd)
            return;
        for (const char* queue : {"targets", "rasteronly"})
            EXPECT_TRUE(quarel::test::WaitForScheduler([&] { return CountActiveCupsJobs(queue) == 0; }))
                << "unfinished: " << ActiveJobs(queue);
    }

    static TestCupsd* s_cupsd;
    static std::string s_why;
    // Filled in by AddFileQueue: the path where documents printed to "targets" arrive.
    static std::filesystem::path s_output;
};

TestCupsd* CupsPrinting::s_cupsd = nullptr;
std::string CupsPrinting::s_why;
std::filesystem::path CupsPrinting::s_output;

TEST_F(CupsPrinting, DestinationsOfTheServer)
{
    std::string why;
    const auto list = ListCupsDestinations(&why);
    const auto found = std::find_if(list.begin(), list.end(), [](const PrintDestination& d) { return d.name == "targets"; });
    ASSERT_NE(found, list.end()) << why;
    EXPECT_TRUE(found->takesPostScript);
    PrintDestination raster;
    ASSERT_TRUE(FindCupsDestination("rasteronly", &raster, &why)) << why;
    EXPECT_FALSE(raster.takesPostScript);
    PrintDestination d;
    // The reason argument is optional; this call leaves it out.
    EXPECT_TRUE(FindCupsDestination("targets", &d));
    EXPECT_EQ(d.name, "targets");
    EXPECT_FALSE(FindCupsDestination("no-such-printer", &d, &why));
    EXPECT_FALSE(why.empty());
}

TEST_F(CupsPrinting, DocumentArrivesUnchanged)
{
    // Output left by an earlier test must not satisfy the wait below.
    std::filesystem::remove(s_output);
    // Longer than one write, and not a multiple of it.
    std::string document = "%!PS-Adobe-3.0\n";
    // Numbered lines make a lost, repeated or swapped piece visible in the byte comparison.
    for (int i = 0; document.size() < 3 * CCupsJob::kWriteSize + 123; ++i)
        document += "% line " + std::to_string(i) + "\n";
    document += "showpage\n";
    CCupsJob job;
    ASSERT_TRUE(job.Create("targets", "Target page 1", {{"copies", "1"}})) << job.Error();
    EXPECT_GT(job.JobId(), 0);
    ASSERT_TRUE(job.StartDocument("page 1", CCupsJob::kPostScript, true)) << job.Error();
    ASSERT_TRUE(job.Write(document.data(), document.size())) << job.Error();
    ASSERT_TRUE(job.FinishDocument()) << job.Error();
    // The scheduler's backend writes the file on its own time after the document is finished, so
    // the test waits for the full size before reading.
    ASSERT_TRUE(WaitForFileSize(s_output, document.size()));
    EXPECT_EQ(ReadFile(s_output), document);

    // A file streamed the same way.
    CTempFile temp;
    ASSERT_TRUE(temp.Create("qjob"));
    std::fputs("second document\n", temp.Stream());
    // Closing flushes the stdio buffer; until then the text may not be in the file that WriteFile
    // opens by path.
    ASSERT_TRUE(temp.CloseStream());
    std::filesystem::remove(s_output);
    CCupsJob second;
    ASSERT_TRUE(second.Create("targets", "Target page 2", {}));
    ASSERT_TRUE(second.StartDocument("page 2", CCupsJob::kPostScript, true));
    ASSERT_TRUE(second.WriteFile(temp.Path()));
    ASSERT_TRUE(second.FinishDocument());
    // "second document" is 15 characters, plus the newline makes 16.
    ASSERT_TRUE(WaitForFileSize(s_output, 16));
    EXPECT_EQ(ReadFile(s_output), "second document\n");
}

TEST_F(CupsPrinting, CancelLeavesNothingQueued)
{
    std::filesystem::remove(s_output);
    CCupsJob job;
    ASSERT_TRUE(job.Create("targets", "Cancelled target", {}));
    ASSERT_TRUE(job.StartDocument("page", CCupsJob::kPostScript, true));
    const std::string part(CCupsJob::kWriteSize, 'x');
    ASSERT_TRUE(job.Write(part.data(), part.size()));
    std::atomic<bool> cancel {true};
    // The flag is already true when the call starts, so WriteFile has to return false although the
    // Write before it succeeded.
    EXPECT_FALSE(job.WriteFile("/etc/hostname", &cancel));
    EXPECT_TRUE(job.Cancel()) << job.Error();
    // Counted without waiting: the cancellation must have taken effect by the time Cancel returns.
    // The same holds for the destructor below.
    EXPECT_EQ(CountActiveCupsJobs("targets"), 0) << ActiveJobs("targets");

    // A job dropped without finishing is cancelled too.
    {
        CCupsJob dropped;
        ASSERT_TRUE(dropped.Create("targets", "Dropped target", {}));
        ASSERT_TRUE(dropped.StartDocument("page", CCupsJob::kPostScript, true));
    }
    EXPECT_EQ(CountActiveCupsJobs("targets"), 0) << ActiveJobs("targets");
    std::error_code ec;
    // For a missing file file_size returns the largest value and sets ec, so the size alone would
    // look positive. The check accepts a missing or an empty file.
    EXPECT_EQ(std::filesystem::file_size(s_output, ec) > 0 && !ec, false);

    CCupsJob nowhere;
    EXPECT_FALSE(nowhere.Create("no-such-printer", "x", {}));
    EXPECT_FALSE(nowhere.Error().empty());
}

// Stands in for a file: the writer appends to bytes, and the reader advances read, which never
// passes the end of bytes.
struct MemoryRaster
{
    std::string bytes;
    std::size_t read = 0;
};

TEST(PwgRaster, PictureAtItsSizeCentred)
{
    // 100 x 50 mm at 600 dpi: 2362 x 1181 pixels.
    std::vector<std::uint8_t> picture(40 * 20 * 3);
    // None of the channel values is 0xFF, so the scan below can tell picture pixels from white
    // paper by the first channel alone.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 10 : i % 3 == 1 ? 128 : 200);
    picture[0] = 1; // the top-left pixel marks the corner
    RasterPicture in {picture.data(), 40, 20, 40 * 3, 100, 50};
    for (const bool centred : {true, false}) {
        SCOPED_TRACE(centred);
        RasterPage page {120, 70, 600, centred, centred};
        MemoryRaster memory;
        std::string why;
        ASSERT_TRUE(WritePwgRasterPage(
            in, page,
            [](const void* data, std::size_t size, void* user) {
                static_cast<MemoryRaster*>(user)->bytes.append(static_cast<const char*>(data), size);
                return true;
            },
            &memory, &why))
            << why;
        cups_raster_t* raster = cupsRasterOpenIO(
            [](void* ctx, unsigned char* buffer, size_t length) -> ssize_t {
                auto* m = static_cast<MemoryRaster*>(ctx);
                // At the end of the data n becomes 0, which tells libcups that the stream is over.
                const std::size_t n = std::min(length, m->bytes.size() - m->read);
                std::memcpy(buffer, m->bytes.data() + m->read, n);
                m->read += n;
                return static_cast<ssize_t>(n);
            },
            &memory, CUPS_RASTER_READ);
        ASSERT_TRUE(raster);
        cups_page_header2_t header;
        ASSERT_TRUE(cupsRasterReadHeader2(raster, &header));
        EXPECT_EQ(header.HWResolution[0], 600u);
        // Page sizes are cut down, not rounded: 120 mm at 600 dpi is 2834.6 pixels and gives 2834,
        // 70 mm is 1653.5 and gives 1653.
        EXPECT_EQ(header.cupsWidth, 2834u);
        EXPECT_EQ(header.cupsHeight, 1653u);
        std::vector<std::uint8_t> line(header.cupsBytesPerLine);
        // The minima start at the largest value, meaning nothing found yet. On a blank page maxX -
        // minX + 1 wraps to 2, so the size checks fail.
        std::uint32_t minX = ~0u, minY = ~0u, maxX = 0, maxY = 0;
        std::uint8_t corner = 0;
        for (std::uint32_t y = 0; y < header.cupsHeight; ++y) {
            ASSERT_EQ(cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine), header.cupsBytesPerLine);
            for (std::uint32_t x = 0; x < header.cupsWidth; ++x)
                if (line[x * 3] != 0xFF) {
                    // Rows are scanned from the top and from the left, so the first coloured pixel
                    // is the picture's top-left corner, marked with 1.
                    if (minX == ~0u && minY == ~0u)
                        corner = line[x * 3];
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
        }
        cupsRasterClose(raster);
        EXPECT_EQ(maxX - minX + 1, 2362u);
        EXPECT_EQ(maxY - minY + 1, 1181u);
        // Centred, both margins come to 236 pixels: (2834 - 2362) / 2 and (1653 - 1181) / 2.
        EXPECT_EQ(minX, centred ? (2834u - 2362u) / 2 : 0u);
        EXPECT_EQ(minY, centred ? (1653u - 1181u) / 2 : 0u);
        EXPECT_EQ(corner, 1);
    }
    std::string why;
    // At 100000 dpi the page would be about 472,000 pixels wide; the writer must refuse it and
    // give a reason.
    RasterPage huge {120, 70, 100000, true, true};
    EXPECT_FALSE(WritePwgRasterPage(in, huge, [](const void*, std::size_t, void*) { return true; }, nullptr, &why));
    EXPECT_FALSE(why.empty());
}

TEST(TempFile, PrivateAndRemoved)
{
    // Declared outside the block so the path can still be checked once the destructor has run.
    std::string path;
    {
        CTempFile temp;
        ASSERT_TRUE(temp.Create("qtest"));
        path = temp.Path();
        EXPECT_EQ(path.rfind(CTempFile::Folder(), 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::fputs("x", temp.Stream());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    CTempFile kept;
    ASSERT_TRUE(kept.Create("qkeep"));
    // Keep hands the file over: the object forgets its path, and the caller must delete the file.
    const std::string owned = kept.Keep();
    EXPECT_TRUE(kept.Path().empty());
    EXPECT_TRUE(std::filesystem::exists(owned));
    std::filesystem::remove(owned);

    // An unusable folder is a clear failure, not a crash.
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old only tells
    // whether the variable was set, so an unset one is unset again instead of left empty.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/proc/self", 1); // a folder nobody may create files in
    CTempFile refused;
    std::string why;
    EXPECT_FALSE(refused.Create("qx", &why));
    EXPECT_FALSE(why.empty());
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
