/*
 * Maps the printer workflow's numeric ids to colour spaces, channel counts, names and paper sizes,
 * and keeps the colourant record's change flag. The lookups are plain switches without shared
 * state, and an id they do not know gets a fixed fallback. The record's setters raise the flag
 * only for a real difference and never lower it, so clearing it is left to whoever uses it.
 */
#include "printer/model/PrintDocTypes.h"

#include <cmath>
#include <cstring>

std::uint32_t ColorSpaceOfPrinterType(int type)
{
    switch (type) {
    case PT_RGBPrinter:
        return CmsSignature::RGB;
    case PT_CMYKPrinter:
        return CmsSignature::CMYK;
    case PT_Hexachrome:
    case PT_6Color:
        return CmsSignature::Clr6;
    case PT_5Color:
        return CmsSignature::Clr5;
    case PT_7Color:
        return CmsSignature::Clr7;
    case PT_8Color:
        return CmsSignature::Clr8;
    default:
        return 0xFFFFFFFFu;
    }
}

// Not a full inverse of ColorSpaceOfPrinterType: Hexachrome (102) maps to the six-channel space,
// which comes back as PT_6Color (104).
int PrinterTypeFromColorSpace(std::uint32_t space)
{
    switch (space) {
    case CmsSignature::Clr5:
        return PT_5Color;
    case CmsSignature::Clr6:
        return PT_6Color;
    case CmsSignature::Clr7:
        return PT_7Color;
    case CmsSignature::Clr8:
        return PT_8Color;
    case CmsSignature::CMYK:
        return PT_CMYKPrinter;
    case CmsSignature::RGB:
        return PT_RGBPrinter;
    default:
        return 0;
    }
}

int ChannelCountOfPrinterType(int type)
{
    switch (type) {
    case PT_RGBPrinter:
        return 3;
    case PT_CMYKPrinter:
        return 4;
    case PT_5Color:
        return 5;
    case PT_Hexachrome:
    case PT_6Color:
        return 6;
    case PT_7Color:
        return 7;
    case PT_8Color:
        return 8;
    default:
        return 0;
    }
}

std::string DefaultPrinterTypeName(int type)
{
    switch (type) {
    case PT_RGBPrinter:
        return "RGB";
    case PT_CMYKPrinter:
        return "CMYK";
    case PT_Hexachrome:
        // The escapes are the UTF-8 bytes of the registered sign, so the text does not depend on
        // the source file's encoding.
        return "PANTONE\xC2\xAE Hexachrome\xC2\xAE";
    case PT_5Color:
        return "5 Color";
    case PT_6Color:
        return "6 Color";
    case PT_7Color:
        return "7 Color";
    case PT_8Color:
        return "8 Color";
    default:
        return {};
    }
}

// For the custom ids the array is left untouched, so the result must be checked before it is read.
// Unknown ids get the Letter size and true.
bool StandardPageSizeMM(int media, int size[2])
{
    switch (media) {
    case kMediaLegal:
        size[0] = 216, size[1] = 356;
        return true;
    case kMediaTabloid:
        size[0] = 279, size[1] = 432;
        return true;
    case kMediaA4:
        size[0] = 210, size[1] = 297;
        return true;
    case kMediaA3:
        size[0] = 297, size[1] = 420;
        return true;
    case kMediaCustomA:
    case kMediaCustomB:
        return false;
    default:
        size[0] = 216, size[1] = 279;
        return true;
    }
}

// The unprintable border differs by paper, so it cannot be computed from the page size: A4 loses
// 25 by 38 mm, Tabloid only 12 by 13.
bool StandardPrintableSizeMM(int media, int size[2])
{
    switch (media) {
    case kMediaLegal:
        size[0] = 191, size[1] = 317;
        return true;
    case kMediaTabloid:
        size[0] = 267, size[1] = 419;
        return true;
    case kMediaA4:
        size[0] = 185, size[1] = 259;
        return true;
    case kMediaA3:
        size[0] = 272, size[1] = 382;
        return true;
    case kMediaCustomA:
    case kMediaCustomB:
        return false;
    default:
        size[0] = 191, size[1] = 248;
        return true;
    }
}

void CustomSizeToMM(const double in[2], int unit, double out[2])
{
    // Any unit other than inches or centimetres is taken as millimetres. A width of 8.5 inches
    // becomes 215.9.
    const double f = unit == kUnitInches ? 25.4 : unit == kUnitCentimetres ? 10.0 : 1.0;
    out[0] = in[0] * f;
    out[1] = in[1] * f;
}

void ppd_chanInfo::SetName(const std::string& text)
{
    if (text != name) {
        name = text;
        changed = 1;
    }
}

void ppd_chanInfo::SetLab(const double* value)
{
    if (!value)
        return;
    bool equal = true;
    // Rounding decides, not distance: 50.001 and 50.004 both become 5000 and count as equal, while
    // 50.004 and 50.006 become 5000 and 5001 and differ. When all three are equal the old values
    // stay.
    for (int k = 0; k < 3; ++k)
        equal = equal && std::round(value[k] * 100.0) == std::round(lab[k] * 100.0);
    if (equal)
        return;
    std::memcpy(lab, value, sizeof lab);
    changed = 1;
}

ColorValue ppd_chanInfo::GetColor() const
{
    ColorValue v{};
    std::memcpy(v.channels, lab, sizeof lab);
    v.kind = ColorKind::LabDouble;
    return v;
}
