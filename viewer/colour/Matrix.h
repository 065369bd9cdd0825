#pragma once
// General dense matrix of doubles with 1-based element access, an LU-based
// inverse and determinant and an orientation determinant that reduces the
// columns against each other; Vector is the counted array of doubles that
// the orientation determinant works on. Every row of a Matrix is its own
// allocation. Error codes: 0 none, 1 invalid or mismatched size, 2 out of
// memory, 70 not square or singular.

#include <cstdint>

class Vector
{
public:
    std::int32_t m_count = 0;
    double* m_data = nullptr;

    explicit Vector(std::int32_t count = 0);  // throws std::bad_alloc
    Vector(const Vector& other);              // throws std::bad_alloc
    Vector& operator=(const Vector& other);   // throws std::bad_alloc
    virtual ~Vector();

    bool Differs(const Vector& other) const;
    bool Equals(const Vector& other) const { return !Differs(other); }
    bool SetAt(std::int32_t index, double value);
    bool GetAt(std::int32_t index, double& value) const;
    double Norm() const;
    bool IsZero() const;

    Vector Plus(const Vector& other) const;
    Vector Minus(const Vector& other) const;
    double Dot(const Vector& other) const;
    double ProjectionRatio(const Vector& other) const;
};

Vector VectorAdd(const Vector& a, const Vector& b);
Vector VectorSubtract(const Vector& a, const Vector& b);
double VectorDot(const Vector& a, const Vector& b);
// (a . b) / (b . b)
double VectorProjectionRatio(const Vector& a, const Vector& b);
Vector VectorScale(const Vector& v, double x);
Vector VectorScale(double x, const Vector& v);

class Matrix
{
public:
    explicit Matrix(std::int32_t order);
    Matrix(std::int32_t rows, std::int32_t cols);
    Matrix(std::int32_t rows, std::int32_t cols, double value);
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other) { Assign(other); return *this; }
    virtual ~Matrix();

    virtual void SetError(int code) { m_error = code; }
    virtual Matrix Add(const Matrix& other) const;
    virtual Matrix& Negate();
    virtual Matrix Subtract(const Matrix& other) const;
    virtual Matrix Multiply(const Matrix& other) const;
    virtual Matrix& DivideScalar(double x);
    virtual Matrix MakeSquare(int unused) const;
    virtual Matrix& Transpose();
    virtual Matrix& Invert();
    virtual double Determinant();
    virtual double OrthoDeterminant(bool snap) const;
    virtual int Reserved1(int) { return 1; }
    virtual int Reserved2(int) { return 1; }
    virtual int SetFromArray(const double* values);
    virtual int CopyToArray(double* values) const;
    virtual int GetError() const { return m_error; }

    int Resize(std::int32_t rows, std::int32_t cols);
    Matrix& Assign(const Matrix& other);
    void SetProduct(const Matrix& a, const Matrix& b);
    void SetTranspose(const Matrix& other);
    // No bounds are checked: the caller keeps both blocks inside their matrices.
    void CopyBlock(const Matrix& source, int rowOffset, int colOffset, int row0, int col0, int rowCount, int colCount);
    void SwapRows(std::int16_t a, std::int16_t b);
    void SwapColumns(std::int16_t a, std::int16_t b);
    void CopyRow(std::int16_t from, std::int16_t to);
    void CopyColumn(std::int16_t from, std::int16_t to);
    void ScaleRow(std::int16_t row, double x);
    void ScaleColumn(std::int16_t col, double x);
    Matrix& Truncate();
    int GetRows() const { return m_rows; }
    int GetCols() const { return m_cols; }
    void SetAt(int row, int col, double value);
    int GetAt(int row, int col, double& value) const;
    Vector GetColumn(int col) const;
    bool SetColumn(int col, const Vector& v);
    double RoundoffBound(int n) const;

    std::int16_t Sign() const { return m_sign; }

private:
    int m_error = 0;
    std::int32_t m_rows = 0;
    std::int32_t m_cols = 0;
    double** m_row = nullptr;
    std::int16_t m_sign = 1;
    double* m_work = nullptr;

    int Allocate(std::int32_t rows, std::int32_t cols);
    void FreeStorage();
    int LuDecompose();
    void LuSubstitute(double* b) const;
    bool ValidRow(int r) const { return r > 0 && r <= m_rows; }
    bool ValidCol(int c) const { return c > 0 && c <= m_cols; }
};

Matrix& ScaleMatrix(Matrix& m, double x);
Matrix& ScaleMatrix(double x, Matrix& m);
