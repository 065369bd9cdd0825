// The IT8.7 / CGATS reference reader on the installed characterisation sets
// (checked against lcms2's own CGATS parser), their gzip copies, and small
// made-up files for each rule and each kind of damage.

#include "core/IT8ReferenceTarget.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using IT8Target::CReferenceTarget;

using quarel::test::ScopedTempDir;

// The directory is made on the first call and shared by the tests in this file for the rest of the
// process. A second write under the same name replaces the first file, so a test that reads a path
// back has to do so before another helper call reuses that name.
const std::filesystem::path& TempDir()
{
    static const ScopedTempDir dir("it8ref");
    return dir.path;
}

// The stream is a temporary, so it is flushed and closed at the end of its statement and the file
// is complete when the path is returned. Binary mode keeps CR LF pairs and NUL bytes exactly as
// given.
std::filesystem::path WriteTargetFile(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = TempDir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The compressed data is finished by gzclose, which also writes the gzip trailer; a path returned
// before that call would name a truncated file. Level 9 keeps the files made from long repeated
// runs tiny.
std::filesystem::path WriteGzip(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = TempDir() / name;
    gzFile out = gzopen(path.c_str(), "wb9");
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    return path;
}

// A small reference file: header lines, a data format and data lines.
std::string Cgats(const std::string& header, const std::string& format, const std::vector<std::string>& data,
                  bool endData = true, int sets = -1)
{
    // The first line is nine characters long with its newline, and the strict reader test cuts
    // exactly that many off. A negative count in sets means "declare as many sets as there are
    // data lines"; other values let a test declare a count that disagrees with the data.
    std::string text = "CGATS.17\n" + header;
    text += "NUMBER_OF_SETS " + std::to_string(sets < 0 ? static_cast<int>(data.size()) : sets) + "\n";
    text += "BEGIN_DATA_FORMAT\n" + format + "\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    for (const std::string& line : data)
        text += line + "\n";
    if (endData)
        text += "END_DATA\n";
    return text;
}

// Reads through OpenReferenceTarget; the message on failure.
std::unique_ptr<CReferenceTarget> Open(const std::string& name, const std::string& bytes, std::string* error,
                                       bool labAndCmykOnly = false)
{
    return OpenReferenceTarget(WriteTargetFile(name, bytes), labAndCmykOnly, error);
}

// For input that must fail. The check is an EXPECT because ASSERT macros return without a value
// and so don't compile in a function that returns a string. If the file does load, the test is
// marked failed and the caller still gets whatever the reader left in the message.
std::string ErrorOf(const std::string& bytes, bool labAndCmykOnly = false)
{
    std::string error;
    auto target = Open("error.txt", bytes, &error, labAndCmykOnly);
    EXPECT_EQ(target, nullptr);
    return error;
}

// ---- installed characterisation data ---------------------------------

struct RealFile
{
    // One installed file with the set count and target type it must give. The name also becomes
    // the test's name.
    const char* name;
    int sets;
    int type;
};

// The type goes with the set count here: 928 sets give IT8.7/3, 1485 give ECI2002 and 1617 give
// IT8.7/4.
const RealFile RealFiles[] = {
    {"FOGRA28L.ti3", 1485, IT8Target::TargetECI2002}, {"FOGRA29L.ti3", 1485, IT8Target::TargetECI2002},
    {"FOGRA30L.ti3", 1485, IT8Target::TargetECI2002}, {"FOGRA39L.ti3", 1617, IT8Target::TargetIT874},
    {"FOGRA40L.ti3", 1617, IT8Target::TargetIT874},   {"TR002.ti3", 928, IT8Target::TargetIT873},
    {"TR003.ti3", 1617, IT8Target::TargetIT874},      {"TR005.ti3", 1617, IT8Target::TargetIT874},
    {"TR006.ti3", 1617, IT8Target::TargetIT874},
};

// Runs each parameterised test once per installed file. The skip sits in SetUp because GoogleTest
// then leaves out the test body as well, so a machine without the data reports skipped tests, not
// failed ones.
class RealCgats : public ::testing::TestWithParam<RealFile>
{
protected:
    std::filesystem::path Path() const { return quarel::test::IccProfilesFreeDir() / GetParam().name; }
    void SetUp() override
    {
        if (!std::filesystem::exists(Path()))
            GTEST_SKIP() << "icc-profiles-free data not installed";
    }
};

// Every Lab and CMYK value against lcms2's CGATS parser.
void ExpectSameAsLcms(const CReferenceTarget& target, const std::filesystem::path& path)
{
    // The ASSERT macros below return from this helper alone, and the calling test goes on
    // afterwards. That does no harm while this call is the caller's last statement; code added
    // behind it would run even after a failure here.
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
    ASSERT_NE(it8, nullptr);
    const int sets = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
    ASSERT_EQ(target.GetNumberOfSets(), sets);
    const char* labNames[] = {"LAB_L", "LAB_A", "LAB_B"};
    const char* cmykNames[] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    int labColumns[3], cmykColumns[4];
    // Columns are looked up by name because their order is a property of each file, while GetLab
    // and GetCmyk hand values out in the fixed order L, a, b and C, M, Y, K.
    for (int i = 0; i < 3; ++i)
        labColumns[i] = cmsIT8FindDataFormat(it8, labNames[i]);
    for (int i = 0; i < 4; ++i)
        cmykColumns[i] = cmsIT8FindDataFormat(it8, cmykNames[i]);
    // Differences are counted and checked once at the end, so a column read wrongly in a file of
    // 1617 sets gives one failure with a count instead of thousands of messages.
    int mismatches = 0;
    for (int set = 0; set < sets; ++set) {
        double lab[3], cmyk[4];
        ASSERT_TRUE(target.GetLab(set, lab[0], lab[1], lab[2]));
        ASSERT_TRUE(target.GetCmyk(set, cmyk[0], cmyk[1], cmyk[2], cmyk[3]));
        // Each comparison adds 0 or 1. The tolerance of 1e-9 allows for two parsers rounding the
        // last bits differently, yet is far below the 0.01 step of a value such as 22.64.
        for (int i = 0; i < 3; ++i)
            mismatches += std::abs(lab[i] - cmsIT8GetDataRowColDbl(it8, set, labColumns[i])) > 1e-9;
        for (int i = 0; i < 4; ++i)
            mismatches += std::abs(cmyk[i] - cmsIT8GetDataRowColDbl(it8, set, cmykColumns[i])) > 1e-9;
        const char* id = target.GetSampleId(set);
        ASSERT_NE(id, nullptr);
        // Column 0 is taken to be the sample id, so a file added to the table needs its id in the
        // first column. Wrapping one side in std::string makes this compare text, not pointers.
        mismatches += std::string(id) != cmsIT8GetDataRowCol(it8, set, 0);
    }
    EXPECT_EQ(mismatches, 0);
    // Valid set numbers run from 0 to sets - 1, so the first number past the end and -1 must both
    // be refused. One variable serves for all outputs because nothing reads it afterwards.
    double dummy = 0;
    EXPECT_FALSE(target.GetLab(sets, dummy, dummy, dummy));
    EXPECT_FALSE(target.GetLab(-1, dummy, dummy, dummy));
    EXPECT_FALSE(target.GetCmyk(sets, dummy, dummy, dummy, dummy));
    cmsIT8Free(it8);
}

// The type is asked for twice, from the full reader and from the quick scan, because these are
// separate entry points that must agree on an undamaged file.
TEST_P(RealCgats, ReadsSetsTypeAndValuesLikeLcms)
{
    std::string error;
    auto target = OpenReferenceTarget(Path(), false, &error);
    ASSERT_NE(target, nullptr) << error;
    EXPECT_EQ(target->GetNumberOfSets(), GetParam().sets);
    EXPECT_EQ(target->GetTargetType(), GetParam().type);
    EXPECT_EQ(GetReferenceTargetType(Path()), GetParam().type);
    ExpectSameAsLcms(*target, Path());
}

// Both copies are read with the same flag, so packing is the one difference between them. Equality
// is exact: the same text through the same conversion has to give identical doubles, and a
// tolerance would hide a byte lost while inflating.
TEST_P(RealCgats, GzipCopyGivesTheSameTarget)
{
    const auto gz = WriteGzip(std::string(GetParam().name) + ".gz", ReadBytes(Path()));
    auto plain = OpenReferenceTarget(Path(), true);
    auto packed = OpenReferenceTarget(gz, true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(GetReferenceTargetType(gz), GetParam().type);
    EXPECT_EQ(packed->GetTargetType(), plain->GetTargetType());
    ASSERT_EQ(packed->GetNumberOfSets(), plain->GetNumberOfSets());
    for (int set = 0; set < plain->GetNumberOfSets(); ++set) {
        // Slots 0 to 2 hold Lab and slots 3 to 6 hold CMYK, so a single loop can compare the seven
        // values.
        double p[7], q[7];
        ASSERT_TRUE(plain->GetLab(set, p[0], p[1], p[2]) && plain->GetCmyk(set, p[3], p[4], p[5], p[6]));
        ASSERT_TRUE(packed->GetLab(set, q[0], q[1], q[2]) && packed->GetCmyk(set, q[3], q[4], q[5], q[6]));
        for (int i = 0; i < 7; ++i)
            ASSERT_EQ(p[i], q[i]) << "set " << set;
    }
}

TEST_P(RealCgats, DamagedCopiesFailCleanly)
{
    const std::string bytes = ReadBytes(Path());
    // Cut inside the data block at a line end: no END_DATA, fewer sets
    // than declared; cut inside a row: that row is short.
    const std::size_t lineEnd = bytes.find('\n', bytes.size() * 2 / 3) + 1;
    std::string error;
    // The cut keeps the newline, so the last remaining row is complete and the missing sets are
    // the sole complaint. Starting the search two thirds into the file puts the cut among the
    // rows, which make up most of it.
    EXPECT_EQ(Open("cut.ti3", bytes.substr(0, lineEnd), &error), nullptr);
    EXPECT_EQ(error, "END_DATA reached before all data sets were parsed");
    // Just before the row's last value.
    const std::size_t midRow = bytes.find_last_of(" \t", bytes.find_last_not_of(" \r\n", lineEnd - 1));
    // The search steps back over the line end to the row's last digit and then to the separator
    // before it, so a row ending in "0.00 -2.00" is cut right after "0.00". Sets are missing here
    // too, but the short row is met first and decides the message.
    EXPECT_EQ(Open("cutrow.ti3", bytes.substr(0, midRow), &error), nullptr);
    EXPECT_EQ(error, "failed to parse line in file");
    // The same through a gzip file whose compressed stream stops half way.
    const auto gz = WriteGzip("whole.gz", bytes);
    const std::string packed = ReadBytes(gz);
    // Half of the packed bytes also means no gzip trailer. No message is asked for, so this fixes
    // just that nothing is returned, not the stage at which reading gives up.
    EXPECT_EQ(OpenReferenceTarget(WriteTargetFile("half.gz", packed.substr(0, packed.size() / 2)), false), nullptr);
    // One data line dropped: END_DATA comes one set early.
    std::string missing = bytes;
    // The marker is 12 characters with its CR LF, so adding 12 lands on the first row. The CR in
    // the search text also keeps BEGIN_DATA_FORMAT from matching. The file has to use CR LF line
    // ends for this to find the block.
    const std::size_t begin = missing.find("BEGIN_DATA\r\n") + 12;
    // The erased length includes the row's own newline; otherwise an empty line would stay behind.
    // NUMBER_OF_SETS is left as it was, so the declared count is now one too high.
    missing.erase(begin, missing.find('\n', begin) + 1 - begin);
    EXPECT_EQ(Open("missing.ti3", missing, &error), nullptr);
    EXPECT_EQ(error, "END_DATA reached before all data sets were parsed");
}

INSTANTIATE_TEST_SUITE_P(Installed, RealCgats, ::testing::ValuesIn(RealFiles),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so the name is cut at the dot: "FOGRA28L.ti3" runs as
                             // "FOGRA28L". Two files that differ only in their extension would
                             // collide.
                             std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

// Fixed numbers for the first and last set, independent of lcms2. They would catch a mistake that
// both parsers happened to share.
TEST(IT8ReferenceTarget, KnownValuesOfFogra39)
{
    const auto path = quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3";
    if (!std::filesystem::exists(path))
        GTEST_SKIP();
    auto target = OpenReferenceTarget(path, false);
    ASSERT_NE(target, nullptr);
    double L, a, b, C, M, Y, K;
    ASSERT_TRUE(target->GetLab(0, L, a, b));
    EXPECT_EQ(L, 95.00);
    EXPECT_EQ(a, 0.00);
    EXPECT_EQ(b, -2.00);
    // The last of 1617 sets has index 1616, while its id counts from one and reads "1617".
    ASSERT_TRUE(target->GetCmyk(1616, C, M, Y, K));
    EXPECT_EQ(C, 100);
    EXPECT_EQ(M, 100);
    EXPECT_EQ(Y, 0);
    EXPECT_EQ(K, 10);
    ASSERT_TRUE(target->GetLab(1616, L, a, b));
    EXPECT_EQ(L, 22.64);
    EXPECT_EQ(a, 20.48);
    EXPECT_EQ(b, -42.96);
    EXPECT_STREQ(target->GetSampleId(1616), "1617");
}

// ---- spectral files ------------------------------------------------------

// FOGRA39L with spectral columns put in: `bands` SPECTRAL_NM fields after
// CMYK_K (before XYZ) or at the end, each value written wide as instruments
// export them.
std::string WithSpectralColumns(const std::string& bytes, int bands, bool beforeLab)
{
    // Rewrites the file line by line and tracks which block it is in, so the names go into the
    // format line and the values into the data rows. It relies on the column names standing on a
    // single line; a second format line would get the names again.
    std::istringstream in(bytes);
    std::string out, line, names, values;
    // The bands run from 380 in steps of 10, so 36 of them end at SPECTRAL_NM730. A value takes 11
    // characters with its three blanks, so 36 bands lengthen a row by 396 characters and 8 bands
    // by 88.
    for (int i = 0; i < bands; ++i) {
        names += " SPECTRAL_NM" + std::to_string(380 + 10 * i);
        values += "   0.123456";
    }
    bool format = false, data = false;
    while (std::getline(in, line)) {
        // The CR has to go before the exact comparisons below, which would otherwise match none of
        // the block markers. Each line gets CR LF back when it is written out.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The marker lines are caught by these branches and so never get columns added. Comparing
        // the whole line, not its start, is what keeps BEGIN_DATA apart from BEGIN_DATA_FORMAT.
        if (line == "BEGIN_DATA_FORMAT" || line == "BEGIN_DATA") {
            format = line == "BEGIN_DATA_FORMAT";
            data = !format;
        } else if (line == "END_DATA_FORMAT" || line == "END_DATA") {
            format = data = false;
        } else if (line.rfind("NUMBER_OF_FIELDS", 0) == 0) {
            // The plain file has 11 columns: the id, four inks, three XYZ and three Lab values.
            // With 36 bands the line declares 47.
            line = "NUMBER_OF_FIELDS " + std::to_string(11 + bands);
        } else if (format || data) {
            const std::string& extra = format ? names : values;
            if (beforeLab) {
                // Behind the fifth word (CMYK_K).
                std::size_t at = 0;
                // Each round skips blanks to the start of a word and then runs to the blank behind
                // it. For "1 0 0 0 0 95.00" the fifth round stops at index 9, just behind the
                // fourth ink. The inserted text starts with a blank and is followed by the old
                // one, so no two words run together.
                for (int word = 0; word < 5; ++word) {
                    at = line.find_first_not_of(' ', at);
                    at = line.find(' ', at);
                }
                line.insert(at, extra);
            } else {
                line += extra;
            }
        }
        out += line + "\r\n";
    }
    return out;
}

// The comparison is exact and stops at the first difference, naming the set and the value's
// position: 0 to 2 for Lab, 3 to 6 for CMYK.
void ExpectSameLabAndCmyk(const CReferenceTarget& a, const CReferenceTarget& b)
{
    ASSERT_EQ(a.GetNumberOfSets(), b.GetNumberOfSets());
    for (int set = 0; set < a.GetNumberOfSets(); ++set) {
        double p[7], q[7];
        ASSERT_TRUE(a.GetLab(set, p[0], p[1], p[2]) && a.GetCmyk(set, p[3], p[4], p[5], p[6]));
        ASSERT_TRUE(b.GetLab(set, q[0], q[1], q[2]) && b.GetCmyk(set, q[3], q[4], q[5], q[6]));
        for (int i = 0; i < 7; ++i)
            ASSERT_EQ(p[i], q[i]) << "set " << set << " value " << i;
    }
}

TEST(IT8ReferenceTarget, SpectralFogra39LoadsLikeThePlainFile)
{
    const auto path = quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "icc-profiles-free data not installed";
    auto plain = OpenReferenceTarget(path, false);
    ASSERT_NE(plain, nullptr);
    const std::string bytes = ReadBytes(path);
    struct Case
    {
        const char* label;
        int bands;
        bool beforeLab;
        bool gzip;
    };
    // Columns at the end leave the Lab positions alone and make the line long; columns before XYZ
    // and Lab also move the values that are read. The gzip cases send the same long lines through
    // inflation.
    const Case cases[] = {
        {"36 bands at the end", 36, false, false},
        {"36 bands at the end, gzip", 36, false, true},
        {"8 bands before XYZ and Lab", 8, true, false},
        {"36 bands before XYZ and Lab, gzip", 36, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string spectral = WithSpectralColumns(bytes, c.bands, c.beforeLab);
        const std::size_t firstRow = spectral.find("BEGIN_DATA\r\n") + 12;
        const std::size_t rowLength = spectral.find('\r', firstRow) - firstRow;
        // Guards the test itself: if the helper stopped adding columns, the file would still load
        // like the plain one and the comparison below would prove nothing.
        EXPECT_GT(rowLength, c.bands == 36 ? 400u : 100u);
        const auto file = c.gzip ? WriteGzip("spectral.ti3.gz", spectral) : WriteTargetFile("spectral.ti3", spectral);
        std::string error;
        auto target = OpenReferenceTarget(file, false, &error);
        ASSERT_NE(target, nullptr) << error;
        EXPECT_EQ(target->GetTargetType(), IT8Target::TargetIT874);
        EXPECT_EQ(GetReferenceTargetType(file), IT8Target::TargetIT874);
        ExpectSameLabAndCmyk(*plain, *target);
        double L, a, b;
        // A check against a fixed number, since the comparison above would also pass if both files
        // were misread in the same way.
        ASSERT_TRUE(target->GetLab(0, L, a, b));
        EXPECT_EQ(b, -2.00);
    }
}

// These files have long lines but no Lab columns. The exact message matters: it shows that the
// reader got through the long lines and complained about content, not about a line it could not
// parse.
TEST(IT8ReferenceTarget, ArgyllSpectralFilesFailOnlyForLackingLab)
{
    const std::filesystem::path folder = "/usr/share/color/argyll/ref";
    std::error_code ec;
    // The overload with an error code answers false for a missing folder instead of throwing, so
    // the test can be skipped.
    if (!std::filesystem::is_directory(folder, ec))
        GTEST_SKIP() << "argyll-ref not installed";
    int files = 0;
    std::size_t longest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".sp")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::istringstream lines(ReadBytes(entry.path()));
        for (std::string line; std::getline(lines, line);)
            longest = std::max(longest, line.size());
        std::string error;
        EXPECT_EQ(OpenReferenceTarget(entry.path(), false, &error), nullptr);
        EXPECT_EQ(error, "Target file does not include Lab values");
        ++files;
    }
    // Without these two checks a folder with no matching files, or with short lines alone, would
    // pass without having tested anything.
    EXPECT_GT(files, 10);
    EXPECT_GT(longest, 1000u);
}

// ---- rules of the format ---------------------------------------------

const char* const LabFormat = "SAMPLE_ID LAB_L LAB_A LAB_B";

// The 928 sets alone mean IT8.7/3, so each case shows whether its header text overrides the count
// or falls back to it. The two readers may differ: the full reader refuses a second type, while
// the quick scan lets the last one win, as with IT8.7/2 followed by TARGET_TYPE IT8.7/1. The quick
// scan also passes over lower-case keywords and is left with the count.
TEST(IT8ReferenceTarget, TypeFromCountsKeywordsAndIdentifiers)
{
    struct Case
    {
        const char* text;
        int type;     // full reader; -1: fails with the type message
        int scanType; // quick scan
    };
    const std::string sets928 = "NUMBER_OF_SETS 928\nBEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n";
    const std::vector<std::pair<std::string, Case>> cases = {
        {"count only", {"", IT8Target::TargetIT873, IT8Target::TargetIT873}},
        {"keyword before count", {"TARGET_TYPE IT8.7/4\n", IT8Target::TargetIT874, IT8Target::TargetIT874}},
        {"quoted keyword", {"TARGET_TYPE \"IS12642\"\n", IT8Target::TargetIS12642, IT8Target::TargetIS12642}},
        {"two keywords", {"TARGET_TYPE IT8.7/4\nTARGET_TYPE IT8.7/3\n", -1, IT8Target::TargetIT873}},
        {"identifier and keyword", {"IT8.7/2\nTARGET_TYPE IT8.7/1\n", -1, IT8Target::TargetIT871}},
        {"identifier", {"ECI2002\n", IT8Target::TargetECI2002, IT8Target::TargetECI2002}},
        {"unknown identifier", {"CGATS.17\n", IT8Target::TargetIT873, IT8Target::TargetIT873}},
        {"unknown type name", {"TARGET_TYPE \"ANSI IT8.7/3\"\n", IT8Target::TargetIT873, IT8Target::TargetIT873}},
        {"lower case", {"target_type it8.7/1\n", IT8Target::TargetIT871, IT8Target::TargetIT873}},
    };
    for (const auto& [label, c] : cases) {
        SCOPED_TRACE(label);
        std::string text = c.text + sets928 + "BEGIN_DATA\n";
        // The rows must really be there, because the full reader compares their number with
        // NUMBER_OF_SETS and would fail for that reason instead.
        for (int i = 0; i < 928; ++i)
            text += "50 0 0\n";
        text += "END_DATA\n";
        const auto path = WriteTargetFile("type.txt", text);
        std::string error;
        auto target = OpenReferenceTarget(path, false, &error);
        if (c.type < 0) {
            EXPECT_EQ(target, nullptr);
            EXPECT_EQ(error, "target type mulitply defined");
        } else {
            ASSERT_NE(target, nullptr) << error;
            EXPECT_EQ(target->GetTargetType(), c.type);
        }
        EXPECT_EQ(GetReferenceTargetType(path), c.scanType);
    }
    // The quick scan has no error message; 0 stands both for a file it can't open and for one that
    // names no type.
    EXPECT_EQ(GetReferenceTargetType(TempDir() / "no-such-file"), 0);
    EXPECT_EQ(GetReferenceTargetType(WriteTargetFile("nothing.txt", "hello\n")), 0);
}

TEST(IT8ReferenceTarget, LowerCaseKeywordsAndDecimalCommas)
{
    std::string error;
    // Row A1 has five values for five columns, provided that the quoted text with its comma and
    // blank counts as one. A comma inside a number is read as the decimal point, so "52,3" gives
    // 52.3. Ids come back in upper case: "a2" is found as "A2".
    auto target = Open("commas.txt",
                       "number_of_sets 2\nbegin_data_format\nsample_id string lab_l lab_a lab_b\nend_data_format\n"
                       "begin_data\nA1 \"x,y z\" 52,3 -1,25 0\na2 plain 1 2 3\nend_data\n",
                       &error);
    ASSERT_NE(target, nullptr) << error;
    double L, a, b;
    ASSERT_TRUE(target->GetLab(0, L, a, b));
    EXPECT_DOUBLE_EQ(L, 52.3);
    EXPECT_DOUBLE_EQ(a, -1.25);
    EXPECT_STREQ(target->GetSampleId(1), "A2");
    double C, M, Y, K;
    EXPECT_FALSE(target->GetCmyk(0, C, M, Y, K)); // no CMYK columns
}

TEST(IT8ReferenceTarget, PaperStandsForZeroInk)
{
    std::string error;
    auto target = Open("paper.txt",
                       Cgats("", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B",
                             {"1 paper 95.1 -0.5 2", "2 10 20 30 40 50 60 70"}),
                       &error);
    ASSERT_NE(target, nullptr) << error;
    // The inks start at -1 so that a call which leaves them untouched gives -4, not the expected
    // 0. The first row has five words for eight columns: the id, one word standing for four inks,
    // and three Lab values.
    double C = -1, M = -1, Y = -1, K = -1, L, a, b;
    ASSERT_TRUE(target->GetCmyk(0, C, M, Y, K));
    EXPECT_EQ(C + M + Y + K, 0);
    ASSERT_TRUE(target->GetLab(0, L, a, b));
    EXPECT_DOUBLE_EQ(L, 95.1);
    EXPECT_DOUBLE_EQ(b, 2);
    // The ordinary row behind it must still line up, so the filled-in zeros may not shift what
    // follows.
    ASSERT_TRUE(target->GetCmyk(1, C, M, Y, K));
    EXPECT_EQ(K, 40);
}

TEST(IT8ReferenceTarget, ColumnsQuotesAndCustomFields)
{
    std::string error;
    // SPECTRAL_NM380 is one column of its own; the custom keyword FOO is a
    // text column; a quoted id may hold blanks.
    auto target = Open("columns.txt",
                       Cgats("KEYWORD \"FOO\"\n", "SAMPLE_ID SPECTRAL_NM380 FOO LAB_L \"LAB_A\"LAB_B",
                             {"\"A 1\" 0.5 word 50 1 2", "B2 0.5 word 60 -1 -2"}),
                       &error);
    // The format line gives six columns, because a closing quote ends a name even with no blank
    // behind it: "LAB_A" and LAB_B are two columns. The first row matches with the quoted id, 0.5,
    // word, 50, 1 and 2. If the spectral or the text column were miscounted, L would no longer be
    // 50.
    ASSERT_NE(target, nullptr) << error;
    double L, a, b;
    ASSERT_TRUE(target->GetLab(0, L, a, b));
    EXPECT_EQ(L, 50);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_STREQ(target->GetSampleId(0), "A 1");
    ASSERT_TRUE(target->GetLab(1, L, a, b));
    EXPECT_EQ(L, 60);
    EXPECT_EQ(b, -2);
}

TEST(IT8ReferenceTarget, EveryRowHoldsOneValuePerField)
{
    const char* const format = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B";
    const char* const good = "2 10 20 30 40 50 60 70";
    struct Case
    {
        const char* label;
        std::string row;
        bool loads;
    };
    // The format has eight columns, so a row must come to eight values after quotes and PAPER are
    // resolved. "1 PAPER 95 -1 -2" gives 1 + 4 + 3 = 8 and loads; "1 PAPER 0 95 -1 -2" gives nine
    // and fails.
    const Case cases[] = {
        {"exact", "1 1 2 3 4 95 -1 -2", true},
        {"trailing blanks", "1 1 2 3 4 95 -1 -2  \t", true},
        {"quoted id with blanks", "\"A 1\" 1 2 3 4 95 -1 -2", true},
        {"PAPER for the four inks", "1 PAPER 95 -1 -2", true},
        {"one value short", "1 1 2 3 4 95 -1", false},
        {"id only", "1", false},
        {"one value too many", "1 1 2 3 4 95 -1 -2 7", false},
        {"PAPER and the inks", "1 PAPER 0 95 -1 -2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        auto target = Open("rows.txt", Cgats("", format, {good, c.row}), &error);
        if (!c.loads) {
            EXPECT_EQ(target, nullptr);
            EXPECT_EQ(error, "failed to parse line in file");
            continue;
        }
        ASSERT_NE(target, nullptr) << error;
        double L, a, b;
        // The row under test is the second one, hence set 1. Its b value is in the last column, so
        // -2 shows that the columns before it were counted correctly.
        ASSERT_TRUE(target->GetLab(1, L, a, b));
        EXPECT_EQ(b, -2);
    }
}

TEST(IT8ReferenceTarget, FindSampleByGridAndGreyScale)
{
    // The expected index in the cases below is the position in this list. Ids mix upper and lower
    // case and padded and unpadded numbers on purpose. Both "a01" and "A1" name the first grid
    // cell, and the lookup must settle on index 0.
    std::vector<std::string> data = {"a01 1 0 0", "L22 2 0 0", "Dmin 3 0 0", "gs05 4 0 0", "GS23 5 0 0",
                                     "A1 6 0 0",  "B10 7 0 0", "GS12 8 0 0"};
    std::string error;
    auto target = Open("grid.txt", Cgats("", LabFormat, data), &error);
    ASSERT_NE(target, nullptr) << error;
    struct Case
    {
        int section, row, column, index;
    };
    // In the grid the row picks a letter and the column plus one is the number: row 11, column 21
    // is L22 at index 1, and row 1, column 9 is B10 at index 6. Row 1, column 8 would be B9, which
    // is absent and must not match B10. In the grey scale column 0 is Dmin, and column 5 finds
    // "gs05". A negative position, a row past the letters or an unknown section gives -1.
    const Case cases[] = {
        {2000, 0, 0, 0},  {2000, 11, 21, 1}, {2000, 1, 9, 6},   {2000, 1, 8, -1},  {2000, 26, 0, -1},
        {2000, -1, 0, -1}, {2000, 0, -1, -1}, {2001, 0, 0, 2},   {2001, 0, 5, 3},   {2001, 0, 23, 4},
        {2001, 0, 12, 7}, {2001, 1, 0, -1},  {2001, 0, -3, -1}, {1999, 0, 0, -1},  {2000, 25, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.section << " " << c.row << " " << c.column);
        EXPECT_EQ(target->FindSample(c.section, c.row, c.column), c.index);
    }
    double L, a, b;
    // GetLabAt joins the lookup and the read: grey step 23 is "GS23" at index 4, whose L is 5. The
    // cell at row 5, column 5 would be F06, which is not in the file, so the call answers false.
    ASSERT_TRUE(target->GetLabAt(2001, 0, 23, L, a, b));
    EXPECT_EQ(L, 5);
    EXPECT_FALSE(target->GetLabAt(2000, 5, 5, L, a, b));
    // The sizes describe the chart layout, not the data: this file has eight rows and still
    // reports 12 by 22 and 1 by 24. An unknown section has size 0, so loops over it do nothing.
    EXPECT_EQ(target->GetRowCount(2000), 12);
    EXPECT_EQ(target->GetColumnCount(2000), 22);
    EXPECT_EQ(target->GetRowCount(2001), 1);
    EXPECT_EQ(target->GetColumnCount(2001), 24);
    EXPECT_EQ(target->GetRowCount(7), 0);
    EXPECT_EQ(target->GetColumnCount(7), 0);

    // The zero-padded first step of a strip named GS00 to GS23.
    auto padded = Open("padded.txt", Cgats("", LabFormat, {"GS01 1 0 0", "GS00 9 0 0"}), &error);
    ASSERT_NE(padded, nullptr) << error;
    // With no Dmin in the file, column 0 falls to GS00. The rows are in reverse order, so an index
    // equal to the column number would be wrong in both checks.
    EXPECT_EQ(padded->FindSample(2001, 0, 0), 1);
    EXPECT_EQ(padded->FindSample(2001, 0, 1), 0);

    // Without a SAMPLE_ID column there is nothing to look up, but the file still loads.
    auto noIds = Open("noids.txt", Cgats("", "LAB_L LAB_A LAB_B", {"1 2 3"}), &error);
    ASSERT_NE(noIds, nullptr);
    EXPECT_EQ(noIds->FindSample(2000, 0, 0), -1);
}

TEST(IT8ReferenceTarget, WholeIT872ChartByRowAndColumn)
{
    // An IT8.7/2 style file: identifier line, tab-separated columns, the 12 x
    // 22 grid with zero-padded ids, then Dmin, GS1..GS22, Dmax; gzip-packed.
    std::string text = "IT8.7/2\r\nORIGINATOR\t\"Chart maker\"\r\nNUMBER_OF_FIELDS 4\r\n"
                       "BEGIN_DATA_FORMAT\r\nSAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\r\nEND_DATA_FORMAT\r\n"
                       "NUMBER_OF_SETS 288\r\nBEGIN_DATA\r\n";
    // The a value is the negated L, so swapped columns show up at once.
    auto addLine = [&text](const std::string& id, int value) {
        text += id + "\t" + std::to_string(value) + "\t" + std::to_string(-value) + "\t0.5\r\n";
    };
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 22; ++column) {
            // The ids run from "A01" to "L22". The 12 * 22 = 264 grid lines and the 24 grey steps
            // below make up the 288 sets declared in the header; a change to either loop needs
            // that number changed too.
            char id[16];
            std::snprintf(id, sizeof id, "%c%02d", 'A' + row, column + 1);
            // With fewer than 100 columns this value is unique for each cell: row 3, column 7
            // gives 307. The largest is 1121, well clear of the grey values from 5000 on.
            addLine(id, row * 100 + column);
        }
    // Steps 1 to 22 are written without padding, such as "GS5", while the lookup test uses "gs05";
    // both spellings must be found.
    for (int step = 0; step < 24; ++step)
        addLine(step == 0 ? "Dmin" : step == 23 ? "Dmax" : "GS" + std::to_string(step), 5000 + step);
    text += "END_DATA\r\n";
    const auto path = WriteGzip("it872.txt.gz", text);
    // There is no TARGET_TYPE line, so the type comes from the identifier on the first line.
    EXPECT_EQ(GetReferenceTargetType(path), IT8Target::TargetIT872);
    std::string error;
    auto target = OpenReferenceTarget(path, true, &error);
    ASSERT_NE(target, nullptr) << error;
    EXPECT_EQ(target->GetTargetType(), IT8Target::TargetIT872);
    for (int section : {IT8Target::SectionGrid, IT8Target::SectionGreyScale})
        for (int row = 0; row < target->GetRowCount(section); ++row)
            for (int column = 0; column < target->GetColumnCount(section); ++column) {
                double L = -1, a = -1, b = -1;
                // The position is part of the message because the assertion sits inside three
                // loops. The loop limits come from the target itself; the lookup test checks those
                // sizes, so an empty loop can't go unnoticed there.
                ASSERT_TRUE(target->GetLabAt(section, row, column, L, a, b)) << section << " " << row << " " << column;
                const int expected = section == IT8Target::SectionGrid ? row * 100 + column : 5000 + column;
                EXPECT_EQ(L, expected);
                EXPECT_EQ(a, -expected);
                EXPECT_EQ(b, 0.5);
            }
}

// The XYZ column holds "12.5x", which is no number. Reading everything fails on it, while reading
// Lab and CMYK alone skips the column and loads the file.
TEST(IT8ReferenceTarget, NumbersAreCheckedOnlyWhereStored)
{
    const std::string text = Cgats("", "SAMPLE_ID XYZ_X LAB_L LAB_A LAB_B", {"1 12.5x 50 0 0"});
    EXPECT_EQ(ErrorOf(text, false), "failed to translate a value to a double");
    std::string error;
    EXPECT_NE(Open("labonly.txt", text, &error, true), nullptr) << error;
    // These stand in the LAB_L column, which is stored in either mode: not a number, too large for
    // a double, text left over behind a number, and a quoted number. XYZ is a plain 0 here, so it
    // can't be what causes the failure.
    for (const char* bad : {"1 0 nan 0 0", "1 0 1e999 0 0", "1 0 5.0.1 0 0", "1 0 \"5\" 0 0"})
        EXPECT_EQ(ErrorOf(Cgats("", "SAMPLE_ID XYZ_X LAB_L LAB_A LAB_B", {bad}), true),
                  "failed to translate a value to a double")
            << bad;
}

TEST(IT8ReferenceTarget, WrongCountsAndMissingBlocksFail)
{
    const std::vector<std::string> two = {"1 50 0 0", "2 60 0 0"};
    const char* const countMessage = "END_DATA reached before all data sets were parsed";
    // Too many rows, too few rows and a missing end marker share one message, so callers can't
    // tell them apart by it.
    EXPECT_EQ(ErrorOf(Cgats("", LabFormat, two, true, 1)), countMessage);   // one line more
    EXPECT_EQ(ErrorOf(Cgats("", LabFormat, two, true, 3)), countMessage);   // one line fewer
    EXPECT_EQ(ErrorOf(Cgats("", LabFormat, two, false, 2)), countMessage);  // no END_DATA
    EXPECT_EQ(ErrorOf(Cgats("", "SAMPLE_ID XYZ_X XYZ_Y XYZ_Z", two)), "Target file does not include Lab values");
    // With no format block the columns have no names, so the complaint is about Lab although count
    // and data agree. The empty file further down lacks both columns and data and gets the same
    // message, which shows that Lab columns are checked before the count.
    EXPECT_EQ(ErrorOf("NUMBER_OF_SETS 1\nBEGIN_DATA\n1 2 3\nEND_DATA\n"), "Target file does not include Lab values");
    EXPECT_EQ(ErrorOf("BEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"), countMessage);
    EXPECT_EQ(ErrorOf(""), "Target file does not include Lab values");
    static const char binary[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe garbage\x01\x02";
    // The length is passed explicitly because the array contains NUL bytes, at which a plain
    // string conversion would stop. The 1 taken off is the literal's own terminator.
    EXPECT_EQ(ErrorOf(std::string(binary, sizeof binary - 1)), "Target file does not include Lab values");
    // A missing file, a directory and a device must be turned down at opening. The device never
    // reaches an end, so reading it first and judging later would not do.
    for (const std::filesystem::path& path : {TempDir() / "absent.txt", TempDir(), std::filesystem::path("/dev/zero")}) {
        std::string error;
        EXPECT_EQ(OpenReferenceTarget(path, false, &error), nullptr);
        EXPECT_EQ(error, "Failed to open target file.");
        EXPECT_EQ(GetReferenceTargetType(path), 0);
    }
    // Megabytes of nothing behind a few kilobytes of gzip.
    std::string error;
    // The four megabytes of zeros contain no line with a column name, so the read ends with the
    // ordinary Lab message instead of a special one for size.
    EXPECT_EQ(OpenReferenceTarget(WriteGzip("zeros.gz", std::string(4 << 20, '\0')), false, &error), nullptr);
    EXPECT_EQ(error, "Target file does not include Lab values");
}

// The second block reuses the format and the count of 1 from above. If its row were added to the
// first one, there would be two rows for one declared set and the read would fail.
TEST(IT8ReferenceTarget, SecondDataBlockReplacesTheFirst)
{
    std::string text = Cgats("", LabFormat, {"1 50 0 0"});
    text += "BEGIN_DATA\n1 70 1 1\nEND_DATA\n";
    std::string error;
    auto target = Open("twice.txt", text, &error);
    ASSERT_NE(target, nullptr) << error;
    double L, a, b;
    ASSERT_TRUE(target->GetLab(0, L, a, b));
    EXPECT_EQ(L, 70);
}

TEST(IT8ReferenceTarget, AbsurdCountsDoNotAllocate)
{
    // The clock covers the whole test: a refusal that came only after filling memory or looping
    // over the declared count would show in the time. A steady clock is used because it does not
    // jump when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    // The first count is the largest 32-bit number, the second does not fit into 64 bits, and the
    // third is one above a million. A count that wrapped round to something small would give a
    // different message.
    for (const char* sets : {"4294967295", "99999999999999999999", "1000001"})
        EXPECT_EQ(ErrorOf(std::string("NUMBER_OF_SETS ") + sets +
                          "\nBEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2 3\nEND_DATA\n"),
                  "Failed to allocate data arrays");
    // Many columns times a large count.
    std::string manyColumns = "LAB_L LAB_A LAB_B";
    for (int i = 0; i < 40; ++i)
        manyColumns += " X" + std::to_string(i);
    // There are 43 columns, so 900000 sets ask for 38.7 million values. The count is below the
    // ones refused above; the product has to be checked as well.
    EXPECT_EQ(ErrorOf("NUMBER_OF_SETS 900000\nBEGIN_DATA_FORMAT\n" + manyColumns +
                      "\nEND_DATA_FORMAT\nBEGIN_DATA\nEND_DATA\n"),
              "Failed to allocate data arrays");
    // Thousands of column names.
    std::string format = "BEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\n";
    // Makes 2000 names besides the three Lab columns, ten to a line so that line length plays no
    // part. The message differs from the one above because the column list fails, before any data
    // array is needed.
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < 10; ++j) {
            format += 'N';
            format += std::to_string(i * 10 + j);
            format += ' ';
        }
        format += "\n";
    }
    EXPECT_EQ(ErrorOf(format + "END_DATA_FORMAT\n"), "Failed to allocate memory");
    // A declared count of fields is only a number.
    std::string error;
    // The columns are counted from the format block, four here, so an absurd declared number
    // neither fails the read nor sets aside memory.
    EXPECT_NE(Open("fields.txt", Cgats("NUMBER_OF_FIELDS 4294967295\n", LabFormat, {"1 2 3 4"}), &error), nullptr)
        << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(IT8ReferenceTarget, LongLinesAreReadWholeAndHugeOnesRefused)
{
    std::string error;
    // A long comment whose tail looks like a header line: one comment line
    // (a second TARGET_TYPE would fail the read).
    const std::string longComment = "# " + std::string(280, 'x') + " TARGET_TYPE IT8.7/1\n";
    auto target = Open("longcomment.txt", Cgats("TARGET_TYPE IT8.7/2\n" + longComment, LabFormat, {"1 50 0 0"}),
                       &error);
    // The tail starts behind more than 280 characters. If the line were split there, the rest
    // would be a second type and the read would fail with the message about a type defined twice.
    ASSERT_NE(target, nullptr) << error;
    EXPECT_EQ(target->GetTargetType(), IT8Target::TargetIT872);
    // Reads the file that Open has just left in the shared directory.
    EXPECT_EQ(GetReferenceTargetType(TempDir() / "longcomment.txt"), IT8Target::TargetIT872);

    // A long header value under the strict reader: one line.
    CReferenceTarget strict(WriteTargetFile("longheader.txt", "ORIGINATOR \"" + std::string(300, 'o') +
                                                            "\"\n" + Cgats("", LabFormat, {"1 50 0 0"}).substr(9)),
                            false, false);
    // The strict reader refuses lines it doesn't know, so a header value of 300 characters split
    // in two would fail on its second half. The first nine characters are cut from the generated
    // text for the same reason: they are the CGATS.17 line, which this reader does not accept.
    EXPECT_TRUE(strict.IsValid()) << strict.GetErrorMessage();

    // A data line padded far past 254 characters keeps its last value.
    target = Open("wide.txt", Cgats("", LabFormat, {"1 50 0" + std::string(600, ' ') + "-7"}), &error);
    ASSERT_NE(target, nullptr) << error;
    double L, a, b;
    ASSERT_TRUE(target->GetLab(0, L, a, b));
    // The value stands behind 600 blanks. A reader that cut the line earlier would find three
    // values for four columns.
    EXPECT_EQ(b, -7);
    // A data line of several megabytes is damage, wherever it stands.
    const std::string huge(3u << 20, '7');
    // The line is over three million characters long. It is refused inside the data, in a header
    // comment that would otherwise be ignored, and inside a gzip file that is itself small.
    EXPECT_EQ(ErrorOf(Cgats("", LabFormat, {"1 50 0 " + huge})), "failed to parse line in file");
    EXPECT_EQ(ErrorOf(Cgats("# " + huge + "\n", LabFormat, {"1 50 0 0"})), "failed to parse line in file");
    EXPECT_EQ(OpenReferenceTarget(WriteGzip("huge.gz", Cgats("", LabFormat, {"1 50 0 " + huge})), false, &error),
              nullptr);
    EXPECT_EQ(error, "failed to parse line in file");
    // The quick scan gives up at the oversized line, so the valid TARGET_TYPE behind it is not
    // reached and the answer is 0.
    EXPECT_EQ(GetReferenceTargetType(WriteTargetFile("hugetype.txt", "# " + huge + "\nTARGET_TYPE IT8.7/4\n")), 0);
}

TEST(IT8ReferenceTarget, StrictReaderRefusesUnknownLines)
{
    const std::string text = Cgats("", LabFormat, {"1 50 0 0"}); // starts with CGATS.17
    // The last argument decides whether unknown lines are tolerated. The constructor reports
    // failure through IsValid and GetErrorMessage, so a caller has to ask before using the object.
    CReferenceTarget strict(WriteTargetFile("strict.txt", text), false, false);
    EXPECT_FALSE(strict.IsValid());
    EXPECT_EQ(strict.GetErrorMessage(), "failed to parse line in file");
    CReferenceTarget lenient(WriteTargetFile("strict.txt", text), false, true);
    EXPECT_TRUE(lenient.IsValid()) << lenient.GetErrorMessage();
    double L, a, b;
    // After a failed read the values are refused too, although the row for set 0 is a good one.
    EXPECT_FALSE(strict.GetLab(0, L, a, b));
    EXPECT_TRUE(lenient.GetLab(0, L, a, b));
}

TEST(IT8ReferenceTarget, BinaryGarbageIsRefusedAndNeverCrashes)
{
    // Random bytes, and random bytes spliced into a valid file.
    std::uint32_t seed = 12345;
    // The fixed seed makes every run use the same bytes, so a failing round can be repeated. The
    // multiplication wraps at 32 bits by design, and the top byte is taken because the low bits of
    // such a generator repeat after short periods.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<char>(seed >> 24);
    };
    const std::string valid = Cgats("", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B",
                                    {"A1 1 2 3 4 5 6 7", "A2 1 2 3 4 5 6 7", "A3 PAPER 5 6 7"});
    for (int round = 0; round < 200; ++round) {
        std::string bytes = valid;
        // The first 20 rounds are pure noise, with sizes from 0 in round 0 to 1843 in round 19, so
        // the empty file is covered. The later rounds start from the valid file and overwrite one
        // to five bytes.
        if (round < 20) {
            bytes.assign(static_cast<std::size_t>(round * 97 % 3000), '\0');
            for (char& c : bytes)
                c = next();
        } else {
            // The cast to unsigned char must come before the one to size_t, or a negative char
            // would turn into a huge number. The factor of 7 spreads the 256 byte values over
            // positions up to 1785 before the remainder brings them into range.
            for (int k = 0; k < 1 + round % 5; ++k)
                bytes[static_cast<std::size_t>(static_cast<unsigned char>(next())) * 7 % bytes.size()] = next();
        }
        std::string error;
        auto target = Open("fuzz.txt", bytes, &error);
        // Random bytes are never a reference file.
        if (round < 20) {
            EXPECT_EQ(nullptr, target) << "round " << round;
        }
        // A few changed bytes may leave a readable file, so both outcomes are accepted. The loop
        // runs from -1 up to and including the number of sets, one step out of range at either
        // end, and ignores the results: the calls merely have to return.
        if (target) {
            double v[4];
            for (int i = -1; i <= target->GetNumberOfSets(); ++i) {
                target->GetLab(i, v[0], v[1], v[2]);
                target->GetCmyk(i, v[0], v[1], v[2], v[3]);
            }
            target->FindSample(2000, 0, 0);
        } else {
            // A failed read must say why; a null result with an empty message would leave the
            // caller nothing to show.
            EXPECT_FALSE(error.empty());
        }
        GetReferenceTargetType(TempDir() / "fuzz.txt");
    }
}

} // namespace
