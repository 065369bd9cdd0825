#pragma once
// What the measured-patch formats need to know of a reading page and its
// document, as plain values, and the conventions of measured Lab values:
// three doubles per patch in chart order, -10000 in every component for a
// patch not read, a component valid between -128 and 128.

#include "engine/CmsTypes.h"

#include <string>

namespace patchread {

constexpr double kUnreadValue = -10000.0;

inline bool IsValidComponent(double v)
{
    return v >= -128.0 && v <= 128.0;
}

inline bool IsReadTriple(const double* lab)
{
    return IsValidComponent(lab[0]) && IsValidComponent(lab[1]) && IsValidComponent(lab[2]);
}

inline void SetUnread(double* lab)
{
    lab[0] = lab[1] = lab[2] = kUnreadValue;
}

// Stores a reading from a file as the pages keep readings, whichever file
// it came from: L clamped to 0..110, a and b to -128..128; a component at or
// below the unread marker leaves the patch unread.
inline void StoreReading(double* out, const double* in)
{
    if (in[0] <= kUnreadValue || in[1] <= kUnreadValue || in[2] <= kUnreadValue) {
        SetUnread(out);
        return;
    }
    out[0] = in[0] <= 0 ? 0 : in[0] < 110.0 ? in[0] : 110.0;
    for (int i = 1; i < 3; ++i)
        out[i] = in[i] <= -128 ? -128 : in[i] < 128.0 ? in[i] : 128.0;
}

// The standard patch sets whose reference files the pages can import.
enum class StandardPatchSet { None, It873Extended, It874, Eci2002 };

// The automatic scanning reader lays the extended IT8.7/3 set out on 988
// slots but reads and stores 963 of them.
constexpr int kScannerIt873Lines = 963;
constexpr int kScannerIt873Slots = 988;

struct PatchFileContext
{
    int deviceId = 0;
    std::string deviceName;
    // Printer type in force (100 RGB, 101 CMYK, ...) and its display name.
    int printerType = 0;
    std::string printerTypeName;
    // Patches of the whole target.
    int patchCount = 0;
    // Index of the last patch of the whole target.
    int lastIndex = -1;
    bool linear = false;
    // The document's scramble option (colour targets only).
    bool scrambled = false;
    StandardPatchSet standardSet = StandardPatchSet::None;
    // The automatic scanning reader on the extended IT8.7/3 set.
    bool scannerIt873 = false;
    // The page's patch list in chart order; for CMYK targets 16-bit CMYK.
    const ColorValue* patches = nullptr;
    int patchListCount = 0;
};

} // namespace patchread
