// The program's string table: a message looked up by its number must be the
// one the code means, so no number may be given twice.

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

TEST(StringTable, EachNumberNamesOneText)
{
    std::ifstream in(quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "resources/QuarelProfiler/strings.en.txt");
    ASSERT_TRUE(in.good());
    std::map<unsigned long, int> firstLine;
    std::string line;
    int number = 0, texts = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        char* end = nullptr;
        const unsigned long id = std::strtoul(line.c_str(), &end, 10);
        if (end != line.c_str() + tab)
            continue;
        ++texts;
        const auto [at, added] = firstLine.emplace(id, number);
        EXPECT_TRUE(added) << "string " << id << " on line " << number << " was given on line " << at->second;
    }
    EXPECT_GT(texts, 100);
}
