/*
 * Reads a text file of chart patches word by word and keeps them in memory for lookup by index.
 * Read runs ReadCorvatch inside ReadGuarded: the old patches are dropped, OpenAtData skips to the
 * data, and records are taken until the capacity, the end of the file or a record that does not
 * parse stops the loop. m_count follows the size of m_patches and bounds the getters, so they have
 * nothing to return before a Read. IsCorvatchTargetFile needs no object and looks at the first
 * lines through SniffLines.
 */
#include "core/CorvatchFile.h"

#include "core/IT8ReferenceTarget.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int CorvatchRows = 22;
constexpr int CorvatchColumns = 29;

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

CCorvatchFile::CCorvatchFile() = default;

CCorvatchFile::CCorvatchFile(const std::filesystem::path& path) : m_path(path) {}

CCorvatchFile::~CCorvatchFile() = default;

void CCorvatchFile::SetPath(const std::filesystem::path& path)
{
    m_path = path;
}

// Goes through the virtual overload, so a derived class that overrides it sees these paths as
// well.
void CCorvatchFile::SetPath(const char* path)
{
    SetPath(std::filesystem::path(path ? path : ""));
}

// A negative limit becomes 0, and the next Read then keeps no patches. Patches already read are
// not affected.
void CCorvatchFile::SetCapacity(int capacity)
{
    m_capacity = std::max(capacity, 0);
}

int CCorvatchFile::GetPatchCount() const
{
    return m_count;
}

// For an index out of range the output arguments are left as they were.
bool CCorvatchFile::GetPatchLab(int index, int& row, int& column, double& L, double& a, double& b) const
{
    if (index < 0 || index >= m_count)
        return false;
    const CorvatchPatch& patch = m_patches[static_cast<std::size_t>(index)];
    row = patch.row;
    column = patch.column;
    L = patch.values[3];
    a = patch.values[4];
    b = patch.values[5];
    return true;
}

bool CCorvatchFile::GetPatchFirstTriple(int index, int& row, int& column, double& first, double& second,
                                        double& third) const
{
    if (index < 0 || index >= m_count)
        return false;
    const CorvatchPatch& patch = m_patches[static_cast<std::size_t>(index)];
    row = patch.row;
    column = patch.column;
    first = patch.values[0];
    second = patch.values[1];
    third = patch.values[2];
    return true;
}

int CCorvatchFile::GetRowCount() const
{
    return CorvatchRows;
}

int CCorvatchFile::GetColumnCount() const
{
    return CorvatchColumns;
}

bool CCorvatchFile::ReadWord(std::FILE* file, std::string& word, bool& tooLong)
{
    word.clear();
    tooLong = false;
    int c = std::getc(file);
    while (c != EOF && IsBlank(c))
        c = std::getc(file);
    if (c == EOF)
        return false;
    while (c != EOF && !IsBlank(c)) {
        // An overlong word is still consumed to its end, so the next call starts at the following
        // word and not in the middle of this one.
        if (word.size() < MaxWordLength)
            word.push_back(static_cast<char>(c));
        else
            tooLong = true;
        c = std::getc(file);
    }
    return true;
}

bool CCorvatchFile::ReadNumber(std::FILE* file, double& value)
{
    std::string word;
    bool tooLong = false;
    if (!ReadWord(file, word, tooLong) || tooLong)
        return false;
    const char* begin = word.data();
    const char* end = begin + word.size();
    // from_chars takes no leading plus, so one is skipped: "+5" reads as 5. "+-5" and a lone "+"
    // keep theirs and fail.
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole word must be used up, which refuses "1.5x", and the finite test refuses the "inf"
    // and "nan" that from_chars accepts.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool CCorvatchFile::ReadSixNumbers(std::FILE* file, double (&values)[6])
{
    for (double& value : values)
        if (!ReadNumber(file, value))
            return false;
    return true;
}

bool CCorvatchFile::ParseIndexNumber(const std::string& text, std::size_t from, int limit, int& value)
{
    // At most six digits keep number below 1000000, so the multiplication cannot overflow.
    if (from >= text.size() || text.size() - from > 6)
        return false;
    int number = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + (text[i] - '0');
    }
    if (number < 1 || number > limit)
        return false;
    value = number;
    return true;
}

CorvatchDetail::FilePtr CCorvatchFile::OpenAtData(const std::function<void(const std::string&)>& onWord)
{
    // Only regular files: a device or pipe could block or never end.
    std::error_code ec;
    if (m_path.empty()) {
        m_error = "no file name given";
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(m_path, ec)) {
        m_error = m_path.string() + " is not a readable file";
        return nullptr;
    }
    CorvatchDetail::FilePtr file(std::fopen(m_path.c_str(), "r"));
    if (!file) {
        m_error = "cannot open " + m_path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string word;
    bool tooLong = false;
    while (ReadWord(file.get(), word, tooLong)) {
        // Only the exact word ends the search; BEGIN_DATA_FORMAT, for instance, goes to onWord
        // like any other.
        if (!tooLong && word == "BEGIN_DATA")
            return file;
        onWord(word);
    }
    m_error = m_path.string() + " has no BEGIN_DATA";
    return nullptr;
}

void CCorvatchFile::ResetPatches()
{
    m_error.clear();
    m_count = 0;
    m_patches = {};
}

bool CCorvatchFile::AddPatch(int row, int column, const double (&values)[6])
{
    try {
        CorvatchPatch patch{row, column, {}};
        std::copy(std::begin(values), std::end(values), patch.values);
        m_patches.push_back(patch);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Updated only after push_back has succeeded, so the count never exceeds the patches stored.
    m_count = static_cast<int>(m_patches.size());
    return true;
}

void CCorvatchFile::ReadGuarded(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::exception& e) {
        // A failure part way keeps the patches read so far.
        m_error = "reading " + m_path.string() + ": " + e.what();
    }
}

void CCorvatchFile::Read()
{
    ReadGuarded([this] { ReadCorvatch(); });
}

void CCorvatchFile::ReadCorvatch()
{
    ResetPatches();
    const CorvatchDetail::FilePtr file = OpenAtData([](const std::string&) {});
    if (!file)
        return;
    std::string name;
    bool tooLong = false;
    double values[6];
    while (m_count < m_capacity) {
        // The six numbers are read before the name is judged, so a record that is passed over is
        // consumed whole and the next word is a name again. A word such as END_DATA, with no six
        // numbers behind it, ends the loop.
        if (!ReadWord(file.get(), name, tooLong) || !ReadSixNumbers(file.get(), values))
            break;
        // Row letter A.. and column number 1.. must lie on the chart; other
        // names (grey-scale patches, damage) are passed over.
        if (tooLong || name.size() < 2 || name[0] < 'A' || name[0] >= 'A' + CorvatchRows)
            continue;
        int number = 0;
        if (!ParseIndexNumber(name, 1, CorvatchColumns, number))
            continue;
        // "C12" is stored as row 2, column 11.
        if (!AddPatch(name[0] - 'A', number - 1, values))
            break;
    }
}

namespace CorvatchDetail {

// The newline stays in the line, and a last line without one still counts.
bool ReadSniffLine(std::FILE* file, std::string& line)
{
    line.clear();
    int c = 0;
    while ((c = std::getc(file)) != EOF) {
        // A line past the reference reader's cap is damage: stop looking.
        if (line.size() >= IT8Target::MaxLineLength)
            return false;
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return !line.empty();
}

bool SniffLines(const std::filesystem::path& path, int maxLines, const std::function<int(const std::string&)>& test)
{
    try {
        // Only regular files: a device or pipe could block or never end.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return false;
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file)
            return false;
        std::string line;
        // A negative answer moves on to the next line; a line over the cap ends the search with
        // false.
        for (int i = 0; i < maxLines && ReadSniffLine(file.get(), line); ++i)
            if (const int answer = test(line); answer >= 0)
                return answer > 0;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace CorvatchDetail

bool IsCorvatchTargetFile(const std::filesystem::path& path)
{
    return CorvatchDetail::SniffLines(path, 3, [](const std::string& line) {
        // Only spaces are skipped; a tab counts as text. The test never answers 0, so a line
        // without the marker does not rule out the lines after it.
        const std::size_t start = line.find_first_not_of(' ');
        return start != std::string::npos && line.compare(start, 3, "KZQ") == 0 ? 1 : -1;
    });
}
