#pragma once
// Values the printer workflow is described by: printer types and their
// colour spaces, profile actions, media and custom sizes, instruments, and
// the per-channel colourant record of multi-channel printers.

#include "engine/CmsTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Printer types (PT_Printer). -1 stands for the profile being updated. (The
// RGB and CMYK names differ from lcms2's pixel-type macros PT_RGB, PT_CMYK.)
enum : int
{
    PT_RGBPrinter = 100,
    PT_CMYKPrinter = 101,
    PT_Hexachrome = 102,
    PT_5Color = 103,
    PT_6Color = 104,
    PT_7Color = 105,
    PT_8Color = 106,
    PT_Existing = -1,
};

// What the workflow makes.
enum : int { kActionNewProfile = 1, kActionDeviceLink = 2, kActionUpdateProfile = 3 };

// Media ids of the two targets.
enum : int
{
    kMediaLetter = 100,
    kMediaLegal = 101,
    kMediaTabloid = 102,
    kMediaA4 = 104,
    kMediaA3 = 105,
    kMediaCustomA = 106,
    kMediaCustomB = 107,
};

// Units of the custom sizes.
enum : int { kUnitInches = 100, kUnitMillimetres = 101, kUnitCentimetres = 102 };

// The largest list of patches a document keeps (sessions with more are
// refused as damaged): the engine refuses larger patch sets too.
inline constexpr int kMaxDocPatches = 1 << 20;
// Points of a custom black curve: 100 of the user's and the two end points.
inline constexpr int kMaxBlackCurveUser = 100;
inline constexpr int kBlackCurveCapacity = 103;
inline constexpr int kMaxColorantCurve = 100;

// An ICC colour space of a printer type; 0xFFFFFFFF for other types.
std::uint32_t ColorSpaceOfPrinterType(int type);
// 103 '5CLR', 104 '6CLR' (never 102), 105, 106, 101 'CMYK', 100 'RGB ', else 0.
int PrinterTypeFromColorSpace(std::uint32_t space);
// Channels of a colour space's printer type; 0 for none.
int ChannelCountOfPrinterType(int type);
// The English display names ("RGB", "CMYK", "PANTONE® Hexachrome®", "5 Color"
// ...); empty for other types. The string table holds the same texts under
// ids 2267-2273.
std::string DefaultPrinterTypeName(int type);
inline constexpr unsigned kPrinterTypeNameFirstId = 2267;

// Page and printable sizes of a media id in whole millimetres (custom sizes
// are the caller's). False for the custom ids.
bool StandardPageSizeMM(int media, int size[2]);
bool StandardPrintableSizeMM(int media, int size[2]);
// A custom size in millimetres from its unit (inches, mm, cm).
void CustomSizeToMM(const double in[2], int unit, double out[2]);

// One colourant of a printer.
struct ppd_chanInfo
{
    int custom = 0;
    int hueRange = 30;
    int saturationRange = 40;
    int curveSize = 4;
    double curve[kMaxColorantCurve][2] = {{0, 0}, {0.35, 0}, {0.6, 1}, {1, 1}};
    std::string name;
    double lab[3] = {-1000, -1000, -1000};
    int changed = 0;

    // Sets changed when the text differs.
    void SetName(const std::string& text);
    // Compares to the hundredth (half away from zero); a difference copies
    // the colour and sets changed.
    void SetLab(const double* value);
    // Kind 7 (Lab doubles).
    ColorValue GetColor() const;
};
// The channel table of one printer type, in channel order.
using ppd_mcInfo = std::vector<ppd_chanInfo>;
