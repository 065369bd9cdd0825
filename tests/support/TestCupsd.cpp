/*
 * Runs a private CUPS scheduler for a test and sets up queues on it whose jobs end up in plain
 * files. Start builds the folder tree, shell-script filters and configuration, forks cupsd, points
 * CUPS_SERVER at its socket and waits until lpstat answers. The queue methods then run lpadmin,
 * which finds the server through that variable, so they need a successful Start first. Stop ends
 * the process group, restores the environment and removes the folder; a failed Start and the
 * destructor use it too. Tests follow the scheduler's work with the two polling waits.
 */
#include "tests/support/TestCupsd.h"

#include "tests/support/ExternalTools.h"
#include "tests/support/TestPaths.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace quarel::test {

namespace {

void Pause(int ms)
{
    timespec t {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

bool WriteText(const std::filesystem::path& path, const std::string& text, std::filesystem::perms perms)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    std::error_code ec;
    std::filesystem::permissions(path, perms, ec);
    return out.good() && !ec;
}

// The scheduler's last errors, for the reason a test gives when it skips
// (the folder holding the log goes when the server stops).
std::string LastLogLines(const std::filesystem::path& log)
{
    std::ifstream in(log);
    std::string line, text;
    std::vector<std::string> errors;
    while (std::getline(in, line))
        if (line.rfind("E ", 0) == 0)
            errors.push_back(line);
    // Starts at the third error from the end, or at the first when there are three or fewer: with
    // five errors it prints indexes 2, 3 and 4.
    for (std::size_t i = errors.size() > 3 ? errors.size() - 3 : 0; i < errors.size(); ++i)
        text += errors[i] + "\n";
    return text.empty() ? "no errors logged" : text;
}

const std::filesystem::perms kReadable = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// A PPD of one A4 page size whose only format is the given one, passed on
// by the filter named (or "-" for none).
std::string TestPpd(const std::string& nick, const std::string& colourSpace, const std::string& filter)
{
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n"
           "*Product: \"(" + nick + ")\"\n*ModelName: \"" + nick + "\"\n*ShortNickName: \"" + nick + "\"\n"
           "*NickName: \"" + nick + "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
           "*ColorDevice: True\n*DefaultColorSpace: " + colourSpace + "\n*FileSystem: False\n*Throughput: \"1\"\n"
           "*cupsVersion: 2.4\n*cupsFilter2: \"" + filter + "\"\n"
           "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
           "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";
}

const char* FindDaemonHelper()
{
    for (const char* p : {"/usr/lib/cups/daemon/cups-exec", "/usr/libexec/cups/daemon/cups-exec"})
        if (::access(p, X_OK) == 0)
            return p;
    return nullptr;
}

} // namespace

bool WaitForScheduler(const std::function<bool()>& done, int timeoutMs)
{
    // Only the pauses count towards the limit, not the time done() takes. A limit of 0 still
    // looks, and the look after the loop catches work finished during the last pause.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (done())
            return true;
        Pause(20);
    }
    return done();
}

bool WaitForFileSize(const std::filesystem::path& path, std::uintmax_t bytes, int timeoutMs)
{
    return WaitForScheduler(
        [&] {
            std::error_code ec;
            // For a missing file file_size returns the largest uintmax_t, which would pass the
            // comparison, so the error code must be checked as well.
            return std::filesystem::file_size(path, ec) >= bytes && !ec;
        },
        timeoutMs);
}

TestCupsd::~TestCupsd() { Stop(); }

bool TestCupsd::Start(std::string* why)
{
    // Every failure below goes through here, so a partly built server is torn down by Stop. The
    // log lines in text are read before the call, while the folder still exists.
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        Stop();
        return false;
    };
    const char* cupsd = ::access("/usr/sbin/cupsd", X_OK) == 0 ? "/usr/sbin/cupsd" : nullptr;
    const char* exec = FindDaemonHelper();
    if (!cupsd || !exec || !HaveTool("lpadmin"))
        return fail("cupsd, cups-exec or lpadmin is not installed");
    m_root = MakeTempDir("cupsd");
    namespace fs = std::filesystem;
    // The temporary folder starts out private to its owner, but a scheduler started as root runs
    // filters as another user, who must be able to enter these folders.
    const auto dirPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const auto exePerms = dirPerms;
    for (const char* d : {"conf", "spool", "cache", "state", "log", "bin", "bin/daemon", "bin/filter", "bin/backend",
                          "out"})
        fs::create_directories(m_root / d);
    for (const char* d : {"", "conf", "bin", "bin/daemon", "bin/filter", "bin/backend", "spool", "out"})
        fs::permissions(m_root / d, dirPerms);
    std::error_code ec;
    fs::copy_file(exec, m_root / "bin/daemon/cups-exec", ec);
    if (ec)
        return fail("cannot copy cups-exec");
    // Raw queues need no filter; the backend appends each job to the file
    // the device URI names.
    WriteText(m_root / "bin/backend/tofile",
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"Test file\"'; exit 0; }\n"
              "out=\"${DEVICE_URI#tofile:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n",
              fs::perms::owner_all);
    // CUPS names the job's file in the sixth argument, or leaves it out when the data comes on
    // standard input, so the script handles both cases.
    WriteText(m_root / "bin/filter/passps", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n",
              exePerms);
    WriteText(m_root / "bin/filter/gziptoany", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n",
              exePerms);
    m_socket = (m_root / "cups.sock").string();
    const std::string r = m_root.string();
    WriteText(m_root / "conf/cupsd.conf",
              "Listen " + m_socket + "\nLogLevel warn\nMaxJobs 100\nPreserveJobHistory No\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Only DataDir stays with the system, for the MIME rules and other shared data; spool, state,
    // logs and programs all lie below our root.
    WriteText(m_root / "conf/cups-files.conf",
              "FileDevice Yes\nServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nTempDir " + r + "/spool\nServerBin " + r +
                  "/bin\nDataDir /usr/share/cups\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                  "/log/access_log\nPageLog " + r + "/log/page_log\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const std::string conf = r + "/conf/cupsd.conf", files = r + "/conf/cups-files.conf";
    // -f keeps cupsd in the foreground, so the forked pid stays the scheduler's own and can be
    // waited for and signalled.
    std::vector<std::string> argv = {cupsd, "-f", "-c", conf, "-s", files};
    // Built before the fork, so that the child has only a few system calls to make up to execve.
    // The pointers borrow from argv, which must not change afterwards.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // A process group of its own, so Stop reaches the filters and backends
    // it started too; and it ends with this process should a test crash.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return fail("cupsd did not start: fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no death signal will come; the changed
        // parent id shows that, and the child leaves.
        if (::getppid() != parent)
            ::_exit(127);
        ::execve(cupsd, args.data(), environ);
        ::_exit(127);
    }
    ::setpgid(pid, pid); // either side may run first
    m_pid = pid;
    // Kept for Stop; the flag tells an unset variable from one set to an empty string.
    const char* old = std::getenv("CUPS_SERVER");
    m_hadServer = old != nullptr;
    m_oldServer = old ? old : "";
    ::setenv("CUPS_SERVER", m_socket.c_str(), 1);
    for (int waited = 0; waited < 10000; waited += 50) {
        int status = 0;
        // A returned pid means the child has been reaped here, so m_pid is cleared to keep Stop
        // from signalling an id that may already be reused.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            return fail("cupsd stopped at once: " + LastLogLines(m_root / "log/error_log"));
        }
        if (fs::exists(m_socket) && RunTool({"lpstat", "-r"}) == 0)
            return true;
        Pause(50);
    }
    return fail("cupsd did not answer within 10 s: " + LastLogLines(m_root / "log/error_log"));
}

bool TestCupsd::AddQueue(const std::vector<std::string>& lpadmin, std::string* why)
{
    std::string log;
    const int status = RunTool(lpadmin, &log);
    if (status == 0)
        return true;
    if (why)
        *why = "lpadmin failed (exit status " + std::to_string(status) + "): " + log;
    return false;
}

bool TestCupsd::AddFileQueue(const std::string& name, std::filesystem::path* output, std::string* why)
{
    // The scheduler writes a file: device only from a filter's output, and a
    // raw queue runs none for a one-document job: its file is written by
    // our backend.
    const auto out = m_root / "out" / (name + ".out");
    // -E must follow -p: there it enables the queue and lets it accept jobs, while in front it
    // would ask for encryption. With no PPD given the queue is raw.
    if (!AddQueue({"lpadmin", "-p", name, "-E", "-v", "tofile:" + out.string()}, why))
        return false;
    if (output)
        *output = out;
    return true;
}

bool TestCupsd::AddPostScriptFileQueue(const std::string& name, std::filesystem::path* output, std::string* why)
{
    const auto ppd = m_root / (name + ".ppd");
    WriteText(ppd, TestPpd("PostScript file", "CMYK", "application/postscript application/vnd.cups-postscript 0 passps"),
              kReadable);
    const auto out = m_root / "out" / (name + ".out");
    if (!AddQueue({"lpadmin", "-p", name, "-E", "-v", "file://" + out.string(), "-P", ppd.string()}, why))
        return false;
    if (output)
        *output = out;
    return true;
}

bool TestCupsd::AddRasterOnlyQueue(const std::string& name, std::string* why)
{
    const auto ppd = m_root / (name + ".ppd");
    // The dash stands for no program: PWG raster goes on to the backend as it is, and the PPD
    // declares no other format.
    WriteText(ppd, TestPpd("Raster only", "RGB", "image/pwg-raster image/pwg-raster 0 -"), kReadable);
    const auto out = m_root / "out" / (name + ".out");
    return AddQueue({"lpadmin", "-p", name, "-E", "-v", "tofile:" + out.string(), "-P", ppd.string()}, why);
}

bool TestCupsd::ServerExited(int timeoutMs)
{
    // Looked at without reaping: until it is reaped the group's id cannot
    // be taken by another process, so signals to the group stay ours.
    for (int waited = 0;; waited += 20) {
        // Zeroed because waitid with WNOHANG also succeeds when nothing has ended, and si_pid must
        // then not match m_pid.
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return true; // not our child any more
        if (info.si_pid == m_pid)
            return true;
        if (waited >= timeoutMs)
            return false;
        Pause(20);
    }
}

// May be called repeatedly or before Start: each part is skipped when its member is empty, and the
// member is reset once its part is undone.
void TestCupsd::Stop()
{
    if (m_pid > 0) {
        // The group is the scheduler and the filters and backends it runs.
        const pid_t target = ::getpgid(m_pid) == m_pid ? -m_pid : m_pid;
        ::kill(target, SIGTERM);
        // SIGTERM gives the scheduler about 5 s to end by itself before SIGKILL; the wait after
        // that is bounded in the same way.
        if (!ServerExited(5000))
            ::kill(target, SIGKILL);
        ServerExited(5000);
        // Whatever of the group outlived the scheduler.
        ::kill(target, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }
    if (!m_socket.empty()) {
        if (m_hadServer)
            ::setenv("CUPS_SERVER", m_oldServer.c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
        m_socket.clear();
    }
    if (!m_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        m_root.clear();
    }
}

} // namespace quarel::test
