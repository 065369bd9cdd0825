/*
 * Reads lists of patch names with six values each and derives the chart size from the names. Read
 * passes ReadHueboard to ReadGuarded; it clears the patches and both maxima, then turns each
 * usable name into a zero-based row and column for AddPatch. The row and column counts follow from
 * the largest indices added. A separate check looks at a file's first lines to recognise this
 * plain form.
 */
#include "core/HueboardFile.h"

namespace {

int LetterIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return -1;
}

} // namespace

CHueboardFile::CHueboardFile() = default;

CHueboardFile::CHueboardFile(const std::filesystem::path& path) : CCorvatchFile(path) {}

CHueboardFile::~CHueboardFile() = default;

int CHueboardFile::GetRowCount() const
{
    return m_maxRow + 1;
}

int CHueboardFile::GetColumnCount() const
{
    return m_maxColumn + 1;
}

void CHueboardFile::Read()
{
    ReadGuarded([this] { ReadHueboard(); });
}

void CHueboardFile::ReadHueboard()
{
    ResetPatches();
    // -1 stands for no patch yet, so both counts come out as 0 for an empty list.
    m_maxRow = -1;
    m_maxColumn = -1;
    bool hasSampleNumbers = false;
    const CorvatchDetail::FilePtr file = OpenAtData([&](const std::string& word) {
        if (word.find("SampleID") != std::string::npos)
            hasSampleNumbers = true;
    });
    if (!file)
        return;
    std::string name;
    bool tooLong = false;
    double values[6];
    while (m_count < m_capacity) {
        // The sample number is read only to step over it; the patch name then overwrites it in
        // name.
        if (hasSampleNumbers && !ReadWord(file.get(), name, tooLong))
            break;
        if (!ReadWord(file.get(), name, tooLong) || !ReadSixNumbers(file.get(), values))
            break;
        // The six numbers are already consumed here, so skipping a bad name leaves the reader at
        // the next patch.
        if (tooLong || name.size() < 2)
            continue;
        // "2B05": chart half 2, column B, row 5; "B05": column B, row 5.
        int row = -1, column = -1, number = 0;
        if (name[0] >= '1' && name[0] <= '9' && LetterIndex(name[1]) >= 0) {
            if (!ParseIndexNumber(name, 2, MaxRowNumber, number))
                continue;
            // Each half is 24 columns wide: "2B05" gives (2 - 1) * 24 + 1 = 25, and row 4.
            column = (name[0] - '0' - 1) * 24 + LetterIndex(name[1]);
            row = number - 1;
        } else if (LetterIndex(name[0]) >= 0) {
            if (!ParseIndexNumber(name, 1, MaxRowNumber, number))
                continue;
            column = LetterIndex(name[0]);
            row = number - 1;
        } else {
            continue;
        }
        if (!AddPatch(row, column, values))
            break;
        if (row > m_maxRow)
            m_maxRow = row;
        if (column > m_maxColumn)
            m_maxColumn = column;
    }
}

bool IsPlainReferenceFile(const std::filesystem::path& path)
{
    return CorvatchDetail::SniffLines(path, 12, [](const std::string& line) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            return -1;
        if (line.compare(start, 3, "IT8") == 0 || line.compare(start, 3, "KZQ") == 0)
            return 0;
        const std::size_t end = line.find_first_of(" \t\r\n\v\f", start);
        // Comparing the whole word keeps BEGIN_DATA_FORMAT from passing as BEGIN_DATA.
        return line.compare(start, end == std::string::npos ? std::string::npos : end - start, "BEGIN_DATA") == 0
                   ? 1
                   : -1;
    });
}
