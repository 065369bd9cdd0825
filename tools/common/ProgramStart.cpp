/*
 * Splits a command line into words and starts a program directly from such a word list.
 * SplitShellWords is one pass over the text with no expansion; StartProgram hands the words to the
 * system unchanged and leaves a detached thread to wait for the child.
 */
#include "tools/common/ProgramStart.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

bool SplitShellWords(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    // Tells an empty word from no word: '' sets it without adding a character, so an empty
    // argument survives.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before reuse.
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const auto end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            // Quoted text joins what stands beside it: a'b c'd becomes the single word "ab cd".
            word.append(line, i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '"') {
            ++i;
            for (;; ++i) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"')
                    break;
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`')) {
                    word += line[++i];
                } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {
                    // A backslash before a newline joins the two lines; both characters vanish.
                    ++i;
                } else {
                    word += line[i];
                }
            }
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 < line.size() && line[i + 1] != '\n')
                word += line[i + 1];
            // Steps over the escaped character, so an escaped quote or blank is not read again as
            // syntax.
            ++i;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return !words.empty();
}

bool StartProgram(const std::vector<std::string>& words)
{
    if (words.empty() || words[0].empty())
        return false;
    std::vector<char*> argv;
    // These pointers borrow from words, which stays alive through the spawn call.
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec as its result.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Without a wait the ended child would stay a zombie. The pid is captured by value because
    // this function returns first.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
