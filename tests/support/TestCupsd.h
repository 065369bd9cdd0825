#pragma once
// A CUPS scheduler of the test's own: run in the foreground in a process
// group of its own, with a private socket, server root, spool and logs in
// a temporary folder, and queues that write their jobs to files there.
// CUPS_SERVER points at it while it runs; the group is stopped and the
// folder removed when the object goes.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarel::test {

class TestCupsd
{
public:
    TestCupsd() = default;
    ~TestCupsd();
    TestCupsd(const TestCupsd&) = delete;
    TestCupsd& operator=(const TestCupsd&) = delete;

    // False with the reason when cupsd cannot run here (tests then skip).
    bool Start(std::string* why);
    // A raw queue; its jobs land in the returned file.
    bool AddFileQueue(const std::string& name, std::filesystem::path* output, std::string* why);
    // A queue whose documents are PostScript, passed on unchanged to a
    // file: device (the returned file).
    bool AddPostScriptFileQueue(const std::string& name, std::filesystem::path* output, std::string* why);
    // A queue described by a PPD whose only format is PWG raster.
    bool AddRasterOnlyQueue(const std::string& name, std::string* why);
    const std::filesystem::path& Root() const { return m_root; }
    void Stop();

private:
    bool AddQueue(const std::vector<std::string>& lpadmin, std::string* why);
    // True once the scheduler has ended (not yet reaped), within the time.
    bool ServerExited(int timeoutMs);

    std::filesystem::path m_root;
    std::string m_socket;
    int m_pid = 0;
    std::string m_oldServer;
    bool m_hadServer = false;
};

// Looks (bounded) until done() holds: what the scheduler and its backends
// do runs in processes of their own, on real time.
bool WaitForScheduler(const std::function<bool()>& done, int timeoutMs = 10000);
// Waits (bounded) until the file holds at least bytes bytes.
bool WaitForFileSize(const std::filesystem::path& path, std::uintmax_t bytes, int timeoutMs = 10000);

} // namespace quarel::test
