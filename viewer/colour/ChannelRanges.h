/*
 * Keeps a mode and two tables of number pairs as one value that starts in a fixed default state
 * and is copied and compared as a whole.
 */
#pragma once
// Two tables of per-channel value ranges with a mode, carried by the table
// surface and the curve data sets.

#include <utility>
#include <vector>

struct ChannelRanges
{
    static constexpr int kPairs = 300;
    static constexpr int kModeCap = 50;

    int mode = 2;
    std::vector<std::pair<double, double>> tableA;
    std::vector<std::pair<double, double>> tableB;

    ChannelRanges() { Reset(); }
    ChannelRanges(const ChannelRanges& other) { Assign(other); }
    ChannelRanges& operator=(const ChannelRanges& other)
    {
        Assign(other);
        return *this;
    }

    void Reset()
    {
        mode = 2;
        tableA.assign(kPairs, {0.0, 0.0});
        tableB.assign(kPairs, {0.0, 0.0});
        // The first 12 pairs become 0 to 1 in both tables; the other 288 stay 0 to 0.
        for (int i = 0; i < 12; ++i)
            tableA[std::size_t(i)] = tableB[std::size_t(i)] = {0.0, 1.0};
    }
    void Assign(const ChannelRanges& other)
    {
        if (&other == this)
            return;
        // A copy never carries a mode above the cap: 60 arrives as 50.
        mode = other.mode > kModeCap ? kModeCap : other.mode;
        tableA = other.tableA;
        tableB = other.tableB;
    }
    bool operator==(const ChannelRanges& other) const
    {
        return mode == other.mode && tableA == other.tableA && tableB == other.tableB;
    }
};
