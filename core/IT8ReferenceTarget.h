#pragma once
// Reader of IT8.7 / CGATS.5 reference-target files, plain or gzip-compressed:
// header keywords, a data-format block naming the columns and a data block of
// one line per patch. Answers Lab and CMYK values by data set, by chart
// section / row / column, and the target type.
//
// Failures never leave the library as exceptions: the constructor leaves a
// target that is not valid and keeps the reader's message.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct gzFile_s;

namespace IT8Target {

class CDataField;
class CZipStream;

// Target types.
enum : int {
    TargetUnknown = 0,
    TargetIT871 = 1000,
    TargetIT872 = 1001,
    TargetIT873 = 1002,
    TargetIT874 = 1003,
    TargetECI2002 = 1004,
    TargetCGATS5 = 1005,
    TargetIS12642 = 1006,
};

// Chart sections for lookups by row and column.
enum : int {
    SectionGrid = 2000,      // IT8.7/1-2 patch grid, rows A..L, columns 1..22
    SectionGreyScale = 2001, // its grey scale GS0..GS23
};

// Keyword and field codes.
enum : int {
    CodeNone = 0,
    CodeEmpty = 1,
    CodeComment = 2,
    CodeKeyword = 16,
    CodeNumberOfFields = 17,
    CodeNumberOf = 18,
    CodeBeginDataFormat = 19,
    CodeEndDataFormat = 20,
    CodeNumberOfSets = 21,
    CodeBeginData = 22,
    CodeEndData = 23,
    CodeTargetType = 24,
    FieldSampleId = 26,
    FieldString = 27,
    FieldCmykC = 28,
    FieldCmykK = 31,
    FieldLabL = 43,
    FieldLabA = 44,
    FieldLabB = 45,
    FirstCustomCode = 56,
};

// Longest line any reader here takes whole. Spectral files run to a few
// thousand characters a line; a line past this is damage and the file is
// refused rather than read in pieces.
constexpr std::size_t MaxLineLength = 1u << 20;
constexpr int StreamBufferSize = 4096;
// Most data a reference file may deliver (after decompression); real ones
// are well under a megabyte.
constexpr std::uint64_t MaxReferenceBytes = 64ull << 20;

// The keyword starting line (after white space and double quotes) and, in
// rest, the text behind it with its leading white space skipped. Code 1 for an
// empty line, 0 (rest empty) for a line that starts with no keyword.
int ParseIT8Keyword(const char* line, const char** rest);
// Decimal digits after white space; no sign. Saturates instead of wrapping.
std::uint32_t ParseUnsigned(const char* text, const char** rest = nullptr);

class CReferenceTarget
{
public:
    CReferenceTarget(const std::filesystem::path& path, bool labAndCmykOnly, bool ignoreUnknownLines);
    CReferenceTarget(const CReferenceTarget&) = delete;
    CReferenceTarget& operator=(const CReferenceTarget&) = delete;
    virtual ~CReferenceTarget();

    // False when reading failed; GetErrorMessage() then holds the reason.
    bool IsValid() const { return m_error.empty(); }
    const std::string& GetErrorMessage() const { return m_error; }

    int GetTargetType() const { return m_targetType; }
    int GetNumberOfSets() const;
    bool GetLab(int index, double& L, double& a, double& b) const;
    bool GetCmyk(int index, double& C, double& M, double& Y, double& K) const;
    int GetRowCount(int section) const;
    int GetColumnCount(int section) const;
    int FindSample(int section, int row, int column) const;
    bool GetLabAt(int section, int row, int column, double& L, double& a, double& b) const;
    // The SAMPLE_ID text of data set index (upper-cased as read), or null.
    const char* GetSampleId(int index) const;

protected:
    // Reads the whole stream; false with the message kept on failure.
    virtual bool Parse();

private:
    void DoParse();
    void ReadDataFormat();
    void ReadDataSets();
    int MatchFieldName(const char* text, const char** rest, std::string& name);
    const CDataField* SampleIdColumn() const;
    int FindSampleNamed(int section, int row, int column) const;
    void ClearColumns();
    // Next whole line, upper-cased with commas turned into points; false at
    // the end. A line over MaxLineLength fails the read.
    bool NextLine(std::string& line);

    gzFile_s* m_file = nullptr;
    int m_targetType = TargetUnknown;
    std::unique_ptr<CDataField> m_header;
    int m_headerCount = 0;
    std::unique_ptr<CDataField> m_keywords;
    int m_keywordCount = 0;
    std::unique_ptr<CDataField> m_columns;
    CDataField* m_lastColumn = nullptr;
    int m_columnCount = 0;
    std::uint32_t m_numberOfFields = 0;
    std::uint32_t m_numberOfSets = 0;
    bool m_labAndCmykOnly;
    bool m_ignoreUnknownLines;
    const CDataField* m_labL = nullptr;
    const CDataField* m_labA = nullptr;
    const CDataField* m_labB = nullptr;
    const CDataField* m_cmykC = nullptr;
    const CDataField* m_cmykM = nullptr;
    const CDataField* m_cmykY = nullptr;
    const CDataField* m_cmykK = nullptr;
    std::unique_ptr<CZipStream> m_stream;
    bool m_lastCountWasFields = false;
    bool m_haveDataFormat = false;
    bool m_haveData = false;
    std::string m_error;
};

} // namespace IT8Target

// Reads a reference file (ignoring lines it does not understand). Null when
// the reader fails; error (when given) receives its message.
std::unique_ptr<IT8Target::CReferenceTarget> OpenReferenceTarget(const std::filesystem::path& path,
                                                                 bool labAndCmykOnly,
                                                                 std::string* error = nullptr);

// The target type from a quick scan of the header; 0 when none is found or the
// file cannot be read.
int GetReferenceTargetType(const std::filesystem::path& path);
