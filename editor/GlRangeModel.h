#pragma once
// The picture of the selective colour edit window's colour-range view, kept
// apart from OpenGL: a constant-lightness slice of the edited profile's
// gamut coloured as the display shows it, the selected edit's range circle,
// the two neutral axes and the arrow from the desired to the printed
// colour. The geometry is computed here so it can be read without a
// rendering context; the window compiles it into its display lists.
// View units: x = a* / 128, y = b* / 128.

#include "editor/SelectiveEdit.h"

#include <cstdint>
#include <vector>

class CGlRangeModel
{
public:
    // The gamut slice table: 360 hues x 256 lightness levels x (L, a, b),
    // hue-major.
    static constexpr int kHues = 360;
    static constexpr int kLevels = 256;
    static constexpr std::int32_t kTableFloats = kHues * kLevels * 3; // 276,480
    // Disc: the centre, then two rings of 40 hues 9 degrees apart.
    static constexpr int kRingHues = 40;
    static constexpr int kDiscVertices = 1 + 2 * kRingHues;
    static constexpr int kCirclePoints = 41;

    struct Vertex
    {
        float x = 0, y = 0, z = 0;
        float r = 0, g = 0, b = 0;
    };

    CGlRangeModel() = default;
    virtual ~CGlRangeModel() = default;
    CGlRangeModel(const CGlRangeModel&) = delete;
    CGlRangeModel& operator=(const CGlRangeModel&) = delete;

    virtual void SetLightness(float lightness);
    virtual float GetLightness() const { return m_lightness; }
    // The edit whose range and shift are drawn; null for none.
    virtual void SetEdit(const SelectiveEdit* edit);

    // Takes a copy of the table when it holds exactly kTableFloats values
    // and its highest lightness lies above its lowest; anything else (null
    // included) clears the slice, so the view shows only its background.
    // True when the table was taken.
    bool SetSlice(const float* table, std::int32_t count, double lowest, double highest);
    bool HasTable() const { return !m_table.empty(); }

    // Whether the picture exists (a table has been set and not cleared).
    bool HasLists() const { return m_hasLists; }
    // Bumped at every rebuild, so the window knows its lists are stale.
    unsigned GetGeneration() const { return m_generation; }

    // The compiled geometry: the disc's 81 vertices (empty without
    // lists), the range circle's line strip (empty or 41 points), the
    // arrow's strip (empty or 5 points: desired, printed, two barbs,
    // printed).
    const std::vector<Vertex>& GetDisc() const { return m_disc; }
    const std::vector<Vertex>& GetCircle() const { return m_circle; }
    const std::vector<Vertex>& GetArrow() const { return m_arrow; }
    // The radius of the circle in view units; 0 when none is drawn.
    double GetCircleRadius() const { return m_radius; }
    // The table level the slice reads (clamped to 0..255).
    int GetLevel() const { return m_level; }
    bool HasEdit() const { return m_hasEdit; }

    // The range circle's radius (view units) for a lightness range, a
    // colour range and the lightness distance d; 0 when there is none.
    static double CircleRadius(std::int32_t lightnessRange, std::int32_t colorRange, double d);

    // Recomputes the geometry; nothing while there is no table.
    void RebuildLists();

protected:
    // The lists have changed (compiled or cleared).
    virtual void ListsChanged() {}

private:
    void BuildDisc();
    void BuildCircle();
    void BuildArrow();
    void ClearLists();

    std::int32_t m_colorRange = 0;
    std::int32_t m_lightnessRange = 0;
    ColorValue m_desired{};
    ColorValue m_printed{};
    bool m_hasEdit = false;
    float m_lightness = 50;
    double m_minL = 0;
    double m_maxL = 0;
    std::vector<float> m_table;

    bool m_hasLists = false;
    unsigned m_generation = 0;
    int m_level = 0;
    double m_radius = 0;
    std::vector<Vertex> m_disc;
    std::vector<Vertex> m_circle;
    std::vector<Vertex> m_arrow;
};
