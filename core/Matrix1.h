#pragma once
// Small dense matrix of doubles for the colour maths and the gamut view.
// Problems are reported through a kept error code, never by exceptions:
// 0 none, 1 bad dimension, 2 no memory, 70 not square or singular.
// Element and row/column indexes are 1-based.

#include <cstdint>

class Matrix1
{
public:
    enum : int { ErrNone = 0, ErrSize = 1, ErrMemory = 2, ErrSingular = 70 };

    explicit Matrix1(int n);
    Matrix1(int rows, int cols);
    Matrix1(int rows, int cols, double value);
    Matrix1(const Matrix1& other);
    Matrix1(Matrix1&& other) noexcept;
    Matrix1& operator=(const Matrix1&) = delete; // use Assign
    virtual ~Matrix1();

    virtual void SetError(int code);
    virtual Matrix1 Add(const Matrix1& other) const;
    virtual void Negate();
    virtual Matrix1 Subtract(const Matrix1& other) const;
    virtual Matrix1 Multiply(const Matrix1& other) const;
    virtual void DivideScalar(double x);
    virtual Matrix1 SquareZeroMatrix() const;
    virtual void Transpose();
    virtual void Invert();
    virtual double Determinant();
    virtual int SetFromArray(const double* values);
    virtual int CopyToArray(double* values) const;
    virtual int GetError() const;

    int Resize(int rows, int cols);
    void Assign(const Matrix1& other);
    void SetProduct(const Matrix1& a, const Matrix1& b);
    void Scale(double x);
    void ScaleColumn(int col, double x);
    void ScaleRow(int row, double x);
    void SetAt(int row, int col, double value);
    int GetAt(int row, int col, double* value) const;
    int GetRows() const { return m_rows; }
    int GetCols() const { return m_cols; }
    void SwapRows(int a, int b);
    void SwapColumns(int a, int b);
    void CopyRow(int from, int to);
    void CopyColumn(int from, int to);
    void CopyBlock(const Matrix1& source, int sourceRow, int sourceCol, int targetRow, int targetCol, int rowCount,
                   int colCount);
    void TransposeFrom(const Matrix1& other);
    void TruncateElements();

private:
    bool Allocate(int rows, int cols);
    void Free();
    bool InRange(int row, int col) const { return row >= 1 && row <= m_rows && col >= 1 && col <= m_cols; }
    // In-place Crout factorisation of an n x n array; 0, 2 or 70.
    static int Factorise(double** a, int n, int* pivot, std::int16_t* sign);
    static void Solve(double* const* a, int n, const int* pivot, double* b);

    int m_error = 0;
    int m_rows = 0;
    int m_cols = 0;
    double** m_data = nullptr;
    std::int16_t m_sign = 1;
    int* m_pivot = nullptr; // square matrices only
};
