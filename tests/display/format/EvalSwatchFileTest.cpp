// The display evaluation's files without windows: swatch sets as users
// bring them (and as hostile files look), the saved swatch set and report
// read back, the default swatch set, readings turned into Lab.

#include "display/format/EvalSwatchFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quarel::test::ReadWholeFile;
using quarel::test::WriteWholeFile;

class EvalSwatchFile : public ::testing::Test
{
protected:
    fs::path Write(const std::string& name, const std::string& bytes) const
    {
        WriteWholeFile(m_dir / name, bytes);
        return m_dir / name;
    }
    static celbEntry Entry(double L, double a, double b)
    {
        celbEntry e;
        const double lab[3] = {L, a, b};
        const std::uint8_t rgb[3] = {std::uint8_t(L), 20, 30};
        e.SetReference(lab, rgb, 1);
        return e;
    }
    fs::path m_dir = quarel::test::MakeTempDir("evalswatch");
};

std::vector<EvalLab> Labs(std::initializer_list<EvalLab> labs) { return labs; }

// Every line ending a user's editor may leave, tabs, words after the
// numbers, and a last line without its end.
TEST_F(EvalSwatchFile, LineEndsTabsAndTrailingWords)
{
    const std::vector<EvalLab> two = Labs({{50, 0, 0}, {60.5, -10, 12.25}});
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"lf", "50 0 0\n60.5 -10 12.25\n"},
        {"crlf", "50 0 0\r\n60.5 -10 12.25\r\n"},
        {"crcrlf", "50 0 0\r\r\n60.5 -10 12.25\r\r\n"},
        {"cr", "50 0 0\r60.5 -10 12.25\r"},
        {"cr no last end", "50\t0\t0\r60.5\t-10\t12.25"},
        {"cr then lf", "50 0 0\r60.5 -10 12.25\n"},
        {"tabs", "50\t0\t0\n\t60.5\t-10\t12.25\t\n"},
        {"words", "50 0 0 grey\n60.5 -10 12.25 green, leafy\n"},
        {"no last end", "50 0 0\r\n60.5 -10 12.25"},
        {"exponents", "5e1 0e0 -0\n6.05E+1 -1e1 1225e-2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(two, ReadSwatchFile(Write("set.txt", c.bytes)));
    }
}

// Hostile and broken files: reading stops at the first line that is not
// three finite numbers, keeps what came before, and never crashes.
TEST_F(EvalSwatchFile, HostileFilesKeepOnlyTheLeadingColours)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::size_t count;
    } cases[] = {
        {"empty", "", 0},
        {"words first", "L a b\n50 0 0\n", 0},
        {"two numbers", "50 0\n60 1 1\n", 0},
        {"truncated number", "50 0 -", 0},
        {"truncated after one", "50 0 0\n60 1", 1},
        {"blank line", "50 0 0\n\n60 1 1\n", 1},
        {"not a number", "nan 0 0\n", 0},
        {"infinite", "50 0 0\ninf 0 0\n", 1},
        {"overflows", "1e999 0 0\n", 0},
        {"hexadecimal words", "0x ab cd\n", 0},
        {"nul inside", std::string("50 0 0\n6\0 1 1\n", 14), 1},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0},
        {"crcrcrlf", "50 0 0\r\r\r\n60 1 1\r\r\r\n", 2},
        {"cr blank line", "50 0 0\r\r60 1 1\r", 1},
        {"cr only, five", "50 0 0\r60 1 1\r70 2 2\r80 3 3\r90 4 4\r", 5},
        {"cr, truncated after one", "50 0 0\r60 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EvalLab> labs = ReadSwatchFile(Write("bad.txt", c.bytes));
        EXPECT_EQ(c.count, labs.size());
        for (const EvalLab& lab : labs)
            for (double v : lab)
                EXPECT_TRUE(std::isfinite(v));
    }
    // No file, a folder, nothing asked for.
    EXPECT_TRUE(ReadSwatchFile(m_dir / "missing.txt").empty());
    EXPECT_TRUE(ReadSwatchFile(m_dir).empty());
    EXPECT_TRUE(ReadSwatchFile(Write("one.txt", "1 2 3\n"), 0).empty());
}

// Huge files: the count read is capped, a line longer than the reader takes
// ends the reading, and a huge cap on a small file reads what is there.
TEST_F(EvalSwatchFile, HugeFilesAreCapped)
{
    for (const char* end : {"\r\n", "\r"}) {
        SCOPED_TRACE(end[1] ? "cr lf" : "cr");
        std::string many;
        for (int i = 0; i < 200000; ++i)
            many += std::to_string(i % 100) + " 1 -1" + end;
        EXPECT_EQ(kMaxSwatchLines, ReadSwatchFile(Write("many.txt", many)).size());
        EXPECT_EQ(7u, ReadSwatchFile(m_dir / "many.txt", 7).size());
    }
    EXPECT_EQ(3u, ReadSwatchFile(Write("three.txt", "1 2 3\n4 5 6\n7 8 9\n"), std::numeric_limits<std::size_t>::max())
                      .size());

    std::string longLine = "10 20 30\n40 50 60";
    longLine.append(17u << 20, ' ');
    longLine += "\n70 80 90\n";
    const std::vector<EvalLab> labs = ReadSwatchFile(Write("long.txt", longLine));
    ASSERT_EQ(1u, labs.size());
    EXPECT_EQ((EvalLab{10, 20, 30}), labs[0]);
    std::replace(longLine.begin(), longLine.end(), '\n', '\r');
    const std::vector<EvalLab> crLabs = ReadSwatchFile(Write("long-cr.txt", longLine));
    ASSERT_EQ(1u, crLabs.size());
    EXPECT_EQ((EvalLab{10, 20, 30}), crLabs[0]);
}

// The saved swatch set holds the entries with a reference, six decimals,
// tab separated, CR LF; it reads back. A target that cannot be written
// gives false.
TEST_F(EvalSwatchFile, SwatchSetWrittenAndReadBack)
{
    celbEntryList entries{Entry(50, 0, 0), celbEntry{}, Entry(61.1234567, -20.5, 3)};
    const fs::path path = m_dir / "saved.txt";
    ASSERT_TRUE(WriteSwatchFile(path, entries));
    EXPECT_EQ(" 50.000000\t  0.000000\t  0.000000\r\n 61.123457\t-20.500000\t  3.000000\r\n", ReadWholeFile(path));
    const std::vector<EvalLab> back = ReadSwatchFile(path);
    ASSERT_EQ(2u, back.size());
    EXPECT_NEAR(61.123457, back[1][0], 1e-9);

    // Over an older file: replaced whole.
    ASSERT_TRUE(WriteSwatchFile(path, celbEntryList{Entry(1, 2, 3)}));
    EXPECT_EQ(1u, ReadSwatchFile(path).size());
    // Into a "folder" that is a file: refused, nothing left beside it.
    const fs::path notFolder = Write("plain", "x");
    EXPECT_FALSE(WriteSwatchFile(notFolder / "set.txt", entries));
    EXPECT_EQ("x", ReadWholeFile(notFolder));
    // Onto a folder: refused, the folder kept.
    fs::create_directories(m_dir / "taken");
    EXPECT_FALSE(WriteSwatchFile(m_dir / "taken", entries));
    EXPECT_TRUE(fs::is_directory(m_dir / "taken"));
}

// The report: one line per measured entry through the caller's format, the
// RGB columns only when asked.
TEST_F(EvalSwatchFile, ReportLinesPerMeasuredEntry)
{
    celbEntry measured = Entry(50, 1, 2);
    const double lab[3] = {51, 1.5, 2};
    const std::uint8_t rgb[3] = {0, 0, 0};
    measured.SetMeasured(lab, rgb, 1);
    measured.deltaE = std::hypot(1.0, 0.5);
    const celbEntryList entries{measured, Entry(70, 0, 0), celbEntry{}};
    const fs::path path = m_dir / "report.txt";
    ASSERT_TRUE(WriteEvalReport(path, entries, "%.1f %.1f %.1f | %.1f %.1f %.1f | %.3f\n", false));
    EXPECT_EQ("50.0 1.0 2.0 | 51.0 1.5 2.0 | 1.118\r\n", ReadWholeFile(path));
    ASSERT_TRUE(WriteEvalReport(path, entries, "%.0f %.0f %.0f %.0f %.0f %.0f %.1f RGB %d,%d,%d\n", true));
    EXPECT_EQ("50 1 2 51 2 2 1.1 RGB 50,20,30\r\n", ReadWholeFile(path));
    EXPECT_TRUE(WriteEvalReport(path, celbEntryList{}, "%f\n", false));
    EXPECT_EQ("", ReadWholeFile(path));
}

// The default swatch set: written once into a folder, read back as it is
// held, never over a user's own file; a folder that is not there gives false.
TEST_F(EvalSwatchFile, DefaultSwatchSetWrittenOnceAndNeverReplaced)
{
    const std::vector<EvalLab> colours = DefaultSwatchColors();
    ASSERT_GE(colours.size(), 20u);
    ASSERT_TRUE(ProvideDefaultSwatchSet(m_dir));
    const fs::path path = m_dir / kDefaultSwatchSetName;
    const std::vector<EvalLab> back = ReadSwatchFile(path);
    ASSERT_EQ(colours.size(), back.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(colours[i][k], back[i][k], 1e-6);
    EXPECT_NE(std::string::npos, ReadWholeFile(path).find("\r\n"));

    WriteWholeFile(path, "12 3 4\n");
    EXPECT_TRUE(ProvideDefaultSwatchSet(m_dir));
    EXPECT_EQ("12 3 4\n", ReadWholeFile(path));
    EXPECT_FALSE(ProvideDefaultSwatchSet(m_dir / "not there"));
}

// A reading becomes Lab relative to the run's white, through the profile's
// adaptation; unusable whites and readings give none.
TEST(EvaluationFiles, ReadingsToLab)
{
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double lab[3] = {0, 0, 0};
    // The white itself, at the D50 chromaticity: L 100, a = b = 0.
    const double x = 0.96422 / (0.96422 + 1 + 0.82521), y = 1 / (0.96422 + 1 + 0.82521);
    ASSERT_TRUE(EvalReadingToLab(40.0, x, y, 40.0, identity, lab));
    EXPECT_NEAR(100.0, lab[0], 1e-9);
    EXPECT_NEAR(0.0, lab[1], 1e-9);
    EXPECT_NEAR(0.0, lab[2], 1e-9);
    // A quarter of the light: L of Y 0.25 by the CIE formula.
    ASSERT_TRUE(EvalReadingToLab(10.0, x, y, 40.0, identity, lab));
    EXPECT_NEAR(116.0 * std::cbrt(0.25) - 16.0, lab[0], 1e-9);
    // The adaptation matrix is applied before the white: a scaled Y.
    const double half[9] = {1, 0, 0, 0, 0.5, 0, 0, 0, 1};
    ASSERT_TRUE(EvalReadingToLab(40.0, x, y, 40.0, half, lab));
    EXPECT_NEAR(116.0 * std::cbrt(0.5) - 16.0, lab[0], 1e-9);
    struct Bad
    {
        double Y, x, y, white;
    } bad[] = {{10, 0.3, 0.3, 0.0},   {10, 0.3, 0.3, -1.0},    {10, 0.3, 0.3, NAN},
               {10, 0.3, 1e-320, 20.0}, {NAN, 0.3, 0.3, 20.0}, {10, 0.3, 0.3, INFINITY},
               {1e308, 0.3, 1e-300, 1e-300}};
    for (const Bad& b : bad)
        EXPECT_FALSE(EvalReadingToLab(b.Y, b.x, b.y, b.white, identity, lab)) << b.Y << " " << b.y << " " << b.white;
}

// The average over measured entries only.
TEST(EvaluationFiles, AverageOverMeasuredEntries)
{
    int count = -1;
    EXPECT_EQ(0.0, AverageEvalDeltaE({}, &count));
    EXPECT_EQ(0, count);
    celbEntryList entries(3);
    const double lab[3] = {50, 0, 0};
    const std::uint8_t rgb[3] = {0, 0, 0};
    double deltaE = 1.0;
    for (celbEntry& e : entries) {
        e.SetReference(lab, rgb, 1);
        e.SetMeasured(lab, rgb, 1);
        e.deltaE = deltaE;
        deltaE += 2.0;
    }
    entries.back().hasMeasured = 0;
    EXPECT_DOUBLE_EQ(2.0, AverageEvalDeltaE(entries, &count));
    EXPECT_EQ(2, count);
}

} // namespace
