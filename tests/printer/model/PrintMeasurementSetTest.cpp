#include "printer/model/PrintMeasurementSet.h"
#include "patchread/reading/ReadingState.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Kind = CPrintMeasurementSet::Kind;

TEST(PrintMeasurementSet, HoldsOneCopyPerTargetAndTellsAnEqualStore)
{
    CPrintMeasurementSet set;
    const double lab[] = {50, 1, 2, 60, -3, 4};
    EXPECT_FALSE(set.Store(Kind::Linear, lab, 2));
    EXPECT_EQ(set.Count(Kind::Linear), 2);
    EXPECT_TRUE(set.Empty(Kind::Color));
    EXPECT_EQ(std::vector<double>(set.Readings(Kind::Linear).begin(), set.Readings(Kind::Linear).end()),
              std::vector<double>(lab, lab + 6));
    EXPECT_NE(set.Readings(Kind::Linear).data(), lab); // a copy of its own
    EXPECT_TRUE(set.Store(Kind::Linear, lab, 2));
    EXPECT_FALSE(set.Store(Kind::Linear, lab, 1));
    // Nothing stored is never equal to nothing held (the colour target is made again).
    set.Clear(Kind::Linear);
    EXPECT_FALSE(set.Store(Kind::Linear, nullptr, 0));
    EXPECT_FALSE(set.Store(Kind::Linear, lab, -1));
    EXPECT_TRUE(set.Empty(Kind::Linear));
}

TEST(PrintMeasurementSet, AHandOverHoldsForItsTargetUntilTheReadingsChange)
{
    CPrintMeasurementSet set;
    const double lab[] = {50, 1, 2};
    const double other[] = {51, 1, 2};
    set.Store(Kind::Color, lab, 1);
    const std::uint64_t first = CPrintMeasurementSet::NextTargetGeneration();
    const std::uint64_t second = CPrintMeasurementSet::NextTargetGeneration();
    EXPECT_NE(first, second);
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, first));
    set.MarkHandedOver(Kind::Color, first);
    EXPECT_TRUE(set.IsHandedOver(Kind::Color, first));
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, second)); // another target
    EXPECT_FALSE(set.IsHandedOver(Kind::Linear, first));
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, 0));       // no target at all
    set.Store(Kind::Color, lab, 1);                       // the same readings
    EXPECT_TRUE(set.IsHandedOver(Kind::Color, first));
    set.Store(Kind::Color, other, 1);
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, first));
    set.MarkHandedOver(Kind::Color, first);
    set.ForgetHandOver(Kind::Color);
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, first));
}

TEST(PrintMeasurementSet, TheMeasuringSideStoresIntoTheInProgressBufferThePagesLookAt)
{
    CPrintMeasurementSet set;
    ASSERT_TRUE(set.InProgress(Kind::Linear));
    EXPECT_NE(set.InProgress(Kind::Linear), set.InProgress(Kind::Color));
    // The reading side takes the document's buffer: no copy of its own.
    CReadingState state;
    state.UseBuffer(set.InProgress(Kind::Color));
    constexpr int kPatches = 400;
    state.AllocateValues(kPatches);
    EXPECT_EQ(set.InProgress(Kind::Color)->Count(), kPatches);

    // A reader stores while the page looks at the values: every look sees
    // whole triples, either unread or the reading.
    std::thread reader([&] {
        for (int p = 0; p < kPatches; ++p) {
            const double lab[3] = {static_cast<double>(p % 100), 1.0, -1.0};
            state.StoreReading(p, lab);
        }
    });
    const CReadingBuffer& shown = *set.InProgress(Kind::Color);
    while (state.m_lastValidPatch.load() < kPatches - 1) {
        const std::vector<double> view = shown.Copy(0, kPatches);
        ASSERT_EQ(view.size(), 3u * kPatches);
        for (int p = 0; p < kPatches; ++p) {
            const double* t = &view[static_cast<std::size_t>(p) * 3];
            const bool unread = t[0] == CReadingBuffer::kUnread && t[1] == CReadingBuffer::kUnread;
            ASSERT_TRUE(unread || (t[0] == p % 100 && t[1] == 1.0 && t[2] == -1.0)) << p;
        }
    }
    reader.join();

    // Leaving the page stores the finished readings; a copy of the document
    // keeps them but reads into buffers of its own.
    const std::vector<double> done = shown.Copy(0, kPatches);
    set.Store(Kind::Color, done.data(), kPatches);
    const CPrintMeasurementSet copy = set;
    EXPECT_EQ(copy.Count(Kind::Color), kPatches);
    EXPECT_NE(copy.InProgress(Kind::Color), set.InProgress(Kind::Color));
    EXPECT_EQ(copy.InProgress(Kind::Color)->Count(), 0);
    EXPECT_EQ(std::vector<double>(copy.Readings(Kind::Color).begin(), copy.Readings(Kind::Color).end()), done);
}

// Leaving a reading page commits: the buffer the page read into becomes the
// finished readings as it is, the next reading starts in a fresh buffer,
// and the commit tells equal readings from changed ones as a store does.
TEST(PrintMeasurementSet, ACommitTakesTheReadBufferItselfAsTheFinishedReadings)
{
    CPrintMeasurementSet set;
    const double first[] = {50, 1, 2, 60, -3, 4, 70, 5, -6};
    auto read = [&](const std::shared_ptr<CReadingBuffer>& buffer, const double* lab, int count) {
        CReadingState state;
        state.UseBuffer(buffer);
        state.AllocateValues(4); // one patch more than is read
        for (int p = 0; p < count; ++p)
            state.StoreReading(p, lab + 3 * p);
    };
    const std::shared_ptr<CReadingBuffer> page = set.StartReading(Kind::Color);
    EXPECT_EQ(page, set.InProgress(Kind::Color));
    read(page, first, 3);
    EXPECT_FALSE(set.Commit(Kind::Color, *page, 3));
    ASSERT_EQ(set.Count(Kind::Color), 3);
    EXPECT_EQ(set.Readings(Kind::Color).data(), page->Values()); // no copy
    EXPECT_EQ(std::vector<double>(set.Readings(Kind::Color).begin(), set.Readings(Kind::Color).end()),
              std::vector<double>(first, first + 9));
    set.MarkHandedOver(Kind::Color, 7);

    // The next page reads into a fresh buffer; the finished readings stay
    // as they are until it is committed, and equal readings keep the hand-over.
    const std::shared_ptr<CReadingBuffer> again = set.StartReading(Kind::Color);
    EXPECT_NE(again, page);
    EXPECT_EQ(set.StartReading(Kind::Color), again); // nothing committed in between
    read(again, first, 3);
    EXPECT_EQ(set.Readings(Kind::Color).data(), page->Values());
    EXPECT_TRUE(set.Commit(Kind::Color, *again, 3));
    EXPECT_TRUE(set.IsHandedOver(Kind::Color, 7));
    EXPECT_EQ(set.Readings(Kind::Color).data(), again->Values());

    // Committed twice from the same buffer (a session saved from the page):
    // unchanged it stays handed over, a reading stored since is told.
    EXPECT_TRUE(set.Commit(Kind::Color, *again, 3));
    EXPECT_TRUE(set.IsHandedOver(Kind::Color, 7));
    const double changed[] = {61, -3, 4};
    again->Store(1, changed);
    EXPECT_FALSE(set.Commit(Kind::Color, *again, 3));
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, 7));
    EXPECT_EQ(set.Readings(Kind::Color)[3], 61);
    // A longer commit of the same buffer is a change too; the count never
    // runs past the buffer.
    set.MarkHandedOver(Kind::Color, 7);
    EXPECT_FALSE(set.Commit(Kind::Color, *again, 40));
    EXPECT_EQ(set.Count(Kind::Color), 4);

    // A buffer that is not the set's own is copied; nothing read empties the set.
    CReadingBuffer foreign;
    foreign.Allocate(2);
    foreign.Store(0, first);
    foreign.Store(1, first + 3);
    EXPECT_FALSE(set.Commit(Kind::Color, foreign, 2));
    EXPECT_NE(set.Readings(Kind::Color).data(), foreign.Values());
    EXPECT_EQ(std::vector<double>(set.Readings(Kind::Color).begin(), set.Readings(Kind::Color).end()),
              std::vector<double>(first, first + 6));
    const std::shared_ptr<CReadingBuffer> next = set.StartReading(Kind::Color);
    EXPECT_FALSE(set.Commit(Kind::Color, *next, 0));
    EXPECT_TRUE(set.Empty(Kind::Color));
    EXPECT_TRUE(set.Empty(Kind::Linear));
}
