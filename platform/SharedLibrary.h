#pragma once
// A shared library loaded at run time (dlopen) from the program's library
// folder: instrument handler libraries that may be missing on a machine, so
// a driver can tell the user instead of failing to start. Only bare file
// names are accepted; the folder is the program's, never one a caller or a
// setting passes in with the name.

#include <filesystem>
#include <string>
#include <vector>

class CSharedLibrary
{
public:
    CSharedLibrary() = default;
    ~CSharedLibrary();
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // Loads fileName (no folder part) from the program's library folders,
    // in order; true when one loaded. A failure keeps its reason.
    bool Open(const std::string& fileName);
    // Loads fileName from one folder.
    bool OpenIn(const std::filesystem::path& folder, const std::string& fileName);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // The address of an exported symbol, null (and the reason kept) when absent.
    void* Symbol(const char* name);
    template <class F>
    F Function(const char* name)
    {
        return reinterpret_cast<F>(Symbol(name));
    }

    // Why the last Open or Symbol failed, empty after a success.
    const std::string& ErrorText() const { return m_error; }
    const std::filesystem::path& Path() const { return m_path; }

    // Where libraries are looked for: the folder set with
    // SetProgramLibraryFolder when there is one, else lib/quarel and lib
    // beside the program's own folder, then the program's folder.
    static std::vector<std::filesystem::path> ProgramLibraryFolders();
    // Overrides the search (tests, a packaged layout); empty restores it.
    static void SetProgramLibraryFolder(const std::filesystem::path& folder);

private:
    void* m_handle = nullptr;
    std::filesystem::path m_path;
    std::string m_error;
};
