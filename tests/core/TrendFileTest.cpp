/*
 * Checks the trend log, a text file with a header line followed by START/END records, from the
 * exact bytes written to the values read back. Records pass through CTrendFile in both directions,
 * and its tag and date parsers are also called directly with good and bad text. Other tests cover
 * damaged or foreign files, a second opener and missing folders. A failed call is expected to
 * return false, and several tests then check what it left unchanged. The last test covers tgEntry,
 * which points to a record instead of holding one.
 */
#include "core/TrendFile.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using quarel::test::ReadWholeFile;
using quarel::test::WriteWholeFile;

// Builds expected times in the machine's own time zone, so the tests do not depend on where they
// run. The struct counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
std::time_t Local(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class TrendFileTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = quarel::test::MakeTempDir("trend"); }
    fs::path dir;
};

TEST_F(TrendFileTest, NewFileThenAppendsGiveExactBytes)
{
    const fs::path path = dir / "Trend Data.txt";
    {
        CTrendFile f;
        ASSERT_TRUE(f.OpenForAppend(path));
        ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadWholeFile(path), "QUARELTREND_1.0\r\n");

    TrendRecord r;
    r.profileName = "My Display 2.icc";
    r.profileDate = Local(2024, 3, 5, 14, 7, 9);
    r.evalDate = Local(2026, 12, 1, 8, 0, 0);
    r.deltaE = 1.23456;
    r.swatchCount = 24;
    {
        CTrendFile f;
        ASSERT_TRUE(f.OpenForAppend(path));
        ASSERT_TRUE(f.AppendRecord(r));
        ASSERT_TRUE(f.Close());
    }
    // A record starts with a line break and ends with a bare END. After the header that gives one
    // blank line; after another record the same break merely finishes its END line. The delta of
    // 1.23456 is written with three decimals, as 1.235.
    const std::string one = "QUARELTREND_1.0\r\n"
                            "\r\nSTART\r\n"
                            "  PROFILE_NAME My Display 2.icc\r\n"
                            "  PROFILE_DATE 2024/03/05 14:07:09\r\n"
                            "  EVAL_DATE 2026/12/01 08:00:00\r\n"
                            "  DELTA_E 1.235\r\n"
                            "  SWATCH_COUNT 24\r\n"
                            "END";
    EXPECT_EQ(ReadWholeFile(path), one);

    r.deltaE = 0.5;
    r.swatchCount = 3;
    {
        CTrendFile f;
        ASSERT_TRUE(f.OpenForAppend(path));
        ASSERT_TRUE(f.AppendRecord(r));
        ASSERT_TRUE(f.Close());
    }
    const std::string two = ReadWholeFile(path);
    // The earlier bytes must be untouched: opening an existing file adds no second header, and the
    // new record goes strictly after the old END.
    ASSERT_EQ(two.substr(0, one.size()), one);
    EXPECT_EQ(two.substr(one.size(), 9), "\r\nSTART\r\n");
    EXPECT_TRUE(two.ends_with("  SWATCH_COUNT 3\r\nEND"));

    CTrendFile rf;
    ASSERT_TRUE(rf.OpenForRead(path));
    TrendRecord a, b, c;
    ASSERT_TRUE(rf.ReadRecord(a));
    EXPECT_EQ(a.profileName, "My Display 2.icc");
    EXPECT_EQ(a.profileDate, r.profileDate);
    EXPECT_EQ(a.evalDate, r.evalDate);
    // Reading rounds to two decimals, on top of the three used for writing: 1.23456 is stored as
    // 1.235 and comes back as 1.24, although rounding it once would give 1.23.
    EXPECT_DOUBLE_EQ(a.deltaE, 1.24);
    EXPECT_EQ(a.swatchCount, 24);
    ASSERT_TRUE(rf.ReadRecord(b));
    EXPECT_DOUBLE_EQ(b.deltaE, 0.5);
    EXPECT_EQ(b.swatchCount, 3);
    EXPECT_FALSE(rf.ReadRecord(c));
}

// The text is taken as a float before it is rounded to two decimals, with halves going away from
// zero. As a float 1.235 lies just above the half and gives 1.24, 1.005 lies just below it and
// gives 1.00, and 0.125 is exact and gives 0.13.
TEST_F(TrendFileTest, DeltaERoundsFromSinglePrecision)
{
    struct Case
    {
        const char* text;
        double want;
    } cases[] = {{"0.125", 0.13}, {"1.235", 1.24}, {"-2.345", -2.35}, {"1.005", 1.00}, {"3", 3.0}};
    for (const Case& c : cases) {
        CTrendFile f;
        TrendRecord r;
        ASSERT_TRUE(f.parseTag("DELTA_E", c.text, r)) << c.text;
        EXPECT_DOUBLE_EQ(r.deltaE, c.want) << c.text;
    }
    CTrendFile f;
    TrendRecord r;
    // A marker value: the refused tags below must leave it alone. Tag names are case sensitive,
    // and an empty number is an error, not zero.
    r.deltaE = 7;
    EXPECT_FALSE(f.parseTag("DELTA_E", "", r));
    EXPECT_FALSE(f.parseTag("DELTA_E", "x", r));
    EXPECT_FALSE(f.parseTag("delta_e", "1", r));
    EXPECT_FALSE(f.parseTag("SWATCH_COUNT", "", r));
    EXPECT_EQ(r.deltaE, 7);
}

TEST_F(TrendFileTest, DatesWithoutTimeMeanNoon)
{
    std::time_t t = 0;
    ASSERT_TRUE(ParseTrendDateTime("2025/6/7", t));
    EXPECT_EQ(t, Local(2025, 6, 7, 12, 0, 0));
    // Any mix of blanks and tabs may separate date and time, the hour may have one digit, and
    // missing seconds count as 0.
    ASSERT_TRUE(ParseTrendDateTime("2025/06/07 \t9:30", t));
    EXPECT_EQ(t, Local(2025, 6, 7, 9, 30, 0));
    ASSERT_TRUE(ParseTrendDateTime("2025/06/07 23:59:58", t));
    EXPECT_EQ(t, Local(2025, 6, 7, 23, 59, 58));
    // Bad text must not touch the output, so a caller keeps its previous time. The list covers
    // missing parts, month 13, hour 25 and the year 1900, which is refused although its form is
    // right.
    const std::time_t kept = t;
    for (const char* bad : {"", "2025/06", "June 7", "2025/13/01", "1900/01/01 10:00:00", "2025/06/07 25:00"})
        EXPECT_FALSE(ParseTrendDateTime(bad, t)) << bad;
    EXPECT_EQ(t, kept);
}

TEST_F(TrendFileTest, ReaderSkipsNoiseAndCutRecords)
{
    const fs::path path = dir / "t.txt";
    // Bare line feeds, blanks after the header or END, unknown tags and lines outside a record
    // must all be tolerated. The name loses its outer blanks but keeps the inner ones, and the
    // missing PROFILE_DATE stays 0.
    WriteWholeFile(path, "QUARELTREND_1.0   \n"
                     "stray line\n"
                     "START\n"
                     "\tPROFILE_NAME   Big Monitor (sRGB) v2.icc  \n"
                     "  COLOR blue\n"
                     "  EVAL_DATE 2020/01/02\n"
                     "  SWATCH_COUNT 12\n"
                     "  END  \n"
                     "between\n"
                     "START\n"
                     "  PROFILE_NAME cut\n");
    CTrendFile f;
    ASSERT_TRUE(f.OpenForRead(path));
    TrendRecord r;
    ASSERT_TRUE(f.ReadRecord(r));
    EXPECT_EQ(r.profileName, "Big Monitor (sRGB) v2.icc");
    EXPECT_EQ(r.evalDate, Local(2020, 1, 2, 12, 0, 0));
    EXPECT_EQ(r.profileDate, 0);
    EXPECT_EQ(r.swatchCount, 12);
    // The file ends before END, so the read fails, yet the record already holds the fields seen so
    // far. Callers must go by the result and not by the contents.
    EXPECT_FALSE(f.ReadRecord(r));
    EXPECT_EQ(r.profileName, "cut");
}

TEST_F(TrendFileTest, EmptyProfileNameReadsBackEmpty)
{
    const fs::path path = dir / "empty.txt";
    TrendRecord r;
    r.swatchCount = 5;
    {
        CTrendFile f;
        ASSERT_TRUE(f.OpenForAppend(path));
        ASSERT_TRUE(f.AppendRecord(r));
        r.profileName = "second.icc";
        ASSERT_TRUE(f.AppendRecord(r));
        ASSERT_TRUE(f.Close());
    }
    CTrendFile f;
    ASSERT_TRUE(f.OpenForRead(path));
    TrendRecord back;
    // An empty name must not take the next line as its value or upset the reader; the swatch count
    // and the record that follows prove that it stays in step.
    ASSERT_TRUE(f.ReadRecord(back));
    EXPECT_EQ(back.profileName, "");
    EXPECT_EQ(back.swatchCount, 5);
    ASSERT_TRUE(f.ReadRecord(back));
    EXPECT_EQ(back.profileName, "second.icc");
}

TEST_F(TrendFileTest, ForeignFileIsKeptAsBackup)
{
    const fs::path path = dir / "trend.txt";
    // Only the case of the header differs, which is enough to make the file foreign. Reading
    // refuses it, while appending moves it aside and starts a new file.
    const std::string history = "quareltrend_1.0\r\n\r\nSTART\r\nEND";
    WriteWholeFile(path, history);
    {
        CTrendFile f;
        EXPECT_FALSE(f.OpenForRead(path));
        EXPECT_FALSE(f.IsOpen());
    }
    // With .bak taken, the next free name is .bak1, so an older backup is never overwritten.
    WriteWholeFile(dir / "trend.txt.bak", "older backup");
    CTrendFile f;
    ASSERT_TRUE(f.OpenForAppend(path));
    EXPECT_EQ(f.GetBackupPath(), dir / "trend.txt.bak1");
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadWholeFile(path), "QUARELTREND_1.0\r\n");
    EXPECT_EQ(ReadWholeFile(dir / "trend.txt.bak1"), history);
    EXPECT_EQ(ReadWholeFile(dir / "trend.txt.bak"), "older backup");
}

TEST_F(TrendFileTest, OpenForAppendIsExclusiveAndNamesMustStayOneLine)
{
    const fs::path path = dir / "trend.txt";
    CTrendFile a, b;
    ASSERT_TRUE(a.OpenForAppend(path));
    EXPECT_FALSE(b.OpenForAppend(path));
    TrendRecord r;
    r.profileName = "two\nlines";
    EXPECT_FALSE(a.AppendRecord(r));
    ASSERT_TRUE(a.Close());
    // The refused record left no bytes behind, not even its START line.
    EXPECT_EQ(ReadWholeFile(path), "QUARELTREND_1.0\r\n");
    // The lock ends with Close, and an object whose open failed can be used again.
    EXPECT_TRUE(b.OpenForAppend(path));
}

TEST_F(TrendFileTest, MissingFolderFailsCleanly)
{
    CTrendFile f;
    // Opening for append creates the file but not its folders. Afterwards the object is still
    // closed, so reading and appending just return false.
    EXPECT_FALSE(f.OpenForAppend(dir / "no" / "such" / "trend.txt"));
    EXPECT_FALSE(f.OpenForRead(dir / "missing.txt"));
    TrendRecord r;
    EXPECT_FALSE(f.ReadRecord(r));
    EXPECT_FALSE(f.AppendRecord(r));
}

TEST(TgEntry, SetAssignAndZero)
{
    TrendRecord rec;
    tgEntry e;
    EXPECT_EQ(e.valid, 0);
    e.Set(1234, 2.5, 1, &rec);
    tgEntry copy;
    copy.Assign(&e);
    EXPECT_EQ(copy.valid, 1);
    EXPECT_EQ(copy.evalTime, 1234);
    EXPECT_EQ(copy.deltaE, 2.5);
    EXPECT_EQ(copy.newProfile, 1);
    // Assign copies the pointer and not the record, so the record must outlive every entry that
    // refers to it. Assigning null clears the entry.
    EXPECT_EQ(copy.record, &rec);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.valid, 0);
    EXPECT_EQ(copy.record, nullptr);
}

} // namespace
