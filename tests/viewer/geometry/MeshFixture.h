#pragma once
// Owns vertices, edges and faces made by a test, and frees them faces
// first, then edges, then vertices.

#include "viewer/geometry/HullRecords.h"

#include <memory>
#include <vector>

struct MeshFixture
{
    std::vector<std::unique_ptr<HullFace>> faces;
    std::vector<std::unique_ptr<HullEdge>> edges;
    std::vector<std::unique_ptr<HullVertex>> vertices;

    ~MeshFixture()
    {
        faces.clear();
        edges.clear();
        vertices.clear();
    }

    HullVertex* V(double x, double y, double z, int number)
    {
        const double p[3] = {x, y, z};
        vertices.push_back(std::make_unique<HullVertex>(p, number));
        return vertices.back().get();
    }
    HullEdge* E(HullVertex* a, HullVertex* b, int link = 1)
    {
        edges.push_back(std::make_unique<HullEdge>(a, b, link));
        return edges.back().get();
    }
    HullFace* F(HullEdge* a, HullEdge* b, HullEdge* c)
    {
        faces.push_back(std::make_unique<HullFace>(a, b, c));
        return faces.back().get();
    }
    // A triangle with its own three edges P->Q, Q->R, R->P.
    HullFace* Tri(HullVertex* p, HullVertex* q, HullVertex* r)
    {
        return F(E(p, q), E(q, r), E(r, p));
    }
};
