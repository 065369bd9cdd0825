// Surface repair of a gamut solid: consistent face orientation and removal
// of dangling flaps, faceless edges and edgeless vertices.

#include "viewer/geometry/GamutObject3D.h"

#include "viewer/colour/Interpolation.h"

#include <cmath>
#include <vector>

namespace {

// Gives the position of the edge among the face's three edges, which is also its position in
// m_edgeDone, or -1 if the face does not have the edge.
int SlotOf(const HullFace* face, const HullEdge* edge)
{
    for (int k = 0; k < 3; ++k)
        if (face->m_edge[k] == edge)
            return k;
    return -1;
}

// The face runs along the edge from its start to its end.
bool RunsForwards(const HullFace* face, const HullEdge* edge)
{
    for (int k = 0; k < 3; ++k)
        if (face->m_corner[k] == edge->m_end[0])
            return face->m_corner[(k + 1) % 3] == edge->m_end[1];
    return false;
}

// The faces of an edge in its face order, empty slots left out.
std::vector<GamutFace*> FacesOf(const HullEdge* edge)
{
    std::vector<GamutFace*> faces;
    for (std::int32_t i = 0; i < edge->FaceCount(); ++i)
        if (HullFace* f = edge->FaceAt(i))
            faces.push_back(static_cast<GamutFace*>(f));
    return faces;
}

bool HasSingleFaceEdge(const HullFace* face)
{
    for (const HullEdge* e : face->m_edge)
        if (e && e->FaceCount() == 1)
            return true;
    return false;
}

// Returns the corner opposite the edge. If every corner is an end of the edge, as in a collapsed
// face, the third corner is used so that callers get a valid position.
const double* ApexOff(const HullFace* face, const HullEdge* edge)
{
    for (const HullVertex* v : face->m_corner)
        if (v != edge->m_end[0] && v != edge->m_end[1])
            return v->m_pos;
    return face->m_corner[2]->m_pos;
}

} // namespace

// Makes each face number equal its list position. CollectFlap records these numbers and RemoveFace
// takes them as positions, so this must run again after faces were removed.
void cGamutObject3D::NumberFaces()
{
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        m_faces[i]->m_faceNumber = i;
}

// Steps 0.001 from the middle of the face along its normal and asks whether that point is inside
// the solid. A face without a normal counts as inward, so the caller leaves it as it is.
bool cGamutObject3D::IsNormalInward(GamutFace* face)
{
    const double* n = face->m_normal;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0.0)
        return true;
    double probe[3];
    for (int k = 0; k < 3; ++k)
        probe[k] = 0.33333333 * (face->m_corner[0]->m_pos[k] + face->m_corner[1]->m_pos[k] +
                                 face->m_corner[2]->m_pos[k]) +
                   0.001 * n[k] / length;
    return IsInside(probe);
}

// Two neighbouring faces have the same sense when they run along their common edge in opposite
// directions. If both run the same way, other is turned, unless its direction was already settled.
// The edge is marked done in both faces so that no later walk crosses it again.
void cGamutObject3D::MatchOrientation(GamutFace* settled, GamutFace* other, HullEdge* edge)
{
    const int a = SlotOf(settled, edge), b = SlotOf(other, edge);
    if (a >= 0)
        settled->m_edgeDone[a] = 1;
    if (b >= 0)
        other->m_edgeDone[b] = 1;
    if (RunsForwards(settled, edge) == RunsForwards(other, edge) && !other->m_oriented)
        other->Flip();
}

// Settles all faces at an edge shared by more than two. They are first matched to the given face,
// then sorted by their turn around the edge, and every second one is turned back so that
// directions alternate.
void cGamutObject3D::OrientEdgeFan(GamutFace* face, HullEdge* edge)
{
    std::vector<GamutFace*> rest;
    for (GamutFace* f : FacesOf(edge))
        if (f != face)
            rest.push_back(f);
    for (GamutFace* g : rest)
        MatchOrientation(face, g, edge);

    // Order the faces around the edge, starting next to the settled face.
    auto s = [](const HullFace* x, const double* p) { return x->Volume(p); };
    // Tells whether g comes before f when turning around the edge from the settled face. If f is
    // on the positive side of that face, g must be on the positive side of both; otherwise f is
    // more than half a turn away and either side is enough. The signs depend on the face
    // directions, so the matching above has to come first.
    auto beats = [&](const GamutFace* g, const GamutFace* f) {
        const double* tg = ApexOff(g, edge);
        if (s(face, ApexOff(f, edge)) > 0.0)
            return s(face, tg) > 0.0 && s(f, tg) > 0.0;
        return s(face, tg) > 0.0 || s(f, tg) > 0.0;
    };
    std::vector<std::size_t> remaining(rest.size()), order;
    for (std::size_t i = 0; i < rest.size(); ++i)
        remaining[i] = i;
    // Repeatedly takes the first remaining face that no later one precedes. The last entry has
    // nothing after it, so a choice is always found.
    while (!remaining.empty()) {
        std::size_t chosen = remaining.size() - 1;
        for (std::size_t a = 0; a < remaining.size(); ++a) {
            bool beaten = false;
            for (std::size_t b = a + 1; b < remaining.size() && !beaten; ++b)
                beaten = beats(rest[remaining[b]], rest[remaining[a]]);
            if (!beaten) {
                chosen = a;
                break;
            }
        }
        order.push_back(remaining[chosen]);
        remaining.erase(remaining.begin() + std::ptrdiff_t(chosen));
    }
    // With three other faces in the order r0, r1, r2 only r1 is turned. r0 and r2 keep running
    // opposite to the settled face and r1 runs along with it.
    for (std::size_t p = 1; p < order.size(); p += 2)
        if (!rest[order[p]]->m_oriented)
            rest[order[p]]->Flip();
    for (GamutFace* g : rest)
        g->m_oriented = 1;
}

// Carries the direction of a settled face to a neighbour, then on from there, following a single
// path until the current face has no usable edge left. Side branches are not visited; OrientFaces
// starts further walks for them. Edges with more than two faces are crossed only from the first
// face, and only if allowFan is set.
void cGamutObject3D::WalkOrientation(GamutFace* face, bool allowFan)
{
    GamutFace* f = face;
    while (f) {
        GamutFace* next = nullptr;
        for (int j = 0; j < 3 && !next; ++j) {
            HullEdge* e = f->m_edge[j];
            if (f->m_edgeDone[j] || !e)
                continue;
            const std::int32_t count = e->FaceCount();
            if (count == 2) {
                GamutFace* g = static_cast<GamutFace*>(e->m_face[0] == f ? e->m_face[1] : e->m_face[0]);
                if (!g) {
                    // Only one slot used: this branch ends here.
                    f->m_edgeDone[j] = 1;
                    return;
                }
                MatchOrientation(f, g, e);
                g->m_oriented = 1;
                next = g;
            } else if (count > 2 && allowFan) {
                OrientEdgeFan(f, e);
                f->m_edgeDone[j] = 1;
                next = static_cast<GamutFace*>(e->m_face[0] != f ? e->m_face[0] : e->m_face[1]);
                if (!next)
                    return;
            }
        }
        allowFan = false;
        f = next;
    }
}

void cGamutObject3D::OrientFaces()
{
    DumpTopology("beforeFaceDirection.txt");
    // Kept for the layout of a diagnostics folder; nothing is logged.
    DumpFile log(OpenDump("facedirectionlog.txt"));
    NumberFaces();
    for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
        GamutFace* f = m_faces[i];
        f->m_edgeDone[0] = f->m_edgeDone[1] = f->m_edgeDone[2] = 0;
        f->m_oriented = 0;
    }
    // Each connected part of the surface (a union of disjoint solids has
    // several) starts from its first usable face.
    int part = 0;
    for (;;) {
        GamutFace* start = nullptr;
        for (std::int32_t i = 0; i < m_faces.m_count && !start; ++i) {
            // A face with a zero normal cannot show a direction, so it never starts a part, though
            // a walk can still settle it.
            const double* n = m_faces[i]->m_normal;
            if (!m_faces[i]->m_oriented && (n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0))
                start = m_faces[i];
        }
        if (!start)
            break;
        // The inside test runs along a line through the solid's centre, so it
        // only answers for the part that holds the centre, taken to be the
        // first; a further part is turned by its enclosed volume instead.
        const bool further = part++ > 0;
        std::vector<char> before;
        if (further) {
            // Remembers which faces were settled earlier, so that the volume step below can pick
            // out the faces of this part alone.
            before.resize(std::size_t(m_faces.m_count));
            for (std::int32_t i = 0; i < m_faces.m_count; ++i)
                before[std::size_t(i)] = char(m_faces[i]->m_oriented);
        } else if (!IsNormalInward(start)) {
            start->Flip();
        }
        start->m_oriented = 1;
        WalkOrientation(start, false);
        // Restart from faces the walk touched that still have an open way
        // out: over plain edges first, then over edges with more faces.
        auto restart = [&](bool plainOnly) -> GamutFace* {
            for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
                GamutFace* f = m_faces[i];
                if (!f->m_edgeDone[0] && !f->m_edgeDone[1] && !f->m_edgeDone[2])
                    continue;
                for (int j = 0; j < 3; ++j) {
                    if (f->m_edgeDone[j] || !f->m_edge[j])
                        continue;
                    const std::int32_t count = f->m_edge[j]->FaceCount();
                    if (plainOnly ? count == 2 : count > 1)
                        return f;
                }
            }
            return nullptr;
        };
        // Edges with more faces are used only when no plain edge is open. After each such crossing
        // the plain edges are tried again, so as many faces as possible are settled by the simple
        // rule.
        for (;;) {
            if (GamutFace* f = restart(true)) {
                WalkOrientation(f, false);
                continue;
            }
            if (GamutFace* f = restart(false)) {
                WalkOrientation(f, true);
                continue;
            }
            break;
        }
        if (further) {
            // The signed volumes of all faces seen from one point add up to the volume enclosed by
            // the part, with a sign that shows which way its faces point. A positive sum turns the
            // whole part, which keeps its faces consistent with each other.
            double volume = 0.0;
            const double* origin = start->m_corner[0]->m_pos;
            for (std::int32_t i = 0; i < m_faces.m_count; ++i)
                if (m_faces[i]->m_oriented && !before[std::size_t(i)])
                    volume += m_faces[i]->Volume(origin);
            if (volume > 0.0)
                for (std::int32_t i = 0; i < m_faces.m_count; ++i)
                    if (m_faces[i]->m_oriented && !before[std::size_t(i)])
                        m_faces[i]->Flip();
        }
    }
    log.reset();
    DumpTopology("beforeRemoveUnconnected.txt");
    RemoveDanglingFaces();
}

// Gathers the faces of a flap, starting at one of its edges, and returns true only if all three
// edges of each visited face are accounted for. The edge it came from counts as the first. Numbers
// are appended before the outcome is known, so the list is meaningful only after a true result.
bool cGamutObject3D::CollectFlap(GamutFace* face, HullEdge* from, IndexList& faces, int depth)
{
    const std::int32_t number = face->m_faceNumber;
    faces.Append(&number);
    int count = 1;
    for (HullEdge* e : face->m_edge) {
        if (e == from || !e)
            continue;
        const std::int32_t n = e->FaceCount();
        if (n == 1) {
            ++count;
            continue;
        }
        // The depth limits the recursion: a start value of 5 allows chains of six faces. At depth
        // 0 the face passes only if its other two edges are free.
        if (depth == 0)
            return false;
        if (n == 2) {
            GamutFace* g = static_cast<GamutFace*>(e->m_face[0] == face ? e->m_face[1] : e->m_face[0]);
            if (g && CollectFlap(g, e, faces, depth - 1))
                ++count;
        } else {
            // The flap may end at an edge with several faces, provided at least two others there
            // have no free edge. These can carry the surface on after the flap is gone.
            int closed = 0;
            for (GamutFace* g : FacesOf(e))
                if (g != face && !HasSingleFaceEdge(g))
                    ++closed;
            if (closed > 1)
                ++count;
        }
    }
    return count == 3;
}

// Takes a face out of its edges and the list, then frees it. The index is a list position, and
// every later face moves down by one. Edges left without a face stay until RemoveDanglingFaces
// clears them.
void cGamutObject3D::RemoveFace(std::int32_t index)
{
    GamutFace* f = m_faces[index];
    for (HullEdge* e : f->m_edge) {
        if (!e)
            continue;
        for (HullFace*& slot : e->m_face)
            if (slot == f) {
                slot = nullptr;
                // A freed slot is refilled from the extra faces, so the two main slots stay in use
                // as long as there are faces for them.
                if (e->m_moreFaces.m_count > 0) {
                    slot = e->m_moreFaces[0];
                    e->m_moreFaces.RemoveAt(0);
                }
            }
        e->m_moreFaces.Remove(f);
    }
    m_faces.RemoveAt(index);
    f->Destroy();
    delete f;
}

void cGamutObject3D::RemoveDanglingFaces()
{
    NumberFaces();
    bool removed = false;
    IndexList flap;
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        GamutEdge* e = m_edges[i];
        if (e->FaceCount() != 1)
            continue;
        GamutFace* f = static_cast<GamutFace*>(e->m_face[0] ? e->m_face[0] : e->m_face[1]);
        flap.Resize(0, 1);
        if (!f || !CollectFlap(f, e, flap, 5))
            break;
        // A face can be reached by two ways and be listed twice. After sorting, 7, 3, 7 becomes 3,
        // 7, 7; going backwards removes 7 once and then 3. Highest first matters because each
        // removal shifts the positions behind it.
        HeapSortInts(flap.m_count, flap.m_data);
        for (std::int32_t k = flap.m_count - 1; k >= 0; --k)
            if (k == flap.m_count - 1 || flap.m_data[k] != flap.m_data[k + 1])
                RemoveFace(flap.m_data[k]);
        removed = true;
        NumberFaces();
        // Removing a flap can leave an earlier edge with a single face, so the scan starts over.
        // Each restart follows the removal of at least one face, so this comes to an end.
        i = -1;
    }
    // Edges are cleared before vertices because a vertex is dropped only when it has no edge left.
    // Both loops run backwards so that a removal does not make them skip an entry.
    for (std::int32_t i = m_edges.m_count - 1; i >= 0; --i) {
        GamutEdge* e = m_edges[i];
        if (e->FaceCount() == 0) {
            m_edges.RemoveAt(i);
            delete e;
            removed = true;
        }
    }
    for (std::int32_t i = 0; i < m_edges.m_count; ++i)
        m_edges[i]->m_index = i;
    for (std::int32_t i = m_vertices.m_count - 1; i >= 0; --i) {
        GamutVertex* v = m_vertices[i];
        if (v->EdgeCount() == 0) {
            m_vertices.RemoveAt(i);
            // The vertex has to leave the set as well as the list before it is deleted, or the set
            // would keep a pointer to freed memory.
            m_vertexSet.Remove(v);
            delete v;
            removed = true;
        }
    }
    // The indexes name items by list position: after a removal they would
    // name the wrong items or none.
    if (removed)
        DropSpatialIndexes();
}
