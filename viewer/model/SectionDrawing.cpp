/*
 * Finds the outline of a gamut at one lightness, from device samples or from a ready-made
 * boundary, and prepares the image points and the picture shown with it. BuildSolid samples the
 * cube faces through SampleSolid and SampleId and makes a solid, which CutSolid then cuts with the
 * plane from SectionPlane. BoundaryOutline needs no solid and reads its points straight from a
 * table. Nothing is kept between calls.
 */
#include "viewer/model/SectionDrawing.h"

#include "viewer/colour/VectorHelpers.h"
#include "viewer/geometry/GamutObject3D.h"
#include "viewer/model/ViewerEdition.h"

#include <cmath>

namespace sectiondraw {

std::int32_t SampleId(const double* device, int channels)
{
    std::int32_t id = 0, weight = 1;
    for (int c = 0; c < 4; ++c, weight *= kGrid) {
        const double v = c < channels ? device[c] : 0.0;
        // Rounding gives samples that differ only by floating-point error the same id. Device (1,
        // 0.5, 0) has steps 16, 8 and 0, so its id is 16 + 17 * 8 = 152.
        id += std::int32_t(std::lround(v * (kGrid - 1))) * weight;
    }
    return id;
}

bool SampleSolid(int channels, const gamutdraw::DeviceToLabFn& toLab, PointList& points, IndexList& ids)
{
    points.Resize(0, 3);
    ids.Resize(0, 1);
    const auto& faces = gamutdraw::FacesFor(channels);
    if (faces.empty())
        return false;
    // Negative means not yet computed: the value is shared by the faces that need it, so it is
    // found once, at the first of them.
    double cap = -1.0;
    for (const auto& face : faces) {
        double device[4] = {0, 0, 0, 0};
        for (int k = 0; k < 2; ++k) {
            double v = face.fixedValue[k];
            if (face.fixedValue[k] < 0) {
                // The dark cap follows the darker of full ink and black alone.
                if (cap < 0.0)
                    cap = gamutdraw::DarkCapValue(toLab);
                v = cap;
            }
            device[face.fixedChannel[k]] = v;
        }
        for (int r = 0; r < kGrid; ++r)
            for (int c = 0; c < kGrid; ++c) {
                device[face.rowChannel] = double(r) / (kGrid - 1);
                device[face.columnChannel] = double(c) / (kGrid - 1);
                double lab[3];
                if (toLab(device, lab) != 1) {
                    // A partial set would not match the face count and grid size that BuildSolid
                    // passes on.
                    points.Resize(0, 3);
                    ids.Resize(0, 1);
                    return false;
                }
                const std::int32_t id = SampleId(device, channels);
                points.Append(lab);
                ids.Append(&id);
            }
    }
    return true;
}

std::unique_ptr<cGamutObject3D> BuildSolid(int channels, const gamutdraw::DeviceToLabFn& toLab)
{
    PointList points;
    IndexList ids;
    if (!SampleSolid(channels, toLab, points, ids))
        return nullptr;
    const int faceCount = int(gamutdraw::FacesFor(channels).size());
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(points, ids, faceCount, kGrid));
}

void SectionPlane(double lightness, double normal[3], double& offset)
{
    const double p1[3] = {lightness, -128.0, -128.0};
    const double p2[3] = {lightness, -128.0, 128.0};
    const double p3[3] = {lightness, 128.0, 0.0};
    TriangleNormal(p1, p2, p3, normal);
    // Taken with the same normal, so the two agree whatever the normal's length or sign.
    offset = Dot3(p1, normal);
}

void CutSolid(cGamutObject3D& solid, double lightness, PointList& outline)
{
    outline.Resize(0, 3);
    double normal[3], offset = 0.0;
    SectionPlane(lightness, normal, offset);
    if (ViewerEdition().singleContourSection)
        solid.IntersectPlaneSingleContour(outline, normal, offset);
    else
        solid.IntersectPlane(outline, normal, offset);
}

void BoundaryOutline(const float* boundary, std::int32_t floatCount, double minL, double maxL, double lightness,
                     PointList& outline)
{
    outline.Resize(0, 3);
    if (!boundary || floatCount < gamutdraw::kBoundaryHues * gamutdraw::kBoundaryLevels * 3)
        return;
    // A boundary without extent in lightness has no level to pick.
    if (!(maxL > minL))
        return;
    const double t = (lightness - minL) / (maxL - minL);
    // Written as a negated range test so that a NaN also ends in an empty outline.
    if (!(t >= 0.0 && t <= 1.0))
        return;
    // Truncates to the level at or below: for a range of 0 to 100 and lightness 50, t is 0.5 and
    // 127.5 gives level 127; t = 1 gives the last level, 255.
    const int level = int(t * (gamutdraw::kBoundaryLevels - 1));
    for (int h = 0; h < gamutdraw::kBoundaryHues; ++h) {
        const float* p = boundary + 3 * (std::size_t(h) * gamutdraw::kBoundaryLevels + level);
        const double lab[3] = {p[0], p[1], p[2]};
        outline.Append(lab);
    }
}

void ImagePointsNear(const PointList& lab, int step, double lightness, std::vector<float>& xy, double band)
{
    xy.clear();
    // A step of 0 would never advance the loop.
    if (step < 1)
        step = 1;
    for (std::int32_t k = 0; k < lab.m_count; k += step) {
        const double* p = lab.Row(k);
        if (std::fabs(p[0] - lightness) < band) {
            xy.push_back(float(p[1] / 128.0));
            xy.push_back(float(p[2] / 128.0));
        }
    }
}

void PlanePicture(double lightness, std::vector<std::uint8_t>& pixels)
{
    pixels.resize(std::size_t(kPlaneSize) * kPlaneSize * 3);
    const double scaled = lightness * 2.55;
    // Clamped before the cast, since a value over 255 would wrap: lightness 50 gives 127, 110
    // gives 255.
    const std::uint8_t l = std::uint8_t(scaled <= 0.0 ? 0 : scaled >= 255.0 ? 255 : int(scaled));
    for (int i = 0; i < kPlaneSize; ++i)
        for (int j = 0; j < kPlaneSize; ++j) {
            std::uint8_t* p = &pixels[(std::size_t(i) * kPlaneSize + j) * 3];
            p[0] = l;
            // In 8-bit Lab 128 stands for zero, so a* grows to the right from column 128 and b*
            // grows upwards from row 127.
            p[1] = std::uint8_t(j);
            p[2] = std::uint8_t(255 - i);
        }
}

} // namespace sectiondraw
