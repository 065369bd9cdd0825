// The desktop entries that start the utilities with the session.
#include "core/StartupShortcut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Checks two desktop entries, the one CreateShortcut writes into TMPDIR for the built Calvisor and
// the one at the path the build gives for QuarelGamma. Both must pass desktop-file-validate, with
// the entry's text printed on failure, and their Exec value must carry the expected program and
// arguments. Without the validator the test is skipped.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Validates(const fs::path& entry)
{
    const std::string command = "desktop-file-validate '" + entry.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code; a validator ended by a signal counts as a
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Executable(const fs::path& p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

TEST(Autostart, EntriesValidateAndStartTheProgramsBuiltHere)
{
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is missing";
    // The main program's preferences default to Calvisor beside its own
    // program file: the build puts every program into one folder.
    const fs::path folder = QUAREL_PROGRAM_FOLDER;
    EXPECT_TRUE(Executable(folder / "Calvisor"));
    EXPECT_TRUE(Executable(folder / "QuarelGamma"));
    const fs::path entry = fs::path(std::getenv("TMPDIR")) / "Calvisor.desktop";
    const fs::path program = fs::absolute(folder / "Calvisor");
    ASSERT_EQ(S_OK, CreateShortcut(program.c_str(), entry.c_str(), nullptr, "-Startup", true));
    EXPECT_TRUE(Validates(entry)) << ReadAll(entry);
    EXPECT_NE(std::string::npos, ReadAll(entry).find("Exec=" + DesktopExecValue(program.string(), "-Startup")));

    // QuarelGamma's installed entry.
    const fs::path gamma = QUAREL_GAMMA_ENTRY;
    ASSERT_TRUE(fs::exists(gamma));
    EXPECT_TRUE(Validates(gamma)) << ReadAll(gamma);
    const std::string text = ReadAll(gamma);
    const auto exec = text.find("\nExec=");
    ASSERT_NE(std::string::npos, exec);
    // exec is the position of the newline before "Exec=", so 6 characters are skipped to reach the
    // value.
    const std::string line = text.substr(exec + 6, text.find('\n', exec + 6) - exec - 6);
    // Comparing from "/bin/" leaves out the install prefix, which differs between builds.
    EXPECT_EQ("/bin/QuarelGamma -StartUp -All", line.substr(line.find("/bin/")));
}

} // namespace
