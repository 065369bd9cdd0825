/*
 * Replaces or creates a file by writing a temporary one in the same folder and renaming it into
 * place. Begin resolves links, checks the target and opens the temporary file; Write fills it;
 * Commit syncs, closes and publishes it. Abort, also run by the destructor and at the start of
 * Begin, removes a temporary file that was not published. SaveFileAtomically runs the whole
 * sequence for one buffer. Errors travel as errno values, which the class keeps in m_error.
 */
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Links followed before giving up, as the kernel's own limit.
constexpr int kMaxLinks = 40;
constexpr int kRandomLetters = 6;
// Bounds the retries when a random name is already taken.
constexpr int kNameAttempts = 100;

std::atomic<AtomicFileFault> g_fault{nullptr};

int InjectedFault(AtomicFileStep step)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes it in between.
    const AtomicFileFault fault = g_fault.load(std::memory_order_acquire);
    return fault ? fault(step) : 0;
}

fs::path FolderOf(const fs::path& p)
{
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

std::string RandomPart()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, so concurrent saves need no lock around it.
    thread_local std::mt19937_64 rng = [] {
        std::random_device rd;
        std::seed_seq seed{rd(), rd(), rd(), static_cast<unsigned>(::getpid())};
        return std::mt19937_64(seed);
    }();
    // The bounds are inclusive and sizeof counts the terminating zero: 62 characters make a size
    // of 63, so the last index is 61.
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    std::string s(kRandomLetters, 'x');
    for (char& c : s)
        c = kLetters[pick(rng)];
    return s;
}

// Best effort: the rename is already done, so a folder that cannot be
// synced (some file systems refuse) does not turn the save into a failure.
void SyncFolder(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

int ResolveSaveTarget(const fs::path& path, fs::path* resolved)
{
    if (path.empty() || path.filename().empty())
        return EISDIR;
    fs::path p = path;
    // The first lookup is hop 0, so up to 40 links can be followed. A repeated look at a link that
    // grew uses up a hop too, which keeps the loop finite.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) { // a new file, or a link to one still to be made
                *resolved = p;
                return 0;
            }
            return errno;
        }
        if (!S_ISLNK(st.st_mode)) {
            *resolved = p;
            return 0;
        }
        // The extra byte reveals truncation: for a reported length of 10 the buffer holds 11, and
        // filling it means the link is now longer. Some file systems report a size of 0, hence the
        // fallback.
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0)
            return errno;
        if (std::size_t(n) >= buf.size()) // grew meanwhile: look again
            continue;
        const fs::path next(std::string(buf.data(), std::size_t(n)));
        if (next.empty())
            return ENOENT;
        // A relative link counts from the folder that holds it: /a/b/link naming ../c becomes
        // /a/b/../c. The path is not simplified, so the system resolves the dots itself.
        p = next.is_absolute() ? next : FolderOf(p) / next;
        if (p.filename().empty())
            return EISDIR;
    }
    return ELOOP;
}

int CheckSaveTarget(const fs::path& resolved)
{
    struct stat st {};
    // A missing file is fine here, since the save will create it.
    if (::stat(resolved.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    // The write bits count even for a user the system lets write anyway.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    // AT_EACCESS tests the effective user and group, the ones that actual file access uses,
    // instead of the real ones.
    if (::faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EROFS ? EROFS : EACCES;
    return 0;
}

CAtomicFile::~CAtomicFile()
{
    Abort();
}

bool CAtomicFile::Begin(const fs::path& target, AtomicSaveMode mode)
{
    // Drops an unfinished earlier save, so one object can be used for several saves in turn.
    Abort();
    m_error = 0;
    m_mode = mode;
    m_target.clear();
    m_temp.clear();
    fs::path resolved;
    if (mode == AtomicSaveMode::CreateNew) {
        struct stat st {};
        // lstat doesn't follow links, so even a link that leads nowhere counts as an existing
        // name.
        if (target.empty() || target.filename().empty())
            m_error = EISDIR;
        else if (::lstat(target.c_str(), &st) == 0)
            m_error = EEXIST;
        else if (errno != ENOENT)
            m_error = errno;
        resolved = target;
    } else {
        m_error = ResolveSaveTarget(target, &resolved);
    }
    struct stat old {};
    // Remembers the old file's owner and mode now, because they are applied to the temporary file
    // further down.
    const bool replacing = m_error == 0 && mode == AtomicSaveMode::Replace && ::stat(resolved.c_str(), &old) == 0;
    if (m_error == 0 && mode == AtomicSaveMode::Replace)
        m_error = CheckSaveTarget(resolved);
    if (m_error != 0)
        return false;

    const fs::path dir = FolderOf(resolved);
    if (const int fault = InjectedFault(AtomicFileStep::CreateTemp)) {
        m_error = fault;
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The temporary file must share the target's folder, because a rename cannot cross file
        // systems.
        const fs::path temp = dir / (std::string(kTempPrefix) + RandomPart());
        // 0666 through the umask: a new file gets the user's usual mode.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = temp;
            break;
        }
        // Only a name collision is worth another try; any other error would most likely repeat.
        if (errno != EEXIST) {
            m_error = errno;
            return false;
        }
    }
    if (m_fd < 0) {
        m_error = EEXIST;
        return false;
    }
    if (replacing) {
        // The replaced file's owner where we may, and its permissions (after
        // the owner: a change of owner clears set-id bits).
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(m_fd, old.st_uid, old.st_gid);
        // The mask keeps the permission, set-id and sticky bits and drops the file type. Unlike
        // the mode given to open, this one is not reduced by the umask.
        if (::fchmod(m_fd, old.st_mode & 07777) != 0) {
            m_error = errno;
            Abort();
            return false;
        }
    }
    m_target = resolved;
    return true;
}

bool CAtomicFile::Write(const void* data, std::size_t size)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (const int fault = InjectedFault(AtomicFileStep::Write)) {
        m_error = fault;
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from what was accepted. An
    // interrupted call that wrote nothing is simply repeated.
    while (done < size) {
        const ssize_t n = ::write(m_fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        if (n == 0) {
            // Treating a zero-byte write as an error keeps the loop from spinning without
            // progress.
            m_error = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool CAtomicFile::Commit()
{
    if (m_fd < 0) {
        // Keeps the reason a failed Begin left behind; EBADF is used only when there is none.
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    int err = 0;
    // The data has to reach the disk before the rename, or a crash could leave the target's name
    // on incomplete contents. The first error is the one kept, and the descriptor is closed either
    // way.
    if (::fsync(m_fd) != 0)
        err = errno;
    if (::close(m_fd) != 0 && err == 0)
        err = errno;
    // Cleared even when close reports an error, because Linux has released the number by then and
    // a second close could hit an unrelated file.
    m_fd = -1;
    if (err == 0) {
        if (m_mode == AtomicSaveMode::CreateNew) {
            err = PublishNoReplace(m_temp, m_target);
        } else {
            // The target may have turned read-only while we wrote.
            err = CheckSaveTarget(m_target);
            if (err == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
                err = errno;
        }
    }
    if (err != 0) {
        m_error = err;
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    // The temporary name no longer exists after publishing, and clearing it stops a later Abort
    // from unlinking whatever might then have that name.
    m_temp.clear();
    SyncFolder(FolderOf(m_target));
    return true;
}

void CAtomicFile::Abort()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

int SaveFileAtomically(const fs::path& target, const void* data, std::size_t size, AtomicSaveMode mode)
{
    CAtomicFile file;
    // Stops at the first step that fails; the destructor then removes any temporary file still
    // left.
    if (!file.Begin(target, mode) || !file.Write(data, size) || !file.Commit())
        return file.Error() != 0 ? file.Error() : EIO;
    return 0;
}

int PublishNoReplace(const fs::path& temp, const fs::path& target)
{
    // The kernel checks for the name and renames in one step, so a file that appears at the last
    // moment gives EEXIST instead of being overwritten.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // These codes mean the call or its flag is not supported here. Others, EEXIST among them, are
    // real answers and are returned as they are.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    // No atomic no-replace rename here: a hard link never replaces either.
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        // The link gave the finished file a second name, so removing the temporary one leaves only
        // the target.
        return 0;
    }
    err = errno;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS)
        return err;
    // Nor hard links: check, then rename.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

std::string SaveErrorText(int error)
{
    if (error == EACCES)
        return "the file is read-only or may not be written";
    return std::strerror(error);
}

void SetAtomicFileFaultForTests(AtomicFileFault fault) { g_fault.store(fault, std::memory_order_release); }
