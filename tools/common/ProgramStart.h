#pragma once
// Starting a program named by a stored command line, without a shell: the
// line is split into words by the shell's quoting rules (blanks, '...',
// "..." with \" \\ \$ \`, a backslash outside quotes), and nothing else of
// the shell applies, so the text can do no more than start that program.

#include <string>
#include <vector>

// False for an empty line or an unfinished quote.
bool SplitShellWords(const std::string& line, std::vector<std::string>& words);
// Starts words[0] (looked up in PATH when it has no '/') with the words as
// its arguments; the child is reaped in the background. False when it could
// not be started.
bool StartProgram(const std::vector<std::string>& words);
