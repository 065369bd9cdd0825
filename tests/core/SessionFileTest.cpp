/*
 * Fixes the text format of session files, as written and read by CSessionFile on top of the line
 * reader and writer CStdioFileEx. An entry is a tag on its own line, followed by a value line that
 * normally starts with a blank. Writers refuse input that would break this layout; readers search
 * for the tag and parse the line after it. The reads of one open file share its position: a tag
 * search continues from there and wraps at the end, except with FindTagAhead. Many cases preset
 * the output variable to see what a failed read leaves behind.
 */
#include "core/ColorValue.h"
#include "core/SessionFile.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using quarel::test::ReadWholeFile;
using quarel::test::WriteWholeFile;

class SessionFileTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = quarel::test::MakeTempDir("session"); }
    // Writes the bytes unchanged to a file with a new name and returns its path. The counter lets
    // one test make many files without overwriting one that is still open.
    fs::path File(const std::string& bytes)
    {
        std::string name = "f";
        name += std::to_string(n++);
        name += ".txt";
        fs::path p = dir / name;
        WriteWholeFile(p, bytes);
        return p;
    }
    fs::path dir;
    int n = 0;
};

// ---- line reader ----------------------------------------------------------

TEST_F(SessionFileTest, LinesOfAnyLengthComeBackWhole)
{
    // The lengths lie on both sides of 128 and far above it, which would show a reader that cuts
    // lines at a fixed buffer size.
    const std::string l300(300, 'x'), l128(128, 'y'), l127(127, 'z');
    struct Case
    {
        // An empty file has no lines, but a single line break makes one empty line. The last line
        // counts without a break, and a carriage return is dropped only in front of a line feed,
        // so "a\rb" stays whole.
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {l300 + "\r\n" + l128, {l300, l128}},
        {l128 + "\n" + l127 + "\r\n", {l128, l127}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\rb\n", {"a\rb"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        CStdioFileEx f;
        ASSERT_TRUE(f.Open(File(c.bytes), CStdioFileEx::modeRead));
        std::vector<std::string> got;
        std::string line;
        while (f.ReadString(line))
            got.push_back(line);
        // ReadString returns false both at the end and on an error, so HasError is what tells the
        // two apart.
        EXPECT_FALSE(f.HasError());
        EXPECT_EQ(got, c.lines);
        EXPECT_TRUE(line.empty());
    }
}

TEST_F(SessionFileTest, WritesUseCrLfAndReportFailures)
{
    const fs::path p = dir / "w.txt";
    {
        CStdioFileEx f;
        ASSERT_TRUE(f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        EXPECT_TRUE(f.WriteText("one\ntwo"));
        EXPECT_TRUE(f.WriteFormat("%s=%d\n", "x", 5));
        // The cast selects the overload that takes a format string, since a bare null could also
        // mean a string number.
        EXPECT_FALSE(f.WriteFormat(static_cast<const char*>(nullptr)));
        EXPECT_FALSE(f.WriteFormat(2495u, 1.0)); // no string table here
        // The resolver turns a string number into a format. Here 7 gives "id%u\n", and other
        // numbers give empty text, which WriteFormat treats as a failure.
        CStdioFileEx::SetStringResolver([](unsigned id) { return id == 7 ? std::string("id%u\n") : ""; });
        EXPECT_TRUE(f.WriteFormat(7u, 7u));
        EXPECT_FALSE(f.WriteFormat(8u));
        // The resolver is static and so shared by all files. It is removed again to keep later
        // tests independent of this one.
        CStdioFileEx::SetStringResolver(nullptr);
        ASSERT_TRUE(f.Close());
    }
    // The texts follow each other without a break unless they contain one, hence "twox=5". The
    // refused calls in between left no bytes.
    EXPECT_EQ(ReadWholeFile(p), "one\r\ntwox=5\r\nid7\r\n");

    // A full device reports the failure instead of throwing.
    CStdioFileEx full;
    // On Linux this device accepts an open and fails writes with ENOSPC. Where it cannot be
    // opened, the check is skipped.
    if (full.Open("/dev/full", CStdioFileEx::modeWrite)) {
        std::string big(1 << 16, 'a');
        // The flush is part of the condition because buffered text may not reach the device until
        // then.
        BOOL ok = full.WriteText(big) && full.Flush();
        EXPECT_FALSE(ok);
        EXPECT_EQ(full.GetError(), ENOSPC);
        // Close reports the earlier failure too, so a caller that checks nothing but Close still
        // learns of it.
        EXPECT_FALSE(full.Close());
    }
    // A replacing write that failed on the way is never committed.
    {
        WriteWholeFile(dir / "keep.txt", "old");
        CSessionFile f;
        ASSERT_TRUE(f.OpenReplacing(dir / "keep.txt"));
        EXPECT_FALSE(f.WriteTag("bad\ntag"));
        EXPECT_TRUE(f.WriteTag("good"));
        // The recorded error is cleared before the commit. The file then has the good tag and no
        // trace of the refused one.
        f.SetError(0);
        EXPECT_TRUE(f.Commit()); // refused tags write nothing, so the file is whole
    }
    EXPECT_EQ(ReadWholeFile(dir / "keep.txt"), "good\r\n");
    CStdioFileEx ro;
    ASSERT_TRUE(ro.Open(p, CStdioFileEx::modeRead));
    EXPECT_FALSE(ro.WriteText("x"));
}

TEST_F(SessionFileTest, ReplacingKeepsTheOldFileUntilCommit)
{
    const fs::path p = dir / "s.psn";
    WriteWholeFile(p, "old");
    {
        CSessionFile f;
        ASSERT_TRUE(f.OpenReplacing(p));
        ASSERT_TRUE(f.WriteInt("A", 1));
        // The new text goes to a temporary file first, so other readers still see the old contents
        // at this point.
        EXPECT_EQ(ReadWholeFile(p), "old");
        // Dropped without commit: old file stays, no temporary is left.
    }
    EXPECT_EQ(ReadWholeFile(p), "old");
    // One entry in the folder means that the temporary file has gone. The same count after the
    // commit shows that it was renamed and not copied.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    {
        CSessionFile f;
        ASSERT_TRUE(f.OpenReplacing(p));
        ASSERT_TRUE(f.WriteInt("A", 1));
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(ReadWholeFile(p), "A\r\n 1\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    CSessionFile f;
    // A missing folder is reported on opening, before the caller has written anything.
    EXPECT_FALSE(f.OpenReplacing(dir / "missing" / "s.psn"));
}

// ---- writers --------------------------------------------------------------

TEST_F(SessionFileTest, WrittenFormsAreExact)
{
    const fs::path p = dir / "forms.txt";
    ColorValue rgb{}, cmyk{}, lab{}, bytes{}, odd{};
    // The kind decides how many channels there are and how they are stored: 0 has three 16-bit
    // values, 2 has four, 7 has three doubles and 14 has six bytes. Kind 1 has no written form.
    rgb.kind = 0;
    for (int i = 0; i < 3; ++i)
        ColorValueSet16(rgb, i, std::uint16_t(65535 - i));
    cmyk.kind = 2;
    for (int i = 0; i < 4; ++i)
        ColorValueSet16(cmyk, i, std::uint16_t(i * 1000));
    lab.kind = 7;
    ColorValueSetDouble(lab, 0, 50.123456);
    ColorValueSetDouble(lab, 1, -3.5);
    ColorValueSetDouble(lab, 2, 0);
    bytes.kind = 14;
    for (int i = 0; i < 6; ++i)
        bytes.channels[i] = std::uint8_t(i * 50);
    odd.kind = 1;
    const double v3[3] = {1, 0.5, -2};
    // The members stand as marker, corner, row and column, but the file has the column before the
    // row: 1520, 640 here becomes "640 1520" below.
    const CropPoint cp{1, 2, 1520, 640};
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        EXPECT_TRUE(f.WriteTag("QuarelProofSessionV1.4"));
        EXPECT_TRUE(f.WriteDouble("VERSION", 1));
        // Plain doubles keep six significant digits, so 0.1234567 is written as 0.123457. The Lab
        // channels below have six decimals instead.
        EXPECT_TRUE(f.WriteDouble("D", 0.1234567));
        EXPECT_TRUE(f.WriteDouble("E", 1.23456789e8));
        // With a count of zero the pointer is not used, and the tag is followed by an empty value
        // line.
        EXPECT_TRUE(f.WriteDoubles("EMPTY", 0, nullptr));
        EXPECT_TRUE(f.WriteVector3("V", v3));
        EXPECT_TRUE(f.WriteInt("I", -42));
        EXPECT_TRUE(f.WriteUInt("U", 4294967295u));
        // A nonzero flag is written as 1, whatever its value.
        EXPECT_TRUE(f.WriteBool("B", 7));
        // Quotes inside the text are written as they are. This works because the reader takes the
        // text between the first and the last quote of the line.
        EXPECT_TRUE(f.WriteQuotedText("DEVICE_NAME", "say \"hi\""));
        EXPECT_TRUE(f.WriteCropPoint("CropPoints2", cp));
        EXPECT_TRUE(f.WriteColor("RGB", rgb));
        EXPECT_TRUE(f.WriteColor("CMYK", cmyk));
        EXPECT_TRUE(f.WriteColor("LAB", lab));
        EXPECT_TRUE(f.WriteColor("BYTES", bytes));
        // The tag is already written when the kind turns out to have no form, so "ODD" stands in
        // the expected text without a value line.
        EXPECT_FALSE(f.WriteColor("ODD", odd));
        // The four-letter code is written as one decimal number: 0x434D594B is 1129142603.
        EXPECT_TRUE(f.WriteColorSpace("CS", 0x434D594Bu));
        EXPECT_TRUE(f.WriteVector3Value(v3));
        ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadWholeFile(p), "QuarelProofSessionV1.4\r\n"
                            "VERSION\r\n 1\r\n"
                            "D\r\n 0.123457\r\n"
                            "E\r\n 1.23457e+08\r\n"
                            "EMPTY\r\n\r\n"
                            "V\r\n 1 0.5 -2\r\n"
                            "I\r\n -42\r\n"
                            "U\r\n 4294967295\r\n"
                            "B\r\n 1\r\n"
                            "DEVICE_NAME\r\n \"say \"hi\"\"\r\n"
                            "CropPoints2\r\n 1 2 640 1520\r\n"
                            "RGB\r\n 0 65535 65534 65533\r\n"
                            "CMYK\r\n 2 0 1000 2000 3000\r\n"
                            "LAB\r\n 7 50.123456 -3.500000 0.000000\r\n"
                            "BYTES\r\n 14 0 50 100 150 200 250\r\n"
                            "ODD\r\n"
                            "CS\r\n 1129142603\r\n"
                            " 1 0.5 -2\r\n");
}

TEST_F(SessionFileTest, NumbersIgnoreTheProgramLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // Build a small locale whose only point is its decimal comma.
        const fs::path src = dir / "comma.src", out = dir / "loc";
        WriteWholeFile(src, "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\nLC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                        "thousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        fs::create_directories(out);
        const std::string cmd = "localedef -c -i '" + src.string() + "' -f UTF-8 '" + (out / "xx_COMMA.UTF-8").string() +
                                "' >/dev/null 2>&1";
        // localedef -c may warn (exit status 1) and still write the locale:
        // whether it can be used is what setlocale says below.
        const int made = std::system(cmd.c_str());
        (void)made;
        // The C library looks in this folder for the locale just built. The variable is removed
        // again on both ways out, so that later tests find the usual locales.
        setenv("LOCPATH", out.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "xx_COMMA.UTF-8")) {
            unsetenv("LOCPATH");
            GTEST_SKIP() << "no locale with a decimal comma available";
        }
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    EXPECT_STREQ(probe, "0,5"); // the program's locale really uses a comma
    const fs::path p = dir / "loc.txt";
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        EXPECT_TRUE(f.WriteDouble("D", 0.5));
        ASSERT_TRUE(f.Close());
    }
    // Reading happens while the comma locale is still active, so the parser is tested as well as
    // the writer.
    CSessionFile f;
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
    double d = 0;
    EXPECT_TRUE(f.ReadDouble("D", d));
    // The locale is put back before the final checks, as it applies to the whole process.
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(ReadWholeFile(p), "D\r\n 0.5\r\n");
    EXPECT_EQ(d, 0.5);
}

TEST_F(SessionFileTest, LineBreaksCannotInjectTags)
{
    const fs::path p = dir / "inj.txt";
    CSessionFile f;
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
    // Written as it is, this text would put a VERSION line with the value 9 into the file, and a
    // later search would take it for a real entry.
    EXPECT_FALSE(f.WriteQuotedText("NAME", "evil\"\nVERSION\n 9"));
    EXPECT_EQ(f.GetError(), EINVAL);
    EXPECT_FALSE(f.WriteQuotedText("NAME", "cr\ronly"));
    // A tag must not be empty, contain a line break or start with a blank, because a leading blank
    // is the mark of a value line.
    for (const char* bad : {"", " lead", "two\nlines", "cr\r"})
        EXPECT_FALSE(f.WriteInt(bad, 1)) << bad;
    EXPECT_FALSE(f.WriteTag(nullptr));
    ASSERT_TRUE(f.Close());
    // Not even the tag NAME is there, so the text is checked before the first byte is written.
    EXPECT_EQ(ReadWholeFile(p), "");
}

// ---- readers --------------------------------------------------------------

TEST_F(SessionFileTest, RoundTripInAnyOrder)
{
    const fs::path p = dir / "rt.txt";
    ColorValue yxy{}, bytes{};
    yxy.kind = 10;
    ColorValueSetDouble(yxy, 0, 80.5);
    ColorValueSetDouble(yxy, 1, 0.3127);
    ColorValueSetDouble(yxy, 2, 0.329);
    bytes.kind = 16;
    for (int i = 0; i < 8; ++i)
        bytes.channels[i] = std::uint8_t(255 - i);
    // These numbers need no more than six significant digits, so the short written form gives them
    // back in full, even at 1e-300.
    const double many[5] = {1e-300, -0.25, 3, 1.5e10, 7};
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        // The largest int, an empty text and outer blanks are the edge cases here. Chaining the
        // calls stops at the first writer that fails.
        ASSERT_TRUE(f.WriteTag("HEAD") && f.WriteInt("I", 0x7fffffff) && f.WriteUInt("U", 17) &&
                    f.WriteDoubles("L", 5, many) && f.WriteQuotedText("T", "") &&
                    f.WriteQuotedText("T2", "  spaces  ") && f.WriteColor("Y", yxy) && f.WriteColor("B", bytes) &&
                    f.WriteBool("F", 0) && f.WriteColorSpace("CS", 0x52474220u));
        ASSERT_TRUE(f.Close());
    }
    CSessionFile f;
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
    std::string first;
    ASSERT_TRUE(f.ReadFirstLine(first));
    EXPECT_EQ(first, "HEAD");
    // Backwards: every search wraps.
    std::uint32_t cs = 0;
    BOOL b = 5;
    ColorValue cb{}, cy{};
    std::string t, t2;
    double l[5] = {};
    unsigned u = 0;
    int i = 0;
    // The tags are asked for from the last to the first, so the position is behind the wanted tag
    // from one read to the next.
    EXPECT_TRUE(f.ReadColorSpace("CS", cs));
    EXPECT_TRUE(f.ReadBool("F", b));
    EXPECT_TRUE(f.ReadColor("B", cb));
    EXPECT_TRUE(f.ReadColor("Y", cy));
    EXPECT_TRUE(f.ReadQuotedText("T2", t2));
    EXPECT_TRUE(f.ReadQuotedText("T", t));
    EXPECT_TRUE(f.ReadDoubles("L", 5, l));
    EXPECT_TRUE(f.ReadUInt("U", u));
    EXPECT_TRUE(f.ReadInt("I", i));
    EXPECT_EQ(cs, 0x52474220u);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(cb.kind, 16);
    EXPECT_EQ(std::memcmp(cb.channels, bytes.channels, 8), 0);
    EXPECT_EQ(cy.kind, 10);
    // Floating channels come back in single precision, so 0.3127 equals the widened 0.3127f and
    // not the double.
    EXPECT_EQ(ColorValueGetDouble(cy, 0), double(80.5f));
    EXPECT_EQ(ColorValueGetDouble(cy, 1), double(0.3127f));
    EXPECT_EQ(t2, "  spaces  ");
    EXPECT_EQ(t, "");
    for (int k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(l[k], many[k]) << k;
    EXPECT_EQ(u, 17u);
    EXPECT_EQ(i, 0x7fffffff);
    int missing = 99;
    // A tag that is not in the file leaves the caller's variable at its preset value.
    EXPECT_FALSE(f.ReadInt("NOPE", missing));
    EXPECT_EQ(missing, 99);
}

TEST_F(SessionFileTest, SearchesContinueInTheCurrentSection)
{
    const fs::path p = File("KIND\r\n"
                            "VERSION\r\n 1\r\n"
                            "ONLYFIRST\r\n 5\r\n"
                            "SECTION2\r\n"
                            "VERSION\r\n 2\r\n"
                            "LAST\r\n");
    CSessionFile f;
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
    // This moves the position past SECTION2, so the next VERSION is the second one with the value
    // 2.
    ASSERT_TRUE(f.FindTag("SECTION2"));
    double v = 0;
    ASSERT_TRUE(f.ReadDouble("VERSION", v));
    EXPECT_EQ(v, 2);
    int only = 0;
    EXPECT_TRUE(f.ReadInt("ONLYFIRST", only)); // found after wrapping
    EXPECT_EQ(only, 5);
    // The wrapped search left the position after ONLYFIRST, which lies behind the first VERSION.
    // The next one from there is again the second, with the value 2.
    ASSERT_TRUE(f.ReadDouble("VERSION", v)); // the next one from here
    EXPECT_EQ(v, 2);
    int last = 3;
    // The tag is found but the file ends there, so the read fails and the variable stays at 3.
    EXPECT_FALSE(f.ReadInt("LAST", last)); // tag with no value line
    EXPECT_EQ(last, 3);
    // Tags are compared exactly, including case and trailing blanks.
    EXPECT_FALSE(f.FindTag("version"));
    EXPECT_FALSE(f.FindTag("VERSION "));
    // A reopened file searches from the start again.
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
    ASSERT_TRUE(f.ReadDouble("VERSION", v));
    EXPECT_EQ(v, 1);
}

TEST_F(SessionFileTest, SearchAheadNeverWrapsAndKeepsItsPlaceOnAMiss)
{
    const fs::path p = File("A\r\n 1\r\nB\r\n 2\r\nA\r\n 3\r\nC\r\n 4\r\n");
    CSessionFile f;
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
    // The first search after opening starts at the beginning.
    int v = 0;
    // The tag search stops right behind the tag line, and ReadIntValue then takes the following
    // line as the value.
    ASSERT_TRUE(f.FindTagAhead("B") && f.ReadIntValue(v));
    EXPECT_EQ(v, 2);
    // The position is past B, so the second A with the value 3 is found and the first is left
    // behind.
    ASSERT_TRUE(f.FindTagAhead("A") && f.ReadIntValue(v));
    EXPECT_EQ(v, 3);
    // B lies behind: not found, and the next record still reads from here.
    const std::int64_t at = f.GetPosition();
    EXPECT_FALSE(f.FindTagAhead("B"));
    // A miss puts the position back. Without that, the search for C below would start at the end
    // of the file and fail.
    EXPECT_EQ(f.GetPosition(), at);
    ASSERT_TRUE(f.FindTagAhead("C") && f.ReadIntValue(v));
    EXPECT_EQ(v, 4);
    // C has been read already and now lies behind, and this search does not wrap.
    EXPECT_FALSE(f.FindTagAhead("C"));
    // The wrapping search still finds what lies behind.
    EXPECT_TRUE(f.ReadInt("B", v));
    EXPECT_EQ(v, 2);
    CSessionFile closed;
    EXPECT_FALSE(closed.FindTagAhead("A"));
}

TEST_F(SessionFileTest, EmptyFileFindsNothing)
{
    CSessionFile f;
    ASSERT_TRUE(f.Open(File(""), CStdioFileEx::modeRead));
    std::string line;
    EXPECT_FALSE(f.ReadFirstLine(line));
    // In an empty file there is no line to compare with, so even an empty tag is not found.
    EXPECT_FALSE(f.FindTag(""));
    EXPECT_FALSE(f.FindTag("A"));
    CSessionFile closed;
    EXPECT_FALSE(closed.FindTag("A"));
}

TEST_F(SessionFileTest, NumberValueLines)
{
    struct Case
    {
        // Integers follow the C prefixes: 010 is 8 as an int but 10 as a double, and 0x10 is 16 in
        // both. Parsing stops at the first character that does not fit, so the int in "
        // 1.23457e+008" is 1. A value outside the int range, like 99999999999, fails as int and as
        // flag but is fine as a double.
        const char* line;
        bool okInt;
        int i;
        bool okBool;
        BOOL b;
        bool okDouble;
        double d;
    } cases[] = {
        {" 010", true, 8, true, 1, true, 10},
        {" 0x10", true, 16, true, 1, true, 16},
        {" 2", true, 2, true, 1, true, 2},
        {" 0", true, 0, true, 0, true, 0},
        {" -7abc", true, -7, true, 1, true, -7},
        {" 1.23457e+008", true, 1, true, 1, true, 1.23457e8},
        {"", false, 0, false, 0, false, 0},
        {"   ", false, 0, false, 0, false, 0},
        {" abc", false, 0, false, 0, false, 0},
        {" 99999999999", false, 0, false, 0, true, 99999999999.0},
    };
    for (const Case& c : cases) {
        const fs::path p = File(std::string("X\n") + c.line + "\n");
        CSessionFile f;
        ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
        // The preset -99 occurs in no case, so it shows that a failed read did not touch the
        // variable.
        int i = -99;
        BOOL b = -99;
        double d = -99;
        EXPECT_EQ(bool(f.ReadInt("X", i)), c.okInt) << c.line;
        EXPECT_EQ(i, c.okInt ? c.i : -99) << c.line;
        // The position is now behind the value line, so the second and third reads reach X again
        // by wrapping.
        EXPECT_EQ(bool(f.ReadBool("X", b)), c.okBool) << c.line;
        EXPECT_EQ(b, c.okBool ? c.b : -99) << c.line;
        EXPECT_EQ(bool(f.ReadDouble("X", d)), c.okDouble) << c.line;
        EXPECT_DOUBLE_EQ(d, c.okDouble ? c.d : -99) << c.line;
    }
}

TEST_F(SessionFileTest, DoubleListSeparators)
{
    struct Case
    {
        // Numbers are separated by blanks, or by a comma that directly follows the number; in " 1
        // ,2 3" the blank before the comma ends the list after 1. Numbers beyond the wanted count
        // are ignored.
        const char* line;
        int count;
        bool ok;
        int stored;
    } cases[] = {
        {"", 0, true, 0},
        {" 1 2 3", 3, true, 3},
        {" 1,2,3 4", 3, true, 3},
        {"1, 2,\t3", 3, true, 3},
        {" 1 ,2 3", 3, false, 1},
        {" 1 2", 3, false, 2},
        {" 1 2 3 4 5", 2, true, 2},
        {"", 1, false, 0},
    };
    for (const Case& c : cases) {
        CSessionFile f;
        ASSERT_TRUE(f.Open(File(std::string("L\r\n") + c.line + "\r\n"), CStdioFileEx::modeRead));
        double v[5] = {-1, -1, -1, -1, -1};
        EXPECT_EQ(bool(f.ReadDoubles("L", c.count, v)), c.ok) << c.line;
        // The lists count up from 1, so entry k must be k + 1 if it was stored and -1 if not.
        // Numbers parsed before a failure do stay in the array.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(v[k], k < c.stored ? k + 1 : -1) << c.line << " #" << k;
    }
    // The untagged vector reader copies only a whole vector.
    CSessionFile f;
    ASSERT_TRUE(f.Open(File(" 1 2\n"), CStdioFileEx::modeRead));
    double v[3] = {9, 9, 9};
    EXPECT_FALSE(f.ReadVector3Value(v));
    // Unlike ReadDoubles, which had stored the 1 and the 2, this reader leaves the array alone
    // when the third number is missing.
    EXPECT_EQ(v[0], 9);
}

TEST_F(SessionFileTest, QuotedTextAndCropPointLines)
{
    struct Case
    {
        // The line must start with a blank; a tab or a quote in that place is refused. After that
        // the text runs from the first to the last quote, so inner quotes belong to it and
        // characters outside them are dropped. One quote alone is not enough.
        const char* line;
        bool ok;
        const char* text;
    } texts[] = {
        {" \"a \"b\" c\"", true, "a \"b\" c"},
        {" x\"abc\"tail", true, "abc"},
        {" \"open", false, ""},
        {"\t\"tab\"", false, ""},
        {"\"nolead\"", false, ""},
        {" none", false, ""},
        {"", false, ""},
    };
    for (const Case& c : texts) {
        CSessionFile f;
        ASSERT_TRUE(f.Open(File(std::string("T\n") + c.line + "\n"), CStdioFileEx::modeRead));
        std::string t = "kept";
        EXPECT_EQ(bool(f.ReadQuotedText("T", t)), c.ok) << c.line;
        EXPECT_EQ(t, c.ok ? c.text : "kept") << c.line;
    }
    struct CropCase
    {
        // Four numbers are needed, and column and row must lie between 0 and 32767. The large
        // cases would look valid if cut to 16 bits: 70176 would become 4640 and -65016 would
        // become 520.
        const char* line;
        bool ok;
    } crops[] = {{" 1 2 640 1520", true},  {" 1 2 640", false},       {" a 2 3 4", false},
                 {" 1 2 640 32768", false}, {" 1 2 -1 1520", false},    {" 1 2 70176 1520", false},
                 {" 1 2 640 -65016", false}};
    for (const CropCase& c : crops) {
        CSessionFile f;
        ASSERT_TRUE(f.Open(File(std::string("C\n") + c.line + "\n"), CStdioFileEx::modeRead));
        CropPoint cp{7, 7, 7, 7};
        EXPECT_EQ(bool(f.ReadCropPoint("C", cp)), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(cp.marker, 1);
            EXPECT_EQ(cp.corner, 2);
            EXPECT_EQ(cp.column, 640);
            EXPECT_EQ(cp.row, 1520);
        } else {
            // The point keeps its preset value, so the numbers are copied after the whole line has
            // passed.
            EXPECT_EQ(cp.marker, 7);
        }
    }
}

TEST_F(SessionFileTest, TextsHoldingANulOrACarriageReturnAreRefusedWhenReadAndWhenWritten)
{
    using namespace std::string_literals;
    // Read: a NUL or a lone carriage return inside the quotes fails the text;
    // one behind them is not part of it.
    struct Case
    {
        // The line is a std::string because a char pointer would end at the first NUL. In the
        // third case the NUL stands between two quoted parts, but still inside the first and the
        // last quote, so the text is refused.
        std::string line;
        bool ok;
        std::string text;
    } cases[] = {
        {" \"/p/a\0b.icc\""s, false, ""},
        {" \"\0\""s, false, ""},
        {" \"a\"\0\"b\""s, false, ""},
        {" \"/p/ab.icc\"\0"s, true, "/p/ab.icc"},
        {" \"/p/a\rb.icc\""s, false, ""},
        {" \"/p/ab.icc\"\r"s, true, "/p/ab.icc"},
        {" \0\"/p/ab.icc\""s, true, "/p/ab.icc"},
    };
    for (const Case& c : cases) {
        CSessionFile f;
        ASSERT_TRUE(f.Open(File("T\r\n" + c.line + "\r\n"), CStdioFileEx::modeRead));
        std::string t = "kept";
        // The length is printed in place of the line, which may contain a NUL.
        EXPECT_EQ(bool(f.ReadQuotedText("T", t)), c.ok) << c.line.size();
        EXPECT_EQ(t, c.ok ? c.text : "kept") << c.line.size();
    }
    // Written: refused as a line break is, and nothing of it reaches the file.
    const fs::path p = dir / "nul.txt";
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        EXPECT_FALSE(f.WriteQuotedText("T", "/p/a\0b.icc"s));
        EXPECT_EQ(f.GetError(), EINVAL);
        EXPECT_FALSE(f.WriteQuotedText("T", "\0"s));
        f.ClearError();
        // Every other byte is kept as it is.
        std::string all;
        // These are 253 different bytes, among them the quote itself, which survives because the
        // outermost quotes mark the text.
        for (int b = 1; b < 256; ++b)
            if (b != '\r' && b != '\n')
                all.push_back(char(b));
        EXPECT_TRUE(f.WriteQuotedText("ALL", all));
        ASSERT_TRUE(f.Close());
        CSessionFile in;
        ASSERT_TRUE(in.Open(p, CStdioFileEx::modeRead));
        std::string back;
        ASSERT_TRUE(in.ReadQuotedText("ALL", back));
        EXPECT_EQ(back, all);
        // The refused texts did not leave their tag behind either.
        EXPECT_FALSE(in.FindTag("T"));
    }
}

TEST_F(SessionFileTest, ColorValueLines)
{
    struct Case
    {
        // Kind 13 has five byte channels, limited to 0 to 255, so 300 becomes 255 and -5 becomes
        // 0. Two blanks in a row count as an empty channel with the value 0, which is why the
        // second line needs one number fewer.
        const char* line;
        bool ok;
        // The kind is stored as soon as it is parsed, so it has changed even when the channels are
        // too few or the kind is not supported. It stays at -1 when the line has no number.
        int kind; // stored kind, -1 untouched
        std::vector<int> bytes;
    } cases[] = {
        {" 13 300 -5 7 8 9", true, 13, {255, 0, 7, 8, 9}},
        {" 13 300  -5 7 8", true, 13, {255, 0, 0, 7, 8}},
        {" 13 1 2 3 4", false, 13, {}},
        {" 0 1 2 70000", true, 0, {}},
        {" 0 1 2", false, 0, {}},
        {" 2 1 2 3", false, 2, {}},
        {" 1 1 2 3", false, 1, {}},
        {" x", false, -1, {}},
        {"", false, -1, {}},
    };
    for (const Case& c : cases) {
        CSessionFile f;
        ASSERT_TRUE(f.Open(File(std::string("C\n") + c.line + "\n"), CStdioFileEx::modeRead));
        ColorValue v{};
        v.kind = -1;
        EXPECT_EQ(bool(f.ReadColor("C", v)), c.ok) << c.line;
        EXPECT_EQ(v.kind, c.kind) << c.line;
        for (std::size_t k = 0; k < c.bytes.size(); ++k)
            EXPECT_EQ(v.channels[k], c.bytes[k]) << c.line << " #" << k;
        if (c.ok && c.kind == 0) {
            // The 16-bit channels are not limited but cut to their low 16 bits: 70000 becomes
            // 4464.
            EXPECT_EQ(ColorValueGet16(v, 2), 70000 & 0xFFFF);
        }
    }
}

TEST_F(SessionFileTest, DamagedFilesFailCleanly)
{
    // Binary junk, a NUL inside a tag, an overlong line: readers say no.
    std::string junk;
    // The factor is odd, so a run of 256 steps goes through all byte values once. The junk
    // therefore contains NULs and line breaks as well.
    for (int i = 0; i < 4096; ++i)
        junk.push_back(char((i * 7919) & 0xFF));
    const fs::path p = File(junk + "\nT\n\"x\n");
    CSessionFile f;
    ASSERT_TRUE(f.Open(p, CStdioFileEx::modeRead));
    std::string t = "kept";
    // The value line lacks the leading blank and has a single quote, so the read fails although
    // the tag is there.
    EXPECT_FALSE(f.ReadQuotedText("T", t));
    EXPECT_EQ(t, "kept");
    EXPECT_FALSE(f.FindTag("absent"));

    const fs::path big = dir / "big.txt";
    {
        std::ofstream out(big, std::ios::binary);
        std::string chunk(1 << 20, 'a');
        // Counting up to and including the quotient writes one chunk more than fits in the limit,
        // so the single line is longer than kMaxLineLength.
        for (std::size_t k = 0; k <= CStdioFileEx::kMaxLineLength >> 20; ++k)
            out << chunk;
    }
    CSessionFile g;
    ASSERT_TRUE(g.Open(big, CStdioFileEx::modeRead));
    std::string line;
    EXPECT_FALSE(g.ReadString(line));
    // A line over the limit is an error, unlike the plain end of a file, where HasError stays
    // false.
    EXPECT_TRUE(g.HasError());
    EXPECT_FALSE(g.FindTag("a"));
}

} // namespace
