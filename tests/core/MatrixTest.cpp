/*
 * Checks matrix arithmetic by a round trip: values go in row by row from a flat array, an
 * operation runs, and the elements are copied out and compared. A matrix carries an error code
 * that bad shapes and failed operations set, and copying out returns that code and no elements
 * while it is nonzero. Tests that look at elements after a failure therefore clear the code with
 * SetError(0) first. Rows and columns are numbered from 1.
 */
#include "core/Matrix1.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// SetFromArray gets a bare pointer without a length, so v must hold rows * cols values.
Matrix1 FromRows(int rows, int cols, std::initializer_list<double> v)
{
    Matrix1 m(rows, cols);
    std::vector<double> a(v);
    m.SetFromArray(a.data());
    return m;
}

// The buffer is sized from v, so v must list as many values as m has elements. A failed ASSERT
// returns from this helper but not from the calling test.
void ExpectElements(const Matrix1& m, std::initializer_list<double> v, double tol = 1e-12)
{
    std::vector<double> want(v), got(want.size());
    ASSERT_EQ(m.CopyToArray(got.data()), 0);
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

TEST(Matrix1, BadDimensionsSetErrorOneAndCopyNothing)
{
    for (auto [r, c] : {std::pair{0, 0}, {-1, 3}, {3, 0}}) {
        Matrix1 m(r, c);
        EXPECT_EQ(m.GetError(), 1);
        double out[4] = {7, 7, 7, 7};
        EXPECT_EQ(m.CopyToArray(out), 1);
        EXPECT_EQ(out[0], 7);
    }
    Matrix1 zero(0);
    EXPECT_EQ(zero.GetError(), 1);
    EXPECT_EQ(zero.GetRows(), 0);
}

TEST(Matrix1, InverseTimesMatrixIsIdentity)
{
    const std::vector<std::vector<double>> cases = {
        {4, 7, 2, 6},
        {2, -1, 0, -1, 2, -1, 0, -1, 2},
        {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505},
        {1, 2, 3, 4, 0, 1, 5, 6, 7, 1, 0, 8, 9, 10, 11, 1},
    };
    for (const auto& c : cases) {
        // Nine values give a 3 by 3 matrix; lround keeps a root that lands just under 3 from being
        // cut to 2.
        const int n = int(std::lround(std::sqrt(double(c.size()))));
        Matrix1 m(n, n), inv(n, n);
        m.SetFromArray(c.data());
        inv.SetFromArray(c.data());
        inv.Invert();
        ASSERT_EQ(inv.GetError(), 0);
        Matrix1 p = inv.Multiply(m);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                // -1 is neither of the expected values, so an element that GetAt did not write
                // would fail the check.
                double v = -1;
                ASSERT_EQ(p.GetAt(i, j, &v), 0);
                EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12);
            }
    }
}

TEST(Matrix1, SingularAndNonSquareInversion)
{
    Matrix1 equalRows = FromRows(3, 3, {1, 2, 3, 1, 2, 3, 4, 5, 6});
    equalRows.Invert();
    EXPECT_EQ(equalRows.GetError(), 70);
    double out[9] = {};
    EXPECT_EQ(equalRows.CopyToArray(out), 70); // refused while the error is set
    // Inverting a singular matrix leaves all zeros behind, while the non-square one below keeps
    // its elements.
    equalRows.SetError(0);
    ExpectElements(equalRows, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);

    Matrix1 wide = FromRows(2, 3, {1, 2, 3, 4, 5, 6});
    wide.Invert();
    EXPECT_EQ(wide.GetError(), 70);
    wide.SetError(0);
    ExpectElements(wide, {1, 2, 3, 4, 5, 6}, 0);

    Matrix1 zeroRow = FromRows(2, 2, {0, 0, 1, 1});
    zeroRow.Invert();
    EXPECT_EQ(zeroRow.GetError(), 70);
}

TEST(Matrix1, PivotingAndDeterminant)
{
    // The zero at the top left cannot serve as a pivot, so the rows have to change places; the
    // determinant is 0 * 0 - 1 * 1 = -1.
    Matrix1 swap = FromRows(2, 2, {0, 1, 1, 0});
    EXPECT_DOUBLE_EQ(swap.Determinant(), -1);
    ExpectElements(swap, {0, 1, 1, 0}, 0); // determinant keeps the elements
    swap.Invert();
    EXPECT_EQ(swap.GetError(), 0);
    ExpectElements(swap, {0, 1, 1, 0});

    struct Case
    {
        int n;
        std::vector<double> v;
        double det;
    };
    // By hand: 4 * 6 - 7 * 2 = 10, 2 * 3 * 4 = 24, equal rows give 0, and the last one expands
    // along its first row to -2 * (1 * 3 - 0 * 0) = -6.
    for (const Case& c : {Case{2, {4, 7, 2, 6}, 10}, Case{3, {2, 0, 0, 0, 3, 0, 0, 0, 4}, 24},
                          Case{3, {1, 2, 3, 1, 2, 3, 4, 5, 6}, 0}, Case{3, {0, 2, 1, 1, 0, 0, 0, 0, 3}, -6}}) {
        Matrix1 m(c.n);
        m.SetFromArray(c.v.data());
        EXPECT_NEAR(m.Determinant(), c.det, 1e-12);
    }
    Matrix1 rect(2, 3);
    // The equal rows above also gave 0, so it takes the error code to tell a shape that has no
    // determinant.
    EXPECT_EQ(rect.Determinant(), 0);
    EXPECT_EQ(rect.GetError(), 70);
}

TEST(Matrix1, ElementAccessIsOneBasedAndBoundsChecked)
{
    Matrix1 m(3, 3, 5.0);
    double v = 42;
    EXPECT_EQ(m.GetAt(4, 1, &v), 1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(m.GetAt(0, 1, &v), 1);
    EXPECT_EQ(m.GetAt(3, 3, &v), 0);
    EXPECT_EQ(v, 5);
    m.SetAt(0, 1, 9); // ignored
    m.SetAt(3, 4, 9); // ignored
    m.SetAt(1, 1, 9);
    ExpectElements(m, {9, 5, 5, 5, 5, 5, 5, 5, 5}, 0);
    m.ScaleRow(4, 2); // ignored
    m.ScaleColumn(0, 2);
    m.ScaleColumn(2, 2);
    m.ScaleRow(3, 0.5);
    ExpectElements(m, {9, 10, 5, 5, 10, 5, 2.5, 5, 2.5}, 0);
}

TEST(Matrix1, ArithmeticAndShapeOperations)
{
    Matrix1 a = FromRows(2, 3, {1, 2, 3, 4, 5, 6});
    Matrix1 b = FromRows(3, 2, {7, 8, 9, 10, 11, 12});
    ExpectElements(a.Multiply(b), {58, 64, 139, 154}, 0);
    EXPECT_NE(a.Multiply(a).GetError(), 0); // inner dimensions differ

    // SetProduct reshapes its target, here from 1 by 1 to 2 by 2.
    Matrix1 p(1, 1);
    p.SetProduct(a, b);
    EXPECT_EQ(p.GetRows(), 2);
    ExpectElements(p, {58, 64, 139, 154}, 0);

    ExpectElements(a.Add(a), {2, 4, 6, 8, 10, 12}, 0);
    ExpectElements(a.Subtract(a), {0, 0, 0, 0, 0, 0}, 0);
    EXPECT_NE(a.Add(b).GetError(), 0);

    Matrix1 t(a);
    t.Transpose();
    EXPECT_EQ(t.GetRows(), 3);
    EXPECT_EQ(t.GetCols(), 2);
    ExpectElements(t, {1, 4, 2, 5, 3, 6}, 0);
    Matrix1 tf(3, 2);
    tf.TransposeFrom(a);
    ExpectElements(tf, {1, 4, 2, 5, 3, 6}, 0);
    // TransposeFrom does not reshape: the target must already be 3 by 2 to take a 2 by 3 source.
    Matrix1 wrong(2, 2);
    wrong.TransposeFrom(a);
    EXPECT_EQ(wrong.GetError(), 1);

    Matrix1 d(a);
    d.DivideScalar(0);
    ExpectElements(d, {1, 2, 3, 4, 5, 6}, 0);
    d.DivideScalar(2);
    d.Negate();
    ExpectElements(d, {-0.5, -1, -1.5, -2, -2.5, -3}, 0);
    // Cuts toward zero, so -1.5 becomes -1 and -2.5 becomes -2.
    d.TruncateElements();
    ExpectElements(d, {-0.0, -1, -1, -2, -2, -3}, 0);

    Matrix1 s(a);
    s.SwapRows(1, 2);
    s.SwapColumns(1, 3);
    ExpectElements(s, {6, 5, 4, 3, 2, 1}, 0);
    // The source index comes first: row 1 {6, 5, 4} overwrites row 2, then column 3 overwrites
    // column 1.
    s.CopyRow(1, 2);
    s.CopyColumn(3, 1);
    ExpectElements(s, {4, 5, 4, 4, 5, 4}, 0);

    Matrix1 big(3, 3);
    // The arguments are the source corner (1, 2), the target corner (2, 2) and the size 2 by 2,
    // which moves {2, 3, 5, 6}.
    big.CopyBlock(a, 1, 2, 2, 2, 2, 2);
    ExpectElements(big, {0, 0, 0, 0, 2, 3, 0, 5, 6}, 0);
    big.CopyBlock(a, 1, 2, 3, 3, 2, 2); // would leave the target
    ExpectElements(big, {0, 0, 0, 0, 2, 3, 0, 5, 6}, 0);

    Matrix1 z = a.SquareZeroMatrix();
    EXPECT_EQ(z.GetRows(), 2);
    EXPECT_EQ(z.GetCols(), 2);
    ExpectElements(z, {0, 0, 0, 0}, 0);
}

TEST(Matrix1, AssignAndResizeFollowTheError)
{
    Matrix1 a = FromRows(2, 2, {1, 2, 3, 4});
    Matrix1 target(3, 3);
    target.Assign(a);
    EXPECT_EQ(target.GetRows(), 2);
    ExpectElements(target, {1, 2, 3, 4}, 0);

    Matrix1 failed(2, 2, 9.0);
    failed.SetError(70);
    failed.Assign(a);
    // Assign has left the error at 70, and while it is set the null pointer is not read. Resize
    // then clears the error for a valid shape and reports 1 for an empty one.
    EXPECT_EQ(failed.SetFromArray(nullptr), 70);
    EXPECT_EQ(failed.Resize(1, 2), 0);
    EXPECT_EQ(failed.GetCols(), 2);
    EXPECT_EQ(failed.Resize(0, 2), 1);
}

} // namespace
