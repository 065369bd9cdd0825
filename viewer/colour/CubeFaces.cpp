/*
 * Lists the square faces of an n-channel cube by stepping three flag arrays: the channels held at
 * 1, the higher free channel q and the lower free channel p. EnumerateCubeFaces nests the steppers
 * in that order and writes four corners per step. NextFirstAxis and NextSecondAxis both reduce to
 * ShiftSingleFlag on a compacted list of candidate channels. An all-zero array means "not
 * started", so the axis arrays must be cleared before each new run.
 */
#include "viewer/colour/CubeFaces.h"

#include <limits>
#include <new>
#include <vector>

namespace {

constexpr int kMaxChannels = 31;

std::uint32_t LowBits(int n)
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

// Writes the single flag of `compact` (positions into `channels`) back as
// channel flags.
void SetSingle(int n, int* flags, const std::vector<int>& channels, const std::vector<int>& compact)
{
    for (int i = 0; i < n; ++i)
        flags[i] = 0;
    for (std::size_t k = 0; k < compact.size(); ++k)
        if (compact[k] != 0)
            flags[channels[k]] = 1;
}

void StepAmong(int n, int* flags, const std::vector<int>& channels, bool& done)
{
    // With candidates {0, 2, 5} and the flag on 5, the compact form 0 0 1 becomes 0 1 0 and the
    // flag lands on 2. When done, flags keeps its old content.
    std::vector<int> compact(channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k)
        compact[k] = flags[channels[k]] != 0 ? 1 : 0;
    ShiftSingleFlag(int(compact.size()), compact.data(), done);
    if (!done)
        SetSingle(n, flags, channels, compact);
}

}  // namespace

std::uint32_t FlagsToMask(int n, const int* flags)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < n && i < 32; ++i)
        if (flags[i] != 0)
            mask |= 1u << i;
    return mask;
}

void MaskToFlags(int n, std::uint32_t mask, int* flags)
{
    for (int i = 0; i < n; ++i)
        flags[i] = i < 32 && (mask >> i) & 1u ? 1 : 0;
}

int CountBits(int n, std::uint32_t mask)
{
    int count = 0;
    // m & (m - 1) drops the lowest set bit, so the loop runs once per set bit.
    for (std::uint32_t m = mask & LowBits(n); m != 0; m &= m - 1)
        ++count;
    return count;
}

void NextFixedSet(int n, int* flags, bool& done)
{
    done = false;
    const std::uint32_t mask = FlagsToMask(n, flags);
    const int bits = CountBits(n, mask);
    // The empty set has no lowest bit and would divide by zero below; it goes straight to size 1.
    if (mask != 0) {
        // Next larger mask with the same number of bits.
        const std::uint32_t low = mask & (~mask + 1u);
        // For mask 0110 low is 2, ripple is 1000 and next is 1001. The sum is 64 bits wide so that
        // a carry out of bit 31 is kept and fails the range test.
        const std::uint64_t ripple = std::uint64_t(mask) + low;
        const std::uint64_t next = ripple | (((mask ^ ripple) >> 2) / low);
        if (next <= LowBits(n)) {
            MaskToFlags(n, std::uint32_t(next), flags);
            return;
        }
    }
    // Two channels must stay free, so for n = 4 the sizes end at 2.
    if (bits + 1 >= n - 1) {
        done = true;
        return;
    }
    MaskToFlags(n, LowBits(bits + 1), flags);
}

void ShiftSingleFlag(int m, int* flags, bool& done)
{
    done = false;
    if (m <= 0) {
        done = true;
        return;
    }
    int k = 0;
    while (k < m && flags[k] == 0)
        ++k;
    if (k == m) {
        flags[m - 1] = 1;
    } else if (k > 0) {
        flags[k] = 0;
        flags[k - 1] = 1;
    } else {
        done = true;
    }
}

void NextFirstAxis(int n, const int* fixed, int* first, bool& done)
{
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
        if (fixed[i] == 0)
            free.push_back(i);
    if (!free.empty())
        free.erase(free.begin());  // the lowest free channel is never q
    StepAmong(n, first, free, done);
}

void NextSecondAxis(int n, const int* fixed, const int* first, int* second, bool& done)
{
    int q = n;
    for (int i = 0; i < n; ++i)
        if (first[i] != 0)
            q = i;
    std::vector<int> below;
    for (int i = 0; i < q; ++i)
        if (fixed[i] == 0)
            below.push_back(i);
    StepAmong(n, second, below, done);
}

void EnumerateCubeFaces(int n, std::unique_ptr<double[]>& records, std::int64_t& count)
{
    records.reset();
    count = 0;
    if (n < 2 || n > kMaxChannels)
        return;
    // C(n, 2) * 2^(n - 2): what the enumeration below visits.
    count = std::int64_t(n) * (n - 1) / 2 * (std::int64_t(1) << (n - 2));
    // For n = 3 this is 6 faces of 12 doubles, 72 in all. From n = 20 on the total passes the
    // limit and only count is returned.
    const std::int64_t doubles = count * 4 * n;
    if (doubles > std::numeric_limits<std::int32_t>::max())
        return;
    std::unique_ptr<double[]> out(new (std::nothrow) double[std::size_t(doubles)]);
    if (!out)
        return;
    std::vector<int> fixed(std::size_t(n), 0);
    std::vector<int> first = fixed, second = fixed;
    double* record = out.get();
    double* const end = out.get() + doubles;
    bool setsDone = false;
    while (!setsDone) {
        std::fill(first.begin(), first.end(), 0);
        for (bool qDone = false;;) {
            NextFirstAxis(n, fixed.data(), first.data(), qDone);
            if (qDone)
                break;
            std::fill(second.begin(), second.end(), 0);
            for (bool pDone = false;;) {
                NextSecondAxis(n, fixed.data(), first.data(), second.data(), pDone);
                if (pDone || record == end)
                    break;
                for (int i = 0; i < n; ++i) {
                    // The three arrays never flag the same channel, so OR acts as addition here.
                    record[i] = fixed[std::size_t(i)];
                    record[n + i] = fixed[std::size_t(i)] | first[std::size_t(i)];
                    record[2 * n + i] = fixed[std::size_t(i)] | second[std::size_t(i)];
                    record[3 * n + i] = fixed[std::size_t(i)] | first[std::size_t(i)] | second[std::size_t(i)];
                }
                record += 4 * n;
            }
        }
        NextFixedSet(n, fixed.data(), setsDone);
    }
    records = std::move(out);
}
