/*
 * Dense row-major matrix of doubles with resizing, products, LU-based solving, inversion and
 * determinants, and a singular value decomposition. Results are sized through Resize, which may
 * discard the old contents. LuDecompose overwrites the elements with their factors and records the
 * row swaps in pivot, and LuSolve reads both, so it must follow a successful decomposition with no
 * change to the elements in between. The constructors and Assign report lack of memory by throwing
 * std::bad_alloc, while the numeric methods return a NumericStatus and turn that exception into
 * NoMemory.
 */
#include "viewer/colour/DynMatrix.h"

#include "viewer/colour/NumericStatus.h"
#include "viewer/colour/VectorHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Largest element count we are prepared to allocate in one block.
constexpr std::int64_t kMaxElements = std::int64_t(1) << 28;

// Returns null for a zero count as well as for failure. Callers read null as out of memory, so
// they must rule out an empty block first.
double* NewDoubles(std::int64_t n)
{
    if (n <= 0 || n > kMaxElements)
        return nullptr;
    return new (std::nothrow) double[std::size_t(n)];
}

// Magnitude of a with the sign of b, zero counting as positive. Svd relies on a zero b still
// giving a nonzero result when a is nonzero.
double Sign(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

} // namespace

DynMatrix::DynMatrix(std::int32_t r, std::int32_t c)
{
    // The product is formed in 64 bits because 65536 x 65536 would not fit in 32 and could slip
    // past the size check.
    const std::int64_t n = std::int64_t(r) * c;
    if (r < 0 || c < 0 || n > kMaxElements)
        throw std::bad_alloc();
    if (n > 0)
        data = new double[std::size_t(n)];
    rows = r;
    cols = c;
}

DynMatrix::DynMatrix(const DynMatrix& other)
{
    Assign(other);
}

DynMatrix::~DynMatrix()
{
    FreeAll();
}

void DynMatrix::FreeAll()
{
    delete[] data;
    delete[] pivot;
    delete[] scale;
    data = nullptr;
    pivot = nullptr;
    scale = nullptr;
}

// Frees the old blocks before allocating, so a failed copy leaves an empty 0 x 0 matrix and not
// the previous contents. The dimensions are set last, once the blocks they describe exist. Any LU
// pivots and scales are copied too, so a copy of a factorised matrix can be passed straight to
// LuSolve.
void DynMatrix::Assign(const DynMatrix& other)
{
    if (this == &other)
        return;
    FreeAll();
    rows = 0;
    cols = 0;
    const std::int64_t n = std::int64_t(other.rows) * other.cols;
    try {
        if (n > 0) {
            data = new double[std::size_t(n)];
            std::memcpy(data, other.data, std::size_t(n) * sizeof(double));
        }
        if (other.scale && other.rows > 0) {
            scale = new double[std::size_t(other.rows)];
            pivot = new std::int32_t[std::size_t(other.rows)];
            std::memcpy(scale, other.scale, std::size_t(other.rows) * sizeof(double));
            std::memcpy(pivot, other.pivot, std::size_t(other.rows) * sizeof(std::int32_t));
        }
    } catch (...) {
        FreeAll();
        throw;
    }
    rows = other.rows;
    cols = other.cols;
}

// Changes the shape without moving elements to their new row and column positions, so callers must
// refill the matrix. A negative size is refused with the matrix unchanged.
int DynMatrix::Resize(std::int32_t r, std::int32_t c)
{
    if (r == rows && c == cols)
        return NumericStatus::Ok;
    if (r < 0 || c < 0)
        return NumericStatus::BadParameter;
    const std::int64_t wanted = std::int64_t(r) * c;
    // Compares with the current element count, not with the block's real capacity: going from 4 x
    // 4 to 2 x 2 keeps the block, but then 3 x 3 allocates again because 9 > 4.
    if (wanted > std::int64_t(rows) * cols) {
        delete[] data;
        data = nullptr;
        if (wanted > 0) {
            data = NewDoubles(wanted);
            if (!data) {
                // Leave a consistent empty matrix behind.
                delete[] pivot;
                delete[] scale;
                pivot = nullptr;
                scale = nullptr;
                rows = cols = 0;
                return NumericStatus::NoMemory;
            }
        }
    }
    // Keeps the rule that scale and pivot, when present, have at least one entry per row.
    // LuDecompose reuses them without checking their length.
    if (r > rows) {
        delete[] pivot;
        delete[] scale;
        pivot = nullptr;
        scale = nullptr;
    }
    rows = r;
    cols = c;
    return NumericStatus::Ok;
}

int DynMatrix::SetIdentity(std::int32_t n)
{
    const int status = Resize(n, n);
    if (status != NumericStatus::Ok)
        return status;
    for (std::int64_t k = 0; k < std::int64_t(n) * n; ++k)
        data[k] = 0.0;
    for (int i = 0; i < n; ++i)
        At(i, i) = 1.0;
    return NumericStatus::Ok;
}

// Neither the row index nor the length of values is checked; values must supply cols doubles.
void DynMatrix::SetRow(int i, const double* values)
{
    std::memcpy(data + std::int64_t(i) * cols, values, std::size_t(cols) * sizeof(double));
}

void DynMatrix::CopyTo(double* out) const
{
    if (rows > 0 && cols > 0)
        std::memcpy(out, data, std::size_t(rows) * cols * sizeof(double));
}

void DynMatrix::CopyFrom(const double* in)
{
    if (rows > 0 && cols > 0)
        std::memcpy(data, in, std::size_t(rows) * cols * sizeof(double));
}

// The result may not be one of the factors, since Resize and the element writes would destroy
// input that is still being read.
int DynMatrix::SetProduct(const DynMatrix& b, const DynMatrix& c)
{
    if (b.cols != c.rows || this == &b || this == &c)
        return NumericStatus::BadParameter;
    const int status = Resize(b.rows, c.cols);
    if (status != NumericStatus::Ok)
        return status;
    for (int i = 0; i < b.rows; ++i)
        for (int j = 0; j < c.cols; ++j) {
            double s = 0.0;
            for (int k = 0; k < b.cols; ++k)
                s += b.At(i, k) * c.At(k, j);
            At(i, j) = s;
        }
    return NumericStatus::Ok;
}

// Treats v as a column whose entries lie stride doubles apart, so a column of a row-major matrix
// can be used without copying: stride 3 reads v[0], v[3], v[6]. The result is a b.rows x 1 matrix.
int DynMatrix::SetProductWithVector(const DynMatrix& b, const double* v, int stride)
{
    if (this == &b)
        return NumericStatus::BadParameter;
    const int status = Resize(b.rows, 1);
    if (status != NumericStatus::Ok)
        return status;
    for (int i = 0; i < b.rows; ++i) {
        double s = 0.0;
        for (int j = 0; j < b.cols; ++j)
            s += b.At(i, j) * v[std::int64_t(j) * stride];
        data[i] = s;
    }
    return NumericStatus::Ok;
}

int DynMatrix::SetTranspose(const DynMatrix& b)
{
    if (this == &b)
        return Transpose();
    const int status = Resize(b.cols, b.rows);
    if (status != NumericStatus::Ok)
        return status;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            At(i, j) = b.At(j, i);
    return NumericStatus::Ok;
}

// Transposes from a temporary copy. SetTranspose sends a self-transpose here, and the copy's
// different address keeps the two from calling each other endlessly.
int DynMatrix::Transpose()
{
    try {
        DynMatrix copy(*this);
        return SetTranspose(copy);
    } catch (const std::bad_alloc&) {
        return NumericStatus::NoMemory;
    }
}

namespace {

// The four matrix-vector products allow the output to alias an input, so
// they always form the result aside first.
template <class F>
int Product(int outCount, double* y, F element)
{
    // y is written only after every element is computed, so a failed allocation leaves it
    // untouched.
    try {
        std::vector<double> tmp(std::size_t(outCount > 0 ? outCount : 0));
        for (int i = 0; i < outCount; ++i)
            tmp[std::size_t(i)] = element(i);
        if (outCount > 0)
            std::memcpy(y, tmp.data(), tmp.size() * sizeof(double));
    } catch (const std::bad_alloc&) {
        return NumericStatus::NoMemory;
    }
    return NumericStatus::Ok;
}

} // namespace

int DynMatrix::MultiplyVector(const double* x, double* y) const
{
    return Product(rows, y, [&](int i) {
        double s = 0.0;
        for (int j = 0; j < cols; ++j)
            s += At(i, j) * x[j];
        return s;
    });
}

int DynMatrix::MultiplyVectorDifference(const double* x, const double* z, double* y) const
{
    return Product(rows, y, [&](int i) {
        double s = 0.0;
        for (int j = 0; j < cols; ++j)
            s += At(i, j) * (x[j] - z[j]);
        return s;
    });
}

// Forms the transposed product without building the transpose: x needs rows entries and y receives
// cols entries.
int DynMatrix::MultiplyTransposed(const double* x, double* y) const
{
    return Product(cols, y, [&](int j) {
        double s = 0.0;
        for (int i = 0; i < rows; ++i)
            s += At(i, j) * x[i];
        return s;
    });
}

int DynMatrix::MultiplyTransposedDifference(const double* x, const double* z, double* y) const
{
    return Product(cols, y, [&](int j) {
        double s = 0.0;
        for (int i = 0; i < rows; ++i)
            s += At(i, j) * (x[i] - z[i]);
        return s;
    });
}

// Crout elimination, column by column, with scaled partial pivoting. The factors replace the
// matrix: U on and above the diagonal, L below it with its unit diagonal not stored. sign flips
// with each row swap. A Singular result found during elimination leaves the matrix partly
// overwritten.
int DynMatrix::LuDecompose(double& sign)
{
    // Only square matrices have an LU factorisation here; the loops below
    // would run past the block otherwise.
    if (rows != cols || rows <= 0)
        return NumericStatus::Singular;
    if (!scale) {
        scale = new (std::nothrow) double[std::size_t(rows)];
        pivot = new (std::nothrow) std::int32_t[std::size_t(rows)];
        if (!scale || !pivot) {
            delete[] scale;
            delete[] pivot;
            scale = nullptr;
            pivot = nullptr;
            return NumericStatus::NoMemory;
        }
    }
    for (int i = 0; i < rows; ++i)
        pivot[i] = i;
    sign = 1.0;

    for (int i = 0; i < rows; ++i) {
        double big = 0.0;
        for (int j = 0; j < cols; ++j) {
            const double v = std::fabs(At(i, j));
            if (v > big)
                big = v;
        }
        if (big == 0.0)
            return NumericStatus::Singular;
        // Each row is judged relative to its own largest element, so a row does not win the pivot
        // choice merely by being written in larger units.
        scale[i] = 1.0 / big;
    }

    const int n = cols;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double s = At(i, j);
            for (int k = 0; k < i; ++k)
                s -= At(i, k) * At(k, j);
            At(i, j) = s;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double s = At(i, j);
            for (int k = 0; k < j; ++k)
                s -= At(i, k) * At(k, j);
            At(i, j) = s;
            const double v = scale[i] * std::fabs(s);
            if (v > big) {
                big = v;
                imax = i;
            }
        }
        // For rows (0, 2) and (4, 1) the scales are 0.5 and 0.25, so column 0 gives 0 and 1 and
        // row 1 becomes the pivot. After the swap the diagonal is 4 and 2 with sign -1, which
        // gives the determinant -8.
        if (imax != j) {
            for (int k = 0; k < n; ++k) {
                const double t = At(imax, k);
                At(imax, k) = At(j, k);
                At(j, k) = t;
            }
            sign = -sign;
            // Only half a swap is needed: row j is finished, so its new scale is never looked at
            // again.
            scale[imax] = scale[j];
            pivot[j] = imax;
        }
        if (At(j, j) == 0.0)
            return NumericStatus::Singular;
        const double inv = 1.0 / At(j, j);
        for (int i = j + 1; i < rows; ++i)
            At(i, j) *= inv;
    }
    if (At(rows - 1, cols - 1) == 0.0)
        return NumericStatus::Singular;
    return NumericStatus::Ok;
}

// Solves in place for one right-hand side of rows entries. Forward substitution undoes L while
// applying the recorded row swaps one at a time, in the order they were made; back substitution
// then divides by the diagonal of U, which a successful LuDecompose guarantees is nonzero.
void DynMatrix::LuSolve(double* b) const
{
    for (int i = 0; i < rows; ++i) {
        const int p = pivot[i];
        double s = b[p];
        b[p] = b[i];
        for (int k = 0; k < i; ++k)
            s -= At(i, k) * b[k];
        b[i] = s;
    }
    for (int i = rows - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < cols; ++k)
            s -= At(i, k) * b[k];
        b[i] = s / At(i, i);
    }
}

int DynMatrix::Invert()
{
    try {
        DynMatrix id;
        int status = id.SetIdentity(rows);
        if (status != NumericStatus::Ok)
            return status;
        double sign = 0.0;
        status = LuDecompose(sign);
        if (status != NumericStatus::Ok)
            return status;
        // Each row of id starts as a unit vector and is solved into one column of the inverse.
        // Rows are used because they are contiguous in memory, which is why the result has to be
        // transposed at the end.
        for (int i = 0; i < rows; ++i)
            LuSolve(id.data + std::int64_t(i) * id.cols);
        return SetTranspose(id);
    } catch (const std::bad_alloc&) {
        return NumericStatus::NoMemory;
    }
}

// Leaves the LU factors in place of the matrix. A Singular status is turned into a determinant of
// 0 with Ok, and LuDecompose also gives that status for a matrix that is not square.
int DynMatrix::Determinant(double& det)
{
    double sign = 0.0;
    const int status = LuDecompose(sign);
    if (status == NumericStatus::Singular) {
        det = 0.0;
        return NumericStatus::Ok;
    }
    if (status != NumericStatus::Ok)
        return status;
    det = sign;
    for (int i = 0; i < rows; ++i)
        det *= At(i, i);
    return NumericStatus::Ok;
}

int DynMatrix::DeterminantPreserving(double& det)
{
    const std::int64_t n = std::int64_t(rows) * cols;
    double* saved = nullptr;
    if (n > 0) {
        saved = NewDoubles(n);
        if (!saved)
            return NumericStatus::NoMemory;
        std::memcpy(saved, data, std::size_t(n) * sizeof(double));
    }
    const int status = Determinant(det);
    // The elements are put back whatever the status, but pivot and scale still belong to the
    // discarded factors, so LuSolve needs a fresh LuDecompose.
    if (saved) {
        std::memcpy(data, saved, std::size_t(n) * sizeof(double));
        delete[] saved;
    }
    return status;
}

// Golub-Reinsch: Householder bidiagonalisation, then implicitly shifted QR
// sweeps. A = U W V^T with the singular values on W's diagonal, unsorted.
int DynMatrix::Svd(DynMatrix& U, DynMatrix& W, DynMatrix& V) const
{
    // Sizes are read before any output is touched. U starts as a copy of the matrix and is
    // transformed in place, so it ends up m x n.
    const int m = rows;
    const int n = cols;
    try {
        U.Assign(*this);
    } catch (const std::bad_alloc&) {
        return NumericStatus::NoMemory;
    }
    int status = W.SetIdentity(n);
    if (status != NumericStatus::Ok)
        return status;
    status = V.Resize(n, n);
    if (status != NumericStatus::Ok)
        return status;
    if (n <= 0)
        return NumericStatus::Ok;
    double* rv1 = NewDoubles(n);
    if (!rv1)
        return NumericStatus::NoMemory;
    auto a = [&](int i, int j) -> double& { return U.At(i, j); };
    auto w = [&](int i) -> double& { return W.At(i, i); };
    auto v = [&](int i, int j) -> double& { return V.At(i, j); };

    double g = 0.0, scl = 0.0, anorm = 0.0, s = 0.0, f = 0.0, h = 0.0;
    int l = 0;
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        // Stores the superdiagonal element left by the previous row's reflection. rv1[0] is
        // therefore 0, which the split search below depends on to stop before it reads w(-1).
        rv1[i] = scl * g;
        g = s = scl = 0.0;
        if (i < m) {
            for (int k = i; k < m; ++k)
                scl += std::fabs(a(k, i));
            if (scl != 0.0) {
                for (int k = i; k < m; ++k) {
                    a(k, i) /= scl;
                    s += a(k, i) * a(k, i);
                }
                f = a(i, i);
                // g takes the sign opposite to f so that f - g cannot cancel. For a column (3, 4),
                // scl is 7, the scaled length is 5/7, g is -5/7 and the diagonal entry becomes -5.
                // Dividing by scl first keeps the squares from overflowing or underflowing.
                g = -Sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, i) = f - g;
                for (int j = l; j < n; ++j) {
                    s = 0.0;
                    for (int k = i; k < m; ++k)
                        s += a(k, i) * a(k, j);
                    f = s / h;
                    for (int k = i; k < m; ++k)
                        a(k, j) += f * a(k, i);
                }
                for (int k = i; k < m; ++k)
                    a(k, i) *= scl;
            }
        }
        w(i) = scl * g;
        g = s = scl = 0.0;
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k)
                scl += std::fabs(a(i, k));
            if (scl != 0.0) {
                for (int k = l; k < n; ++k) {
                    a(i, k) /= scl;
                    s += a(i, k) * a(i, k);
                }
                f = a(i, l);
                g = -Sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = f - g;
                // The rest of rv1 serves as scratch space here; each entry is overwritten with its
                // real superdiagonal value when the outer loop reaches it.
                for (int k = l; k < n; ++k)
                    rv1[k] = a(i, k) / h;
                for (int j = l; j < m; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k)
                        s += a(j, k) * a(i, k);
                    for (int k = l; k < n; ++k)
                        a(j, k) += s * rv1[k];
                }
                for (int k = l; k < n; ++k)
                    a(i, k) *= scl;
            }
        }
        // Size of the largest diagonal and superdiagonal pair, the yardstick for deciding later
        // that an element is negligible.
        anorm = std::max(anorm, std::fabs(w(i)) + std::fabs(rv1[i]));
    }
    // Right-hand transformations.
    for (int i = n - 1; i >= 0; --i) {
        // Builds V from the bottom right corner outwards. Here l and g still hold the next
        // column's index and superdiagonal element from the previous pass, so the updates at the
        // end of the loop must stay there.
        if (i < n - 1) {
            if (g != 0.0) {
                // Dividing twice, and not by the product a(i, l) * g, avoids underflow in that
                // product.
                for (int j = l; j < n; ++j)
                    v(j, i) = (a(i, j) / a(i, l)) / g;
                for (int j = l; j < n; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k)
                        s += a(i, k) * v(k, j);
                    for (int k = l; k < n; ++k)
                        v(k, j) += s * v(k, i);
                }
            }
            for (int j = l; j < n; ++j)
                v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = rv1[i];
        l = i;
    }
    // Left-hand transformations.
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        l = i + 1;
        g = w(i);
        for (int j = l; j < n; ++j)
            a(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                s = 0.0;
                for (int k = l; k < m; ++k)
                    s += a(k, i) * a(k, j);
                f = (s / a(i, i)) * g;
                for (int k = i; k < m; ++k)
                    a(k, j) += f * a(k, i);
            }
            for (int j = i; j < m; ++j)
                a(j, i) *= g;
        } else {
            // A zero diagonal element has no usable reflection; the column becomes a plain unit
            // vector once 1 is added below.
            for (int j = i; j < m; ++j)
                a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
    // Diagonalisation of the bidiagonal form.
    for (int k = n - 1; k >= 0; --k) {
        // Works on the last unfinished singular value until it separates from the rest. The
        // thirtieth pass only tests for that, so at most 29 QR sweeps are made for each value.
        for (int its = 1; its <= 30; ++its) {
            bool flag = true;
            int nm = 0;
            for (l = k; l >= 0; --l) {
                nm = l - 1;
                // An element is negligible when adding it to anorm changes nothing in double
                // precision: with anorm 1, 1e-17 passes and 1e-15 does not. A negligible rv1[l]
                // splits the problem at l, while a negligible w(nm) first needs the cancellation
                // below.
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    flag = false;
                    break;
                }
                if (std::fabs(w(nm)) + anorm == anorm)
                    break;
            }
            double c = 0.0, x = 0.0, y = 0.0, z = 0.0;
            if (flag) {
                // With w(nm) negligible, rotations of row nm against rows l to k remove rv1[l].
                // They act from the left, so only U is updated.
                c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w(i);
                    h = Pythag(f, g);
                    w(i) = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        y = a(j, nm);
                        z = a(j, i);
                        a(j, nm) = y * c + z * s;
                        a(j, i) = z * c - y * s;
                    }
                }
            }
            z = w(k);
            if (l == k) {
                // Singular values are made non-negative; flipping the matching column of V keeps
                // the product U W V^T unchanged.
                if (z < 0.0) {
                    w(k) = -z;
                    for (int j = 0; j < n; ++j)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            // On this exit U, W and V hold an unfinished decomposition.
            if (its == 30) {
                delete[] rv1;
                return NumericStatus::NotConverged;
            }
            x = w(l);
            nm = k - 1;
            y = w(nm);
            g = rv1[nm];
            h = rv1[k];
            // Derives the shift from the trailing 2 x 2 block, which speeds up convergence of
            // w(k); f then starts the sweep without the shifted matrix being formed.
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = Pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;
            c = s = 1.0;
            // Each step applies a rotation from the right, collected in V, and then one from the
            // left, collected in U. Each removes the stray element made by the one before, pushing
            // it down until the matrix is bidiagonal again.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w(i);
                h = s * g;
                g = c * g;
                z = Pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < n; ++jj) {
                    x = v(jj, j);
                    z = v(jj, i);
                    v(jj, j) = x * c + z * s;
                    v(jj, i) = z * c - x * s;
                }
                z = Pythag(f, h);
                w(j) = z;
                // When z is zero any rotation will do, so the previous c and s are kept and a
                // division by zero is avoided.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj) {
                    y = a(jj, j);
                    z = a(jj, i);
                    a(jj, j) = y * c + z * s;
                    a(jj, i) = z * c - y * s;
                }
            }
            // The sweep wrote a value into rv1[l], which lies outside the active block. Resetting
            // it keeps the split at l, and keeps rv1[0] at 0 for the next search.
            rv1[l] = 0.0;
            rv1[k] = f;
            w(k) = x;
        }
    }
    delete[] rv1;
    return NumericStatus::Ok;
}
