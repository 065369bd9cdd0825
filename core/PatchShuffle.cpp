/*
 * Produces a repeatable pseudo-random permutation and applies it, or its inverse, to records of
 * doubles. ShufflePatches restarts the process-wide generator from a fixed seed, so equal counts
 * give equal permutations, and the scramble pair relies on that to undo each other. Draws from the
 * shared generator go through one mutex; PortableRandomNext itself takes no lock and leaves that
 * to the owner of the state.
 */
#include "core/PatchShuffle.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Same value in every build and every program: printed targets depend on it.
constexpr std::int32_t kShuffleSeed = -1234;

// Shuffles refill this same state, so later UniformRandom draws with a non-negative seed continue
// from where the last shuffle stopped.
PortableRandomState g_generator;
std::mutex g_generatorMutex; // the process-wide generator's state

constexpr double kScaleA = 1.0 / 259200.0;
constexpr double kScaleB = 1.0 / 134456.0;

void PrintDiagnostic(const char* text) { std::printf("WORKOVER ---- %s\n", text); }

// On success the caller owns perm and frees it with delete[].
bool MakePermutation(std::int32_t*& perm, int count)
{
    perm = new (std::nothrow) std::int32_t[count];
    if (!perm)
        return false;
    for (int i = 0; i < count; ++i)
        perm[i] = i;
    ShufflePatches(perm, count);
    return true;
}

} // namespace

double PortableRandomNext(PortableRandomState& g, std::int32_t* seed)
{
    if (*seed < 0 || !g.filled) {
        g.filled = true;
        // For seed -1234 stateA starts at 54773 + 1234 = 56007; the next step gives 55160, which
        // also becomes stateB. The order of these steps fixes the whole sequence, so it must not
        // change.
        g.stateA = (54773 - *seed) % 259200;
        g.stateA = (7141 * g.stateA + 54773) % 259200;
        g.stateB = g.stateA % 134456;
        g.stateA = (7141 * g.stateA + 54773) % 259200;
        g.stateC = g.stateA % 243000;
        for (int k = 0; k < 97; ++k) {
            g.stateA = (7141 * g.stateA + 54773) % 259200;
            g.stateB = (8121 * g.stateB + 28411) % 134456;
            g.table[k] = (g.stateB * kScaleB + g.stateA) * kScaleA;
        }
        *seed = 1;
    }
    // The products fit in 32 bits: the largest is 7141 * 259199 + 54773 = 1850994832.
    g.stateA = (7141 * g.stateA + 54773) % 259200;
    g.stateB = (8121 * g.stateB + 28411) % 134456;
    g.stateC = (4561 * g.stateC + 51349) % 243000;
    // stateC picks the slot: 0 gives 0 and 242999 gives 96.
    int j = (97 * g.stateC) / 243000;
    if (j < 0 || j > 96) {
        PrintDiagnostic("Random number error");
        j = j < 0 ? 0 : 96;
    }
    double result = g.table[j];
    // The used slot is refilled at once. stateA supplies the coarse part and stateB a fraction
    // below one step of it, which keeps the value under 1.
    g.table[j] = (g.stateB * kScaleB + g.stateA) * kScaleA;
    return result;
}

double UniformRandom(std::int32_t* seed)
{
    std::lock_guard<std::mutex> lock(g_generatorMutex);
    return PortableRandomNext(g_generator, seed);
}

int RandomIndex(int count, std::int32_t* seed) { return int(UniformRandom(seed) * count); }

void ShufflePatches(std::int32_t* indices, int count)
{
    if (!indices || count <= 0)
        return;
    // Held for the whole shuffle so no other draw interleaves and changes
    // the permutation.
    std::lock_guard<std::mutex> lock(g_generatorMutex);
    // The negative seed forces a refill on the first draw, which sets this local to 1; the
    // remaining draws then continue the sequence.
    std::int32_t seed = kShuffleSeed;
    for (int i = 0; i < count; ++i) {
        // j comes from the full range on every pass. Narrowing it to i and above would change the
        // permutation. The draw calls PortableRandomNext directly because UniformRandom would lock
        // the mutex already held here.
        int j = int(PortableRandomNext(g_generator, &seed) * count);
        std::int32_t t = indices[i];
        indices[i] = indices[j];
        indices[j] = t;
    }
}

void ScramblePatchValues(double* values, int count, int step)
{
    if (!values || count <= 0 || step <= 0)
        return;
    std::int32_t* perm = nullptr;
    double* copy = new (std::nothrow) double[std::size_t(count) * std::size_t(step)];
    if (!copy || !MakePermutation(perm, count)) {
        delete[] copy;
        return;
    }
    // Records are read from the copy, since a move in place would overwrite some not yet moved.
    // With perm = {2, 0, 1}, A B C becomes B C A.
    std::memcpy(copy, values, sizeof(double) * std::size_t(count) * std::size_t(step));
    for (int i = 0; i < count; ++i)
        std::memcpy(values + std::size_t(perm[i]) * step, copy + std::size_t(i) * step, sizeof(double) * step);
    delete[] perm;
    delete[] copy;
}

void UnscramblePatchValues(double* values, int count, int step)
{
    if (!values || count <= 0 || step <= 0)
        return;
    std::int32_t* perm = nullptr;
    double* copy = new (std::nothrow) double[std::size_t(count) * std::size_t(step)];
    if (!copy || !MakePermutation(perm, count)) {
        delete[] copy;
        return;
    }
    std::memcpy(copy, values, sizeof(double) * std::size_t(count) * std::size_t(step));
    // The same perm read the other way: B C A with {2, 0, 1} becomes A B C again.
    for (int j = 0; j < count; ++j)
        std::memcpy(values + std::size_t(j) * step, copy + std::size_t(perm[j]) * step, sizeof(double) * step);
    delete[] perm;
    delete[] copy;
}
