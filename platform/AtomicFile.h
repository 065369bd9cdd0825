#pragma once
// Saving a file the user cares about. The new contents go to a temporary
// file beside the file being saved and are renamed over it only once they
// are complete and on disk, so readers never see half a file and a failed
// save leaves the old file as it was, with no temporary file behind.
//
// The rule every save follows:
// - a symbolic link is followed to the file it names: that file is updated
//   (the temporary file goes beside it) and the link stays a link;
// - an existing file the user made read-only (no write bit), or one we may
//   not write, is refused and kept: a rename would ignore its write bit;
// - only a regular file is replaced;
// - temporary names are short (a fixed prefix and a random part) whatever
//   the length of the target's name, so names up to the file system's limit
//   save;
// - a replaced file keeps its permission bits; a new file gets 0666 less
//   the umask.
// Failures are errno values. No wx here.

#include <cstddef>
#include <filesystem>
#include <string>

enum class AtomicSaveMode {
    Replace,   // an existing file is replaced (after the checks above)
    CreateNew, // an existing name (even a link) is a failure (EEXIST)
};

// The file a save to path writes: path itself, or the end of its chain of
// symbolic links (relative links taken from the link's folder). The end may
// not exist yet. 0, or ELOOP for too many links, or the errno of lstat /
// readlink.
int ResolveSaveTarget(const std::filesystem::path& path, std::filesystem::path* resolved);

// 0 when a save may replace (or create) the already resolved file; EACCES
// for a file without write bits or one we may not write, EISDIR for a
// folder, EINVAL for anything else that is not a regular file.
int CheckSaveTarget(const std::filesystem::path& resolved);

class CAtomicFile
{
public:
    // Temporary files are named kTempPrefix followed by six random letters.
    static constexpr const char* kTempPrefix = ".qsave-";

    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Resolves and checks the target and creates the temporary file beside
    // it. False (nothing created) on failure, with Error() set.
    bool Begin(const std::filesystem::path& target, AtomicSaveMode mode = AtomicSaveMode::Replace);
    // The temporary file's descriptor, owned here (writers that need their
    // own, such as stdio or libtiff, take a dup). -1 when not begun.
    int Fd() const { return m_fd; }
    // Writes all of data at the current position; false with Error() set.
    bool Write(const void* data, std::size_t size);
    // Flushes the temporary file to disk and puts it in place. False (the
    // temporary removed, the old file untouched) on any failure.
    bool Commit();
    // Removes the temporary file; nothing else changes. Safe to repeat.
    void Abort();

    bool IsOpen() const { return m_fd >= 0; }
    int Error() const { return m_error; }
    // The file being saved (links resolved) and the temporary file.
    const std::filesystem::path& Target() const { return m_target; }
    const std::filesystem::path& TempPath() const { return m_temp; }

private:
    int m_fd = -1;
    int m_error = 0;
    AtomicSaveMode m_mode = AtomicSaveMode::Replace;
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
};

// Saves a whole buffer by the rule above. 0 or the errno of the failure.
int SaveFileAtomically(const std::filesystem::path& target, const void* data, std::size_t size,
                       AtomicSaveMode mode = AtomicSaveMode::Replace);

// Moves a finished file (temp) to target only when nothing has that name;
// otherwise fails with EEXIST and leaves both as they are. Falls back to a
// hard link, then to a check and a rename, on file systems without an
// atomic no-replace rename.
int PublishNoReplace(const std::filesystem::path& temp, const std::filesystem::path& target);

// "reason: strerror" for messages.
std::string SaveErrorText(int error);

// Tests make a save fail as a read-only folder or a full disk would (both
// refuse nothing to root): the fault is asked before the temporary file is
// made and before each write, and a nonzero errno it answers is that step's
// failure. Null (the default) for none.
enum class AtomicFileStep { CreateTemp, Write };
using AtomicFileFault = int (*)(AtomicFileStep step);
void SetAtomicFileFaultForTests(AtomicFileFault fault);
