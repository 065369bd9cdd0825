/*
 * Writes desktop entry files that start a program and picks the autostart folder to put them in.
 * CreateShortcut checks its texts, builds the entry in memory and saves it in one step. The Exec
 * line passes through two levels: DesktopExecValue quotes the arguments and then escapes the whole
 * value, since a reader undoes the escaping first. GetStartupFolder prefers a system-wide folder
 * and falls back to the user's own.
 */
#include "core/StartupShortcut.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool HasControl(const std::string& s)
{
    // The unsigned type matters: as signed chars the bytes of UTF-8 text would be negative and
    // count as below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// One Exec argument: quoted when it holds a reserved character; inside
// quotes '"', '`', '$' and '\' take a backslash.
std::string QuoteArgument(const std::string& arg)
{
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    // An empty argument is quoted too, or it would vanish between the blanks.
    const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    if (quote)
        out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        if (c == '%')
            out += '%'; // a literal percent is doubled (field codes start with '%')
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

// A string value: backslashes doubled (the Exec quoting above is read after
// this level is undone).
std::string EscapeString(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The argument a$b, already quoted as "a\$b", becomes "a\\$b" here. A blank at the very
        // start would be lost when the value is read, so it is written as \s.
        if (s[i] == '\\')
            out += "\\\\";
        else if (i == 0 && s[i] == ' ')
            out += "\\s";
        else
            out += s[i];
    }
    return out;
}

std::string EnvOr(const char* name, const std::string& def)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : def;
}

bool WritableFolder(const fs::path& dir)
{
    std::error_code ec;
    // create_directories returns false when it made nothing, so an existing folder is tested for
    // first.
    if (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec))
        return false;
    // Making a file in a folder takes both write and search permission.
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

HRESULT FromErrno(int e) { return (e == EACCES || e == EPERM || e == EROFS) ? E_ACCESSDENIED : E_FAIL; }

} // namespace

// Splits arguments at blanks and knows no quotes in them, so an argument holding a blank cannot be
// passed; program stays one piece. /opt/my app/x with -a 50% gives "/opt/my app/x" -a 50%%.
std::string DesktopExecValue(const std::string& program, const std::string& arguments)
{
    std::string exec = QuoteArgument(program);
    std::size_t i = 0;
    while (i < arguments.size()) {
        const std::size_t start = arguments.find_first_not_of(' ', i);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(arguments.find(' ', start), arguments.size());
        exec += ' ';
        exec += QuoteArgument(arguments.substr(start, end - start));
        i = end;
    }
    return EscapeString(exec);
}

HRESULT CreateShortcut(const char* target, const char* link, const char* description, const char* arguments,
                       bool overwrite)
{
    if (!target || !*target || !link || !*link)
        return E_INVALIDARG;
    const fs::path linkPath(link);
    std::error_code ec;
    // Comes before the text checks, so an existing link gives S_OK even with texts that would be
    // refused.
    if (!overwrite && fs::exists(linkPath, ec))
        return S_OK;
    const std::string program(target);
    const std::string args(arguments ? arguments : "");
    const std::string comment(description ? description : "");
    // A relative program would depend on the folder the desktop happens to start it from.
    if (fs::path(program).is_relative() || HasControl(program) || HasControl(args) || HasControl(comment))
        return E_INVALIDARG;

    std::string name = fs::path(program).stem().string();
    if (name.empty())
        name = fs::path(program).filename().string();
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=" + EscapeString(name) + "\n";
    if (description)
        text += "Comment=" + EscapeString(comment) + "\n";
    text += "Exec=" + DesktopExecValue(program, args) + "\n";
    text += "Terminal=false\n";

    // Through a temporary file in the same folder, so an old shortcut
    // survives a failed write.
    const int err = SaveFileAtomically(linkPath, text.data(), text.size());
    if (err != 0)
        return FromErrno(err);
    return S_OK;
}

fs::path GetStartupFolder(bool* perUser)
{
    std::string dirs = EnvOr("XDG_CONFIG_DIRS", "/etc/xdg");
    // Just the first entry is tried: /etc/xdg:/opt/xdg leads to /etc/xdg/autostart.
    const std::string first = dirs.substr(0, dirs.find(':'));
    if (!first.empty() && fs::path(first).is_absolute()) {
        const fs::path system = fs::path(first) / "autostart";
        if (WritableFolder(system)) {
            if (perUser)
                *perUser = false;
            return system;
        }
    }
    std::string home = EnvOr("XDG_CONFIG_HOME", "");
    if (home.empty() || fs::path(home).is_relative())
        home = EnvOr("HOME", "/tmp") + "/.config";
    const fs::path user = fs::path(home) / "autostart";
    std::error_code ec;
    // A failure here is not reported: the path is returned anyway, and the caller meets the error
    // when writing to it.
    fs::create_directories(user, ec);
    if (perUser)
        *perUser = true;
    return user;
}
