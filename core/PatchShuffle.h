#pragma once
// The fixed patch permutation of scrambled printer targets. It depends only
// on the patch count, so a target printed once can be unscrambled at any
// later time, by any build.

#include <cstdint>

// A double in [0, 1). A negative seed (or the first call) restarts the
// generator and sets the seed to 1.
double UniformRandom(std::int32_t* seed);
// An integer in 0..count-1.
int RandomIndex(int count, std::int32_t* seed);
// Permutes count indices in place.
void ShufflePatches(std::int32_t* indices, int count);
// Moves record i (step doubles) to position perm[i].
void ScramblePatchValues(double* values, int count, int step);
// The inverse: record j receives the record at position perm[j].
void UnscramblePatchValues(double* values, int count, int step);
