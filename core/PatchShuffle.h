#pragma once
// The fixed patch permutation of scrambled printer targets. It depends only
// on the patch count, so a target printed once can be unscrambled at any
// later time, by any build.

#include <cstdint>

// The portable generator: three linear congruential generators behind a
// 97-entry shuffle table. A negative seed (or the first draw from a state)
// refills the table and sets the seed to 1.
struct PortableRandomState
{
    std::int32_t stateA = 0, stateB = 0, stateC = 0;
    double table[97] = {};
    bool filled = false;
};
// A double in [0, 1) from a caller-owned generator state.
double PortableRandomNext(PortableRandomState& generator, std::int32_t* seed);

// A double in [0, 1) from the process-wide generator.
double UniformRandom(std::int32_t* seed);
// An integer in 0..count-1.
int RandomIndex(int count, std::int32_t* seed);
// Permutes count indices in place; the permutation depends only on count.
void ShufflePatches(std::int32_t* indices, int count);
// Moves record i (step doubles) to position perm[i].
void ScramblePatchValues(double* values, int count, int step);
// The inverse: record j receives the record at position perm[j].
void UnscramblePatchValues(double* values, int count, int step);
