#pragma once
// The portable random generator and the fixed patch shuffle.

// Uniform deviate in (0, 1) from three linear congruential generators and a
// 97-entry shuffle table shared by the process. A negative state, or the
// first call, re-seeds from the state and sets it to 1.
double UniformRandom(int& state);

// count x UniformRandom(state), truncated: 0 .. count - 1.
int RandomIndex(int count, int& state);

// Shuffles indexes[0 .. count-1] with the fixed seed -1234, so one count
// always gives the same permutation.
void ShufflePatches(int* indexes, int count);

// The same generator with caller-free state of its own (a separate table).
struct PortableRandomState
{
    long ix1 = 0, ix2 = 0, ix3 = 0;
    double r[98] = {};
    bool seeded = false;
};
double PortableRandomNext(PortableRandomState& g, int& state);
