#include "tests/support/TestPaths.h"

#include <cstdlib>

namespace quarel::test {

std::filesystem::path MakeTempDir(const std::string& tag)
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string templ = (base / ("quarel-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

} // namespace quarel::test
