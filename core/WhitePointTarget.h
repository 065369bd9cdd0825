#pragma once
// The white a display profile aims at: the monitor's own (native) white, one
// of nine preset whites, or a custom white given as a temperature or as CIE
// x, y. A plain value; it never touches the colour engine. It persists in a
// session file (here) and in the application profile (core/wx, which defines
// WriteToProfile, ReadFromProfile and FormatKelvin: they need the settings
// and the string table).

#include "engine/CmsBase.h"

#include <cstdint>
#include <string>

class CSessionFile;

class WhitePointTarget
{
public:
    WhitePointTarget() { Reset(); }

    // Every flag 0, fixed type 8, 7000 K, x = y = 0.3: nothing selected.
    WhitePointTarget& Reset();
    // All seven integers equal and x, y exactly equal.
    bool operator==(const WhitePointTarget& other) const;
    bool operator!=(const WhitePointTarget& other) const { return !(*this == other); }

    // The three selections set one mode flag and clear the other two; the
    // custom slot (bHasCustom, bIsKInRange, KVal, CIEx, CIEy) stays.
    void SelectMonitorNative();
    void SelectFixed(int n);
    // 0 (nothing changed) while the custom slot is empty.
    BOOL SelectCustom();

    // Fill the custom slot; a non-zero select then selects it.
    void SetCustomKelvin(int kelvin, double x, double y, BOOL select);
    // The temperature follows from x, y (Robertson); it is in range when the
    // table's chromaticity of that temperature lies within 0.02 of x, y.
    void SetCustomXY(double x, double y, BOOL select);
    // x, y from the kelvin table; 0.299, 0.315 outside it.
    void SetCustomTemperature(int kelvin, BOOL select);
    // Preset n's values into the custom slot (it does not select a preset).
    void SetFixedType(int n, BOOL select);

    double GetCIEx() const { return CIEx; }
    double GetCIEy() const { return CIEy; }
    // KVal; fills a display reading (fields Y, x, y) with 100, CIEx, CIEy.
    template <class Reading>
    int GetWhiteYxy(Reading* reading) const
    {
        if (reading) {
            reading->Y = 100.0;
            reading->x = CIEx;
            reading->y = CIEy;
        }
        return KVal;
    }
    // "%d K" when the temperature is known and in range, else "N/A".
    std::string FormatKelvin() const;

    // Session form: tags prefix + field name, integers " %i", doubles " %g".
    BOOL WriteToSession(const char* prefix, CSessionFile* file) const;
    BOOL ReadFromSession(const char* prefix, CSessionFile* file);
    // Registry form: sub-section "<section>\<name>", the nine field names.
    BOOL WriteToProfile(const char* section, const char* name) const;
    BOOL ReadFromProfile(const char* section, const char* name, BOOL validate);

    // Fields, in stored order.
    std::int32_t bMonitorNative;
    std::int32_t bIsFixed;
    std::int32_t bIsCustom;
    std::int32_t fixedType;
    std::int32_t bHasCustom;
    std::int32_t bIsKInRange;
    std::int32_t KVal;
    double CIEx;
    double CIEy;

    // The preset table: kelvin and x, y of preset n (others act as 2).
    static void GetPreset(int n, int* kelvin, double* x, double* y);
};
