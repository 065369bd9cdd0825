// Lines of users' text files as every system ends them, and files that are
// no text at all.

#include "display/format/TextLineReader.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Collects lines until ReadLine returns false. That result is the same at the end of the file and
// on an error, so callers check HasError afterwards to tell the two apart.
std::vector<std::string> AllLines(TextLineReader& reader)
{
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(line);
    // The failed read must also clear the line, so a caller cannot take the previous line for a
    // new one. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_TRUE(line.empty());
    return lines;
}

TEST(TextLineReader, EveryLineEnd)
{
    using Lines = std::vector<std::string>;
    // The cases fix how a run of CRs is read. If an LF follows, the whole run and the LF are one
    // line end, so "a b\r\r\r\ncd" gives two lines. Without an LF each CR ends a line of its own,
    // so "a\r\r\rb" gives a, two empty lines and b. A last line without an end still counts, but
    // an end at the close of the file adds no empty line after it.
    const struct
    {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"lf", "a b\ncd\n", {"a b", "cd"}},
        {"cr lf", "a b\r\ncd\r\n", {"a b", "cd"}},
        {"cr", "a b\rcd\r", {"a b", "cd"}},
        {"cr cr lf", "a b\r\r\ncd\r\r\n", {"a b", "cd"}},
        {"cr cr cr lf", "a b\r\r\r\ncd\r\r\r\n", {"a b", "cd"}},
        {"mixed", "a\rb\nc\r\nd\r\r\ne", {"a", "b", "c", "d", "e"}},
        {"no last end", "a\rb", {"a", "b"}},
        {"empty", "", {}},
        {"only a cr", "\r", {""}},
        {"blank lines lf", "a\n\nb\n", {"a", "", "b"}},
        {"blank lines cr", "a\r\rb\r", {"a", "", "b"}},
        {"blank lines cr lf", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"cr run without lf", "a\r\r\rb", {"a", "", "", "b"}},
        {"cr run at the end", "a\r\r", {"a", ""}},
        {"lf cr", "a\n\rb\n", {"a", "", "b"}},
        {"nul kept", std::string("a\0b\rc", 5), {std::string("a\0b", 3), "c"}},
    };
    const fs::path dir = quarel::test::MakeTempDir("textlines");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarel::test::WriteWholeFile(dir / "lines.txt", c.bytes);
        TextLineReader reader;
        ASSERT_TRUE(reader.Open(dir / "lines.txt"));
        EXPECT_EQ(c.lines, AllLines(reader));
        EXPECT_FALSE(reader.HasError());
        // Filled beforehand so that the clearing by the failed read can be seen.
        std::string line = "x";
        EXPECT_FALSE(reader.ReadLine(line)); // stays at the end
        EXPECT_EQ("", line);
    }
}

// A line longer than the reader takes is an error, whichever end follows
// it; no file, a folder, or a closed reader give no lines.
TEST(TextLineReader, LongLinesAndUnreadableFiles)
{
    const fs::path dir = quarel::test::MakeTempDir("textlines");
    for (const char* end : {"\n", "\r", "\r\n"}) {
        // PrintToString writes the line end as an escape, which keeps the trace message on one
        // line.
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        std::string bytes = std::string("short") + end;
        // One character over the limit. The short line before it must still be read, while the
        // line after it must not be reached.
        bytes.append(TextLineReader::kMaxLineLength + 1, 'x');
        bytes += end;
        bytes += "after";
        bytes += end;
        quarel::test::WriteWholeFile(dir / "long.txt", bytes);
        TextLineReader reader;
        ASSERT_TRUE(reader.Open(dir / "long.txt"));
        std::string line;
        ASSERT_TRUE(reader.ReadLine(line));
        EXPECT_EQ("short", line);
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_TRUE(line.empty());
        EXPECT_TRUE(reader.HasError());
        EXPECT_FALSE(reader.ReadLine(line)); // nothing after the error
    }
    // Exactly the longest line is still a line.
    std::string longest(TextLineReader::kMaxLineLength, 'y');
    // The limit counts the characters of the line without its end, so the CR here does not push it
    // over. Reading z afterwards shows that the reader goes on normally.
    quarel::test::WriteWholeFile(dir / "longest.txt", longest + "\rz");
    TextLineReader reader;
    ASSERT_TRUE(reader.Open(dir / "longest.txt"));
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(longest.size(), line.size());
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ("z", line);

    // The same reader is used again after a good file; a failed Open sets the error and leaves no
    // lines of the earlier file to read.
    EXPECT_FALSE(reader.Open(dir / "missing.txt"));
    EXPECT_TRUE(reader.HasError());
    EXPECT_FALSE(reader.ReadLine(line));
    if (reader.Open(dir)) { // a folder opens on Linux; reading it fails
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_TRUE(reader.HasError());
    }
    // A reader that was never opened gives no line but reports no error either, unlike one whose
    // Open failed.
    TextLineReader closed;
    EXPECT_FALSE(closed.ReadLine(line));
    EXPECT_FALSE(closed.HasError());
}

} // namespace
