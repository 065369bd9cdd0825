// Nested progress ranges folded into one percentage text.

#include "editor/ProgressStack.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace editortest;

struct TextSink : IProgressWindow
{
    void SetProgressText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class ProgressStackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { UseProgramStrings(); }
    void SetUp() override { EXPECT_EQ(stack.SetWindow(&sink, kProcessingFormat), nullptr); }
    TextSink sink;
    CProgressStack stack;
};

TEST_F(ProgressStackTest, InnerPositionsMapThroughOuterSubRanges)
{
    ASSERT_EQ(stack.Push(0, 100, 0), 0);
    stack.SetRange(0, 50, 0);
    ASSERT_EQ(stack.Push(0, 200, 0), 1);
    stack.SetPosition(100);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Processing 25% "});
    stack.SetPosition(100); // the same percentage is written once
    stack.SetPosition(1);   // 0.25 rounds to 0
    stack.SetPosition(500); // clamped to the inner range's end
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Processing 25% ", "Processing 0% ", "Processing 50% "}));
    EXPECT_EQ(stack.levels[1].pos, 200);
}

TEST_F(ProgressStackTest, OutermostFormatWinsAndDefaultStandsIn)
{
    stack.Push(0, 100, static_cast<std::int32_t>(kOtherFormat));
    stack.Push(0, 10, static_cast<std::int32_t>(kProcessingFormat));
    stack.SetPosition(5);
    stack.PopTo(1);
    stack.SetPosition(70);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Other 50", "Other 70"}));
    stack.ShowPercent(3, 0);
    EXPECT_EQ(sink.texts.back(), "Processing 3% ");
    stack.SetWindow(nullptr, 0);
    stack.ShowPercent(4, 0); // no window: nothing written, nothing breaks
    EXPECT_EQ(sink.texts.size(), 3u);
}

TEST_F(ProgressStackTest, LevelsAreBoundedAndPopsChecked)
{
    for (int i = 0; i < CProgressStack::kMaxLevels; ++i)
        EXPECT_EQ(stack.Push(0, 10, 0), i);
    const CProgressStack before = stack;
    EXPECT_EQ(stack.Push(0, 10, 0), -1);
    EXPECT_EQ(stack.top, before.top);
    EXPECT_EQ(stack.PopTo(6), 0);
    EXPECT_EQ(stack.PopTo(-1), 0);
    EXPECT_EQ(stack.top, 5);
    EXPECT_EQ(stack.PopTo(2), 0);
    EXPECT_EQ(stack.top, 1);
    EXPECT_EQ(stack.PopTo(0), 1);
    EXPECT_EQ(stack.top, -1);
    stack.SetPosition(3); // no level: nothing shown
    stack.SetRange(1, 2, 0);
    EXPECT_TRUE(sink.texts.empty());
    // A first level shows its first position even when it equals the last shown.
    stack.lastShown = 0;
    stack.Push(0, 100, 0);
    stack.SetPosition(0);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Processing 0% "});
}

TEST_F(ProgressStackTest, EmptyRangesCountAsAtTheirStart)
{
    stack.Push(0, 100, 0);
    stack.SetRange(40, 60, 0);
    stack.Push(7, 7, 0);
    stack.SetPosition(7);
    stack.SetPosition(9);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Processing 40% "});
    // An outer level of no width: the fraction handed outwards is 0.
    CProgressStack flat;
    TextSink flatSink;
    flat.SetWindow(&flatSink, kProcessingFormat);
    flat.Push(5, 5, 0);
    flat.Push(0, 10, 0);
    flat.SetPosition(10);
    EXPECT_EQ(flatSink.texts, std::vector<std::string>{"Processing 5% "});
}

} // namespace
