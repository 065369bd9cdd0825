#pragma once
// The viewer's spelling of the portable random generator: the state travels
// by reference. The generator and the fixed patch shuffle are the shared
// ones of the core services, so every program draws the same numbers.

#include "core/PatchShuffle.h"

// Uniform deviate in [0, 1) from the process-wide generator. A negative
// state, or the first call, re-seeds from the state and sets it to 1.
inline double UniformRandom(int& state) { return UniformRandom(&state); }

// count x UniformRandom(state), truncated: 0 .. count - 1.
inline int RandomIndex(int count, int& state) { return RandomIndex(count, &state); }

// The same generator with a caller-owned table.
inline double PortableRandomNext(PortableRandomState& g, int& state) { return PortableRandomNext(g, &state); }
