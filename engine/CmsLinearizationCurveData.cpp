/*
 * Serves the stored linearisation readings through two small interface objects.
 * CreateLinearizationCurves checks the shape once and moves the readings into shared constant
 * storage; the curve object passes that storage on to each data object it makes, so a data object
 * stays usable after the curve object is released. The values handed out are computed from the
 * readings on request.
 */
#include "engine/CmsLinearizationCurveData.h"

#include "engine/CmsError.h"
#include "engine/CmsLinearization.h"

#include <algorithm>
#include <memory>
#include <new>

namespace cms {

namespace {

// Held as const once the objects exist, so the getters read it without a lock.
struct Readings
{
    int channels = 0;
    int steps = 0;
    std::vector<std::array<double, 3>> lab;
};

class CurveData final : public CmsSingleInterface<ICmsCurveData, IID_ICmsCurveData>
{
public:
    explicit CurveData(std::shared_ptr<const Readings> r) : m_r(std::move(r)) {}

    HRESULT GetCount(std::int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = std::int32_t(m_r->lab.size());
        return S_OK;
    }

    // Gives cumulative differences, which start again from 0 at each channel's first step. A count
    // that runs past the end is shortened, and n tells how many values were written. The block
    // passes to the caller.
    HRESULT GetValues(std::int32_t start, std::int32_t count, std::int32_t* n, double** values) override
    {
        if (!n || !values)
            return E_POINTER;
        *n = 0;
        *values = nullptr;
        const std::int32_t total = std::int32_t(m_r->lab.size());
        // A start equal to the total is accepted and gives no values. Comparing and subtracting
        // this way avoids start + count, which could overflow.
        if (start < 0 || count < 0 || start > total)
            return CmsFail(E_INVALIDARG, "point range outside the stored linearisation");
        const std::int32_t given = std::min(count, total - start);
        // Room for at least one value, so an empty result still comes with a block.
        auto* block = static_cast<double*>(CmsTaskAlloc(std::size_t(std::max(given, 1)) * sizeof(double)));
        if (!block)
            return E_OUTOFMEMORY;
        const int s = m_r->steps;
        for (std::int32_t i = 0; i < given; ++i) {
            // With 6 steps per channel, point 8 is channel 1, step 2. The sum runs from the
            // channel's first step, so the whole row is needed even when the request starts in its
            // middle.
            const int ch = (start + i) / s;
            std::vector<std::array<double, 3>> row(m_r->lab.begin() + std::ptrdiff_t(ch) * s,
                                                   m_r->lab.begin() + std::ptrdiff_t(ch + 1) * s);
            block[i] = CumulativeDeltaE(row)[std::size_t((start + i) % s)];
        }
        *n = given;
        *values = block;
        return S_OK;
    }

    // Writes three doubles, exactly as stored, also for a step that holds no valid reading.
    HRESULT GetLab(std::int32_t index, double* lab) override
    {
        if (!lab)
            return E_POINTER;
        if (index < 0 || std::size_t(index) >= m_r->lab.size())
            return CmsFail(E_INVALIDARG, "point " + std::to_string(index) + " does not exist");
        std::copy(m_r->lab[std::size_t(index)].begin(), m_r->lab[std::size_t(index)].end(), lab);
        return S_OK;
    }

private:
    std::shared_ptr<const Readings> m_r;
};

class Curves final : public CmsSingleInterface<ICmsLinearizationCurves, IID_ICmsLinearizationCurves>
{
public:
    explicit Curves(std::shared_ptr<const Readings> r) : m_r(std::move(r)) {}

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetCurveData(std::int32_t kind, ICmsUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (kind != 1)
            return CmsFail(E_INVALIDARG, "curve data of kind " + std::to_string(kind) + " do not exist (1 does)");
        auto* d = new (std::nothrow) CurveData(m_r);
        if (!d)
            return E_OUTOFMEMORY;
        *out = d;
        return S_OK;
    }

private:
    std::shared_ptr<const Readings> m_r;
};

} // namespace

HRESULT CreateLinearizationCurves(int channels, int steps, std::vector<std::array<double, 3>> lab, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The size must match exactly. GetValues relies on this for its division by steps and for
    // cutting whole rows.
    if (channels < 1 || steps < 2 || lab.size() != std::size_t(channels) * std::size_t(steps))
        return CmsFail(E_FAIL, "the stored linearisation is incomplete");
    auto r = std::make_shared<Readings>();
    r->channels = channels;
    r->steps = steps;
    r->lab = std::move(lab);
    auto* c = new (std::nothrow) Curves(std::move(r));
    if (!c)
        return E_OUTOFMEMORY;
    *out = c;
    return S_OK;
}

} // namespace cms
