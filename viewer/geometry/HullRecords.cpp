/*
 * Links vertices, edges and faces into a triangulated surface and derives each face's plane from
 * its corners. A linked edge registers with its two vertices, a face with its three edges. Faces
 * also cache corner positions, corner numbers and the plane, and edges cache their length, so
 * after a vertex moves or is replaced the caller has to bring these up to date with Refresh and
 * UpdateLength. An edge unhooks itself from its vertices when deleted, so edges have to be deleted
 * before their vertices.
 */
#include "viewer/geometry/HullRecords.h"

#include <cmath>
#include <cstring>

double DotProduct(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

namespace {

void Cross3(const double* a, const double* b, double* out)
{
    // The result is built in r first, so out may be the same array as a or b.
    const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

double RecordDistance(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

} // namespace

// ---- HullVertex ----

HullVertex::HullVertex(const double* position, std::int32_t number)
    : m_number(number)
{
    std::memcpy(m_pos, position, sizeof m_pos);
}

HullVertex::HullVertex(const double* position, const double* values, std::int32_t count, std::int32_t number)
    : HullVertex(position, number)
{
    SetValues(values, count);
}

HullVertex::~HullVertex()
{
    delete[] m_values;
}

void HullVertex::SetValues(const double* values, std::int32_t count)
{
    // The old array goes first, so values must not point into this vertex's own m_values. The
    // count is set last: if the allocation throws, the vertex is left empty. Null values with a
    // positive count give zeros.
    delete[] m_values;
    m_values = nullptr;
    m_valueCount = 0;
    if (count <= 0)
        return;
    m_values = new double[std::size_t(count)];
    if (values)
        std::memcpy(m_values, values, std::size_t(count) * sizeof(double));
    else
        std::memset(m_values, 0, std::size_t(count) * sizeof(double));
    m_valueCount = count;
}

void HullVertex::Destroy()
{
    delete[] m_values;
    m_values = nullptr;
    m_valueCount = 0;
    m_number = kDeadVertexNumber;
    m_incident.Free();
}

std::int32_t HullVertex::ReplaceEdge(HullEdge* oldEdge, HullEdge* newEdge)
{
    for (std::int32_t i = 0; i < m_incident.m_count; ++i)
        if (m_incident.m_items[i] == oldEdge)
            m_incident.m_items[i] = newEdge;
    // The result is the number of incident edges, not of replacements.
    return m_incident.m_count;
}

double HullVertex::Distance(const HullVertex& other, const double* weights) const
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
        // Weights scale the difference before it is squared: weight 2 on a difference of 3 adds
        // 36.
        double d = m_pos[k] - other.m_pos[k];
        if (weights)
            d *= weights[k];
        s += d * d;
    }
    return std::sqrt(s);
}

double HullVertex::WeightedSquaredDistance(const double* point, const double* weights) const
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
        double d = point[k] - m_pos[k];
        if (weights)
            d *= weights[k];
        s += d * d;
    }
    return s;
}

// ---- HullEdge ----

HullEdge::HullEdge(HullVertex* start, HullVertex* end, int link)
{
    m_end[0] = start;
    m_end[1] = end;
    m_length = RecordDistance(start->m_pos, end->m_pos);
    if (link) {
        start->AddEdge(this);
        end->AddEdge(this);
    }
}

HullEdge::~HullEdge()
{
    for (HullVertex* v : m_end)
        if (v)
            v->RemoveEdge(this);
    m_moreFaces.Free();
}

void HullEdge::AddFace(HullFace* face)
{
    if (!m_face[0])
        m_face[0] = face;
    else if (!m_face[1])
        m_face[1] = face;
    else
        m_moreFaces.Append(face);
}

std::int32_t HullEdge::FaceCount() const
{
    // AddFace fills both slots before it uses m_moreFaces, hence the fixed 2.
    if (m_moreFaces.m_count > 0)
        return m_moreFaces.m_count + 2;
    return (m_face[0] ? 1 : 0) + (m_face[1] ? 1 : 0);
}

HullFace* HullEdge::FaceAt(std::int32_t i) const
{
    if (i < 2)
        return m_face[i];
    return m_moreFaces.m_items[i - 2];
}

void HullEdge::UpdateLength()
{
    m_length = RecordDistance(m_end[0]->m_pos, m_end[1]->m_pos);
}

void HullEdge::ReplaceVertex(HullVertex* oldVertex, HullVertex* newVertex)
{
    // At most one end is exchanged. m_length stays as it was, and the faces get new corner
    // pointers without a new plane.
    if (m_end[0] == oldVertex)
        m_end[0] = newVertex;
    else if (m_end[1] == oldVertex)
        m_end[1] = newVertex;
    for (HullFace* f : m_face)
        if (f)
            f->ReplaceVertex(oldVertex, newVertex);
}

std::unique_ptr<HullVertex> HullEdge::Cross(const HullEdge& other) const
{
    double a[3], b[3], n[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = m_end[0]->m_pos[k] - m_end[1]->m_pos[k];
        b[k] = other.m_end[0]->m_pos[k] - other.m_end[1]->m_pos[k];
    }
    Cross3(a, b, n);
    return std::make_unique<HullVertex>(n, 0);
}

// ---- HullFace ----

void HullFace::ResetScalars()
{
    m_visible = 0;
    m_offset = m_offsetB = m_weightedOffset = 0.0;
    m_flag = 0;
    m_code = 0;
}

void HullFace::TakeCornerNumbers()
{
    for (int k = 0; k < 3; ++k)
        m_cornerNumber[k] = m_corner[k]->m_number;
}

void HullFace::CopyCornerPositions()
{
    for (int k = 0; k < 3; ++k)
        std::memcpy(m_cornerPos + 3 * k, m_corner[k]->m_pos, 3 * sizeof(double));
}

HullFace::HullFace(HullEdge* e0, HullEdge* e1, HullEdge* e2)
{
    ResetScalars();
    m_edge[0] = e0;
    m_edge[1] = e1;
    m_edge[2] = e2;
    // The corners come from the first two edges alone, whichever way those run. With e0 = 1-2, e1
    // = 2-3 gives corners 1, 2, 3, while 1-3, 3-1 and 3-2 give 1, 3, 2. The order decides the
    // direction of the normal.
    HullVertex* a = e0->m_end[0];
    HullVertex* b = nullptr;
    HullVertex* c = nullptr;
    if (e1->m_end[0] == a) {
        b = e1->m_end[1];
        c = e0->m_end[1];
    } else {
        b = e1->m_end[0];
        c = e1->m_end[1];
        if (c == a || c == b)
            c = e0->m_end[1];
    }
    m_corner[0] = a;
    m_corner[1] = b;
    m_corner[2] = c;
    TakeCornerNumbers();
    e0->AddFace(this);
    e1->AddFace(this);
    e2->AddFace(this);
    UpdatePlane();
    CopyCornerPositions();
}

HullFace::HullFace(HullVertex* a, HullVertex* b, HullVertex* c, HullEdge* const* foldEdges)
{
    ResetScalars();
    HullEdge* first = foldEdges[0];
    HullEdge* second = foldEdges[1];
    HullEdge* third = foldEdges[2];
    // The edges are redirected to run around the face, so m_edge[k] leads from corner k to corner
    // k + 1. foldEdges lists them in the reverse order. Edge lengths and the vertices' incident
    // lists are left alone.
    third->m_end[0] = a;
    third->m_end[1] = b;
    second->m_end[0] = b;
    second->m_end[1] = c;
    first->m_end[0] = c;
    first->m_end[1] = a;
    m_edge[0] = third;
    m_edge[1] = second;
    m_edge[2] = first;
    m_corner[0] = a;
    m_corner[1] = b;
    m_corner[2] = c;
    TakeCornerNumbers();
    for (HullEdge* e : m_edge)
        e->AddFace(this);
    UpdatePlane();
    CopyCornerPositions();
}

void HullFace::MakeCcw(HullEdge* edge, HullVertex* point)
{
    // The new face takes over the direction in which the visible face runs along the edge, which
    // keeps the normals consistent. If that face has corners 5, 8, 2, the result is 5, 8, point,
    // whether the edge is stored as 5-8 or 8-5. Without a visible face in slot 0, slot 1 is used
    // unchecked.
    HullFace* fv = (edge->m_face[0] && edge->m_face[0]->m_visible) ? edge->m_face[0] : edge->m_face[1];
    int i = 0;
    if (fv)
        while (i < 3 && fv->m_corner[i] != edge->m_end[0])
            ++i;
    if (fv && i < 3 && fv->m_corner[(i + 1) % 3] == edge->m_end[1]) {
        m_corner[0] = edge->m_end[0];
        m_corner[1] = edge->m_end[1];
        HullEdge* t = m_edge[1];
        m_edge[1] = m_edge[2];
        m_edge[2] = t;
    } else {
        m_corner[0] = edge->m_end[1];
        m_corner[1] = edge->m_end[0];
    }
    m_corner[2] = point;
    // Only the plane follows the new order; m_cornerPos and m_cornerNumber still hold the previous
    // one.
    UpdatePlane();
}

void HullFace::UpdatePlane()
{
    const double* a = m_corner[0]->m_pos;
    const double* b = m_corner[1]->m_pos;
    const double* c = m_corner[2]->m_pos;
    // The normal is not scaled to length 1: its length is twice the triangle's area, and the
    // offsets carry the same factor. Repeated or collinear corners give a zero normal, up to
    // rounding.
    const double ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double cb[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    double n[3];
    Cross3(ba, cb, n);
    std::memcpy(m_normalRecord.m_pos, n, sizeof n);
    std::memcpy(m_normal, n, sizeof n);
    for (int k = 0; k < 3; ++k)
        m_normalSq[k] = n[k] * n[k];
    m_offsetB = DotProduct(n, b);
    m_offset = DotProduct(n, a);
}

void HullFace::Refresh()
{
    UpdatePlane();
    CopyCornerPositions();
}

void HullFace::Flip()
{
    HullVertex* t = m_corner[0];
    m_corner[0] = m_corner[1];
    m_corner[1] = t;
    Refresh();
    TakeCornerNumbers();
}

bool HullFace::SetCornerOrder(const std::int32_t* numbers)
{
    HullVertex* old[3] = {m_corner[0], m_corner[1], m_corner[2]};
    HullVertex* ordered[3] = {nullptr, nullptr, nullptr};
    // All three corners are looked up before the first one is written, so a failed match leaves
    // the face intact.
    for (int i = 0; i < 3; ++i) {
        for (HullVertex* v : old)
            if (v->m_number == numbers[i]) {
                ordered[i] = v;
                break;
            }
        if (!ordered[i])
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        m_corner[i] = ordered[i];
        m_cornerNumber[i] = numbers[i];
    }
    Refresh();
    return true;
}

void HullFace::ReplaceEdge(HullEdge* oldEdge, HullEdge* newEdge)
{
    for (HullEdge*& e : m_edge)
        if (e == oldEdge)
            e = newEdge;
}

void HullFace::ReplaceVertex(HullVertex* oldVertex, HullVertex* newVertex)
{
    for (HullVertex*& v : m_corner)
        if (v == oldVertex)
            v = newVertex;
}

void HullFace::UpdateWeightedPlane(const double* w)
{
    // This is the normal after scaling the axes by w. Each component takes the other two weights,
    // which avoids a division: normal (1, 1, 0) with weights (2, 1, 1) becomes (1, 2, 0). It reads
    // m_normal, so the plane has to be current.
    m_weightedNormal[0] = m_normal[0] * w[1] * w[2];
    m_weightedNormal[1] = m_normal[1] * w[2] * w[0];
    m_weightedNormal[2] = m_normal[2] * w[0] * w[1];
    for (int k = 0; k < 3; ++k)
        m_weightedNormalSq[k] = m_weightedNormal[k] * m_weightedNormal[k];
    const double* b = m_corner[1]->m_pos;
    const double wb[3] = {b[0] * w[0], b[1] * w[1], b[2] * w[2]};
    m_weightedOffset = DotProduct(m_weightedNormal, wb);
}

double HullFace::Volume(const double* p) const
{
    // Six times the signed volume of the tetrahedron of face and p, negative on the side the
    // normal points to. For corners (0,0,0), (1,0,0), (0,1,0) the normal is +z and p = (0,0,1)
    // gives -1.
    double a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = m_corner[0]->m_pos[k] - p[k];
        b[k] = m_corner[1]->m_pos[k] - p[k];
        c[k] = m_corner[2]->m_pos[k] - p[k];
    }
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

void HullFace::Destroy()
{
    m_normalRecord.Destroy();
}

void HullFace::DominantPair(int& i, int& j) const
{
    // Dropping the largest component keeps the projected triangle from collapsing unless the
    // normal is zero. Ties between y and z drop y, so (0, -5, 5) gives the pair 0, 2.
    const double x = std::fabs(m_normal[0]);
    const double y = std::fabs(m_normal[1]);
    const double z = std::fabs(m_normal[2]);
    if (x > y) {
        if (x > z) {
            i = 1;
            j = 2;
        } else {
            i = 0;
            j = 1;
        }
    } else if (y < z) {
        i = 0;
        j = 1;
    } else {
        i = 0;
        j = 2;
    }
}
