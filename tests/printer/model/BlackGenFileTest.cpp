// Black-generation files: the written lines, round trips, and what the
// reader does with damaged, hostile and older files.

#include "printer/model/BlackGenFile.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using quarel::test::MakeTempDir;
using quarel::test::ReadWholeFile;
using quarel::test::WriteWholeFile;

namespace {

// Every value lies inside the range the reader accepts, so a save followed by a load must give the
// block back unchanged. The expected text in Body and in the line-order test repeats these
// numbers, so change them together.
BlackGenSettings Press300()
{
    BlackGenSettings s;
    s.contrastBoost = 60;
    s.saturationBoost = 45;
    s.autoBlack = 0;
    s.blackType = 7;
    s.useUCR = 0;
    s.gcrLevel = 40;
    s.preserveGamut = 0;
    s.maxInk = 300;
    s.maxBlack = 90;
    s.customPoints = {{0.0, 0.0}, {0.25, 0.125}, {0.6, 0.5}, {1.0, 0.9}};
    return s;
}

// A settings block that differs from Press300 in every value, so a test
// sees which ones a load changed.
BlackGenSettings Other()
{
    BlackGenSettings s;
    s.contrastBoost = 10;
    s.saturationBoost = 20;
    s.autoBlack = 1;
    s.blackType = 8;
    s.useUCR = 1;
    s.gcrLevel = 5;
    s.preserveGamut = 1;
    s.maxInk = 320;
    s.maxBlack = 70;
    s.customPoints = {{0.0, 0.0}, {1.0, 0.7}};
    return s;
}

// The lines of a file as the writer makes them, LF-joined.
std::string Lines(std::initializer_list<const char*> lines)
{
    // Each entry gets its own CR LF, the last one included, so further lines can be appended to
    // the result directly.
    std::string out;
    for (const char* l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

// A complete file in which only the header and the version vary. The values are those of Press300,
// except that the curve has just two points. Tests cut or replace pieces of this text by searching
// for a tag with its CR LF, so the layout of a tag line followed by a value line with a leading
// space matters.
std::string Body(const char* header, const char* version)
{
    return Lines({header, "VERSION", version, "ContrastBoost", " 60", "SaturationBoost", " 45", "bAutoBlack", " 0",
                  "BlackType", " 7", "bUCR", " 0", "GCRLevel", " 40", "bPreserveGamut", " 0", "MaxInk", " 300",
                  "MaxBlack", " 90", "CustomCurveSize", " 2", "CustomBlackPt0", " 0 0", "CustomBlackPt1",
                  " 1 0.9"});
}

class BlackGenFileTest : public ::testing::Test
{
protected:
    // gtest constructs a new fixture for each test, so each one gets its own MakeTempDir call. The
    // tests that count the folder's entries need it to start empty.
    fs::path dir = MakeTempDir("bgd");
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = dir / name;
        WriteWholeFile(p, bytes);
        return p;
    }
};

TEST_F(BlackGenFileTest, WritesTheLinesInOrderWithCrLf)
{
    const fs::path p = dir / "Press 300.bgd";
    ASSERT_EQ(SaveBlackGenFile(p, Press300()).result, BlackGenSaveResult::Ok);
    // Compared byte for byte, so this also fixes the number format: the double 1.0 is written as 1
    // and 0.25 without trailing zeros.
    EXPECT_EQ(ReadWholeFile(p),
              Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1", "ContrastBoost", " 60", "SaturationBoost", " 45",
                     "bAutoBlack", " 0", "BlackType", " 7", "bUCR", " 0", "GCRLevel", " 40", "bPreserveGamut", " 0",
                     "MaxInk", " 300", "MaxBlack", " 90", "CustomCurveSize", " 4", "CustomBlackPt0", " 0 0",
                     "CustomBlackPt1", " 0.25 0.125", "CustomBlackPt2", " 0.6 0.5", "CustomBlackPt3", " 1 0.9"}));
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(BlackGenFileTest, RoundTripRestoresEveryValueAndTheCurve)
{
    const fs::path p = dir / "set.bgd";
    ASSERT_EQ(SaveBlackGenFile(p, Press300()).result, BlackGenSaveResult::Ok);
    // Loading over Other() rather than a default block makes a value the reader skipped show up as
    // a mismatch.
    BlackGenSettings s = Other();
    // The second argument is the highest ink total allowed. The file's 300 is below 400, so it is
    // taken as it is and the clamp flag stays false.
    const BlackGenLoadOutcome r = LoadBlackGenFile(p, 400, s);
    EXPECT_EQ(r.result, BlackGenLoadResult::Ok);
    EXPECT_FALSE(r.maxInkClamped);
    const BlackGenSettings want = Press300();
    EXPECT_EQ(s.contrastBoost, want.contrastBoost);
    EXPECT_EQ(s.saturationBoost, want.saturationBoost);
    EXPECT_EQ(s.autoBlack, want.autoBlack);
    EXPECT_EQ(s.blackType, want.blackType);
    EXPECT_EQ(s.useUCR, want.useUCR);
    EXPECT_EQ(s.gcrLevel, want.gcrLevel);
    EXPECT_EQ(s.preserveGamut, want.preserveGamut);
    EXPECT_EQ(s.maxInk, want.maxInk);
    EXPECT_EQ(s.maxBlack, want.maxBlack);
    // The points are compared exactly, so decimals such as 0.125 and 0.6 have to come back from
    // the text as the very same doubles.
    EXPECT_EQ(s.customPoints, want.customPoints);
}

TEST_F(BlackGenFileTest, ZeroPointsAndUcrRoundTrip)
{
    BlackGenSettings w = Other();
    w.customPoints.clear();
    const fs::path p = dir / "ucr.bgd";
    ASSERT_EQ(SaveBlackGenFile(p, w).result, BlackGenSaveResult::Ok);
    BlackGenSettings s = Press300();
    // A stored count of 0 is a valid answer, not a missing curve: the result is Ok and the four
    // points of Press300 are removed.
    EXPECT_EQ(LoadBlackGenFile(p, 400, s).result, BlackGenLoadResult::Ok);
    EXPECT_EQ(s.useUCR, 1);
    EXPECT_EQ(s.blackType, 8);
    EXPECT_TRUE(s.customPoints.empty());
}

TEST_F(BlackGenFileTest, HeaderCaseAndVersions)
{
    // The header is matched without regard to case, and version 0.5 is accepted as well as 1,
    // while 1.5 is refused. The nan case matters because each ordered comparison with nan is
    // false, so a bare check for "greater than 1" would let it through.
    struct Case {
        const char* header;
        const char* version;
        BlackGenLoadResult want;
    } cases[] = {
        {"quarel_black_generation_file", " 1", BlackGenLoadResult::Ok},
        {"QUAREL_BLACK_GENERATION_FILE", " 0.5", BlackGenLoadResult::Ok},
        {"QUAREL_BLACK_GENERATION_FILE", " 1.5", BlackGenLoadResult::NotBlackGenFile},
        {"QUAREL_BLACK_GENERATION_FILE", " nan", BlackGenLoadResult::NotBlackGenFile},
        {"QUAREL_BLACK_GENERATION_FILE", " x", BlackGenLoadResult::NotBlackGenFile},
        {"QUAREL_SESSION_FILE", " 1", BlackGenLoadResult::NotBlackGenFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + c.version);
        const fs::path p = Write("v.bgd", Body(c.header, c.version));
        BlackGenSettings s = Other();
        EXPECT_EQ(LoadBlackGenFile(p, 400, s).result, c.want);
        if (c.want == BlackGenLoadResult::Ok) {
            EXPECT_EQ(s.maxInk, 300);
            ASSERT_EQ(s.customPoints.size(), 2u);
            EXPECT_DOUBLE_EQ(s.customPoints[1][1], 0.9);
        } else {
            // A refused file changes nothing.
            EXPECT_EQ(s.maxInk, 320);
            EXPECT_EQ(s.contrastBoost, 10);
            EXPECT_EQ(s.customPoints, Other().customPoints);
        }
    }
    // A file without "VERSION" is refused as well.
    std::string noVersion = Body("QUAREL_BLACK_GENERATION_FILE", " 1");
    // The 9 characters replaced are VERSION with its CR LF. The new tag still begins with VERSION,
    // so a reader that compared only the start of the line would accept this file.
    noVersion.replace(noVersion.find("VERSION\r\n"), 9, "VERSIONX\r\n");
    BlackGenSettings s = Other();
    EXPECT_EQ(LoadBlackGenFile(Write("nov.bgd", noVersion), 400, s).result, BlackGenLoadResult::NotBlackGenFile);
}

TEST_F(BlackGenFileTest, MissingTagKeepsThatSettingAndLoadsTheRest)
{
    std::string body = Body("QUAREL_BLACK_GENERATION_FILE", " 1");
    // Removes the tag together with its value, 10 + 5 = 15 bytes, so that the line after the gap
    // is a tag again.
    body.erase(body.find("GCRLevel\r\n"), std::string("GCRLevel\r\n 40\r\n").size());
    BlackGenSettings s = Other();
    // Incomplete still applies what was found, unlike NotBlackGenFile, which leaves the whole
    // block untouched. Callers cannot treat the two results alike.
    EXPECT_EQ(LoadBlackGenFile(Write("nogcr.bgd", body), 400, s).result, BlackGenLoadResult::Incomplete);
    EXPECT_EQ(s.gcrLevel, 5); // kept
    EXPECT_EQ(s.maxInk, 300);
    EXPECT_EQ(s.maxBlack, 90);
    EXPECT_EQ(s.blackType, 7);
    EXPECT_EQ(s.contrastBoost, 60);
    EXPECT_EQ(s.customPoints.size(), 2u);
}

TEST_F(BlackGenFileTest, PointCountIsCutTo99)
{
    BlackGenSettings w = Press300();
    w.customPoints.clear();
    // Positions run from 0 to 1 and black from 0 to 0.5, so every point is valid and only the
    // count can shorten the list.
    for (int i = 0; i < 150; ++i)
        w.customPoints.push_back({i / 149.0, i / 298.0});
    // The writer keeps to the same limit ...
    const fs::path written = dir / "written.bgd";
    ASSERT_EQ(SaveBlackGenFile(written, w).result, BlackGenSaveResult::Ok);
    EXPECT_NE(ReadWholeFile(written).find("CustomCurveSize\r\n 99\r\n"), std::string::npos);
    // ... and a file claiming 150 points gives 99.
    std::string body = Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1", "CustomCurveSize", " 150"});
    for (int i = 0; i < 150; ++i)
        body += "CustomBlackPt" + std::to_string(i) + "\r\n " + std::to_string(i / 149.0) + " 0.5\r\n";
    BlackGenSettings s = Other();
    LoadBlackGenFile(Write("150.bgd", body), 400, s);
    ASSERT_EQ(s.customPoints.size(), 99u);
    // std::to_string writes six decimals, so the position read can be off by up to 0.0000005. An
    // exact comparison would fail here.
    EXPECT_NEAR(s.customPoints[98][0], 98 / 149.0, 1e-6);
}

TEST_F(BlackGenFileTest, UnusablePointsLeaveNoCustomCurve)
{
    // Each entry spoils the middle point differently: nan, infinity, black above 1, a position
    // below 0, a missing second number and text. One such point discards all three, since the two
    // good ones alone would describe a different curve.
    const char* badPoint[] = {" nan 0.5", " 0.5 inf", " 0.5 1.5", " -0.1 0.2", " 0.5", " 0.5 y"};
    for (const char* bad : badPoint) {
        SCOPED_TRACE(bad);
        std::string body = Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1", "MaxBlack", " 80",
                                  "CustomCurveSize", " 3", "CustomBlackPt0", " 0 0", "CustomBlackPt1", bad,
                                  "CustomBlackPt2", " 1 0.8"});
        BlackGenSettings s = Other();
        EXPECT_EQ(LoadBlackGenFile(Write("bad.bgd", body), 400, s).result, BlackGenLoadResult::Incomplete);
        // Other() brings two points, so an empty list shows that the curve was cleared and not
        // merely left alone. MaxBlack from the same file is still applied.
        EXPECT_TRUE(s.customPoints.empty());
        EXPECT_EQ(s.maxBlack, 80);
    }
    // A missing point in the middle has the same effect.
    std::string gap = Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1", "CustomCurveSize", " 3",
                             "CustomBlackPt0", " 0 0", "CustomBlackPt2", " 1 1"});
    BlackGenSettings s = Other();
    EXPECT_EQ(LoadBlackGenFile(Write("gap.bgd", gap), 400, s).result, BlackGenLoadResult::Incomplete);
    EXPECT_TRUE(s.customPoints.empty());
    // Without "CustomCurveSize" the points stay as they were.
    std::string noSize = Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1", "CustomBlackPt0", " 0 0"});
    // The reset is needed because the load above emptied the curve, and the check below compares
    // with the points of Other().
    s = Other();
    LoadBlackGenFile(Write("nosize.bgd", noSize), 400, s);
    EXPECT_EQ(s.customPoints, Other().customPoints);
}

TEST_F(BlackGenFileTest, ValuesAreBroughtIntoRange)
{
    // Only the black type varies between the rounds. The values 1, 4, 7 and 8 are kept, 6 becomes
    // 5, and 0, 2, 9 and -5 fall back to 3.
    struct Case {
        const char* type;
        int wantType;
    } types[] = {{" 0", 3}, {" 2", 3}, {" 6", 5}, {" 9", 3}, {" -5", 3}, {" 1", 1}, {" 4", 4}, {" 7", 7}, {" 8", 8}};
    for (const Case& c : types) {
        SCOPED_TRACE(c.type);
        std::string body = Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1", "BlackType", c.type,
                                  "MaxBlack", " 500", "GCRLevel", " -20", "MaxInk", " 2147483647",
                                  "ContrastBoost", " 900", "SaturationBoost", " -900", "bAutoBlack", " 7"});
        BlackGenSettings s = Other();
        // The limit here is 360, so the file's 2147483647 is cut to 360 and the outcome reports
        // the clamp. The other values are cut to fixed ranges: 500 to 100, -20 to 0, 900 to 100,
        // -900 to 0, and the switch value 7 becomes 1.
        const BlackGenLoadOutcome r = LoadBlackGenFile(Write("range.bgd", body), 360, s);
        EXPECT_EQ(s.blackType, c.wantType);
        EXPECT_EQ(s.maxBlack, 100);
        EXPECT_EQ(s.gcrLevel, 0);
        EXPECT_EQ(s.maxInk, 360);
        EXPECT_TRUE(r.maxInkClamped);
        EXPECT_EQ(s.contrastBoost, 100);
        EXPECT_EQ(s.saturationBoost, 0);
        EXPECT_EQ(s.autoBlack, 1);
    }
    // 3 and 5 are the two replacement values, so they must map to themselves, or normalizing a
    // second time would change the setting.
    EXPECT_EQ(NormalizeBlackType(5), 5);
    EXPECT_EQ(NormalizeBlackType(3), 3);
}

TEST_F(BlackGenFileTest, HostileFilesNeverCrash)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(26);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage)
        c = static_cast<char>(rng());
    const std::string header = Lines({"QUAREL_BLACK_GENERATION_FILE", "VERSION", " 1"});
    // Covers an empty file, noise with and without a valid start, counts at both ends of the
    // 32-bit range, an ink value too large for 64 bits, tags whose value is missing, and a single
    // line of 2 MiB with no line end.
    const std::string files[] = {
        "",
        garbage,
        header + garbage,
        header + "CustomCurveSize\r\n 2147483647\r\n",
        header + "CustomCurveSize\r\n -2147483648\r\n",
        header + "MaxInk\r\n 99999999999999999999\r\n",
        header + "CustomBlackPt0\r\n",
        "QUAREL_BLACK_GENERATION_FILE\r\nVERSION\r\n",
        std::string(2u << 20, 'A'),
    };
    for (const std::string& bytes : files) {
        BlackGenSettings s = Other();
        const BlackGenLoadOutcome r = LoadBlackGenFile(Write("hostile.bgd", bytes), 400, s);
        // Whatever the reader makes of the bytes, the block must stay usable: the ink is either
        // the old 320 or a value within 0 to 400, and the curve never exceeds 99 points.
        EXPECT_NE(r.result, BlackGenLoadResult::Ok);
        EXPECT_GE(s.maxInk, 0);
        EXPECT_LE(s.maxInk, 400);
        EXPECT_LE(s.customPoints.size(), 99u);
    }
    BlackGenSettings s;
    EXPECT_EQ(LoadBlackGenFile(dir / "missing.bgd", 400, s).result, BlackGenLoadResult::OpenFailed);
    EXPECT_EQ(LoadBlackGenFile(dir, 400, s).result, BlackGenLoadResult::OpenFailed);
    const fs::path fifo = dir / "pipe.bgd";
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that simply
    // opened it would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadBlackGenFile(fifo, 400, s).result, BlackGenLoadResult::OpenFailed);
}

TEST_F(BlackGenFileTest, FailedSaveKeepsTheOldFile)
{
    const fs::path p = dir / "keep.bgd";
    ASSERT_EQ(SaveBlackGenFile(p, Press300()).result, BlackGenSaveResult::Ok);
    const std::string before = ReadWholeFile(p);
    // A read-only file is refused even where the folder could be written.
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // On POSIX, replacing a file by renaming another over it needs write permission on the folder
    // only, so the writer has to respect the mode of the file itself.
    EXPECT_EQ(SaveBlackGenFile(p, Other()).result, BlackGenSaveResult::OpenFailed);
    EXPECT_EQ(ReadWholeFile(p), before);
    // One entry means that the refused save left no temporary file beside the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A folder that does not exist cannot be written either.
    EXPECT_EQ(SaveBlackGenFile(dir / "none" / "x.bgd", Other()).result, BlackGenSaveResult::OpenFailed);
}

} // namespace
