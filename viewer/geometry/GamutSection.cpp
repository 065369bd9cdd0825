// Plane sections of the gamut solid: the walk follows the surface from
// triangle to neighbouring triangle across the edges the plane cuts, so the
// points come out in the order of the surface itself.

#include "viewer/geometry/GamutObject2D.h"
#include "viewer/geometry/GamutObject3D.h"

#include "core/ColorMath.h"
#include "viewer/colour/LibraryHelpers.h"
#include "viewer/colour/NumericStatus.h"
#include "viewer/colour/VectorHelpers.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// A walk that meets a vertex treats it as the crossing point when every
// coordinate is this close.
constexpr double kVertexMatch = 1e-10;

bool Near(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) < kVertexMatch && std::fabs(a[1] - b[1]) < kVertexMatch &&
           std::fabs(a[2] - b[2]) < kVertexMatch;
}

GamutEdge* AsGamut(HullEdge* e) { return static_cast<GamutEdge*>(e); }

} // namespace

bool cGamutObject3D::EdgePlaneIntersection(const HullEdge& edge, double* out, const double* n, double d)
{
    const double* p = edge.m_end[0]->m_pos;
    const double* q = edge.m_end[1]->m_pos;
    // t = (d - N.q) / N.(p - q), evaluated through the signed distances of
    // the two ends: when they have opposite signs (or one is 0) t then stays
    // within 0 .. 1 after rounding, so an end point that lies on the plane
    // is not lost.
    const double dp = Dot3(n, p) - d;
    const double dq = Dot3(n, q) - d;
    const double den = dp - dq;
    if (den == 0.0)
        return false;
    const double t = -dq / den;
    if (!(t >= 0.0 && t <= 1.0))
        return false;
    if (t == 1.0) {
        std::memcpy(out, p, 3 * sizeof(double));
        return true;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = q[k] + t * (p[k] - q[k]);
    return true;
}

bool cGamutObject3D::SamePoint(const double* a, const double* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void cGamutObject3D::ResetSectionScratch()
{
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        m_edges[i]->m_crossings = 0;
        m_edges[i]->m_facesPassedFront = 0;
        m_edges[i]->m_facesPassedBack = 0;
    }
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        m_faces[i]->m_flag = 0;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        m_vertices[i]->m_edgesPassed = 0;
}

int cGamutObject3D::Walk(GamutEdge* startEdge, const double* startPoint, PointList& out, const double* n, double d,
                         bool& reachedGoal)
{
    reachedGoal = false;
    int added = 0;
    GamutEdge* E = startEdge;
    ++E->m_crossings;
    double g[3];
    std::memcpy(g, startPoint, sizeof g);
    if (out.AppendUnique(g, added) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    HullFace* F = E->m_face[0];
    HullFace* G = E->m_face[1];
    if (!F)
        return NumericStatus::MissingData;  // open surface: nothing to follow
    if (F == G) {
        reachedGoal = true;
        return NumericStatus::Ok;
    }
    // Every step crosses an edge within its face budget or marks a face
    // visited, so this bound is never reached on a consistent mesh.
    const std::int64_t maxSteps = 4 * (std::int64_t(m_edges.m_count) + m_faces.m_count) + 16;
    for (std::int64_t step = 0; step < maxSteps; ++step) {
        double buffer[3];
        std::memcpy(buffer, g, sizeof buffer);
        bool found = false;
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && !SamePoint(buffer, g))
                break;
            GamutEdge* e = AsGamut(F->m_edge[k]);
            if (e != E && 2 * e->m_crossings < e->FaceCount() && EdgePlaneIntersection(*e, buffer, n, d)) {
                E = e;
                found = true;
            }
        }
        ++E->m_crossings;
        if (found) {
            std::memcpy(g, buffer, sizeof g);
            if (out.AppendUnique(g, added) != NumericStatus::Ok)
                return NumericStatus::NoMemory;
            F->m_flag = 1;
            // A face once visited stays visited for the whole section, so
            // the faces passed over are not looked at again: an edge shared
            // by many faces (samples of a damaged file sharing ids) would
            // otherwise make the walk quadratic.
            for (std::int32_t i = E->FaceCount() - 1 - E->m_facesPassedBack; i >= 0; --i) {
                HullFace* f = E->FaceAt(i);
                if (f && !f->m_flag) {
                    F = f;
                    break;
                }
                ++E->m_facesPassedBack;
            }
        } else {
            // The plane runs through a corner of F: turn around the vertex
            // at g to the next face not yet visited.
            F->m_flag = 1;
            HullVertex* v = nullptr;
            if (Near(E->m_end[0]->m_pos, g))
                v = E->m_end[0];
            else if (Near(E->m_end[1]->m_pos, g))
                v = E->m_end[1];
            if (!v)
                return NumericStatus::MissingData;
            // F is visited already; edges and faces passed over hold no face
            // left to visit (see above), which keeps turning around a vertex
            // of many edges linear.
            HullFace* next = nullptr;
            while (!next && v->m_edgesPassed < v->EdgeCount()) {
                GamutEdge* ie = AsGamut(v->EdgeAt(v->m_edgesPassed));
                for (const std::int32_t count = ie->FaceCount(); ie->m_facesPassedFront < count; ++ie->m_facesPassedFront) {
                    HullFace* f = ie->FaceAt(ie->m_facesPassedFront);
                    if (f && f != F && !f->m_flag) {
                        next = f;
                        break;
                    }
                }
                if (!next)
                    ++v->m_edgesPassed;
            }
            if (!next)
                return NumericStatus::MissingData;
            F = next;
            F->m_flag = 1;
        }
        if (F == G) {
            reachedGoal = true;
            return NumericStatus::Ok;
        }
    }
    return NumericStatus::MissingData;
}

int cGamutObject3D::IntersectPlane(PointList& out, const double* normal, double offset)
{
    if (out.Resize(0, 3) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    ResetSectionScratch();
    double x[3];
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        GamutEdge* e = m_edges[i];
        if (!EdgePlaneIntersection(*e, x, normal, offset))
            continue;
        bool closed = false;
        const int status = Walk(e, x, out, normal, offset, closed);
        if (status != NumericStatus::Ok)
            return status;
        return closed ? NumericStatus::Ok : NumericStatus::MissingData;
    }
    return NumericStatus::Ok;
}

int cGamutObject3D::IntersectPlaneContours(PointList& out, const double* normal, double offset,
                                           IndexList& contourEnds)
{
    if (out.Resize(0, 3) != NumericStatus::Ok || contourEnds.Resize(0, 1) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    ResetSectionScratch();
    double x[3];
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        GamutEdge* e = m_edges[i];
        if (e->m_crossings != 0 || !EdgePlaneIntersection(*e, x, normal, offset))
            continue;
        bool closed = false;
        const int status = Walk(e, x, out, normal, offset, closed);
        if (status != NumericStatus::Ok)
            return status;
        if (!closed)
            return NumericStatus::MissingData;
        const std::int32_t end = out.m_count;
        if (contourEnds.m_count == 0 || contourEnds.Row(contourEnds.m_count - 1)[0] != end)
            if (contourEnds.Append(&end) != NumericStatus::Ok)
                return NumericStatus::NoMemory;
    }
    return NumericStatus::Ok;
}

int cGamutObject3D::IntersectPlaneSingleContour(PointList& out, const double* normal, double offset)
{
    if (out.Resize(0, 3) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    ResetSectionScratch();
    int added = 0;
    double g[3];
    HullFace* F = nullptr;
    HullEdge* start = nullptr;
    for (std::int32_t i = 0; i < m_faces.m_count && !start; ++i)
        for (int k = 0; k < 3; ++k) {
            HullEdge* e = m_faces[i]->m_edge[k];
            if (e && EdgePlaneIntersection(*e, g, normal, offset)) {
                F = m_faces[i];
                start = e;
                break;
            }
        }
    if (!start)
        return NumericStatus::Ok;
    if (out.AppendUnique(g, added) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    F->m_flag = 1;
    HullEdge* E = start;
    // Every step enters a face not visited before, so the walk ends within
    // the face count.
    for (;;) {
        HullEdge* taken = nullptr;
        HullFace* across = nullptr;
        for (int k = 0; k < 3 && !taken; ++k) {
            HullEdge* e = F->m_edge[k];
            if (!e || e == E || !EdgePlaneIntersection(*e, g, normal, offset))
                continue;
            if (e == start) {
                if (out.AppendUnique(g, added) != NumericStatus::Ok)
                    return NumericStatus::NoMemory;
                return NumericStatus::Ok;
            }
            // F is visited already, and a face once visited stays so: the
            // faces passed over are not looked at again, which keeps an
            // edge shared by many faces linear.
            GamutEdge* ge = AsGamut(e);
            for (const std::int32_t count = ge->FaceCount(); ge->m_facesPassedFront < count;
                 ++ge->m_facesPassedFront) {
                HullFace* f = ge->FaceAt(ge->m_facesPassedFront);
                if (f && !f->m_flag) {
                    taken = e;
                    across = f;
                    break;
                }
            }
        }
        if (!taken)
            return NumericStatus::MissingData;
        if (out.AppendUnique(g, added) != NumericStatus::Ok)
            return NumericStatus::NoMemory;
        E = taken;
        F = across;
        F->m_flag = 1;
    }
}

void cGamutObject3D::HuePlane(double hue, double* normal, double& offset) const
{
    const double p0[3] = {0.0, 0.0, 0.0};
    const double p1[3] = {100.0, 0.0, 0.0};
    const double lch[3] = {50.0, 200.0, hue};
    double p2[3];
    LChToLab(lch, p2);
    TriangleNormal(p0, p1, p2, normal);
    offset = Dot3(p0, normal);
}

double cGamutObject3D::MaxChromaAtHue(double hue, double* cusp)
{
    double normal[3];
    double offset = 0.0;
    HuePlane(hue, normal, offset);
    PointList section;
    // An open section still holds valid surface points; they are used.
    IntersectPlane(section, normal, offset);
    double best = 0.0;
    for (std::int32_t i = 0; i < section.m_count; ++i) {
        double lch[3];
        LabToLCh(section.Row(i), lch);
        if (std::fabs(HueAngleDifference(lch[2], hue)) < 1.0 && lch[1] > best) {
            best = lch[1];
            if (cusp)
                std::memcpy(cusp, section.Row(i), 3 * sizeof(double));
        }
    }
    return best;
}

cGamutObject2D* cGamutObject3D::HueSection(double hue, int* status)
{
    double normal[3];
    double offset = 0.0;
    HuePlane(hue, normal, offset);
    PointList points;
    IndexList ends;
    int result = IntersectPlaneContours(points, normal, offset, ends);
    cGamutObject2D* polygon = nullptr;
    if (result != NumericStatus::NoMemory) {
        try {
            polygon = new cGamutObject2D(points, ends);
        } catch (const std::bad_alloc&) {
            result = NumericStatus::NoMemory;
        }
    }
    if (status)
        *status = result;
    return polygon;
}
