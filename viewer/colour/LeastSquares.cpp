/*
 * Expands input points into basis terms and fits linear coefficients to them through the normal
 * equations. A basis announces a term count, and each single-output calculation sizes its buffers
 * from that count when it is built. Fit fills the coefficient matrix, which Evaluate later
 * combines with freshly computed terms. The multi-output class holds one such calculation per
 * channel, and these walk the same interleaved output array from different starting offsets.
 */
#include "viewer/colour/LeastSquares.h"

#include "viewer/colour/NumericStatus.h"

#include <algorithm>
#include <new>

namespace {

// Number of monomials of total degree k in n inputs: C(n + k - 1, k).
int MonomialCount(int n, int k)
{
    if (k == 0)
        return 1;
    if (n == 0)
        return 0;
    // Multiplying before dividing keeps the division exact, as the product is k times the wanted
    // binomial. For n = 3 and k = 2 the values run 1, then 1 * 3 / 1 = 3, then 3 * 4 / 2 = 6.
    return MonomialCount(n, k - 1) * (n + k - 1) / k;
}

// Monomials of degree k with indexes from `first` on, lexicographic.
void WriteMonomials(const double* x, int n, int k, int first, double product, double*& out)
{
    if (k == 0) {
        *out++ = product;
        return;
    }
    // Passing r on lets an input repeat but not go backwards, so no monomial comes twice: two
    // inputs at k = 2 give x0x0, x0x1, x1x1. The write position is a reference and carries on
    // across the recursion.
    for (int r = first; r < n; ++r)
        WriteMonomials(x, n, k - 1, r, product * x[r], out);
}

void WriteProducts(const double* x, int n, int k, int first, double product, double*& out)
{
    if (k == 0) {
        *out++ = product;
        return;
    }
    // Here r + 1 bars repeats: three inputs at k = 2 give x0x1, x0x2, x1x2.
    for (int r = first; r < n; ++r)
        WriteProducts(x, n, k - 1, r + 1, product * x[r], out);
}

} // namespace

void CPolynomialFunction::Setup(int inputs, int degree, bool constant)
{
    m_inputCount = std::max(inputs, 0);
    m_degree = std::max(degree, 0);
    m_hasConstant = constant;
    // The total must match what Terms writes, since term buffers are allocated from it. Two inputs
    // at degree 2 with a constant give 1 + 2 + 3 = 6.
    m_termCount = constant ? 1 : 0;
    for (int k = 1; k <= m_degree; ++k)
        m_termCount += MonomialCount(m_inputCount, k);
}

void CPolynomialFunction::Terms(const double* x, double* out) const
{
    if (m_hasConstant)
        *out++ = 1.0;
    for (int k = 1; k <= m_degree; ++k)
        WriteMonomials(x, m_inputCount, k, 0, 1.0, out);
}

CMultFunction::CMultFunction(int inputs, bool constant)
{
    m_inputCount = std::max(inputs, 0);
    m_hasConstant = constant;
    // One term per non-empty subset of the inputs: three inputs and a constant give 1 + 8 - 1 = 8.
    // The int shift limits inputs to 30.
    m_termCount = (constant ? 1 : 0) + (1 << m_inputCount) - 1;
}

void CMultFunction::Terms(const double* x, double* out) const
{
    if (m_hasConstant)
        *out++ = 1.0;
    for (int k = 1; k <= m_inputCount; ++k)
        WriteProducts(x, m_inputCount, k, 0, 1.0, out);
}

CLinearCalculation::CLinearCalculation(int outputStride, const CCalcFunction* basis)
    : CLinearCalculation(outputStride, 0, basis)
{
}

// The input stride is raised to at least the basis's input count, so passing 0 means tightly
// packed points.
CLinearCalculation::CLinearCalculation(int outputStride, int inputStride, const CCalcFunction* basis)
    : m_outputStride(outputStride), m_inputStride(std::max(inputStride, basis->InputCount())), m_basis(basis),
      m_termCount(basis->TermCount())
{
    // Scratch that both Fit and Evaluate overwrite, so one object must not be used from two
    // threads at once.
    if (m_termCount > 0)
        m_terms = new double[std::size_t(m_termCount)];
}

CLinearCalculation::~CLinearCalculation() { delete[] m_terms; }

int CLinearCalculation::Fit(int count, const double* inputs, const double* outputs)
{
    const int t = m_termCount;
    // Fewer points than terms leave the normal matrix singular; rounding
    // would hide that from the decomposition.
    if (t <= 0 || count < t)
        return NumericStatus::Singular;
    if (m_design.Resize(t, count) || m_normal.Resize(t, t) || m_rhs.Resize(t, 1) || m_coefficients.Resize(t, 1))
        return NumericStatus::NoMemory;
    for (int i = 0; i < count; ++i) {
        m_basis->Terms(inputs + std::size_t(i) * m_inputStride, m_terms);
        for (int j = 0; j < t; ++j)
            m_design.At(j, i) = m_terms[j];
    }
    // With one column per point, design times its transpose is the t x t normal matrix; the loop
    // below forms design times outputs as the right-hand side.
    if (m_transpose.SetTranspose(m_design) || m_normal.SetProduct(m_design, m_transpose))
        return NumericStatus::NoMemory;
    for (int j = 0; j < t; ++j) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += m_design.At(j, i) * outputs[std::size_t(i) * m_outputStride];
        m_rhs.At(j, 0) = sum;
    }
    const int inverted = m_normal.Invert();
    if (inverted != 0)
        return inverted == NumericStatus::NoMemory ? NumericStatus::NoMemory : NumericStatus::Singular;
    if (m_coefficients.SetProduct(m_normal, m_rhs))
        return NumericStatus::NoMemory;
    return 0;
}

void CLinearCalculation::Evaluate(int count, const double* inputs, double* outputs)
{
    for (int i = 0; i < count; ++i) {
        double sum = 0.0;
        // While the coefficients do not have one row per term, the result is 0 instead of a read
        // outside the matrix.
        if (m_termCount > 0 && m_coefficients.rows == m_termCount) {
            m_basis->Terms(inputs + std::size_t(i) * m_inputStride, m_terms);
            for (int j = 0; j < m_termCount; ++j)
                sum += m_coefficients.At(j, 0) * m_terms[j];
        }
        outputs[std::size_t(i) * m_outputStride] = sum;
    }
}

double CLinearCalculation::SumSquaredError(int count, const double* inputs, const double* outputs)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        double model;
        // A count of 1 makes Evaluate write index 0 only, so the output stride cannot carry it
        // past the single local.
        Evaluate(1, inputs + std::size_t(i) * m_inputStride, &model);
        const double d = model - outputs[std::size_t(i) * m_outputStride];
        sum += d * d;
    }
    return sum;
}

int CLinearCalculation::GetCoefficients(double* dest) const
{
    for (int j = 0; j < m_termCount; ++j)
        dest[j] = m_coefficients.rows == m_termCount ? m_coefficients.At(j, 0) : 0.0;
    return m_status;
}

CMultiLinearCalculation::CMultiLinearCalculation(int outputCount, const CCalcFunction* basis)
    : m_outputCount(outputCount), m_inputStride(basis->InputCount())
{
    Make(0, basis);
}

CMultiLinearCalculation::CMultiLinearCalculation(int outputCount, int inputStride, const CCalcFunction* basis)
    : m_outputCount(outputCount), m_inputStride(std::max(inputStride, basis->InputCount()))
{
    Make(inputStride, basis);
}

void CMultiLinearCalculation::Make(int inputStride, const CCalcFunction* basis)
{
    if (m_outputCount < 0)
        m_outputCount = 0;
    // The trailing () nulls the pointers, so the cleanup below can also delete slots not yet
    // filled. That cleanup is needed because the destructor does not run when a constructor
    // throws.
    m_channels = new CLinearCalculation*[std::size_t(m_outputCount)]();
    try {
        // Using the output count as stride interleaves the channels: with three outputs, channel 1
        // uses elements 1, 4, 7.
        for (int k = 0; k < m_outputCount; ++k)
            m_channels[k] = new CLinearCalculation(m_outputCount, inputStride, basis);
    } catch (const std::bad_alloc&) {
        for (int k = 0; k < m_outputCount; ++k)
            delete m_channels[k];
        delete[] m_channels;
        throw;
    }
}

CMultiLinearCalculation::~CMultiLinearCalculation()
{
    for (int k = 0; k < m_outputCount; ++k)
        delete m_channels[k];
    delete[] m_channels;
}

int CMultiLinearCalculation::Fit(int count, const double* inputs, const double* outputs)
{
    for (int k = 0; k < m_outputCount; ++k) {
        // The first failure ends the loop, leaving earlier channels refitted and later ones
        // untouched.
        const int result = m_channels[k]->Fit(count, inputs, outputs + k);
        if (result != 0)
            return result;
    }
    return 0;
}

void CMultiLinearCalculation::Evaluate(int count, const double* inputs, double* outputs)
{
    for (int k = 0; k < m_outputCount; ++k)
        m_channels[k]->Evaluate(count, inputs, outputs + k);
}

int CMultiLinearCalculation::GetCoefficients(int channel, double* dest) const
{
    if (channel < 0 || channel >= m_outputCount)
        return 23;
    return m_channels[channel]->GetCoefficients(dest);
}
