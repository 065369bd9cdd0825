/*
 * Keeps the measured triples of a strip target in one shared array and tracks how far reading has
 * got. AllocateValues must succeed before values can be stored: it sizes the array for the whole
 * target and points m_measuredValues at the page's part. Stored strips then move the part's
 * progress mark, while imports and document data also move the whole-target mark; the two together
 * decide how many triples go back to the document. Methods ending in Locked expect the caller to
 * hold the buffer's lock, and the others that change values or progress take it themselves.
 */
#include "patchread/strip/StripTargetValues.h"

#include "patchread/format/PatchData.h"

#include <algorithm>
#include <cstring>

namespace {

// Far beyond any printed target; keeps the arithmetic below in range.
constexpr long kMaxTargetPatches = 1000000;

} // namespace

void CStripTargetValues::ClearLocked()
{
    // m_measuredValues points into this buffer, so it has to be reset in the same locked step as
    // the release.
    m_buffer->FreeLocked();
    m_measuredValues = nullptr;
    m_patchCount = m_partOffset = m_currentPatch = 0;
    m_lastValidPatch = m_lastFullTargetValidPatch = -1;
    m_allPatchesRead = false;
}

void CStripTargetValues::UseBuffer(std::shared_ptr<CReadingBuffer> buffer)
{
    m_buffer = buffer ? std::move(buffer) : std::make_shared<CReadingBuffer>();
    m_measuredValues = nullptr;
}

bool CStripTargetValues::AllocateValues(const StripTargetLayout& layout)
{
    std::lock_guard<std::mutex> guard(Lock());
    ClearLocked();
    m_layout = StripTargetLayout{};
    // The upper bound also keeps every patch index small enough for the int progress marks.
    const bool sized = layout.wholePatches >= 1 && layout.wholePatches <= kMaxTargetPatches &&
                       layout.patchesPerStrip >= 1 && layout.patchesPerStrip <= kMaxTargetPatches;
    // A two-part target needs patches in both parts: with 100 in all, firstPartPatches may be 1 to
    // 99.
    const bool parted = layout.part == 0 ||
                        ((layout.part == 1 || layout.part == 2) && layout.firstPartPatches >= 1 &&
                         layout.firstPartPatches < layout.wholePatches);
    if (!sized || !parted)
        return false;
    m_layout = layout;
    if (layout.part == 0)
        m_layout.firstPartPatches = 0;
    // For 100 patches with 60 in part 1, a part 2 page gets a count of 40 and an offset of 60, so
    // its values start 180 doubles into the array.
    m_patchCount = layout.part == 0   ? layout.wholePatches
                   : layout.part == 1 ? layout.firstPartPatches
                                      : layout.wholePatches - layout.firstPartPatches;
    m_partOffset = layout.part == 2 ? layout.firstPartPatches : 0;
    // One spare triple behind the target.
    if (!m_buffer->AllocateLocked(layout.wholePatches + 1)) {
        ClearLocked();
        m_layout = StripTargetLayout{};
        return false;
    }
    double* whole = m_buffer->Values();
    // The bound is inclusive so that the spare triple is marked unread too.
    for (long i = 0; i <= layout.wholePatches; ++i)
        patchread::SetUnread(whole + i * 3);
    m_measuredValues = whole + m_partOffset * 3;
    return true;
}

void CStripTargetValues::FreeValues()
{
    std::lock_guard<std::mutex> guard(Lock());
    ClearLocked();
}

bool CStripTargetValues::HasValues() const
{
    return Read(m_measuredValues) != nullptr;
}

long CStripTargetValues::StripCount() const
{
    const long l = m_layout.patchesPerStrip;
    // Rounds up so a short last strip counts: 50 patches at 21 per strip give (50 + 20) / 21 = 3.
    return l > 0 ? (m_patchCount + l - 1) / l : 0;
}

long CStripTargetValues::GetStripPatchCount(long strip) const
{
    if (strip < 1 || strip > StripCount())
        return 0;
    const long l = m_layout.patchesPerStrip;
    // Only the last strip can run past the part. With 50 patches at 21 per strip, strip 3 would
    // end at 63, so it holds 50 - 42 = 8.
    return l * strip > m_patchCount ? m_patchCount - l * (strip - 1) : l;
}

bool CStripTargetValues::StoreStrip(long firstPatch, const double* lab, long count)
{
    std::lock_guard<std::mutex> guard(Lock());
    // Comparing count with the room left, rather than adding it to firstPatch, avoids overflow for
    // a huge count. The earlier tests ensure that the room is at least 1.
    if (!m_measuredValues || !lab || firstPatch < 0 || count < 1 || firstPatch >= m_patchCount ||
        count > m_patchCount - firstPatch)
        return false;
    std::memcpy(m_measuredValues + firstPatch * 3, lab, static_cast<std::size_t>(count) * 3 * sizeof(double));
    m_currentPatch = firstPatch + count;
    m_valuesChanged = 1;
    // Storing an earlier strip again never lowers the mark.
    m_lastValidPatch = std::max(m_lastValidPatch, static_cast<int>(m_currentPatch - 1));
    // Called for its side effect: it sets the all-read mark once no gap is left. It works from
    // m_lastValidPatch, so the wrap of m_currentPatch below doesn't affect it.
    FindNextUnreadPatchLocked();
    if (m_currentPatch == m_patchCount)
        m_currentPatch = 0;
    return true;
}

void CStripTargetValues::SetCurrentPatch(long patch)
{
    std::lock_guard<std::mutex> guard(Lock());
    // The inner max keeps the upper bound from falling below the lower one when the part has no
    // patches, which std::clamp requires.
    m_currentPatch = std::clamp(patch, 0L, std::max(0L, m_patchCount - 1));
}

long CStripTargetValues::CurrentPatch() const
{
    return Read(m_currentPatch);
}

int CStripTargetValues::LastValidPatch() const
{
    return Read(m_lastValidPatch);
}

int CStripTargetValues::LastFullTargetValidPatch() const
{
    return Read(m_lastFullTargetValidPatch);
}

bool CStripTargetValues::AllPatchesRead() const
{
    return Read(m_allPatchesRead);
}

int CStripTargetValues::SetValuesChanged(int value)
{
    std::lock_guard<std::mutex> guard(Lock());
    // After the swap the parameter holds the old mark, so reading and replacing it happen under
    // one lock and no store can slip in between.
    std::swap(m_valuesChanged, value);
    return value;
}

long CStripTargetValues::FindNextUnreadPatch()
{
    std::lock_guard<std::mutex> guard(Lock());
    return FindNextUnreadPatchLocked();
}

// Continues after the last valid patch first and looks for gaps only once that mark has reached
// the end. If strip 3 of a 50-patch part (patches 42 to 49) is stored first, the mark is 49, the
// scan starts from the beginning and returns 0.
long CStripTargetValues::FindNextUnreadPatchLocked()
{
    if (!m_measuredValues || m_allPatchesRead)
        return -1;
    if (m_lastValidPatch < m_patchCount - 1)
        return m_lastValidPatch + 1;
    for (long i = 0; i < m_patchCount; ++i)
        if (!patchread::IsReadTriple(m_measuredValues + i * 3))
            return i;
    m_allPatchesRead = true;
    return -1;
}

void CStripTargetValues::UpdateLastFullLocked(long count)
{
    // Turns a count into a last index, cut to the target: a count of 120 for 100 patches gives 99.
    // The max below means progress can only grow here.
    const long last = std::min(count, m_layout.wholePatches) - 1;
    m_lastFullTargetValidPatch = static_cast<int>(std::max<long>(m_lastFullTargetValidPatch, last));
}

void CStripTargetValues::UpdateLastFullVaildPatch(long count)
{
    std::lock_guard<std::mutex> guard(Lock());
    UpdateLastFullLocked(count);
}

void CStripTargetValues::DistributeImportedValues(std::vector<double>* values)
{
    if (!values)
        return;
    std::lock_guard<std::mutex> guard(Lock());
    // Counts whole triples only, so 7 doubles give 2 and the leftover is dropped. The cap is
    // applied before narrowing to long.
    const long n = static_cast<long>(std::min<std::size_t>(values->size() / 3, static_cast<std::size_t>(kMaxTargetPatches)));
    values->resize(static_cast<std::size_t>(n) * 3);
    if (!m_buffer->Values()) {
        values->clear();
        return;
    }
    const long whole = m_layout.wholePatches;
    const long p1 = m_layout.firstPartPatches;
    double* target = m_buffer->Values();
    // With 60 patches in part 1, 100 in all and 120 imported, triples 60 to 99 go into the array,
    // the last 20 are dropped and values keeps the first 60.
    if (m_layout.part == 1 && n > p1) {
        // Part 2's share of the file, as far as the target reaches.
        const long end = std::min(n, whole);
        std::copy(values->begin() + p1 * 3, values->begin() + end * 3, target + p1 * 3);
        values->resize(static_cast<std::size_t>(p1) * 3);
    } else if (m_layout.part == 2) {
        // Part 1's share comes first in the import. When the import ends inside part 1, nothing is
        // left for this page and values is emptied.
        const long first = std::min(n, p1);
        std::copy(values->begin(), values->begin() + first * 3, target);
        if (n > p1)
            values->erase(values->begin(), values->begin() + p1 * 3);
        else
            values->clear();
    }
    // The page's share never runs past its part.
    if (static_cast<long>(values->size() / 3) > m_patchCount)
        values->resize(static_cast<std::size_t>(m_patchCount) * 3);
    // Uses the imported count from before the trimming, because this mark covers both parts.
    UpdateLastFullLocked(n);
}

void CStripTargetValues::GetPreExistingAcquiredData(const double* values, long total)
{
    std::lock_guard<std::mutex> guard(Lock());
    if (values && total > 0 && m_measuredValues) {
        // The document may hold more than this target has room for.
        total = std::min(total, m_layout.wholePatches);
        std::copy(values, values + total * 3, m_buffer->Values());
        const long p1 = m_layout.firstPartPatches;
        // Counts the incoming triples that fall in this page's part: with 60 patches in part 1 and
        // 75 triples, a part 1 page gets 60 and a part 2 page 15.
        long count = m_layout.part == 1 ? std::min(p1, total) : m_layout.part == 2 ? std::max(total - p1, 0L) : total;
        count = std::min(count, m_patchCount);
        m_lastValidPatch = -1;
        // Searches backwards for the last patch that was really read, since the document's data
        // may end in unread triples. Gaps before it are left for the unread search.
        for (long i = count - 1; i >= 0; --i)
            if (patchread::IsReadTriple(m_measuredValues + i * 3)) {
                m_lastValidPatch = static_cast<int>(i);
                break;
            }
        m_lastFullTargetValidPatch = static_cast<int>(total - 1);
        FindNextUnreadPatchLocked();
    }
    // Set even when nothing was copied, so the page takes in its state on entry either way.
    m_valuesChanged = 1;
}

std::vector<double> CStripTargetValues::SetAcquiredData() const
{
    std::lock_guard<std::mutex> guard(Lock());
    const long count = AcquiredCountLocked();
    const double* values = m_buffer->Values();
    if (count <= 0 || !values)
        return {};
    // Copies from the start of the whole target, so a part 2 page hands back part 1's triples as
    // well.
    return std::vector<double>(values, values + count * 3);
}

long CStripTargetValues::AcquiredCount() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return m_buffer->Values() ? std::max(AcquiredCountLocked(), 0L) : 0;
}

// Both marks are last indexes, with -1 for none, so adding 1 gives counts. On part 2 the page's
// own progress is shifted by part 1: with 60 patches there and a last valid patch of 9, the count
// is at least 70.
long CStripTargetValues::AcquiredCountLocked() const
{
    const long whole = m_lastFullTargetValidPatch + 1;
    const long part = m_lastValidPatch + 1;
    long count = part;
    if (m_layout.part == 1)
        count = std::max(whole, part);
    else if (m_layout.part == 2)
        count = std::max(whole, m_layout.firstPartPatches + part);
    // Never more than the target holds.
    return std::min(count, m_layout.wholePatches);
}

void CStripTargetValues::StorePartValues(const double* values, long count, int lastValidPatch, bool allRead)
{
    std::lock_guard<std::mutex> guard(Lock());
    if (!m_measuredValues || !values)
        return;
    // A negative count becomes 0: no values are copied, but the progress marks below are still
    // set.
    count = std::clamp(count, 0L, m_patchCount);
    std::copy(values, values + count * 3, m_measuredValues);
    // For a part without patches both bounds are -1, so the clamp stays valid.
    m_lastValidPatch = static_cast<int>(std::clamp<long>(lastValidPatch, -1, m_patchCount - 1));
    m_allPatchesRead = allRead;
    m_valuesChanged = 1;
}

void CStripTargetValues::SetPartProgress(int lastValidPatch, bool allRead)
{
    std::lock_guard<std::mutex> guard(Lock());
    m_lastValidPatch = static_cast<int>(std::clamp<long>(lastValidPatch, -1, m_patchCount - 1));
    m_allPatchesRead = allRead;
    m_valuesChanged = 1;
}

void CStripTargetValues::SetLastFullTargetValidPatch(int last)
{
    std::lock_guard<std::mutex> guard(Lock());
    m_lastFullTargetValidPatch = static_cast<int>(std::clamp<long>(last, -1, m_layout.wholePatches - 1));
}

void CStripTargetValues::CopyValues(std::vector<double>* part, std::vector<double>* whole) const
{
    std::lock_guard<std::mutex> guard(Lock());
    if (part) {
        part->clear();
        if (m_measuredValues)
            part->assign(m_measuredValues, m_measuredValues + m_patchCount * 3);
    }
    if (whole) {
        const double* values = m_buffer->Values();
        // Without an array both ends of the range are null, which leaves the output vector empty.
        whole->assign(values, values ? values + m_buffer->CountLocked() * 3 : values);
    }
}
