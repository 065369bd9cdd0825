/*
 * Declares two row containers of the same shape, one over doubles and one over 32-bit integers,
 * each addressing its rows in one contiguous block. Row i starts at element i times the row width,
 * so the width in force has to match the data before any row is addressed. Count, width, capacity
 * and data pointer together form the whole state, and code that writes one of them directly has to
 * keep the others consistent.
 */
#pragma once
// Growable lists of fixed-width rows: PointList of doubles, IndexList of
// 32-bit integers. Members are public: users read count, dimension (width)
// and data directly. Operations that can fail return 0 or 2 (out of
// memory); constructors and assignments throw std::bad_alloc instead, after
// leaving the list empty.

#include <cstdint>

class PointList
{
public:
    std::int32_t m_count = 0;
    std::int32_t m_dim = 0;
    std::int32_t m_capacity = 0;
    double* m_data = nullptr;

    PointList() = default;
    PointList(std::int32_t count, std::int32_t dim, const double* source);
    PointList(const PointList& other);
    PointList& operator=(const PointList& other);
    ~PointList();

    // The index is widened to 64 bits before the multiplication: row 50000 of width 50000 starts
    // at element 2500000000, beyond the 32-bit limit of 2147483647. The caller keeps i within the
    // rows held.
    double* Row(std::int32_t i) { return m_data + std::int64_t(i) * m_dim; }
    const double* Row(std::int32_t i) const { return m_data + std::int64_t(i) * m_dim; }

    int Assign(const PointList& other);
    int Resize(std::int32_t count, std::int32_t dim);
    int Reset(std::int32_t count, std::int32_t dim, const double* source);
    int Append(const double* point);
    int AppendUnique(const double* point, int& added);
    int AppendIfFar(const double* point, double tolerance, int& added);
    std::int32_t RemoveAt(std::int32_t index);
    std::int32_t Nearest(const double* point, double& distance) const;
    void Reverse();

private:
    void Construct(std::int32_t count, std::int32_t dim, const double* source);
};

class IndexList
{
public:
    std::int32_t m_count = 0;
    std::int32_t m_width = 0;
    std::int32_t m_capacity = 0;
    std::int32_t* m_data = nullptr;

    IndexList() = default;
    IndexList(std::int32_t count, std::int32_t width, const std::int32_t* source);
    IndexList(const IndexList& other);
    IndexList& operator=(const IndexList& other);
    ~IndexList();

    // The result points into the list's own block, so it is good only as long as m_data stays the
    // same.
    std::int32_t* Row(std::int32_t i) { return m_data + std::int64_t(i) * m_width; }
    const std::int32_t* Row(std::int32_t i) const { return m_data + std::int64_t(i) * m_width; }

    int Assign(const IndexList& other);
    int Resize(std::int32_t count, std::int32_t width);
    int Append(const std::int32_t* row);
    int AppendUnique(const std::int32_t* row, int& added);
    bool NotContained(const std::int32_t* row) const;
    std::int32_t RemoveAt(std::int32_t index);
    std::int32_t Nearest(const std::int32_t* row, double& distance) const;
    void Reverse();

private:
    void Construct(std::int32_t count, std::int32_t width, const std::int32_t* source);
};
