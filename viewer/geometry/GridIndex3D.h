#pragma once
// Uniform grid over a box: every cell lists the ids of the items whose
// bounding boxes overlap it. Answers same-cell, ring-by-ring nearest and
// cells-on-a-line questions. One search at a time per index.

#include "viewer/geometry/PointList.h"

#include <cstdint>

class GridIndex3D
{
public:
    std::int32_t m_dim = 3;
    std::int32_t m_cells[3] = {1, 1, 1};
    double m_cellSize[3] = {};
    double m_firstCentre[3] = {};
    std::int32_t m_strideX = 1;
    std::int32_t m_strideY = 1;
    double m_min[3] = {};
    double m_max[3] = {};
    double m_invRange[3] = {};
    double m_range[3] = {};
    std::int32_t m_cellCount = 0;
    IndexList* m_cellItems = nullptr;
    IndexList m_frontier;
    IndexList m_previous;
    std::int32_t m_visitedCount = 0;
    double m_query[3] = {};
    double m_weights[3] = {1.0, 1.0, 1.0};
    double m_halfDiagonal = 0.0;
    std::int32_t m_itemCount = 0;
    std::uint8_t* m_cellState = nullptr;
    std::uint8_t* m_itemSeen = nullptr;
    double* m_centres = nullptr;

    // Throws std::bad_alloc when the cells cannot be allocated. Cell counts
    // below 1 count as 1; an axis of zero (or non-finite) extent maps every
    // point to its first cell.
    GridIndex3D(const std::int32_t* cells, const double* min, const double* max, std::int32_t itemCount);
    GridIndex3D(const GridIndex3D&) = delete;
    GridIndex3D& operator=(const GridIndex3D&) = delete;
    ~GridIndex3D();

    std::int32_t CellOf(const double* point, std::int32_t* coords = nullptr) const;
    void CellCoords(std::int32_t number, std::int32_t* coords) const;
    // 0, 2 out of memory, 20 bad id or too few coordinates.
    int Insert(std::int32_t id, const PointList& points);
    int CellItems(const double* point, IndexList& items) const;
    int BeginNearest(const double* point, const double* weights, IndexList& items);
    int ExpandRing(IndexList& items);
    int NextRingWithin(const double* point, IndexList& items);
    std::int32_t CellsOnLine(const double* p1, const double* p0, IndexList& items);

private:
    int Visit(std::int32_t ix, std::int32_t iy, std::int32_t iz, IndexList& items);
    int Expand(IndexList& items, const double* limitPoint);
    void ClearSearch();
    std::int32_t Linear(std::int32_t ix, std::int32_t iy, std::int32_t iz) const
    {
        return ix * m_strideX + iy * m_strideY + iz;
    }
};
