#pragma once
// Makes the desktop know session files: a shared-mime-info package for
// ".qvd" (its glob and the magic "SDVQ" at offset 0) and the program's
// desktop entry for that type, under the user's data folder. Files are
// written (in one step) only when their text differs, and the desktop's
// databases are refreshed only then; failures stay silent.

#include <filesystem>
#include <string>

inline constexpr const char* kSessionMimeType = "application/x-quarel-solidscope-session";

struct ShellRegistration
{
    bool wroteMimePackage = false;
    bool wroteDesktopEntry = false;
};

// dataHome: $XDG_DATA_HOME; program: the program file the entry starts;
// typeName: the shell file-type name shown for sessions.
ShellRegistration RegisterSessionFileType(const std::filesystem::path& dataHome, const std::string& program,
                                          const std::string& typeName);

// Text of the desktop entry's Exec key for program with a file argument.
std::string DesktopExecLine(const std::string& program);
