/*
 * Keeps a sum and a count per patch and divides only in Result, so more files can be added after a
 * mean was taken.
 */
#include "patchread/format/PatchAverage.h"

#include "patchread/format/PatchData.h"

#include <algorithm>

namespace patchread {

void CPatchAverager::Add(const double* values, int count)
{
    count = std::max(count, 0);
    // The first call fixes the size even when its values are null, and still counts as a file.
    if (m_files == 0) {
        m_sums.assign(3 * static_cast<std::size_t>(count), 0.0);
        m_counts.assign(static_cast<std::size_t>(count), 0);
    }
    ++m_files;
    if (!values)
        return;
    const int n = std::min(count, GetPatchCount());
    for (int p = 0; p < n; ++p) {
        const double* lab = values + 3 * static_cast<std::size_t>(p);
        if (!IsReadTriple(lab))
            continue;
        for (int i = 0; i < 3; ++i)
            m_sums[3 * static_cast<std::size_t>(p) + static_cast<std::size_t>(i)] += lab[i];
        ++m_counts[static_cast<std::size_t>(p)];
    }
}

std::vector<double> CPatchAverager::Result() const
{
    std::vector<double> result(m_sums.size());
    for (std::size_t p = 0; p < m_counts.size(); ++p) {
        double* lab = result.data() + 3 * p;
        // Avoids dividing by zero. With L readings of 50, 54 and one unread, the mean is 104 / 2 =
        // 52.
        if (m_counts[p] == 0) {
            SetUnread(lab);
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i)
            lab[i] = m_sums[3 * p + i] / m_counts[p];
    }
    return result;
}

} // namespace patchread
