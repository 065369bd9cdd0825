#pragma once
// Requests from other programs of the same user: a Unix socket in the user's
// runtime folder ($XDG_RUNTIME_DIR/Norvel, or without it a 0700 folder of the
// user's in the temporary folder). A request is one short line answered with
// one line; the peer's uid must be ours, a line longer than the limit or not
// finished in time is dropped without answer, and a slow or silent peer never
// keeps others waiting.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

// The folder of the request sockets, made 0700 when missing. False (with the
// reason) when it is not a folder of ours, is a link, or others may enter it.
bool RequestSocketFolder(std::string& folder, std::string& error);
// The socket of a name ("Gamma Class"); empty when there is no usable folder
// or the path is too long for a socket.
std::string RequestSocketPath(const std::string& name);

class CRequestServer
{
public:
    // Called on the server's thread with the line (without its '\n'); the
    // text returned is sent back followed by '\n'.
    using Handler = std::function<std::string(const std::string& line)>;
    struct Limits
    {
        std::size_t maxLine = 64;
        std::chrono::milliseconds readTime{2000};
        int maxClients = 8;
        uid_t allowedUid = uid_t(-1); // -1: our own uid
    };
    enum class Start { Listening, HeldByOther, Failed };

    explicit CRequestServer(Handler handler);
    CRequestServer(Handler handler, Limits limits);
    ~CRequestServer();
    CRequestServer(const CRequestServer&) = delete;
    CRequestServer& operator=(const CRequestServer&) = delete;

    // Takes the name: a socket a live server answers on is left alone
    // (HeldByOther); a stale one is replaced.
    Start Open(const std::string& path);
    // Stops answering and removes the socket.
    void Close();
    bool IsListening() const { return m_listen >= 0; }

private:
    void Run();
    Handler m_handler;
    Limits m_limits;
    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Sends one line and reads the one-line answer; false when nothing answered
// within timeout.
bool SendRequest(const std::string& path, const std::string& line, std::string& answer,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
