#pragma once
// A temporary file made with mkstemp in the per-user temporary folder
// ($TMPDIR, else /tmp), readable by its owner only, removed when the object
// goes unless Keep() was called.

#include <cstdio>
#include <string>

class CTempFile
{
public:
    CTempFile() = default;
    ~CTempFile();
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Makes the file; prefix is a short fixed word. False with the reason.
    bool Create(const char* prefix, std::string* why = nullptr);
    const std::string& Path() const { return m_path; }
    // The open file for writing and reading back; null before Create.
    std::FILE* Stream() const { return m_stream; }
    // Flushes and closes the stream, keeping the file.
    bool CloseStream();
    // Removes the file now.
    void Remove();
    // The file stays after the object goes; the caller owns it.
    std::string Keep();

    // The per-user temporary folder.
    static std::string Folder();

private:
    std::string m_path;
    std::FILE* m_stream = nullptr;
};
