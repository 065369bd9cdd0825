#include "viewer/geometry/HullBuilder3D.h"

#include "viewer/geometry/ExactSign.h"
#include "viewer/geometry/HullSupport.h"
#include "viewer/geometry/PointList.h"
#include "viewer/geometry/RankedOrder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

bool Collinear(const double* a, const double* b, const double* c)
{
    const double* rows[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        if (ProjectedSpanSign(2, rows, k) != 0)
            return false;
    return true;
}

// The corner positions the face keeps in one block (refreshed whenever its
// corners change) save three pointer chases per test.
int FaceSign(const HullFace* f, const double* p)
{
    return Orient3DSign(f->m_cornerPos, f->m_cornerPos + 3, f->m_cornerPos + 6, p);
}

} // namespace

// Book-keeping of one construction: the edges at each vertex (the hull's
// edges are not linked into the vertices), the vertices whose duplicate
// edge was set and the vertices that may have left the hull.
struct HullBuild3DScratch
{
    std::vector<std::int32_t> edgeCount;
    std::vector<std::int32_t> touched;     // input numbers
    std::vector<std::int32_t> candidates;  // input numbers
    // Per face, parallel to m_faces: its first corner a, the normal
    // n = (b - a) x (c - a) and the magnitudes its components were summed
    // from. The visibility scan reads them from one block: the face volume
    // of p is n . (a - p), trusted when it clears its rounding bound.
    std::vector<double> facePos;
    // The edges of the faces the current point sees, in list order: the
    // only ones the insertion changes (flags indexed by edge position).
    // Deleted edges stay in the list until enough of them have gathered.
    std::vector<HullEdge*> horizon;
    std::vector<std::uint8_t> collected;
    std::int32_t deadEdges = 0;
    void AddFace(const HullFace* f)
    {
        const double* c = f->m_cornerPos;
        const double e1[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
        const double e2[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
        const double plane[9] = {c[0], c[1], c[2],
                                 e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0],
                                 std::fabs(e1[1] * e2[2]) + std::fabs(e1[2] * e2[1]),
                                 std::fabs(e1[2] * e2[0]) + std::fabs(e1[0] * e2[2]),
                                 std::fabs(e1[0] * e2[1]) + std::fabs(e1[1] * e2[0])};
        facePos.insert(facePos.end(), plane, plane + 9);
    }
};


HullBuilder3D::HullBuilder3D(const PointList& points)
{
    try {
        Build(points);
    } catch (...) {
        FreeAll();
        throw;
    }
}

HullBuilder3D::~HullBuilder3D()
{
    FreeAll();
}

void HullBuilder3D::FreeAll()
{
    delete m_order;
    m_order = nullptr;
    for (std::int32_t i = m_vertices.m_count - 1; i >= 0; --i)
        if (HullVertex* v = m_vertices[i]) {
            v->Destroy();
            delete v;
        }
    for (std::int32_t i = m_edges.m_count - 1; i >= 0; --i) {
        // The hull's edges are not linked into their vertices, which are
        // gone by now: the edge must not look for itself there.
        m_edges[i]->m_end[0] = m_edges[i]->m_end[1] = nullptr;
        delete m_edges[i];
    }
    for (std::int32_t i = m_faces.m_count - 1; i >= 0; --i) {
        m_faces[i]->Destroy();
        delete m_faces[i];
    }
    m_vertices.Free();
    m_edges.Free();
    m_faces.Free();
}

void HullBuilder3D::Build(const PointList& points)
{
    const std::int32_t n = points.m_count;
    if (n <= 3 || points.m_dim < 3 || !points.m_data) {
        m_error = 1;
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const double* row = points.Row(i);
        if (!std::isfinite(row[0]) || !std::isfinite(row[1]) || !std::isfinite(row[2])) {
            m_error = 1;
            return;
        }
    }
    // The vertices live in m_vertices from the start (so that a failure
    // frees them); the ranked order addresses them by their input index
    // while vertices are removed.
    for (std::int32_t i = 0; i < n; ++i)
    {
        std::unique_ptr<HullVertex> v(new HullVertex(points.Row(i), i));
        m_vertices.Append(v.get());
        v.release();
    }
    m_order = new RankedOrder(n);
    HullBuild3DScratch scratch;
    scratch.edgeCount.assign(std::size_t(n), 0);
    m_scratch = &scratch;
    struct Reset {
        HullBuild3DScratch*& slot;
        ~Reset() { slot = nullptr; }
    } reset{m_scratch};
    const bool started = DoubleTriangle();
    if (started)
        ConstructHull();
    CompactEdges();
    PackVertices();
    if (started && !Consistent())
        m_error = 1;
}

void HullBuilder3D::PackVertices()
{
    // Vertices removed during construction were already deleted; keep the
    // rest in input order with the cursor where the construction left it.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        if (m_vertices[i])
            m_vertices.m_items[kept++] = m_vertices[i];
    m_vertices.m_count = kept;
    m_vertices.m_cursor = m_order->Cursor();
    delete m_order;
    m_order = nullptr;
}

bool HullBuilder3D::DoubleTriangle()
{
    const std::int32_t n = m_order->Count();
    std::int32_t t = 0;
    HullVertex* p0 = nullptr;
    HullVertex* p1 = nullptr;
    HullVertex* p2 = nullptr;
    for (; t < n; ++t) {
        p0 = m_vertices.m_items[m_order->SlotOfRank(t % n)];
        p1 = m_vertices.m_items[m_order->SlotOfRank((t + 1) % n)];
        p2 = m_vertices.m_items[m_order->SlotOfRank((t + 2) % n)];
        if (!Collinear(p0->m_pos, p1->m_pos, p2->m_pos))
            break;
    }
    if (t == n) {
        m_error = 1;
        return false;
    }
    p0->m_mark = p1->m_mark = p2->m_mark = 1;
    HullEdge* e0 = NewEdge(p0, p1);
    HullEdge* e1 = NewEdge(p1, p2);
    HullEdge* e2 = NewEdge(p2, p0);
    for (HullVertex* v : {p0, p1, p2})
        m_scratch->edgeCount[std::size_t(v->m_number)] += 2;
    HullFace* f0 = new HullFace(e0, e1, e2);
    m_faces.Append(f0);
    HullFace* f1 = new HullFace(p2, p1, p0, f0->m_edge);
    m_faces.Append(f1);
    m_scratch->AddFace(f0);
    m_scratch->AddFace(f1);
    for (std::int32_t j = 3; j < n; ++j) {
        const std::int32_t rank = std::int32_t((std::int64_t(t) + j) % n);
        HullVertex* v = m_vertices.m_items[m_order->SlotOfRank(rank)];
        if (FaceSign(f0, v->m_pos) != 0) {
            m_order->SetCursor(rank);
            return true;
        }
    }
    m_error = 1;
    return false;
}

void HullBuilder3D::ConstructHull()
{
    const std::int32_t n = m_order->Count();
    bool inserted = true;
    while (inserted && m_error == 0) {
        inserted = false;
        for (std::int32_t i = 0; i < n && m_order->Count() > 0 && !m_broken; ++i) {
            HullVertex* v = m_vertices.m_items[m_order->SlotAt(i)];
            if (v->m_mark)
                continue;
            v->m_mark = 1;
            // A point inside marks nothing: only the vertex clean-up has
            // work then.
            if (AddOne(v)) {
                CleanEdges();
                CleanFaces();
            }
            CleanVertices(v);
            inserted = true;
            if (m_error != 0)
                break;
        }
    }
}

HullEdge* HullBuilder3D::NewEdge(HullVertex* start, HullVertex* end)
{
    std::unique_ptr<HullEdge> e(new HullEdge(start, end, 0));
    e->m_index = m_edges.m_count;
    m_edges.Append(e.get());
    return e.release();
}

// A hull that contradicting signs left open or pinched is reported as
// error 1, never used.
bool HullBuilder3D::Consistent() const
{
    if (m_broken || m_vertices.m_count - m_edges.m_count + m_faces.m_count != 2 ||
        2 * m_edges.m_count != 3 * m_faces.m_count)
        return false;
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        const HullEdge* e = m_edges[i];
        if (!e->m_face[0] || !e->m_face[1] || e->m_face[0] == e->m_face[1])
            return false;
    }
    return true;
}

bool HullBuilder3D::AddOne(HullVertex* p)
{
    HullBuild3DScratch& s = *m_scratch;
    s.horizon.clear();
    if (s.collected.size() < std::size_t(m_edges.m_count))
        s.collected.resize(std::size_t(m_edges.m_count) * 2, 0);
    const double* plane = s.facePos.data();
    const double* q = p->m_pos;
    for (std::int32_t i = 0; i < m_faces.m_count; ++i, plane += 9) {
        const double d0 = plane[0] - q[0], d1 = plane[1] - q[1], d2 = plane[2] - q[2];
        const double value = plane[3] * d0 + plane[4] * d1 + plane[5] * d2;
        const double bound =
            16.0 * 1.1102230246251565e-16 * (plane[6] * std::fabs(d0) + plane[7] * std::fabs(d1) + plane[8] * std::fabs(d2));
        const bool certain = std::fabs(value) > bound && std::fabs(value) <= 1e300;
        if (certain ? value > 0.0 : FaceSign(m_faces[i], q) >= 0)
            continue;
        HullFace* f = m_faces[i];
        f->m_visible = 1;
        for (HullEdge* e : f->m_edge)
            if (!e->m_delete && !s.collected[std::size_t(e->m_index)]) {
                s.collected[std::size_t(e->m_index)] = 1;
                s.horizon.push_back(e);
            }
    }
    if (s.horizon.empty()) {
        p->m_active = 0;
        return false;
    }
    // Only edges of visible faces can be deleted or carry a cone face; they
    // are handled in list order, as a walk over all edges would.
    std::sort(s.horizon.begin(), s.horizon.end(),
              [](const HullEdge* a, const HullEdge* b) { return a->m_index < b->m_index; });
    for (HullEdge* e : s.horizon)
        s.collected[std::size_t(e->m_index)] = 0;
    for (HullEdge* e : s.horizon) {
        const bool v0 = e->m_face[0] && e->m_face[0]->m_visible;
        const bool v1 = e->m_face[1] && e->m_face[1]->m_visible;
        if (v0 && v1)
            e->m_delete = 1;
        else if (v0 || v1)
            e->m_newFace = MakeConeFace(e, p);
    }
    return true;
}

HullFace* HullBuilder3D::MakeConeFace(HullEdge* e, HullVertex* p)
{
    HullEdge* made[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        HullVertex* u = e->m_end[i];
        if (u->m_duplicate) {
            made[i] = u->m_duplicate;
            continue;
        }
        made[i] = NewEdge(u, p);
        u->m_duplicate = made[i];
        m_scratch->touched.push_back(u->m_number);
        m_scratch->edgeCount[std::size_t(u->m_number)] += 1;
        m_scratch->edgeCount[std::size_t(p->m_number)] += 1;
    }
    // Each new edge holds at most the two cone faces on it; a third (only
    // signs that contradict each other can make one) breaks the surface.
    if (made[0]->m_face[1] || made[1]->m_face[1])
        m_broken = true;
    HullFace* f = new HullFace(e, made[0], made[1]);
    f->MakeCcw(e, p);
    f->Refresh();
    m_faces.Append(f);
    m_scratch->AddFace(f);
    return f;
}

void HullBuilder3D::CleanEdges()
{
    HullBuild3DScratch& s = *m_scratch;
    for (HullEdge* e : s.horizon) {
        if (e->m_newFace) {
            if (e->m_face[0] && e->m_face[0]->m_visible)
                e->m_face[0] = e->m_newFace;
            else
                e->m_face[1] = e->m_newFace;
            e->m_newFace = nullptr;
        }
        if (e->m_delete) {
            for (HullVertex*& v : e->m_end) {
                s.edgeCount[std::size_t(v->m_number)] -= 1;
                s.candidates.push_back(v->m_number);
                v = nullptr;  // the vertex may go before the edge is freed
            }
            e->m_face[0] = e->m_face[1] = nullptr;
            ++s.deadEdges;
        }
    }
    s.horizon.clear();
    if (s.deadEdges > 64 && 2 * s.deadEdges > m_edges.m_count)
        CompactEdges();
}

// Removes and deletes the edges marked for deletion, keeping the order of
// the rest.
void HullBuilder3D::CompactEdges()
{
    CompactList(
        m_edges, [](const HullEdge* e) { return e->m_delete != 0; }, [](HullEdge* e) { delete e; },
        [](HullEdge* e, std::int32_t, std::int32_t to) { e->m_index = to; });
    if (m_scratch)
        m_scratch->deadEdges = 0;
}

void HullBuilder3D::CleanFaces()
{
    std::vector<double>& planes = m_scratch->facePos;
    CompactList(
        m_faces, [](const HullFace* f) { return f->m_visible != 0; },
        [](HullFace* f) {
            f->Destroy();
            delete f;
        },
        [&planes](HullFace*, std::int32_t from, std::int32_t to) {
            if (from != to)
                std::copy(planes.begin() + 9 * from, planes.begin() + 9 * from + 9, planes.begin() + 9 * to);
        });
    planes.resize(std::size_t(m_faces.m_count) * 9);
}

void HullBuilder3D::CleanVertices(HullVertex* p)
{
    // Only the end points of deleted edges and the new point can have left
    // the hull; every other processed vertex keeps its edges.
    HullBuild3DScratch& s = *m_scratch;
    const std::int32_t number = p->m_number;
    s.candidates.push_back(number);
    for (std::int32_t slot : s.candidates) {
        HullVertex* v = m_vertices[slot];
        if (!v || !v->m_mark || s.edgeCount[std::size_t(slot)] > 0)
            continue;
        m_order->Remove(slot);
        v->Destroy();
        delete v;
        m_vertices.m_items[slot] = nullptr;
    }
    s.candidates.clear();
    s.touched.push_back(number);
    for (std::int32_t slot : s.touched)
        if (HullVertex* v = m_vertices[slot]) {
            v->m_duplicate = nullptr;
            v->m_active = 0;
        }
    s.touched.clear();
}

bool HullBuilder3D::Contains(const double* point) const
{
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        if (FaceSign(m_faces[i], point) < 0)
            return false;
    return true;
}

bool HullBuilder3D::SegmentHitsSurface(const double* to, const double* from, double* hit) const
{
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        if (m_faces[i]->SegmentHit(to, from, hit))
            return true;
    return false;
}

std::int32_t HullBuilder3D::CountCrossings(const double* through, const double* from, HullVertex* hits) const
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
        double out[3];
        if (!m_faces[i]->LineHit(through, from, out))
            continue;
        HullVertex& h = hits[count++];
        h.m_pos[0] = out[0];
        h.m_pos[1] = out[1];
        h.m_pos[2] = out[2];
        h.m_number = 0;
        h.SetValues(nullptr, 0);
    }
    return count;
}

std::int32_t HullBuilder3D::Dump(std::FILE* out) const
{
    std::fprintf(out, "Vertices:  %6d\n", m_vertices.m_count);
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        const HullVertex* v = m_vertices[i];
        std::fprintf(out, "vnum %4d", v->m_number);
        std::fprintf(out, "(%6lf,%6lf,%6lf)", v->m_pos[0], v->m_pos[1], v->m_pos[2]);
        std::fprintf(out, "   active:%3d", v->m_active);
        std::fprintf(out, "   mark:%3d\n", v->m_mark);
    }
    std::fprintf(out, "Edges:  %6d\n", m_edges.m_count);
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        const HullEdge* e = m_edges[i];
        std::fprintf(out, "Endpoints: %4d %4d  Delete: %3d", e->m_end[0]->m_number, e->m_end[1]->m_number, e->m_delete);
        for (int slot = 0; slot < 2; ++slot) {
            std::fprintf(out, slot == 0 ? "Adj face #1 endp: " : "Adj face #2 endp: ");
            const HullFace* f = e->m_face[slot];
            if (!f) {
                std::fprintf(out, "no face ");
                continue;
            }
            for (const HullVertex* c : f->m_corner)
                std::fprintf(out, "%4d ", c->m_number);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "Faces:  %6d\n", m_faces.m_count);
    for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
        const HullFace* f = m_faces[i];
        std::fprintf(out, "vert: %4d %4d %4d vis: %3d\n", f->m_corner[0]->m_number, f->m_corner[1]->m_number,
                     f->m_corner[2]->m_number, f->m_visible);
    }
    return m_faces.m_count;
}

HullBuilder3D* CreateHull3D(const PointList& points, std::int32_t& error)
{
    return BuildOrNull<HullBuilder3D>(error, points);
}
