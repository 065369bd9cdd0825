#pragma once
// A private folder for the files one run of the viewer extracts (embedded
// profiles), made with mkdtemp in the per-user temporary folder ($TMPDIR,
// else /tmp) at first use and removed with its contents when the program
// ends, so no extracted file outlives the run.

#include <string>

// The folder, or empty when it cannot be made.
std::string RunTempFolder();
// A new empty file in the folder whose name starts with prefix; empty on
// failure.
std::string MakeRunTempFile(const std::string& prefix);
