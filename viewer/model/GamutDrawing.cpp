/*
 * Turns device cubes, the engine's gamut boundary and image pixels into points, normals and
 * colours held in plain memory. For a cube, a face table says which channels run and which stay
 * fixed; SampleCubeFaces converts a grid of device values with the caller's toLab, maps the Lab
 * into the scene and derives the normals, and CollectGamutPoints can then flatten the Lab of those
 * grids. For the boundary, hue steps and bands are mapped to indices of the 360 x 256 table.
 * BoundaryNormals has to run with the same bands and steps as BoundarySolidStrips, since both
 * index the normals by steps + 1 columns. No state is kept between calls, and a failed conversion
 * empties the result of SampleCubeFaces and SampleImage.
 */
#include "viewer/model/GamutDrawing.h"

#include "core/ColorValue.h"
#include "viewer/model/GLTransform.h"

#include <cmath>
#include <cstring>

namespace gamutdraw {

namespace {

// -1: the dark cap's x.
constexpr int kCap = -1;

// The order of row and column channel sets the winding: in device coordinates, row direction
// crossed with column direction points out of the cube on each of these faces, which is why
// opposite faces swap the two. A three-channel face has one fixed channel, listed twice with the
// same value so that the loop over two fixed channels serves both tables.
const std::vector<CubeFace> kFaces3 = {
    {1, 0, {2, 2}, {0, 0}}, {0, 2, {1, 1}, {0, 0}}, {2, 1, {0, 0}, {0, 0}},
    {0, 1, {2, 2}, {1, 1}}, {2, 0, {1, 1}, {1, 1}}, {1, 2, {0, 0}, {1, 1}},
};

// The first three faces have channel 3 at 0. The next six run channel 3 against one other channel,
// with one of the remaining two at 1 and the other at 0. The last three have channel 3 at 1 and
// close the solid at its dark end.
const std::vector<CubeFace> kFaces4 = {
    {0, 1, {2, 3}, {0, 0}},    {2, 0, {1, 3}, {0, 0}},    {1, 2, {0, 3}, {0, 0}},
    {0, 3, {1, 2}, {1, 0}},    {3, 0, {1, 2}, {0, 1}},    {3, 1, {0, 2}, {1, 0}},
    {1, 3, {0, 2}, {0, 1}},    {2, 3, {0, 1}, {1, 0}},    {3, 2, {0, 1}, {0, 1}},
    {1, 0, {2, 3}, {kCap, 1}}, {0, 2, {1, 3}, {kCap, 1}}, {2, 1, {0, 3}, {kCap, 1}},
};

// An empty table that outlives the call, so FacesFor can return a reference for other channel
// counts too.
const std::vector<CubeFace> kNoFaces;

using Vec = std::array<double, 3>;

Vec Sub(const float* a, const float* b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }

Vec Cross(const Vec& u, const Vec& v)
{
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Triangle A of a cell: ((i, j), (i + 1, j), (i, j + 1)); B: ((i + 1, j + 1),
// (i, j + 1), (i + 1, j)).
Vec NormalA(const float* p00, const float* p10, const float* p01) { return Cross(Sub(p00, p10), Sub(p10, p01)); }
// On a flat cell this gives row direction crossed with column direction, just as NormalA does, so
// the two add up instead of cancelling. The length is twice the triangle's area, which lets larger
// triangles weigh more in the sum.
Vec NormalB(const float* p11, const float* p01, const float* p10) { return Cross(Sub(p11, p01), Sub(p01, p10)); }

// Normals of a rows x cols grid of scene points (3 floats each, row-major).
// Each point sums the cells around it: the cell above-left gives its
// triangle B, the one below-right its triangle A, the two others half of
// each triangle. With wrap, column cols - 1 meets column 0.
void GridNormals(const float* points, int rows, int cols, bool wrap, float* out)
{
    auto P = [&](int i, int j) { return points + 3 * (std::size_t(i) * cols + j); };
    // A wrapped grid has one more column of cells, the one between its last and first points: 180
    // columns give 180 cells, while an open grid of 17 gives 16.
    const int cellCols = wrap ? cols : cols - 1;
    auto cellA = [&](int i, int j) {
        // The modulo matters only with wrap; on an open grid cellOk stops j before the last
        // column.
        const int j1 = (j + 1) % cols;
        return NormalA(P(i, j), P(i + 1, j), P(i, j1));
    };
    auto cellB = [&](int i, int j) {
        const int j1 = (j + 1) % cols;
        return NormalB(P(i + 1, j1), P(i, j1), P(i + 1, j));
    };
    auto cellOk = [&](int i, int j) { return i >= 0 && i < rows - 1 && j >= 0 && j < cellCols; };
    auto col = [&](int j) { return wrap ? (j + cols) % cols : j; };
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            Vec sum{0.0, 0.0, 0.0};
            auto add = [&](const Vec& v, double w) {
                for (int k = 0; k < 3; ++k)
                    sum[k] += w * v[k];
            };
            // At column 0 this is -1 on an open grid, which cellOk refuses, and cols - 1 on a
            // wrapped one.
            const int jl = wrap ? col(j - 1) : j - 1;
            if (cellOk(i - 1, jl))
                add(cellB(i - 1, jl), 1.0);
            if (cellOk(i, j))
                add(cellA(i, j), 1.0);
            // In this cell and the next one tested, the point lies on the diagonal shared by both
            // triangles, so each triangle counts half and the cell keeps a total weight of 1.
            if (cellOk(i - 1, j)) {
                add(cellA(i - 1, j), 0.5);
                add(cellB(i - 1, j), 0.5);
            }
            if (cellOk(i, jl)) {
                add(cellA(i, jl), 0.5);
                add(cellB(i, jl), 0.5);
            }
            // When the cells around a point have no area the sum is zero, and the normal stays
            // zero instead of dividing by zero.
            const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            float* n = out + 3 * (std::size_t(i) * cols + j);
            for (int k = 0; k < 3; ++k)
                n[k] = len > 0.0 ? float(sum[k] / len) : 0.0f;
        }
}

const float* BoundaryLab(const float* boundary, int hue, int level)
{
    // Three floats a level: level 255 of hue 0 starts at float 765 and hue 1 at float 768.
    return boundary + 3 * (std::size_t(hue) * kBoundaryLevels + level);
}

// Without a normal the strip's normal list does not grow, so a strip should get normals for its
// whole length or none; otherwise the lists no longer line up.
void PushPoint(Strip& strip, const float* lab, const float* normal)
{
    const double l[3] = {lab[0], lab[1], lab[2]};
    float p[3];
    CGLTransform::LabToGL(l, p);
    strip.point.insert(strip.point.end(), p, p + 3);
    strip.lab.insert(strip.lab.end(), l, l + 3);
    if (normal)
        strip.normal.insert(strip.normal.end(), normal, normal + 3);
}

} // namespace

const std::vector<CubeFace>& FacesFor(int channels)
{
    return channels == 3 ? kFaces3 : channels == 4 ? kFaces4 : kNoFaces;
}

int FaceCount(std::uint32_t colorSpace)
{
    const int channels = ColorSpaceChannelCount(colorSpace);
    // These counts repeat the lengths of the tables behind FacesFor and must change with them.
    return channels == 3 ? 6 : channels == 4 ? 12 : 0;
}

int GridSizeForQuality(int level, int current)
{
    constexpr int kMax = 17;
    switch (level) {
    case 0: return kMax / 2;
    case 1: return kMax * 2 / 3;
    case 2: return kMax;
    default: return current;
    }
}

int PointStepForQuality(int level, int current)
{
    switch (level) {
    case 0: return 4;
    case 1: return 2;
    case 2: return 1;
    default: return current;
    }
}

int ImageSampleStep(std::int64_t width, std::int64_t height)
{
    const double area = double(std::max<std::int64_t>(width, 0)) * double(std::max<std::int64_t>(height, 0));
    // 0.00005 is 1 / 20000. An image of 4000 x 3000 gives sqrt(600) = 24.5, so step 24, which
    // samples 125 rows of 167 pixels, or 20,875 points.
    const int step = int(std::sqrt(area * 0.00005));
    // Small images come out as 0 here, and a step of 0 would keep the loops of SampleImage from
    // advancing.
    return std::max(step, 1);
}

int DarkCapValue(const DeviceToLabFn& toLab)
{
    const double fullInk[4] = {1.0, 1.0, 1.0, 1.0};
    const double black[4] = {0.0, 0.0, 0.0, 1.0};
    double labFull[3] = {0.0, 0.0, 0.0}, labBlack[3] = {0.0, 0.0, 0.0};
    toLab(fullInk, labFull);
    toLab(black, labBlack);
    // Equal lightness gives 0.
    return labFull[0] < labBlack[0] ? 1 : 0;
}

void ComputeGridNormals(FaceGrid& grid)
{
    grid.normal.assign(grid.point.size(), 0.0f);
    if (grid.n >= 2)
        GridNormals(grid.point.data(), grid.n, grid.n, false, grid.normal.data());
}

bool SampleCubeFaces(int channels, int n, const DeviceToLabFn& toLab, std::vector<FaceGrid>& faces)
{
    faces.clear();
    const auto& table = FacesFor(channels);
    // Two samples an edge are the minimum, as the channel values below are divided by n - 1.
    if (table.empty() || n < 2)
        return false;
    for (std::size_t f = 0; f < table.size(); ++f) {
        const CubeFace& face = table[f];
        FaceGrid grid;
        grid.face = int(f);
        grid.n = n;
        grid.device.resize(std::size_t(n) * n * channels);
        grid.lab.resize(std::size_t(n) * n * 3);
        grid.point.resize(std::size_t(n) * n * 3);
        // Settled before the grid loops, so a cap costs two extra conversions a face and not two a
        // point.
        double fixed[2];
        for (int k = 0; k < 2; ++k)
            fixed[k] = face.fixedValue[k] == kCap ? DarkCapValue(toLab) : face.fixedValue[k];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const std::size_t at = std::size_t(i) * n + j;
                double* device = &grid.device[at * channels];
                for (int k = 0; k < 2; ++k)
                    device[face.fixedChannel[k]] = fixed[k];
                // Dividing by n - 1 puts the ends exactly on 0 and 1, so faces that meet at an
                // edge sample the same device values there and leave no gap.
                device[face.rowChannel] = double(i) / (n - 1);
                device[face.columnChannel] = double(j) / (n - 1);
                double* lab = &grid.lab[at * 3];
                // A result of -1, for a colour space without a record, counts as a failure just
                // like 0, and faces already finished are dropped too.
                if (toLab(device, lab) != 1) {
                    faces.clear();
                    return false;
                }
                CGLTransform::LabToGL(lab, &grid.point[at * 3]);
            }
        ComputeGridNormals(grid);
        faces.push_back(std::move(grid));
    }
    return true;
}

void CollectGamutPoints(const std::vector<FaceGrid>& faces, std::vector<float>& points, double& minL,
                        double& maxL)
{
    points.clear();
    minL = maxL = 0.0;
    // Inner rows are stored twice, once as lower and once as upper row of a pair: n = 17 gives 16
    // x 17 x 2 = 544 points a face, not 289.
    for (const auto& grid : faces)
        for (int j = 0; j + 1 < grid.n; ++j)
            for (int k = 0; k < grid.n; ++k)
                for (int r : {j, j + 1}) {
                    const double* lab = grid.Lab(r, k);
                    for (int c = 0; c < 3; ++c)
                        points.push_back(float(lab[c]));
                    minL = std::min(minL, lab[0]);
                    maxL = std::max(maxL, lab[0]);
                }
}

int BoundaryHue(int h, int steps)
{
    // With 180 steps, h = 90 gives hue 180, and h = 180 gives 360, which wraps to 0 and closes the
    // solid.
    int hue = int(std::int64_t(h) * kBoundaryHues / steps);
    while (hue >= kBoundaryHues)
        hue -= kBoundaryHues;
    return hue;
}

// Rounds down but hits both ends: with 128 bands, d = 64 gives level 127 and d = 128 gives 255.
int BoundaryLevel(int d, int bands) { return int(std::int64_t(d) * (kBoundaryLevels - 1) / bands); }

void BoundaryNormals(const float* boundary, int bands, int steps, std::vector<float>& normals)
{
    // The hue direction closes on itself; the strips' last column repeats
    // the first.
    const int rows = bands + 1;
    std::vector<float> points(std::size_t(rows) * steps * 3);
    for (int e = 0; e < rows; ++e)
        for (int h = 0; h < steps; ++h) {
            const float* lab = BoundaryLab(boundary, BoundaryHue(h, steps), BoundaryLevel(e, bands));
            const double l[3] = {lab[0], lab[1], lab[2]};
            CGLTransform::LabToGL(l, &points[3 * (std::size_t(e) * steps + h)]);
        }
    std::vector<float> ring(points.size());
    // The ring has steps distinct columns, so the points beside the seam sum cells from both
    // sides. Column steps is then copied from column 0, and the two edges of the seam share one
    // normal.
    GridNormals(points.data(), rows, steps, true, ring.data());
    normals.assign(std::size_t(rows) * (steps + 1) * 3, 0.0f);
    for (int e = 0; e < rows; ++e)
        for (int h = 0; h <= steps; ++h)
            std::memcpy(&normals[3 * (std::size_t(e) * (steps + 1) + h)],
                        &ring[3 * (std::size_t(e) * steps + h % steps)], 3 * sizeof(float));
}

void BoundarySolidStrips(const float* boundary, int bands, int steps, const std::vector<float>& normals,
                         std::vector<Strip>& strips)
{
    strips.assign(std::size_t(bands), Strip{});
    // With 128 bands and 180 steps this asks for 129 x 181 x 3 = 70047 floats; with fewer, the
    // strips come out without normals.
    const bool haveNormals = normals.size() >= std::size_t(bands + 1) * (steps + 1) * 3;
    auto normalAt = [&](int e, int h) {
        return haveNormals ? &normals[3 * (std::size_t(e) * (steps + 1) + h)] : nullptr;
    };
    for (int d = 0; d < bands; ++d) {
        Strip& strip = strips[std::size_t(d)];
        const int l0 = BoundaryLevel(d, bands), l1 = BoundaryLevel(d + 1, bands);
        for (int h = 0; h <= steps; ++h) {
            const int hue = BoundaryHue(h, steps);
            PushPoint(strip, BoundaryLab(boundary, hue, l1), normalAt(d + 1, h));
            PushPoint(strip, BoundaryLab(boundary, hue, l0), normalAt(d, h));
        }
    }
}

void BoundaryWireStrips(const float* boundary, std::vector<Strip>& strips)
{
    strips.clear();
    for (int e = 0; e < kWireRings; ++e) {
        Strip ring;
        // Rounding down and stopping at e = 63 makes 251 the highest ring. A ring's last hue is
        // 354 and its first point is not repeated.
        const int level = e * (kBoundaryLevels - 1) / kWireRings;
        for (int i = 0; i < kWireRings; ++i)
            PushPoint(ring, BoundaryLab(boundary, i * kBoundaryHues / kWireRings, level), nullptr);
        strips.push_back(std::move(ring));
    }
    for (int q = 0; q < kWireMeridians; ++q) {
        Strip meridian;
        const int hue = q * kBoundaryHues / kWireMeridians;
        for (int i = 0; i < 2 * kWireRings; ++i)
            PushPoint(meridian, BoundaryLab(boundary, hue, i * (kBoundaryLevels - 1) / (2 * kWireRings)), nullptr);
        strips.push_back(std::move(meridian));
    }
}

std::array<float, 4> VertexColor(float colorMode, std::int32_t transparency, std::uint32_t displayColor,
                                 const std::uint8_t* own)
{
    // Mode 0 gives the item's colour and 100 the vertex's own. With mode 25, item red 200 and own
    // red 100, red is 0.75 x 200 + 0.25 x 100 = 175, over 255. own is read in either case, so it
    // must point to three bytes.
    const double m = colorMode * 0.01;
    const double item[3] = {double(displayColor & 0xFF), double((displayColor >> 8) & 0xFF),
                            double((displayColor >> 16) & 0xFF)};
    std::array<float, 4> c{};
    for (int k = 0; k < 3; ++k)
        c[std::size_t(k)] = float((1.0 - m) * item[k] / 255.0 + m * own[k] / 255.0);
    c[3] = float(1.0 - transparency * 0.01);
    return c;
}

void SampleImage(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int channels,
                 int bitsPerSample, std::int64_t bytesPerRow, const DeviceToLabFn& toLab, PointList& points,
                 SampleCoding coding)
{
    // Emptied before the checks, so each refusal below leaves an empty list and not the points of
    // an earlier image.
    points.Resize(0, 3);
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 15 ||
        (bitsPerSample != 8 && bitsPerSample != 16))
        return;
    const int bytes = bitsPerSample / 8;
    // Rows may be padded but never shorter than their samples.
    if (bytesPerRow < std::int64_t(width) * channels * bytes)
        return;
    const int step = ImageSampleStep(width, height);
    double device[15];
    double lab[3];
    for (std::int32_t r = 0; r < height; r += step) {
        // Rows are stored bottom-up.
        const std::uint8_t* row = pixels + std::int64_t(height - 1 - r) * bytesPerRow;
        for (std::int32_t x = 0; x < width; x += step) {
            const std::uint8_t* px = row + std::int64_t(x) * channels * bytes;
            for (int c = 0; c < channels; ++c) {
                // Signed a* and b* move by half their range to count from
                // -128: (a* + 128) / 255 from a byte, (256 a* + 32768) / 65280
                // from a 16-bit sample.
                const bool signedAb = coding == SampleCoding::CieLab && (c == 1 || c == 2);
                if (bytes == 1) {
                    // Flipping the top bit adds 128 to a signed byte: a* = -10 is stored as 246,
                    // becomes 118 and yields 118 / 255.
                    device[c] = (signedAb ? px[c] ^ 0x80u : px[c]) / 255.0;
                } else {
                    std::uint16_t v;
                    // Copied bytewise because a sample need not lie on an even address; it is
                    // taken in the machine's byte order.
                    std::memcpy(&v, px + 2 * c, 2);
                    // 65280 is 255 x 256, so both depths agree: a* = -10 is -2560 here, becomes
                    // 30208, and 30208 / 65280 equals 118 / 255.
                    device[c] = signedAb ? (v ^ 0x8000u) / 65280.0 : v / 65535.0;
                }
            }
            if (toLab(device, lab) != 1) {
                points.Resize(0, 3);
                return;
            }
            points.Append(lab);
        }
    }
}

} // namespace gamutdraw
