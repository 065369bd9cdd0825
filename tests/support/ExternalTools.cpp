/*
 * Starts programs directly from an argument list, gathers their output through a pipe and reduces
 * their end to one number. RunTool keeps a fixed order: spawn, read until the pipe closes, then
 * reap; RenderPostScript only builds a command for it. HaveTool is a separate file lookup that
 * starts nothing.
 */
#include "tests/support/ExternalTools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace quarel::test {

int RunTool(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copies made on 1 and 2 survive
    // the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end must close before the read loop, or read would never report the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Drained before waitpid: a child that fills the pipe blocks until it is read.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (output)
        *output = text;
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // Exit code 3 gives 3; a child killed by a signal gives -1, like a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    // For "/a:/b" start goes 0, 3, then 6, past the size of 5.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool RenderPostScript(const std::filesystem::path& input, const std::string& device, int dpi,
                      const std::filesystem::path& output, std::string* log, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                     "-dEPSCrop", "-sDEVICE=" + device, "-r" + std::to_string(dpi),
                                     "-dUseFastColor=true", "-sOutputFile=" + output.string()};
    // Ghostscript takes its arguments in order, so extra options must precede the input file.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(input.string());
    return RunTool(argv, log) == 0 && std::filesystem::exists(output);
}

} // namespace quarel::test
