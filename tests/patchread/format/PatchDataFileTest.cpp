// Measured-patch files: the exact bytes written, verification against the
// page, import of header files, plain text triples, the scanner's 963-line
// layout, and hostile files that must be refused without touching the
// values already held.

#include "patchread/format/PatchDataFile.h"
#include "tests/patchread/format/PatchTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace patchread;
using patchread::test::CmykContext;
using patchread::test::VerifyCode;
using quarel::test::ReadWholeFile;
using quarel::test::WriteWholeFile;

class PatchDataFile : public ::testing::Test
{
protected:
    std::filesystem::path Dir() const { return m_dir; }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        WriteWholeFile(m_dir / name, bytes);
        return m_dir / name;
    }
    std::filesystem::path m_dir = quarel::test::MakeTempDir("patchfile");
};

// A header file as the writer lays it out, with lines to change.
std::string HeaderFile(const std::string& version = " 1", const std::string& count = " 3",
                       const std::string& spaceId = " 101", const std::string& linear = " 0",
                       const std::string& scrambled = " 0", const std::string& eol = "\r\n")
{
    std::string text = "PATCH_HEADER" + eol;
    if (!version.empty())
        text += "VERSION" + eol + version + eol;
    text += "DEVICE_NAME" + eol + " \"Other\"" + eol;
    text += "COLOR_SPACE_NAME" + eol + " \"CMYK\"" + eol;
    if (!spaceId.empty())
        text += "COLOR_SPACE_ID" + eol + spaceId + eol;
    if (!count.empty())
        text += "PATCH_COUNT" + eol + count + eol;
    if (!linear.empty())
        text += "IS_LINEAR" + eol + linear + eol;
    if (!scrambled.empty())
        text += "IS_SCRAMBLED" + eol + scrambled + eol;
    text += "PATCH_DATA" + eol + " 50 1 2" + eol + " 60 -3 4.5" + eol + " 70 0 0" + eol;
    return text;
}

TEST_F(PatchDataFile, ExportWritesTheTaggedBytesInOrder)
{
    PatchFileContext context = CmykContext(3);
    context.deviceId = 24;
    context.deviceName = "Rovak";
    context.scrambled = true;
    const double values[9] = {95.25, -0.5, 2, 50, 1e-7, -128, kUnreadValue, kUnreadValue, kUnreadValue};
    const auto path = Dir() / "read.tzpd";
    ASSERT_EQ(ExportPatchFile(context, values, 3, path), ExportResult::Written);
    EXPECT_EQ(ReadWholeFile(path), "PATCH_HEADER\r\nVERSION\r\n 1\r\nDEVICE_NAME\r\n \"Rovak\"\r\nDEVICE_ID\r\n 24\r\n"
                                   "COLOR_SPACE_NAME\r\n \"CMYK\"\r\nCOLOR_SPACE_ID\r\n 101\r\nPATCH_COUNT\r\n 3\r\n"
                                   "IS_LINEAR\r\n 0\r\nIS_SCRAMBLED\r\n 1\r\nPATCH_DATA\r\n"
                                   " 95.25 -0.5 2\r\n 50 1e-07 -128\r\n -10000 -10000 -10000\r\n");
    // A linearization page never writes itself scrambled.
    context.linear = true;
    ASSERT_EQ(ExportPatchFile(context, values, 3, path), ExportResult::Written);
    EXPECT_NE(ReadWholeFile(path).find("IS_LINEAR\r\n 1\r\nIS_SCRAMBLED\r\n 0\r\n"), std::string::npos);
    // Patches beyond the page's values are written unread, never read past.
    ASSERT_EQ(ExportPatchFile(context, values, 1, path), ExportResult::Written);
    const std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.substr(bytes.find("PATCH_DATA")), "PATCH_DATA\r\n 95.25 -0.5 2\r\n -10000 -10000 -10000\r\n"
                                                      " -10000 -10000 -10000\r\n");
}

TEST_F(PatchDataFile, ExportRoundTripsThroughVerifyAndImport)
{
    // Values of every size the " %g" form has to carry.
    std::vector<double> values;
    for (int p = 0; p < 40; ++p) {
        values.push_back(std::fmod(p * 7.31, 100.0));
        values.push_back(-127.5 + p * 6.1);
        values.push_back(p % 2 ? 1.25e-3 * p : -0.1 * p);
    }
    const PatchFileContext context = CmykContext(40);
    const auto path = Dir() / "round.tzpd";
    ASSERT_EQ(ExportPatchFile(context, values.data(), 40, path), ExportResult::Written);
    EXPECT_EQ(VerifyCode(VerifyPatchFile(context, path, true, false)), 0);
    std::vector<double> back;
    ASSERT_TRUE(ImportPatchFile(context, path, back));
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(back[i], values[i], 1e-5 * std::max(1.0, std::fabs(values[i]))) << i;
}

TEST_F(PatchDataFile, FailedSaveKeepsTheOldFileAndLeavesNoPartOne)
{
    const PatchFileContext good = CmykContext(2);
    const double values[6] = {50, 0, 0, 60, 0, 0};
    const auto path = Dir() / "keep.tzpd";
    ASSERT_EQ(ExportPatchFile(good, values, 2, path), ExportResult::Written);
    const std::string before = ReadWholeFile(path);
    // A name with a line break cannot be written in this format.
    PatchFileContext bad = good;
    bad.deviceName = "two\nlines";
    EXPECT_EQ(ExportPatchFile(bad, values, 2, path), ExportResult::WriteFailed);
    EXPECT_EQ(ReadWholeFile(path), before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir()))
        ++files;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(ExportPatchFile(good, values, 2, Dir() / "no-such-folder" / "x.tzpd"), ExportResult::OpenFailed);
}

TEST_F(PatchDataFile, VerificationOfHeaderFiles)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        int expected;
    };
    const Case cases[] = {
        {"as written", HeaderFile(), 0},
        {"LF line ends", HeaderFile(" 1", " 3", " 101", " 0", " 0", "\n"), 0},
        {"lower-case header", "patch_header\r\n" + HeaderFile().substr(14), 0},
        {"version 0.5", HeaderFile(" 0.5"), 0},
        {"no DEVICE_ID", HeaderFile(), 0},
        {"version 2", HeaderFile(" 2"), 1},
        {"version nan", HeaderFile(" nan"), 1},
        {"no version", HeaderFile(""), 1},
        {"other printer type", HeaderFile(" 1", " 3", " 100"), 1},
        {"no printer type", HeaderFile(" 1", " 3", ""), 1},
        {"other patch count", HeaderFile(" 1", " 4"), 1},
        {"no patch count", HeaderFile(" 1", ""), 1},
        {"linear file on a colour page", HeaderFile(" 1", " 3", " 101", " 1"), 1},
        {"scrambled file, plain page", HeaderFile(" 1", " 3", " 101", " 0", " 1"), 1},
        {"no scramble flag", HeaderFile(" 1", " 3", " 101", " 0", ""), 1},
        {"no header line", HeaderFile().substr(14), 1},
        {"plain triples", "50 1 2\r\n60 2 3\r\n", 1},
        {"empty file", "", 1},
        {"header cut short", HeaderFile().substr(0, 60), 1},
    };
    const PatchFileContext context = CmykContext(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = Write("verify.tzpd", c.bytes);
        EXPECT_EQ(VerifyCode(VerifyPatchFile(context, path, true, false)), c.expected);
        EXPECT_EQ(VerifyCode(VerifyPatchFile(context, path, false, false)), 0);
    }
    EXPECT_EQ(VerifyCode(VerifyPatchFile(context, Dir() / "absent.tzpd", true, false)), -1);
    EXPECT_EQ(VerifyCode(VerifyPatchFile(context, Dir() / "absent.tzpd", false, false)), -1);
    EXPECT_EQ(VerifyCode(VerifyPatchFile(context, Dir(), false, false)), -1);

    // A changed scramble option or printer type turns the same file away.
    const double values[9] = {};
    const auto path = Dir() / "mine.tzpd";
    ASSERT_EQ(ExportPatchFile(context, values, 3, path), ExportResult::Written);
    PatchFileContext changed = context;
    changed.scrambled = true;
    EXPECT_EQ(VerifyCode(VerifyPatchFile(changed, path, true, false)), 1);
    changed = context;
    changed.printerType = 102;
    EXPECT_EQ(VerifyCode(VerifyPatchFile(changed, path, true, false)), 1);
    // A linearization page expects IS_LINEAR 1 and IS_SCRAMBLED 0 whatever
    // the scramble option says.
    PatchFileContext linear = context;
    linear.linear = true;
    linear.scrambled = true;
    ASSERT_EQ(ExportPatchFile(linear, values, 3, path), ExportResult::Written);
    EXPECT_EQ(VerifyCode(VerifyPatchFile(linear, path, true, false)), 0);
    linear.scrambled = false;
    EXPECT_EQ(VerifyCode(VerifyPatchFile(linear, path, true, false)), 0);
}

TEST_F(PatchDataFile, ReferenceFilesPassOnlyForTheirOwnSet)
{
    const auto fogra39 = quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3";
    const auto fogra29 = quarel::test::IccProfilesFreeDir() / "FOGRA29L.ti3";
    const auto tr002 = quarel::test::IccProfilesFreeDir() / "TR002.ti3";
    if (!std::filesystem::exists(fogra39) || !std::filesystem::exists(tr002))
        GTEST_SKIP() << "icc-profiles-free data not installed";
    struct Case
    {
        StandardPatchSet set;
        std::filesystem::path file;
        int expected;
    };
    const Case cases[] = {
        {StandardPatchSet::It874, fogra39, 0},         {StandardPatchSet::It873Extended, fogra39, 1},
        {StandardPatchSet::Eci2002, fogra39, 1},       {StandardPatchSet::None, fogra39, 1},
        {StandardPatchSet::It873Extended, tr002, 0},   {StandardPatchSet::It874, tr002, 1},
        {StandardPatchSet::Eci2002, fogra29, 0},       {StandardPatchSet::It874, fogra29, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " " + std::to_string(static_cast<int>(c.set)));
        PatchFileContext context = CmykContext(1617);
        context.standardSet = c.set;
        EXPECT_EQ(VerifyCode(VerifyPatchFile(context, c.file, true, true)), c.expected);
        // Without the reference flag the header test refuses it.
        EXPECT_EQ(VerifyCode(VerifyPatchFile(context, c.file, true, false)), 1);
    }
}

TEST_F(PatchDataFile, ImportOfHeaderAndPlainFiles)
{
    const PatchFileContext context = CmykContext(3);
    std::vector<double> values;
    // Header file, CR LF and LF, with or without DEVICE_ID and VERSION.
    for (const std::string& bytes : {HeaderFile(), HeaderFile(" 1", " 3", " 101", " 0", " 0", "\n"), HeaderFile("")}) {
        ASSERT_TRUE(ImportPatchFile(context, Write("in.tzpd", bytes), values));
        EXPECT_EQ(values, (std::vector<double>{50, 1, 2, 60, -3, 4.5, 70, 0, 0}));
    }
    // Fewer lines than declared: the triples read.
    ASSERT_TRUE(ImportPatchFile(context, Write("short.tzpd", HeaderFile().substr(0, HeaderFile().size() - 9)), values));
    EXPECT_EQ(values.size(), 6u);
    // A line without three numbers ends the values.
    ASSERT_TRUE(ImportPatchFile(CmykContext(3), Write("stop.txt", "50 1 2\n60 2\n70 3 3\n"), values));
    EXPECT_EQ(values, (std::vector<double>{50, 1, 2}));

    // Plain triples: blanks, tabs or commas; at most the page's patch count.
    ASSERT_TRUE(ImportPatchFile(CmykContext(2), Write("plain.txt", "50,1,2\r\n60\t-1\t-2\r\n70, 5, 5\r\n"), values));
    EXPECT_EQ(values, (std::vector<double>{50, 1, 2, 60, -1, -2}));
    ASSERT_TRUE(ImportPatchFile(CmykContext(5), Write("plain.txt", "50 1 2 99\n"), values));
    EXPECT_EQ(values, (std::vector<double>{50, 1, 2}));
}

TEST_F(PatchDataFile, ImportClampsReadingsAndKeepsUnreadOnesUnread)
{
    const std::string data = "PATCH_HEADER\nVERSION\n 1\nPATCH_COUNT\n 5\nPATCH_DATA\n"
                             " -10000 -10000 -10000\n -3 -200 300\n 120 128 -128\n 0 1 1\n 50 -10000 0\n";
    std::vector<double> values;
    ASSERT_TRUE(ImportPatchFile(CmykContext(5), Write("clamp.tzpd", data), values));
    const std::vector<double> expected = {kUnreadValue, kUnreadValue, kUnreadValue, 0, -128, 128, 110, 128, -128,
                                          0, 1, 1, kUnreadValue, kUnreadValue, kUnreadValue};
    EXPECT_EQ(values, expected);
    EXPECT_FALSE(IsReadTriple(values.data()));
    EXPECT_TRUE(IsReadTriple(values.data() + 3));
}

// What a measured-patch file says of its target must be the page's; what
// it leaves out is not held against it.
TEST_F(PatchDataFile, ImportRefusesReadingsOfAnotherKindOfTargetAndSaysWhy)
{
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    using Kind = ImportRefusal::Kind;
    struct Case
    {
        const char* label;
        std::string bytes;
        Kind kind;
        int fileValue;
        std::string fileName;
    };
    const Case cases[] = {
        {"RGB by id", HeaderFile(" 1", " 3", " 100"), Kind::ColorSpace, 100, "CMYK"},
        {"RGB by name", with(HeaderFile(), "\"CMYK\"", "\"RGB\""), Kind::ColorSpace, 101, "RGB"},
        {"RGB by name, no id", with(HeaderFile(" 1", " 3", ""), "\"CMYK\"", "\"RGB\""), Kind::ColorSpace, -1, "RGB"},
        {"an id that is no number", HeaderFile(" 1", " 3", " cmyk"), Kind::ColorSpace, -1, "CMYK"},
        {"two patches", HeaderFile(" 1", " 2"), Kind::PatchCount, 2, ""},
        {"four patches", HeaderFile(" 1", " 4"), Kind::PatchCount, 4, ""},
        {"a linearization target", HeaderFile(" 1", " 3", " 101", " 1"), Kind::Linear, 1, ""},
        {"printed shuffled", HeaderFile(" 1", " 3", " 101", " 0", " 1"), Kind::Scrambled, 1, ""},
    };
    const PatchFileContext context = CmykContext(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<double> values = {1, 2, 3};
        ImportRefusal why;
        EXPECT_FALSE(ImportPatchFile(context, Write("other.tzpd", c.bytes), values, &why));
        EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(why.kind, c.kind);
        EXPECT_EQ(why.fileValue, c.fileValue);
        EXPECT_EQ(why.fileName, c.kind == Kind::ColorSpace ? c.fileName : "");
    }
    // The same files fit pages of their own kind; the name counts without
    // regard to case.
    PatchFileContext rgb = CmykContext(3);
    rgb.printerType = 100;
    rgb.printerTypeName = "rgb";
    std::vector<double> values;
    ImportRefusal why;
    EXPECT_TRUE(ImportPatchFile(rgb, Write("rgb.tzpd", with(HeaderFile(" 1", " 3", " 100"), "\"CMYK\"", "\"RGB\"")),
                                values, &why));
    EXPECT_EQ(why.kind, Kind::None);
    PatchFileContext linear = CmykContext(3);
    linear.linear = true;
    linear.scrambled = true; // a linearization target is never shuffled
    EXPECT_TRUE(ImportPatchFile(linear, Write("lin.tzpd", HeaderFile(" 1", " 3", " 101", " 1")), values));
    // A file that cannot be read has no reason beyond that.
    EXPECT_FALSE(ImportPatchFile(context, Write("empty.tzpd", ""), values, &why));
    EXPECT_EQ(why.kind, Kind::None);

    // The reported case: a CMYK page's 300 readings, the file's colour space
    // name changed to RGB.
    PatchFileContext cmyk = CmykContext(300);
    const std::vector<double> readings(900, 50.0);
    const auto exported = Dir() / "cmyk.tzpd";
    ASSERT_EQ(ExportPatchFile(cmyk, readings.data(), 300, exported), ExportResult::Written);
    ASSERT_TRUE(ImportPatchFile(cmyk, exported, values));
    const auto doctored = Write("doctored.tzpd", with(ReadWholeFile(exported), "\"CMYK\"", "\"RGB\""));
    values = {7};
    EXPECT_FALSE(ImportPatchFile(cmyk, doctored, values, &why));
    EXPECT_EQ(values, std::vector<double>{7});
    EXPECT_EQ(why.kind, Kind::ColorSpace);
    EXPECT_EQ(why.fileName, "RGB");
}

TEST_F(PatchDataFile, ScannerLayoutOfTheExtendedIt873Set)
{
    // 988 slots, 963 written.
    PatchFileContext context = CmykContext(988);
    context.deviceId = 24;
    context.scannerIt873 = true;
    std::vector<double> values(3 * 988);
    for (int p = 0; p < 988; ++p) {
        values[3 * p] = p % 100;
        values[3 * p + 1] = p % 7;
        values[3 * p + 2] = -(p % 11);
    }
    const auto path = Dir() / "rovak.tzpd";
    ASSERT_EQ(ExportPatchFile(context, values.data(), 988, path), ExportResult::Written);
    const std::string bytes = ReadWholeFile(path);
    EXPECT_NE(bytes.find("PATCH_COUNT\r\n 963\r\n"), std::string::npos);
    const std::string data = bytes.substr(bytes.find("PATCH_DATA\r\n") + 12);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 963);
    EXPECT_EQ(VerifyCode(VerifyPatchFile(context, path, true, false)), 0);

    std::vector<double> back;
    ASSERT_TRUE(ImportPatchFile(context, path, back));
    ASSERT_EQ(back.size(), 3u * 988);
    for (int p = 0; p < 963; ++p)
        ASSERT_EQ(back[3 * p], values[3 * p]) << p;
    for (int p = 963; p < 988; ++p)
        EXPECT_EQ((std::vector<double>(back.begin() + 3 * p, back.begin() + 3 * p + 3)), (std::vector<double>{100, 0, 0}));

    // A file of fewer lines than it declares: the slots it does not fill
    // up to 962 are unread, the padding slots white.
    const std::string cut = bytes.substr(0, bytes.find("PATCH_DATA\r\n") + 12) + " 50 1 1\r\n 51 1 1\r\n";
    ASSERT_TRUE(ImportPatchFile(context, Write("cut.tzpd", cut), back));
    ASSERT_EQ(back.size(), 3u * 988);
    EXPECT_EQ(back[3], 51);
    EXPECT_EQ(back[6], kUnreadValue);
    EXPECT_EQ(back[3 * 962 + 2], kUnreadValue);
    EXPECT_EQ(back[3 * 963], 100);
}

TEST_F(PatchDataFile, HostileFilesAreRefusedAndTheValuesKept)
{
    const std::string tenMegabytes(10u << 20, 'x');
    std::string garbage(4096, '\0');
    std::uint32_t seed = 7;
    for (char& c : garbage) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    struct Case
    {
        const char* label;
        std::string bytes;
        bool headerAtFault; // verification refuses it too
    };
    const Case cases[] = {
        {"no header, no numbers", "hello\r\nworld\r\n", true},
        {"version 2", HeaderFile(" 2"), true},
        {"patch count absent", HeaderFile(" 1", ""), true},
        {"patch count -1", HeaderFile(" 1", " -1"), true},
        {"patch count 10^9", HeaderFile(" 1", " 1000000000"), true},
        {"patch count not a number", HeaderFile(" 1", " many"), true},
        {"patch count 0", HeaderFile(" 1", " 0"), true},
        {"no PATCH_DATA", HeaderFile().substr(0, HeaderFile().find("PATCH_DATA")), false},
        {"NaN value", "PATCH_HEADER\nVERSION\n 1\nPATCH_COUNT\n 3\nPATCH_DATA\n 50 1 1\n nan 1 1\n", false},
        {"infinite value", "50 1 1\n1e999 0 0\n", true},
        {"10 MB first line", tenMegabytes + "\r\n" + HeaderFile(), true},
        {"binary garbage", garbage, true},
        {"truncated in the header", HeaderFile().substr(0, HeaderFile().find("PATCH_COUNT") + 8), true},
        {"empty", "", true},
    };
    const PatchFileContext context = CmykContext(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = Write("hostile.tzpd", c.bytes);
        std::vector<double> values = {1, 2, 3};
        EXPECT_FALSE(ImportPatchFile(context, path, values));
        EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
        if (c.headerAtFault) {
            EXPECT_EQ(VerifyCode(VerifyPatchFile(context, path, true, false)), 1);
        }
    }
    // A pipe or a folder is never opened for reading.
    std::vector<double> values;
    EXPECT_FALSE(ImportPatchFile(context, Dir(), values));
    EXPECT_FALSE(ImportPatchFile(context, "/dev/zero", values));
    EXPECT_EQ(VerifyCode(VerifyPatchFile(context, "/dev/zero", true, false)), -1);
    // A page without patches imports nothing.
    EXPECT_FALSE(ImportPatchFile(CmykContext(0), Write("ok.tzpd", HeaderFile()), values));
}

} // namespace
