/*
 * Turns a colour temperature into a chromaticity by searching a sorted table and interpolating
 * linearly between neighbouring rows. The preset lookup takes that path for its first five entries
 * and a second, fixed list of illuminants for the other four, so two presets near the same
 * temperature can give different x and y. No state is kept between calls.
 */
#include "engine/CmsWhitePoints.h"

namespace cms {

namespace {

struct KelvinRow
{
    unsigned kelvin;
    float x, y;
};
// Rows must stay in strictly rising kelvin: the search compares a value only with a row and the
// one after it, and divides by their difference.
constexpr KelvinRow kKelvinRows[54] = {
    {1000, 0.653f, 0.344f},  {1200, 0.625f, 0.367f},  {1400, 0.599f, 0.386f},  {1500, 0.586f, 0.393f},
    {1600, 0.573f, 0.399f},  {1700, 0.561f, 0.404f},  {1800, 0.549f, 0.408f},  {1900, 0.538f, 0.411f},
    {2000, 0.527f, 0.413f},  {2100, 0.516f, 0.415f},  {2200, 0.506f, 0.415f},  {2300, 0.496f, 0.415f},
    {2400, 0.486f, 0.415f},  {2500, 0.477f, 0.414f},  {2600, 0.468f, 0.412f},  {2700, 0.460f, 0.411f},
    {2800, 0.452f, 0.409f},  {2900, 0.444f, 0.406f},  {3000, 0.437f, 0.404f},  {3100, 0.430f, 0.402f},
    {3200, 0.423f, 0.399f},  {3250, 0.420f, 0.398f},  {3300, 0.417f, 0.396f},  {3400, 0.411f, 0.394f},
    {3500, 0.405f, 0.391f},  {3600, 0.400f, 0.388f},  {3700, 0.395f, 0.385f},  {3800, 0.390f, 0.382f},
    {3900, 0.385f, 0.380f},  {4000, 0.380f, 0.377f},  {4100, 0.376f, 0.374f},  {4200, 0.372f, 0.371f},
    {4300, 0.368f, 0.369f},  {4400, 0.364f, 0.366f},  {4500, 0.361f, 0.364f},  {4600, 0.357f, 0.361f},
    {4700, 0.354f, 0.359f},  {4800, 0.351f, 0.356f},  {4900, 0.348f, 0.354f},  {5000, 0.345f, 0.352f},
    {5200, 0.340f, 0.347f},  {5400, 0.335f, 0.343f},  {5600, 0.330f, 0.339f},  {5800, 0.326f, 0.335f},
    {6000, 0.322f, 0.332f},  {6500, 0.314f, 0.324f},  {7000, 0.306f, 0.317f},  {7500, 0.300f, 0.310f},
    {8000, 0.295f, 0.305f},  {8500, 0.291f, 0.300f},  {9000, 0.287f, 0.296f},  {9300, 0.285f, 0.293f},
    {10000, 0.281f, 0.288f}, {15000, 0.264f, 0.267f},
};

} // namespace

bool ChromaticityFromKelvin(unsigned kelvin, double* x, double* y)
{
    for (int i = 0; i < 54; ++i) {
        const KelvinRow& r = kKelvinRows[i];
        if (r.kelvin == kelvin) {
            *x = r.x;
            *y = r.y;
            return true;
        }
        if (i + 1 < 54 && kelvin > r.kelvin && kelvin < kKelvinRows[i + 1].kelvin) {
            const KelvinRow& s = kKelvinRows[i + 1];
            // Weight of the lower row: 5500 K lies between 5400 and 5600, so e is 0.5 and x is
            // halfway between 0.335 and 0.330, about 0.3325.
            const double e = double(s.kelvin - kelvin) / double(s.kelvin - r.kelvin);
            *x = e * double(r.x) + (1.0 - e) * double(s.x);
            *y = e * double(r.y) + (1.0 - e) * double(s.y);
            return true;
        }
    }
    *x = -1;
    *y = -1;
    return false;
}

DisplayWhitePreset GetDisplayWhitePreset(int preset)
{
    static constexpr int kKelvin[5] = {5000, 5500, 6500, 7500, 9300};
    static constexpr DisplayWhitePreset kIlluminants[4] = {
        {5000, 0.3457, 0.3585}, {5502, 0.3324, 0.3474}, {6504, 0.3127, 0.3290}, {7506, 0.2990, 0.3149}};
    if (preset < 0 || preset > 8)
        preset = 2;
    if (preset >= 5)
        return kIlluminants[preset - 5];
    DisplayWhitePreset p{kKelvin[preset], 0, 0};
    // The result can be ignored because all five kelvins lie within the table: 5500 is
    // interpolated, the others are rows.
    ChromaticityFromKelvin(unsigned(p.kelvin), &p.x, &p.y);
    return p;
}

} // namespace cms
