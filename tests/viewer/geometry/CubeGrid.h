#pragma once
// Samples the six faces of the RGB device cube on n x n grids, face by face,
// row by row, column by column, each face oriented so that
// (dP/dcolumn) x (dP/drow) points out of the cube. Ids are formed from the
// device grid coordinates, so samples on shared cube edges share an id.

#include "viewer/geometry/GamutObject3D.h"
#include "viewer/geometry/PointList.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

struct CubeGrid
{
    int n = 0;
    std::vector<std::array<double, 3>> rgb;  // device values 0..1
    IndexList ids;

    explicit CubeGrid(int gridSize) : n(gridSize)
    {
        ids.Resize(0, 1);
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 2; ++v) {
                // Column and row channels: (k+1, k+2) on the far face,
                // swapped on the near one, so the normal points outwards.
                const int colCh = v ? (k + 1) % 3 : (k + 2) % 3;
                const int rowCh = v ? (k + 2) % 3 : (k + 1) % 3;
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) {
                        int idx[3];
                        idx[k] = v ? n - 1 : 0;
                        idx[colCh] = c;
                        idx[rowCh] = r;
                        const std::int32_t id = (idx[0] * n + idx[1]) * n + idx[2];
                        ids.Append(&id);
                        rgb.push_back({idx[0] / double(n - 1), idx[1] / double(n - 1), idx[2] / double(n - 1)});
                    }
            }
    }

    // The device values themselves, scaled to 0..scale.
    PointList Device(double scale) const
    {
        PointList points;
        points.Resize(0, 3);
        for (const auto& p : rgb) {
            const double row[3] = {p[0] * scale, p[1] * scale, p[2] * scale};
            points.Append(row);
        }
        return points;
    }

    // The samples through an RGB -> Lab transform of lcms2.
    PointList Lab(cmsHTRANSFORM xform) const
    {
        std::vector<double> lab(rgb.size() * 3);
        cmsDoTransform(xform, rgb.data(), lab.data(), cmsUInt32Number(rgb.size()));
        return PointList(std::int32_t(rgb.size()), 3, lab.data());
    }
};

// sRGB (the installed profile when present) to Lab D50, doubles.
inline cmsHTRANSFORM MakeSrgbToLab()
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile("/usr/share/color/icc/sRGB.icc", "r");
    if (!srgb)
        srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return x;
}

inline cmsHTRANSFORM MakeLabToSrgb()
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile("/usr/share/color/icc/sRGB.icc", "r");
    if (!srgb)
        srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return x;
}

// Two copies of a 5 x 5 grid cube's samples in one solid; sample(cube, k,
// copy, row) sets the coordinates of sample k of a copy in row and answers
// its id.
template <class Sample>
std::unique_ptr<cGamutObject3D> TwoCubeSolid(Sample sample)
{
    CubeGrid cube(5);
    PointList points;
    points.Resize(0, 3);
    IndexList ids;
    ids.Resize(0, 1);
    for (int copy = 0; copy < 2; ++copy)
        for (int k = 0; k < cube.ids.m_count; ++k) {
            std::array<double, 3> row{};
            const std::int32_t id = sample(cube, k, copy, row);
            points.Append(row.data());
            ids.Append(&id);
        }
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(points, ids, 12, 5));
}

// Two unit cubes of a 5 x 5 grid side by side (x 0..10 and 30..40) in one
// solid: every plane y = c cuts both.
inline std::unique_ptr<cGamutObject3D> TwoSeparateCubes()
{
    return TwoCubeSolid([](const CubeGrid& cube, int k, int copy, std::array<double, 3>& row) {
        row = {cube.rgb[k][0] * 10 + copy * 30, cube.rgb[k][1] * 10, cube.rgb[k][2] * 10};
        return std::int32_t(cube.ids.m_data[k] + copy * 1000);
    });
}

// Two cubes of a 5 x 5 grid meeting along one edge (grid axes 0 and 1 at 4,
// axis 2 from 0 to 4), their samples on one 9 x 9 x 5 grid whose ids they
// share along that edge; place(i0, i1, i2) gives a grid point's coordinates.
template <class Place>
std::unique_ptr<cGamutObject3D> CubesMeetingAtAnEdge(Place place)
{
    return TwoCubeSolid([&](const CubeGrid& cube, int k, int copy, std::array<double, 3>& row) {
        const int i0 = int(std::lround(cube.rgb[k][0] * 4)) + copy * 4;
        const int i1 = int(std::lround(cube.rgb[k][1] * 4)) + copy * 4;
        const int i2 = int(std::lround(cube.rgb[k][2] * 4));
        row = place(i0, i1, i2);
        return std::int32_t((i0 * 9 + i1) * 9 + i2);
    });
}
