// The averaging arithmetic: the mean over the files that read each patch.

#include "patchread/format/PatchAverage.h"
#include "patchread/format/PatchData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace patchread;
constexpr double U = kUnreadValue;

TEST(PatchAverage, MeanOverTheFilesThatReadEachPatch)
{
    struct Case
    {
        const char* label;
        std::vector<std::vector<double>> files;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"two files", {{50, 1, 2, 10, 0, 0}, {60, 3, -2, 20, 0, 0}}, {55, 2, 0, 15, 0, 0}},
        {"a shorter file counts only where it reaches", {{50, 0, 0, 10, 0, 0}, {60, 0, 0}}, {55, 0, 0, 10, 0, 0}},
        {"a longer file adds only to the first count", {{50, 0, 0}, {60, 0, 0, 99, 9, 9}}, {55, 0, 0}},
        {"unread entries do not pull down", {{50, 0, 0, U, U, U}, {U, U, U, 20, 2, 2}, {70, 0, 0, 40, 4, 4}},
         {60, 0, 0, 30, 3, 3}},
        {"a patch no file read stays unread", {{U, U, U, 1, 1, 1}, {U, U, U, 3, 3, 3}}, {U, U, U, 2, 2, 2}},
        {"one invalid component makes the reading unread", {{50, 0, 200, 10, 0, 0}, {60, 0, 0, 20, 0, 0}},
         {60, 0, 0, 15, 0, 0}},
        {"one file", {{42, -1, 1}}, {42, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CPatchAverager average;
        EXPECT_TRUE(average.Result().empty());
        for (const auto& file : c.files)
            average.Add(file.data(), static_cast<int>(file.size() / 3));
        EXPECT_EQ(average.GetFileCount(), static_cast<int>(c.files.size()));
        EXPECT_EQ(average.Result(), c.expected);
    }
}

TEST(PatchAverage, HundredPatchFilesOfFiftyAndSixty)
{
    std::vector<double> a(300, 0.0), b(300, 0.0);
    a[0] = 50;
    b[0] = 60;
    CPatchAverager average;
    average.Add(a.data(), 100);
    average.Add(b.data(), 100);
    ASSERT_EQ(average.GetPatchCount(), 100);
    EXPECT_EQ(average.Result()[0], 55);
    // No values at all: counted as a file, adds nothing.
    average.Add(nullptr, 100);
    EXPECT_EQ(average.Result()[0], 55);
}

} // namespace
