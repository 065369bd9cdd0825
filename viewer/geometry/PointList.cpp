/*
 * Keeps rows of equal width back to back in one heap block, so row i starts at element i times the
 * width, for a list of doubles and a list of 32-bit integers. Both lists lend their members by
 * reference to one shared template, which does nearly all the work, while each list owns its block
 * and deletes it in its destructor. Rows below the count are in use, and capacity beyond it is
 * room for appends. Constructors, copy assignment and Reset throw std::bad_alloc when memory runs
 * out, whereas Resize, Assign and the append methods return a status instead.
 */
#include "viewer/geometry/PointList.h"

#include "viewer/colour/NumericStatus.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Upper bound on the elements of one list; larger requests count as out of
// memory instead of overflowing the 32-bit sizes.
constexpr std::int64_t kMaxElements = std::int64_t(1) << 30;

// Returns null for a non-positive or excessive size as well as for a failed allocation, so callers
// need a single test. The elements are left uninitialised.
template <class T>
T* Allocate(std::int64_t elements)
{
    if (elements <= 0 || elements > kMaxElements)
        return nullptr;
    return new (std::nothrow) T[std::size_t(elements)];
}

// The algorithms shared by both lists, over their four members.
template <class T>
struct Rows
{
    // These refer to the list's own members, so changes land in the list directly. The braced
    // initialisers below rely on this order: the first three share a type, and swapping two of
    // them would still compile.
    std::int32_t& count;
    std::int32_t& dim;
    std::int32_t& capacity;
    T*& data;

    // Leaves count, width and capacity untouched, so the caller has to set them afterwards or call
    // Construct.
    void Free()
    {
        delete[] data;
        data = nullptr;
    }

    // Overwrites the data pointer without deleting it, so a list that already holds a block must
    // be freed first. With a source the n rows are copied and count as used; without one they are
    // only reserved and the count stays 0.
    void Construct(std::int32_t n, std::int32_t d, const T* source)
    {
        // Set before anything can throw, so a failed allocation leaves an empty list that can
        // still be destroyed.
        data = nullptr;
        count = capacity = dim = 0;
        if (n <= 0) {
            dim = d;
            capacity = n < 0 ? 0 : n;
            return;
        }
        // Multiplied in 64 bits because 50000 rows of 50000 would not fit in 32; the 2.5 billion
        // elements then reach Allocate intact and are refused there.
        const std::int64_t elements = std::int64_t(n) * (d > 0 ? d : 0);
        if (d <= 0) {
            // Rows of no width hold nothing; keep the bookkeeping only.
            dim = d;
            capacity = n;
            count = source ? n : 0;
            return;
        }
        T* block = Allocate<T>(elements);
        if (!block)
            throw std::bad_alloc();
        data = block;
        dim = d;
        capacity = n;
        if (source) {
            std::memcpy(data, source, std::size_t(elements) * sizeof(T));
            count = n;
        } else {
            std::memset(data, 0, std::size_t(elements) * sizeof(T));
        }
    }

    void CopyConstruct(std::int32_t n, std::int32_t d, const T* source)
    {
        // A source list of zero width has rows but may have no block. Construct would then leave
        // the count at 0, so it is set again below.
        Construct(n, d, n > 0 ? source : nullptr);
        if (n > 0)
            count = n;
    }

    // Contents survive only while the block is large enough, and even then rows are not rearranged
    // for a new width. A larger block starts uninitialised. If it can't be allocated the list ends
    // up empty, because the old block is released first.
    int Resize(std::int32_t n, std::int32_t d)
    {
        if (n == count && d == dim)
            return NumericStatus::Ok;
        if (n < 0 || d < 0)
            return NumericStatus::BadParameter;
        const std::int64_t held = std::int64_t(capacity) * dim;
        const std::int64_t wanted = std::int64_t(n) * d;
        if (held < wanted) {
            Free();
            T* block = Allocate<T>(wanted);
            if (!block) {
                count = capacity = 0;
                return NumericStatus::NoMemory;
            }
            data = block;
            capacity = n;
        } else {
            // The same elements are shared out by the new width, rounding down: 10 rows of 3 hold
            // 30 elements, which give a capacity of 7 rows of 4. A width of 0 keeps the old figure
            // and avoids dividing by zero.
            capacity = d > 0 ? std::int32_t(held / d) : capacity;
        }
        count = n;
        dim = d;
        return NumericStatus::Ok;
    }

    int Append(const T* row)
    {
        // Capacity starts at 10 rows and then doubles, so repeated appends seldom copy the whole
        // list.
        if (count == capacity || capacity == 0) {
            const std::int64_t newCapacity = capacity == 0 ? 10 : std::int64_t(capacity) * 2;
            if (newCapacity > INT32_MAX)
                return NumericStatus::NoMemory;
            const std::int64_t elements = newCapacity * (dim > 0 ? dim : 0);
            T* block = nullptr;
            if (dim > 0) {
                // The old block is kept until the new one exists, so a failure here leaves the
                // list unchanged.
                block = Allocate<T>(elements);
                if (!block)
                    return NumericStatus::NoMemory;
                if (count > 0)
                    std::memcpy(block, data, std::size_t(count) * dim * sizeof(T));
            }
            Free();
            data = block;
            capacity = std::int32_t(newCapacity);
        }
        if (dim > 0)
            std::memcpy(data + std::int64_t(count) * dim, row, std::size_t(dim) * sizeof(T));
        ++count;
        return NumericStatus::Ok;
    }

    // Smallest squared distance to a held row, or a negative value when
    // the list is empty.
    double SmallestSquared(const T* row) const
    {
        if (count <= 0)
            return -1.0;
        double best = 0.0;
        for (std::int32_t i = 0; i < count; ++i) {
            const T* r = data + std::int64_t(i) * dim;
            double s = 0.0;
            for (std::int32_t k = 0; k < dim; ++k) {
                const double diff = double(r[k]) - double(row[k]);
                s += diff * diff;
            }
            // The first row always sets the starting value. Rows of no width give a sum of 0, so
            // in a non-empty list they match at once.
            if (i == 0 || s < best)
                best = s;
        }
        return best;
    }

    // Equal distances keep the lowest index, since only a strictly smaller sum replaces the best.
    // An empty list gives index -1 and the distance 1e50. The root is taken once at the end
    // because comparing squares gives the same order.
    std::int32_t Nearest(const T* row, double& distance) const
    {
        if (count <= 0) {
            distance = 1e50;
            return -1;
        }
        std::int32_t bestIndex = -1;
        double best = 0.0;
        for (std::int32_t i = 0; i < count; ++i) {
            const T* r = data + std::int64_t(i) * dim;
            double s = 0.0;
            for (std::int32_t k = 0; k < dim; ++k) {
                const double diff = double(r[k]) - double(row[k]);
                s += diff * diff;
            }
            if (bestIndex < 0 || s < best) {
                best = s;
                bestIndex = i;
            }
        }
        distance = std::sqrt(best);
        return bestIndex;
    }

    // Returns the number of rows left, which is the old count when the index is out of range.
    // Capacity is kept for later appends.
    std::int32_t RemoveAt(std::int32_t index)
    {
        if (index < 0 || index >= count)
            return count;
        // Source and target overlap, hence memmove. Removing index 1 of 5 moves three rows down by
        // one; the last row needs no move.
        if (dim > 0 && index < count - 1)
            std::memmove(data + std::int64_t(index) * dim, data + std::int64_t(index + 1) * dim,
                         std::size_t(count - 1 - index) * dim * sizeof(T));
        return --count;
    }

    void Reverse()
    {
        if (dim <= 0 || count < 2)
            return;
        T* tmp = new (std::nothrow) T[std::size_t(dim)];
        if (!tmp) {
            // Swap element by element instead of through a row temporary.
            for (std::int32_t i = 0, j = count - 1; i < j; ++i, --j)
                for (std::int32_t k = 0; k < dim; ++k) {
                    T t = data[std::int64_t(i) * dim + k];
                    data[std::int64_t(i) * dim + k] = data[std::int64_t(j) * dim + k];
                    data[std::int64_t(j) * dim + k] = t;
                }
            return;
        }
        const std::size_t bytes = std::size_t(dim) * sizeof(T);
        // The indices meet in the middle, so an odd middle row stays put and the two rows being
        // swapped never overlap.
        for (std::int32_t i = 0, j = count - 1; i < j; ++i, --j) {
            std::memcpy(tmp, data + std::int64_t(i) * dim, bytes);
            std::memcpy(data + std::int64_t(i) * dim, data + std::int64_t(j) * dim, bytes);
            std::memcpy(data + std::int64_t(j) * dim, tmp, bytes);
        }
        delete[] tmp;
    }
};

} // namespace

// ---- PointList ----

void PointList::Construct(std::int32_t count, std::int32_t dim, const double* source)
{
    Rows<double>{m_count, m_dim, m_capacity, m_data}.Construct(count, dim, source);
}

PointList::PointList(std::int32_t count, std::int32_t dim, const double* source)
{
    Construct(count, dim, source);
}

PointList::PointList(const PointList& other)
{
    Rows<double>{m_count, m_dim, m_capacity, m_data}.CopyConstruct(other.m_count, other.m_dim, other.m_data);
}

// Takes a fresh block sized to the other list's count, dropping spare capacity. The old contents
// are gone even if the allocation throws.
PointList& PointList::operator=(const PointList& other)
{
    if (this == &other)
        return *this;
    Rows<double> r{m_count, m_dim, m_capacity, m_data};
    r.Free();
    r.CopyConstruct(other.m_count, other.m_dim, other.m_data);
    return *this;
}

PointList::~PointList()
{
    delete[] m_data;
}

// Unlike operator=, reuses the present block when it is large enough and reports failure by
// status. Resize settles the shape first, so the copy always fits.
int PointList::Assign(const PointList& other)
{
    if (this == &other)
        return NumericStatus::Ok;
    const int status = Resize(other.m_count, other.m_dim);
    if (status != NumericStatus::Ok)
        return status;
    if (m_count > 0 && m_dim > 0)
        std::memcpy(m_data, other.m_data, std::size_t(m_count) * m_dim * sizeof(double));
    return NumericStatus::Ok;
}

int PointList::Resize(std::int32_t count, std::int32_t dim)
{
    return Rows<double>{m_count, m_dim, m_capacity, m_data}.Resize(count, dim);
}

int PointList::Reset(std::int32_t count, std::int32_t dim, const double* source)
{
    Rows<double> r{m_count, m_dim, m_capacity, m_data};
    r.Free();
    r.Construct(count, dim, source);
    return NumericStatus::Ok;
}

int PointList::Append(const double* point)
{
    return Rows<double>{m_count, m_dim, m_capacity, m_data}.Append(point);
}

// Duplicates need every coordinate difference to square to zero. The flag is 1 only if the row was
// really stored; a duplicate still returns Ok.
int PointList::AppendUnique(const double* point, int& added)
{
    Rows<double> r{m_count, m_dim, m_capacity, m_data};
    if (m_count > 0 && r.SmallestSquared(point) == 0.0) {
        added = 0;
        return NumericStatus::Ok;
    }
    added = 1;
    const int status = r.Append(point);
    if (status != NumericStatus::Ok)
        added = 0;
    return status;
}

// The tolerance is compared with the squared distance, so 4.0 accepts points more than 2 units
// from every held point.
int PointList::AppendIfFar(const double* point, double tolerance, int& added)
{
    Rows<double> r{m_count, m_dim, m_capacity, m_data};
    // The count test lets the first point in, since the -1.0 reported for an empty list would fail
    // against a tolerance of 0 or more. The negated comparison also turns away a point whose
    // distance comes out as NaN.
    if (m_count > 0 && !(r.SmallestSquared(point) > tolerance)) {
        added = 0;
        return NumericStatus::Ok;
    }
    added = 1;
    const int status = r.Append(point);
    if (status != NumericStatus::Ok)
        added = 0;
    return status;
}

std::int32_t PointList::RemoveAt(std::int32_t index)
{
    return Rows<double>{m_count, m_dim, m_capacity, m_data}.RemoveAt(index);
}

std::int32_t PointList::Nearest(const double* point, double& distance) const
{
    // Rows holds non-const references, so constness is cast away here; the search itself only
    // reads.
    auto& self = const_cast<PointList&>(*this);
    return Rows<double>{self.m_count, self.m_dim, self.m_capacity, self.m_data}.Nearest(point, distance);
}

void PointList::Reverse()
{
    Rows<double>{m_count, m_dim, m_capacity, m_data}.Reverse();
}

// ---- IndexList ----

void IndexList::Construct(std::int32_t count, std::int32_t width, const std::int32_t* source)
{
    Rows<std::int32_t>{m_count, m_width, m_capacity, m_data}.Construct(count, width, source);
}

IndexList::IndexList(std::int32_t count, std::int32_t width, const std::int32_t* source)
{
    Construct(count, width, source);
}

IndexList::IndexList(const IndexList& other)
{
    Rows<std::int32_t>{m_count, m_width, m_capacity, m_data}.CopyConstruct(other.m_count, other.m_width,
                                                                           other.m_data);
}

// As with the point list, the old block must go before CopyConstruct, which overwrites the
// pointer.
IndexList& IndexList::operator=(const IndexList& other)
{
    if (this == &other)
        return *this;
    Rows<std::int32_t> r{m_count, m_width, m_capacity, m_data};
    r.Free();
    r.CopyConstruct(other.m_count, other.m_width, other.m_data);
    return *this;
}

IndexList::~IndexList()
{
    delete[] m_data;
}

// When Resize fails for lack of memory this list is left empty, not with its former rows.
int IndexList::Assign(const IndexList& other)
{
    if (this == &other)
        return NumericStatus::Ok;
    const int status = Resize(other.m_count, other.m_width);
    if (status != NumericStatus::Ok)
        return status;
    if (m_count > 0 && m_width > 0)
        std::memcpy(m_data, other.m_data, std::size_t(m_count) * m_width * sizeof(std::int32_t));
    return NumericStatus::Ok;
}

int IndexList::Resize(std::int32_t count, std::int32_t width)
{
    return Rows<std::int32_t>{m_count, m_width, m_capacity, m_data}.Resize(count, width);
}

int IndexList::Append(const std::int32_t* row)
{
    return Rows<std::int32_t>{m_count, m_width, m_capacity, m_data}.Append(row);
}

// The comparison runs in double, which represents every 32-bit integer exactly, so distinct
// indices never compare equal.
int IndexList::AppendUnique(const std::int32_t* row, int& added)
{
    Rows<std::int32_t> r{m_count, m_width, m_capacity, m_data};
    if (m_count > 0 && r.SmallestSquared(row) == 0.0) {
        added = 0;
        return NumericStatus::Ok;
    }
    added = 1;
    const int status = r.Append(row);
    if (status != NumericStatus::Ok)
        added = 0;
    return status;
}

// Compares rows position by position, so the same indices in another order count as a different
// row.
bool IndexList::NotContained(const std::int32_t* row) const
{
    if (m_count <= 0)
        return true;
    // A row of no width equals any held row, which agrees with AppendUnique.
    if (m_width < 1)
        return false;
    for (std::int32_t i = 0; i < m_count; ++i) {
        const std::int32_t* r = Row(i);
        std::int64_t s = 0;
        // Absolute differences can't cancel out, so the sum is 0 only for identical rows. They are
        // taken in 64 bits because 2000000000 minus -2000000000 exceeds the 32-bit range.
        for (std::int32_t k = 0; k < m_width; ++k)
            s += r[k] > row[k] ? std::int64_t(r[k]) - row[k] : std::int64_t(row[k]) - r[k];
        if (s == 0)
            return false;
    }
    return true;
}

std::int32_t IndexList::RemoveAt(std::int32_t index)
{
    return Rows<std::int32_t>{m_count, m_width, m_capacity, m_data}.RemoveAt(index);
}

std::int32_t IndexList::Nearest(const std::int32_t* row, double& distance) const
{
    auto& self = const_cast<IndexList&>(*this);
    return Rows<std::int32_t>{self.m_count, self.m_width, self.m_capacity, self.m_data}.Nearest(row, distance);
}

// Reverses the order of the rows; the values inside each row keep their order.
void IndexList::Reverse()
{
    Rows<std::int32_t>{m_count, m_width, m_capacity, m_data}.Reverse();
}
