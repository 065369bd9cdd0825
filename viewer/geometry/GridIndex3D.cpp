/*
 * Files item ids under the grid cells their bounding boxes touch, then answers searches by walking
 * cells instead of items. Insert fills the per-cell lists, which searches only read. BeginNearest
 * starts a search at the query's cell, and ExpandRing or NextRingWithin then grow it outwards
 * through Expand. These and CellsOnLine share the cell marks, the item marks and m_frontier, so
 * starting one search discards the state of another. Visit is the single place where a cell joins
 * a search.
 */
#include "viewer/geometry/GridIndex3D.h"

#include "viewer/colour/NumericStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Largest number of cells one index may take.
constexpr std::int64_t kMaxCells = std::int64_t(1) << 24;

} // namespace

GridIndex3D::GridIndex3D(const std::int32_t* cells, const double* min, const double* max, std::int32_t itemCount)
{
    std::int64_t total = 1;
    for (int a = 0; a < 3; ++a) {
        m_cells[a] = cells[a] >= 1 ? cells[a] : 1;
        total *= m_cells[a];
        // Checking after every factor keeps the product within 64 bits and makes the later
        // narrowing to 32 bits exact. Nothing is allocated yet, so the throw leaks nothing.
        if (total > kMaxCells)
            throw std::bad_alloc();
        m_min[a] = min[a];
        m_max[a] = max[a];
        m_range[a] = max[a] - min[a];
        // A flat or broken axis gets one usable cell instead of a division
        // by zero.
        const bool usable = std::isfinite(m_range[a]) && m_range[a] > 0.0;
        m_invRange[a] = usable ? 1.0 / m_range[a] : 0.0;
        if (!usable)
            m_range[a] = 0.0;
        m_cellSize[a] = m_range[a] / m_cells[a];
        // Half a cell in from the lower bound: with min 0, range 8 and 4 cells, the cell size is 2
        // and the centres fall at 1, 3, 5 and 7.
        m_firstCentre[a] = min[a] + m_range[a] / (2.0 * m_cells[a]);
    }
    // Cells are numbered with z running fastest. In a 4 x 3 x 2 grid the strides are 6 and 2, so
    // cell (1, 2, 1) is number 6 + 4 + 1 = 11.
    m_strideX = m_cells[1] * m_cells[2];
    m_strideY = m_cells[2];
    m_cellCount = std::int32_t(total);
    m_itemCount = itemCount > 0 ? itemCount : 0;
    try {
        m_cellItems = new IndexList[std::size_t(m_cellCount)];
        for (std::int32_t c = 0; c < m_cellCount; ++c)
            m_cellItems[c].m_width = 1;
        m_cellState = new std::uint8_t[std::size_t(m_cellCount)]();
        m_itemSeen = new std::uint8_t[std::size_t(m_itemCount > 0 ? m_itemCount : 1)]();
        m_centres = new double[std::size_t(m_cellCount) * 4]();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the arrays are released here.
        // Those not reached yet are still null, which delete[] accepts.
        delete[] m_cellItems;
        delete[] m_cellState;
        delete[] m_itemSeen;
        delete[] m_centres;
        throw;
    }
    m_frontier.m_width = 4;
    m_previous.m_width = 4;
    for (std::int32_t ix = 0; ix < m_cells[0]; ++ix)
        for (std::int32_t iy = 0; iy < m_cells[1]; ++iy)
            for (std::int32_t iz = 0; iz < m_cells[2]; ++iz) {
                double* c = m_centres + std::int64_t(Linear(ix, iy, iz)) * 4;
                c[0] = m_firstCentre[0] + ix * m_cellSize[0];
                c[1] = m_firstCentre[1] + iy * m_cellSize[1];
                c[2] = m_firstCentre[2] + iz * m_cellSize[2];
            }
}

GridIndex3D::~GridIndex3D()
{
    delete[] m_cellItems;
    delete[] m_cellState;
    delete[] m_itemSeen;
    delete[] m_centres;
}

// Scales the position to cell units per axis and cuts off the fraction. With 4 cells over 0 to 8,
// 5 gives 2.5 and so cell 2. Points outside the box land in the nearest border cell.
std::int32_t GridIndex3D::CellOf(const double* p, std::int32_t* coords) const
{
    std::int32_t c[3];
    for (int a = 0; a < 3; ++a) {
        const double v = (p[a] - m_min[a]) * m_invRange[a] * m_cells[a];
        std::int32_t i = 0;
        // Compared as a double before the conversion, because converting a value too large for the
        // integer is undefined. It also puts the upper bound itself, 8 in a grid of 0 to 8, into
        // the last cell.
        if (v >= double(m_cells[a]))
            i = m_cells[a] - 1;
        else if (v > 0.0)
            i = std::int32_t(v);  // NaN and negatives stay in cell 0
        c[a] = std::clamp(i, 0, m_cells[a] - 1);
    }
    if (coords)
        std::memcpy(coords, c, sizeof c);
    return Linear(c[0], c[1], c[2]);
}

// Inverse of Linear: number 11 in a 4 x 3 x 2 grid gives 11 / 6 = 1, then remainder 5 gives 5 / 2
// = 2 and 5 % 2 = 1. The number is not range-checked.
void GridIndex3D::CellCoords(std::int32_t number, std::int32_t* coords) const
{
    const std::int32_t plane = m_cells[1] * m_cells[2];
    coords[0] = number / plane;
    coords[1] = (number % plane) / m_cells[2];
    coords[2] = (number % plane) % m_cells[2];
}

// Adds the id to the whole block of cells between the corners of the points' bounding box, even
// cells the item itself misses. An empty list succeeds without filing anything. After a failed
// append, the cells already filled keep the id.
int GridIndex3D::Insert(std::int32_t id, const PointList& points)
{
    if (id < 0 || id >= m_itemCount || points.m_dim < 3)
        return NumericStatus::BadParameter;
    if (points.m_count <= 0)
        return NumericStatus::Ok;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = points.Row(0)[a];
    for (std::int32_t r = 1; r < points.m_count; ++r)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], points.Row(r)[a]);
            hi[a] = std::max(hi[a], points.Row(r)[a]);
        }
    std::int32_t cl[3], ch[3];
    CellOf(lo, cl);
    CellOf(hi, ch);
    for (std::int32_t ix = cl[0]; ix <= ch[0]; ++ix)
        for (std::int32_t iy = cl[1]; iy <= ch[1]; ++iy)
            for (std::int32_t iz = cl[2]; iz <= ch[2]; ++iz)
                if (m_cellItems[Linear(ix, iy, iz)].Append(&id) != NumericStatus::Ok)
                    return NumericStatus::NoMemory;
    return NumericStatus::Ok;
}

int GridIndex3D::CellItems(const double* point, IndexList& items) const
{
    return items.Assign(m_cellItems[CellOf(point)]);
}

// Costs time in proportion to all cells and items, so it runs once per search and not per ring.
void GridIndex3D::ClearSearch()
{
    std::memset(m_cellState, 0, std::size_t(m_cellCount));
    if (m_itemCount > 0)
        std::memset(m_itemSeen, 0, std::size_t(m_itemCount));
}

int GridIndex3D::Visit(std::int32_t ix, std::int32_t iy, std::int32_t iz, IndexList& items)
{
    const std::int32_t c = Linear(ix, iy, iz);
    m_cellState[c] = 1;
    ++m_visitedCount;
    const std::int32_t row[4] = {ix, iy, iz, c};
    if (m_frontier.Append(row) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    const IndexList& ids = m_cellItems[c];
    for (std::int32_t k = 0; k < ids.m_count; ++k) {
        std::int32_t id = ids.m_data[k];
        if (id < 0 || id >= m_itemCount || m_itemSeen[id])
            continue;
        // An item usually spans several cells; this mark lets it be reported only once per search.
        m_itemSeen[id] = 1;
        if (items.Append(&id) != NumericStatus::Ok)
            return NumericStatus::NoMemory;
    }
    return NumericStatus::Ok;
}

// Must come before ExpandRing or NextRingWithin, since it sets the query, the weights and the
// first frontier they use. Null weights count as 1 on each axis.
int GridIndex3D::BeginNearest(const double* q, const double* w, IndexList& items)
{
    std::memcpy(m_query, q, sizeof m_query);
    if (w)
        std::memcpy(m_weights, w, sizeof m_weights);
    else
        m_weights[0] = m_weights[1] = m_weights[2] = 1.0;
    ClearSearch();
    items.Resize(0, 1);
    m_frontier.Resize(0, 4);
    m_visitedCount = 0;
    std::int32_t c[3];
    CellOf(q, c);
    int status = Visit(c[0], c[1], c[2], items);
    if (status != NumericStatus::Ok)
        return status;
    double s = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double v = m_range[a] * m_weights[a] / m_cells[a];
        s += v * v;
    }
    // Farthest a point of a cell can be from its centre, in weighted distance. Weighted cell sides
    // of 2, 2 and 1 give 0.5 * sqrt(9) = 1.5.
    m_halfDiagonal = 0.5 * std::sqrt(s);
    if (items.m_count == 0)
        status = ExpandRing(items);
    return status;
}

// Steps from the frontier to unvisited face neighbours, ring after ring, until one yields new
// items. The list then holds that ring's items alone. With a limit point, only cells that may come
// nearer to the query than that point are entered.
int GridIndex3D::Expand(IndexList& items, const double* limitPoint)
{
    double radius = 0.0;
    if (limitPoint) {
        double s = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = m_weights[a] * (limitPoint[a] - m_query[a]);
            s += d * d;
        }
        radius = std::sqrt(s);
    }
    for (;;) {
        // The ring being expanded needs its own list, because Visit appends the next ring to
        // m_frontier during the walk.
        if (m_previous.Assign(m_frontier) != NumericStatus::Ok)
            return NumericStatus::NoMemory;
        m_frontier.Resize(0, 4);
        for (std::int32_t r = 0; r < m_previous.m_count; ++r)
            m_cellState[m_previous.Row(r)[3]] = 2;
        items.Resize(0, 1);
        std::int32_t visited = 0;
        for (std::int32_t r = 0; r < m_previous.m_count; ++r) {
            const std::int32_t* cell = m_previous.Row(r);
            static const int kSteps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
            for (const auto& step : kSteps) {
                const std::int32_t n[3] = {cell[0] + step[0], cell[1] + step[1], cell[2] + step[2]};
                if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[0] >= m_cells[0] || n[1] >= m_cells[1] ||
                    n[2] >= m_cells[2])
                    continue;
                const std::int32_t c = Linear(n[0], n[1], n[2]);
                if (m_cellState[c] != 0)
                    continue;
                if (limitPoint) {
                    // Marked before the distance test, so a neighbour shared by several frontier
                    // cells is measured once.
                    m_cellState[c] = 1;
                    const double* centre = m_centres + std::int64_t(c) * 4;
                    double s = 0.0;
                    for (int a = 0; a < 3; ++a) {
                        const double d = m_weights[a] * (centre[a] - m_query[a]);
                        s += d * d;
                    }
                    // Centre distance less the half diagonal is a lower bound for every point in
                    // the cell. At centre distance 5 and half diagonal 1.5, the cell is entered
                    // for radius 4 but not for 3.
                    if (!(std::sqrt(s) - m_halfDiagonal < radius))
                        continue;
                }
                if (Visit(n[0], n[1], n[2], items) != NumericStatus::Ok)
                    return NumericStatus::NoMemory;
                ++visited;
            }
        }
        // An empty ring does not end the search while new cells were still entered. An empty list
        // on success therefore means there is nowhere left to go.
        if (items.m_count > 0 || m_visitedCount >= m_cellCount || visited == 0)
            return NumericStatus::Ok;
    }
}

int GridIndex3D::ExpandRing(IndexList& items)
{
    return Expand(items, nullptr);
}

int GridIndex3D::NextRingWithin(const double* point, IndexList& items)
{
    return Expand(items, point);
}

// Intersects the line with the grid planes of each axis and visits the cells on both sides of each
// crossing. Returns 1 with an empty list when the two points coincide, as they give no direction.
std::int32_t GridIndex3D::CellsOnLine(const double* p1, const double* p0, IndexList& items)
{
    items.Resize(0, 1);
    m_frontier.Resize(0, 4);
    ClearSearch();
    m_visitedCount = 0;
    const double d[3] = {std::fabs(p1[0] - p0[0]), std::fabs(p1[1] - p0[1]), std::fabs(p1[2] - p0[2])};
    if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0)
        return 1;
    int order[3];
    if (d[0] > d[1]) {
        // Sorts the axes by falling extent, which decides the order in which items are reported.
        // Extents 3, 1 and 2 give the order 0, 2, 1.
        if (d[2] >= d[0]) { order[0] = 2; order[1] = 0; order[2] = 1; }
        else if (d[2] >= d[1]) { order[0] = 0; order[1] = 2; order[2] = 1; }
        else { order[0] = 0; order[1] = 1; order[2] = 2; }
    } else {
        if (d[2] >= d[1]) { order[0] = 2; order[1] = 1; order[2] = 0; }
        else if (d[2] >= d[0]) { order[0] = 1; order[1] = 2; order[2] = 0; }
        else { order[0] = 1; order[1] = 0; order[2] = 2; }
    }
    for (int pass = 0; pass < 3; ++pass) {
        const int a = order[pass];
        if (!(d[a] > 0.0))
            continue;
        const std::int32_t na = m_cells[a];
        for (std::int32_t k = 0; k <= na; ++k) {
            // The parameter is not limited to 0 to 1, so planes beyond either point count too.
            const double t = (m_min[a] + k * m_cellSize[a] - p0[a]) / (p1[a] - p0[a]);
            double x[3];
            for (int b = 0; b < 3; ++b)
                x[b] = p0[b] + t * (p1[b] - p0[b]);
            std::int32_t c[3];
            CellOf(x, c);
            if (k - 1 >= 0) {
                // Plane k separates cells k - 1 and k, and rounding could put the crossing in
                // either. The coordinate is therefore set by hand, while the outermost planes have
                // just one neighbour.
                c[a] = k - 1;
                if (Visit(c[0], c[1], c[2], items) != NumericStatus::Ok)
                    return NumericStatus::NoMemory;
            }
            if (k < na) {
                c[a] = k;
                if (Visit(c[0], c[1], c[2], items) != NumericStatus::Ok)
                    return NumericStatus::NoMemory;
            }
        }
    }
    return 0;
}
