// Layout and drawing arithmetic of the custom controls, without windows:
// markup runs, wrapping, value axis and tick thinning, time mapping, marker
// placement and the end-preserving stretch.

#include "controls/RangeReadoutLayout.h"
#include "controls/SuperStaticMarkup.h"
#include "controls/TrendGraphAxis.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kDefText = 0x000000;
constexpr std::uint32_t kDefBack = kSSNoColour;

// runs holds the non-empty text pieces in order; the other fields describe the SSRunState left
// after the whole markup is consumed, not the state at each run. That is why a closed link still
// expects link 7 while inLink is false.
struct RunCase
{
    const char* markup;
    std::vector<std::string> runs;
    bool bold, italic, underline, inLink;
    int link;
    std::uint32_t text, back, hover;
};

// Calls NextRun until the markup is used up. NextRun shortens rest from the front and updates st,
// so tags opened before one run still apply to the next. The guard allows at most 99 calls, so a
// NextRun that stops advancing ends in a failed comparison instead of a hung test.
std::vector<std::string> Runs(const char* markup, SSRunState& st)
{
    std::string_view rest(markup);
    std::vector<std::string> runs;
    int guard = 0;
    while (!rest.empty() && ++guard < 100)
    {
        std::string run = NextRun(rest, st, kDefText, kDefBack);
        // Markup can end in a tag with no text behind it, as in "<blink>text<>", so an empty
        // result is not counted as a run.
        if (!run.empty())
            runs.push_back(run);
    }
    return runs;
}

TEST(SuperStaticMarkup, TagsSetTheRunStateOfTheLastRun)
{
    // After the runs, the columns are bold, italic, underline, inLink, link, text, back and hover.
    // The rows also pin down that tag names are case-sensitive, that a malformed colour leaves the
    // default, and that </f> restores text and background but keeps the hover colour.
    const RunCase cases[] = {
        {"<b>bold</b> plain", {"bold", " plain"}, false, false, false, false, 0, 0, kSSNoColour, kSSNoColour},
        {"<b><i><u>all", {"all"}, true, true, true, false, 0, 0, kSSNoColour, kSSNoColour},
        // 0x00BBGGRR: 000000FF is red.
        {"<f clr=#000000FF><b>Windows Cannot Load Curves", {"Windows Cannot Load Curves"}, true, false, false, false,
         0, 0x0000FF, kSSNoColour, kSSNoColour},
        {"<f bgclr=#00FF00 overclr=#FF0000>x", {"x"}, false, false, false, false, 0, 0, 0x00FF00, 0xFF0000},
        // "bgclr" does not count as " clr".
        {"<f bgclr=#FF>x", {"x"}, false, false, false, false, 0, 0, 0xFF, kSSNoColour},
        {"<f clr=#zz>x", {"x"}, false, false, false, false, 0, 0, kSSNoColour, kSSNoColour},
        {"<f clr=#FF overclr=#0000FF>a</f>b", {"a", "b"}, false, false, false, false, 0, 0, kSSNoColour, 0xFF},
        {"see <a 7>here</a>", {"see ", "here"}, false, false, false, false, 7, 0, kSSNoColour, kSSNoColour},
        {"<a 7>here", {"here"}, false, false, false, true, 7, 0, kSSNoColour, kSSNoColour},
        {"<a x>not a link", {"not a link"}, false, false, false, false, 0, 0, kSSNoColour, kSSNoColour},
        {"<blink>text<>", {"text"}, false, false, false, false, 0, 0, kSSNoColour, kSSNoColour},
        {"ab<b", {"ab"}, false, false, false, false, 0, 0, kSSNoColour, kSSNoColour},
        {"<B>upper", {"upper"}, false, false, false, false, 0, 0, kSSNoColour, kSSNoColour},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.markup);
        // A fresh state for each case, since NextRun carries attributes forward and unclosed tags
        // would otherwise leak into the next row.
        SSRunState st;
        EXPECT_EQ(Runs(c.markup, st), c.runs);
        EXPECT_EQ(st.bold, c.bold);
        EXPECT_EQ(st.italic, c.italic);
        EXPECT_EQ(st.underline, c.underline);
        EXPECT_EQ(st.inLink, c.inLink);
        EXPECT_EQ(st.link, c.link);
        EXPECT_EQ(st.textColour, c.text);
        EXPECT_EQ(st.backColour, c.back);
        EXPECT_EQ(st.hoverColour, c.hover);
    }
}

// Every character 10 pixels wide, lines 10 high.
SSMeasure FixedMeasure()
{
    SSMeasure m;
    // Blanks count like any other character, so expected widths can be worked out by hand: "this "
    // is 5 * 10 = 50.
    m.width = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
    m.lineHeight = 10;
    return m;
}

// The comparison and the stream operator let EXPECT_EQ compare whole vectors of lines and print
// text with its position when they differ.
struct Placed
{
    std::string text;
    int left, top;
    bool operator==(const Placed& o) const { return text == o.text && left == o.left && top == o.top; }
};

std::ostream& operator<<(std::ostream& os, const Placed& p)
{
    return os << '"' << p.text << "\"@" << p.left << ',' << p.top;
}

// Lays out runs into an area width x height; returns the lines drawn.
std::vector<Placed> Layout(const std::vector<std::string>& runs, int width, int height, int* endX = nullptr,
                           int* endTop = nullptr)
{
    // One flow serves all runs, so each run starts where the one before ended: "two" behind "one "
    // is placed at x = 40.
    SSTextFlow flow;
    flow.Reset(0, 0, width, height);
    std::vector<Placed> placed;
    std::vector<SSLine> lines;
    for (const auto& run : runs)
    {
        // LayoutRun replaces the content of lines on each call, so the pieces must be copied out
        // before the next run is laid out.
        LayoutRun(flow, run, FixedMeasure(), &lines);
        for (const auto& l : lines)
            placed.push_back({l.text, l.left, l.top});
    }
    // The end position is taken after the last run, including any run that drew nothing.
    if (endX)
        *endX = flow.x;
    if (endTop)
        *endTop = flow.top;
    return placed;
}

struct WrapCase
{
    const char* name;
    std::vector<std::string> runs;
    int width, height;
    std::vector<Placed> lines;
};

TEST(SuperStaticMarkup, WrapsAtWordsAndLineFeeds)
{
    // Worked example: "aaa bbb" needs 70 pixels and fits into 100. In 50, "aaa " takes 40 and
    // "bbb" would end at 70, so it moves to top 10. A line feed inside a run shows up as a
    // trailing blank, and a blank that would start a wrapped line is dropped. A height of 25 has
    // room for two lines of 10, so the third is left out.
    const WrapCase cases[] = {
        {"fits on one line", {"aaa bbb"}, 100, 50, {{"aaa bbb", 0, 0}}},
        {"second word moves down", {"aaa bbb"}, 50, 50, {{"aaa ", 0, 0}, {"bbb", 0, 10}}},
        {"line feed inside a run", {"aa\nbb"}, 100, 50, {{"aa ", 0, 0}, {"bb", 0, 10}}},
        {"carriage return is skipped", {"aa\r\nbb"}, 100, 50, {{"aa ", 0, 0}, {"bb", 0, 10}}},
        {"line feed before a tag is a blank", {"aa\n", "bb"}, 100, 50, {{"aa ", 0, 0}, {"bb", 30, 0}}},
        {"runs continue on the line", {"one ", "two"}, 100, 50, {{"one ", 0, 0}, {"two", 40, 0}}},
        {"word too wide for the rest of the line", {"aaaa", " bbbb"}, 60, 50, {{"aaaa", 0, 0}, {"bbbb", 0, 10}}},
        {"word wider than the control is never drawn", {"aa aaaaaaaaaaaa bb"}, 50, 30, {{"aa ", 0, 0}}},
        {"lines below the bottom are not drawn", {"aa\nbb\ncc"}, 100, 25, {{"aa ", 0, 0}, {"bb ", 0, 10}}},
        {"blank lines are not drawn", {"   \nbb"}, 100, 50, {{"bb", 0, 10}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout(c.runs, c.width, c.height), c.lines);
    }
}

TEST(SuperStaticMarkup, WordWiderThanControlFillsToTheBottomWithoutLooping)
{
    // The word is 20 * 10 = 200 pixels against a width of 50, so no line can hold it. The flow
    // must stop exactly at the bottom, and "next" then finds no room either. endX is passed just
    // to reach the endTop parameter.
    int endX = 0, endTop = 0;
    EXPECT_TRUE(Layout({"aaaaaaaaaaaaaaaaaaaa", "next"}, 50, 1000, &endX, &endTop).empty());
    EXPECT_EQ(endTop, 1000);
}

TEST(SuperStaticMarkup, LinkWrappingOverTwoLinesGivesTwoRectangles)
{
    SSTextFlow flow;
    // In a width of 60, "see " leaves 20 pixels where "this" needs 40. On the next line "this "
    // takes 50 and leaves 10, too little for "link".
    flow.Reset(0, 0, 60, 100);
    std::vector<SSLine> lines;
    LayoutRun(flow, "see ", FixedMeasure(), &lines);
    LayoutRun(flow, "this link", FixedMeasure(), &lines);
    // "this" does not fit behind "see ": the link starts on the next line
    // and wraps once more, so it has two pieces.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "this ");
    EXPECT_EQ(lines[0].top, 10);
    // The trailing blank is part of the piece's width: 5 * 10, not 4 * 10.
    EXPECT_EQ(lines[0].width, 50);
    EXPECT_EQ(lines[1].text, "link");
    EXPECT_EQ(lines[1].top, 20);
}

TEST(SuperStaticMarkup, RightAlignmentUsesTheMeasuredEnd)
{
    int endX = 0;
    // Six characters end at 60. The blank that starts the second run counts, because it follows
    // text on the same line.
    Layout({"abc", " de"}, 200, 50, &endX);
    EXPECT_EQ(endX, 60);
}

TEST(TrendGraphAxis, ValueAxisDropsTicksOutsideThePlot)
{
    struct Case
    {
        double low, high;
        std::vector<int> ticks;
    };
    // Ticks sit on whole numbers. For 0.3 to 4.6 the neighbours 0 and 5 lie outside the range and
    // must be missing, while a bound that is itself whole, such as 0.0, keeps its tick. A range of
    // zero length still gives one tick.
    const Case cases[] = {
        {0.3, 4.6, {1, 2, 3, 4}},
        {0.0, 4.4, {0, 1, 2, 3, 4}},
        {2.0, 2.0, {2}},
    };
    for (const auto& c : cases)
    {
        TrendValueAxis axis;
        axis.plotTop = 0;
        axis.plotBottom = 200;
        // About 45 pixels a unit are far more than this label height, so no tick is lost to
        // thinning and the cases test the range limits alone.
        axis.labelHeight = 13;
        axis.valueLow = c.low;
        axis.valueHigh = c.high;
        axis.ComputeValueAxis();
        std::vector<int> ticks;
        for (int i = 0; i < axis.tickCount; ++i)
            ticks.push_back(axis.GetTickValue(i));
        EXPECT_EQ(ticks, c.ticks) << c.low << ".." << c.high;
    }
}

TEST(TrendGraphAxis, CloseTicksAreThinned)
{
    TrendValueAxis axis;
    axis.plotTop = 0;
    axis.plotBottom = 200;
    axis.labelHeight = 13;
    axis.valueLow = 0;
    axis.valueHigh = 40; // 5 pixels a unit
    axis.ComputeValueAxis();
    // k = 13 / 5 + 1 = 3: 40 steps become 13 labelled ones, the top drops to 39.
    EXPECT_EQ(axis.tickCount, 14);
    // The labelled steps must be equal, so the axis ends at the last full one: 13 * 3 = 39. The
    // count of 14 includes the ticks at both ends.
    EXPECT_DOUBLE_EQ(axis.axisHigh, 39.0);
    // The argument is the tick's index, the result its value on the axis, here index * 3.
    EXPECT_EQ(axis.GetTickValue(1), 3);
    EXPECT_EQ(axis.GetTickValue(13), 39);
}

TEST(TrendGraphAxis, EmptyRangeMapsEverythingToTheBottom)
{
    TrendValueAxis axis;
    axis.plotTop = 10;
    axis.plotBottom = 90;
    // Low equal to high would make the scale divide by zero. Both a value on the range and one
    // above it land on plotBottom, the y of the lowest value.
    axis.valueLow = axis.valueHigh = 0;
    EXPECT_EQ(axis.ValueToY(0), 90);
    EXPECT_EQ(axis.ValueToY(5), 90);
}

TEST(TrendGraphAxis, TimeMappingAndDays)
{
    TrendTimeAxis t;
    t.start = 1'000'000'000;
    t.daysShown = 10;
    t.plotLeft = 5;
    t.plotWidth = 300;
    // 300 pixels over 10 days give 30 a day, so half a day (43200 s) is 15 pixels and maps to 5 +
    // 15 = 20.
    EXPECT_EQ(t.DayWidth(), 30);
    // Times before start are clamped to plotLeft, and likewise x positions left of the plot are
    // clamped to start.
    EXPECT_EQ(t.TimeToX(t.start - 500), 5);
    EXPECT_EQ(t.TimeToX(t.start + 43200), 20);
    EXPECT_EQ(t.XToTime(20), t.start + 43200);
    EXPECT_EQ(t.XToTime(0), t.start);
    // -1 asks for the count to be derived from the last and first time, with part days rounded up
    // and at least 1. A positive count is taken as it is.
    EXPECT_EQ(TrendDaysShown(-1, t.start + 216000, t.start), 3); // 2.5 days
    EXPECT_EQ(TrendDaysShown(-1, 0, t.start), 1);
    EXPECT_EQ(TrendDaysShown(7, 0, 0), 7);
    EXPECT_EQ(TrendDaysShown(0, 0, 0), 1);
}

TEST(TrendGraphAxis, DateLabelsFallBackToDayThenNothing)
{
    // With 30 pixels of room a label of 28 is accepted and one of 29 is not, so two pixels must
    // stay free. The first argument is tried first, then the second; 2 means that neither fits.
    EXPECT_EQ(ChooseDateLabelFormat(28, 12, 30), 0);
    EXPECT_EQ(ChooseDateLabelFormat(29, 12, 30), 1);
    EXPECT_EQ(ChooseDateLabelFormat(40, 29, 30), 2);
}

TEST(TrendGraphAxis, ContentEndsAtMidnightTwelveToThirtySixHoursAfterTheLastEntry)
{
    TrendTimeAxis t;
    t.start = 1'600'000'000;
    t.plotWidth = 100;
    t.daysShown = 1;
    for (std::int64_t last : {t.start + 3600, t.start + 5 * 86400 + 7777, t.start + 20 * 86400 + 80000})
    {
        // Going back from 36 hours after the last entry to the start of that day removes less than
        // 24 hours on a normal day, which leaves at least 12.
        const std::int64_t end = GetDayStart(last + 36 * 3600);
        const std::time_t tt = static_cast<std::time_t>(end);
        // Midnight is checked in local time, so the test does not depend on the time zone it runs
        // in.
        std::tm local{};
        localtime_r(&tt, &local);
        EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0);
        EXPECT_GE(end - last, 12 * 3600 - 3600); // an hour of slack for a clock change
        EXPECT_LE(end - last, 36 * 3600);
        // The difference of the two x positions takes plotLeft out of the width; the plot width of
        // 100 is the minimum.
        EXPECT_EQ(TrendContentWidth(t, last), std::max(100, t.TimeToX(end) - t.TimeToX(t.start)));
    }
}

TEST(RangeReadoutLayout, MarkerStaysInsideTheControl)
{
    struct Case
    {
        double value;
        int left;
    };
    const Case cases[] = {{-5.0, 0}, {0.0, 0}, {0.5, 92}, {1.0, 183}, {9.0, 183}};
    for (const auto& c : cases)
    {
        // The marker can travel 200 - 17 = 183 pixels, and values outside the range are clamped to
        // its ends. Half way is 91.5, rounded to 92. It stands on the bottom edge, so its top is
        // 22 - 12 = 10.
        const RRRect r = RangeMarkerRect(200, 22, c.value, 0.0, 1.0, 17, 12);
        EXPECT_EQ(r.left, c.left) << c.value;
        EXPECT_EQ(r.right - r.left, 17);
        EXPECT_EQ(r.top, 10);
        EXPECT_EQ(r.bottom, 22);
    }
    // An empty range does not divide by zero.
    EXPECT_EQ(RangeMarkerRect(200, 22, 3.0, 1.0, 1.0, 17, 12).left, 0);
}

TEST(RangeReadoutLayout, StretchKeepsBothEnds)
{
    RRStretchPlan plan;
    // The source is 192 wide with ends of 10 and 192 - 182 = 10 pixels that must keep their shape.
    // ASSERT is used where plan is read next.
    ASSERT_TRUE(RangePlanStretch(300, 22, 192, 22, 10, 182, plan));
    EXPECT_EQ(plan.width, 192);
    EXPECT_EQ(plan.leftEnd, 10);
    EXPECT_EQ(plan.rightEnd, 182);
    EXPECT_FALSE(RangePlanStretch(19, 22, 192, 22, 10, 182, plan)); // ends together need 20
    EXPECT_TRUE(RangePlanStretch(20, 22, 192, 22, 10, 182, plan));
    // At double height the source is scaled by 44 / 22 = 2 before stretching: the width becomes
    // 384 and the left end 20.
    ASSERT_TRUE(RangePlanStretch(300, 44, 192, 22, 10, 182, plan));
    EXPECT_EQ(plan.width, 384);
    EXPECT_EQ(plan.leftEnd, 20);
    // A right end that lies before the left end is refused.
    EXPECT_FALSE(RangePlanStretch(300, 22, 192, 22, 100, 50, plan));
}

TEST(RangeReadoutLayout, MiddleBandResamplesOnlyTheMiddle)
{
    // 3-byte pixels: left end 2 px of 10, middle 4 px of 100, right end 2 px of 200.
    const int srcW = 8, dstW = 20;
    std::vector<std::uint8_t> src(srcW * 3), dst(dstW * 3, 0);
    for (int x = 0; x < srcW; ++x)
        for (int c = 0; c < 3; ++c)
            src[x * 3 + c] = static_cast<std::uint8_t>(x < 2 ? 10 + x : (x < 6 ? 100 : 200 + x));
    // The two end pixels on each side are copied, and the 4 middle pixels fill 20 - 4 = 16. Pixels
    // 18 and 19 must therefore equal source pixels 6 and 7, which hold 206 and 207.
    ASSERT_TRUE(StretchMiddleBand(src.data(), srcW, 0, dst.data(), dstW, 0, 1, 3, 2, 6));
    EXPECT_EQ(dst[0], 10);
    EXPECT_EQ(dst[3], 11);
    for (int x = 2; x < 18; ++x)
        EXPECT_EQ(dst[x * 3], 100) << x;
    EXPECT_EQ(dst[18 * 3], 206);
    EXPECT_EQ(dst[19 * 3], 207);
    // Shrinking works too; a destination narrower than the ends does not.
    std::vector<std::uint8_t> small(6 * 3);
    EXPECT_TRUE(StretchMiddleBand(src.data(), srcW, 0, small.data(), 6, 0, 1, 3, 2, 6));
    EXPECT_EQ(small[2 * 3], 100);
    // Three pixels cannot hold the 2 + 2 end pixels; the call after this one passes the ends in
    // reverse order.
    EXPECT_FALSE(StretchMiddleBand(src.data(), srcW, 0, small.data(), 3, 0, 1, 3, 2, 6));
    EXPECT_FALSE(StretchMiddleBand(src.data(), srcW, 0, small.data(), 6, 0, 1, 3, 6, 2));
}

TEST(RangeReadoutLayout, ClientPointsMapBackOntoTheScale)
{
    struct Case
    {
        int px, py, bx, by;
    };
    // 192 x 22 scale with ends at 10 and 182 in a 372 x 22 control.
    const Case cases[] = {{0, 0, 0, 0}, {10, 11, 10, 11}, {371, 21, 191, 21}, {362, 5, 182, 5}, {191, 0, 98, 0}};
    for (const auto& c : cases)
    {
        int bx = -1, by = -1;
        // Reverses the stretch. The ends map one to one: 371 is the last control pixel and gives
        // 191. The middle shrinks from 352 to 172 pixels: 191 gives 10 + 181 * 172 / 352 = 98,
        // rounded down.
        RangeClientToBitmapPoint(c.px, c.py, 372, 22, 192, 22, 10, 182, bx, by);
        EXPECT_EQ(bx, c.bx) << c.px;
        EXPECT_EQ(by, c.by) << c.py;
    }
}

} // namespace
