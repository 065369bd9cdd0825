/*
 * Stores a matrix as an array of separately allocated rows, so that exchanging two rows only swaps
 * pointers. Storage comes from Allocate and goes through Free. Factorise splits a square matrix
 * into triangular factors in place; Invert feeds these to Solve, and Determinant multiplies their
 * diagonal. The error code is sticky: Assign, SetFromArray and CopyToArray do nothing while it is
 * set, and Resize clears it.
 */
#include "core/Matrix1.h"

#include <cmath>
#include <new>
#include <utility>

Matrix1::Matrix1(int n) : Matrix1(n, n) {}

Matrix1::Matrix1(int rows, int cols)
{
    // A bad size leaves m_data null with zero rows and columns; the other methods test for that
    // before touching elements.
    if (rows <= 0 || cols <= 0) {
        m_error = ErrSize;
        return;
    }
    Allocate(rows, cols);
}

Matrix1::Matrix1(int rows, int cols, double value) : Matrix1(rows, cols)
{
    for (int i = 0; m_data && i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = value;
}

Matrix1::Matrix1(const Matrix1& other)
{
    m_error = other.m_error;
    if (!other.m_data)
        return;
    if (!Allocate(other.m_rows, other.m_cols))
        return;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = other.m_data[i][j];
    m_error = other.m_error;
    m_sign = other.m_sign;
}

// The source is left with null pointers and zero dimensions, so its destructor frees nothing that
// now belongs here.
Matrix1::Matrix1(Matrix1&& other) noexcept
    : m_error(other.m_error), m_rows(std::exchange(other.m_rows, 0)), m_cols(std::exchange(other.m_cols, 0)),
      m_data(std::exchange(other.m_data, nullptr)), m_sign(other.m_sign),
      m_pivot(std::exchange(other.m_pivot, nullptr))
{
}

Matrix1::~Matrix1() { Free(); }

void Matrix1::Free()
{
    if (m_data) {
        for (int i = 0; i < m_rows; ++i)
            delete[] m_data[i];
        delete[] m_data;
    }
    delete[] m_pivot;
    m_data = nullptr;
    m_pivot = nullptr;
    m_rows = m_cols = 0;
}

bool Matrix1::Allocate(int rows, int cols)
{
    Free();
    // The trailing parentheses null every row pointer, so Free can delete a partly built array.
    m_data = new (std::nothrow) double*[rows]();
    bool ok = m_data != nullptr;
    for (int i = 0; ok && i < rows; ++i) {
        // Zeroed: callers read back what they did not set.
        m_data[i] = new (std::nothrow) double[cols]();
        ok = m_data[i] != nullptr;
    }
    if (ok && rows == cols) {
        m_pivot = new (std::nothrow) int[rows]();
        ok = m_pivot != nullptr;
    }
    // The row count must be set before the failure branch, because Free uses it to find the rows
    // already allocated.
    m_rows = rows;
    m_cols = cols;
    if (!ok) {
        Free();
        m_error = ErrMemory;
        return false;
    }
    return true;
}

// Discards the old contents even when the size is unchanged; a successful call leaves all elements
// zero.
int Matrix1::Resize(int rows, int cols)
{
    Free();
    m_error = ErrNone;
    if (rows <= 0 || cols <= 0)
        m_error = ErrSize;
    else
        Allocate(rows, cols);
    return m_error;
}

void Matrix1::SetError(int code) { m_error = code; }
int Matrix1::GetError() const { return m_error; }

// Takes over the other's dimensions when they differ. An error on a source that still has elements
// is not carried over, so callers must check it themselves.
void Matrix1::Assign(const Matrix1& other)
{
    if (m_error)
        return;
    if (!other.m_data) {
        m_error = other.m_error ? other.m_error : ErrSize;
        return;
    }
    if (other.m_rows != m_rows || other.m_cols != m_cols || !m_data)
        if (!Allocate(other.m_rows, other.m_cols))
            return;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = other.m_data[i][j];
}

// The result starts as a copy of this matrix; on a size mismatch that copy comes back unchanged
// apart from ErrSize.
Matrix1 Matrix1::Add(const Matrix1& other) const
{
    Matrix1 r(*this);
    if (!m_data || !other.m_data || other.m_rows != m_rows || other.m_cols != m_cols) {
        r.SetError(ErrSize);
        return r;
    }
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r.m_data[i][j] += other.m_data[i][j];
    return r;
}

Matrix1 Matrix1::Subtract(const Matrix1& other) const
{
    Matrix1 r(*this);
    if (!m_data || !other.m_data || other.m_rows != m_rows || other.m_cols != m_cols) {
        r.SetError(ErrSize);
        return r;
    }
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r.m_data[i][j] -= other.m_data[i][j];
    return r;
}

void Matrix1::Negate()
{
    for (int i = 0; m_data && i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = -m_data[i][j];
}

Matrix1 Matrix1::Multiply(const Matrix1& other) const
{
    // A mismatched inner dimension would read past the other's rows.
    if (!m_data || !other.m_data || other.m_rows != m_cols) {
        // The failed result is a 1 x 1 zero matrix, so its error code must be checked before its
        // value is used.
        Matrix1 r(1, 1);
        r.SetError(ErrSize);
        return r;
    }
    Matrix1 r(m_rows, other.m_cols);
    if (r.m_error)
        return r;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < other.m_cols; ++j) {
            double s = 0;
            for (int k = 0; k < m_cols; ++k)
                s += m_data[i][k] * other.m_data[k][j];
            r.m_data[i][j] = s;
        }
    return r;
}

// The product is built in a temporary, so a or b may be this matrix itself. The error test comes
// before Assign because a failed product still holds a 1 x 1 element that Assign would copy.
void Matrix1::SetProduct(const Matrix1& a, const Matrix1& b)
{
    Matrix1 t = a.Multiply(b);
    if (t.m_error) {
        SetError(t.m_error);
        return;
    }
    Assign(t);
}

void Matrix1::DivideScalar(double x)
{
    if (x == 0)
        return;
    for (int i = 0; m_data && i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] /= x;
}

// The size follows the row count alone: a 2 x 5 matrix gives 2 x 2.
Matrix1 Matrix1::SquareZeroMatrix() const { return Matrix1(m_rows, m_rows); }

void Matrix1::Transpose()
{
    if (!m_data)
        return;
    // Square case: each element above the diagonal trades places with its mirror, so no memory is
    // needed and the call cannot fail.
    if (m_rows == m_cols) {
        for (int i = 0; i < m_rows; ++i)
            for (int j = i + 1; j < m_cols; ++j)
                std::swap(m_data[i][j], m_data[j][i]);
        return;
    }
    Matrix1 t(m_cols, m_rows);
    if (t.m_error) {
        SetError(ErrMemory);
        return;
    }
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            t.m_data[j][i] = m_data[i][j];
    // Swapping the storage hands the old rows to t, whose destructor frees them.
    std::swap(m_rows, t.m_rows);
    std::swap(m_cols, t.m_cols);
    std::swap(m_data, t.m_data);
    std::swap(m_pivot, t.m_pivot);
}

// Leaves U on and above the diagonal and L below it, with L's unit diagonal implied. p[j] is the
// row swapped with row j at step j, not a finished permutation, and sign flips with each swap. For
// rows (0, 2) and (4, 1) the first step swaps, giving p[0] = 1, sign -1 and diagonal 4, 2.
int Matrix1::Factorise(double** a, int n, int* p, std::int16_t* sign)
{
    double* s = new (std::nothrow) double[n];
    if (!s)
        return ErrMemory;
    for (int i = 0; i < n; ++i)
        p[i] = i;
    *sign = 1;
    int result = 0;
    // Each row is weighted by the inverse of its largest magnitude, so a row with big numbers does
    // not win the pivot choice by scale alone. A row of zeros has no such weight and makes the
    // matrix singular.
    for (int i = 0; i < n && !result; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j)
            big = std::fmax(big, std::fabs(a[i][j]));
        if (big == 0)
            result = ErrSingular;
        else
            s[i] = 1.0 / big;
    }
    for (int j = 0; j < n && !result; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        // Starting below zero lets row j be chosen even when all candidates are zero; the diagonal
        // test further down then reports it.
        double big = -1;
        int r = j;
        for (int i = j; i < n; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            double w = s[i] * std::fabs(sum);
            if (w > big) {
                big = w;
                r = i;
            }
        }
        if (r != j) {
            std::swap(a[r], a[j]);
            *sign = std::int16_t(-*sign);
            // Row r now holds the former row j and needs its weight. s[j] is not read again, so a
            // one-way copy is enough.
            s[r] = s[j];
            p[j] = r;
        }
        if (a[j][j] == 0) {
            result = ErrSingular;
            break;
        }
        double inv = 1.0 / a[j][j];
        for (int i = j + 1; i < n; ++i)
            a[i][j] *= inv;
    }
    delete[] s;
    return result;
}

// Replaces b with the solution. Needs the output of a successful Factorise, since it divides by
// the diagonal. With rows (0, 2) and (4, 1) factorised and b = (1, 0), the first loop gives (0, 1)
// and the second 1 / 2 = 0.5, then (0 - 1 * 0.5) / 4 = -0.125.
void Matrix1::Solve(double* const* a, int n, const int* p, double* b)
{
    // The recorded swaps are replayed in order while substituting forward, so b[p[i]] must be
    // saved before b[i] overwrites it.
    for (int i = 0; i < n; ++i) {
        double t = b[p[i]];
        b[p[i]] = b[i];
        for (int j = 0; j < i; ++j)
            t -= a[i][j] * b[j];
        b[i] = t;
    }
    // Back substitution runs from the last row up, because each unknown needs the ones after it.
    for (int i = n - 1; i >= 0; --i) {
        double t = b[i];
        for (int j = i + 1; j < n; ++j)
            t -= a[i][j] * b[j];
        b[i] = t / a[i][i];
    }
}

void Matrix1::Invert()
{
    if (!m_data || m_rows != m_cols) {
        SetError(ErrSingular);
        return;
    }
    const int n = m_rows;
    // The factorisation swaps row pointers; the rows themselves stay ours.
    int result = Factorise(m_data, n, m_pivot, &m_sign);
    Matrix1 inv(n, n);
    if (!result && inv.m_error)
        result = ErrMemory;
    // Factorising has already overwritten the elements, so a failure zeroes them instead of
    // leaving partial factors behind.
    if (result) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                m_data[i][j] = 0;
        SetError(ErrSingular);
        return;
    }
    // Each pass solves for one column of the inverse but stores it as a row of inv, where Solve
    // can work on contiguous memory. The transpose afterwards puts the columns in place.
    for (int i = 0; i < n; ++i) {
        double* e = inv.m_data[i];
        e[i] = 1;
        Solve(m_data, n, m_pivot, e);
    }
    inv.Transpose();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m_data[i][j] = inv.m_data[i][j];
}

// Works on a copy with a local sign, so the elements stay intact. A singular matrix gives 0
// without setting an error, while a non-square one gives 0 and sets ErrSingular.
double Matrix1::Determinant()
{
    if (!m_data || m_rows != m_cols) {
        SetError(ErrSingular);
        return 0;
    }
    Matrix1 copy(*this);
    if (copy.m_error || !copy.m_data)
        return 0;
    std::int16_t sign = 1;
    if (Factorise(copy.m_data, m_rows, copy.m_pivot, &sign))
        return 0;
    // Each row swap reverses the sign: for rows (0, 2) and (4, 1) this is -1 * 4 * 2 = -8.
    double d = sign;
    for (int i = 0; i < m_rows; ++i)
        d *= copy.m_data[i][i];
    return d;
}

// Reads rows * columns values, row by row; in a 2 x 3 matrix, values[3] becomes row 2, column 1. A
// null array changes nothing and sets no error.
int Matrix1::SetFromArray(const double* values)
{
    if (m_error || !m_data || !values)
        return m_error;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = values[i * m_cols + j];
    return m_error;
}

// Writes in the order SetFromArray reads; the caller's array must hold rows * columns values.
int Matrix1::CopyToArray(double* values) const
{
    if (m_error || !m_data || !values)
        return m_error;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            values[i * m_cols + j] = m_data[i][j];
    return m_error;
}

void Matrix1::Scale(double x)
{
    for (int i = 0; m_data && i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] *= x;
}

// A column outside 1..m_cols is ignored without setting an error.
void Matrix1::ScaleColumn(int col, double x)
{
    if (!m_data || col < 1 || col > m_cols)
        return;
    for (int i = 0; i < m_rows; ++i)
        m_data[i][col - 1] *= x;
}

void Matrix1::ScaleRow(int row, double x)
{
    if (!m_data || row < 1 || row > m_rows)
        return;
    for (int j = 0; j < m_cols; ++j)
        m_data[row - 1][j] *= x;
}

void Matrix1::SetAt(int row, int col, double value)
{
    if (m_data && InRange(row, col))
        m_data[row - 1][col - 1] = value;
}

// Returns 0 on success and 1 for a position outside the matrix, leaving value untouched then.
// value may be null to test a position only.
int Matrix1::GetAt(int row, int col, double* value) const
{
    if (!m_data || !InRange(row, col))
        return 1;
    if (value)
        *value = m_data[row - 1][col - 1];
    return 0;
}

void Matrix1::SwapRows(int a, int b)
{
    if (m_data && a >= 1 && a <= m_rows && b >= 1 && b <= m_rows)
        std::swap(m_data[a - 1], m_data[b - 1]);
}

void Matrix1::SwapColumns(int a, int b)
{
    if (!m_data || a < 1 || a > m_cols || b < 1 || b > m_cols)
        return;
    for (int i = 0; i < m_rows; ++i)
        std::swap(m_data[i][a - 1], m_data[i][b - 1]);
}

// Copies elements, not the row pointer: two entries sharing one row would make Free delete it
// twice.
void Matrix1::CopyRow(int from, int to)
{
    if (!m_data || from < 1 || from > m_rows || to < 1 || to > m_rows)
        return;
    for (int j = 0; j < m_cols; ++j)
        m_data[to - 1][j] = m_data[from - 1][j];
}

void Matrix1::CopyColumn(int from, int to)
{
    if (!m_data || from < 1 || from > m_cols || to < 1 || to > m_cols)
        return;
    for (int i = 0; i < m_rows; ++i)
        m_data[i][to - 1] = m_data[i][from - 1];
}

// All or nothing: the first and last cell of both blocks must lie inside their matrices, otherwise
// nothing is copied. A 2 x 2 block at row 2, column 2 just fits a 3 x 3 matrix, as its last cell
// is (3, 3).
void Matrix1::CopyBlock(const Matrix1& source, int sourceRow, int sourceCol, int targetRow, int targetCol,
                        int rowCount, int colCount)
{
    if (!m_data || !source.m_data || rowCount < 1 || colCount < 1)
        return;
    if (!source.InRange(sourceRow, sourceCol) || !source.InRange(sourceRow + rowCount - 1, sourceCol + colCount - 1))
        return;
    if (!InRange(targetRow, targetCol) || !InRange(targetRow + rowCount - 1, targetCol + colCount - 1))
        return;
    // Overlapping blocks in one matrix would read cells already overwritten, so the source is
    // copied first. The inner call sees a different object and does not recurse again.
    if (&source == this) {
        Matrix1 copy(source);
        if (!copy.m_error)
            CopyBlock(copy, sourceRow, sourceCol, targetRow, targetCol, rowCount, colCount);
        return;
    }
    for (int i = 0; i < rowCount; ++i)
        for (int j = 0; j < colCount; ++j)
            m_data[targetRow - 1 + i][targetCol - 1 + j] = source.m_data[sourceRow - 1 + i][sourceCol - 1 + j];
}

// This matrix must already have the transposed shape; it is not resized.
void Matrix1::TransposeFrom(const Matrix1& other)
{
    if (!m_data || !other.m_data || other.m_rows != m_cols || other.m_cols != m_rows) {
        SetError(ErrSize);
        return;
    }
    // Only a square matrix gets here with itself as source. The loop below would read elements it
    // had already replaced, so the pairwise swap is used.
    if (&other == this) {
        Transpose();
        return;
    }
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = other.m_data[j][i];
}

// Rounds toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
void Matrix1::TruncateElements()
{
    for (int i = 0; m_data && i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            m_data[i][j] = std::trunc(m_data[i][j]);
}
