#pragma once
// Patch-by-patch mean of several readings of one target. The first file sets
// the patch count; each patch is the mean over the files that read it, so
// unread entries and shorter files do not pull it down, and a patch that no
// file read stays unread.

#include <vector>

namespace patchread {

class CPatchAverager
{
public:
    // count triples; values beyond the first file's count are passed over.
    void Add(const double* values, int count);
    int GetFileCount() const { return m_files; }
    int GetPatchCount() const { return static_cast<int>(m_counts.size()); }
    // One triple per patch; empty before the first file.
    std::vector<double> Result() const;

private:
    std::vector<double> m_sums;
    std::vector<int> m_counts;
    int m_files = 0;
};

} // namespace patchread
