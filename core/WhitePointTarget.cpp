/*
 * Holds the choice of target white and the custom slot beside it. Every setter fills the slot
 * first and then goes through SelectCustom, which refuses while bHasCustom is 0, so that flag must
 * be set before selecting. Session storage walks one table of integer fields for both directions,
 * followed by the two chromaticity values.
 */
#include "core/WhitePointTarget.h"

#include "core/ColorMath.h"
#include "core/SessionFile.h"
#include "engine/CmsWhitePoints.h"

#include <cmath>
#include <string>

WhitePointTarget& WhitePointTarget::Reset()
{
    bMonitorNative = 0;
    bIsFixed = 0;
    bIsCustom = 0;
    fixedType = 8;
    bHasCustom = 0;
    bIsKInRange = 0;
    KVal = 7000;
    CIEx = 0.3;
    CIEy = 0.3;
    return *this;
}

bool WhitePointTarget::operator==(const WhitePointTarget& o) const
{
    return bMonitorNative == o.bMonitorNative && bIsFixed == o.bIsFixed && bIsCustom == o.bIsCustom &&
           fixedType == o.fixedType && bHasCustom == o.bHasCustom && bIsKInRange == o.bIsKInRange &&
           KVal == o.KVal && CIEx == o.CIEx && CIEy == o.CIEy;
}

void WhitePointTarget::GetPreset(int n, int* kelvin, double* x, double* y)
{
    const cms::DisplayWhitePreset p = cms::GetDisplayWhitePreset(n);
    *kelvin = p.kelvin;
    *x = p.x;
    *y = p.y;
}

void WhitePointTarget::SelectMonitorNative()
{
    bMonitorNative = 1;
    bIsFixed = 0;
    bIsCustom = 0;
}

// The slot is left alone, so GetWhiteYxy goes on returning the slot's values; those of preset n
// come from GetPreset.
void WhitePointTarget::SelectFixed(int n)
{
    bMonitorNative = 0;
    bIsFixed = 1;
    bIsCustom = 0;
    fixedType = n;
}

BOOL WhitePointTarget::SelectCustom()
{
    if (!bHasCustom)
        return 0;
    bMonitorNative = 0;
    bIsFixed = 0;
    bIsCustom = 1;
    return 1;
}

void WhitePointTarget::SetCustomKelvin(int kelvin, double x, double y, BOOL select)
{
    KVal = kelvin;
    CIEx = x;
    CIEy = y;
    bHasCustom = 1;
    bIsKInRange = 1;
    if (select)
        SelectCustom();
}

void WhitePointTarget::SetCustomXY(double x, double y, BOOL select)
{
    CIEx = x;
    CIEy = y;
    // Assumed out of range until the round trip below succeeds; if no temperature is found, KVal
    // keeps its earlier value.
    bIsKInRange = 0;
    double cct = 0;
    // The limit of 2.0e9 lies below the largest 32-bit integer, so the rounded value fits KVal.
    if (CctFromChromaticity(x, y, &cct) == 0 && std::isfinite(cct) && std::fabs(cct) < 2.0e9) {
        KVal = std::int32_t(std::lround(cct));
        double x2 = 0, y2 = 0;
        // Compares squared distances, 0.0004 being 0.02 squared. Offsets of 0.01 and 0.01 give
        // 0.0002 and pass; 0.02 and 0.01 give 0.0005 and do not. KVal is tested first because it
        // is converted to unsigned.
        if (KVal > 0 && ChromaticityFromCct(unsigned(KVal), &x2, &y2) == 0 &&
            (x2 - x) * (x2 - x) + (y2 - y) * (y2 - y) < 0.0004)
            bIsKInRange = 1;
    }
    bHasCustom = 1;
    if (select)
        SelectCustom();
}

void WhitePointTarget::SetCustomTemperature(int kelvin, BOOL select)
{
    KVal = kelvin;
    if (kelvin <= 0 || ChromaticityFromCct(unsigned(kelvin), &CIEx, &CIEy) != 0) {
        CIEx = 0.299;
        CIEy = 0.315;
    }
    bHasCustom = 1;
    bIsKInRange = 1;
    if (select)
        SelectCustom();
}

void WhitePointTarget::SetFixedType(int n, BOOL select)
{
    int kelvin = 0;
    GetPreset(n, &kelvin, &CIEx, &CIEy);
    KVal = kelvin;
    bHasCustom = 1;
    bIsKInRange = 1;
    // Selecting turns on the custom mode; fixedType keeps its value.
    if (select)
        SelectCustom();
}

namespace {

struct IntField
{
    const char* name;
    std::int32_t WhitePointTarget::*field;
};
// These names are the stored tags, so renaming one makes ReadFromSession fail on sessions written
// before.
constexpr IntField kInts[7] = {{"bMonitorNative", &WhitePointTarget::bMonitorNative},
                               {"bIsFixed", &WhitePointTarget::bIsFixed},
                               {"bIsCustom", &WhitePointTarget::bIsCustom},
                               {"fixedType", &WhitePointTarget::fixedType},
                               {"bHasCustom", &WhitePointTarget::bHasCustom},
                               {"bIsKInRange", &WhitePointTarget::bIsKInRange},
                               {"KVal", &WhitePointTarget::KVal}};

} // namespace

BOOL WhitePointTarget::WriteToSession(const char* prefix, CSessionFile* file) const
{
    if (!file)
        return 0;
    const std::string p = prefix ? prefix : "";
    // Stops at the first failed write; values written before it are not taken back.
    for (const IntField& f : kInts)
        if (!file->WriteInt((p + f.name).c_str(), this->*f.field))
            return 0;
    return file->WriteDouble((p + "CIEx").c_str(), CIEx) && file->WriteDouble((p + "CIEy").c_str(), CIEy);
}

BOOL WhitePointTarget::ReadFromSession(const char* prefix, CSessionFile* file)
{
    Reset();
    if (!file)
        return 0;
    const std::string p = prefix ? prefix : "";
    // Filled apart and copied over only when complete, so a failed read leaves the Reset state,
    // not a mixture.
    WhitePointTarget read;
    bool ok = true;
    for (const IntField& f : kInts) {
        int v = 0;
        if (!file->ReadInt((p + f.name).c_str(), v)) {
            ok = false;
            break;
        }
        read.*f.field = v;
    }
    ok = ok && file->ReadDouble((p + "CIEx").c_str(), read.CIEx) && file->ReadDouble((p + "CIEy").c_str(), read.CIEy);
    // A chromaticity that is not a number is no white to aim at.
    if (!ok || !std::isfinite(read.CIEx) || !std::isfinite(read.CIEy))
        return 0;
    *this = read;
    return 1;
}
