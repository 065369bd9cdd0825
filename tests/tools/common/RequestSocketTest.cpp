/*
 * Checks a line-based request server on a Unix domain socket: who may reach it, which input it
 * answers, and how it claims its socket path. The fixture works out the path from the environment,
 * a test opens a CRequestServer there, and clients then talk to it in one of two ways. SendRequest
 * plays the well-behaved client, while Connect gives a raw descriptor for peers that stall, flood
 * or send garbage. XDG_RUNTIME_DIR must be set before the tests start, and as it is shared by the
 * whole process, the tests that change it put it back.
 */
#include "tools/common/RequestSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A raw connection, for peers that do not behave.
int Connect(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it; a failure of either call comes back as
    // negative.
    return fd;
}

// True when the server closed the connection without a word.
bool ClosedWithoutAnswer(int fd)
{
    // A closed peer wakes poll too, so false here means 10 s of silence or a poll error. The recv
    // below then tells an answer (1) from an end of stream (0) or a reset (-1), which Linux
    // reports when the server closes with bytes still unread.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

// The prefix proves that an answer went through the handler and is not just the request sent back.
std::string Echo(const std::string& line) { return "got " + line; }

class RequestSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = RequestSocketPath("Gamma Class");
        ASSERT_FALSE(m_path.empty());
    }
    std::string m_path;
};

TEST_F(RequestSocket, FolderIsPrivateToTheUser)
{
    std::string folder, error;
    ASSERT_TRUE(RequestSocketFolder(folder, error)) << error;
    EXPECT_EQ(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Norvel", fs::path(folder));
    struct stat st{};
    ASSERT_EQ(0, ::lstat(folder.c_str(), &st));
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    // A folder opened to others is closed again.
    ::chmod(folder.c_str(), 0777);
    ASSERT_TRUE(RequestSocketFolder(folder, error)) << error;
    ASSERT_EQ(0, ::lstat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(folder + "/Gamma Class", m_path);

    CRequestServer server(Echo);
    ASSERT_EQ(CRequestServer::Start::Listening, server.Open(m_path));
    ASSERT_EQ(0, ::lstat(m_path.c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(RequestSocket, AFolderThatIsALinkIsRefused)
{
    const fs::path runtime = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "linked";
    fs::create_directories(runtime);
    fs::create_directories(runtime.parent_path() / "elsewhere");
    // The link leads to a real folder, so a check that followed it would find nothing wrong.
    fs::create_directory_symlink(runtime.parent_path() / "elsewhere", runtime / "Norvel");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string folder, error;
    EXPECT_FALSE(RequestSocketFolder(folder, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ("", RequestSocketPath("Calvisor"));
    // The checks above are EXPECTs, which carry on after a failure, so this restore is reached and
    // later tests see the real folder.
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST_F(RequestSocket, WithoutRuntimeFolderAPrivateTemporaryOne)
{
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    std::string folder, error;
    ASSERT_TRUE(RequestSocketFolder(folder, error)) << error;
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    const fs::path base = fs::path(folder).parent_path();
    EXPECT_EQ(fs::path(std::getenv("TMPDIR")) / ("quarel-" + std::to_string(::getuid())), base);
    struct stat st{};
    ASSERT_EQ(0, ::lstat(base.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(RequestSocket, AnswersRequestsAndRefusesBadOnes)
{
    // Lines may have 64 bytes here, and the long read time keeps the silent peer below connected
    // while others are served.
    CRequestServer server(Echo, {64, std::chrono::milliseconds(10000), 8, uid_t(-1)});
    ASSERT_EQ(CRequestServer::Start::Listening, server.Open(m_path));
    std::string answer;
    ASSERT_TRUE(SendRequest(m_path, "load 0", answer));
    EXPECT_EQ("got load 0", answer);

    // A silent peer keeps nobody waiting.
    const int silent = Connect(m_path);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(SendRequest(m_path, "unload 1", answer));
    EXPECT_EQ("got unload 1", answer);

    // Oversized lines, with or without their end, are dropped unanswered.
    for (const std::string& text : {std::string(65, 'x') + "\n", std::string(4096, 'y')}) {
        // The first text is one byte over the limit of 64 and properly ended; the second never
        // sends a newline, so its length alone must get it dropped.
        const int fd = Connect(m_path);
        ASSERT_GE(fd, 0);
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(ClosedWithoutAnswer(fd));
        ::close(fd);
    }
    // Random bytes: no answer or an answer to one line; the server goes on.
    std::mt19937 random(7);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    for (int round = 0; round < 20; ++round) {
        const int fd = Connect(m_path);
        ASSERT_GE(fd, 0);
        // Lengths run from 0 to 199, which covers an empty connection as well as input past the
        // 64-byte limit.
        std::string noise(std::size_t(random() % 200), '\0');
        for (char& c : noise)
            c = char(random());
        ::send(fd, noise.data(), noise.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // The shutdown above ends the input, so the server need not wait for more; an answer and a
        // close both make the descriptor readable.
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        ::close(fd);
    }
    ASSERT_TRUE(SendRequest(m_path, "load 2", answer));
    EXPECT_EQ("got load 2", answer);
    ::close(silent);
}

TEST_F(RequestSocket, SlowPeersAreDroppedAfterTheReadTime)
{
    // With a read time of 100 ms, the unfinished line sent below is dropped long before
    // ClosedWithoutAnswer gives up at 10 s.
    CRequestServer server(Echo, {64, std::chrono::milliseconds(100), 8, uid_t(-1)});
    ASSERT_EQ(CRequestServer::Start::Listening, server.Open(m_path));
    const int fd = Connect(m_path);
    ASSERT_GE(fd, 0);
    ::send(fd, "load", 4, MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedWithoutAnswer(fd));
    ::close(fd);
    std::string answer;
    ASSERT_TRUE(SendRequest(m_path, "load 3", answer));
    EXPECT_EQ("got load 3", answer);
}

TEST_F(RequestSocket, PeersOfOtherUsersAreRefused)
{
    // The check compares the peer's uid with the one allowed: allow another.
    std::atomic<int> calls{0};
    // For a user id of 1000 only 1001 would be allowed, so this process counts as a stranger. The
    // counter is atomic because the handler may run on another thread.
    CRequestServer server([&](const std::string&) { ++calls; return std::string("1"); },
                          {64, std::chrono::milliseconds(10000), 8, ::getuid() + 1});
    ASSERT_EQ(CRequestServer::Start::Listening, server.Open(m_path));
    const int fd = Connect(m_path);
    ASSERT_GE(fd, 0);
    ::send(fd, "load 0\n", 7, MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedWithoutAnswer(fd));
    ::close(fd);
    std::string answer;
    EXPECT_FALSE(SendRequest(m_path, "load 0", answer));
    // Zero calls shows that the peer is turned away before its request reaches the handler.
    EXPECT_EQ(0, calls.load());
}

TEST_F(RequestSocket, ASecondServerLeavesALiveOneAlone)
{
    CRequestServer first(Echo);
    ASSERT_EQ(CRequestServer::Start::Listening, first.Open(m_path));
    // Its answer differs from Echo's, so each reply below shows which server holds the name.
    CRequestServer second([](const std::string&) { return std::string("second"); });
    EXPECT_EQ(CRequestServer::Start::HeldByOther, second.Open(m_path));
    EXPECT_FALSE(second.IsListening());
    std::string answer;
    ASSERT_TRUE(SendRequest(m_path, "x", answer));
    EXPECT_EQ("got x", answer);
    // Once the first is gone, the name is free again.
    first.Close();
    EXPECT_FALSE(fs::exists(m_path));
    // The same object can be opened again after HeldByOther.
    ASSERT_EQ(CRequestServer::Start::Listening, second.Open(m_path));
    ASSERT_TRUE(SendRequest(m_path, "x", answer));
    EXPECT_EQ("second", answer);
}

TEST_F(RequestSocket, StaleSocketsAreReplacedOtherFilesKept)
{
    {
        // A socket nobody listens on any more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        // bind creates the socket file and close does not remove it, which leaves what a crashed
        // server would.
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        ::close(fd);
    }
    CRequestServer server(Echo);
    ASSERT_EQ(CRequestServer::Start::Listening, server.Open(m_path));
    server.Close();
    // A plain file of that name is not ours to remove.
    { FILE* f = std::fopen(m_path.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    EXPECT_EQ(CRequestServer::Start::Failed, server.Open(m_path));
    EXPECT_TRUE(fs::is_regular_file(m_path));
}

} // namespace
