#pragma once
// Lines of a text file a user brought, whatever system wrote it: a line
// ends in LF, in CR (old Mac editors) or in CR LF. Any run of CRs right
// before an LF belongs to that one line end, so files a text-mode writer
// saved as CR CR LF read as they were written; CRs not followed by an LF
// each end a line.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

class TextLineReader
{
public:
    // Longest line returned; a longer one is a read error, so a damaged
    // file cannot make us allocate without bound.
    static constexpr std::size_t kMaxLineLength = 16u << 20;

    TextLineReader() = default;
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    bool Open(const std::filesystem::path& path);
    void Close();
    // The next line without its line end. False at the end of the file or
    // on a read error (see HasError); the line is then empty.
    bool ReadLine(std::string& line);
    bool HasError() const { return m_error != 0; }
    int GetError() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    std::size_t m_emptyLinesDue = 0; // lines the last CR run ended, still to give
    int m_error = 0;
};
