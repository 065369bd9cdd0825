// Tone point files: valid curves, the bounds of their values and count,
// and files that are no point files at all.

#include "display/format/GammaPointFile.h"
#include "tests/support/TestPaths.h"

#include "core/CLocaleText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Formats in the C locale, so the decimal mark stays a point. A locale that writes a comma there
// would clash with the comma between the two numbers of a point.
std::string Fixed6(double v) { return FormatCLocale("%.6f", v); }

} // namespace

TEST(GammaPointFiles, ValidityAndPoints)
{
    const auto dir = quarel::test::MakeTempDir("gammapoints");
    std::string hundred, hundredOne;
    // Dividing by 99 makes the last of the hundred points exactly 1, 1; the longer set divides by
    // 100 for the same reason. Both curves start and end correctly, so the number of points alone
    // decides between them.
    for (int i = 0; i < 100; ++i)
        hundred += Fixed6(i / 99.0) + ", " +
                   Fixed6(i / 99.0) + "\n";
    for (int i = 0; i < 101; ++i)
        hundredOne += Fixed6(i / 100.0) + ", " +
                      Fixed6(i / 100.0) + "\n";
    // The same curves with bare CR ends, so that both sides of the count limit are checked for
    // that line end too.
    std::string crHundred = hundred, crHundredOne = hundredOne;
    std::replace(crHundred.begin(), crHundred.end(), '\n', '\r');
    std::replace(crHundredOne.begin(), crHundredOne.end(), '\n', '\r');
    const struct
    {
        const char* name;
        std::string text;
        // The expected return value; points is the number of entries left in the caller's vector,
        // which is 0 for every refused file.
        int valid;
        int points;
    } cases[] = {
        {"three points", "0, 0\n0.5,0.45\n1, 1\n", 1, 3},
        {"CR LF", "0, 0\r\n0.5,0.45\r\n1, 1\r\n", 1, 3},
        {"CR", "0, 0\r0.5,0.45\r1, 1\r", 1, 3},
        {"CR CR LF", "0, 0\r\r\n0.5,0.45\r\r\n1, 1\r\r\n", 1, 3},
        {"CR with comments and blanks", "# my curve\r\r  \t0, 0\r\t0.25,\t0.1\r1, 1", 1, 3},
        {"CR, stop keeps what came before", "0, 0\r1, 1\rend of points\r0.5, 0.2\r", 1, 2},
        {"CR, above one", "0, 0\r0.5, 1.2\r1, 1\r", 0, 0},
        {"CR, one hundred points", crHundred, 1, 100},
        {"CR, one hundred and one points", crHundredOne, 0, 0},
        {"comments and blanks", "# my curve\n\n   \t0, 0\n\t0.25,\t0.1\n1, 1\n", 1, 3},
        {"blank before the comma stops", "0, 0\n0.5 , 0.45\n1, 1\n", 0, 0},
        {"stop keeps what came before", "0, 0\n1, 1\nend of points\n0.5, 0.2\n", 1, 2},
        {"rounded to four decimals", "0, 0\n1, 0.99999\n", 1, 2},
        {"above one", "0, 0\n0.5, 1.2\n1, 1\n", 0, 0},
        {"below zero", "0, 0\n0.5, -0.01\n1, 1\n", 0, 0},
        {"does not end at 1, 1", "0, 0\n1, 0.9\n", 0, 0},
        {"does not start at 0, 0", "0.1, 0\n1, 1\n", 0, 0},
        {"NaN", "0, 0\nnan, 0.5\n1, 1\n", 0, 0},
        {"infinite", "0, 0\n0.5, inf\n1, 1\n", 0, 0},
        {"one hundred points", hundred, 1, 100},
        {"one hundred and one points", hundredOne, 0, 0},
        {"one hundred points and an empty line", hundred + "\n", 0, 0},
        {"empty", "", 0, 0},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, 0},
        {"truncated before 1, 1", "0, 0\n0.5, 0.4", 0, 0},
        {"a line longer than the reader takes", "0, 0\n" + std::string(17u << 20, '#') + "\n1, 1\n", 0, 0},
        {"CR, a line longer than the reader takes", "0, 0\r" + std::string(17u << 20, '#') + "\r1, 1\r", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "points.txt";
        // Binary mode keeps the CR and LF bytes as the case spells them. The temporary stream
        // closes at the end of this statement, so the file is complete before it is read.
        std::ofstream(path, std::ios::binary) << c.text;
        // The vector starts with a point of its own. The count checked below then proves that a
        // valid file replaces old content and that a refused one empties it, since a leftover
        // point would make the count one too high.
        std::vector<vdGammaPoint> points{{0.5, 0.5}};
        EXPECT_EQ(c.valid, ReadGammaPointFile(path, &points));
        EXPECT_EQ(std::size_t(c.points), points.size());
        // Without a vector the call only judges the file, and the verdict has to be the same.
        EXPECT_EQ(c.valid, ReadGammaPointFile(path, nullptr));
        // front() and back() must not be called on an empty vector, which is what refused files
        // leave.
        if (c.valid && c.points) {
            EXPECT_EQ(0.0, points.front().input);
            // Exact comparison works even for the file that ends in 0.99999, because four decimals
            // round it to 1.
            EXPECT_EQ(1.0, points.back().output);
        }
    }
    EXPECT_EQ(0, ReadGammaPointFile(dir / "missing.txt", nullptr));
}
