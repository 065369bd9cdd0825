/*
 * Gives access to a chart's patches through thin objects that share one PatchSetData, so a reading
 * written through a patch shows up in later reads of the set. Readings are written and copied
 * under the data's mutex. Device colours, colour space and layout are read without it and so must
 * not change once these objects exist. Step values are worked out from a copy of the readings, and
 * DeviceColor packs ink amounts into the colour format that the patches hand out.
 */
#include "engine/CmsPatchSet.h"

#include "engine/CmsError.h"
#include "engine/CmsLinearization.h"
#include "engine/CmsTypes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace cms {

namespace {

// One counter for all sets in the process, so write stamps can be compared between sets as well.
std::atomic<std::uint64_t> g_writes{0};

// Holds the data itself, not the set, and so stays usable after the set is released. The index is
// not checked here; GetPatch does that before it creates one.
class Patch final : public CmsSingleInterface<ICmsPatch, IID_ICmsPatch>
{
public:
    Patch(std::shared_ptr<PatchSetData> data, std::size_t index) : m_data(std::move(data)), m_index(index) {}

    HRESULT GetColorSpace(std::uint32_t* space) override
    {
        if (!space)
            return E_POINTER;
        *space = m_data->space;
        return S_OK;
    }
    HRESULT GetSourceColor(ColorValue* color) override
    {
        if (!color)
            return E_POINTER;
        *color = m_data->device[m_index];
        return S_OK;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT SetMeasuredLab(const double* lab) override
    {
        if (!lab)
            return E_POINTER;
        // The reading is taken as a whole: one bad component, as in {50, NaN, 0}, makes all three
        // unread.
        std::array<double, 3> v{lab[0], lab[1], lab[2]};
        // Anything that is not a reading marks the patch unread.
        if (!IsValidReading(v.data()))
            v = {kUnreadLab, kUnreadLab, kUnreadLab};
        // Reading and stamp change under one lock. Otherwise two writers could store their stamps
        // in the reverse order of their readings. Marking a patch unread counts as a write too.
        std::lock_guard lock(m_data->mutex);
        m_data->lab[m_index] = v;
        m_data->lastWrite = ++g_writes;
        return S_OK;
    }

private:
    std::shared_ptr<PatchSetData> m_data;
    std::size_t m_index;
};

class PatchSet final : public CmsSingleInterface<ICmsPatchSet, IID_ICmsPatchSet>
{
public:
    explicit PatchSet(std::shared_ptr<PatchSetData> data) : m_data(std::move(data)) {}

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetPatch(std::int32_t index, ICmsPatch** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index < 0 || std::size_t(index) >= m_data->Count())
            return CmsFail(E_INVALIDARG, "patch " + std::to_string(index) + " does not exist; the set has " +
                                             std::to_string(m_data->Count()));
        // Every call makes a new object; two patches with the same index write to the same
        // reading.
        auto* p = new (std::nothrow) Patch(m_data, std::size_t(index));
        if (!p)
            return E_OUTOFMEMORY;
        *out = p;
        return S_OK;
    }
    HRESULT GetCount(std::int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = std::int32_t(m_data->Count());
        return S_OK;
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetSourceColorSpace(std::uint32_t* space) override
    {
        if (!space)
            return E_POINTER;
        *space = m_data->space;
        return S_OK;
    }
    HRESULT GetStepValues(std::int32_t start, std::int32_t count, std::int32_t* n, double** values) override
    {
        if (!n || !values)
            return E_POINTER;
        *n = 0;
        *values = nullptr;
        if (m_data->kind != PatchSetData::Kind::Linearization)
            return CmsFail(E_FAIL, "step values exist only for a linearisation set");
        const std::int32_t total = std::int32_t(m_data->Count());
        // A start equal to the total is allowed and gives an empty result. The count is cut to
        // what remains, which also keeps the sum of start and count from overflowing.
        if (start < 0 || count < 0 || start > total)
            return CmsFail(E_INVALIDARG, "step range outside the set");
        const std::vector<double> v = LinearStepValues(*m_data, start, std::min(count, total - start));
        // At least one element is allocated, so that zero values still come with a block for the
        // caller.
        auto* block = static_cast<double*>(CmsTaskAlloc(std::max<std::size_t>(v.size(), 1) * sizeof(double)));
        if (!block)
            return E_OUTOFMEMORY;
        std::copy(v.begin(), v.end(), block);
        *n = std::int32_t(v.size());
        *values = block;
        return S_OK;
    }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    // A printer set's patches come from its chart, not from the caller.
    HRESULT AddPatch(const ColorValue*, const ColorValue*, std::uint32_t, std::uint32_t, ICmsPatch** out,
                     std::int32_t, std::int32_t) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    std::shared_ptr<PatchSetData> m_data;
};

} // namespace

std::vector<std::array<double, 3>> PatchSetData::Readings() const
{
    // Returns a copy, so callers can calculate on it after the lock is gone.
    std::lock_guard lock(mutex);
    return lab;
}

int PatchSetData::ValidReadings() const
{
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& v : lab)
        if (IsValidReading(v.data()))
            ++n;
    return n;
}

HRESULT CreatePatchSet(std::shared_ptr<PatchSetData> data, ICmsPatchSet** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The objects use the data without testing it, so null is refused here.
    if (!data)
        return E_INVALIDARG;
    auto* s = new (std::nothrow) PatchSet(std::move(data));
    if (!s)
        return E_OUTOFMEMORY;
    *out = s;
    return S_OK;
}

ColorValue DeviceColor(std::uint32_t space, int channels, const double* amounts)
{
    ColorValue c{};
    // From five channels on, each amount takes one byte: 0.5 becomes 128. The kind counts up from
    // Clr5, so seven channels give Clr5 + 2. amounts must hold one value per channel, and the
    // channels must fit the colour's array.
    if (channels >= 5) {
        c.kind = ColorKind::Clr5 + (channels - 5);
        for (int i = 0; i < channels; ++i)
            c.channels[i] = std::uint8_t(std::lround(std::clamp(amounts[i], 0.0, 1.0) * 255.0));
        return c;
    }
    // With fewer than five channels, any space other than RGB is written as CMYK.
    c.kind = space == CmsSignature::RGB ? ColorKind::Rgb16 : ColorKind::Cmyk16;
    for (int i = 0; i < channels; ++i) {
        // Sixteen bits per channel: 0.5 becomes 32768. Channel i fills bytes 2i and 2i + 1 in the
        // machine's byte order, copied because the array is made of bytes.
        const std::uint16_t v = std::uint16_t(std::lround(std::clamp(amounts[i], 0.0, 1.0) * 65535.0));
        std::memcpy(c.channels + 2 * i, &v, 2);
    }
    return c;
}

// The caller must keep start and count within the set, as GetStepValues does; only an empty count
// or missing steps are caught here.
std::vector<double> LinearStepValues(const PatchSetData& data, std::int32_t start, std::int32_t count)
{
    std::vector<double> out;
    const int s = data.steps;
    if (s <= 0 || count <= 0)
        return out;
    // One copy for all rows, so a write during the calculation cannot mix old and new readings.
    const auto lab = data.Readings();
    std::vector<std::vector<double>> rows;
    for (int ch = 0; ch < data.channels; ++ch) {
        std::vector<std::array<double, 3>> row(lab.begin() + std::ptrdiff_t(ch) * s,
                                               lab.begin() + std::ptrdiff_t(ch + 1) * s);
        rows.push_back(CumulativeDeltaE(row));
    }
    // A range may cross channels: with 11 steps, start 9 and count 4 give steps 9 and 10 of
    // channel 0, then steps 0 and 1 of channel 1, where the sum is back at 0.
    for (std::int32_t i = start; i < start + count; ++i)
        out.push_back(rows[std::size_t(i / s)][std::size_t(i % s)]);
    return out;
}

} // namespace cms
