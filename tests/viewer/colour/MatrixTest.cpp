/*
 * Tests the matrix and vector classes on small cases whose results can be worked out by hand, and
 * on seeded integer matrices with an exact determinant as reference. Matrix elements are addressed
 * from one and arrays are filled row by row, while vectors count from zero. Failures show up in
 * two ways, as a status or false from the call and as an error code kept in the matrix, and the
 * tests check which operations set it and what they leave in the data.
 */
#include "viewer/colour/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

Matrix Make(int r, int c, std::initializer_list<double> v)
{
    // The values are given row by row. SetFromArray receives a bare pointer and cannot check the
    // length, so the list must hold r * c numbers.
    Matrix m(r, c);
    std::vector<double> values(v);
    EXPECT_EQ(m.SetFromArray(values.data()), 0);
    return m;
}

// Rows (x, y, z, 1) of four points.
Matrix Homogeneous(const double (&p)[4][3])
{
    Matrix m(4);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k)
            m.SetAt(i + 1, k + 1, p[i][k]);
        // With a column of ones the determinant is, up to sign, six times the volume of the
        // tetrahedron on the four points, so it is zero exactly when they lie in one plane.
        m.SetAt(i + 1, 4, 1.0);
    }
    return m;
}

// Exact determinant of an integer matrix by cofactor expansion.
__int128 ExactDeterminant(const std::vector<std::int64_t>& a, int n)
{
    if (n == 1)
        return a[0];
    // Expands along the first row with alternating signs: for {1, 2, 3, 4} this is 1 * 4 - 2 * 3 =
    // -2.
    __int128 det = 0;
    for (int col = 0; col < n; ++col) {
        // A zero entry adds nothing, so the whole recursion below it can be left out.
        if (a[std::size_t(col)] == 0)
            continue;
        // What remains of the matrix without its first row and the current column, again row by
        // row.
        std::vector<std::int64_t> minor;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (j != col)
                    minor.push_back(a[std::size_t(i * n + j)]);
        const __int128 term = a[std::size_t(col)] * ExactDeterminant(minor, n - 1);
        det += col % 2 ? -term : term;
    }
    return det;
}

} // namespace

TEST(Matrix, OrthoDeterminantIsExactlyZeroForFlatPointsAndSignedOtherwise)
{
    const double coplanar[4][3] = {{0.1, 0.2, 0.5}, {1.3, 0.7, 0.5}, {0.4, 2.9, 0.5}, {3.3, 1.1, 0.5}};
    const double tilted[4][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0.3, 0.7, 1.0}};  // z = x + y
    const double tetra[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The result must be zero itself, not merely small. Values such as 0.1, 0.3 and 0.7 have no
    // exact binary form, so a plain elimination could leave a tiny remainder with a random sign.
    EXPECT_EQ(Homogeneous(coplanar).OrthoDeterminant(true), 0.0);
    EXPECT_EQ(Homogeneous(tilted).OrthoDeterminant(true), 0.0);
    Matrix t = Homogeneous(tetra);
    const double ortho = t.OrthoDeterminant(true);
    // For this tetrahedron the determinant is -1. The general routine serves as a check on both
    // the sign and the size.
    const double lu = t.Determinant();
    EXPECT_NE(ortho, 0.0);
    EXPECT_GT(ortho * lu, 0.0);
    EXPECT_NEAR(ortho, lu, 1e-12);
    // Mirrored: the sign follows.
    t.SwapRows(1, 2);
    EXPECT_LT(t.OrthoDeterminant(true) * ortho, 0.0);
    // Nearly flat but not flat: non-zero with the sign of the exact value.
    for (double h : {1e-6, -1e-9, 1e-12}) {
        // The fourth point stands at height h over the triangle. Multiplying by -h tests the sign
        // for either direction: h = -1e-9 gives a value near 1e-9 and a product near 1e-18.
        const double thin[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25, 0.25, h}};
        const double value = Homogeneous(thin).OrthoDeterminant(true);
        EXPECT_NE(value, 0.0) << h;
        EXPECT_GT(value * -h, 0.0) << h;  // exact determinant: -h
    }
    // Rescaled columns (tiny and huge coordinates) keep the value.
    Matrix scaled = Homogeneous(tetra);
    // The factors 1e-9 and 1e9 cancel in the determinant, so it keeps its value although the
    // columns differ by 18 orders of magnitude.
    scaled.ScaleColumn(1, 1e-9);
    scaled.ScaleColumn(2, 1e9);
    EXPECT_NEAR(scaled.OrthoDeterminant(false), lu, 1e-9 * std::fabs(lu));
}

TEST(Matrix, OrthoDeterminantOfADependentColumnIsZero)
{
    for (double factor : {1.0, -3.0, 1e-3, 7.25}) {
        Matrix m = Make(3, 3, {1, 2, 0, 4, 5, 1, 7, 8, 3});
        for (int r = 1; r <= 3; ++r) {
            double v = 0.0;
            m.GetAt(r, 1, v);
            // The third column becomes a multiple of the first. With 1e-3 the products are
            // rounded, yet the result must still be exactly zero.
            m.SetAt(r, 3, factor * v);
        }
        EXPECT_EQ(m.OrthoDeterminant(true), 0.0) << factor;
    }
    Matrix nonSquare(3, 2);
    EXPECT_EQ(nonSquare.OrthoDeterminant(true), 0.0);
}

TEST(Matrix, ErrorsOfSizesAndSingularity)
{
    Matrix m32 = Make(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(m32.Determinant(), 0.0);
    EXPECT_EQ(m32.GetError(), 70);

    Matrix singular = Make(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1});
    EXPECT_EQ(singular.Determinant(), 0.0);
    // Zero is a valid determinant, so no error is set for a singular matrix. Inverting it does set
    // one and fills the matrix with zeros.
    EXPECT_EQ(singular.GetError(), 0);
    singular.Invert();
    EXPECT_EQ(singular.GetError(), 70);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) {
            // Starts at -1 so that the zero must have come from the matrix.
            double v = -1.0;
            ASSERT_EQ(singular.GetAt(r, c, v), 0);
            EXPECT_EQ(v, 0.0);
        }

    EXPECT_EQ(Matrix(0).GetError(), 1);
    EXPECT_EQ(Matrix(2, 0).GetError(), 1);
    EXPECT_EQ(Matrix(-1, 3, 2.0).GetError(), 1);
    Matrix resized(2);
    // A refused size is reported by the return value, and after the valid resize that follows the
    // matrix carries no error.
    EXPECT_EQ(resized.Resize(0, 3), 1);
    EXPECT_EQ(resized.Resize(3, 4), 0);
    EXPECT_EQ(resized.GetError(), 0);

    Matrix a(2, 3, 1.0);
    // The transpose of a 2 x 3 matrix is 3 x 2, which does not fit the 2 x 3 target.
    a.SetTranspose(Matrix(2, 3));
    EXPECT_EQ(a.GetError(), 1);
}

TEST(Matrix, ElementAccessIsOneBasedAndBounded)
{
    Matrix m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    double v = -7.0;
    struct Case {
        int r, c, status;
        double value;
    };
    for (const Case& k : {Case{1, 1, 0, 1.0}, Case{2, 3, 0, 6.0}, Case{0, 1, 1, -7.0}, Case{3, 1, 1, -7.0},
                          Case{1, 0, 1, -7.0}, Case{1, 4, 1, -7.0}}) {
        // Reset for each case, so that a refused read can be seen to leave the variable alone.
        v = -7.0;
        EXPECT_EQ(m.GetAt(k.r, k.c, v), k.status) << k.r << "," << k.c;
        EXPECT_EQ(v, k.value);
    }
    // Writes outside the matrix are ignored. In a row-by-row buffer, column 4 of row 1 would
    // otherwise land on the first element of row 2.
    m.SetAt(0, 1, 99.0);
    m.SetAt(3, 1, 99.0);
    m.SetAt(1, 4, 99.0);
    std::vector<double> out(6);
    m.CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // Division by zero leaves the elements as they are.
    m.DivideScalar(0.0);
    m.CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    m.DivideScalar(2.0);
    m.CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));

    Vector col = m.GetColumn(2);
    ASSERT_EQ(col.m_count, 2);
    EXPECT_EQ(col.m_data[0], 1.0);
    EXPECT_EQ(col.m_data[1], 2.5);
    // A column needs one value per row, so a vector of length 1 is refused by a matrix with two
    // rows.
    EXPECT_FALSE(m.SetColumn(1, Vector(1)));
    m.Transpose();
    EXPECT_EQ(m.GetRows(), 3);
    EXPECT_EQ(m.GetCols(), 2);
    // Element (3, 2) was (2, 3) before the transpose, which is 6 halved to 3.
    m.GetAt(3, 2, v);
    EXPECT_EQ(v, 3.0);
    m.SwapColumns(1, 2);
    m.GetAt(1, 1, v);
    EXPECT_EQ(v, 2.0);
    Matrix t = Make(2, 2, {-1.7, 2.9, 3.2, -0.4});
    // Cuts towards zero: -1.7 becomes -1, where rounding down would give -2.
    t.Truncate();
    t.GetAt(1, 1, v);
    EXPECT_EQ(v, -1.0);
    t.GetAt(1, 2, v);
    EXPECT_EQ(v, 2.0);
}

TEST(Matrix, DeterminantAndInverseOfSeededIntegerMatrices)
{
    std::mt19937 gen(4242);
    std::uniform_int_distribution<int> dist(-9, 9);
    for (int n = 1; n <= 8; ++n) {
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<std::int64_t> a(std::size_t(n * n));
            Matrix m(n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    a[std::size_t(i * n + j)] = dist(gen);
                    m.SetAt(i + 1, j + 1, double(a[std::size_t(i * n + j)]));
                }
            // Entries of at most 9 keep an 8 x 8 determinant below about 1.8e11 by Hadamard's
            // bound, so the conversion to double loses nothing.
            const double exact = double(ExactDeterminant(a, n));
            const double det = m.Determinant();
            // A singular draw needs an absolute limit, since a relative one would be zero. It has
            // no inverse either, so the rest is skipped.
            if (exact == 0.0) {
                EXPECT_LE(std::fabs(det), 1e-9) << n;
                continue;
            }
            EXPECT_LE(std::fabs(det - exact), 1e-12 * std::fabs(exact)) << n << " " << det << " " << exact;
            // Invert works in place, so it runs on a copy and the original stays available for the
            // product.
            Matrix inv(m);
            inv.Invert();
            ASSERT_EQ(inv.GetError(), 0);
            Matrix product = inv.Multiply(m);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) {
                    double v = 0.0;
                    product.GetAt(i, j, v);
                    EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-10) << n;
                }
        }
    }
}

TEST(Matrix, ArithmeticReturnsNewMatrices)
{
    Matrix a = Make(2, 2, {1, 2, 3, 4});
    Matrix b = Make(2, 2, {5, 6, 7, 8});
    std::vector<double> out(4);
    a.Add(b).CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{6, 8, 10, 12}));
    b.Subtract(a).CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{4, 4, 4, 4}));
    Matrix p(2);
    // The first element is row (1, 2) times column (5, 7): 5 + 14 = 19.
    p.SetProduct(a, b);
    p.CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{19, 22, 43, 50}));
    ScaleMatrix(2.0, a).Negate().CopyToArray(out.data());
    EXPECT_EQ(out, (std::vector<double>{-2, -4, -6, -8}));
    Matrix square = Make(2, 3, {1, 2, 3, 4, 5, 6}).MakeSquare(0);
    EXPECT_EQ(square.GetRows(), 2);
    EXPECT_EQ(square.GetCols(), 2);
    // A matrix that already carries an error does not take over the contents of another one.
    Matrix errored(0);
    errored.Assign(a);
    EXPECT_EQ(errored.GetRows(), 0);
}

TEST(Vector, ComparisonAndHelpers)
{
    Vector a(3), b(3);
    for (int i = 0; i < 3; ++i) {
        a.SetAt(i, i + 1.0);
        b.SetAt(i, i + 1.0);
    }
    // Doubles near 2 are about 4e-16 apart, so the sum rounds to exactly 2.0 and the vectors hold
    // the same values.
    b.SetAt(1, 2.0 + 1e-17);
    EXPECT_FALSE(a.Differs(b));
    EXPECT_TRUE(a.Equals(b));
    b.SetAt(1, 2.001);
    EXPECT_TRUE(a.Differs(b));
    EXPECT_TRUE(a.Differs(Vector(2)));
    EXPECT_FALSE(Vector(0).Differs(Vector(0)));
    // Indices run from 0 to 2 here, so 3 is the first one refused.
    EXPECT_FALSE(a.SetAt(3, 1.0));
    double v = 0.0;
    EXPECT_FALSE(a.GetAt(-1, v));
    EXPECT_DOUBLE_EQ(a.Norm(), std::sqrt(14.0));
    EXPECT_EQ(Vector(0).Norm(), 0.0);
    EXPECT_TRUE(Vector(4).IsZero());
    EXPECT_FALSE(a.IsZero());
    EXPECT_DOUBLE_EQ(VectorDot(a, a), 14.0);
    // The dot product 28 divided by the squared length 56 of the doubled vector gives 0.5.
    // Dividing by the length of a would give 2.
    EXPECT_DOUBLE_EQ(a.ProjectionRatio(VectorScale(2.0, a)), 0.5);
    Vector s = a.Plus(a).Minus(a);
    EXPECT_TRUE(s.Equals(a));
    // The target starts with a different length and must take over that of the source.
    Vector copy(2);
    copy = a;
    EXPECT_TRUE(copy.Equals(a));
}
