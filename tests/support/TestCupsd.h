#pragma once
// A CUPS scheduler of the test's own: a private socket, server root and
// spool in a temporary folder, raw queues whose backend appends each job to
// a file. CUPS_SERVER points at it while it runs; it is stopped and its
// folder removed when the object goes.

#include <filesystem>
#include <string>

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
    // A queue described by a PPD whose only format is PWG raster.
    bool AddRasterOnlyQueue(const std::string& name, std::string* why);
    const std::filesystem::path& Root() const { return m_root; }
    void Stop();

private:
    std::filesystem::path m_root;
    std::string m_socket;
    int m_pid = 0;
    std::string m_oldServer;
    bool m_hadServer = false;
};

// Waits (bounded) until the file holds at least bytes bytes.
bool WaitForFileSize(const std::filesystem::path& path, std::uintmax_t bytes, int timeoutMs = 10000);

} // namespace quarel::test
