#pragma once
// Line-oriented text file. Lines end with CR LF on disk and with a single
// newline in memory; reading accepts LF alone as well. Every operation
// reports failure as a result; nothing here throws.

#include "engine/CmsBase.h"
#include "platform/AtomicFile.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class CStdioFileEx
{
public:
    // Open flags, with the values callers of the old file class know.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010, // an advisory lock nobody else may hold
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000, // no CR LF translation
    };

    // Longest line ReadString returns; longer lines are a read error, so a
    // damaged file cannot make us allocate without bound.
    static constexpr std::size_t kMaxLineLength = 16u << 20;

    CStdioFileEx() = default;
    virtual ~CStdioFileEx();
    CStdioFileEx(const CStdioFileEx&) = delete;
    CStdioFileEx& operator=(const CStdioFileEx&) = delete;

    virtual BOOL Open(const std::filesystem::path& path, unsigned flags);
    // Creates a temporary file beside target for writing; Commit renames it
    // over target, Close without Commit removes it. The old target stays
    // untouched until Commit succeeds. A link is followed to its file; a
    // read-only target is refused (EACCES) (platform/AtomicFile.h).
    BOOL OpenReplacing(const std::filesystem::path& target);
    BOOL Commit();
    // Flushes and closes; false when any write since opening failed.
    BOOL Close();
    // Closes without reporting, removing an uncommitted temporary file.
    void Abort();
    bool IsOpen() const { return m_file != nullptr; }

    // The next line without its line end. False at the end of the file
    // (when nothing more could be read) or on a read error (see HasError).
    virtual BOOL ReadString(std::string& line);
    // The same; kept as the name line readers use.
    virtual BOOL ReadLine(std::string& line);
    // Writes text as it is (newlines become CR LF in text mode).
    virtual BOOL WriteText(const char* text);
    BOOL WriteText(const std::string& text) { return WriteText(text.c_str()); }
    // printf-style; the format is a text or the id of a string-table entry.
    // A null format writes nothing and fails.
    virtual BOOL WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    BOOL WriteFormat(unsigned formatId, ...);
    BOOL WriteFormatV(const char* format, va_list args);

    // Where string ids of WriteFormat are looked up (the program's string
    // table). Without a resolver, id formats fail.
    using StringResolver = std::function<std::string(unsigned id)>;
    static void SetStringResolver(StringResolver resolver);

    std::int64_t GetPosition() const;
    BOOL Seek(std::int64_t offset);
    BOOL SeekToBegin() { return Seek(0); }
    BOOL SeekToEnd();
    std::int64_t GetLength() const;
    BOOL SetLength(std::int64_t length);
    BOOL Flush();

    // The operating-system error of the last failed operation, 0 when none;
    // a read error is told from the end of the file by this.
    bool HasError() const { return m_error != 0; }
    int GetError() const { return m_error; }
    void ClearError() { m_error = 0; }
    void SetError(int error) { m_error = error; }
    const std::filesystem::path& GetFilePath() const { return m_path; }

protected:
    // Binds an already open descriptor (ownership passes here).
    BOOL Attach(int fd, const std::filesystem::path& path, unsigned flags);

private:
    BOOL PrepareRead();
    BOOL PrepareWrite();
    void CloseHandle();

    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    std::unique_ptr<CAtomicFile> m_saver; // set while an OpenReplacing file is open
    bool m_text = true;
    bool m_canRead = false;
    bool m_canWrite = false;
    enum class LastOp { None, Read, Write } m_lastOp = LastOp::None;
    int m_error = 0;
    bool m_writeFailed = false; // since the file was opened
};
