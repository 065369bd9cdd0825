/*
 * Implements dense matrix and vector arithmetic in doubles. Matrix failures are recorded as a code
 * in the object, while vector allocation failures throw. Square matrices carry a work array where
 * LuDecompose leaves its row exchanges for LuSubstitute; Determinant and Invert run the
 * factorisation and check the shape first. OrthoDeterminant reduces the columns against each
 * other, then hands the result to Determinant. Public row and column numbers count from 1, the
 * loops inside mostly from 0.
 */
#include "viewer/colour/Matrix.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Absolute tolerance, not scaled to the data: Differs, IsZero and the snap in OrthoDeterminant use
// it, so an element of 1e-17 counts as zero.
constexpr double kTiny = 2.220446049250313e-16;  // 2^-52
constexpr std::int64_t kMaxMatrixElements = std::int64_t(1) << 28;

// Returns separately allocated rows with uninitialised elements, or nullptr with nothing left
// allocated. Both counts must be positive, which the callers check beforehand.
double** NewRows(std::int32_t rows, std::int32_t cols)
{
    // The product is formed in 64 bits; 65536 by 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (std::int64_t(rows) * cols > kMaxMatrixElements)
        return nullptr;
    double** table = new (std::nothrow) double*[std::size_t(rows)];
    if (!table)
        return nullptr;
    for (std::int32_t i = 0; i < rows; ++i) {
        table[i] = new (std::nothrow) double[std::size_t(cols)];
        if (!table[i]) {
            for (std::int32_t k = 0; k < i; ++k)
                delete[] table[k];
            delete[] table;
            return nullptr;
        }
    }
    return table;
}

// The row count must be the one the table was allocated with, which is why Transpose calls this
// before swapping its dimensions.
void FreeRows(double** table, std::int32_t rows)
{
    if (!table)
        return;
    for (std::int32_t i = 0; i < rows; ++i)
        delete[] table[i];
    delete[] table;
}

} // namespace

// ---- Vector ----

Vector::Vector(std::int32_t count)
{
    if (count > 0) {
        if (count > kMaxMatrixElements)
            throw std::bad_alloc();
        m_data = new double[std::size_t(count)]();
        m_count = count;
    }
}

Vector::Vector(const Vector& other)
{
    if (other.m_count > 0) {
        m_data = new double[std::size_t(other.m_count)];
        std::memcpy(m_data, other.m_data, std::size_t(other.m_count) * sizeof(double));
        m_count = other.m_count;
    }
}

Vector& Vector::operator=(const Vector& other)
{
    if (this == &other)
        return *this;
    if (m_count != other.m_count) {
        // Allocating before deleting means that a throw leaves this vector unchanged. Equal counts
        // reuse the existing buffer.
        double* data = other.m_count > 0 ? new double[std::size_t(other.m_count)] : nullptr;
        delete[] m_data;
        m_data = data;
        m_count = other.m_count > 0 ? other.m_count : 0;
    }
    if (m_count > 0)
        std::memcpy(m_data, other.m_data, std::size_t(m_count) * sizeof(double));
    return *this;
}

Vector::~Vector()
{
    delete[] m_data;
}

bool Vector::Differs(const Vector& other) const
{
    if (m_count != other.m_count)
        return true;
    for (std::int32_t i = 0; i < m_count; ++i)
        if (std::fabs(m_data[i] - other.m_data[i]) > kTiny)
            return true;
    return false;
}

bool Vector::SetAt(std::int32_t index, double value)
{
    if (index < 0 || index >= m_count)
        return false;
    m_data[index] = value;
    return true;
}

bool Vector::GetAt(std::int32_t index, double& value) const
{
    if (index < 0 || index >= m_count)
        return false;
    value = m_data[index];
    return true;
}

double Vector::Norm() const
{
    if (m_count < 1)
        return 0.0;
    return std::sqrt(VectorDot(*this, *this));
}

bool Vector::IsZero() const
{
    for (std::int32_t i = 0; i < m_count; ++i)
        if (std::fabs(m_data[i]) > kTiny)
            return false;
    return true;
}

Vector Vector::Plus(const Vector& other) const { return VectorAdd(*this, other); }
Vector Vector::Minus(const Vector& other) const { return VectorSubtract(*this, other); }
double Vector::Dot(const Vector& other) const { return VectorDot(*this, other); }
double Vector::ProjectionRatio(const Vector& other) const { return VectorProjectionRatio(*this, other); }

// The result takes its length from a, so b must hold at least as many elements; VectorSubtract and
// VectorDot rely on the same rule.
Vector VectorAdd(const Vector& a, const Vector& b)
{
    Vector r(a.m_count);
    for (std::int32_t i = 0; i < a.m_count; ++i)
        r.m_data[i] = a.m_data[i] + b.m_data[i];
    return r;
}

Vector VectorSubtract(const Vector& a, const Vector& b)
{
    Vector r(a.m_count);
    for (std::int32_t i = 0; i < a.m_count; ++i)
        r.m_data[i] = a.m_data[i] - b.m_data[i];
    return r;
}

double VectorDot(const Vector& a, const Vector& b)
{
    double s = 0.0;
    for (std::int32_t i = 0; i < a.m_count; ++i)
        s += a.m_data[i] * b.m_data[i];
    return s;
}

// Gives the multiple of b that is the projection of a on it: (3, 1) on (1, 0) gives 3. b must not
// be zero.
double VectorProjectionRatio(const Vector& a, const Vector& b)
{
    return VectorDot(a, b) / VectorDot(b, b);
}

Vector VectorScale(const Vector& v, double x)
{
    Vector r(v.m_count);
    for (std::int32_t i = 0; i < v.m_count; ++i)
        r.m_data[i] = v.m_data[i] * x;
    return r;
}

Vector VectorScale(double x, const Vector& v)
{
    return VectorScale(v, x);
}

// ---- Matrix: storage ----

int Matrix::Allocate(std::int32_t rows, std::int32_t cols)
{
    // The storage members are set last, so a failure changes m_error alone. Old storage is not
    // freed here; Resize does that first.
    if (rows <= 0 || cols <= 0) {
        m_error = 1;
        return 1;
    }
    double** table = NewRows(rows, cols);
    double* work = nullptr;
    if (table && rows == cols) {
        work = new (std::nothrow) double[std::size_t(rows)];
        if (!work) {
            FreeRows(table, rows);
            table = nullptr;
        }
    }
    if (!table) {
        m_error = 2;
        return 2;
    }
    m_row = table;
    m_work = work;
    m_rows = rows;
    m_cols = cols;
    return 0;
}

void Matrix::FreeStorage()
{
    FreeRows(m_row, m_rows);
    delete[] m_work;
    m_row = nullptr;
    m_work = nullptr;
    m_rows = 0;
    m_cols = 0;
}

Matrix::Matrix(std::int32_t order) : Matrix(order, order, 0.0) {}

Matrix::Matrix(std::int32_t rows, std::int32_t cols) : Matrix(rows, cols, 0.0) {}

Matrix::Matrix(std::int32_t rows, std::int32_t cols, double value)
{
    if (Allocate(rows, cols) != 0)
        return;
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j)
            m_row[i][j] = value;
    if (m_work)
        for (std::int32_t i = 0; i < rows; ++i)
            m_work[i] = 0.0;
}

Matrix::Matrix(const Matrix& other)
{
    // The source's error code and sign are not copied: a source with valid dimensions and error 70
    // yields a copy whose error is 0.
    if (other.m_rows <= 0 || other.m_cols <= 0) {
        m_error = 1;
        return;
    }
    if (Allocate(other.m_rows, other.m_cols) != 0)
        return;
    for (std::int32_t i = 0; i < m_rows; ++i)
        std::memcpy(m_row[i], other.m_row[i], std::size_t(m_cols) * sizeof(double));
    if (m_work)
        for (std::int32_t i = 0; i < m_rows; ++i)
            m_work[i] = 0.0;
}

Matrix::~Matrix()
{
    FreeStorage();
}

int Matrix::Resize(std::int32_t rows, std::int32_t cols)
{
    // The old elements are lost and the new ones are uninitialised, so the caller must fill them,
    // as Assign does. On failure the matrix stays empty.
    FreeStorage();
    m_error = 0;
    return Allocate(rows, cols);
}

Matrix& Matrix::Assign(const Matrix& other)
{
    // A matrix holding an error ignores assignment, operator= included, until its code is cleared,
    // for instance by Resize.
    if (this == &other || m_error != 0)
        return *this;
    if (m_rows != other.m_rows || m_cols != other.m_cols) {
        if (Resize(other.m_rows, other.m_cols) != 0)
            return *this;
    }
    for (std::int32_t i = 0; i < m_rows; ++i)
        std::memcpy(m_row[i], other.m_row[i], std::size_t(m_cols) * sizeof(double));
    return *this;
}

// ---- Matrix: arithmetic ----

Matrix Matrix::Add(const Matrix& other) const
{
    Matrix r(m_rows, m_cols);
    if (r.m_error == 0)
        for (std::int32_t i = 0; i < m_rows; ++i)
            for (std::int32_t j = 0; j < m_cols; ++j)
                r.m_row[i][j] = m_row[i][j] + other.m_row[i][j];
    return r;
}

Matrix Matrix::Subtract(const Matrix& other) const
{
    Matrix r(m_rows, m_cols);
    if (r.m_error == 0)
        for (std::int32_t i = 0; i < m_rows; ++i)
            for (std::int32_t j = 0; j < m_cols; ++j)
                r.m_row[i][j] = m_row[i][j] - other.m_row[i][j];
    return r;
}

Matrix& Matrix::Negate()
{
    for (std::int32_t i = 0; i < m_rows; ++i)
        for (std::int32_t j = 0; j < m_cols; ++j)
            m_row[i][j] = -m_row[i][j];
    return *this;
}

Matrix Matrix::Multiply(const Matrix& other) const
{
    Matrix r(m_rows, other.m_cols);
    if (r.m_error == 0)
        for (std::int32_t i = 0; i < m_rows; ++i)
            for (std::int32_t j = 0; j < other.m_cols; ++j) {
                double s = 0.0;
                for (std::int32_t k = 0; k < m_cols; ++k)
                    s += m_row[i][k] * other.m_row[k][j];
                r.m_row[i][j] = s;
            }
    return r;
}

Matrix& Matrix::DivideScalar(double x)
{
    if (x == 0.0)
        return *this;
    for (std::int32_t i = 0; i < m_rows; ++i)
        for (std::int32_t j = 0; j < m_cols; ++j)
            m_row[i][j] /= x;
    return *this;
}

Matrix Matrix::MakeSquare(int) const
{
    return Matrix(m_rows);
}

Matrix& ScaleMatrix(Matrix& m, double x)
{
    for (int i = 1; i <= m.GetRows(); ++i)
        m.ScaleRow(std::int16_t(i), x);
    return m;
}

Matrix& ScaleMatrix(double x, Matrix& m)
{
    return ScaleMatrix(m, x);
}

void Matrix::SetProduct(const Matrix& a, const Matrix& b)
{
    // The product is built in a temporary so that this matrix may itself be a or b.
    Matrix t = a.Multiply(b);
    if (t.m_error != 0) {
        SetError(t.m_error);
        return;
    }
    Assign(t);
}

Matrix& Matrix::Transpose()
{
    if (m_rows == m_cols) {
        for (std::int32_t i = 0; i < m_rows; ++i)
            for (std::int32_t j = i + 1; j < m_cols; ++j)
                std::swap(m_row[i][j], m_row[j][i]);
        return *this;
    }
    if (m_rows <= 0 || m_cols <= 0)
        return *this;
    double** table = NewRows(m_cols, m_rows);
    if (!table) {
        SetError(2);
        return *this;
    }
    for (std::int32_t i = 0; i < m_cols; ++i)
        for (std::int32_t j = 0; j < m_rows; ++j)
            table[i][j] = m_row[j][i];
    // m_rows still describes the old table here. m_work needs no change, since neither a
    // non-square matrix nor its transpose has one.
    FreeRows(m_row, m_rows);
    m_row = table;
    std::swap(m_rows, m_cols);
    return *this;
}

void Matrix::SetTranspose(const Matrix& other)
{
    // The shape must already match, since nothing is resized. The source must be another matrix,
    // because elements are overwritten during reading; Transpose works in place.
    if (other.m_rows != m_cols || other.m_cols != m_rows || m_rows <= 0) {
        SetError(1);
        return;
    }
    for (std::int32_t i = 0; i < m_rows; ++i)
        for (std::int32_t j = 0; j < m_cols; ++j)
            m_row[i][j] = other.m_row[j][i];
}

void Matrix::CopyBlock(const Matrix& source, int a, int b, int r0, int c0, int nr, int nc)
{
    // Counting from 1, destination element (r, c) receives source element (r + a - 1, c + b - 1).
    // With a = 3 and r0 = 1, copying starts at source row 3.
    for (int r = r0; r < r0 + nr; ++r)
        for (int c = c0; c < c0 + nc; ++c)
            m_row[r - 1][c - 1] = source.m_row[r + a - 2][c + b - 2];
}

void Matrix::SwapRows(std::int16_t a, std::int16_t b)
{
    if (ValidRow(a) && ValidRow(b))
        std::swap(m_row[a - 1], m_row[b - 1]);
}

void Matrix::SwapColumns(std::int16_t a, std::int16_t b)
{
    if (!ValidCol(a) || !ValidCol(b))
        return;
    for (std::int32_t i = 0; i < m_rows; ++i)
        std::swap(m_row[i][a - 1], m_row[i][b - 1]);
}

void Matrix::CopyRow(std::int16_t from, std::int16_t to)
{
    // Equal indexes are excluded because memcpy must not be given overlapping ranges.
    if (ValidRow(from) && ValidRow(to) && from != to)
        std::memcpy(m_row[to - 1], m_row[from - 1], std::size_t(m_cols) * sizeof(double));
}

void Matrix::CopyColumn(std::int16_t from, std::int16_t to)
{
    if (!ValidCol(from) || !ValidCol(to))
        return;
    for (std::int32_t i = 0; i < m_rows; ++i)
        m_row[i][to - 1] = m_row[i][from - 1];
}

void Matrix::ScaleRow(std::int16_t row, double x)
{
    if (!ValidRow(row))
        return;
    for (std::int32_t j = 0; j < m_cols; ++j)
        m_row[row - 1][j] *= x;
}

void Matrix::ScaleColumn(std::int16_t col, double x)
{
    if (!ValidCol(col))
        return;
    for (std::int32_t i = 0; i < m_rows; ++i)
        m_row[i][col - 1] *= x;
}

Matrix& Matrix::Truncate()
{
    for (std::int32_t i = 0; i < m_rows; ++i)
        for (std::int32_t j = 0; j < m_cols; ++j) {
            const double v = m_row[i][j];
            // Through a 32-bit integer; values it cannot hold saturate
            // instead of being undefined.
            if (std::isnan(v))
                m_row[i][j] = 0.0;
            else if (v >= 2147483647.0)
                m_row[i][j] = 2147483647.0;
            else if (v <= -2147483648.0)
                m_row[i][j] = -2147483648.0;
            else
                m_row[i][j] = double(std::int32_t(v));
        }
    return *this;
}

void Matrix::SetAt(int row, int col, double value)
{
    if (ValidRow(row) && ValidCol(col))
        m_row[row - 1][col - 1] = value;
}

int Matrix::GetAt(int row, int col, double& value) const
{
    if (!ValidRow(row) || !ValidCol(col))
        return 1;
    value = m_row[row - 1][col - 1];
    return 0;
}

Vector Matrix::GetColumn(int col) const
{
    Vector v(m_rows);
    if (ValidCol(col))
        for (std::int32_t i = 0; i < m_rows; ++i)
            v.m_data[i] = m_row[i][col - 1];
    return v;
}

bool Matrix::SetColumn(int col, const Vector& v)
{
    if (!ValidCol(col))
        return false;
    for (std::int32_t i = 0; i < m_rows; ++i) {
        // A vector that is too short fails here after its elements have been stored, so false can
        // mean a partly written column.
        if (i >= v.m_count)
            return false;
        m_row[i][col - 1] = v.m_data[i];
    }
    return true;
}

int Matrix::SetFromArray(const double* values)
{
    // The array is stored row by row without padding: in a 2 by 3 matrix, element (2, 1) is
    // values[3]. CopyToArray writes the same layout.
    if (m_error == 0)
        for (std::int32_t i = 0; i < m_rows; ++i)
            std::memcpy(m_row[i], values + std::int64_t(i) * m_cols, std::size_t(m_cols) * sizeof(double));
    return m_error;
}

int Matrix::CopyToArray(double* values) const
{
    if (m_error == 0)
        for (std::int32_t i = 0; i < m_rows; ++i)
            std::memcpy(values + std::int64_t(i) * m_cols, m_row[i], std::size_t(m_cols) * sizeof(double));
    return m_error;
}

// ---- Matrix: LU, determinant, inverse ----

int Matrix::LuDecompose()
{
    // Factors the matrix in place, column by column: U fills the diagonal and above, L the part
    // below, with its unit diagonal left unstored. The matrix must be square and nonempty, because
    // m_work and the rows are indexed unchecked. On 70 the rows may be partly overwritten. Rows
    // (1, 2) and (3, 4) end as (3, 4) and (1/3, 2/3) with m_sign -1.
    const std::int32_t n = m_rows;
    double* scaling = new (std::nothrow) double[std::size_t(n)];
    if (!scaling)
        return 2;
    m_sign = 1;
    for (std::int32_t i = 0; i < n; ++i) {
        m_work[i] = double(i);
        double big = 0.0;
        for (std::int32_t j = 0; j < m_cols; ++j)
            big = std::fmax(big, std::fabs(m_row[i][j]));
        if (big == 0.0) {
            delete[] scaling;
            return 70;
        }
        scaling[i] = 1.0 / big;
    }
    for (std::int32_t j = 0; j < m_cols; ++j) {
        for (std::int32_t i = 0; i < j; ++i) {
            double s = m_row[i][j];
            for (std::int32_t k = 0; k < i; ++k)
                s -= m_row[i][k] * m_row[k][j];
            m_row[i][j] = s;
        }
        std::int32_t pivot = j;
        double best = -1.0;
        for (std::int32_t i = j; i < n; ++i) {
            double s = m_row[i][j];
            for (std::int32_t k = 0; k < j; ++k)
                s -= m_row[i][k] * m_row[k][j];
            m_row[i][j] = s;
            // Candidates are weighed against the largest original entry of their row, so a row
            // with uniformly large numbers gains no advantage. For rows (1, 2) and (3, 4), 1/2
            // competes with 3/4 and the second row wins.
            const double merit = scaling[i] * std::fabs(s);
            if (merit > best) {
                best = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (std::int32_t k = 0; k < m_cols; ++k)
                std::swap(m_row[pivot][k], m_row[j][k]);
            m_sign = std::int16_t(-m_sign);
            // Row j is finished after this step, so its old scale moves to the row that received
            // its elements and slot j needs no update.
            scaling[pivot] = scaling[j];
        }
        m_work[j] = double(pivot);
        if (m_row[j][j] == 0.0) {
            delete[] scaling;
            return 70;
        }
        const double inv = 1.0 / m_row[j][j];
        for (std::int32_t i = j + 1; i < n; ++i)
            m_row[i][j] *= inv;
    }
    delete[] scaling;
    return m_row[n - 1][m_cols - 1] == 0.0 ? 70 : 0;
}

void Matrix::LuSubstitute(double* b) const
{
    // Solves for one right-hand side, replacing b with the solution. It needs the factors and
    // pivots of a LuDecompose that returned 0, as the last loop divides by the diagonal.
    const std::int32_t n = m_rows;
    for (std::int32_t i = 0; i < n; ++i) {
        // Row exchanges are replayed in the order they were made, interleaved with forward
        // substitution; L has a unit diagonal, so nothing is divided here.
        const std::int32_t p = std::int32_t(m_work[i]);
        double s = b[p];
        b[p] = b[i];
        for (std::int32_t k = 0; k < i; ++k)
            s -= m_row[i][k] * b[k];
        b[i] = s;
    }
    for (std::int32_t i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (std::int32_t k = i + 1; k < n; ++k)
            s -= m_row[i][k] * b[k];
        b[i] = s / m_row[i][i];
    }
}

double Matrix::Determinant()
{
    if (m_rows != m_cols || m_rows <= 0) {
        SetError(70);
        return 0.0;
    }
    double** copy = NewRows(m_rows, m_cols);
    if (!copy) {
        m_error = 2;
        return 0.0;
    }
    for (std::int32_t i = 0; i < m_rows; ++i)
        std::memcpy(copy[i], m_row[i], std::size_t(m_cols) * sizeof(double));
    // LuDecompose works on m_row, so the copy takes its place for the duration and the original
    // elements survive. m_work and m_sign are still overwritten.
    double** saved = m_row;
    m_row = copy;
    const int status = LuDecompose();
    double det = 0.0;
    if (status == 0) {
        // Multiplies U's diagonal, negated for an odd number of row exchanges: rows (1, 2) and (3,
        // 4) give -1 * 3 * 2/3 = -2. A singular matrix keeps 0.0 and records no error.
        det = m_sign;
        for (std::int32_t i = 0; i < m_rows; ++i)
            det *= m_row[i][i];
    } else if (status == 2) {
        m_error = 2;
    }
    FreeRows(copy, m_rows);
    m_row = saved;
    return det;
}

Matrix& Matrix::Invert()
{
    if (m_rows != m_cols || m_rows <= 0) {
        SetError(70);
        return *this;
    }
    const std::int32_t n = m_rows;
    if (LuDecompose() != 0) {
        // The rows may hold half-finished factors by now, so they are cleared and cannot be
        // mistaken for an inverse.
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                m_row[i][j] = 0.0;
        SetError(70);
        return *this;
    }
    double** inverse = NewRows(n, n);
    if (!inverse) {
        SetError(2);
        return *this;
    }
    // Solving for unit vector i gives column i of the inverse, stored as a row because
    // LuSubstitute needs contiguous values. The swaps that follow transpose it.
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j)
            inverse[i][j] = i == j ? 1.0 : 0.0;
        LuSubstitute(inverse[i]);
    }
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i + 1; j < n; ++j)
            std::swap(inverse[i][j], inverse[j][i]);
    FreeRows(m_row, n);
    m_row = inverse;
    return *this;
}

// ---- Matrix: orientation determinant ----

double Matrix::RoundoffBound(int n) const
{
    // A relative rounding allowance that grows with the row count and with n. For 3 rows and n = 1
    // it is 3.33e-15 * (1.58 - 1), about 1.9e-15.
    const double c = double(m_rows + 2) * 6.661338147750939e-16;
    double b = 2.4964000000000004 * n;
    for (int k = 1; k < n; ++k)
        b *= 4.5364;
    return c * std::sqrt(b) - c;
}

double Matrix::OrthoDeterminant(bool snap) const
{
    if (m_rows != m_cols || m_rows <= 0)
        return 0.0;
    const int n = m_rows;
    // w holds the columns that get subtracted, q the reduced columns that decide how much to
    // subtract. The matrix itself stays unchanged.
    Matrix w(*this);
    Matrix q(n, n);
    if (w.m_error != 0 || q.m_error != 0)
        return 0.0;
    double product = 1.0;
    double sumSq = 0.0;
    for (int i = 1; i <= n; ++i) {
        Vector h = w.GetColumn(i);
        const double hh = VectorDot(h, h);
        Vector g(h);
        auto reduce = [&](Vector& v) {
            // k runs downward because subtracting column k of w can bring back parts along earlier
            // reduced columns, which the later steps remove. Subtracting multiples of other
            // columns does not alter the determinant.
            for (int k = i - 1; k >= 1; --k) {
                const Vector qk = q.GetColumn(k);
                const double m = VectorProjectionRatio(v, qk);
                v = VectorSubtract(v, VectorScale(w.GetColumn(k), m));
            }
        };
        reduce(g);
        q.SetColumn(i, g);
        double gg = VectorDot(g, g);
        // A column that keeps at least half its squared length is accepted. For columns (1, 0) and
        // (3, 1), the second drops from 10 to 1, so the loop below reduces it to (0, 1) and
        // accepts that on its second pass.
        if (2.0 * gg >= hh) {
            sumSq += gg;
            continue;
        }
        // Rescale the working column and reduce it again. The reduced
        // column is taken from the rescaled one, so that the determinant of
        // the reduced columns divided by the product of the scales stays
        // consistent; a refused reduction is repeated on the reduced column
        // a bounded number of times. A column whose reduction stays within
        // the rounding bound of its length depends on the earlier ones.
        Vector hs(h);
        double hhs = hh;
        const double bound = RoundoffBound(i);
        for (int attempt = 0; attempt < 4; ++attempt) {
            double p = (0.25 * sumSq) / (gg + bound * 2.0 * hhs);
            const double root = 1.7976931348623157e308 / std::pow(1.58, i) - std::sqrt(sumSq);
            const double limit = root * root / hhs;
            if (p > limit)
                p = limit;
            double s;
            if (p >= 0.5) {
                s = std::sqrt(p);
                if (s == 1.0 && hhs <= 0.9 * sumSq)
                    s = 2.0;
            } else {
                s = 1.0;
                if (hhs <= 0.9 * sumSq)
                    s = 2.0;
            }
            if (!std::isfinite(s) || s <= 0.0)
                s = 1.0;
            // The scales of repeated attempts accumulate here too, because the final division has
            // to undo them all.
            product *= s;
            hs = VectorScale(hs, s);
            Vector r(hs);
            reduce(r);
            const double rr = VectorDot(r, r);
            const double scaledLength = VectorDot(hs, hs);
            // Lengths are compared in squared form: a remainder no longer than bound times the
            // scaled column counts as dependent, so the determinant is 0.
            if (r.IsZero() || rr <= bound * bound * scaledLength)
                return 0.0;
            w.SetColumn(i, r);
            q.SetColumn(i, r);
            gg = rr;
            if (2.0 * rr >= scaledLength)
                break;
            hs = r;
            hhs = rr;
        }
        sumSq += gg;
    }
    double d = q.Determinant();
    // The threshold is applied before dividing by product, so it judges the determinant of the
    // scaled columns.
    if (snap && std::fabs(d) < kTiny)
        d = 0.0;
    return d / product;
}
