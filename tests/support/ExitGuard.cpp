#include "tests/support/ExitGuard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUAREL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAREL_LEAK_CHECKED 1
#endif
#endif

#ifdef QUAREL_LEAK_CHECKED
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace quarel::test {

namespace {

// What the guard does once it fires runs while the rest of the process may
// be stuck holding any lock, the allocator's too: it reads and writes
// through system calls into buffers of its own.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_standDown = false; // under g_lock: the sanitizers' own end has begun
sem_t g_printed;

void Write(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0) {
            text += n;
            left -= static_cast<std::size_t>(n);
        }
    }
}

// The file's first line (at most size - 1 bytes), without its newline.
bool ReadLine(const char* path, char* out, std::size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n <= 0)
        return false;
    out[n] = '\0';
    if (char* end = std::strchr(out, '\n'))
        *end = '\0';
    return true;
}

// In the thread the guard names: where it is.
void PrintStack(int)
{
    const int saved = errno;
    void* frames[48];
    const int n = backtrace(frames, 48);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    sem_post(&g_printed);
    errno = saved;
}

struct Linux_dirent64
{
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Calls f(name) for each entry of a /proc folder whose name is a number.
template <class F>
void ForEachNumbered(const char* folder, F f)
{
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const Linux_dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                f(entry->d_name);
        }
    }
    close(fd);
}

void PrintThreads()
{
    const int signal = SIGRTMIN + 5;
    struct sigaction action = {};
    action.sa_handler = PrintStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const bool canAsk = sigaction(signal, &action, nullptr) == 0;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    ForEachNumbered("/proc/self/task", [&](const char* tid) {
        char path[64], name[64] = "?", state[512] = "", wchan[128] = "?", line[800];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", tid);
        ReadLine(path, name, sizeof name);
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
        ReadLine(path, state, sizeof state);
        const char* afterName = std::strrchr(state, ')');
        const char status = afterName && afterName[1] && afterName[2] ? afterName[2] : '?';
        std::snprintf(path, sizeof path, "/proc/self/task/%s/wchan", tid);
        ReadLine(path, wchan, sizeof wchan);
        const pid_t id = static_cast<pid_t>(std::atoi(tid));
        std::snprintf(line, sizeof line, "thread %s \"%s\" state %c in %s%s\n", tid, name, status, wchan,
                      id == self ? " (this guard)" : "");
        Write(line);
        if (!canAsk || id == self)
            return;
        if (syscall(SYS_tgkill, getpid(), id, signal) != 0)
            return;
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 2;
        while (sem_timedwait(&g_printed, &until) != 0 && errno == EINTR) {
        }
    });
}

// The processes this one started that are still there: they may hold the
// test's output open. They are listed, then ended.
void EndChildren()
{
    const pid_t self = getpid();
    ForEachNumbered("/proc", [&](const char* pid) {
        char path[64], stat[512], line[700];
        std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
        if (!ReadLine(path, stat, sizeof stat))
            return;
        const char* afterName = std::strrchr(stat, ')');
        int parent = 0;
        char status = '?';
        if (!afterName || std::sscanf(afterName + 1, " %c %d", &status, &parent) != 2 || parent != self)
            return;
        const char* name = std::strchr(stat, '(');
        const int nameLength = name ? static_cast<int>(afterName - name + 1) : 0;
        std::snprintf(line, sizeof line, "still running, ended now: process %s %.*s state %c\n", pid, nameLength,
                      name ? name : "", status);
        Write(line);
        kill(static_cast<pid_t>(std::atoi(pid)), SIGKILL);
    });
}

void Fire(int result, long limitSeconds)
{
    pthread_mutex_lock(&g_lock);
    if (g_standDown) {
        pthread_mutex_unlock(&g_lock);
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "\n*** The test program has not ended %ld s after its tests ran (result %d); its threads:\n",
                  limitSeconds, result);
    Write(line);
    PrintThreads();
    EndChildren();
#ifdef QUAREL_LEAK_CHECKED
    if (__lsan_do_recoverable_leak_check() != 0 && result == 0)
        result = 1;
#endif
    std::snprintf(line, sizeof line, "*** Ended with result %d.\n", result);
    Write(line);
    // stdout may be held by the stuck thread; what the tests printed was
    // flushed as each test ended.
    if (ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    _exit(result);
}

#ifdef QUAREL_LEAK_CHECKED
void StandDown()
{
    pthread_mutex_lock(&g_lock);
    g_standDown = true;
    pthread_mutex_unlock(&g_lock);
}

// Registered before any static of the program is made, so it runs after
// their destructors and just before the leak check, which the sanitizer
// registered earlier still.
__attribute__((constructor(101))) void RegisterStandDown()
{
    std::atexit(StandDown);
}
#endif

} // namespace

void GuardProcessEnd(int result, std::chrono::seconds limit)
{
    sem_init(&g_printed, 0, 0);
    // The first backtrace loads what it needs; later ones in a signal
    // handler then only walk the stack.
    void* frame[1];
    backtrace(frame, 1);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(limit.count());
    const long seconds = static_cast<long>(limit.count());
    std::thread([result, until, seconds] {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        Fire(result, seconds);
    }).detach();
}

} // namespace quarel::test
