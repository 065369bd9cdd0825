/*
 * Turns a gamut table, a lightness and an optional edit into coloured vertices for a disc, a
 * circle and an arrow. The setters store their input and call RebuildLists, which does nothing
 * until SetSlice has accepted a table. SetSlice also drops the current edit and puts the lightness
 * back to 50, so both must be set after it. A rebuild or a clearing bumps the generation and then
 * calls ListsChanged, by which time the new geometry is complete.
 */
#include "editor/GlRangeModel.h"

#include "core/ColorMath.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The three heights stack the layers: with the window's depth test the circle lies over the slice
// and the arrow over both.
constexpr double kSliceZ = 0.2;
constexpr double kCircleZ = 0.3;
constexpr double kArrowZ = 0.5;
// ln 20: the edit's weight falls to 1/20 on the circle.
constexpr double kEdge = 2.995732274;
constexpr double kBarbAngle = 0.196349375;

// Works out to about 2.98773 / x³, so it falls quickly as x grows: Alpha(10) is about 0.00299. x
// must not be 0; CircleRadius turns away ranges of 0 or less first.
double Alpha(double x) { return (100 - ((x * x * x + 1) * 100 - 37446.653425) / (x * x * x)) * 0.00008; }

CGlRangeModel::Vertex LabVertex(double x, double y, double z, const double* lab)
{
    std::uint8_t rgb[3] = {0, 0, 0};
    LabToRgbBytes(lab, rgb, 2.2);
    CGlRangeModel::Vertex v;
    v.x = float(x);
    v.y = float(y);
    v.z = float(z);
    // Dividing by 256 keeps the channel just below 1: byte 255 gives about 0.996.
    v.r = float(rgb[0]) / 256.0f;
    v.g = float(rgb[1]) / 256.0f;
    v.b = float(rgb[2]) / 256.0f;
    return v;
}

CGlRangeModel::Vertex Point(double x, double y, double z)
{
    CGlRangeModel::Vertex v;
    v.x = float(x);
    v.y = float(y);
    v.z = float(z);
    v.r = v.g = v.b = 1;
    return v;
}

} // namespace

void CGlRangeModel::SetLightness(float lightness)
{
    m_lightness = lightness;
    RebuildLists();
}

void CGlRangeModel::SetEdit(const SelectiveEdit* edit)
{
    if (edit) {
        m_colorRange = edit->colorRange;
        m_lightnessRange = edit->lightnessRange;
        m_desired = edit->desired;
        m_printed = edit->printed;
        m_hasEdit = true;
    } else {
        m_hasEdit = false;
    }
    RebuildLists();
}

bool CGlRangeModel::SetSlice(const float* table, std::int32_t count, double lowest, double highest)
{
    m_hasEdit = false;
    m_table.clear();
    // Clearing alone keeps the capacity, so the old block of about 1.1 MB is released before the
    // new copy is allocated.
    m_table.shrink_to_fit();
    // A table of any other size would be read past its end, and equal
    // limits leave no lightness scale to find a level on.
    const bool usable = table && count == kTableFloats && std::isfinite(lowest) && std::isfinite(highest) &&
                        highest > lowest;
    if (usable) {
        try {
            // When memory runs out the table stays empty and the call fails in the same way as for
            // unusable input.
            m_table.assign(table, table + kTableFloats);
        } catch (const std::bad_alloc&) {
            m_table.clear();
        }
    }
    if (m_table.empty()) {
        ClearLists();
        return false;
    }
    m_minL = lowest;
    m_maxL = highest;
    m_lightness = 50;
    RebuildLists();
    return true;
}

void CGlRangeModel::ClearLists()
{
    m_hasLists = false;
    m_disc.clear();
    m_circle.clear();
    m_arrow.clear();
    m_radius = 0;
    ++m_generation;
    ListsChanged();
}

void CGlRangeModel::RebuildLists()
{
    if (m_table.empty())
        return;
    BuildDisc();
    BuildCircle();
    BuildArrow();
    m_hasLists = true;
    ++m_generation;
    ListsChanged();
}

void CGlRangeModel::BuildDisc()
{
    const double lightness = m_lightness;
    // Scales the lightness to a table level and rounds it: with limits 0 and 100, lightness 50
    // gives 127.5 + 0.5, level 128. The clamp comes before the conversion to int, which is
    // undefined for values out of range.
    const double level = (lightness - m_minL) / (m_maxL - m_minL) * 255 + 0.5;
    m_level = std::isfinite(level) ? int(std::clamp(level, 0.0, 255.0)) : 0;
    const bool inside = lightness >= m_minL && lightness <= m_maxL;
    const double centre[3] = {lightness, 0, 0};

    m_disc.assign(kDiscVertices, Vertex{});
    m_disc[0] = LabVertex(0, 0, kSliceZ, centre);
    for (int ring = 0; ring < 2; ++ring) {
        // The inner ring draws a* and b* at 2 × 0.35 = 0.7 of the table's values and the outer
        // ring at 3 × 0.35 = 1.05.
        const int n = ring + 2;
        for (int j = 1; j <= kRingHues; ++j) {
            // Hues run backwards in steps of 9: j = 1 reads hue 0, j = 2 reads 351 and j = 40
            // reads 9. The modulo turns the first 360 into 0.
            const int hue = (360 - 9 * (j - 1)) % 360;
            Vertex& v = m_disc[std::size_t(ring * kRingHues + j)];
            if (!inside) {
                // Outside the table's lightness limits the vertices all fall on the centre, so the
                // disc keeps its size but covers no area.
                v = m_disc[0];
                continue;
            }
            const float* entry = &m_table[(std::size_t(hue) * kLevels + std::size_t(m_level)) * 3];
            const double lab[3] = {entry[0], n * 0.35 * entry[1], n * 0.35 * entry[2]};
            v = LabVertex(lab[1] / 128, lab[2] / 128, kSliceZ, lab);
        }
    }
}

double CGlRangeModel::CircleRadius(std::int32_t lightnessRange, std::int32_t colorRange, double d)
{
    // Written as a negated comparison so that a NaN distance is refused too.
    if (lightnessRange <= 0 || colorRange <= 0 || !(d <= lightnessRange))
        return 0;
    // Solves for the colour distance at which the weight reaches 1/20, after the lightness
    // distance has used up its share. With both ranges 10, d = 0 gives a radius of about 1.007,
    // and d = 10 about 0.956.
    const double k = kEdge - Alpha(lightnessRange) * d * d;
    const double r2 = k / Alpha(2.55 * colorRange);
    if (!(r2 > 0) || !std::isfinite(r2))
        return 0;
    return std::sqrt(r2) / 128;
}

void CGlRangeModel::BuildCircle()
{
    m_circle.clear();
    m_radius = 0;
    if (!m_hasEdit)
        return;
    double desired[3];
    ReadLabValue(m_desired, desired);
    m_radius = CircleRadius(m_lightnessRange, m_colorRange, std::fabs(desired[0] - m_lightness));
    if (m_radius <= 0)
        return;
    m_circle.reserve(kCirclePoints);
    for (int i = 0; i < kCirclePoints; ++i) {
        // Point 40 stands at 360 degrees, back on point 0, which closes the line strip.
        const double angle = 9.0 * i * kPi / 180.0;
        Vertex v = Point(desired[1] / 128 + m_radius * std::cos(angle), desired[2] / 128 + m_radius * std::sin(angle),
                         kCircleZ);
        v.b = 0; // yellow
        m_circle.push_back(v);
    }
}

void CGlRangeModel::BuildArrow()
{
    m_arrow.clear();
    if (!m_hasEdit)
        return;
    double desired[3], printed[3];
    ReadLabValue(m_desired, desired);
    ReadLabValue(m_printed, printed);
    const double dx = desired[1] / 128, dy = desired[2] / 128;
    const double px = printed[1] / 128, py = printed[2] / 128;
    const double length = std::hypot(dx - px, dy - py);
    // The angle points from printed to desired, so the barbs run back along the shaft and the head
    // sits at the printed colour. They are a quarter of the shaft long and open 11.25 degrees to
    // either side. With equal colours the length is 0 and the points coincide.
    const double theta = std::atan2(dy - py, dx - px);
    m_arrow.push_back(Point(dx, dy, kArrowZ));
    m_arrow.push_back(Point(px, py, kArrowZ));
    m_arrow.push_back(Point(px + 0.25 * length * std::cos(theta + kBarbAngle),
                            py + 0.25 * length * std::sin(theta + kBarbAngle), kArrowZ));
    m_arrow.push_back(Point(px + 0.25 * length * std::cos(theta - kBarbAngle),
                            py + 0.25 * length * std::sin(theta - kBarbAngle), kArrowZ));
    m_arrow.push_back(Point(px, py, kArrowZ));
}
