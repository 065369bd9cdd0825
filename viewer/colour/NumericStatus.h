#pragma once
// Status codes shared by the numeric and geometry routines of the viewer.

namespace NumericStatus {
constexpr int Ok = 0;
constexpr int NotConverged = 1;
constexpr int NoMemory = 2;
constexpr int BadParameter = 20;
constexpr int MissingData = 21;
constexpr int Singular = 70; // also: not square
} // namespace NumericStatus
