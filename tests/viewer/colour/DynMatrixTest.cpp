/*
 * Exercises a matrix of doubles with run-time size: LU factoring with pivoting, inverse,
 * determinant, products, transposes, singular value decomposition and storage reuse. Results are
 * checked by identities such as A times its inverse, by small cases worked by hand, or against the
 * recursive Cofactor. Several operations overwrite the object they are called on, so tests take a
 * copy or transpose first where they still need the input. Failures come back as a NumericStatus,
 * except from the sizing constructor, which throws.
 */
#include "viewer/colour/DynMatrix.h"
#include "viewer/colour/NumericStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The list must hold r * c values in row order: CopyFrom gets a bare pointer and cannot check the
// length.
DynMatrix MakeDyn(int r, int c, std::initializer_list<double> v)
{
    DynMatrix m(r, c);
    std::vector<double> values(v);
    m.CopyFrom(values.data());
    return m;
}

DynMatrix Random(int r, int c, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-5.0, 5.0);
    DynMatrix m(r, c);
    for (int i = 0; i < r * c; ++i)
        m.data[i] = dist(gen);
    return m;
}

// Determinant by cofactor expansion, an independent oracle for small sizes.
double Cofactor(const std::vector<double>& a, int n)
{
    // Expands along row 0: each minor drops that row and one column, and the signs alternate from
    // plus. For {1, 2, 3, 4} this gives 1 x 4 - 2 x 3 = -2. The work grows like n!, so keep n
    // small; n must be at least 1.
    if (n == 1)
        return a[0];
    double det = 0.0;
    for (int col = 0; col < n; ++col) {
        std::vector<double> minor;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (j != col)
                    minor.push_back(a[std::size_t(i * n + j)]);
        det += (col % 2 ? -1.0 : 1.0) * a[std::size_t(col)] * Cofactor(minor, n - 1);
    }
    return det;
}

} // namespace

TEST(DynMatrix, InverseTimesMatrixIsIdentity)
{
    for (int n : {1, 2, 3, 5, 8}) {
        DynMatrix a = Random(n, n, unsigned(n));
        // Invert works in place, so the original is kept for the product below.
        DynMatrix inv(a);
        ASSERT_EQ(inv.Invert(), NumericStatus::Ok);
        DynMatrix prod;
        ASSERT_EQ(prod.SetProduct(a, inv), NumericStatus::Ok);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(prod.At(i, j), i == j ? 1.0 : 0.0, 1e-10) << n;
    }
}

TEST(DynMatrix, DeterminantMatchesCofactorExpansion)
{
    for (int n : {1, 2, 3, 4, 5}) {
        DynMatrix a = Random(n, n, 100u + unsigned(n));
        std::vector<double> copy(a.data, a.data + n * n);
        double det = 0.0;
        ASSERT_EQ(a.DeterminantPreserving(det), NumericStatus::Ok);
        // The tolerance is relative for determinants above 1 in magnitude and absolute below, so a
        // value near 0 does not demand an impossible match.
        EXPECT_NEAR(det, Cofactor(copy, n), 1e-9 * std::max(1.0, std::fabs(det)));
        // The preserving form restores the matrix; the plain one factors it.
        for (int k = 0; k < n * n; ++k)
            EXPECT_EQ(a.data[k], copy[std::size_t(k)]);
        // This call has to come after the comparison with copy, because it leaves the factors in
        // a.
        double det2 = 0.0;
        ASSERT_EQ(a.Determinant(det2), NumericStatus::Ok);
        EXPECT_DOUBLE_EQ(det, det2);
    }
}

TEST(DynMatrix, ZeroRowGivesZeroDeterminantAndSingularInverse)
{
    DynMatrix a = MakeDyn(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
    // The odd start value shows that det is really written. A zero determinant is a valid answer
    // with status Ok; only the inverse reports Singular.
    double det = 99.0;
    EXPECT_EQ(a.DeterminantPreserving(det), NumericStatus::Ok);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(a.Invert(), NumericStatus::Singular);
    // Rank-deficient without a zero row: the pivot becomes exactly 0.
    DynMatrix b = MakeDyn(2, 2, {1, 2, 2, 4});
    // Either row as pivot cancels exactly: 4 - 2 x 2 = 0 with row 0, 2 - 0.5 x 4 = 0 with row 1.
    // No rounding residue can hide the singularity.
    EXPECT_EQ(b.Invert(), NumericStatus::Singular);
}

TEST(DynMatrix, SmallInversesAndPermutation)
{
    DynMatrix one = MakeDyn(1, 1, {4});
    ASSERT_EQ(one.Invert(), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(one.At(0, 0), 0.25);

    DynMatrix p = MakeDyn(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0});
    DynMatrix pt;
    // The inverse of a permutation is its transpose, taken here before Invert overwrites p. The 0
    // in the top left corner makes a row exchange unavoidable.
    ASSERT_EQ(pt.SetTranspose(p), NumericStatus::Ok);
    ASSERT_EQ(p.Invert(), NumericStatus::Ok);
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(p.data[k], pt.data[k]);
}

TEST(DynMatrix, PivotTiesKeepTheLowerRow)
{
    // Rows 0 and 1 have equal scaled magnitude in column 0: no exchange.
    DynMatrix a = MakeDyn(2, 2, {2, 1, 2, 3});
    double sign = 0.0;
    ASSERT_EQ(a.LuDecompose(sign), NumericStatus::Ok);
    EXPECT_EQ(sign, 1.0);
    EXPECT_EQ(a.pivot[0], 0);
    // A larger scaled candidate below is taken and flips the sign.
    DynMatrix b = MakeDyn(2, 2, {1, 3, 2, 1});
    ASSERT_EQ(b.LuDecompose(sign), NumericStatus::Ok);
    // sign carries the parity of the row exchanges, which the determinant needs: 1 when no row
    // moved, -1 after one exchange. pivot[0] names the row that was brought up to row 0.
    EXPECT_EQ(sign, -1.0);
    EXPECT_EQ(b.pivot[0], 1);
}

TEST(DynMatrix, NonSquareDecompositionIsRefused)
{
    DynMatrix a = Random(2, 3, 7);
    double sign = 0.0;
    // A wrong shape reports Singular here, not BadParameter, and so does a default-constructed
    // matrix below.
    EXPECT_EQ(a.LuDecompose(sign), NumericStatus::Singular);
    EXPECT_EQ(a.Invert(), NumericStatus::Singular);
    DynMatrix empty;
    EXPECT_EQ(empty.LuDecompose(sign), NumericStatus::Singular);
}

TEST(DynMatrix, ResizeReusesTheBlockUntilItGrows)
{
    DynMatrix a(4, 4);
    double* block = a.data;
    ASSERT_EQ(a.Resize(2, 2), NumericStatus::Ok);
    EXPECT_EQ(a.data, block);
    // Growth is measured against the current 2 x 2 size, not the first 4 x 4 one. The saved block
    // pointer must not be used from here on, as growing may replace the storage.
    ASSERT_EQ(a.Resize(3, 3), NumericStatus::Ok);  // 9 > 2 x 2
    EXPECT_EQ(a.rows, 3);
    EXPECT_EQ(a.cols, 3);
    EXPECT_EQ(a.Resize(-1, 3), NumericStatus::BadParameter);
    // Work arrays survive a decomposition and go when rows are added.
    ASSERT_EQ(a.SetIdentity(3), NumericStatus::Ok);
    double sign = 0.0;
    ASSERT_EQ(a.LuDecompose(sign), NumericStatus::Ok);
    ASSERT_NE(a.scale, nullptr);
    // Growing from 3 to 4 rows must drop the work arrays, or a later reader could index entries
    // made for three rows.
    ASSERT_EQ(a.Resize(4, 4), NumericStatus::Ok);
    EXPECT_EQ(a.scale, nullptr);
    EXPECT_EQ(a.pivot, nullptr);
}

TEST(DynMatrix, ProductsAndTransposes)
{
    DynMatrix b = MakeDyn(2, 3, {1, 2, 3, 4, 5, 6});
    DynMatrix c = MakeDyn(3, 2, {7, 8, 9, 10, 11, 12});
    DynMatrix p;
    ASSERT_EQ(p.SetProduct(b, c), NumericStatus::Ok);
    EXPECT_EQ(p.rows, 2);
    EXPECT_EQ(p.cols, 2);
    // Row 0 by column 0 is 1 x 7 + 2 x 9 + 3 x 11 = 58; row 1 by column 1 is 4 x 8 + 5 x 10 + 6 x
    // 12 = 154.
    EXPECT_DOUBLE_EQ(p.At(0, 0), 58);
    EXPECT_DOUBLE_EQ(p.At(1, 1), 154);
    // The inner sizes differ: 3 columns on the left, 2 rows on the right.
    EXPECT_EQ(p.SetProduct(b, b), NumericStatus::BadParameter);

    DynMatrix t(b);
    ASSERT_EQ(t.Transpose(), NumericStatus::Ok);
    EXPECT_EQ(t.rows, 3);
    EXPECT_DOUBLE_EQ(t.At(2, 1), 6);

    const double v[6] = {1, 0, 1, 0, 1, 0};  // every second value is used
    DynMatrix pv;
    // Stride 2 picks the three ones, so the results are the row sums 6 and 15. A stride of 1 would
    // give 1 + 3 = 4 first.
    ASSERT_EQ(pv.SetProductWithVector(b, v, 2), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(pv.data[0], 6);
    EXPECT_DOUBLE_EQ(pv.data[1], 15);

    // Output aliasing the input.
    DynMatrix sq = MakeDyn(2, 2, {1, 2, 3, 4});
    double x[2] = {1, 1};
    // The result must not be written before the input is fully used: with x[0] already 3, the
    // second row would give 3 x 3 + 4 x 1 = 13 instead of 7.
    sq.MultiplyVector(x, x);
    EXPECT_DOUBLE_EQ(x[0], 3);
    EXPECT_DOUBLE_EQ(x[1], 7);
    double y[2] = {1, 1};
    sq.MultiplyTransposed(y, y);
    EXPECT_DOUBLE_EQ(y[0], 4);
    EXPECT_DOUBLE_EQ(y[1], 6);
    const double z[2] = {1, 1};
    double d[2] = {2, 3};
    // The vector multiplied is the first argument minus the second, (2, 3) - (1, 1) = (1, 2),
    // giving 1 + 4 = 5 and 3 + 8 = 11. The transposed form below uses the same difference: 1 + 6 =
    // 7 and 2 + 8 = 10.
    sq.MultiplyVectorDifference(d, z, d);
    EXPECT_DOUBLE_EQ(d[0], 5);
    EXPECT_DOUBLE_EQ(d[1], 11);
    double e[2] = {2, 3};
    sq.MultiplyTransposedDifference(e, z, e);
    EXPECT_DOUBLE_EQ(e[0], 7);
    EXPECT_DOUBLE_EQ(e[1], 10);
}

TEST(DynMatrix, SvdReconstructsTheMatrix)
{
    struct Shape { int m, n; };
    // Each shape has at least as many rows as columns.
    for (Shape s : {Shape{3, 3}, Shape{6, 3}, Shape{4, 2}, Shape{1, 1}, Shape{5, 5}}) {
        DynMatrix a = Random(s.m, s.n, unsigned(s.m * 10 + s.n));
        DynMatrix u, w, v;
        ASSERT_EQ(a.Svd(u, w, v), NumericStatus::Ok);
        DynMatrix uw, vt, usv;
        // W comes back as a full diagonal matrix, not a vector, so ordinary products rebuild A as
        // U W V^T.
        ASSERT_EQ(uw.SetProduct(u, w), NumericStatus::Ok);
        ASSERT_EQ(vt.SetTranspose(v), NumericStatus::Ok);
        ASSERT_EQ(usv.SetProduct(uw, vt), NumericStatus::Ok);
        for (int k = 0; k < s.m * s.n; ++k)
            EXPECT_NEAR(usv.data[k], a.data[k], 1e-10);
        // V is orthogonal and the singular values are non-negative.
        DynMatrix vtv;
        ASSERT_EQ(vtv.SetProduct(vt, v), NumericStatus::Ok);
        for (int i = 0; i < s.n; ++i) {
            EXPECT_GE(w.At(i, i), 0.0);
            for (int j = 0; j < s.n; ++j) {
                EXPECT_NEAR(vtv.At(i, j), i == j ? 1.0 : 0.0, 1e-10);
                if (i != j) {
                    EXPECT_EQ(w.At(i, j), 0.0);
                }
            }
        }
    }
}

TEST(DynMatrix, SvdOfDiagonalWithNegativeEntry)
{
    DynMatrix a = MakeDyn(2, 2, {3, 0, 0, -2});
    DynMatrix u, w, v;
    ASSERT_EQ(a.Svd(u, w, v), NumericStatus::Ok);
    EXPECT_DOUBLE_EQ(w.At(0, 0), 3);
    EXPECT_DOUBLE_EQ(w.At(1, 1), 2);
    // The singular values are the magnitudes; the sign lives in one column
    // of V being negated against U.
    EXPECT_EQ(v.At(0, 1), 0);
    EXPECT_EQ(v.At(1, 0), 0);
    EXPECT_DOUBLE_EQ(std::fabs(v.At(0, 0)), 1);
    EXPECT_DOUBLE_EQ(std::fabs(v.At(1, 1)), 1);
    // In column 0 the signs of U and V agree, in column 1 they differ, which restores the original
    // 3 and -2.
    EXPECT_DOUBLE_EQ(u.At(0, 0) * 3 * v.At(0, 0), 3);
    EXPECT_DOUBLE_EQ(u.At(1, 1) * 2 * v.At(1, 1), -2);
    EXPECT_EQ((v.At(0, 0) < 0) + (v.At(1, 1) < 0), 1);
}

TEST(DynMatrix, AssignDeepCopiesWorkArrays)
{
    DynMatrix a = Random(3, 3, 3);
    double sign = 0.0;
    ASSERT_EQ(a.LuDecompose(sign), NumericStatus::Ok);
    DynMatrix b;
    b.Assign(a);
    ASSERT_NE(b.pivot, nullptr);
    // Separate arrays mean that changing or freeing one matrix cannot disturb the other.
    EXPECT_NE(b.pivot, a.pivot);
    EXPECT_NE(b.data, a.data);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b.pivot[i], a.pivot[i]);
}

TEST(DynMatrix, HugeResizeReportsOutOfMemory)
{
    DynMatrix a(2, 2);
    // 2^20 x 2^20 is 2^40 elements, beyond a 32-bit int, so the size must be computed in a wider
    // type. The failed call leaves an empty 0 x 0 matrix.
    EXPECT_EQ(a.Resize(1 << 20, 1 << 20), NumericStatus::NoMemory);
    EXPECT_EQ(a.rows, 0);
    EXPECT_EQ(a.cols, 0);
    // 2^16 x 2^16 is 2^32, which would wrap to 0 in 32 bits and look like a request for nothing.
    EXPECT_EQ(a.SetIdentity(1 << 16), NumericStatus::NoMemory);
    EXPECT_EQ(a.SetIdentity(2), NumericStatus::Ok);  // still usable
    // A constructor has no status to return, so it reports the same failure by throwing.
    EXPECT_THROW(DynMatrix(1 << 20, 1 << 20), std::bad_alloc);
}
