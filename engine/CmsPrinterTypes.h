#pragma once
// Records exchanged with the engine's printer profiling: their byte layouts
// are fixed (callers fill and read them by offset), so every size and offset
// is checked here. Little-endian, doubles in IEEE 754 form.

#include <cstddef>
#include <cstdint>

// Creation record of a printer model (ICmsProfileFile slot 3), 184 bytes.
struct PrinterModelParams
{
    std::int32_t reserved0;       // 0: 0
    std::int32_t one;             // 4: 1
    std::uint32_t connection;     // 8: 'Lab '
    std::uint32_t deviceSpace;    // 12: 'RGB ', 'CMYK', '5CLR'..'8CLR'
    std::int32_t reserved16;      // 16: 0
    std::int32_t additive;        // 20: -1 for 'RGB ', else 0
    std::int32_t channels;        // 24: channel count of deviceSpace
    std::int32_t reserved28;      // 28: 0
    double totalInk;              // 32: channel count (1.0 per channel)
    double channelMaximum[12];    // 40: 1.0 for the first channels, then 0
    std::int32_t reserved136[12]; // 136: 0
};
static_assert(sizeof(PrinterModelParams) == 184);
static_assert(offsetof(PrinterModelParams, totalInk) == 32 && offsetof(PrinterModelParams, channelMaximum) == 40);

// Parameters of a standard colour patch set (printer model slot 6), 400 bytes.
struct PatchSetParams
{
    std::int32_t size;     // 0: 400
    std::int32_t level;    // 4: patch-set level
    double inkLimit;       // 8: total ink limit as a fraction (percent / 100)
    std::uint8_t rest[384];
};
static_assert(sizeof(PatchSetParams) == 400 && offsetof(PatchSetParams, inkLimit) == 8);

// Accuracy of a built profile (ICmsProfileFile slot 5, update slot 15).
// cbSize counts the fields after the first 8 bytes: callers set 96 for all
// twelve values; a smaller count gets that many bytes of values.
struct ProfileAccuracyStats
{
    std::uint32_t cbSize;  // 0
    std::uint32_t padding; // 4
    // 8: Lab -> device -> Lab through B2A1 and A2B1: average dE76, average
    // CMC(1:1), average dE94, maximum dE76, maximum CMC, maximum dE94;
    // 56: device -> Lab through A2B1 against the measurements: the same six.
    double value[12];
};
static_assert(sizeof(ProfileAccuracyStats) == 104 && offsetof(ProfileAccuracyStats, value) == 8);
inline constexpr std::uint32_t kProfileAccuracyStatsCb = 96;

// The build settings of a printer model, link object or printer profile
// (ICmsPrinterSettings slot 7). 256 bytes; the engine fills it whole.
struct PrinterSettingsRecord
{
    std::uint32_t size;             // 0: 256
    std::uint32_t colorSpace;       // 4: device colour space
    std::int32_t channels;          // 8
    std::int32_t patchLevel;        // 12: level of the colour patch set (0: unknown)
    double inkLimit;                // 16: total ink limit, percent
    double blackLimit;              // 24: black ink limit, percent
    std::int32_t blackSelection;    // 32: 1 None, 3 Light, 4 Medium, 5 Heavy, 7 Custom, 8 UCR
    std::int32_t tableSize;         // 36: grid points
    std::int32_t precision;         // 40: 0 8-bit, 1 16-bit tables
    std::int32_t intent;            // 44: default rendering intent 0-3
    std::uint32_t profileVersion;   // 48: 0x02000000 or 0x04000000
    std::int32_t linearSteps;       // 52: steps per channel of the linearisation (0: none)
    double contrast;                // 56: 0..100, 50 = none
    double saturation;              // 64: 0..100, 50 = none
    double grayAxis;                // 72: gray-axis neutralisation 0..100
    std::int32_t neutralizePaper;   // 80
    std::int32_t linkPreserveBlack; // 84
    std::int32_t linkPreservePaper; // 88
    std::int32_t autoBlack;         // 92
    std::int32_t preserveGamut;     // 96
    std::int32_t reserved100;       // 100
    double blackK;                  // 104: 100 with UCR, else (100 - GCR%) * 99 / 100
    std::int32_t patchCount;        // 112: patches of the colour set
    std::int32_t validPatchCount;   // 116: of them with a valid reading
    std::uint8_t reserved120[96];   // 120
    double targetInkLimit;          // 216: ink limit of the colour target, as a fraction
    std::uint8_t reserved224[32];   // 224
};
static_assert(sizeof(PrinterSettingsRecord) == 256);
static_assert(offsetof(PrinterSettingsRecord, targetInkLimit) == 216);
static_assert(offsetof(PrinterSettingsRecord, blackK) == 104);

namespace CmsBlackGeneration {
constexpr std::int32_t None = 1;
constexpr std::int32_t Light = 3;
constexpr std::int32_t Medium = 4;
constexpr std::int32_t Heavy = 5;
constexpr std::int32_t Custom = 7;
constexpr std::int32_t Ucr = 8;
} // namespace CmsBlackGeneration

namespace CmsPatchLevel {
constexpr std::int32_t It873Extended = 1001; // 928 patches
constexpr std::int32_t Eci2002 = 1002;       // 1485 patches
constexpr std::int32_t It874 = 1003;         // 1617 patches
} // namespace CmsPatchLevel
