#pragma once
// The engine's private 'DEVS' tag of a printer profile: everything needed to
// build the profile again (settings, the colour patches' nominal amounts and
// readings, the linearisation readings), so that updates, re-linearisation
// and the settings read-back work from the profile alone.
//
// Layout (big-endian): 'DEVS', 4 reserved bytes, uint32 format version (1),
// uint32 total length, then records of tag (4 bytes), uint32 length and the
// payload. Records: 'SETS' settings, 'PTCH' colour patches, 'LINR'
// linearisation, 'LINP' the path lengths its nominal scale refers to, 'ENGV'
// the engine that wrote it. Unknown records are
// skipped; a newer format version is refused.

#include "engine/CmsPrinterSettings.h"

#include <array>
#include <string>
#include <vector>

namespace cms {

inline constexpr std::uint32_t kDevsVersion = 1;

struct PrinterBuildData
{
    PrinterSettings settings;
    std::vector<std::array<double, 8>> nominal; // colour patches: nominal ink amounts
    std::vector<std::array<double, 3>> lab;     // their readings (kUnreadLab when unread)
    int linearSteps = 0;                        // 0: no linearisation
    std::vector<std::array<double, 3>> linearLab; // channels x steps readings
    // Per channel the colour path length the nominal scale refers to (the
    // first linearisation's, kept through re-linearisations); empty: the
    // readings' own.
    std::vector<double> linearPath;
};

std::vector<std::uint8_t> WriteDevs(const PrinterBuildData& data);
// why gets a reason a user can read when the data are refused.
bool ReadDevs(const std::uint8_t* bytes, std::size_t size, PrinterBuildData* out, std::string* why);

// The common frame of the engine's private tags ('DEVS', 'SRCS'): header and
// records. Exposed for the link tag.
struct PrivateTagRecord
{
    std::uint32_t tag = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};
std::vector<std::uint8_t> FramePrivateTag(std::uint32_t signature,
                                          const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& records);
bool UnframePrivateTag(std::uint32_t signature, const std::uint8_t* bytes, std::size_t size,
                       std::vector<PrivateTagRecord>* records, std::string* why);

} // namespace cms
