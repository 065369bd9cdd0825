/*
 * Tests how chart patches are laid out in slots on pages, turned into device bytes and parted by
 * separator colours. A test makes a set from patch values, then has the device values built and,
 * where they matter, the separators; that order counts, since separators are refused until device
 * values exist. Results are compared as raw pixel bytes, with expected pixels taken from literals
 * or from the same colour writer the helpers wrap. Input values come from a fixed formula or short
 * lists, and a fake translator replaces the colour engine, so expected results can be worked out
 * by hand.
 */
#include "printer/chart/ChartPatchSet.h"

#include "core/PatchShuffle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills count * channels values between 0.00 and 1.00. As 37 and 101 share no factor, 101 values
// in a row differ before the pattern repeats: 0, 0.37, 0.74, then 111 % 101 = 10 gives 0.10. A
// count of 0 gives an empty vector, which the slot count cases use.
std::vector<double> Ramp(int count, int channels)
{
    std::vector<double> v(static_cast<std::size_t>(count * channels));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>((i * 37) % 101) / 100.0;
    return v;
}

// The buffer is sized to exactly one pixel because WriteChartColor gets a bare pointer and has to
// be told the channels and the bytes per channel separately.
Bytes Color(ChartColor c, int channels, int bytes)
{
    Bytes out(static_cast<std::size_t>(channels * bytes));
    WriteChartColor(c, channels, bytes, out.data());
    return out;
}

// Copies the words in the machine's own byte order, so 16-bit expectations can be compared byte by
// byte with pixels written as native 16-bit values.
Bytes Words(std::initializer_list<std::uint16_t> w)
{
    Bytes out(w.size() * 2);
    std::memcpy(out.data(), std::data(w), out.size());
    return out;
}

TEST(ChartPatchSet, ColorConstants)
{
    // With three channels white is full and black is zero; from four channels on the values are
    // inks, so white is zero and black sits in the fourth channel. Widening to 16 bits differs by
    // colour: 153 becomes 39321 (153 * 257) in CodeBlue but 39168 (153 * 256) in the greys.
    // FramingGrey uses the first three channels even for inks, at half value truncated: 127 or
    // 32767.
    const struct
    {
        ChartColor color;
        int channels, bytes;
        Bytes expected;
    } cases[] = {
        {ChartColor::White, 3, 1, {255, 255, 255}},
        {ChartColor::White, 6, 1, {0, 0, 0, 0, 0, 0}},
        {ChartColor::Black, 4, 1, {0, 0, 0, 255}},
        {ChartColor::Black, 3, 2, Words({0, 0, 0})},
        {ChartColor::Black, 5, 2, Words({0, 0, 0, 65535, 0})},
        {ChartColor::CutMarkGrey, 3, 2, Words({39168, 39168, 39168})},
        {ChartColor::CutMarkGrey, 4, 2, Words({0, 0, 0, 26112})},
        {ChartColor::Red, 8, 1, {0, 255, 255, 0, 0, 0, 0, 0}},
        {ChartColor::Green, 3, 1, {0, 255, 0}},
        {ChartColor::Blue, 4, 1, {255, 255, 0, 0}},
        {ChartColor::CodeBlue, 4, 2, Words({65535, 39321, 0, 0})},
        {ChartColor::CodeBlue, 4, 1, {255, 153, 0, 0}},
        {ChartColor::FramingGrey, 3, 2, Words({32767, 32767, 32767})},
        {ChartColor::FramingGrey, 4, 1, {127, 127, 127, 0}},
        {ChartColor::Grey10, 3, 1, {230, 230, 230}},
        {ChartColor::Grey10, 4, 2, Words({0, 0, 0, 6400})},
        {ChartColor::Grey40, 3, 2, Words({39168, 39168, 39168})},
        {ChartColor::Grey40, 7, 1, {0, 0, 0, 102, 0, 0, 0}},
        {ChartColor::Yellow, 4, 1, {0, 0, 255, 0}},
        {ChartColor::Magenta, 3, 1, {255, 0, 255}},
        {ChartColor::Cyan, 4, 1, {255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.color) << " " << c.channels << "x" << c.bytes);
        EXPECT_EQ(Color(c.color, c.channels, c.bytes), c.expected);
    }
    // The position in this array is the digit. The strip chart test reads column numbers through
    // the same mapping, so changing the order here changes how printed strips are numbered.
    const ChartColor digits[8] = {ChartColor::White, ChartColor::Yellow, ChartColor::Magenta, ChartColor::Red,
                                  ChartColor::Cyan,  ChartColor::Green,  ChartColor::CodeBlue, ChartColor::Black};
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(OctalDigitColor(d), digits[d]);
}

TEST(ChartPatchSet, SlotCounts)
{
    // A marker takes one slot of each started column and leaves rows - 1 for patches: 20 patches
    // at 10 rows need ceil(20 / 9) = 3 columns, so 20 + 3 = 23 slots. 18 patches fill two columns
    // exactly and give 20. Without patches one marker slot remains. In the largest case ceil(3000
    // / 39) = 77 markers give 3077.
    const struct
    {
        bool markers;
        int rows, patches, slots;
    } cases[] = {
        {false, 10, 20, 20}, {true, 10, 20, 23}, {true, 10, 18, 20}, {true, 10, 19, 22},
        {true, 2, 5, 10},    {true, 10, 0, 1},   {false, 10, 0, 0},  {true, 40, 3000, 3077},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.markers << " " << c.rows << " " << c.patches);
        const auto values = Ramp(c.patches, 4);
        auto set = CChartPatchSet::Make(1, c.markers, false, c.rows, 5, 4, values.data(), c.patches);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->GetSlotCount(), c.slots);
        EXPECT_EQ(set->GetPatchCount(), c.patches);
    }
    // Framing takes two rows and the column number three, which leaves 15 of 20 for patches. 100
    // patches then need 7 columns, and since the last one is filled up, the count is whole
    // columns: 7 * 20 = 140. The temporary vector is gone after this statement, so just the count
    // is asked for.
    auto strip = CStripChartPatchSet::Make(1, 20, 8, 4, Ramp(100, 4).data(), 100);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->GetSlotCount(), 140);
}

TEST(ChartPatchSet, RefusesUnusableCounts)
{
    const auto values = Ramp(10, 4);
    EXPECT_FALSE(CChartPatchSet::Make(1, false, false, 0, 5, 4, values.data(), 10));
    EXPECT_FALSE(CChartPatchSet::Make(1, true, false, 1, 5, 4, values.data(), 10)); // no room beside the marker
    EXPECT_FALSE(CChartPatchSet::Make(1, false, false, 5, 0, 4, values.data(), 10));
    EXPECT_FALSE(CChartPatchSet::Make(1, false, false, 5, 5, 0, values.data(), 10));
    EXPECT_FALSE(CChartPatchSet::Make(1, false, false, 5, 5, 4, nullptr, 10));
    EXPECT_FALSE(CChartPatchSet::Make(1, false, false, 5, 5, 4, values.data(), -1));
    // The array holds ten patches, so this count has to be refused before the values are read.
    // With 4 channels it would mean 2^32 values, more than an int can hold.
    EXPECT_FALSE(CChartPatchSet::Make(1, false, false, 5, 5, 4, values.data(), 1 << 30));
    EXPECT_FALSE(CChartPatchSet::Make(8, false, false, 5, 5, 4, values.data(), 10));
    // Two framing rows and three digit rows use up all 5, so a strip column would have no row left
    // for a patch.
    EXPECT_FALSE(CStripChartPatchSet::Make(1, 5, 5, 4, values.data(), 10));
    // A width the set can hold but not print.
    auto odd = CChartPatchSet::Make(3, false, false, 5, 5, 4, values.data(), 10);
    ASSERT_TRUE(odd);
    // The width is checked when the values are built, not in Make. A failed build must also leave
    // the set reporting that it has no device values.
    EXPECT_FALSE(odd->BuildDeviceValues(false));
    EXPECT_FALSE(odd->HasDeviceValues());
}

// Every slot has one position and every position of a slot gives it back.
TEST(ChartPatchSet, SlotPositionsRoundTrip)
{
    // The cases cover last pages that are half full (100 on 40), nearly full (1617 on 108 leaves
    // 105) and down to a single slot (81 and 41 on 40, 22 on 21), plus one-row and one-column
    // pages, where a mix-up of rows and columns would show.
    const struct
    {
        int rows, columns, patches;
        bool balance, markers;
    } cases[] = {
        {10, 4, 100, false, false}, {10, 4, 100, true, false}, {10, 4, 93, true, false}, {10, 4, 81, true, false},
        {10, 4, 41, true, false},   {7, 3, 22, true, false},   {7, 3, 22, false, true},  {1, 5, 12, true, false},
        {5, 1, 17, true, false},    {12, 9, 1617, true, false}, {12, 9, 1617, false, true}, {3, 3, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " " << c.patches << " balance " << c.balance
                                        << " markers " << c.markers);
        const auto values = Ramp(c.patches, 3);
        auto set = CChartPatchSet::Make(1, c.markers, c.balance, c.rows, c.columns, 3, values.data(), c.patches);
        ASSERT_TRUE(set);
        const int slots = set->GetSlotCount();
        const int perPage = c.rows * c.columns;
        // Rounds up so that a partly filled last page counts: 93 slots at 40 per page give (93 +
        // 39) / 40 = 3.
        const int pages = (slots + perPage - 1) / perPage;
        std::vector<int> seen(static_cast<std::size_t>(slots), 0);
        // Goes one page past the end, and below to one row and one column outside the page on
        // either side. A position out there that still gave a slot would raise that slot's count
        // above 1 or fail the way back.
        for (int page = 0; page < pages + 1; ++page) {
            const int rows = set->GetRowsOnPage(page);
            EXPECT_LE(rows, c.rows);
            for (int column = -1; column <= c.columns; ++column)
                for (int row = -1; row <= c.rows; ++row) {
                    const int slot = set->GetSlotIndex(page, row, column);
                    if (slot < 0)
                        continue;
                    ASSERT_LT(slot, slots);
                    ++seen[static_cast<std::size_t>(slot)];
                    int r = -1, col = -1;
                    ASSERT_TRUE(set->GetSlotPosition(slot, &r, &col));
                    EXPECT_EQ(r, row);
                    EXPECT_EQ(col, column);
                    // Balancing may move slots around within the last page but must not move them
                    // to another page, so the page still follows from plain division.
                    EXPECT_EQ(slot / perPage, page);
                }
        }
        // A count of 0 means a slot that no position reaches, so its patch would not be printed; 2
        // means it would be printed twice.
        for (int s = 0; s < slots; ++s)
            EXPECT_EQ(seen[static_cast<std::size_t>(s)], 1) << "slot " << s;
        int r, col;
        EXPECT_FALSE(set->GetSlotPosition(slots, &r, &col));
        EXPECT_FALSE(set->GetSlotPosition(-1, &r, &col));
    }
}

TEST(ChartPatchSet, BalancedLastPageSpreadsOverAllColumns)
{
    // 93 slots, 10 x 4 pages: the last page keeps 13 slots, ceil(13 / 4) = 4
    // rows, the first column of 4 and three of 3.
    const auto values = Ramp(93, 3);
    auto set = CChartPatchSet::Make(1, false, true, 10, 4, 3, values.data(), 93);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetRowsOnPage(0), 10);
    EXPECT_EQ(set->GetRowsOnPage(2), 4);
    // Two full pages hold slots 0 to 79, so the last page starts at 80. Column 0 takes 80 to 83,
    // column 1 84 to 86, column 2 87 to 89 and column 3 90 to 92. Row 3 therefore exists in column
    // 0 and is empty in the other three.
    EXPECT_EQ(set->GetSlotIndex(2, 3, 0), 83);
    EXPECT_EQ(set->GetSlotIndex(2, 0, 1), 84);
    EXPECT_EQ(set->GetSlotIndex(2, 3, 1), -1);
    EXPECT_EQ(set->GetSlotIndex(2, 2, 3), 92);
}

TEST(ChartPatchSet, DeviceValuesTruncateAndMark)
{
    // Three patches of three channels. The first two check truncation: 0.5 * 255 = 127.5 gives
    // 127, and 0.999 * 65535 = 65469.47 gives 65469. The third holds a negative value, one above 1
    // and a NaN, which must come out as 0, full and 0.
    const std::vector<double> values = {1.0, 0.5, 0.0, 0.999, 0.25, 1.0, -0.5, 7.0, std::nan("")};
    for (int bytes : {1, 2}) {
        SCOPED_TRACE(bytes);
        auto set = CChartPatchSet::Make(bytes, true, false, 3, 2, 3, values.data(), 3);
        ASSERT_TRUE(set);
        ASSERT_TRUE(set->BuildDeviceValues(false));
        // Column 0: marker, patch 0, patch 1; column 1: marker, patch 2.
        ASSERT_EQ(set->GetSlotCount(), 5);
        Bytes px(static_cast<std::size_t>(3 * bytes));
        ASSERT_TRUE(set->GetPatchValue(0, 0, 0, px.data()));
        EXPECT_EQ(px, Color(ChartColor::Black, 3, bytes));
        ASSERT_TRUE(set->GetPatchValue(0, 1, 0, px.data()));
        EXPECT_EQ(px, bytes == 1 ? Bytes({255, 127, 0}) : Words({65535, 32767, 0}));
        ASSERT_TRUE(set->GetPatchValue(0, 2, 0, px.data()));
        EXPECT_EQ(px, bytes == 1 ? Bytes({254, 63, 255}) : Words({65469, 16383, 65535}));
        ASSERT_TRUE(set->GetPatchValue(0, 0, 1, px.data()));
        EXPECT_EQ(px, Color(ChartColor::Black, 3, bytes));
        ASSERT_TRUE(set->GetPatchValue(0, 1, 1, px.data()));
        EXPECT_EQ(px, bytes == 1 ? Bytes({0, 255, 0}) : Words({0, 65535, 0})); // out of range clamped
        // Position (row 2, column 1) would be slot 5, one past the last. The call reports failure
        // but still writes white, so a caller that ignores the result prints blank paper rather
        // than the previous pixel.
        EXPECT_FALSE(set->GetPatchValue(0, 2, 1, px.data()));
        EXPECT_EQ(px, Color(ChartColor::White, 3, bytes));
        EXPECT_FALSE(set->GetPatchValue(1, 0, 0, px.data()));
    }
}

TEST(ChartPatchSet, ScrambledValuesUnscrambleToTheGivenOrder)
{
    // Both sets get the same values and layout and differ just in the flag to BuildDeviceValues,
    // so a difference between their bytes comes from the scrambling.
    const int count = 928, channels = 4;
    const auto values = Ramp(count, channels);
    auto plain = CChartPatchSet::Make(1, false, false, 20, 10, channels, values.data(), count);
    auto mixed = CChartPatchSet::Make(1, false, false, 20, 10, channels, values.data(), count);
    ASSERT_TRUE(plain && mixed);
    ASSERT_TRUE(plain->BuildDeviceValues(false));
    ASSERT_TRUE(mixed->BuildDeviceValues(true));
    std::vector<double> read(values.size());
    // Widens the scrambled bytes to double, the type UnscramblePatchValues works on. Bytes fit a
    // double exactly, so the comparison after unscrambling can ask for equality.
    for (int s = 0; s < count; ++s)
        for (int c = 0; c < channels; ++c)
            read[static_cast<std::size_t>(s * channels + c)] = mixed->SlotDeviceValue(s)[c];
    // Without markers the slots lie one after another, so one comparison from slot 0 covers the
    // whole chart. It makes sure the flag did something; otherwise the round trip below would pass
    // on unscrambled data.
    EXPECT_NE(0, std::memcmp(plain->SlotDeviceValue(0), mixed->SlotDeviceValue(0), static_cast<std::size_t>(count * channels)));
    UnscramblePatchValues(read.data(), count, channels);
    for (int s = 0; s < count; ++s)
        for (int c = 0; c < channels; ++c)
            ASSERT_EQ(read[static_cast<std::size_t>(s * channels + c)], plain->SlotDeviceValue(s)[c]) << s;
    // The set's copy is back in the given order: building again unscrambled
    // gives the plain values.
    ASSERT_TRUE(mixed->BuildDeviceValues(false));
    EXPECT_EQ(0, std::memcmp(plain->SlotDeviceValue(0), mixed->SlotDeviceValue(0), static_cast<std::size_t>(count * channels)));
}

TEST(ChartPatchSet, StripColumnsAreFramedNumberedAndFilled)
{
    const int count = 100, rows = 20;
    const auto values = Ramp(count, 4);
    auto set = CStripChartPatchSet::Make(1, rows, 8, 4, values.data(), count);
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->BuildDeviceValues(true)); // the flag is ignored
    // Index of the next patch expected. It runs on across columns, so the patches must appear in
    // the order given, which also shows that the scramble flag had no effect.
    int next = 0;
    for (int column = 0; column < 7; ++column) {
        for (int row = 0; row < rows; ++row) {
            SCOPED_TRACE(testing::Message() << column << "," << row);
            const std::uint8_t* v = set->SlotDeviceValue(column * rows + row);
            Bytes px(v, v + 4);
            // Rows 1 to 3 hold the column number in octal, lowest digit first: column 6 shows
            // digit 6, then 0 and 0. Rows 4 to 18 hold patches. Once the patches run out, the
            // remaining rows pass through here unchecked and are compared with the fillers after
            // the loop.
            if (row == 0 || row == rows - 1)
                EXPECT_EQ(px, Color(ChartColor::FramingGrey, 4, 1));
            else if (row <= 3)
                EXPECT_EQ(px, Color(OctalDigitColor((column >> (3 * (row - 1))) & 7), 4, 1));
            else if (next < count) {
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(px[c], static_cast<std::uint8_t>(values[static_cast<std::size_t>(next * 4 + c)] * 255));
                ++next;
            }
        }
    }
    EXPECT_EQ(next, count);
    // The last column: 10 patches, then fillers 10 %, 40 %, 10 %, 40 %, 10 %.
    const ChartColor fill[] = {ChartColor::Grey10, ChartColor::Grey40, ChartColor::Grey10, ChartColor::Grey40,
                               ChartColor::Grey10};
    // Six columns of 15 use 90 patches, so the last 10 fill rows 4 to 13 of column 6. The fillers
    // start at row 14 and end at 18, just before the closing frame in row 19.
    for (int k = 0; k < 5; ++k) {
        const std::uint8_t* v = set->SlotDeviceValue(6 * rows + 14 + k);
        EXPECT_EQ(Bytes(v, v + 4), Color(fill[k], 4, 1)) << k;
    }
}

TEST(ChartPatchSet, HueAndDistance)
{
    const auto values = Ramp(1, 3);
    auto set = CChartPatchSet::Make(1, false, false, 1, 1, 3, values.data(), 1);
    ASSERT_TRUE(set);
    // The difference goes the short way round the circle, so 350 against 10 is 20, not 340, and
    // 180 is the largest result. Fractions are cut off, as 10.9 against 10 gives 0. Negative
    // angles and angles past a full turn are brought into range first. 1e300 is far beyond what an
    // int can hold and still has to give 0.
    const struct
    {
        double h1, h2;
        int d;
    } hues[] = {{350, 10, 20}, {10.9, 10, 0}, {10, 350, 20}, {0, 180, 180}, {-90, 90, 180}, {720.5, 0, 0},
                {30, 200, 170}, {1e300, 0, 0}};
    for (const auto& h : hues)
        EXPECT_EQ(set->HueDifference(h.h1, h.h2), h.d) << h.h1 << " " << h.h2;
    const double a[3] = {50, 10, -20}, b[3] = {40, 0, 0};
    // This is not the plain Euclidean distance: the squares of the a and b differences, 100 and
    // 400, count for a tenth, while the lightness square of 100 counts in full. The result is
    // sqrt(150), about 12.2, instead of sqrt(600). Thresholds for separators have to be read on
    // this scale.
    EXPECT_DOUBLE_EQ(set->LabDistance(a, b), std::sqrt(100 + 10 + 40));
    double lch[3];
    set->LabToLch(a, lch);
    EXPECT_DOUBLE_EQ(lch[0], 50);
    EXPECT_DOUBLE_EQ(lch[1], std::sqrt(500.0));
    // The angle of (10, -20) is about -63.4 degrees; negative hues are moved up by 360, to about
    // 296.6 here.
    EXPECT_NEAR(lch[2], 360 - 63.43494882, 1e-6);
}

// Device values to 8-bit Lab by a fixed rule, so separator choices can be
// worked out by hand: L from the mean "lightness", a and b from the first
// three channels.
class FakeLab final : public CmsSingleInterface<ICmsTranslator, IID_ICmsTranslator>
{
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT TranslateBitmap(EngineBitmapDesc source, std::uint32_t sourceBytes, const void* sourceBits,
                            EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                            std::int32_t hint) override
    {
        // Counted before the checks, so a refused call shows up too. DeviceToLabFormats depends on
        // this to tell that the engine was not called at all.
        ++calls;
        lastFormat = source.format;
        if (source.width < 1 || source.height != 1 || source.stride % source.width != 0)
            return E_INVALIDARG;
        // Bytes per pixel come from the stride, not from the format code. This makes rows without
        // padding a requirement, and with one byte per channel n is also the channel count.
        const int n = source.stride / source.width;
        if (target.format != 0x2108 || hint != 100 || sourceBytes != static_cast<std::uint32_t>(source.stride) ||
            targetBytes != static_cast<std::uint32_t>(3 * source.width) || target.width != source.width)
            return E_INVALIDARG;
        for (int x = 0; x < source.width; ++x) {
            const auto* p = static_cast<const std::uint8_t*>(sourceBits) + x * n;
            auto* o = static_cast<std::uint8_t*>(targetBits) + 3 * x;
            if (n == 3) { // RGB
                o[0] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
                // The halved difference lies between -127 and 127, so adding the neutral 128 stays
                // within a byte. Pure red (255, 0, 0) gives a = 255 and, with equal green and
                // blue, b = 128.
                o[1] = static_cast<std::uint8_t>(128 + (p[0] - p[1]) / 2);
                o[2] = static_cast<std::uint8_t>(128 + (p[1] - p[2]) / 2);
            } else { // inks darken
                int sum = 0;
                for (int c = 0; c < n; ++c)
                    sum += p[c];
                // The ink sum is capped so that heavy coverage ends at lightness 0 instead of
                // wrapping round to a light value.
                o[0] = static_cast<std::uint8_t>(255 - std::min(255, sum));
                o[1] = static_cast<std::uint8_t>(128 + (p[1] - p[0]) / 2);
                o[2] = static_cast<std::uint8_t>(128 + (p[2] - p[1]) / 2);
            }
        }
        return S_OK;
    }
    HRESULT GetColorSpaces(std::uint32_t*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT TranslateColors(const ColorValue*, std::int32_t, ColorValue*, std::int32_t) override { return E_NOTIMPL; }
    int calls = 0;
    int lastFormat = 0;
};

TEST(ChartPatchSet, DeviceToLabFormats)
{
    CmsPtr<FakeLab> engine = CmsPtr<FakeLab>::Adopt(new FakeLab);
    const struct
    {
        int channels, format;
    } formats[] = {{3, 0x2101}, {4, 0x0802}, {5, 0x2211}, {6, 0x2312}, {7, 0x2413}, {8, 0x2514}};
    // Eight values are enough for the widest set; the narrower ones use the first of them.
    const auto values = Ramp(1, 8);
    for (const auto& f : formats) {
        auto set = CChartPatchSet::Make(2, false, false, 1, 1, f.channels, values.data(), 1);
        ASSERT_TRUE(set);
        // The high bytes are 255 and 0, while the low byte 0x80 of the second word must be
        // dropped, not rounded up. The engine is expected to see one byte per channel even though
        // the set is 16 bits wide.
        const std::uint16_t px[8] = {0xff00, 0x0080, 0, 0, 0, 0, 0, 0};
        double lab[3];
        ASSERT_TRUE(set->DeviceToLab(2, f.channels, reinterpret_cast<const std::uint8_t*>(px), engine.Get(), lab));
        EXPECT_EQ(engine->lastFormat, f.format);
        if (f.channels == 3) {
            EXPECT_DOUBLE_EQ(lab[0], 85 * 100.0 / 255); // high bytes 255, 0, 0
            EXPECT_DOUBLE_EQ(lab[1], 127);
        }
    }
    auto two = CChartPatchSet::Make(1, false, false, 1, 1, 2, values.data(), 1);
    const std::uint8_t px[2] = {};
    double lab[3];
    const int before = engine->calls;
    // Two channels have no format to pass on, so the call must fail before it reaches the engine.
    EXPECT_FALSE(two->DeviceToLab(1, 2, px, engine.Get(), lab));
    EXPECT_EQ(engine->calls, before);
}

TEST(ChartPatchSet, Separators)
{
    CmsPtr<FakeLab> engine = CmsPtr<FakeLab>::Adopt(new FakeLab);
    // One column of CMYK patches: light, dark, dark, light.
    const std::vector<double> values = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.9, 0.05, 0, 0, 0};
    auto set = CChartPatchSet::Make(1, false, false, 4, 2, 4, values.data(), 4);
    ASSERT_TRUE(set);
    Bytes px(4);
    EXPECT_FALSE(set->GetSeparatorValue(0, 0, 0, px.data()));
    EXPECT_EQ(px, Color(ChartColor::White, 4, 1));
    EXPECT_FALSE(set->BuildSeparators(engine.Get(), 1)); // no device values yet
    ASSERT_TRUE(set->BuildDeviceValues(false));
    EXPECT_FALSE(set->BuildSeparators(engine.Get(), 3));
    EXPECT_FALSE(set->BuildSeparators(nullptr, 1));

    ASSERT_TRUE(set->BuildSeparators(engine.Get(), 1));
    EXPECT_EQ(set->GetSeparatorCount(), 4);
    // Paper white below paper white is too close to white (g < 10): black;
    // below a dark patch white stands out.
    const ChartColor contrast[] = {ChartColor::Black, ChartColor::White, ChartColor::White, ChartColor::Black};
    for (int row = 0; row < 4; ++row) {
        ASSERT_TRUE(set->GetSeparatorValue(0, row, 0, px.data()));
        EXPECT_EQ(px, Color(contrast[row], 4, 1)) << row;
    }
    // Positions without a slot: black within the separators' run, white past it.
    ASSERT_TRUE(set->GetSeparatorValue(0, 0, 1, px.data()));
    EXPECT_EQ(px, Color(ChartColor::White, 4, 1));

    // With the limits at zero both white and black qualify everywhere, so white in all rows shows
    // that it is tried before black. The separators are built again because the limits are changed
    // after the first build.
    set->SetWhiteMinDeltaE(0);
    set->SetBlackMinDeltaE(0);
    set->SetMinHueAngle(0);
    ASSERT_TRUE(set->BuildSeparators(engine.Get(), 2));
    for (int row = 0; row < 4; ++row) {
        ASSERT_TRUE(set->GetSeparatorValue(0, row, 0, px.data()));
        EXPECT_EQ(px, Color(ChartColor::White, 4, 1)) << row;
    }
    // Nothing far enough from white or black: the first hue apart from both.
    set->SetWhiteMinDeltaE(1000);
    set->SetBlackMinDeltaE(1000);
    set->SetMinHueAngle(30);
    const double* red = set->GetReferenceLab(2);
    Bytes chosen(4);
    set->ChooseSeparator(red, red, chosen.data());
    EXPECT_NE(chosen, Color(ChartColor::Red, 4, 1)); // red is too close to itself
    // Hue differences end at 180, so no colour can reach 400 and the choice falls back to red,
    // even though red is the colour on both sides.
    set->SetMinHueAngle(400);
    set->ChooseSeparator(red, red, chosen.data());
    EXPECT_EQ(chosen, Color(ChartColor::Red, 4, 1)); // none qualifies
}

TEST(ChartPatchSet, SeparatorPositionsBeyondTheSlots)
{
    CmsPtr<FakeLab> engine = CmsPtr<FakeLab>::Adopt(new FakeLab);
    const auto values = Ramp(5, 3);
    // Five patches fill column 0 and the first row of column 1, which leaves three positions on
    // the page without a slot.
    auto set = CChartPatchSet::Make(1, false, false, 4, 2, 3, values.data(), 5);
    ASSERT_TRUE(set->BuildDeviceValues(false));
    ASSERT_TRUE(set->BuildSeparators(engine.Get(), 1));
    Bytes px(3);
    // (page 0, row 3, column 1) is position 7, past the 5 separators: white.
    ASSERT_TRUE(set->GetSeparatorValue(0, 3, 1, px.data()));
    EXPECT_EQ(px, Color(ChartColor::White, 3, 1));
}

} // namespace
