#pragma once
// The engine's printer patch sets (ICmsPatchSet) and their patches
// (ICmsPatch). A set's data are shared with the printer model that made it,
// which reads the measured Lab values back when it builds a profile.

#include "engine/CmsInterfaces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace cms {

inline constexpr double kUnreadLab = -10000.0;

struct PatchSetData
{
    enum class Kind
    {
        Color,
        Linearization
    };

    Kind kind = Kind::Color;
    std::uint32_t space = 0;
    int channels = 0;
    int steps = 0;           // linearisation sets: steps per channel
    std::int32_t level = 0;  // colour sets
    double inkLimit = 0;     // colour sets: the limit as a fraction
    // Per patch: the nominal ink amounts the profile is fitted in (paper =
    // 0; for RGB printers 1 - the channel value) and the device colour that
    // is printed.
    std::vector<std::array<double, 8>> nominal;
    std::vector<ColorValue> device;

    // Measured Lab, kUnreadLab until a reading is stored. Guarded by mutex.
    mutable std::mutex mutex;
    std::vector<std::array<double, 3>> lab;
    std::uint64_t lastWrite = 0; // order of the latest reading, engine-wide

    std::size_t Count() const { return device.size(); }
    std::vector<std::array<double, 3>> Readings() const;
    int ValidReadings() const;
};

// The set object over data.
HRESULT CreatePatchSet(std::shared_ptr<PatchSetData> data, ICmsPatchSet** out);

// A device colour record of the set's kind from device amounts 0..1 (RGB
// kind 0, CMYK kind 2, five to eight channels kinds 13-16).
ColorValue DeviceColor(std::uint32_t space, int channels, const double* amounts);

// Cumulative colour differences of a linearisation set's patches
// start..start+count-1 (rows per channel).
std::vector<double> LinearStepValues(const PatchSetData& data, std::int32_t start, std::int32_t count);

} // namespace cms
