/*
 * Pins down the small helpers and the random generators used by the colour code. The helpers are
 * run on short tables of inputs that include ties, wraps, empty text and bad arguments, mostly
 * with exact expected results. Record scrambling is checked as a round trip, and the generators by
 * restarting them from the same seed. The parsers work on a shared string that they consume, so
 * within a test the order of the calls matters.
 */
#include "viewer/colour/LibraryHelpers.h"
#include "viewer/colour/NumericStatus.h"
#include "viewer/colour/PortableRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

TEST(LibraryHelpers, HueAngleDifference)
{
    struct Case { double a, b, d; };
    // The result is the first angle minus the second, wrapped into -180..180: 10 - 350 = -340
    // becomes 20. Opposite hues keep the sign of the plain difference, so both 180 and -180 occur.
    const Case cases[] = {{10, 350, 20}, {350, 10, -20}, {180, 0, 180}, {0, 180, -180},
                          {90, 45, 45},  {0, 0, 0},     {359, 0, -1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(HueAngleDifference(c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST(LibraryHelpers, RoundHalfUp)
{
    struct Case { double x, r; };
    // The results are those of adding 0.5 and cutting off the fraction: -1.5 gives -1, and -2.7
    // becomes -2.2 and then -2. The value 1e300 fits no integer type, so the helper cannot go
    // through one.
    const Case cases[] = {{2.5, 3}, {-1.5, -1}, {2.49, 2}, {-2.7, -2}, {0, 0}, {7, 7}, {1e300, 1e300}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfUp(c.x), c.r) << c.x;
}

TEST(LibraryHelpers, DateToFractionalYear)
{
    double y = 0;
    // The text is read as year, month and day with two digits each, the year counted from 1900.
    // January 1 is day 1, not day 0.
    ASSERT_EQ(DateToFractionalYear("990101", y), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(y, 1999 + 1.0 / 365);
    ASSERT_EQ(DateToFractionalYear("960301", y), NumericStatus::Ok);  // leap year
    // March 1 is day 61 of a leap year, and the divisor changes to 366 along with February.
    EXPECT_DOUBLE_EQ(y, 1996 + (31 + 29 + 1) / 366.0);
    // The leap-year February must not stick for later dates.
    ASSERT_EQ(DateToFractionalYear("970301", y), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(y, 1997 + (31 + 28 + 1) / 365.0);
    // Text after the sixth character is ignored. The last day of a year gives a full fraction, so
    // this date equals 1997 exactly.
    ASSERT_EQ(DateToFractionalYear("961231xyz", y), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(y, 1996 + 366 / 366.0);
    const double before = y;
    // Too short, a letter, month 13, day 0, empty and null. The cast is needed because a bare
    // nullptr has a type of its own and the list could not settle on one element type.
    for (const char* bad : {"9901", "99a101", "991301", "990001", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(DateToFractionalYear(bad, y), NumericStatus::BadParameter);
    EXPECT_EQ(y, before);
}

TEST(LibraryHelpers, FieldsAreBlankSeparated)
{
    std::string field;
    int pos = 0;
    const char* line = "ab  c\td e";
    NextField(line, field, pos);
    EXPECT_EQ(field, "ab");
    // The position moves past the field and all blanks behind it, from 0 over "ab" and two blanks
    // to 4, the start of the next field.
    EXPECT_EQ(pos, 4);
    NextField(line, field, pos);
    EXPECT_EQ(field, "c\td");  // a tab belongs to the field
    NextField(line, field, pos);
    EXPECT_EQ(field, "e");
    NextField(line, field, pos);
    EXPECT_EQ(field, "");

    EXPECT_STREQ(SkipFields("1 2 3", 2), "3");
    // Skipping exactly as many fields as there are leaves the empty end of the text; asking for
    // one more returns null. A caller has to tell the two apart.
    EXPECT_STREQ(SkipFields("1 2 3", 3), "");
    EXPECT_EQ(SkipFields("1 2 3", 4), nullptr);
    EXPECT_STREQ(SkipFields("1 2 3", 0), "1 2 3");
}

TEST(LibraryHelpers, ParseFields)
{
    std::string line = "1 2 3 4";
    int iv[2] = {0, 0};
    // The arguments are the number of fields to skip and the number to read. What was skipped and
    // read is removed from the line, so "4" remains.
    EXPECT_EQ(ParseIntFields(line, 1, 2, iv), NumericStatus::Ok);
    EXPECT_EQ(iv[0], 2);
    EXPECT_EQ(iv[1], 3);
    EXPECT_EQ(line, "4");

    line = "x 1.5 -2e3";
    double dv[2] = {0, 0};
    EXPECT_EQ(ParseDoubleFields(line, 1, 2, dv), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(dv[0], 1.5);
    EXPECT_DOUBLE_EQ(dv[1], -2000);
    EXPECT_EQ(line, "");

    line = "7 8";
    long lv[3] = {0, 0, 0};
    EXPECT_EQ(ParseLongFields(line, 0, 3, lv), NumericStatus::MissingData);  // third field empty
    // The line is used up on failure too, so it cannot be parsed again after an error.
    EXPECT_EQ(line, "");

    line = "1 2";
    EXPECT_EQ(ParseIntFields(line, 5, 1, iv), NumericStatus::MissingData);  // skip runs past the end
    EXPECT_EQ(line, "");
    line = "1 abc";
    EXPECT_EQ(ParseIntFields(line, 1, 1, iv), NumericStatus::MissingData);  // not a number
    EXPECT_EQ(line, "");
    line.clear();
    // The marker value shows that a missing field leaves the output as it was.
    iv[0] = 42;
    EXPECT_EQ(ParseIntFields(line, 0, 1, iv), NumericStatus::MissingData);
    EXPECT_EQ(iv[0], 42);
}

TEST(LibraryHelpers, TextTests)
{
    // The exponent sign counts as a letter, so a number in this notation is reported as containing
    // one.
    EXPECT_EQ(ContainsLetter("1e5"), 1);
    EXPECT_EQ(ContainsLetter("1.5 -3"), 0);
    EXPECT_EQ(ContainsLetter("\xc3\xa9"), 0);  // not ASCII
    EXPECT_EQ(StringsDiffer("abc", "abc"), 0);
    EXPECT_EQ(StringsDiffer("abc", "abd"), 1);
    EXPECT_EQ(StringsDiffer("abc", "ab"), 1);
    EXPECT_EQ(StringsDiffer("", ""), 0);
}

TEST(LibraryHelpers, ScrambleThenUnscrambleRestores)
{
    struct Record { int id; double v; };
    // Zero and one record have nothing to exchange, but must still succeed.
    for (int count : {0, 1, 2, 17, 500}) {
        std::vector<Record> data;
        data.resize(std::size_t(count));
        for (int i = 0; i < count; ++i)
            data[std::size_t(i)] = {i, i * 0.5};
        std::vector<Record> a = data;
        ASSERT_EQ(ScrambleRecords(a.data(), count, sizeof(Record)), NumericStatus::Ok);
        std::vector<Record> b = data;
        ASSERT_EQ(ScrambleRecords(b.data(), count, sizeof(Record)), NumericStatus::Ok);
        // One count always gives the same permutation, and it is one.
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(a[std::size_t(i)].id, b[std::size_t(i)].id);
            ids.push_back(a[std::size_t(i)].id);
        }
        // After sorting, the ids must be 0 to count - 1, so no record was lost or doubled.
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(ids[std::size_t(i)], i);
        // With one record nothing can move and with two the order may happen to stay, so movement
        // is asked for only from 17 up: there at least 9 records must have left their place.
        if (count >= 17) {
            int moved = 0;
            for (int i = 0; i < count; ++i)
                moved += a[std::size_t(i)].id != i;
            EXPECT_GT(moved, count / 2);
        }
        // Only the count and the record size are passed, so the permutation has to be rebuilt from
        // them.
        ASSERT_EQ(UnscrambleRecords(a.data(), count, sizeof(Record)), NumericStatus::Ok);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(a[std::size_t(i)].id, i);
    }
    EXPECT_EQ(ScrambleRecords(nullptr, 3, 4), NumericStatus::BadParameter);
    int x = 0;
    // The pointer is valid here, so the refusal comes from the negative count alone.
    EXPECT_EQ(ScrambleRecords(&x, -1, 4), NumericStatus::BadParameter);
}

TEST(PortableRandom, DeviatesAreUniformAndReproducible)
{
    // A negative state starts a new sequence. The generator then leaves 1 in the variable, so it
    // has to be set to -7 again before the sequence can be repeated.
    int state = -7;
    std::vector<double> first;
    for (int i = 0; i < 2000; ++i)
        first.push_back(UniformRandom(state));
    EXPECT_EQ(state, 1);
    double sum = 0;
    int buckets[10] = {};
    for (double v : first) {
        ASSERT_GT(v, 0.0);
        ASSERT_LT(v, 1.0);
        sum += v;
        // The bounds asserted above keep the index within 0..9. About 200 of the 2000 values are
        // expected in each bucket.
        ++buckets[int(v * 10)];
    }
    EXPECT_NEAR(sum / 2000, 0.5, 0.03);
    for (int b : buckets)
        EXPECT_GT(b, 120);
    state = -7;
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(UniformRandom(state), first[std::size_t(i)]);

    // The own-state generator is independent of the shared one.
    int s1 = -3;
    const double a = RandomUniformWithState(s1);
    // Draws from the other generator between two runs from seed -3. If the two shared any state,
    // the second run would start differently.
    int s2 = -99;
    UniformRandom(s2);
    int s3 = -3;
    EXPECT_EQ(RandomUniformWithState(s3), a);
}

TEST(PortableRandom, RandomIntStaysInRange)
{
    int state = -11;
    for (int i = 0; i < 1000; ++i) {
        const int v = RandomIntWithState(5, 15, state);
        // The lower limit can be returned, the upper one cannot: 5 to 14 here.
        ASSERT_GE(v, 5);
        ASSERT_LT(v, 15);
        const int w = RandomInt(-3, 3);
        ASSERT_GE(w, -3);
        ASSERT_LT(w, 3);
    }
    std::vector<int> perm(50);
    std::iota(perm.begin(), perm.end(), 0);
    std::vector<int> again = perm;
    // Two equal arrays are shuffled one after the other and must end up the same, so the order may
    // not depend on earlier calls.
    ShufflePatches(perm.data(), 50);
    ShufflePatches(again.data(), 50);
    EXPECT_EQ(perm, again);
}
