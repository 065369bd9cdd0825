/*
 * Two texts, a MIME package and a desktop entry, are composed from the program path and type name
 * and put under the user's data folder. Each is compared with the file already there, and only a
 * successful write triggers the matching desktop tool, so an ordinary start with nothing changed
 * runs no child process. RegisterSessionFileType drives it all; the helpers handle escaping,
 * writing and running, and the result tells which files were written.
 */
#include "viewer/app/ShellRegistration.h"

#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes text when the file holds something else; true when it was written.
bool WriteWhenDifferent(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    // A file that exists but cannot be opened reads as empty text, so it counts as different and
    // is written again.
    if (std::filesystem::exists(path, ec) && ReadText(path) == text)
        return false;
    // The error code is not looked at, since the result depends on the save alone, where 0 means
    // success.
    std::filesystem::create_directories(path.parent_path(), ec);
    return SaveFileAtomically(path, text.data(), text.size()) == 0;
}

// Runs a desktop tool on folder, quietly; a missing tool is no failure.
void RunQuietly(const char* tool, const std::filesystem::path& folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2, the child's output and error streams, go to the null device; the
    // program's own streams are untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv points into this string, so it has to live until the spawn call returns.
    const std::string folderText = folder.string();
    std::vector<char*> argv{const_cast<char*>(tool), const_cast<char*>(folderText.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting reaps the child, so no zombie stays behind; a wait broken by a signal is
        // repeated. The tool's exit status is ignored.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    // One pass over the input keeps the ampersands of the entities just added from being escaped
    // again: "a&<" becomes "a&amp;&lt;".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// One line of a desktop entry's value: no line breaks.
std::string OneLine(const std::string& text)
{
    // A line break would end the value and let the rest read as another key of the entry, so it
    // becomes a space.
    std::string out;
    for (char c : text)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

} // namespace

std::string DesktopExecLine(const std::string& program)
{
    // Quoted as the desktop entry rules ask ('"', '`', '$', '\' escaped
    // inside the quotes), then '\' escaped again for the value itself;
    // '%' is doubled so no part of the path reads as a field code.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += "\"";
    // The second pass doubles the backslashes of the first: $ becomes \$ and then \\$, while a
    // single backslash in the path ends up as four.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    // The field code is added after both passes and outside the quotes, so its percent sign is not
    // doubled and the desktop replaces it with the file.
    return OneLine(value) + " %f";
}

ShellRegistration RegisterSessionFileType(const std::filesystem::path& dataHome, const std::string& program,
                                          const std::string& typeName)
{
    ShellRegistration result;
    // An empty folder would turn the paths below into relative ones and write into the current
    // directory.
    if (dataHome.empty())
        return result;
    const std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(kSessionMimeType) + "\">\n"
        "    <comment>" + XmlEscape(typeName) + "</comment>\n"
        "    <magic priority=\"60\">\n"
        "      <match type=\"string\" offset=\"0\" value=\"SDVQ\"/>\n"
        "    </magic>\n"
        "    <glob pattern=\"*.qvd\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Quarel Solidscope\n"
                              "Comment=" + OneLine(typeName) + "\n"
                              "Exec=" + DesktopExecLine(program) + "\n"
                              "Terminal=false\n"
                              "Categories=Graphics;Viewer;\n"
                              "MimeType=" + std::string(kSessionMimeType) + ";\n";
    const std::filesystem::path mime = dataHome / "mime";
    const std::filesystem::path applications = dataHome / "applications";
    result.wroteMimePackage = WriteWhenDifferent(mime / "packages" / "quarel-solidscope.xml", package);
    result.wroteDesktopEntry = WriteWhenDifferent(applications / "quarel-solidscope.desktop", entry);
    // The tool takes the "mime" folder, not "packages" below it. The call blocks until the tool
    // has ended.
    if (result.wroteMimePackage)
        RunQuietly("update-mime-database", mime);
    if (result.wroteDesktopEntry)
        RunQuietly("update-desktop-database", applications);
    return result;
}
