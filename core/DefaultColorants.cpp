/*
 * Maps a printer type to its channel count, that count to a colour space signature, and a type
 * with a channel to a fixed name and Lab colour. The count function is the gate: the other two
 * call it first, and its 0 for an unknown type becomes a 0 signature or a failed lookup. The
 * tables are constant, so calls may come in any order.
 */
#include "core/DefaultColorants.h"

#include "engine/CmsTypes.h"

#include <algorithm>

namespace {

struct Entry
{
    const char* name;
    double lab[3];
};

const Entry kRgb[3] = {{"Red", {43.82, 73.65, 17.53}},
                       {"Green", {35.28, -62.74, 25.6}},
                       {"Blue", {31.78, 56.83, -106.48}}};

const Entry kHexachrome[6] = {{"Cyan", {39.77, -23.43, -57.16}}, {"Magenta", {34.77, 62.82, 15.62}},
                              {"Yellow", {83.38, 7.11, 104.69}}, {"Black", {3.33, 1.87, 0.37}},
                              {"Orange", {63.1, 60.04, 103.95}}, {"Green", {35.28, -62.74, 25.6}}};

// CMYK and five to eight colours take the first entries of this row.
const Entry kProcess[8] = {{"Cyan", {62, -44, -50}},         {"Magenta", {52, 81, -7}},
                           {"Yellow", {95, -6, 95}},         {"Black", {12, 2, 0}},
                           {"Orange", {63.1, 60.04, 103.95}}, {"Green", {35.28, -62.74, 25.6}},
                           {"Red", {43.82, 73.65, 17.53}},    {"Blue", {31.78, 56.83, -106.48}}};

} // namespace

int GetDefaultColorantCount(int type)
{
    switch (type) {
    case kPrinterTypeRgb:
        return 3;
    case kPrinterTypeCmyk:
        return 4;
    case kPrinterTypeHexachrome:
        return 6;
    default:
        // 103 gives 5 and 106 gives 8, which relies on these types being consecutive.
        return (type >= kPrinterType5Color && type <= kPrinterType8Color) ? 5 + (type - kPrinterType5Color) : 0;
    }
}

std::uint32_t GetDefaultColorantSpace(int type)
{
    // Types 102 and 104 both have six channels and therefore share one signature.
    switch (GetDefaultColorantCount(type)) {
    case 3:
        return CmsSignature::RGB;
    case 4:
        return CmsSignature::CMYK;
    case 5:
        return CmsSignature::Clr5;
    case 6:
        return CmsSignature::Clr6;
    case 7:
        return CmsSignature::Clr7;
    case 8:
        return CmsSignature::Clr8;
    default:
        return 0;
    }
}

BOOL GetDefaultColorantEntry(int type, int channel, std::string* name, double* lab, int* custom)
{
    // The checks come before the first write, and the count also keeps channel inside the table
    // chosen below.
    const int count = GetDefaultColorantCount(type);
    if (count == 0 || channel < 0 || channel >= count)
        return 0;
    const Entry* row = type == kPrinterTypeRgb ? kRgb : type == kPrinterTypeHexachrome ? kHexachrome : kProcess;
    const Entry& e = row[channel];
    if (name)
        *name = e.name;
    if (lab)
        std::copy(e.lab, e.lab + 3, lab);
    if (custom)
        *custom = (type != kPrinterTypeRgb && type != kPrinterTypeHexachrome && channel >= 4) ? 1 : 0;
    return 1;
}
