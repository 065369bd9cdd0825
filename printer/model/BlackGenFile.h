#pragma once
// Black-generation files (*.bgd): a named set of the ink page's black
// generation and ink-limit settings, with the perceptual contrast and
// saturation, as tagged text (core/SessionFile.h).
//
// The files come from users and other machines, so the reader trusts
// nothing: every value it takes is brought into the range the document
// accepts, and a curve point it cannot use drops the whole custom curve.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kBlackGenHeader = "QUAREL_BLACK_GENERATION_FILE";
// Custom points a file may carry; a longer list is cut.
inline constexpr int kBlackGenMaxPoints = 99;

struct BlackGenSettings
{
    int contrastBoost = 50;   // 0..100, 50 = unchanged
    int saturationBoost = 50; // 0..100, 50 = unchanged
    int autoBlack = 1;
    int blackType = 3; // 1, 3, 4, 5 (GCR levels), 7 custom, 8 UCR
    int useUCR = 0;
    int gcrLevel = 75;  // percent
    int preserveGamut = 1;
    int maxInk = 400;   // percent of total ink
    int maxBlack = 100; // percent K
    // (x, y) in 0..1: x from L* 100 to L* 0, y the black amount.
    std::vector<std::array<double, 2>> customPoints;
};

// The level a stored black type stands for: unknown values become Light,
// the retired ones their neighbours.
int NormalizeBlackType(int type);

enum class BlackGenSaveResult {
    Ok,
    OpenFailed,  // nothing written, an existing file untouched
    WriteFailed, // an existing file untouched
};

struct BlackGenSaveOutcome
{
    BlackGenSaveResult result = BlackGenSaveResult::Ok;
    // The system's words for the failure; empty when saved.
    std::string reason;
};

// Writes the file through a temporary file renamed into place.
BlackGenSaveOutcome SaveBlackGenFile(const std::filesystem::path& path, const BlackGenSettings& settings);

enum class BlackGenLoadResult {
    Ok,
    OpenFailed,
    NotBlackGenFile, // wrong header, no usable "VERSION" or a newer one; nothing changed
    Incomplete,      // some settings missing or unusable; those stay as they were
};

struct BlackGenLoadOutcome
{
    BlackGenLoadResult result = BlackGenLoadResult::Ok;
    // The file's maximum total ink lay outside 0..the ceiling and was clamped.
    bool maxInkClamped = false;
    // Why the file could not be opened or was refused; empty otherwise.
    std::string reason;
};

// Reads into settings: a setting missing from the file keeps its value.
// inkCeiling is the largest maximum total ink the document allows.
BlackGenLoadOutcome LoadBlackGenFile(const std::filesystem::path& path, int inkCeiling, BlackGenSettings& settings);
