#pragma once
// Dense matrix of doubles in one row-major block, with an LU decomposition
// (Crout, implicit scaling, partial pivoting), inverse, determinant,
// products, transposes and a singular value decomposition. Indexes are
// 0-based. Status codes as in NumericStatus.h.

#include <cstdint>

struct DynMatrix
{
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    double* data = nullptr;         // rows x cols, row-major
    std::int32_t* pivot = nullptr;  // from the last LU decomposition
    double* scale = nullptr;        // implicit row scaling of that decomposition

    DynMatrix() = default;
    DynMatrix(std::int32_t r, std::int32_t c);  // throws std::bad_alloc
    DynMatrix(const DynMatrix& other);          // throws std::bad_alloc
    DynMatrix& operator=(const DynMatrix& other) { Assign(other); return *this; }
    ~DynMatrix();

    double& At(int i, int j) { return data[std::int64_t(i) * cols + j]; }
    double At(int i, int j) const { return data[std::int64_t(i) * cols + j]; }

    void Assign(const DynMatrix& other);  // throws std::bad_alloc
    int Resize(std::int32_t r, std::int32_t c);
    int SetIdentity(std::int32_t n);
    void SetRow(int i, const double* values);
    void CopyTo(double* out) const;
    void CopyFrom(const double* in);

    int SetProduct(const DynMatrix& b, const DynMatrix& c);
    int SetProductWithVector(const DynMatrix& b, const double* v, int stride);
    int SetTranspose(const DynMatrix& b);
    int Transpose();

    int MultiplyVector(const double* x, double* y) const;
    int MultiplyVectorDifference(const double* x, const double* z, double* y) const;
    int MultiplyTransposed(const double* x, double* y) const;
    int MultiplyTransposedDifference(const double* x, const double* z, double* y) const;

    int LuDecompose(double& sign);
    void LuSolve(double* b) const;
    int Invert();
    int Determinant(double& det);
    int DeterminantPreserving(double& det);
    int Svd(DynMatrix& u, DynMatrix& w, DynMatrix& v) const;

private:
    void FreeAll();
};
