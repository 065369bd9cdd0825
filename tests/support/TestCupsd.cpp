#include "tests/support/TestCupsd.h"

#include "tests/support/ExternalTools.h"
#include "tests/support/TestPaths.h"

#include <signal.h>
#include <spawn.h>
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

const char* FindDaemonHelper()
{
    for (const char* p : {"/usr/lib/cups/daemon/cups-exec", "/usr/libexec/cups/daemon/cups-exec"})
        if (::access(p, X_OK) == 0)
            return p;
    return nullptr;
}

} // namespace

bool WaitForFileSize(const std::filesystem::path& path, std::uintmax_t bytes, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) >= bytes && !ec)
            return true;
        Pause(20);
    }
    return false;
}

TestCupsd::~TestCupsd() { Stop(); }

bool TestCupsd::Start(std::string* why)
{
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
    WriteText(m_root / "bin/filter/gziptoany", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n",
              exePerms);
    m_socket = (m_root / "cups.sock").string();
    const std::string r = m_root.string();
    WriteText(m_root / "conf/cupsd.conf",
              "Listen " + m_socket + "\nLogLevel warn\nMaxJobs 100\nPreserveJobHistory No\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    WriteText(m_root / "conf/cups-files.conf",
              "FileDevice Yes\nServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nTempDir " + r + "/spool\nServerBin " + r +
                  "/bin\nDataDir /usr/share/cups\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                  "/log/access_log\nPageLog " + r + "/log/page_log\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const std::string conf = r + "/conf/cupsd.conf", files = r + "/conf/cups-files.conf";
    std::vector<std::string> argv = {cupsd, "-f", "-c", conf, "-s", files};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, cupsd, nullptr, nullptr, args.data(), environ) != 0)
        return fail("cupsd did not start");
    m_pid = pid;
    const char* old = std::getenv("CUPS_SERVER");
    m_hadServer = old != nullptr;
    m_oldServer = old ? old : "";
    ::setenv("CUPS_SERVER", m_socket.c_str(), 1);
    for (int waited = 0; waited < 10000; waited += 50) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            return fail("cupsd stopped at once (see " + r + "/log)");
        }
        if (fs::exists(m_socket) && RunTool({"lpstat", "-r"}) == 0)
            return true;
        Pause(50);
    }
    return fail("cupsd did not answer within 10 s");
}

bool TestCupsd::AddFileQueue(const std::string& name, std::filesystem::path* output, std::string* why)
{
    const auto out = m_root / "out" / (name + ".out");
    std::string log;
    if (RunTool({"lpadmin", "-p", name, "-E", "-v", "tofile:" + out.string()}, &log) != 0) {
        if (why)
            *why = "lpadmin failed: " + log;
        return false;
    }
    if (output)
        *output = out;
    return true;
}

bool TestCupsd::AddRasterOnlyQueue(const std::string& name, std::string* why)
{
    const auto ppd = m_root / (name + ".ppd");
    WriteText(ppd,
              "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
              "*LanguageEncoding: ISOLatin1\n*PCFileName: \"RASTER.PPD\"\n*Manufacturer: \"Test\"\n"
              "*Product: \"(Raster only)\"\n*ModelName: \"Raster only\"\n*ShortNickName: \"Raster only\"\n"
              "*NickName: \"Raster only\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
              "*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n"
              "*cupsVersion: 2.4\n*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n"
              "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
              "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
              "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n",
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::others_read | std::filesystem::perms::group_read);
    std::string log;
    const auto out = m_root / "out" / (name + ".out");
    if (RunTool({"lpadmin", "-p", name, "-E", "-v", "tofile:" + out.string(), "-P", ppd.string()}, &log) != 0) {
        if (why)
            *why = "lpadmin failed: " + log;
        return false;
    }
    return true;
}

void TestCupsd::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int waited = 0; waited < 5000 && ::waitpid(m_pid, &status, WNOHANG) == 0; waited += 20)
            Pause(20);
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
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
