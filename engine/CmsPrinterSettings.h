#pragma once
// Every parameter of a printer-profile or device-link build, with the checks
// the parameter interfaces apply, the curves in force derived from them, and
// their stored form inside the engine's private tags.

#include "engine/CmsByteStream.h"
#include "engine/CmsPrinterTypes.h"
#include "engine/CmsToneCurve.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cms {

struct ExtraColorant
{
    double saturationRange = 40; // 0..100
    double hueRange = 30;        // 0..100
    std::int32_t curveKind = 7;
    std::vector<ToneCurve::Point> curve = DefaultColorantCurve();
};

struct PrinterSettings
{
    static constexpr int kMaxChannels = 8;

    std::uint32_t colorSpace = 0;
    int channels = 0;
    // ink
    double inkLimit = 300;   // percent
    double blackLimit = 100; // percent
    std::int32_t blackSelection = 3;
    std::vector<ToneCurve::Point> customBlack;
    std::int32_t autoBlack = 1;
    std::int32_t preserveGamut = 1;
    double blackK = 24.75;
    double blackSecond = 0;
    std::array<ExtraColorant, kMaxChannels> extra{};
    std::array<std::u16string, kMaxChannels> names{};
    std::array<bool, kMaxChannels> hasName{};
    // build
    double contrast = 50;
    double saturation = 50;
    std::int32_t linkPreserveBlack = 1;
    std::int32_t linkPreservePaper = 1;
    std::int32_t tableSize = 33;
    std::int32_t tableSizeMode = 0;
    std::int32_t precision = 1;
    std::int32_t neutralizePaper = 0;
    std::int32_t intent = 0;
    double grayAxis = 0;
    std::uint32_t version = 0x02000000;
    // the colour target
    double targetInkLimit = 0; // fraction; 0 unknown
    std::int32_t patchLevel = 0;
    std::int32_t scrambleFlag = 0;

    // Defaults for a device space ('RGB ', 'CMYK', '5CLR'..'8CLR').
    static PrinterSettings ForSpace(std::uint32_t space);

    bool IsRgb() const { return colorSpace == 0x52474220u; }
    bool HasBlack() const { return !IsRgb() && channels >= 4; }

    // The black curve in force: the selection's curve scaled to the black
    // limit, or the custom curve held under it.
    ToneCurve BlackCurve() const;
    // An extra colourant's curve (channel >= 4).
    ToneCurve ColorantCurve(int channel) const;

    // Checks for a build: every value in range, the table size usable.
    std::string Validate(bool link) const;

    void Write(ByteWriter& w) const;
    // Reads what Write wrote; why gets the reason when the data are bad.
    static bool Read(ByteReader& r, PrinterSettings* out, std::string* why);

    void FillRecord(PrinterSettingsRecord* record) const;
};

int ChannelsOfSpace(std::uint32_t space);
bool IsOfferedTableSize(std::int32_t size);

} // namespace cms
