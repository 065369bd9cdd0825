// Start-up shortcuts as desktop entries: checked by desktop-file-validate
// and started by GLib's own launcher (gio), the way a desktop starts them.

#include "core/StartupShortcut.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, not an error, so the start-up test can poll
// for a file that does not exist yet.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shell's own lookup decides: "command -v" exits with 0 only when the name resolves. The name
// goes into the command line unquoted, so pass plain tool names only.
bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Makes a path one word for the shell. Within single quotes only the quote itself is special, so
// each one closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const fs::path& p)
{
    std::string out = "'";
    for (char c : p.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A program that writes its arguments, one a line, next to itself.
fs::path MakeEchoProgram(const fs::path& dir, const std::string& name)
{
    fs::create_directories(dir);
    const fs::path prog = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is made executable and run. "$0" is the script's own path, which puts the output
    // at the program's path plus ".args".
    std::ofstream(prog) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
    fs::permissions(prog, fs::perms::owner_all);
    return prog;
}

class StartupShortcut : public ::testing::Test
{
protected:
    void SetUp() override { dir = quarel::test::MakeTempDir("shortcut"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(StartupShortcut, EntryValidatesAndStartsTheProgramWithItsArgument)
{
    // Folder and file names with characters the Exec rules must quote.
    const struct
    {
        const char* folder;
        const char* program;
    } cases[] = {{"plain", "Calvisor"},
                 {"with blank", "Cal visor"},
                 {"q'uo\"te $HOME `x`", "back\\slash;&|"}};
    // ('%' is written as "%%" as the format asks, but GLib looks up the
    // program before undoing that, so gio cannot start such a path.)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const fs::path prog = MakeEchoProgram(dir / c.folder, c.program);
        // c is a reference into the array, so the pointer difference is the case's index:
        // entry-0.desktop, entry-1.desktop and so on, plain names whatever the program is called.
        const fs::path link = dir / (std::string("entry-") + std::to_string(&c - cases) + ".desktop");
        ASSERT_EQ(S_OK, CreateShortcut(prog.c_str(), link.c_str(), nullptr, "-Startup", true));
        const std::string text = ReadText(link);
        EXPECT_EQ(0u, text.find("[Desktop Entry]\n"));
        EXPECT_EQ(std::string::npos, text.find("Comment=")); // no description
        if (HaveTool("desktop-file-validate")) {
            EXPECT_EQ(0, std::system(("desktop-file-validate " + Quote(link)).c_str())) << text;
        }
        // Without gio only the start is skipped; the checks on the text above have already run for
        // this case.
        if (!HaveTool("gio"))
            continue;
        const fs::path args = prog.string() + ".args";
        ASSERT_EQ(0, std::system(("gio launch " + Quote(link) + " >/dev/null 2>&1").c_str())) << text;
        // gio may return before the started program has written anything, so wait up to 100 times
        // 10 ms, about a second. The shell creates the output file empty before the loop fills it,
        // which is why the test waits for content and not for existence.
        for (int i = 0; i < 100 && ReadText(args).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The script writes one line per argument, so an exact match also rules out extra, split
        // or still quoted arguments.
        EXPECT_EQ("-Startup\n", ReadText(args)) << text;
    }
}

TEST_F(StartupShortcut, OverwriteDecidesWhetherAnExistingLinkIsKept)
{
    const fs::path link = dir / "Calvisor.desktop";
    ASSERT_EQ(S_OK, CreateShortcut("/opt/a/Calvisor", link.c_str(), "first", "-Startup", true));
    EXPECT_NE(std::string::npos, ReadText(link).find("Comment=first\n"));
    // With overwrite off an existing link still gives S_OK, so success does not mean that the file
    // was written; the old target in the text shows that it was kept.
    EXPECT_EQ(S_OK, CreateShortcut("/opt/b/Calvisor", link.c_str(), nullptr, "-Startup", false));
    EXPECT_NE(std::string::npos, ReadText(link).find("/opt/a/Calvisor"));
    EXPECT_EQ(S_OK, CreateShortcut("/opt/b/Calvisor", link.c_str(), nullptr, "-Startup", true));
    const std::string text = ReadText(link);
    EXPECT_NE(std::string::npos, text.find("Exec=/opt/b/Calvisor -Startup\n"));
    EXPECT_NE(std::string::npos, text.find("Name=Calvisor\n"));
    // The first entry's comment is gone, so overwriting replaces the whole file and does not merge
    // keys into it.
    EXPECT_EQ(std::string::npos, text.find("Comment="));
    // No temporary files are left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(1, files);
}

// The entry is line based, so a line break inside a value would begin a new key:
// "-Startup\nExec=evil" would add a second Exec line. Such values, relative or empty targets and
// null paths must all be refused before anything is written.
TEST_F(StartupShortcut, RefusesWhatCannotBeWrittenSafely)
{
    const fs::path link = dir / "x.desktop";
    // The link pointers are borrowed from the path above, which must stay unchanged while the
    // table is in use.
    const struct
    {
        const char* target;
        const char* link;
        const char* description;
        const char* arguments;
        HRESULT expected;
    } cases[] = {
        {"/opt/x/Prog", link.c_str(), nullptr, "-Startup\nExec=evil", E_INVALIDARG},
        {"/opt/x/Pro\ng", link.c_str(), nullptr, "-Startup", E_INVALIDARG},
        {"/opt/x/Prog", link.c_str(), "two\nlines", "-Startup", E_INVALIDARG},
        {"relative/Prog", link.c_str(), nullptr, "-Startup", E_INVALIDARG},
        {"", link.c_str(), nullptr, "-Startup", E_INVALIDARG},
        {nullptr, link.c_str(), nullptr, "-Startup", E_INVALIDARG},
        {"/opt/x/Prog", nullptr, nullptr, "-Startup", E_INVALIDARG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CreateShortcut(c.target, c.link, c.description, c.arguments, true));
    EXPECT_FALSE(fs::exists(link));
    // A folder that cannot be written gives a failure, not a success.
    std::ofstream(dir / "file") << "x";
    // "file" is a regular file here, so it cannot be the parent folder of the link. Only failure
    // is required, not a particular code.
    EXPECT_TRUE(FAILED(CreateShortcut("/opt/x/Prog", (dir / "file/x.desktop").c_str(), nullptr, "-Startup", true)));
    // Root is not held back by permission bits, so the write would succeed and the check would
    // mean nothing.
    if (::geteuid() != 0) {
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        // Read and execute without write lets the folder be entered and listed, but no entry can
        // be created in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(E_ACCESSDENIED,
                  CreateShortcut("/opt/x/Prog", (locked / "x.desktop").c_str(), nullptr, "-Startup", true));
        fs::permissions(locked, fs::perms::owner_all);
    }
}

// Two layers of escaping add up. Inside the quotes a "$" gets a backslash, and the format's string
// rule then doubles that backslash, so the file holds two before the "$". A backslash in the path
// becomes two, then four. A percent sign is doubled without needing quotes, runs of blanks between
// arguments shrink to one, and empty arguments leave no trailing blank.
TEST_F(StartupShortcut, ExecValueEscaping)
{
    const struct
    {
        const char* program;
        const char* arguments;
        const char* exec;
    } cases[] = {
        {"/usr/bin/Calvisor", "-Startup", "/usr/bin/Calvisor -Startup"},
        {"/a b/P", "-Startup", "\"/a b/P\" -Startup"},
        {"/a/P", "  -x   y ", "/a/P -x y"},
        {"/a/100%", "", "/a/100%%"},
        {"/a/$x", "", "\"/a/\\\\$x\""},
        {"/a/\\b", "", "\"/a/\\\\\\\\b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.exec, DesktopExecValue(c.program, c.arguments)) << c.program;
}

TEST_F(StartupShortcut, SystemFolderWhenWritableElseThePerUserOne)
{
    const char* keep[] = {"XDG_CONFIG_DIRS", "XDG_CONFIG_HOME"};
    std::string saved[2];
    // Kept apart from the value so that a variable that was unset is unset again, not left set to
    // an empty string.
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        const char* v = std::getenv(keep[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    const fs::path system = dir / "etc-xdg";
    const fs::path user = dir / "home-config";
    setenv("XDG_CONFIG_DIRS", (system.string() + ":/etc/xdg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", user.c_str(), 1);
    // Starts as the opposite of the expected answer, so the check passes only if the call really
    // stores false.
    bool perUser = true;
    // Neither folder exists yet: the call itself must create etc-xdg and the autostart folder
    // below it.
    EXPECT_EQ(system / "autostart", GetStartupFolder(&perUser));
    EXPECT_FALSE(perUser);
    EXPECT_TRUE(fs::is_directory(system / "autostart"));
    // A system folder that cannot be made (its parent is a file) sends the
    // entry to the user's folder.
    std::ofstream(dir / "file") << "x";
    // The list now holds the unusable folder alone, without /etc/xdg, so the result cannot depend
    // on the machine's real system folder.
    setenv("XDG_CONFIG_DIRS", (dir / "file/xdg").c_str(), 1);
    EXPECT_EQ(user / "autostart", GetStartupFolder(&perUser));
    EXPECT_TRUE(perUser);
    EXPECT_TRUE(fs::is_directory(user / "autostart"));
    // The environment belongs to the whole process and would leak into later tests. The checks
    // above are EXPECT, which carry on after a failure; an ASSERT would return early and skip this
    // restore.
    for (int i = 0; i < 2; ++i) {
        if (had[i])
            setenv(keep[i], saved[i].c_str(), 1);
        else
            unsetenv(keep[i]);
    }
}
