#pragma once
// A scanned IT8.7/2-style target made by the tests: the chart laid out as
// printed cards have it (crop marks on a box of 23 x 13 patches, the 12 x 22
// grid inset by half a patch, below the box a grey strip of 24 steps one
// patch wide each, starting one patch left of the grid, as argyll-ref's
// it8.cht places it), seen by the synthetic scanner through a small
// rotation and perspective, with noise, written as an 8- or 16-bit TIFF with
// CTiffSave.

#include "input/imageformats/TiffSave.h"
#include "tests/support/SyntheticScanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace synth {

// Target coordinates are in patch units, (0, 0) the top-left crop mark.
struct TargetView
{
    double patchPixels = 24.0;
    double angleDegrees = 1.0;
    double perspective = 0.0006; // foreshortening along x and y, per patch
    double marginPatches = 2.0;

    // Target (U, V) -> image (x, y) through a homography.
    double h[9] = {};
    int width = 0, height = 0;

    void Prepare()
    {
        const double a = angleDegrees * M_PI / 180.0, s = patchPixels;
        // Card spans U -1.5..24.5, V -1..16.5; place it with a margin.
        const double cx = 11.5, cy = 7.75;
        const double c = std::cos(a), n = std::sin(a);
        // Rotation about the card centre, scaled to pixels.
        double m[9] = {s * c, -s * n, 0, s * n, s * c, 0, perspective, perspective * 0.6, 1};
        // Translate so the centre lands in the middle of the image.
        const double half = (26.0 / 2 + marginPatches) * s, halfY = (17.5 / 2 + marginPatches) * s;
        width = int(2 * half);
        height = int(2 * halfY);
        // x' = (m0 (U-cx) + m1 (V-cy)) / w + half, w = 1 + p (U-cx) + q (V-cy)
        h[0] = m[0] + half * m[6];
        h[1] = m[1] + half * m[7];
        h[3] = m[3] + halfY * m[6];
        h[4] = m[4] + halfY * m[7];
        h[6] = m[6];
        h[7] = m[7];
        h[2] = -(m[0] * cx + m[1] * cy) + half * (1 - m[6] * cx - m[7] * cy);
        h[5] = -(m[3] * cx + m[4] * cy) + halfY * (1 - m[6] * cx - m[7] * cy);
        h[8] = 1 - m[6] * cx - m[7] * cy;
    }
    void Map(double u, double v, double* x, double* y) const
    {
        const double w = h[6] * u + h[7] * v + h[8];
        *x = (h[0] * u + h[1] * v + h[2]) / w;
        *y = (h[3] * u + h[4] * v + h[5]) / w;
    }
    void Unmap(double x, double y, double* u, double* v) const
    {
        // Inverse of the homography.
        const double a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7], i = h[8];
        const double A = e * i - f * hh, B = c * hh - b * i, C = b * f - c * e;
        const double D = f * g - d * i, E = a * i - c * g, F = c * d - a * f;
        const double G = d * hh - e * g, H = b * g - a * hh, I = a * e - b * d;
        const double w = G * x + H * y + I;
        *u = (A * x + B * y + C) / w;
        *v = (D * x + E * y + F) / w;
    }
    // The crop corners as a user places them: on the marks, to the pixel.
    void Corners(std::int32_t out[8]) const
    {
        const double uv[4][2] = {{0, 0}, {23, 0}, {0, 13}, {23, 13}};
        for (int k = 0; k < 4; ++k) {
            double x, y;
            Map(uv[k][0], uv[k][1], &x, &y);
            out[2 * k] = std::int32_t(std::lround(x));
            out[2 * k + 1] = std::int32_t(std::lround(y));
        }
    }
};

// Centres of the grid cell (row, column) and grey step k in target units.
inline void GridCentre(int row, int column, double* u, double* v)
{
    *u = 1.0 + column;
    *v = 1.0 + row;
}
inline void GreyCentre(int step, double* u, double* v)
{
    *u = double(step);
    *v = 14.5;
}
// The grey step under target place u (steps run from u -0.5 to 23.5), or -1.
inline int GreyStepAt(double u)
{
    return u >= -0.5 && u < 23.5 ? int(u + 0.5) : -1;
}

struct ScanOptions
{
    int bits = 8;
    double noise = 0.8;         // per pixel, in 8-bit steps
    bool upsideDown = false;
    double imageEndsAtV = 1e9;  // the scan's last row is where the target reaches this V
    // Called with each pixel's device values (0..1) and its target place.
    std::function<void(double u, double v, double rgb[3])> doctor;
};

// Renders the chart (patches from the reference list; cells it lacks get a
// colour of their own) and writes the TIFF. Returns false when writing fails.
inline bool WriteScan(const std::vector<RefPatch>& chart, const ScannerModel& model, TargetView view,
                      const ScanOptions& options, const std::filesystem::path& path)
{
    view.Prepare();
    std::array<double, 3> grid[12][22];
    std::array<double, 3> grey[24];
    for (auto& row : grid)
        for (auto& c : row)
            c = {58, 18, -24};
    for (auto& g : grey)
        g = {50, 0, 0};
    std::array<double, 3> paper = {93, 0.5, -2};
    for (const RefPatch& p : chart) {
        if (p.section == 0 && p.row < 12 && p.column < 22)
            grid[p.row][p.column] = p.lab;
        else if (p.section == 1 && p.column < 24)
            grey[p.column] = p.lab;
        if (p.section == 1 && p.column == 0)
            paper = p.lab;
    }
    const std::array<double, 3> lid = {88, 0, 1}, mark = {8, 0, 0};
    Random noise(77);
    const int w = view.width, hgt = view.height;
    std::vector<std::uint16_t> pixels(std::size_t(w) * std::size_t(hgt) * 3);
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x) {
            double u, v;
            double px = x + 0.5, py = y + 0.5;
            if (options.upsideDown) {
                px = w - px;
                py = hgt - py;
            }
            view.Unmap(px, py, &u, &v);
            const std::array<double, 3>* lab = &lid;
            const bool onCard = u >= -1.5 && u <= 24.5 && v >= -1.0 && v <= 16.5;
            if (onCard) {
                lab = &paper;
                // Crosses on the four crop corners.
                for (double cu : {0.0, 23.0})
                    for (double cv : {0.0, 13.0})
                        if ((std::fabs(u - cu) < 0.05 && std::fabs(v - cv) < 0.4) ||
                            (std::fabs(v - cv) < 0.05 && std::fabs(u - cu) < 0.4))
                            lab = &mark;
                if (u >= 0.5 && u < 22.5 && v >= 0.5 && v < 12.5)
                    lab = &grid[int(v - 0.5)][int(u - 0.5)];
                else if (GreyStepAt(u) >= 0 && v >= 13.5 && v < 15.5)
                    lab = &grey[GreyStepAt(u)];
            }
            double d[3];
            model.Device(lab->data(), double(x) / w, double(y) / hgt, d);
            if (options.doctor && onCard)
                options.doctor(u, v, d);
            std::uint16_t* out = &pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) {
                const double value = std::fmin(std::fmax(d[c] + options.noise / 255.0 * noise.Normal(), 0.0), 1.0);
                out[c] = std::uint16_t(std::lround(value * (options.bits == 8 ? 255.0 : 65535.0)));
            }
        }
    int rows = hgt;
    if (options.imageEndsAtV < 1e8) {
        double x0, y0, x1, y1;
        view.Map(-1.5, options.imageEndsAtV, &x0, &y0);
        view.Map(24.5, options.imageEndsAtV, &x1, &y1);
        rows = std::min(hgt, int(std::ceil(std::fmax(y0, y1))));
    }
    CTiffSave save;
    if (options.bits == 8) {
        std::vector<std::uint8_t> bytes(pixels.begin(), pixels.begin() + std::ptrdiff_t(w) * rows * 3);
        return save.SetImage(bytes.data(), std::uint32_t(w), std::uint32_t(rows), 0, 1) && save.WriteFile(path);
    }
    return save.SetImage(pixels.data(), std::uint32_t(w), std::uint32_t(rows), 0, 3) && save.WriteFile(path);
}

} // namespace synth
