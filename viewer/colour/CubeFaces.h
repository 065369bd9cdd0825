#pragma once
// The two-dimensional faces of the n-channel unit device cube: two channels
// free, every other channel at 0 or 1. A face record is four corners of n
// doubles: the base b (the channels held at 1), b + e_q, b + e_p and
// b + e_p + e_q, with p < q the free channels. Channel i is bit i of a mask
// (n up to 31); flag arrays hold n ints, 0 or 1.

#include <cstdint>
#include <memory>

std::uint32_t FlagsToMask(int n, const int* flags);
void MaskToFlags(int n, std::uint32_t mask, int* flags);
int CountBits(int n, std::uint32_t mask);
// Next set of held channels: by size, then by increasing mask; done after
// the sets of size n - 2.
void NextFixedSet(int n, int* flags, bool& done);
// Moves the single set flag of m flags one place down (none set: the last).
void ShiftSingleFlag(int m, int* flags, bool& done);
// The higher free channel, from the highest free channel down to the second
// lowest.
void NextFirstAxis(int n, const int* fixed, int* first, bool& done);
// The lower free channel, over the free channels below `first`, highest first.
void NextSecondAxis(int n, const int* fixed, const int* first, int* second, bool& done);

// Every face of the n-cube, faces * 4 * n doubles owned by the caller. When
// the records cannot be allocated (or would exceed 2^31 - 1 doubles) the
// array is null and count still holds the number of faces.
void EnumerateCubeFaces(int n, std::unique_ptr<double[]>& records, std::int64_t& count);
