#pragma once
// Reference data of Corvatch targets: after the word BEGIN_DATA, records of a
// patch name (row letter, column number) and six numbers. Base of the
// Hueboard reader. An unreadable file reads as no patches (a damaged one as
// the patches before the damage); GetErrorMessage says why.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CorvatchDetail {
struct FileCloser
{
    void operator()(std::FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
} // namespace CorvatchDetail

struct CorvatchPatch
{
    std::int32_t row;    // from 0
    std::int32_t column; // from 0
    double values[6];    // in file order
};

class CCorvatchFile
{
public:
    CCorvatchFile();
    explicit CCorvatchFile(const std::filesystem::path& path);
    virtual ~CCorvatchFile();

    virtual void SetPath(const std::filesystem::path& path);
    // A null path gives an empty one.
    void SetPath(const char* path);
    virtual void Read();
    // The largest number of patches to read (default 1000).
    virtual void SetCapacity(int capacity);
    virtual int GetPatchCount() const;
    // Row, column and the last three numbers (L, a, b) of patch index.
    virtual bool GetPatchLab(int index, int& row, int& column, double& L, double& a, double& b) const;
    // Row, column and the first three numbers of patch index.
    virtual bool GetPatchFirstTriple(int index, int& row, int& column, double& first, double& second,
                                     double& third) const;
    virtual int GetRowCount() const;
    virtual int GetColumnCount() const;

    const std::filesystem::path& GetPath() const { return m_path; }
    // Why the last Read stopped short or found nothing; empty when it read to
    // the end of the data.
    const std::string& GetErrorMessage() const { return m_error; }

protected:
    // Longest word the readers take; longer words are consumed and refused.
    static constexpr std::size_t MaxWordLength = 255;

    // Next blank-separated word; false at the end of the file. tooLong is
    // set for a word beyond MaxWordLength (its text is then cut).
    static bool ReadWord(std::FILE* file, std::string& word, bool& tooLong);
    // The next word as a finite number.
    static bool ReadNumber(std::FILE* file, double& value);
    // Digits only, 1..limit; false otherwise.
    static bool ParseIndexNumber(const std::string& text, std::size_t from, int limit, int& value);
    // Opens the file and positions after the word BEGIN_DATA; calls onWord for
    // every word before it. Null, with the reason in m_error, when the file
    // cannot be opened or has no BEGIN_DATA.
    CorvatchDetail::FilePtr OpenAtData(const std::function<void(const std::string&)>& onWord);
    // Six numbers of a record.
    static bool ReadSixNumbers(std::FILE* file, double (&values)[6]);
    // Runs one pass of a reader; a failure part way keeps the patches read
    // so far.
    void ReadGuarded(const std::function<void()>& read);
    // Drops the patches of an earlier read and makes room for new ones.
    void ResetPatches();
    bool AddPatch(int row, int column, const double (&values)[6]);
    void ReadCorvatch();

    std::filesystem::path m_path;
    int m_capacity = 1000;
    int m_count = 0;
    std::vector<CorvatchPatch> m_patches;
    std::string m_error;
};

// Whether one of the first three lines, after leading spaces, starts with
// "KZQ", the Corvatch marker.
bool IsCorvatchTargetFile(const std::filesystem::path& path);

namespace CorvatchDetail {
// One whole line; false at the end of the file and for a line longer than
// the reference reader's cap (IT8Target::MaxLineLength).
bool ReadSniffLine(std::FILE* file, std::string& line);
// Hands the first maxLines lines of a regular file to test, which answers
// 1 (it is the kind), 0 (it is not) or -1 (read on). False when the file
// cannot be read or no line answers.
bool SniffLines(const std::filesystem::path& path, int maxLines, const std::function<int(const std::string&)>& test);
} // namespace CorvatchDetail
