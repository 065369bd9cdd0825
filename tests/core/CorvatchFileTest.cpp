// Corvatch and Hueboard reference readers and the two file sniffers.

#include "core/CorvatchFile.h"
#include "core/HueboardFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using quarel::test::ScopedTempDir;

// Binary mode keeps CR LF, zero and other bytes as given. The stream is a temporary, so it is
// flushed and closed before the path is returned, and a second call with the same name overwrites
// the first file.
std::filesystem::path WriteCorvatchFile(const std::string& name, const std::string& bytes)
{
    static const ScopedTempDir temp("corvatch");
    const std::filesystem::path& dir = temp.path;
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct Patch
{
    int row, column;
    double L, a, b;
};

std::vector<Patch> Patches(const CCorvatchFile& file)
{
    std::vector<Patch> patches;
    for (int i = 0; i < file.GetPatchCount(); ++i) {
        Patch p{};
        EXPECT_TRUE(file.GetPatchLab(i, p.row, p.column, p.L, p.a, p.b));
        patches.push_back(p);
    }
    return patches;
}

// A record counts only between BEGIN_DATA and END_DATA. Its name is a row letter from A to V and a
// column number from 1 to 29, followed by six numbers, of which the last three are L, a and b.
// Records with other names are skipped without ending the read, as V29 after them shows, so A1,
// C12 and V29 remain.
const char* const CorvatchText = "KZQ2 reference data\r\n"
                                 "ORIGINATOR \"someone\"\r\n"
                                 "BEGIN_DATA\r\n"
                                 "A1 0.1 0.2 0.3 50.5 -1.5 2.25\r\n"
                                 "C12 1 2 3 40 5 6\r\n"
                                 "GS1 1 1 1 9 9 9\r\n"      // grey-scale name: passed over
                                 "Z5 1 1 1 9 9 9\r\n"       // beyond row V
                                 "B30 1 1 1 9 9 9\r\n"      // beyond column 29
                                 "a2 1 1 1 9 9 9\r\n"       // lower-case row letter
                                 "V29 7 8 9 10 11 12\r\n"
                                 "END_DATA\r\n"
                                 "D4 1 1 1 9 9 9\r\n";

TEST(CorvatchFile, ReadsRecordsAfterBeginData)
{
    CCorvatchFile file(WriteCorvatchFile("corvatch.txt", CorvatchText));
    file.Read();
    const std::vector<Patch> patches = Patches(file);
    ASSERT_EQ(patches.size(), 3u);
    EXPECT_EQ(patches[0].row, 0);
    EXPECT_EQ(patches[0].column, 0);
    EXPECT_EQ(patches[0].L, 50.5);
    EXPECT_EQ(patches[0].a, -1.5);
    EXPECT_EQ(patches[0].b, 2.25);
    EXPECT_EQ(patches[1].row, 2); // C12: row C, column 12
    EXPECT_EQ(patches[1].column, 11);
    EXPECT_EQ(patches[2].row, 21);
    EXPECT_EQ(patches[2].column, 28);
    int row, column;
    double x, y, z;
    // The first three numbers of a record are kept apart from the Lab values and share their patch
    // index, which runs from 0 to count - 1.
    ASSERT_TRUE(file.GetPatchFirstTriple(0, row, column, x, y, z));
    EXPECT_EQ(x, 0.1);
    EXPECT_EQ(z, 0.3);
    EXPECT_FALSE(file.GetPatchLab(-1, row, column, x, y, z));
    EXPECT_FALSE(file.GetPatchLab(3, row, column, x, y, z));
    EXPECT_FALSE(file.GetPatchFirstTriple(3, row, column, x, y, z));
    EXPECT_EQ(file.GetRowCount(), 22);
    EXPECT_EQ(file.GetColumnCount(), 29);
    // Reading again replaces, never appends.
    file.Read();
    EXPECT_EQ(file.GetPatchCount(), 3);
}

TEST(CorvatchFile, CapacityPathAndUnreadableFiles)
{
    std::string text = "BEGIN_DATA\n";
    for (int i = 1; i <= 20; ++i) {
        text += 'B';
        text += std::to_string(i);
        text += " 1 2 3 4 5 6\n";
    }
    CCorvatchFile file;
    file.SetPath(WriteCorvatchFile("many.txt", text).c_str());
    // Reading stops quietly at the capacity: B1 to B7 fill it, so index 6 is B7 with zero-based
    // column 6, and the error text stays empty.
    file.SetCapacity(7);
    file.Read();
    ASSERT_EQ(file.GetPatchCount(), 7);
    int row, column;
    double L, a, b;
    ASSERT_TRUE(file.GetPatchLab(6, row, column, L, a, b));
    EXPECT_EQ(column, 6);
    EXPECT_EQ("", file.GetErrorMessage());

    // None of these gives a patch. A bad number ends the reading instead of skipping one record,
    // which is why the good A2 behind it is lost. The 300 sevens would still fit in a double, so
    // it is the length of the word that rejects them. The binary case passes its length of 14
    // because it starts with a zero byte, and its literal is split so that the B does not join the
    // hex escape.
    const std::pair<const char*, std::string> empties[] = {
        {"no BEGIN_DATA", "A1 1 2 3 4 5 6\n"},
        {"short record", "BEGIN_DATA\nA1 1 2 3 4 5\n"},
        {"not a number", "BEGIN_DATA\nA1 1 2 3 4 5 x\nA2 1 2 3 4 5 6\n"},
        {"non-finite", "BEGIN_DATA\nA1 1 2 3 4 5 nan\n"},
        {"word too long", "BEGIN_DATA\nA1 1 2 3 4 5 " + std::string(300, '7') + "\n"},
        {"binary", std::string("\0\xff\x01" "BEGIN_DATA" "\x02", 14)},
    };
    for (const auto& [label, bytes] : empties) {
        SCOPED_TRACE(label);
        CCorvatchFile bad(WriteCorvatchFile("bad.txt", bytes));
        bad.Read();
        EXPECT_EQ(bad.GetPatchCount(), 0);
    }
    // Files that give nothing say why.
    const std::filesystem::path noData = WriteCorvatchFile("nodata.txt", "A1 1 2 3 4 5 6\n");
    CHueboardFile hueboard(noData);
    hueboard.Read();
    EXPECT_EQ(noData.string() + " has no BEGIN_DATA", hueboard.GetErrorMessage());
    CCorvatchFile missing;
    missing.SetPath(static_cast<const char*>(nullptr));
    missing.Read();
    EXPECT_EQ(missing.GetPatchCount(), 0);
    EXPECT_EQ("no file name given", missing.GetErrorMessage());
    // The empty file is written only to learn the directory, in which the other name does not
    // exist.
    const std::filesystem::path gone = WriteCorvatchFile("gone.txt", "").parent_path() / "does-not-exist";
    file.SetPath(gone);
    file.Read();
    EXPECT_EQ(file.GetPatchCount(), 0); // the earlier patches are gone too
    EXPECT_EQ(gone.string() + " is not a readable file", file.GetErrorMessage());
}

TEST(HueboardFile, NamesGiveColumnByLetterAndRowByNumber)
{
    // Here the letter gives the column and the number the row, the reverse of the Corvatch reader:
    // C12 is row 11, column 2. A leading 2 selects the second half of the chart, 24 columns
    // further on, so 2B05 is column 1 + 24 = 25 and row 4. Lower-case letters are accepted.
    CHueboardFile file(WriteCorvatchFile("hueboard.txt", "BEGIN_DATA\n"
                                                 "C12 1 2 3 40 5 6\n"
                                                 "2B05 1 2 3 41 5 6\n"
                                                 "b3 1 2 3 42 5 6\n"
                                                 "0A5 1 2 3 9 9 9\n"    // chart half 0 does not exist
                                                 "A999 1 2 3 9 9 9\n"   // absurd row
                                                 "#1 1 2 3 9 9 9\n"
                                                 "A0 1 2 3 9 9 9\n"
                                                 "END_DATA\n"));
    EXPECT_EQ(file.GetRowCount(), 0);
    EXPECT_EQ(file.GetColumnCount(), 0);
    file.Read();
    const std::vector<Patch> patches = Patches(file);
    ASSERT_EQ(patches.size(), 3u);
    EXPECT_EQ(patches[0].row, 11);
    EXPECT_EQ(patches[0].column, 2);
    EXPECT_EQ(patches[1].row, 4);
    EXPECT_EQ(patches[1].column, 25);
    EXPECT_EQ(patches[2].row, 2);
    EXPECT_EQ(patches[2].column, 1);
    // The size comes from the largest indices read, 11 + 1 and 25 + 1, and is 0 before the first
    // read.
    EXPECT_EQ(file.GetRowCount(), 12);
    EXPECT_EQ(file.GetColumnCount(), 26);
}

TEST(HueboardFile, ChartSizeFromTheNames)
{
    std::string text = "BEGIN_DATA\n";
    for (char letter = 'A'; letter <= 'D'; ++letter)
        for (int number = 1; number <= 6; ++number)
            text += std::string(1, letter) + std::to_string(number) + " 0 0 0 50 0 0\n";
    CHueboardFile file(WriteCorvatchFile("small.txt", text));
    file.Read();
    EXPECT_EQ(file.GetPatchCount(), 24);
    EXPECT_EQ(file.GetRowCount(), 6);
    EXPECT_EQ(file.GetColumnCount(), 4);
    file.Read();
    EXPECT_EQ(file.GetPatchCount(), 24);
    EXPECT_EQ(file.GetRowCount(), 6);
}

TEST(HueboardFile, SampleNumberColumn)
{
    // With SampleID in the header, a running number is expected before each name. The last record
    // lacks its six numbers and is dropped, but the three before it stay: A2 makes two rows and B1
    // two columns.
    const std::string data = "BEGIN_DATA\n1 A1 0 0 0 50 1 2\n2 B1 0 0 0 60 1 2\n3 A2 0 0 0 70 1 2\n4 B2\n";
    CHueboardFile numbered(WriteCorvatchFile("numbered.txt", "NUMBER_OF_FIELDS 8\nSampleID SAMPLE_NAME RGB_R\n" + data));
    numbered.Read();
    EXPECT_EQ(numbered.GetPatchCount(), 3);
    EXPECT_EQ(numbered.GetRowCount(), 2);
    EXPECT_EQ(numbered.GetColumnCount(), 2);
    // Without the header word the first line is not a record.
    CHueboardFile plain(WriteCorvatchFile("plain.txt", "sampleid\n" + data));
    // The lower-case sampleid does not switch that column on, so the running number is taken for
    // the name.
    plain.Read();
    EXPECT_EQ(plain.GetPatchCount(), 0);
    EXPECT_EQ(plain.GetRowCount(), 0);
}

struct SniffCase
{
    const char* label;
    std::string bytes;
    bool corvatch;
    bool plain;
};

TEST(ReferenceSniffers, MarkersAndBeginData)
{
    std::string twelve, thirteen;
    for (int i = 0; i < 11; ++i)
        twelve += "line\n";
    thirteen = twelve + "more\n";
    const SniffCase cases[] = {
        {"marker on line 2", "x\nKZQ anything\n", true, false},
        {"marker on line 4", "a\nb\nc\nKZQ\n", false, false},
        {"blanks before marker", "   KZQ\n", true, false},
        {"tab before marker", "\tKZQ\n", false, false},
        {"lower case marker", "kzq\n", false, false},
        {"empty file", "", false, false},
        {"long first line, marker on line 2", std::string(300, 'x') + "\nKZQ\n", true, false},
        {"very long first line", std::string(6000, 'x') + "\nKZQ\n", true, false},
        {"first line of megabytes", std::string(2u << 20, 'x') + "\nKZQ\n", false, false},
        {"long lines before BEGIN_DATA", std::string(3000, 'x') + "\n" + std::string(3000, 'y') + "\nBEGIN_DATA\n",
         false, true},
        {"BEGIN_DATA on line 12", twelve + "BEGIN_DATA\n", false, true},
        {"BEGIN_DATA on line 13", thirteen + "BEGIN_DATA\n", false, false},
        {"indented BEGIN_DATA CR LF", "x\r\n \tBEGIN_DATA\r\n", false, true},
        {"BEGIN_DATA with more words", "BEGIN_DATA 12\n", false, true},
        {"BEGIN_DATA_FORMAT only", "BEGIN_DATA_FORMAT\n", false, false},
        {"IT8 first", "IT8.7/2\nBEGIN_DATA\n", false, false},
        {"KZQ first", "KZQ\nBEGIN_DATA\n", true, false},
    };
    for (const SniffCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = WriteCorvatchFile("sniff.txt", c.bytes);
        EXPECT_EQ(IsCorvatchTargetFile(path), c.corvatch);
        EXPECT_EQ(IsPlainReferenceFile(path), c.plain);
    }
    // A missing file, a device that never ends and a directory: each must be refused, and the
    // device must not keep the reader busy for ever.
    for (const char* path : {"/nonexistent/reference.txt", "/dev/zero", "/tmp"}) {
        EXPECT_FALSE(IsCorvatchTargetFile(path));
        EXPECT_FALSE(IsPlainReferenceFile(path));
        CHueboardFile file(path);
        file.Read();
        EXPECT_EQ(file.GetPatchCount(), 0);
    }
}

TEST(ReferenceSniffers, InstalledCgatsIsNeither)
{
    const auto path = quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3";
    if (!std::filesystem::exists(path))
        GTEST_SKIP();
    EXPECT_FALSE(IsCorvatchTargetFile(path));
    EXPECT_FALSE(IsPlainReferenceFile(path));
    CHueboardFile file(path);
    file.Read();
    EXPECT_EQ(file.GetPatchCount(), 0); // numeric sample ids are no patch names
}

} // namespace
