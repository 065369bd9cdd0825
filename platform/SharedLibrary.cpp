/*
 * Loads a shared library by bare file name from a short list of folders and looks up its symbols.
 * Open takes the list from ProgramLibraryFolders and tries each folder that holds the file through
 * OpenIn, which closes whatever was loaded before. Each object has one handle and the text of its
 * last failure, while the folder override is shared by the whole process behind a mutex.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_folderLock;
std::filesystem::path g_folder;

std::filesystem::path ProgramFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path stands for an unreadable link; Open then reports that the folder is unknown.
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool IsBareName(const std::string& name)
{
    // The NUL test is needed because dlopen reads a C string and would stop at the NUL, loading a
    // different name from the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

CSharedLibrary::~CSharedLibrary()
{
    Close();
}

std::vector<std::filesystem::path> CSharedLibrary::ProgramLibraryFolders()
{
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_folder.empty())
            return {g_folder};
    }
    const auto folder = ProgramFolder();
    if (folder.empty())
        return {};
    // A program in /opt/app/bin gets /opt/app/lib/quarel, /opt/app/lib and /opt/app/bin, in that
    // order.
    return {folder.parent_path() / "lib" / "quarel", folder.parent_path() / "lib", folder};
}

void CSharedLibrary::SetProgramLibraryFolder(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_folder = folder;
}

bool CSharedLibrary::Open(const std::string& fileName)
{
    Close();
    if (!IsBareName(fileName)) {
        m_error = "\"" + fileName + "\" is not a library file name";
        return false;
    }
    const auto folders = ProgramLibraryFolders();
    if (folders.empty()) {
        m_error = "the program's folder is unknown, so " + fileName + " cannot be found";
        return false;
    }
    std::string firstError;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!std::filesystem::exists(folder / fileName, ec))
            continue;
        if (OpenIn(folder, fileName))
            return true;
        // Each OpenIn overwrites m_error, so the failure of the first copy found is kept aside and
        // reported if no later folder works.
        if (firstError.empty())
            firstError = m_error;
    }
    if (!firstError.empty()) {
        m_error = firstError;
        return false;
    }
    std::string where;
    for (const auto& folder : folders)
        where += (where.empty() ? "" : ", ") + folder.string();
    m_error = fileName + " was not found in " + where;
    return false;
}

bool CSharedLibrary::OpenIn(const std::filesystem::path& folder, const std::string& fileName)
{
    Close();
    if (!IsBareName(fileName)) {
        m_error = "\"" + fileName + "\" is not a library file name";
        return false;
    }
    // An absolute path, so dlopen never searches LD_LIBRARY_PATH for it.
    std::error_code ec;
    const auto path = std::filesystem::absolute(folder / fileName, ec);
    if (ec) {
        m_error = fileName + ": " + ec.message();
        return false;
    }
    // Clears an older message, so the text fetched below belongs to this call.
    dlerror();
    // RTLD_NOW makes a missing function fail here and not at its first call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        m_error = path.string() + " could not be loaded: " + (why ? why : "unknown reason");
        return false;
    }
    m_path = path;
    m_error.clear();
    return true;
}

// Addresses got from Symbol must not be used after this, nor after another Open or OpenIn, which
// both begin by closing.
void CSharedLibrary::Close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

void* CSharedLibrary::Symbol(const char* name)
{
    if (!m_handle || !name) {
        m_error = "no library is loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_handle, name);
    const char* why = dlerror();
    // dlsym can return null without an error for a symbol whose value is null; that counts as
    // absent too.
    if (why || !address) {
        m_error = m_path.filename().string() + " has no " + name + (why ? std::string(": ") + why : std::string());
        return nullptr;
    }
    m_error.clear();
    return address;
}
