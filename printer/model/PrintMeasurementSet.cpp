#include "printer/model/PrintMeasurementSet.h"

#include <algorithm>
#include <atomic>
#include <cstring>

CPrintMeasurementSet::CPrintMeasurementSet(const CPrintMeasurementSet& other)
    : m_sets{other.m_sets[0], other.m_sets[1]}
{
}

CPrintMeasurementSet& CPrintMeasurementSet::operator=(const CPrintMeasurementSet& other)
{
    m_sets[0] = other.m_sets[0];
    m_sets[1] = other.m_sets[1];
    return *this;
}

bool CPrintMeasurementSet::Store(Kind kind, const double* lab, int count)
{
    Set& set = Entry(kind);
    if (!lab || count < 1)
        count = 0;
    const std::size_t n = static_cast<std::size_t>(count) * 3;
    const bool same = !set.lab.empty() && count > 0 && set.lab.size() == n &&
                      std::memcmp(lab, set.lab.data(), n * sizeof(double)) == 0;
    if (same)
        return true;
    set.lab.assign(lab, lab + n);
    set.handedOver = false;
    return false;
}

void CPrintMeasurementSet::MarkHandedOver(Kind kind, std::uint64_t targetGeneration)
{
    Set& set = Entry(kind);
    set.handedOver = true;
    set.generation = targetGeneration;
}

bool CPrintMeasurementSet::IsHandedOver(Kind kind, std::uint64_t targetGeneration) const
{
    const Set& set = Entry(kind);
    return set.handedOver && set.generation == targetGeneration && targetGeneration != 0;
}

std::uint64_t CPrintMeasurementSet::NextTargetGeneration()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}
