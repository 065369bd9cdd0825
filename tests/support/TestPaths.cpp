#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quarel::test {

std::filesystem::path MakeTempDir(const std::string& tag)
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string templ = (base / ("quarel-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace quarel::test
