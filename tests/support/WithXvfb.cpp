// quarel_with_xvfb: runs one GUI test program on an X server of its own, so
// tests that run in parallel never cover each other's windows or share
// root-window properties, and no test meets what an earlier one left on its
// server. Listing tests needs no display. The server has GLX only when the
// program draws with OpenGL (QUAREL_XVFB_GLX=1, `quarel_test(... GUI GL)`):
// loading the GL driver is most of a server's start.
//
// A server takes a second or more to start on a loaded machine. When ctest
// hands the test an X slot (`--resource-spec-file`, resource `xslot`, or
// `xslotgl` for GL) and QUAREL_XSLOT_DIR names a folder for the slots' state
// (scripts/test.sh), each test starts the server of the next test in its
// slot while it runs, and takes the one the test before it started; the
// tests of a slot run one after another, so the start no longer holds up a
// test. Without a slot, or when the slot's server is not there, the test
// starts its server itself.
//
// `quarel_with_xvfb --end-slots`: the test run is over; ends the servers of
// every slot in QUAREL_XSLOT_DIR.
//
// A program rather than a shell script: every GUI test goes through here,
// and the script's forks cost more processor time than the X server's start.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void SleepMs(int ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

std::string ReadLine(const std::string& path)
{
    std::string line;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[128];
        if (std::fgets(buf, sizeof buf, f))
            line = buf;
        std::fclose(f);
    }
    return line;
}

bool WriteLine(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fprintf(f, "%s\n", text.c_str()) > 0;
    return std::fclose(f) == 0 && ok;
}

bool AllDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A running process is known by its id and start time ("pid:start"), so that
// an id taken again by another process is never mistaken for it. A process
// that ended is no longer running even before it has been reaped.
struct ProcStat {
    std::string comm;
    char state = 0;
    std::string start;
};

bool ReadStat(pid_t pid, ProcStat& out)
{
    const std::string text = ReadLine("/proc/" + std::to_string(pid) + "/stat");
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    out.comm = text.substr(open + 1, close - open - 1);
    // After the name: state (field 3) ... start time (field 22).
    std::vector<std::string> fields;
    std::string cur;
    for (std::size_t i = close + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\n') {
            if (!cur.empty())
                fields.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        fields.push_back(cur);
    if (fields.size() < 20 || fields[0].size() != 1)
        return false;
    out.state = fields[0][0];
    out.start = fields[19];
    return true;
}

std::string ProcessOf(pid_t pid)
{
    ProcStat st;
    if (pid <= 0 || !ReadStat(pid, st) || st.state == 'Z' || st.state == 'X')
        return {};
    return std::to_string(pid) + ":" + st.start;
}

pid_t PidOf(const std::string& id)
{
    const auto colon = id.find(':');
    if (colon == std::string::npos || !AllDigits(id.substr(0, colon)) || !AllDigits(id.substr(colon + 1)))
        return -1;
    return static_cast<pid_t>(std::strtol(id.c_str(), nullptr, 10));
}

bool IsRunning(const std::string& id)
{
    const pid_t pid = PidOf(id);
    return pid > 0 && ProcessOf(pid) == id;
}

bool IsServer(const std::string& id)
{
    ProcStat st;
    return IsRunning(id) && ReadStat(PidOf(id), st) && st.comm == "Xvfb";
}

// Ends a server; one that does not end on SIGTERM within 10 s is killed, so
// its end never holds up the test's.
void EndServer(const std::string& id)
{
    if (!IsServer(id))
        return;
    const pid_t pid = PidOf(id);
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        waitpid(pid, nullptr, WNOHANG); // reaps it when it is our own child
        if (!IsRunning(id))
            return;
        SleepMs(50);
    }
    kill(pid, SIGKILL);
}

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The server's arguments: the display number goes to descriptor 3 once it
// accepts clients.
std::vector<std::string> ServerArgs()
{
    std::vector<std::string> args = {"Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    const char* glx = std::getenv("QUAREL_XVFB_GLX");
    if (!glx || std::strcmp(glx, "1") != 0) {
        args.push_back("-extension");
        args.push_back("GLX");
    }
    args.push_back("-displayfd");
    args.push_back("3");
    return args;
}

[[noreturn]] void Exec(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "with-xvfb: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// Starts a server whose display number goes to displayFd (closed here). Its
// output goes nowhere: the server and the keymap compilers it starts must
// not hold the test's output open, for ctest waits for that output to close
// before it ends a test. Out of this session when newSession, so that it
// outlives the test and a signal to the test's processes does not reach it.
pid_t StartServer(int displayFd, bool newSession)
{
    const std::vector<std::string> args = ServerArgs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (newSession)
            setsid();
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        if (displayFd != 3) {
            dup2(displayFd, 3);
            close(displayFd);
        } else {
            fcntl(3, F_SETFD, 0);
        }
        Exec(args);
    }
    close(displayFd);
    return pid;
}

// Starts a server and waits until it accepts clients: no time limit, for a
// loaded machine may take long, a server that dies closes the pipe (which
// ends the wait at once) and one that hangs is ended by the test's own
// time-out. Returns the display number, or "" when the server did not start.
std::string StartServerAndWait(bool newSession, pid_t& pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    pid = StartServer(fds[1], newSession);
    std::string display;
    char c;
    for (;;) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        display += c;
    }
    close(fds[0]);
    if (!AllDigits(display) || pid < 0) {
        if (pid > 0)
            kill(pid, SIGKILL);
        return {};
    }
    return display;
}

pid_t g_child = -1;

void Forward(int sig)
{
    if (g_child > 0)
        kill(g_child, sig);
}

// Runs the test program on the display; returns its status as a shell would.
int RunTest(char** argv, const std::string& display)
{
    struct sigaction sa {};
    sa.sa_handler = Forward;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const pid_t parent = getpid();
    g_child = fork();
    if (g_child < 0) {
        std::perror("with-xvfb: fork");
        return 1;
    }
    if (g_child == 0) {
        // A test whose runner was killed (a time-out) goes with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(137);
        setenv("DISPLAY", (":" + display).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        execvp(argv[0], argv);
        std::fprintf(stderr, "with-xvfb: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(g_child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

int RunOnOwnServer(char** argv)
{
    pid_t xpid = -1;
    const std::string display = StartServerAndWait(false, xpid);
    if (display.empty()) {
        std::fprintf(stderr, "with-xvfb: X server did not start\n");
        return 1;
    }
    const std::string server = ProcessOf(xpid);
    const int rc = RunTest(argv, display);
    EndServer(server);
    waitpid(xpid, nullptr, 0);
    return rc;
}

// The slot ctest gave this test ("id:K,slots:1"), or "".
std::string SlotId(const std::string& pool)
{
    const char* countText = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    if (!countText || !AllDigits(countText))
        return {};
    const int count = std::atoi(countText);
    std::string upper = pool;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (int i = 0; i < count; ++i) {
        const std::string type = "CTEST_RESOURCE_GROUP_" + std::to_string(i);
        const char* value = std::getenv(type.c_str());
        if (!value || pool != value)
            continue;
        const char* spec = std::getenv((type + "_" + upper).c_str());
        const std::string s = spec ? spec : "";
        const std::string head = "id:", tail = ",slots:1";
        if (s.size() > head.size() + tail.size() && s.compare(0, head.size(), head) == 0 &&
            s.compare(s.size() - tail.size(), tail.size(), tail) == 0) {
            const std::string id = s.substr(head.size(), s.size() - head.size() - tail.size());
            bool ok = true;
            for (char c : id)
                ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_');
            if (ok)
                return id;
        }
        return {};
    }
    return {};
}

bool LockWithin(int fd, int seconds)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        SleepMs(20);
    }
    return false;
}

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    std::size_t from = 0;
    while (from <= p.size()) {
        std::size_t to = p.find(':', from);
        if (to == std::string::npos)
            to = p.size();
        const std::string dir = to > from ? p.substr(from, to - from) : ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

int EndSlots()
{
    const char* dirName = std::getenv("QUAREL_XSLOT_DIR");
    if (!dirName)
        return 0;
    DIR* dir = opendir(dirName);
    if (!dir)
        return 0;
    std::vector<std::string> files;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        auto endsWith = [&](const std::string& s) {
            return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
        };
        if (endsWith(".next") || endsWith(".current"))
            files.push_back(std::string(dirName) + "/" + name);
    }
    closedir(dir);
    for (const auto& f : files)
        EndServer(Trim(ReadLine(f)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s program [arguments...] | --end-slots\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--end-slots") == 0)
        return EndSlots();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            Exec(std::vector<std::string>(argv + 1, argv + argc));
    if (!OnPath("Xvfb"))
        Exec(std::vector<std::string>(argv + 1, argv + argc)); // the program skips (77) without a display

    const char* glx = std::getenv("QUAREL_XVFB_GLX");
    const std::string pool = (glx && std::strcmp(glx, "1") == 0) ? "xslotgl" : "xslot";
    const char* slotsDir = std::getenv("QUAREL_XSLOT_DIR");
    struct stat sb {};
    std::string id;
    if (slotsDir && *slotsDir && stat(slotsDir, &sb) == 0 && S_ISDIR(sb.st_mode))
        id = SlotId(pool);
    if (id.empty())
        return RunOnOwnServer(argv + 1);

    // The slot's files: the server started for the next test (.next) and its
    // display number, which the server writes once it accepts clients
    // (.next-display); the server of the last test, ended when it ended
    // (.current).
    const std::string state = std::string(slotsDir) + "/" + pool + "-" + id;
    // ctest gives a slot to one test at a time; the lock also keeps out a
    // second ctest run that was handed the same folder. Nothing started
    // from here inherits it.
    const int lock = open((state + ".lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || !LockWithin(lock, 60)) {
        if (lock >= 0)
            close(lock);
        return RunOnOwnServer(argv + 1);
    }

    // The last test's server was told to end as that test ended; one that is
    // still there (or a test stopped before its end) is ended here.
    EndServer(Trim(ReadLine(state + ".current")));

    std::string server = Trim(ReadLine(state + ".next"));
    std::string display;
    // Usually long ready; a server that dies before it is ends the wait. The
    // server writes its number and a new line in one go.
    while (IsRunning(server)) {
        const std::string line = ReadLine(state + ".next-display");
        if (!line.empty() && line.back() == '\n' && AllDigits(Trim(line))) {
            display = Trim(line);
            break;
        }
        SleepMs(20);
    }
    if (!IsServer(server))
        display.clear();
    if (display.empty()) {
        EndServer(server);
        pid_t xpid = -1;
        display = StartServerAndWait(true, xpid);
        if (display.empty()) {
            std::fprintf(stderr, "with-xvfb: X server did not start\n");
            return 1;
        }
        server = ProcessOf(xpid);
    }
    // Recorded before it leaves .next, so that the end of the run finds every
    // server even when this test is stopped on the way.
    WriteLine(state + ".current", server);
    unlink((state + ".next").c_str());
    unlink((state + ".next-display").c_str());

    // The next test's server.
    const int nextDisplay = open((state + ".next-display").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (nextDisplay >= 0) {
        const pid_t next = StartServer(nextDisplay, true);
        const std::string nextServer = ProcessOf(next);
        if (!nextServer.empty())
            WriteLine(state + ".next", nextServer);
    }

    const int rc = RunTest(argv + 1, display);
    // The next test in the slot makes sure that the server has ended.
    if (IsServer(server))
        kill(PidOf(server), SIGTERM);
    return rc;
}
