#pragma once
// Custom tone-response point files: one "input, output" pair of levels per
// line (both 0..1, a comma straight after the first number), at most 100
// points, from (0, 0) to (1, 1). Lines that are empty or start with "#" are
// skipped; the first line that does not give two numbers ends the list.
// Lines may end in LF, CR or CR LF (TextLineReader).

#include <filesystem>
#include <vector>

struct vdGammaPoint
{
    double input = 0;
    double output = 0;
};

inline constexpr int kMaxGammaPoints = 100;

// 1 when the file is valid; the list (emptied first, left empty when the
// file is invalid) receives the points. Without a list only validity is
// checked.
int ReadGammaPointFile(const std::filesystem::path& path, std::vector<vdGammaPoint>* points);
