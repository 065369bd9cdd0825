#pragma once
// The measured values of a target read with the strip reader. The whole
// target's values live in one array (both parts of a two-part target, plus
// a spare triple): the document's in-progress buffer, which the page shows
// as it is; the page reads and writes its own part through
// m_measuredValues, which points into it. Strips are numbered from 1 within
// the part and hold L patches each (the last one may be shorter).
//
// The strip reader's listener stores strips on the library's thread and
// the page paints on its own, so every access goes under Lock() (the
// buffer's). Every copy
// stays inside the whole-target array whatever counts the instrument or an
// imported file bring.

#include "patchread/reading/ReadingBuffer.h"

#include <memory>
#include <mutex>
#include <vector>

struct StripTargetLayout
{
    long wholePatches = 0;     // patches of the whole target
    long firstPartPatches = 0; // part 1 of a two-part target (0: read in one part)
    int part = 0;              // 0 the whole target, 1 or 2 the part on this page
    long patchesPerStrip = 0;  // L: the chart's patches per strip of a full page
    long firstPartStrips = 0;  // strips of part 1 (part 2 continues their numbers)
};

class CStripTargetValues
{
public:
    // AllocateValues: every component unread; false (and no arrays) for a
    // layout that does not hold together.
    bool AllocateValues(const StripTargetLayout& layout);
    // The array the values live in (the document's in-progress readings);
    // null: one of its own. Set while nothing reads or stores.
    void UseBuffer(std::shared_ptr<CReadingBuffer> buffer);
    const std::shared_ptr<CReadingBuffer>& Buffer() const { return m_buffer; }
    void FreeValues();
    bool HasValues() const;

    const StripTargetLayout& Layout() const { return m_layout; }
    bool IsTwoPart() const { return m_layout.part != 0; }
    // Patches of the page's part, and where the part starts in the whole target.
    long PatchCount() const { return m_patchCount; }
    long PartOffset() const { return m_partOffset; }
    long PatchesPerStrip() const { return m_layout.patchesPerStrip; }
    long StripCount() const;
    // Patches of strip s of the part: L, fewer for the last strip, 0 for a
    // number outside the part.
    long GetStripPatchCount(long strip) const;
    // The first patch of strip s within the part.
    long FirstPatchOfStrip(long strip) const { return (strip - 1) * m_layout.patchesPerStrip; }

    std::mutex& Lock() const { return m_buffer->Lock(); }
    // Under Lock(): the part's values (m_patchCount triples) and the whole target's.
    double* MeasuredValues() { return m_measuredValues; }
    const double* WholeTargetValues() const { return m_buffer->Values(); }
    long WholeTargetCount() const { return m_layout.wholePatches; }

    // The listener's store step for count triples at a patch of the part:
    // nothing is stored (false) unless they all fit inside the part.
    bool StoreStrip(long firstPatch, const double* lab, long count);

    // The transfer sets where the next stored strip goes.
    void SetCurrentPatch(long patch);
    long CurrentPatch() const;
    int LastValidPatch() const;
    int LastFullTargetValidPatch() const;
    bool AllPatchesRead() const;
    // Swaps the values-changed mark; the old value.
    int SetValuesChanged(int value);
    // The mark as it is: values were stored that the page has not taken in.
    bool HasUnseenValues() const { return Read(m_valuesChanged) != 0; }

    // The next unread patch of the part or -1; sets the all-read mark when
    // none is left.
    long FindNextUnreadPatch();

    // Import and Average: values (n triples) that belong to the other part
    // of a two-part target go into the whole-target array; values keeps the
    // page's share, at most the part's count.
    void DistributeImportedValues(std::vector<double>* values);
    // m_lastFullTargetValidPatch = max(itself, count - 1), within the target.
    void UpdateLastFullVaildPatch(long count);
    // Entering the page: the document's values (total triples) into the
    // whole-target array, the part's progress from them.
    void GetPreExistingAcquiredData(const double* values, long total);
    // Leaving the page: the values that go back to the document, the first
    // AcquiredCount triples of the whole-target array.
    std::vector<double> SetAcquiredData() const;
    long AcquiredCount() const;

    // The page's own changes of its part (Import, Average, Reset): count
    // triples and the progress the page worked out from them.
    void StorePartValues(const double* values, long count, int lastValidPatch, bool allRead);
    // The page's progress marks after it changed its part's values in place.
    void SetPartProgress(int lastValidPatch, bool allRead);
    // Reset: how far the whole-target array holds values worth keeping.
    void SetLastFullTargetValidPatch(int last);
    // Copies of the part's and the whole target's values (takes the lock).
    void CopyValues(std::vector<double>* part, std::vector<double>* whole) const;

private:
    template <typename T>
    T Read(const T& field) const
    {
        std::lock_guard<std::mutex> guard(Lock());
        return field;
    }
    void ClearLocked();
    long AcquiredCountLocked() const;
    long FindNextUnreadPatchLocked();
    void UpdateLastFullLocked(long count);

    // The whole target's values (m_wholeTargetValues of the page).
    std::shared_ptr<CReadingBuffer> m_buffer = std::make_shared<CReadingBuffer>();
    StripTargetLayout m_layout;
    double* m_measuredValues = nullptr;
    long m_patchCount = 0;
    long m_partOffset = 0;
    long m_currentPatch = 0;
    int m_lastValidPatch = -1;
    int m_lastFullTargetValidPatch = -1;
    bool m_allPatchesRead = false;
    int m_valuesChanged = 0;
};
