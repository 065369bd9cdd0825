#pragma once
// The files of a display evaluation, without any window: swatch sets (one
// Lab colour per line), the report of a run, the default swatch set a
// fresh preference folder gets, and turning one instrument reading into the
// Lab the evaluation compares.

#include "display/format/CelbEntry.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

using EvalLab = std::array<double, 3>;

inline constexpr char kDefaultSwatchSetName[] = "Default Swatch Set.txt";
inline constexpr std::size_t kMaxSwatchLines = 1024;

// The colours of a swatch file: at most maxLines lines, tabs read as blanks,
// each line three numbers (L a b); the first line that is not three finite
// numbers ends the reading. Lines may end in LF, CR, CR LF or CR CR LF
// (TextLineReader). A file that cannot be opened gives none.
std::vector<EvalLab> ReadSwatchFile(const std::filesystem::path& path, std::size_t maxLines = kMaxSwatchLines);

// The reference Lab of every entry that has one, in order, one line each
// ("%10.6f\t%10.6f\t%10.6f", CR LF), saved beside the target and renamed
// into place. False, the old file untouched, when anything fails.
bool WriteSwatchFile(const std::filesystem::path& path, const celbEntryList& entries);

// One line per entry with a reference and a measurement, in order: format
// (UTF-8, printf) takes the reference L a b, measured L a b and the
// difference, and with withRgb the reference's display R, G, B after them.
// Saved like a swatch file.
bool WriteEvalReport(const std::filesystem::path& path, const celbEntryList& entries, const std::string& format,
                     bool withRgb);

// The colours of our default swatch set: a grey scale and moderate colours
// around the hue circle that an ordinary monitor shows, and a few strong
// ones that it may not.
std::vector<EvalLab> DefaultSwatchColors();
// Writes the default swatch set as folder/name unless a file of that name
// is there already (the user's own is never replaced). True when the file
// is there afterwards.
bool ProvideDefaultSwatchSet(const std::filesystem::path& folder, const char* name = kDefaultSwatchSetName);

// Lab (D50) of a reading (Y, x, y) relative to the run's white luminance
// whiteY, through the 3 x 3 chromatic adaptation matrix (row major). False
// when the white is not above 0 or the result is not finite.
bool EvalReadingToLab(double Y, double x, double y, double whiteY, const double* adaptation9, double* lab);

// Average difference over the entries with a reference and a measurement
// (0 when none), and their number.
double AverageEvalDeltaE(const celbEntryList& entries, int* count);
