#pragma once
// Runs the outside programs some tests use as oracles (Ghostscript,
// tiffinfo, CUPS tools) without a shell, and reads the pictures they make.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarel::test {

// Runs argv[0] found on the PATH with the arguments; standard output and
// error go to *output when given. The exit status, or -1 when it did not run.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool HaveTool(const std::string& name);

// Renders a PostScript or EPS file with Ghostscript to a TIFF of the device
// (tiff32nc: CMYK, tiffgray, tiff24nc) at dpi; colour management off so
// device values pass unchanged. False when Ghostscript failed.
bool RenderPostScript(const std::filesystem::path& input, const std::string& device, int dpi,
                      const std::filesystem::path& output, std::string* log = nullptr,
                      const std::vector<std::string>& extra = {});

} // namespace quarel::test
