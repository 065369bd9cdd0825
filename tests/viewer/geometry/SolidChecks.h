#pragma once
// Checks of a finished gamut solid shared by the geometry tests.

#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace solidcheck {

// Signed volume of the faces: positive when the normals point outwards.
inline double SignedVolume(const cGamutObject3D& s)
{
    double v = 0.0;
    for (int i = 0; i < s.m_faces.m_count; ++i) {
        const double origin[3] = {0, 0, 0};
        v += s.m_faces[i]->Volume(origin);
    }
    return v / 6.0;
}

// Every edge has two faces that run along it in opposite directions.
inline void ExpectClosedAndConsistent(const cGamutObject3D& s)
{
    std::map<std::pair<int, int>, int> directed;
    for (int i = 0; i < s.m_faces.m_count; ++i)
        for (int k = 0; k < 3; ++k)
            ++directed[{s.m_faces[i]->m_corner[k]->m_number, s.m_faces[i]->m_corner[(k + 1) % 3]->m_number}];
    for (int i = 0; i < s.m_edges.m_count; ++i) {
        const HullEdge* e = s.m_edges[i];
        ASSERT_EQ(e->FaceCount(), 2) << i;
        EXPECT_EQ(e->m_index, i);
        const int a = e->m_end[0]->m_number, b = e->m_end[1]->m_number;
        EXPECT_EQ((directed[{a, b}]), 1);
        EXPECT_EQ((directed[{b, a}]), 1);
    }
    for (int i = 0; i < s.m_vertices.m_count; ++i)
        EXPECT_GT(s.m_vertices[i]->EdgeCount(), 0);
}

}  // namespace solidcheck
