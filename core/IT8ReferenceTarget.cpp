/*
 * Reads a colour target's reference text, gzip-packed or plain, into columns of values and answers
 * lookups by index or chart position. The constructor does all the reading: DoParse takes keyword
 * lines one by one and hands the format block to ReadDataFormat, which builds the column list, and
 * the data block to ReadDataSets, which fills it row by row. Failures travel as exceptions to
 * Parse and end up as the error text, after which the columns are dropped. Lookups use only the
 * columns in memory. A separate, lighter scan finds just the target type without building columns.
 */
#include "core/IT8ReferenceTarget.h"

#include "core/IT8DataField.h"
#include "core/IT8ZipStream.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <zlib.h>

namespace IT8Target {

namespace {

struct TableEntry
{
    std::string_view name;
    int code;
};

// Search order matters: matching is by prefix, so a longer name stands before
// a shorter one it starts with.
constexpr TableEntry KeywordTable[] = {
    {"TARGET_TYPE", 24},       {"IT8.7/1", 1000},         {"IT8.7/2", 1001},
    {"IT8.7/3", 1002},         {"IT8.7/4", 1003},         {"ECI2002", 1004},
    {"CGATS.5", 1005},         {"IS12642", 1006},         {"#", 2},
    {"ORIGINATOR", 3},         {"DESCRIPTOR", 4},         {"CREATED", 5},
    {"MANUFACTURER", 6},       {"MANUFACTUR", 6},         {"PROD_DATE", 7},
    {"SERIAL", 8},             {"MATERIAL", 9},           {"INSTRUMENTATION", 10},
    {"ILLUMINANT", 11},        {"OBSERVER", 12},          {"FILTER_STATUS", 13},
    {"MEASUREMENT_SOURCE", 14}, {"PRINT_CONDITIONS", 15}, {"KEYWORD", 16},
    {"NUMBER_OF_FIELDS", 17},  {"BEGIN_DATA_FORMAT", 19}, {"END_DATA_FORMAT", 20},
    {"NUMBER_OF_SETS", 21},    {"NUMBER_OF_", 18},        {"BEGIN_DATA", 22},
    {"END_DATA", 23},
};

constexpr TableEntry FieldTable[] = {
    {"SAMPLE_ID", 26},    {"STRING", 27},       {"CMYK_C", 28},       {"CMYK_M", 29},
    {"CMYK_Y", 30},       {"CMYK_K", 31},       {"D_RED", 32},        {"D_GREEN", 33},
    {"D_BLUE", 34},       {"SPECTRAL_NM", 35},  {"SPECTRAL_PCT", 36}, {"XYZ_X", 37},
    {"XYZ_Y", 38},        {"XYZ_Z", 39},        {"XYY_X", 40},        {"XYY_Y", 41},
    {"XYY_CAPY", 42},     {"LAB_L", 43},        {"LAB_A", 44},        {"LAB_B", 45},
    {"LAB_C", 46},        {"LAB_H", 47},        {"LAB_DE", 48},       {"STDEV_X", 49},
    {"STDEV_Y", 50},      {"STDEV_Z", 51},      {"STDEV_L", 52},      {"STDEV_A", 53},
    {"STDEV_B", 54},      {"STDEV_DE", 55},
};

constexpr const char* MsgOpen = "Failed to open target file.";
constexpr const char* MsgStreamBuffer = "failed to allocate buffer for ZipStream";
constexpr const char* MsgTypeTwice = "target type mulitply defined";
constexpr const char* MsgMemory = "Failed to allocate memory";
constexpr const char* MsgNoLab = "Target file does not include Lab values";
constexpr const char* MsgParseLine = "failed to parse line in file";
constexpr const char* MsgDataArrays = "Failed to allocate data arrays";
constexpr const char* MsgStringArrays = "Failed to allocate string arrays";
constexpr const char* MsgStringMemory = "failed to allocate string memory";
constexpr const char* MsgSetCount = "END_DATA reached before all data sets were parsed";
constexpr const char* MsgDouble = "failed to translate a value to a double";

// Bounds on what a file may make us hold. Real targets have a few thousand
// sets and a few dozen columns; these leave ample room and keep a hostile
// file from asking for gigabytes.
constexpr std::uint32_t MaxSets = 1000000;
constexpr std::uint64_t MaxCells = 2000000;
constexpr int MaxColumns = 1024;
constexpr int MaxListNodes = 4096;
constexpr int MaxCustomCodes = 65536;

// Carries a pointer to one of the constant messages, so throwing it builds no string and the text
// outlives the unwinding.
struct ReadFailure
{
    const char* message;
};

[[noreturn]] void Fail(const char* message) { throw ReadFailure{message}; }

bool IsTargetSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// The terminator is not white space, so the loop cannot run past the end of the string.
const char* SkipTargetSpace(const char* p)
{
    while (IsTargetSpace(*p))
        ++p;
    return p;
}

// Upper case makes keywords and field names match however the file writes them, and "12,5" becomes
// "12.5" for WordToDouble. The whole line is changed, so sample names are stored in upper case
// too.
void Normalise(std::string& line)
{
    for (char& c : line) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == ',')
            c = '.';
    }
}

// Columns with these codes are kept as strings; ReadDataSets gives them text storage and never
// parses their words as numbers.
bool IsTextField(int code)
{
    return code == FieldSampleId || code == FieldString || code >= FirstCustomCode;
}

bool IsLabOrCmyk(int code)
{
    return (code >= FieldCmykC && code <= FieldCmykK) || (code >= FieldLabL && code <= FieldLabB);
}

// The whole word as a finite C double (decimal point, locale-independent).
bool WordToDouble(const char* begin, const char* end, double& value)
{
    // std::from_chars refuses a leading plus, so "+1.5" is passed on as "1.5". In "+-1" or "++1"
    // the plus stays and the parse fails, as it does for a lone "+".
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    if (begin == end)
        return false;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Requiring ptr to reach end rejects "12X", which would otherwise read as 12. The finite test
    // is needed because from_chars accepts the words INF and NAN.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool EqualNoCase(const char* a, const std::string& b)
{
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    // Both strings must end together, so "GS1" does not match "GS10".
    return a[i] == '\0' && i == b.size();
}

// Reads the value after TARGET_TYPE: a keyword's code, 0 when none follows.
int TypeAfterTargetType(const char* rest)
{
    const char* ignored = nullptr;
    const int code = ParseIT8Keyword(rest, &ignored);
    return code == CodeEmpty ? TargetUnknown : code;
}

// Fallback for files that do not name their type: the number of sets identifies three known
// charts, and any other count leaves the type unknown.
int TypeFromSetCount(std::uint32_t sets)
{
    switch (sets) {
    case 928: return TargetIT873;
    case 1617: return TargetIT874;
    case 1485: return TargetECI2002;
    default: return TargetUnknown;
    }
}

// Lets a unique_ptr own the gzip handle, so each early return in ScanReferenceTargetType closes
// it.
struct GzCloser
{
    void operator()(gzFile_s* file) const
    {
        if (file)
            gzclose(file);
    }
};

} // namespace

// Finds the table entry the line starts with, after white space and opening quotes, and returns
// its code. A null or blank line gives CodeEmpty, an unlisted word CodeNone. On a match rest
// points into line itself, so the caller must keep that buffer alive and unchanged while it uses
// rest.
int ParseIT8Keyword(const char* line, const char** rest)
{
    // Static, because rest may still point to it after the function has returned.
    static const char empty[] = "";
    if (!line) {
        if (rest)
            *rest = empty;
        return CodeEmpty;
    }
    const char* p = SkipTargetSpace(line);
    while (*p == '"')
        ++p;
    if (*p == '\0') {
        if (rest)
            *rest = p;
        return CodeEmpty;
    }
    const std::string_view text(p);
    for (const TableEntry& entry : KeywordTable) {
        // substr clips at the end of the text, so a line shorter than the name just fails to
        // match. "NUMBER_OF_SETS 928" passes over code 17, matches code 21 and leaves rest at
        // "928".
        if (text.substr(0, entry.name.size()) == entry.name) {
            if (rest)
                *rest = SkipTargetSpace(p + entry.name.size());
            return entry.code;
        }
    }
    if (rest)
        *rest = empty;
    return CodeNone;
}

// Reads leading decimal digits after white space. Null text or text without a digit gives 0, and
// numbers too large for 32 bits stay at the maximum instead of wrapping to a small count.
std::uint32_t ParseUnsigned(const char* text, const char** rest)
{
    std::uint64_t value = 0;
    const char* p = text ? SkipTargetSpace(text) : "";
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Clamping at each digit also keeps the 64-bit value from overflowing on a long run of
        // digits. For "5000000000" the tenth digit lifts value from 500000000 past the limit, and
        // it is set to 4294967295.
        if (value > std::numeric_limits<std::uint32_t>::max())
            value = std::numeric_limits<std::uint32_t>::max();
        ++p;
    }
    if (rest)
        *rest = p;
    return static_cast<std::uint32_t>(value);
}

CReferenceTarget::CReferenceTarget(const std::filesystem::path& path, bool labAndCmykOnly,
                                   bool ignoreUnknownLines)
    : m_labAndCmykOnly(labAndCmykOnly), m_ignoreUnknownLines(ignoreUnknownLines)
{
    // Only regular files: a device or pipe could block or never end.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        m_file = gzopen(path.c_str(), "rb");
    // One test covers both a path that is no regular file and a gzopen that failed.
    if (!m_file) {
        m_error = MsgOpen;
        return;
    }
    // The nothrow form turns a failed allocation into a null pointer, which the next test reports
    // together with a stream that is not ready.
    m_stream.reset(new (std::nothrow) CZipStream(m_file, StreamBufferSize));
    if (!m_stream || !m_stream->IsReady()) {
        m_error = MsgStreamBuffer;
    } else {
        // The limit has to be in place before Parse pulls the first line.
        m_stream->SetByteLimit(MaxReferenceBytes);
        Parse();
    }
    gzclose(m_file);
    // Cleared so that the destructor does not close the same handle again.
    m_file = nullptr;
    m_stream.reset();
    if (!m_error.empty()) {
        // Keep nothing of a failed read.
        ClearColumns();
        m_header.reset();
        m_keywords.reset();
    }
}

CReferenceTarget::~CReferenceTarget()
{
    if (m_file)
        gzclose(m_file);
}

// The only place where failures become m_error. DoParse and its helpers can therefore give up at
// any depth by calling Fail, and an empty m_error afterwards means success.
bool CReferenceTarget::Parse()
{
    try {
        DoParse();
    } catch (const ReadFailure& failure) {
        m_error = failure.message;
    } catch (const std::bad_alloc&) {
        m_error = MsgMemory;
    }
    return m_error.empty();
}

// Each line of the full read passes through here, so the code behind it can rely on normalised
// text. False means the input gave no further line; an overlong line fails the whole read, since
// its pieces would otherwise be taken for separate lines.
bool CReferenceTarget::NextLine(std::string& line)
{
    bool tooLong = false;
    if (!m_stream->ReadLine(line, MaxLineLength, &tooLong))
        return false;
    if (tooLong)
        Fail(MsgParseLine);
    Normalise(line);
    return true;
}

void CReferenceTarget::DoParse()
{
    std::string line;
    while (NextLine(line)) {
        const char* rest = nullptr;
        const int code = ParseIT8Keyword(line.c_str(), &rest);
        if (code == CodeEmpty || code == CodeComment)
            continue;
        if (code >= 3 && code <= 15) {
            if (m_headerCount >= MaxListNodes)
                Fail(MsgMemory);
            // The new node takes over the old list as its successor, so the header list runs from
            // the last field read to the first.
            m_header = std::make_unique<CDataField>(code, rest, std::move(m_header));
            ++m_headerCount;
            continue;
        }
        switch (code) {
        case CodeKeyword:
            if (m_keywordCount >= MaxCustomCodes || m_keywordCount >= MaxListNodes)
                Fail(MsgMemory);
            // Custom codes count up from FirstCustomCode and so differ from one another.
            // MatchFieldName draws from the same counter for unlisted column names, which keeps
            // the two kinds from sharing a code.
            m_keywords = std::make_unique<CDataField>(FirstCustomCode + m_keywordCount, rest,
                                                      std::move(m_keywords));
            ++m_keywordCount;
            break;
        case CodeNumberOfFields:
            m_numberOfFields = ParseUnsigned(rest);
            m_lastCountWasFields = true;
            break;
        case CodeNumberOf:
            if (!m_lastCountWasFields) {
                m_numberOfFields = ParseUnsigned(rest);
                m_lastCountWasFields = true;
            } else {
                m_numberOfSets = ParseUnsigned(rest);
                m_lastCountWasFields = false;
            }
            break;
        case CodeNumberOfSets:
            m_numberOfSets = ParseUnsigned(rest);
            m_lastCountWasFields = false;
            // A type named earlier wins over the count; otherwise 928 sets give TargetIT873. From
            // then on the type counts as defined, and a type line further down fails as a second
            // definition.
            if (m_targetType == TargetUnknown)
                m_targetType = TypeFromSetCount(m_numberOfSets);
            break;
        case CodeBeginDataFormat:
            // A further format block replaces the earlier columns instead of adding to them, so
            // Lab pointers left from the old block cannot satisfy the test below.
            ClearColumns();
            ReadDataFormat();
            // All three Lab columns are required. The CMYK columns are optional, and GetCmyk
            // returns false without them.
            if (!m_labL || !m_labA || !m_labB)
                Fail(MsgNoLab);
            m_haveDataFormat = true;
            break;
        case CodeBeginData:
            // Rows before any format cannot be read column by column.
            if (!m_haveDataFormat)
                Fail(MsgNoLab);
            ReadDataSets();
            m_haveData = true;
            break;
        case CodeTargetType:
            if (m_targetType != TargetUnknown)
                Fail(MsgTypeTwice);
            m_targetType = TypeAfterTargetType(rest);
            break;
        default:
            // A line may name the type directly, such as "IT8.7/2", without TARGET_TYPE in front.
            // What remains here are unlisted words and end marks outside their block.
            if (code >= TargetIT871 && code <= TargetIS12642) {
                if (m_targetType != TargetUnknown)
                    Fail(MsgTypeTwice);
                m_targetType = code;
            } else if (!m_ignoreUnknownLines) {
                Fail(MsgParseLine);
            }
            break;
        }
    }
    // A file that never named its Lab columns or never gave its data is of
    // no use to any caller; say so rather than answer every lookup with
    // nothing.
    if (!m_haveDataFormat)
        Fail(MsgNoLab);
    if (!m_haveData)
        Fail(MsgSetCount);
}

// The Lab, CMYK and last-column pointers refer to nodes owned by m_columns, so they must be
// cleared with the list or they would dangle. The custom keywords stay, since a later format block
// may name them.
void CReferenceTarget::ClearColumns()
{
    m_columns.reset();
    m_lastColumn = nullptr;
    m_columnCount = 0;
    m_labL = m_labA = m_labB = nullptr;
    m_cmykC = m_cmykM = m_cmykY = m_cmykK = nullptr;
}

// Takes the next field name from a format line and leaves rest behind it, so repeated calls walk
// the line until CodeEmpty. The code comes from the field table, then from the file's own
// keywords, and failing both a new custom code is issued.
int CReferenceTarget::MatchFieldName(const char* text, const char** rest, std::string& name)
{
    const char* p = SkipTargetSpace(text);
    while (*p == '"')
        ++p;
    if (*p == '\0') {
        *rest = p;
        return CodeEmpty;
    }
    // The whole name, up to a blank or a quote: every field of the format
    // is one column, so SPECTRAL_NM380 never splits into two.
    const char* end = p;
    while (*end && !IsTargetSpace(*end) && *end != '"')
        ++end;
    const std::string_view word(p, static_cast<std::size_t>(end - p));
    int code = CodeNone;
    for (const TableEntry& entry : FieldTable) {
        // The whole word is compared here, unlike the prefix match for keywords, so LAB_L2 does
        // not become LAB_L.
        if (word == entry.name) {
            code = entry.code;
            break;
        }
    }
    if (code == CodeNone) {
        for (const CDataField* keyword = m_keywords.get(); keyword; keyword = keyword->GetNext()) {
            const char* keywordText = keyword->GetText();
            if (keywordText && word == keywordText) {
                code = keyword->GetCode();
                break;
            }
        }
    }
    if (code == CodeNone) {
        if (m_keywordCount >= MaxCustomCodes)
            Fail(MsgMemory);
        code = FirstCustomCode + m_keywordCount++;
    }
    name.assign(word);
    p = end;
    // The closing quote must go too. Left in place, it would be skipped as an opening quote by the
    // next call, which would then stop at the blank behind it and return an empty name as a
    // column.
    if (*p == '"')
        ++p;
    *rest = p;
    return code;
}

// Builds the column list from as many lines as the format block spans. Input that ends without
// END_DATA_FORMAT also returns normally; DoParse then still fails, because no data block has been
// read.
void CReferenceTarget::ReadDataFormat()
{
    std::string line;
    while (NextLine(line)) {
        const char* ignored = nullptr;
        if (ParseIT8Keyword(line.c_str(), &ignored) == CodeEndDataFormat)
            return;
        const char* p = line.c_str();
        std::string name;
        for (;;) {
            const char* rest = nullptr;
            const int code = MatchFieldName(p, &rest, name);
            if (code == CodeEmpty)
                break;
            p = rest;
            if (m_columnCount >= MaxColumns)
                Fail(MsgMemory);
            auto column = std::make_unique<CDataField>(code, name);
            // Taken before ownership moves into the list, as column is empty afterwards.
            CDataField* added = column.get();
            // Columns are appended at the tail, unlike the header fields, because ReadDataSets
            // matches the values of a row to them by position.
            if (m_lastColumn)
                m_lastColumn->NextLink() = std::move(column);
            else
                m_columns = std::move(column);
            m_lastColumn = added;
            ++m_columnCount;
            // If a name occurs twice, the pointer ends up at the later column; both stay in the
            // list and both take a value from each row.
            switch (code) {
            case 28: m_cmykC = added; break;
            case 29: m_cmykM = added; break;
            case 30: m_cmykY = added; break;
            case 31: m_cmykK = added; break;
            case FieldLabL: m_labL = added; break;
            case FieldLabA: m_labA = added; break;
            case FieldLabB: m_labB = added; break;
            default: break;
            }
        }
    }
}

// Reads the rows up to the end mark in three steps: count the columns to be stored, give them
// room, then split each line across all columns. The limits are checked before any storage is
// requested.
void CReferenceTarget::ReadDataSets()
{
    // The count is taken once, so NUMBER_OF_SETS has to stand before BEGIN_DATA.
    const std::uint32_t sets = m_numberOfSets;
    std::uint64_t storedColumns = 0;
    for (CDataField* column = m_columns.get(); column; column = column->GetNext()) {
        // Drops values from an earlier data block, so that a second block does not append to them.
        column->FreeValues();
        const int code = column->GetCode();
        if (IsTextField(code) || !m_labAndCmykOnly || IsLabOrCmyk(code))
            ++storedColumns;
    }
    // The product is formed in 64 bits and cannot wrap. One million sets pass with two stored
    // columns, 2000000 cells, but fail with three.
    if (sets > MaxSets || static_cast<std::uint64_t>(sets) * storedColumns > MaxCells)
        Fail(MsgDataArrays);
    // Columns left out by m_labAndCmykOnly get no storage and keep a capacity of 0. HasNumbers
    // reports that below, where their words are stepped over.
    for (CDataField* column = m_columns.get(); column; column = column->GetNext()) {
        const int code = column->GetCode();
        if (IsTextField(code)) {
            if (!column->AllocateValues(0, sets))
                Fail(MsgStringArrays);
        } else if (!m_labAndCmykOnly || IsLabOrCmyk(code)) {
            if (!column->AllocateValues(sets, 0))
                Fail(MsgDataArrays);
        }
    }

    std::uint64_t count = 0;
    bool sawEnd = false;
    std::string line;
    while (NextLine(line)) {
        // One PAPER word stands for four values. "A1 PAPER 95 0 -2" becomes a row with A1, four
        // zeros and the three numbers, which fits eight columns. NextLine has already made the
        // word upper case.
        const std::size_t paper = line.find("PAPER");
        if (paper != std::string::npos)
            line.replace(paper, 5, " 0 0 0 0 ");
        const char* ignored = nullptr;
        const int code = ParseIT8Keyword(line.c_str(), &ignored);
        if (code == CodeEmpty || code == CodeComment)
            continue;
        // Either end mark closes the data block.
        if (code == CodeEndData || code == CodeEndDataFormat) {
            sawEnd = true;
            break;
        }
        // One value per field, no more and no fewer: a short row would
        // read as zeros and a long one would lose its tail.
        const char* p = line.c_str();
        // All columns are visited, including those without storage, because each one uses up a
        // word and the next column's value lies behind it.
        for (CDataField* column = m_columns.get(); column; column = column->GetNext()) {
            p = SkipTargetSpace(p);
            if (*p == '\0')
                Fail(MsgParseLine);
            const int columnCode = column->GetCode();
            if (columnCode == FieldSampleId || columnCode == FieldString) {
                bool quoted = false;
                while (*p == '"') {
                    quoted = true;
                    ++p;
                }
                const char* end = p;
                // Blanks end a bare word but belong to a quoted one, so "A 1" in quotes stays one
                // sample name.
                while (*end && *end != '"' && (quoted || !IsTargetSpace(*end)))
                    ++end;
                if (!column->AddText(p, static_cast<std::size_t>(end - p)))
                    Fail(MsgStringMemory);
                p = *end == '"' ? end + 1 : end;
            } else {
                const char* end = p;
                while (*end && !IsTargetSpace(*end))
                    ++end;
                if (columnCode >= FirstCustomCode) {
                    // Custom columns take the bare word up to the next blank; quotes are not
                    // stripped and remain part of the text.
                    if (!column->AddText(p, static_cast<std::size_t>(end - p)))
                        Fail(MsgStringMemory);
                } else if (column->HasNumbers()) {
                    // Only stored columns are parsed, so a word that is no number in a skipped
                    // column does not fail the read.
                    double value = 0.0;
                    if (end != p && !WordToDouble(p, end, value))
                        Fail(MsgDouble);
                    if (!column->AddNumber(value))
                        Fail(MsgDataArrays);
                }
                p = end;
            }
        }
        if (*SkipTargetSpace(p) != '\0')
            Fail(MsgParseLine);
        // Rows past the declared count are still counted although AddNumber and AddText drop their
        // values. With 928 sets declared, a 929th row makes count 929 and the check below fails.
        ++count;
    }
    // Missing END_DATA or a wrong count means the block is incomplete or
    // damaged; never pad it with zeros.
    if (!sawEnd || count != sets)
        Fail(MsgSetCount);
}

// Capped because the count is unsigned: 4294967295 would turn negative as an int, and comparisons
// with it would go wrong.
int CReferenceTarget::GetNumberOfSets() const
{
    return m_numberOfSets > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(m_numberOfSets);
}

// index is zero-based in file order. On false the three outputs are left as they were.
bool CReferenceTarget::GetLab(int index, double& L, double& a, double& b) const
{
    if (!m_labL || !m_labA || !m_labB || index < 0 || index >= GetNumberOfSets())
        return false;
    // The declared count alone is not enough: a NUMBER_OF_SETS line after the data can raise it
    // above the number of values stored. GetNumber would then return 0 as if it were a reading.
    if (index >= m_labL->GetNumberCount() || index >= m_labA->GetNumberCount() ||
        index >= m_labB->GetNumberCount())
        return false;
    L = m_labL->GetNumber(index);
    a = m_labA->GetNumber(index);
    b = m_labB->GetNumber(index);
    return true;
}

// Needs all four CMYK columns and a stored value in each; otherwise it returns false and leaves
// the outputs untouched.
bool CReferenceTarget::GetCmyk(int index, double& C, double& M, double& Y, double& K) const
{
    if (!m_cmykC || !m_cmykM || !m_cmykY || !m_cmykK || index < 0 || index >= GetNumberOfSets())
        return false;
    for (const CDataField* column : {m_cmykC, m_cmykM, m_cmykY, m_cmykK})
        if (index >= column->GetNumberCount())
            return false;
    C = m_cmykC->GetNumber(index);
    M = m_cmykM->GetNumber(index);
    Y = m_cmykY->GetNumber(index);
    K = m_cmykK->GetNumber(index);
    return true;
}

// The grid has 12 rows of 22 and the grey scale one row of 24. An unknown section gives 0 here and
// in GetColumnCount, so loops over it do nothing.
int CReferenceTarget::GetRowCount(int section) const
{
    return section == SectionGrid ? 12 : section == SectionGreyScale ? 1 : 0;
}

int CReferenceTarget::GetColumnCount(int section) const
{
    return section == SectionGrid ? 22 : section == SectionGreyScale ? 24 : 0;
}

const CDataField* CReferenceTarget::SampleIdColumn() const
{
    for (const CDataField* column = m_columns.get(); column; column = column->GetNext())
        if (column->GetCode() == FieldSampleId)
            return column;
    return nullptr;
}

// Null when the file has no SAMPLE_ID column or index holds no text. The pointer belongs to this
// object and ends with it.
const char* CReferenceTarget::GetSampleId(int index) const
{
    const CDataField* column = SampleIdColumn();
    return column ? column->GetText(index) : nullptr;
}

// Building the names can throw when memory runs out; the lookup then answers -1, the same as for a
// sample that is not there.
int CReferenceTarget::FindSample(int section, int row, int column) const
{
    try {
        return FindSampleNamed(section, row, column);
    } catch (const std::exception&) {
        return -1;
    }
}

// Builds the spellings a file may use for one position and returns the first data row whose sample
// name equals one of them, or -1. Row and column are zero-based, while grid names count from 1.
int CReferenceTarget::FindSampleNamed(int section, int row, int column) const
{
    const CDataField* ids = SampleIdColumn();
    // The upper bound also keeps column + 1 from overflowing.
    if (!ids || column < 0 || column > 1000000)
        return -1;
    std::string name, other, third;
    if (section == SectionGrid) {
        // Rows map to single letters, so 25, the letter Z, is the last that can be named.
        if (row < 0 || row > 25)
            return -1;
        const char letter = static_cast<char>('A' + row);
        // Row 0 and column 4 give "A5" and also "A05"; column 11 gives only "A12", which has no
        // padded form.
        name = letter + std::to_string(column + 1);
        if (column + 1 < 10)
            other = std::string(1, letter) + "0" + std::to_string(column + 1);
    } else if (section == SectionGreyScale) {
        if (row != 0)
            return -1;
        // The two ends of the strip have names of their own besides their numbers. In between,
        // column 5 is "GS5" or "GS05".
        if (column == 0) {
            name = "Dmin";
            other = "GS0";
            third = "GS00"; // the zero-padded form of the rest of the strip
        } else if (column == 23) {
            name = "Dmax";
            other = "GS23";
        } else {
            name = "GS" + std::to_string(column);
            if (column < 10)
                other = "GS0" + std::to_string(column);
        }
    } else {
        return -1;
    }
    const int count = ids->GetTextCount();
    for (int i = 0; i < count; ++i) {
        const char* id = ids->GetText(i);
        // Unused spellings are empty and must be skipped, or a row with an empty sample name would
        // match them. Case is ignored because stored names are upper case while "Dmin" and "Dmax"
        // are not.
        if (id && (EqualNoCase(id, name) || (!other.empty() && EqualNoCase(id, other)) ||
                   (!third.empty() && EqualNoCase(id, third))))
            return i;
    }
    return -1;
}

bool CReferenceTarget::GetLabAt(int section, int row, int column, double& L, double& a, double& b) const
{
    const int index = FindSample(section, row, column);
    return index >= 0 && GetLab(index, L, a, b);
}

} // namespace IT8Target

// Returns a target only if it was read completely. Otherwise the result is null and error, when
// given, receives the reason; success clears it.
std::unique_ptr<IT8Target::CReferenceTarget> OpenReferenceTarget(const std::filesystem::path& path,
                                                                 bool labAndCmykOnly, std::string* error)
{
    std::unique_ptr<IT8Target::CReferenceTarget> target;
    // Set before the try block, so the handler for std::bad_alloc has no string to build.
    std::string failure = IT8Target::MsgMemory;
    try {
        // The final true makes the parser pass over lines with unknown keywords instead of failing
        // on them.
        target.reset(new IT8Target::CReferenceTarget(path, labAndCmykOnly, true));
    } catch (const std::bad_alloc&) {
        target.reset();
    } catch (const std::exception& e) {
        target.reset();
        failure = e.what();
    }
    if (!target) {
        if (error)
            *error = failure;
        return nullptr;
    }
    if (!target->IsValid()) {
        // The message is copied while target still exists; it is destroyed on return.
        if (error)
            *error = target->GetErrorMessage();
        return nullptr;
    }
    if (error)
        error->clear();
    return target;
}

namespace {

// Reads keyword lines only as far as the first set count other than 0, or to the end if there is
// none. Unlike the full reader it accepts repeated type lines, and the last one before that point
// wins.
int ScanReferenceTargetType(const std::filesystem::path& path)
{
    using namespace IT8Target;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return TargetUnknown;
    std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), "rb"));
    if (!file)
        return TargetUnknown;
    // Declared after file, so it is destroyed before the handle it was given is closed.
    CZipStream stream(file.get(), StreamBufferSize);
    if (!stream.IsReady())
        return TargetUnknown;
    stream.SetByteLimit(MaxReferenceBytes);
    int type = TargetUnknown;
    std::string line;
    bool tooLong = false;
    while (stream.ReadLine(line, MaxLineLength, &tooLong)) {
        if (tooLong)
            return TargetUnknown; // the full reader refuses such a file
        const char* rest = nullptr;
        const int code = ParseIT8Keyword(line.c_str(), &rest);
        if (code == CodeTargetType) {
            // A TARGET_TYPE line with nothing behind it does not erase a type found earlier.
            const int named = TypeAfterTargetType(rest);
            if (named != TargetUnknown)
                type = named;
        } else if (code >= TargetIT871 && code <= TargetIS12642) {
            type = code;
        } else if (code == CodeNumberOfSets) {
            const std::uint32_t sets = ParseUnsigned(rest);
            // A count of 0 says nothing about the chart, so the scan goes on. Any other count ends
            // it, and only helps out when no type was named: 1617 then gives TargetIT874.
            if (sets != 0) {
                if (type == TargetUnknown)
                    type = TypeFromSetCount(sets);
                break;
            }
        }
    }
    return type;
}

} // namespace

// Turns any standard exception of the scan into TargetUnknown, so callers get the same answer as
// for a file that cannot be opened.
int GetReferenceTargetType(const std::filesystem::path& path)
{
    try {
        return ScanReferenceTargetType(path);
    } catch (const std::exception&) {
        return IT8Target::TargetUnknown;
    }
}
