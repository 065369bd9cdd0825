// Line and byte reading of the reference reader's stream, on plain and gzip
// data, across buffer boundaries.

#include "core/IT8ReferenceTarget.h"
#include "core/IT8ZipStream.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using IT8Target::CZipStream;

using quarel::test::ScopedTempDir;

// The static directory is made once and shared by the tests here. Both branches close the file
// before the path is returned, so the readers see complete data.
std::filesystem::path WriteTemp(const std::string& name, const std::string& bytes, bool gzip = false)
{
    static const ScopedTempDir temp("it8zip");
    const std::filesystem::path& dir = temp.path;
    const std::filesystem::path path = dir / name;
    if (gzip) {
        gzFile out = gzopen(path.c_str(), "wb");
        gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(out);
    } else {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
}

// The two lists run in parallel: tooLong[i] belongs to lines[i].
struct LineResult
{
    std::vector<std::string> lines;
    std::vector<bool> tooLong;
};

// Plain files go through gzopen as well, since zlib passes data without a gzip header through
// unchanged; one path thus serves both kinds. The handle is opened and closed here, and the stream
// just reads from it.
LineResult ReadAll(const std::filesystem::path& path, int bufferSize, std::size_t maxLength = 1u << 20)
{
    LineResult result;
    gzFile file = gzopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    CZipStream stream(file, bufferSize);
    EXPECT_TRUE(stream.IsReady());
    std::string line;
    bool tooLong = false;
    while (stream.ReadLine(line, maxLength, &tooLong)) {
        result.lines.push_back(line);
        result.tooLong.push_back(tooLong);
        EXPECT_LE(line.size(), maxLength);
    }
    // Every later call keeps answering false with an empty line.
    line = "left over";
    EXPECT_FALSE(stream.ReadLine(line, maxLength));
    EXPECT_EQ(line, "");
    gzclose(file);
    return result;
}

TEST(IT8ZipStream, LineEndsOfEveryKindAndControlBytesDropped)
{
    // "four" ends at the first CR, and the CR LF behind it ends an empty line, hence the "" in the
    // result. The byte 0x01 and the two bytes above 0x7f vanish without splitting their line,
    // while tab, vertical tab and form feed stay. The last line counts although no line end
    // follows it.
    const std::string data = std::string("one\ntwo\r\nthree\rfour\r\r\nfi\x01ve\x80\xff\tx\v\fy\n") + "last";
    const std::vector<std::string> expected = {"one", "two", "three", "four", "", "five\tx\v\fy", "last"};
    // Buffer sizes 1..7 put every CR LF pair across a refill at least once.
    for (bool gzip : {false, true}) {
        const auto path = WriteTemp(gzip ? "ends.gz" : "ends.txt", data, gzip);
        for (int bufferSize : {1, 2, 3, 4, 5, 7, 4096}) {
            SCOPED_TRACE(bufferSize);
            const LineResult result = ReadAll(path, bufferSize);
            EXPECT_EQ(result.lines, expected);
        }
    }
}

TEST(IT8ZipStream, TrailingNewlineGivesOneEmptyLastLine)
{
    const auto path = WriteTemp("trail.txt", "a\nb\n");
    // There is one more line than there are line ends: two in "a\nb\n" give three lines, and an
    // empty file gives a single empty one. Callers therefore have to accept an empty last line.
    EXPECT_EQ(ReadAll(path, 4096).lines, (std::vector<std::string>{"a", "b", ""}));
    const auto empty = WriteTemp("empty.txt", "");
    EXPECT_EQ(ReadAll(empty, 4096).lines, (std::vector<std::string>{""}));
}

TEST(IT8ZipStream, LongLinesComeWholeAndOverCapLinesAreDroppedNotSplit)
{
    // Spectral files: lines of hundreds and thousands of characters.
    const std::string spectral(4000, 's');
    const std::string overCap(300, 'x');
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(end));
        const auto path = WriteTemp("long.txt", spectral + end + overCap + end + "next\n" + std::string(256, 'y') + "\nz");
        // A buffer of 3 bytes refills in the middle of every long line, while 4096 holds a whole
        // line and most of the file.
        for (int bufferSize : {3, 4096}) {
            // A cap of 256: the 4000 and 300 character lines are over it.
            const LineResult capped = ReadAll(path, bufferSize, 256);
            // Five results for five lines: an over-long line is one empty entry with its flag set,
            // and the line behind it starts in the right place. The flag must also go back to
            // false for "next".
            ASSERT_EQ(capped.lines.size(), 5u);
            EXPECT_EQ(capped.lines[0], "");
            EXPECT_TRUE(capped.tooLong[0]);
            EXPECT_EQ(capped.lines[1], "");
            EXPECT_TRUE(capped.tooLong[1]);
            EXPECT_EQ(capped.lines[2], "next");
            EXPECT_FALSE(capped.tooLong[2]);
            EXPECT_EQ(capped.lines[3], std::string(256, 'y')); // exactly at the cap
            EXPECT_FALSE(capped.tooLong[3]);
            EXPECT_EQ(capped.lines[4], "z");
            // The reader's own cap keeps every line whole.
            const LineResult whole = ReadAll(path, bufferSize);
            ASSERT_EQ(whole.lines.size(), 5u);
            EXPECT_EQ(whole.lines[0], spectral);
            EXPECT_EQ(whole.lines[1], overCap);
            EXPECT_EQ(whole.tooLong, std::vector<bool>(5, false));
        }
    }
}

TEST(IT8ZipStream, GetCharAndUngetChar)
{
    // The literal is split because the hex escape would otherwise take the A as another digit. The
    // length of 3 is given since the data starts with a NUL byte.
    const auto path = WriteTemp("bytes.bin", std::string("\x00\xff" "A", 3));
    gzFile file = gzopen(path.c_str(), "rb");
    CZipStream stream(file, 2);
    // Bytes come back as 0 to 255, so 0 is data and 255 stays distinct from the -1 that marks the
    // end.
    EXPECT_EQ(stream.GetChar(), 0);
    EXPECT_EQ(stream.GetChar(), 255);
    EXPECT_EQ(stream.GetChar(), 'A'); // refilled
    // With a buffer of 2 the A is the first byte after a refill, so stepping back right there must
    // not fall out of the buffer.
    stream.UngetChar();
    EXPECT_EQ(stream.GetChar(), 'A');
    EXPECT_EQ(stream.GetChar(), -1);
    EXPECT_EQ(stream.GetChar(), -1);
    gzclose(file);
}

TEST(IT8ZipStream, ZeroBufferIsNotReady)
{
    // A stream without a buffer answers -1 at once and never gets to the null file.
    CZipStream stream(nullptr, 0);
    EXPECT_FALSE(stream.IsReady());
    EXPECT_EQ(stream.GetChar(), -1);
}

TEST(IT8ZipStream, ByteLimitEndsTheData)
{
    // A gzip file that inflates far beyond what it occupies.
    const auto path = WriteTemp("bomb.gz", std::string(1 << 20, '\0') + "A\n", true);
    EXPECT_LT(std::filesystem::file_size(path), 8192u);
    gzFile file = gzopen(path.c_str(), "rb");
    CZipStream stream(file, 4096);
    // The limit counts inflated bytes, not those in the file. It lies within the zeros, far ahead
    // of the A at offset 1048576.
    stream.SetByteLimit(10000);
    std::string line;
    // The zeros are dropped as control bytes and the limit acts as the end of the data, so the
    // first call gives one empty last line, just as for an empty file. The second call finds
    // nothing more.
    EXPECT_TRUE(stream.ReadLine(line, 255));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(stream.LimitReached());
    EXPECT_FALSE(stream.ReadLine(line, 255));
    gzclose(file);
}

TEST(IT8Keyword, TableOrderAndRest)
{
    struct Case
    {
        const char* line;
        int code;
        const char* rest;
    };
    // A line matches by its beginning, so longer keywords must be tried first: BEGIN_DATA_FORMAT
    // taken as BEGIN_DATA would give 22 and leave "_FORMAT". NUMBER_OF_PATCHES shows the fallback,
    // where "NUMBER_OF_" alone gives 18 and leaves "PATCHES 5". Leading blanks and an opening
    // quote are skipped, but a closing quote stays in the rest. Matching is case-sensitive, so
    // text in lower case has to be folded before the call.
    const Case cases[] = {
        {"", 1, ""},
        {"   \t", 1, ""},
        {"\"\"", 1, ""},
        {"# comment", 2, "comment"},
        {"MANUFACTURER ACME", 6, "ACME"},
        {"MANUFACTUR ACME", 6, "ACME"},
        {"NUMBER_OF_SETS 12", 21, "12"},
        {"NUMBER_OF_FIELDS\t7", 17, "7"},
        {"NUMBER_OF_PATCHES 5", 18, "PATCHES 5"},
        {"BEGIN_DATA_FORMAT", 19, ""},
        {"BEGIN_DATA", 22, ""},
        {"END_DATA_FORMAT", 20, ""},
        {"END_DATA   ", 23, ""},
        {"  \"TARGET_TYPE\" IT8.7/4", 24, "\" IT8.7/4"},
        {"IT8.7/2", 1001, ""},
        {"IS12642", 1006, ""},
        {"CGATS.17", 0, ""},
        {"CGATS.5", 1005, ""},
        {"number_of_sets 5", 0, ""},
        {"CTI3", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The pointer starts as null so that a call which fails to set it is caught by the
        // comparison, even where the expected rest is empty.
        const char* rest = nullptr;
        EXPECT_EQ(IT8Target::ParseIT8Keyword(c.line, &rest), c.code);
        EXPECT_STREQ(rest, c.rest);
    }
}

// A sign is not a digit, so "-5" gives 0 and not a wrapped number. Values beyond 32 bits stay at
// 4294967295, which keeps an absurd count large enough to be refused later. The rest points at the
// first character that was not used.
TEST(IT8Keyword, ParseUnsignedDigitsOnlyAndSaturates)
{
    EXPECT_EQ(IT8Target::ParseUnsigned("  1617 rest"), 1617u);
    EXPECT_EQ(IT8Target::ParseUnsigned("-5"), 0u);
    EXPECT_EQ(IT8Target::ParseUnsigned("+5"), 0u);
    EXPECT_EQ(IT8Target::ParseUnsigned("4294967295"), 4294967295u);
    EXPECT_EQ(IT8Target::ParseUnsigned("99999999999999999999999"), 4294967295u);
    const char* rest = nullptr;
    EXPECT_EQ(IT8Target::ParseUnsigned("12ab", &rest), 12u);
    EXPECT_STREQ(rest, "ab");
}

} // namespace
