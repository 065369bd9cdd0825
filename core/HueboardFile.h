#pragma once
// Reference data of Hueboard charts: plain lists after a BEGIN_DATA word,
// patch names giving the column by letter and the row by number, optionally
// preceded by a sample number. The chart size is what the names reach.

#include "core/CorvatchFile.h"

class CHueboardFile : public CCorvatchFile
{
public:
    CHueboardFile();
    explicit CHueboardFile(const std::filesystem::path& path);
    ~CHueboardFile() override;

    void Read() override;
    int GetRowCount() const override;
    int GetColumnCount() const override;

    // Bounds on the numbers in patch names, so a damaged file cannot claim a
    // chart of millions of cells.
    static constexpr int MaxRowNumber = 256;

private:
    void ReadHueboard();

    int m_maxRow = -1;
    int m_maxColumn = -1;
};

// Whether a line whose first word is exactly "BEGIN_DATA" comes within the
// first twelve lines, before any line that starts with "IT8" or "KZQ".
bool IsPlainReferenceFile(const std::filesystem::path& path);
