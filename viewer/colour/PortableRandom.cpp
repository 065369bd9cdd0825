/*
 * Draws uniform values from three linear congruential sequences and a 97-entry table. Two
 * sequences build the values, and the third picks which stored one to hand out before its slot is
 * refilled. UniformRandom, RandomIndex and ShufflePatches share one generator under a mutex, so
 * their callers advance the same sequence.
 */
#include "PortableRandom.h"

#include <mutex>

namespace {

constexpr long M1 = 259200, IA1 = 7141, IC1 = 54773;
constexpr long M2 = 134456, IA2 = 8121, IC2 = 28411;
constexpr long M3 = 243000, IA3 = 4561, IC3 = 51349;
constexpr double RM1 = 1.0 / M1;
constexpr double RM2 = 1.0 / M2;

std::mutex g_sharedLock;
PortableRandomState g_shared;

} // namespace

double PortableRandomNext(PortableRandomState& g, int& state)
{
    if (state < 0 || !g.seeded) {
        g.seeded = true;
        g.ix1 = (IC1 - state) % M1;
        if (g.ix1 < 0)
            g.ix1 += M1;
        g.ix1 = (IA1 * g.ix1 + IC1) % M1;
        g.ix2 = g.ix1 % M2;
        g.ix1 = (IA1 * g.ix1 + IC1) % M1;
        g.ix3 = g.ix1 % M3;
        for (int j = 1; j <= 97; ++j) {
            g.ix1 = (IA1 * g.ix1 + IC1) % M1;
            g.ix2 = (IA2 * g.ix2 + IC2) % M2;
            g.r[j] = (g.ix1 + g.ix2 * RM2) * RM1;
        }
        state = 1;
    }
    g.ix1 = (IA1 * g.ix1 + IC1) % M1;
    g.ix2 = (IA2 * g.ix2 + IC2) % M2;
    g.ix3 = (IA3 * g.ix3 + IC3) % M3;
    // ix3 lies in 0 to M3 - 1, so the slot is 1 to 97: 121500 gives 1 + 48 = 49.
    int j = 1 + int((97 * g.ix3) / M3);
    if (j < 1)
        j = 1;
    if (j > 97)
        j = 97;
    const double temp = g.r[j];
    g.r[j] = (g.ix1 + g.ix2 * RM2) * RM1;
    return temp;
}

double UniformRandom(int& state)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    return PortableRandomNext(g_shared, state);
}

int RandomIndex(int count, int& state)
{
    return int(count * UniformRandom(state));
}

void ShufflePatches(int* indexes, int count)
{
    // Held for the whole shuffle so another caller cannot interleave draws
    // and change the permutation.
    std::lock_guard<std::mutex> lock(g_sharedLock);
    // A negative state re-seeds, so a given count produces the same permutation on every call; it
    // also restarts the sequence UniformRandom draws from.
    int state = -1234;
    for (int i = 0; i < count; ++i) {
        int k = int(count * PortableRandomNext(g_shared, state));
        if (k >= count)
            k = count - 1;
        const int t = indexes[i];
        indexes[i] = indexes[k];
        indexes[k] = t;
    }
}
