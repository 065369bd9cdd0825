#pragma once
// Geometry of the gamut drawables, without OpenGL: the faces of the device
// cube, their sampled grids with Lab points, scene points and normals, the
// solid and wire frame drawn from the engine's gamut boundary, vertex
// colours, image sampling and the order in which a view draws. The OpenGL
// layer turns these into display lists as they come.

#include "viewer/geometry/PointList.h"
#include "viewer/model/ViewerEdition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CGLTransform;
class CDisplayImage;

namespace gamutdraw {

// One face of the device cube: the row and column channels run 0..1, the
// fixed channels hold their values. A value of -1 stands for the dark cap's
// x, decided when the face is set up.
struct CubeFace
{
    int rowChannel;
    int columnChannel;
    std::array<int, 2> fixedChannel;
    std::array<int, 2> fixedValue;
};

// 6 faces for three channels, 12 for four.
const std::vector<CubeFace>& FacesFor(int channels);
// 6 when the header's data colour space has 3 channels, 12 for 4, else 0.
int FaceCount(std::uint32_t colorSpace);
// Samples per face edge for the quality levels 0, 1, 2 (8, 11, 17); other
// levels keep current.
int GridSizeForQuality(int level, int current);
// Point step of the image drawables for the quality levels (4, 2, 1).
int PointStepForQuality(int level, int current);
// Every how many rows and pixels an image is sampled (about 20,000 points).
int ImageSampleStep(std::int64_t width, std::int64_t height);

// Device values to Lab; 1 on success (as CGLTransform::DeviceToLab).
using DeviceToLabFn = std::function<int(const double* device, double* lab)>;

// The dark cap's x for faces 9 to 11: 1 when full ink (1, 1, 1, 1) is
// darker than black alone (0, 0, 0, 1), else 0.
int DarkCapValue(const DeviceToLabFn& toLab);

// One sampled face: n x n points, row-major by (row i, column j).
struct FaceGrid
{
    int face = 0;
    int n = 0;
    std::vector<double> device; // n * n * channels
    std::vector<double> lab;    // n * n * 3
    std::vector<float> point;   // scene coordinates, n * n * 3
    std::vector<float> normal;  // unit normals, n * n * 3
    const double* Lab(int i, int j) const { return &lab[3 * (std::size_t(i) * n + j)]; }
    const float* Point(int i, int j) const { return &point[3 * (std::size_t(i) * n + j)]; }
    const float* Normal(int i, int j) const { return &normal[3 * (std::size_t(i) * n + j)]; }
};

// Samples every face of a channels-channel cube at n points per edge.
// False (and no faces) when a conversion fails: the solid then shows
// nothing rather than a torn surface.
bool SampleCubeFaces(int channels, int n, const DeviceToLabFn& toLab, std::vector<FaceGrid>& faces);
// The grid's normals from its scene points.
void ComputeGridNormals(FaceGrid& grid);

// The gamut points a profile item keeps: for each face, each row j up to
// n - 2 and each column k, the points (j, k) and (j + 1, k), as floats, with
// the lightness range (from 0..0) widened by each point.
void CollectGamutPoints(const std::vector<FaceGrid>& faces, std::vector<float>& points, double& minL,
                        double& maxL);

// The engine's boundary: 360 hues x 256 levels of Lab (hue-major).
constexpr int kBoundaryHues = 360;
constexpr int kBoundaryLevels = 256;
constexpr int kSolidBands = 128;
constexpr int kSolidHueSteps = 180;
constexpr int kWireRings = 64;
constexpr int kWireMeridians = 90;

// One strip of a solid: scene points, normals and the Lab each has.
struct Strip
{
    std::vector<float> point;
    std::vector<float> normal;
    std::vector<double> lab;
    std::size_t Size() const { return point.size() / 3; }
};

// Hue index of hue step h of s (wrapping at 360).
int BoundaryHue(int h, int steps);
// Lightness level index of band d of a.
int BoundaryLevel(int d, int bands);
// Normals of the boundary solid, (bands + 1) levels x (steps + 1) hues of
// 3 floats; recomputed by the caller only when the counts change.
void BoundaryNormals(const float* boundary, int bands, int steps, std::vector<float>& normals);
// The solid's strips: one per band, over the hue steps 0..s inclusive, of
// the points (hue, upper level) and (hue, lower level).
void BoundarySolidStrips(const float* boundary, int bands, int steps, const std::vector<float>& normals,
                         std::vector<Strip>& strips);
// Rings (64 points each) then meridians (128 points each) of the wire
// frame; normals are left empty.
void BoundaryWireStrips(const float* boundary, std::vector<Strip>& strips);

// Vertex colour from the item's colour mode (percent), transparency
// (percent), its display colour (COLORREF) and the vertex's own colour.
std::array<float, 4> VertexColor(float colorMode, std::int32_t transparency, std::uint32_t displayColor,
                                 const std::uint8_t* own);

// How an image's samples are read: unsigned fractions of their range, or
// the CIELab of a TIFF (L* unsigned, a* and b* signed: a byte is a*, a
// 16-bit sample a* x 256), handed on as L* / 100, (a* + 128) / 255.
enum class SampleCoding { Unsigned, CieLab };

// Samples an image into Lab points (dimension 3); the pixel block is
// bottom-up with the given row length. Nothing for bit depths other than 8
// and 16 or when a conversion fails.
void SampleImage(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int channels,
                 int bitsPerSample, std::int64_t bytesPerRow, const DeviceToLabFn& toLab, PointList& points,
                 SampleCoding coding = SampleCoding::Unsigned);

// Drawing order of a view: ascending transparency, opaque solids first so
// translucent ones blend over them. T offers GetTransparency().
template <typename T>
void SortByTransparency(std::vector<T*>& drawables)
{
    std::stable_sort(drawables.begin(), drawables.end(),
                     [](T* a, T* b) { return a->GetTransparency() < b->GetTransparency(); });
}

// The earlier edition's order: two passes in the given (map) order, first
// every drawable whose item's colour mode is at most 0.1 (display-coloured),
// then the others; transparency plays no part. T offers GetColorMode().
template <typename T>
void OrderByColourModePasses(std::vector<T*>& drawables)
{
    std::stable_partition(drawables.begin(), drawables.end(), [](T* d) { return d->GetColorMode() <= 0.1f; });
}

// The order the running edition draws in.
template <typename T>
void OrderForDrawing(std::vector<T*>& drawables)
{
    if (ViewerEdition().drawsByColourModePasses)
        OrderByColourModePasses(drawables);
    else
        SortByTransparency(drawables);
}

} // namespace gamutdraw
