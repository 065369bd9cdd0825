#pragma once
// The display white-point target: what the display workflow aims the white
// at (a fixed choice, a temperature or a chromaticity). Only what reading a
// display profile's white needs is here; the workflow's pages add the rest.

#include <functional>

class WhitePointTarget
{
public:
    WhitePointTarget() { Reset(); }

    // Every flag 0, fixed type 8, 7000 K, x = y = 0.3.
    WhitePointTarget& Reset();
    // A custom white with its temperature, marked within the kelvin range.
    void SetCustomKelvin(unsigned kelvin, double x, double y, bool save);
    // A custom white by chromaticity; the temperature is worked out and the
    // target is within the kelvin range when the daylight white of that
    // temperature lies within 0.02 of x, y.
    void SetCustomXY(double x, double y, bool save);

    bool IsCustom() const { return m_bCustom; }
    bool IsKelvinInRange() const { return m_bKelvinInRange; }
    int GetFixedType() const { return m_nFixedType; }
    unsigned GetKelvin() const { return m_nKelvin; }
    double GetX() const { return m_x; }
    double GetY() const { return m_y; }

    // Where targets marked for saving go (the application profile); set by
    // the display workflow. Without a store nothing is written.
    using Store = std::function<void(const WhitePointTarget&)>;
    static void SetStore(Store store);

private:
    void Save();

    bool m_bCustom = false;
    bool m_bKelvinInRange = false;
    int m_nFixedType = 8;
    unsigned m_nKelvin = 7000;
    double m_x = 0.3;
    double m_y = 0.3;
};
