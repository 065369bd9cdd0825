#pragma once
// Basis functions and least-squares fits by the normal equations. A basis
// must outlive every calculation built over it and must not be reconfigured
// after one was built. Status: 0, 2 out of memory, 70 singular, 23 bad channel.

#include "viewer/colour/DynMatrix.h"

class CCalcFunction
{
public:
    virtual void Terms(const double* x, double* out) const = 0;
    int InputCount() const { return m_inputCount; }
    int TermCount() const { return m_termCount; }

protected:
    ~CCalcFunction() = default;
    int m_inputCount = 0;
    int m_termCount = 0;
};

// All monomials up to a total degree, optionally after a constant 1.
class CPolynomialFunction final : public CCalcFunction
{
public:
    CPolynomialFunction() = default;
    CPolynomialFunction(int inputs, int degree, bool constant) { Setup(inputs, degree, constant); }
    void Setup(int inputs, int degree, bool constant);
    void Terms(const double* x, double* out) const override;

private:
    int m_degree = 0;
    bool m_hasConstant = false;
};

// All products of distinct inputs, optionally after a constant 1.
class CMultFunction final : public CCalcFunction
{
public:
    CMultFunction(int inputs, bool constant);
    void Terms(const double* x, double* out) const override;

private:
    bool m_hasConstant = false;
};

class CLinearCalculation
{
public:
    CLinearCalculation(int outputStride, const CCalcFunction* basis);
    CLinearCalculation(int outputStride, int inputStride, const CCalcFunction* basis);
    virtual ~CLinearCalculation();
    CLinearCalculation(const CLinearCalculation&) = delete;
    CLinearCalculation& operator=(const CLinearCalculation&) = delete;

    virtual int Fit(int count, const double* inputs, const double* outputs);
    virtual void Evaluate(int count, const double* inputs, double* outputs);
    double SumSquaredError(int count, const double* inputs, const double* outputs);
    int GetCoefficients(double* dest) const;

private:
    int m_status = 0;
    int m_outputStride;
    int m_inputStride;
    const CCalcFunction* m_basis;
    int m_termCount;
    double* m_terms = nullptr;
    DynMatrix m_design;
    DynMatrix m_transpose;
    DynMatrix m_normal;
    DynMatrix m_rhs;
    DynMatrix m_coefficients;
};

class CMultiLinearCalculation
{
public:
    CMultiLinearCalculation(int outputCount, const CCalcFunction* basis);
    CMultiLinearCalculation(int outputCount, int inputStride, const CCalcFunction* basis);
    virtual ~CMultiLinearCalculation();
    CMultiLinearCalculation(const CMultiLinearCalculation&) = delete;
    CMultiLinearCalculation& operator=(const CMultiLinearCalculation&) = delete;

    virtual int Fit(int count, const double* inputs, const double* outputs);
    virtual void Evaluate(int count, const double* inputs, double* outputs);
    virtual int GetCoefficients(int channel, double* dest) const;

private:
    void Make(int inputStride, const CCalcFunction* basis);

    int m_outputCount;
    CLinearCalculation** m_channels = nullptr;
    int m_inputStride;
};
