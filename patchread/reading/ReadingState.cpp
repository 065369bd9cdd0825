/*
 * Passes requests from the page to the measuring thread and readings back the other way. A request
 * is written under its lock, its event is set and Signal wakes the thread, which moves the choice
 * into m_currentPatch with TakeRequestedPatch. Readings enter the shared buffer through
 * StoreReading, and the values-changed flag tells the page to look again. AllocateValues has to
 * run before the first reading, because m_patchCount starts at 0 and StoreReading drops whatever
 * lies outside it. The chart queries turn a patch index into a page and row and choose the reading
 * order.
 */
#include "patchread/reading/ReadingState.h"

#include <algorithm>
#include <cmath>

namespace {

// A component counts as read when it lies in -128..128.
bool IsRead(double v)
{
    // The unread marker -10000 fails the range test, so unread components need no test of their
    // own. L is held to the same range as a and b.
    return std::isfinite(v) && v >= -128.0 && v <= 128.0;
}

constexpr std::chrono::milliseconds kRequestLockWait{1000};
// Longest slice of a wait for a change: changes made without Signal (the
// progress window's Cancel sets the stop event directly) are seen this late.
constexpr std::chrono::milliseconds kStateWaitSlice{100};

} // namespace

CReadingState::CReadingState() = default;
CReadingState::~CReadingState() = default;

void CReadingState::UseBuffer(std::shared_ptr<CReadingBuffer> buffer)
{
    // m_buffer is never left null, which lets the other methods use it without a check.
    m_buffer = buffer ? std::move(buffer) : std::make_shared<CReadingBuffer>();
}

void CReadingState::AllocateValues(int count)
{
    count = std::max(count, 0);
    // After a failed allocation m_patchCount must be 0 as well, so that it agrees with the empty
    // buffer.
    if (!m_buffer->Allocate(count))
        count = 0;
    m_patchCount = count;
    m_allPatchesRead = 0;
    m_lastValidPatch = -1;
}

void CReadingState::SetSettings(const ReadingSettings& settings)
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_settings = settings;
}

ReadingSettings CReadingState::GetSettings() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings;
}

void CReadingState::SetReadingModeForDevice(int deviceId, int patchWaitMs)
{
    // All three modes are cleared first, so nothing stays behind from the previous instrument; an
    // id not listed below reads single patches without a wait.
    m_patchWaitMs = 0;
    m_readStrips = 0;
    m_tableOrder = 0;
    switch (deviceId) {
    case kInstrumentMarvotabTransmissive:
        m_tableOrder = 1;
        m_patchWaitMs = std::max(patchWaitMs, 0);
        break;
    case kInstrumentStrell: case kInstrumentStrellTransmissive: case kInstrumentPimbar:
    case kInstrumentCamvessaStrips: case kInstrumentIrisetStrips: case kInstrumentIrisetUvStrips:
    case kInstrumentKelvaneSmall: case kInstrumentKelvaneLarge:
    case kInstrumentOrmidelSmall: case kInstrumentOrmidelLarge:
        m_readStrips = 1;
        break;
    default:
        break;
    }
}

// ---- requests -------------------------------------------------------------------

void CReadingState::SetHold(bool hold)
{
    if (hold)
        m_hHoldEvent.Set();
    else
        m_hHoldEvent.Reset();
    Signal();
}

int CReadingState::RequestPatch(int patch)
{
    if (patch < 0 || patch >= m_patchCount)
        return 0;
    if (!m_threadRunning.load()) {
        // Without a thread there is nobody to take a request, so the position is changed directly
        // and no event is set.
        if (patch == m_currentPatch.load())
            return 0;
        m_currentPatch = patch;
        return 1;
    }
    int result = 0;
    {
        std::unique_lock<std::timed_mutex> guard(m_hMutex, std::defer_lock);
        if (!LockRequests(guard))
            return 0;
        if (patch != m_currentPatch.load()) {
            // The patch is written before the event is set, and both under the request lock, so
            // the thread never takes an event with an older patch number.
            m_requestedPatch = patch;
            m_framedRequest = patch;
            m_hRequestEvent.Set();
            m_requestPending = 1;
            result = 1;
        } else {
            // Choosing the current patch withdraws an earlier choice: with patch 5 current, asking
            // for 9 and then 5 leaves no request and returns 0.
            m_requestPending = 0;
            m_framedRequest = -1;
            m_hRequestEvent.Reset();
        }
    }
    // Signalled only after the request lock is released, so the woken thread does not run straight
    // into it.
    Signal();
    return result;
}

int CReadingState::FramedPatch() const
{
    const int requested = m_framedRequest.load();
    return requested >= 0 ? requested : m_currentPatch.load();
}

bool CReadingState::LockRequests(std::unique_lock<std::timed_mutex>& guard)
{
    // A deadline on the system clock: the steady-clock wait of try_lock_for
    // (pthread_mutex_clocklock) is one ThreadSanitizer cannot see, and it
    // then takes every unlock of the request lock for a fault.
    return guard.try_lock_until(std::chrono::system_clock::now() + kRequestLockWait);
}

void CReadingState::Signal()
{
    {
        // The count changes under the lock that WaitSignal holds while it tests its condition, so
        // a change signalled between that test and the wait is not lost.
        std::lock_guard<std::mutex> guard(m_signalLock);
        ++m_signalCount;
    }
    m_signal.notify_all();
}

// ---- the thread's side ------------------------------------------------------------

int CReadingState::IsStopRequested() const
{
    return m_hStopEvent.IsSet() && m_stopFlag.load() != 0 ? 1 : 0;
}

int CReadingState::WaitWhileHeld()
{
    if (IsStopRequested())
        return 1;
    if (!IsHeld())
        return 0;
    for (;;) {
        WaitSignal([this] { return !IsHeld() || IsStopRequested() || IsPaused(); }, kStateWaitSlice);
        // Stop is tested before pause, so it wins when both are set. A return of 0 on a pause can
        // leave the hold still in force.
        if (IsStopRequested())
            return 1;
        if (IsPaused())
            return 0;
        if (!IsHeld())
            return IsStopRequested();
    }
}

int CReadingState::TakeRequestedPatch()
{
    // A first look without the lock keeps the usual case, no request, from waiting on the page.
    if (!m_hRequestEvent.IsSet())
        return 0;
    std::unique_lock<std::timed_mutex> guard(m_hMutex, std::defer_lock);
    if (!LockRequests(guard))
        return 0;
    if (!m_hRequestEvent.IsSet())
        return 0; // cancelled while we waited for the lock
    // The current patch is set before the framed request is cleared. FramedPatch reads both
    // without the lock and would otherwise fall back to the old patch for a moment.
    m_currentPatch = m_requestedPatch;
    m_requestPending = 0;
    m_framedRequest = -1;
    m_hRequestEvent.Reset();
    return 1;
}

int CReadingState::SetValuesChanged(int value)
{
    // One atomic exchange reads and replaces the flag, so a reading stored between a separate read
    // and clear cannot go unnoticed.
    return m_valuesChanged.exchange(value);
}

bool CReadingState::WaitSignal(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard(m_signalLock);
    // The condition runs with m_signalLock held, so it must not call Signal. It is tested before
    // the deadline, so it gets one look even with a zero timeout.
    while (!pred()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // A timeout of 250 ms is waited as at most 100, 100 and 50 ms unless a signal comes
        // sooner.
        const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kStateWaitSlice);
        const unsigned long seen = m_signalCount;
        m_signal.wait_for(guard, slice, [&] { return m_signalCount != seen; });
    }
    return true;
}

// ---- values -------------------------------------------------------------------------

void CReadingState::StoreReading(int patch, const double lab[3], bool advanceLastValid)
{
    if (patch < 0 || patch >= m_patchCount || !m_buffer->Store(patch, lab))
        return;
    if (advanceLastValid) {
        int last = m_lastValidPatch.load();
        // A failed exchange reloads last, so the loop ends once another thread has stored a higher
        // patch. The value only rises here: patch 5 leaves a 7 alone.
        while (patch > last && !m_lastValidPatch.compare_exchange_weak(last, patch)) {
        }
    }
    // Raised after the triple is stored, so whoever sees the flag also finds the reading.
    SetValuesChanged(1);
}

bool CReadingState::GetReading(int patch, double lab[3]) const
{
    return m_buffer->Get(patch, lab);
}

bool CReadingState::IsPatchRead(int patch) const
{
    double lab[3];
    return GetReading(patch, lab) && IsRead(lab[0]) && IsRead(lab[1]) && IsRead(lab[2]);
}

std::vector<double> CReadingState::CopyValues() const
{
    // Count and Copy lock separately; if the buffer shrinks in between, Copy clamps to what is
    // left.
    return m_buffer->Copy(0, m_buffer->Count());
}

int CReadingState::FindNextUnreadPatch()
{
    {
        std::lock_guard<std::mutex> guard(m_buffer->Lock());
        const double* values = m_buffer->Values();
        if (!values || m_allPatchesRead.load())
            return -1;
        const int count = std::min<int>(m_patchCount, static_cast<int>(m_buffer->CountLocked()));
        const int last = m_lastValidPatch.load();
        // Reading goes on in sequence before gaps are looked for. With 10 patches and last 3 the
        // answer is 4, even if patch 1 was skipped; patch 1 is found only once last has reached 9.
        if (last < count - 1)
            return last + 1;
        for (int i = 0; i < count; ++i) {
            const double* t = values + static_cast<std::size_t>(i) * 3;
            if (!IsRead(t[0]) || !IsRead(t[1]) || !IsRead(t[2]))
                return i;
        }
    }
    m_allPatchesRead = 1;
    // The page may have taken the last reading before this flag was set:
    // it looks again, or it would never learn that everything is read.
    SetValuesChanged(1);
    return -1;
}

bool CReadingState::SetMeasuredValues(const double* values, int count, int clearRest, int* clearFirst,
                                      int* clearCount)
{
    if (clearFirst)
        *clearFirst = 0;
    if (clearCount)
        *clearCount = 0;
    if (m_threadRunning.load() && !IsPaused())
        return false;
    const int n = std::clamp(count, 0, m_patchCount);
    const bool haveArray = m_buffer->Count() > 0;
    // Without a buffer there is nowhere to copy to, and the position stays as it was.
    if (!haveArray && values && n > 0)
        return true;
    if (haveArray) {
        std::lock_guard<std::mutex> guard(m_buffer->Lock());
        double* measured = m_buffer->Values();
        const int total = static_cast<int>(m_buffer->CountLocked());
        const int room = std::min<int>(n, total);
        if (values)
            std::copy(values, values + static_cast<std::size_t>(room) * 3, measured);
        m_lastValidPatch = std::max(m_lastValidPatch.load(), n - 1);
        if (clearRest && n < m_patchCount) {
            const int old = m_lastValidPatch.load();
            // With 100 patches, last 39 and n 20, last drops to 19 and the grid rows to blank are
            // 20 onwards, 39 - 19 = 20 of them.
            m_lastValidPatch = n - 1;
            if (n - 1 < old) {
                if (clearFirst)
                    *clearFirst = n;
                if (clearCount)
                    *clearCount = old - (n - 1);
            }
            std::fill(measured + static_cast<std::ptrdiff_t>(room) * 3, measured + static_cast<std::ptrdiff_t>(total) * 3,
                      kUnread);
        }
    }
    // The flag has to be lowered first, since FindNextUnreadPatch returns at once while it is set.
    // That call is made for its side effect: it raises the flag again when the copied values leave
    // no gap. The buffer lock is already released, as the call takes it itself.
    m_allPatchesRead = 0;
    FindNextUnreadPatch();
    // A paused thread finds this request when it goes on. When n equals m_patchCount, RequestPatch
    // refuses it and the current patch returns to 0.
    RequestPatch(n);
    m_currentPatch = n >= m_patchCount ? 0 : n;
    SetValuesChanged(1);
    return true;
}

// ---- chart queries -----------------------------------------------------------------

int CReadingState::FirstPatchOfPage(int page) const
{
    if (!m_pChart)
        return 0;
    const int pages = m_pChart->GetPageCount();
    page = std::clamp(page, 1, std::max(pages, 1));
    long first = 0;
    // Pages are 1-based here but 0-based in the chart. With pages of 40, 40 and 20 patches, page 3
    // starts at patch 80.
    for (int p = 0; p < page - 1 && p < pages; ++p)
        first += std::max(m_pChart->GetPatchesOfPage(p, 0), 0);
    return static_cast<int>(first);
}

int CReadingState::PatchesPerRow(int page) const
{
    if (!m_pChart)
        return 1;
    // The floor of 1 matters to NextPatchIndex, which divides by this value.
    return std::max(m_pChart->GetPatchesPerRow(page - 1), 1);
}

void CReadingState::LocatePatch(int* patch, int* page, int* pageChanged, int* row, int* rowChanged) const
{
    int p = *patch;
    if (p < 0 || p >= m_patchCount)
        p = 0;
    *patch = p;
    int pg = 1, r = 0;
    if (m_pChart) {
        const int pages = m_pChart->GetPageCount();
        pg = m_pChart->GetPageOfPatch(p) + 1;
        if (pg < 1 || pg > pages)
            pg = 1;
        const int rows = m_pChart->GetRowsOfPage(pg - 1);
        const int perRow = m_pChart->GetPatchesPerRow(pg - 1);
        // For offset 25, ten patches per row give row 2, while a scanner page with 8 rows gives
        // column 3.
        const int offset = p - FirstPatchOfPage(pg);
        if (IsAutoScanner()) {
            // It reads by columns: the n-th value runs down a column.
            r = rows > 0 ? offset / rows : 0;
            if (r < 0 || r >= perRow)
                r = 0;
        } else {
            r = perRow > 0 ? offset / perRow : 0;
            if (r < 0 || r >= rows)
                r = 0;
        }
    }
    int changedRow = r != *row ? 1 : 0;
    *row = r;
    const int changedPage = pg != *page ? 1 : 0;
    *page = pg;
    // Row 0 of another page is a different row although its number is the same.
    if (changedPage)
        changedRow = 1;
    if (pageChanged)
        *pageChanged = changedPage;
    if (rowChanged)
        *rowChanged = changedRow;
}

int CReadingState::NextPatchIndex(int patch) const
{
    if (!m_tableOrder.load() || !m_pChart)
        return patch + 1;
    int p = patch, page = -1, row = -1;
    LocatePatch(&p, &page, nullptr, &row, nullptr);
    const int perRow = PatchesPerRow(page);
    if (row % 2 == 0) {
        int next = patch + 1;
        if (next < 0 || next >= m_patchCount)
            return next;
        // With three full rows of 10, patch 9 leads to 19, the odd row runs back to 10, and 10
        // leads to 20. With only 15 patches in two rows, 9 leads to 14.
        if (next % perRow == 0 && row + 1 < m_pChart->GetRowsOfPage(page - 1)) {
            // The odd row is read from its last patch backwards; a short last
            // row ends at the target's last patch.
            next = std::min(next + perRow - 1, m_patchCount - 1);
        }
        return next;
    }
    // This can step well past the end: with 15 patches in rows of 10, patch 10 gives 20. Callers
    // must treat any result of m_patchCount or more as the end.
    if (patch % perRow == 0)
        return patch + perRow;
    return patch - 1;
}

long CReadingState::PatchToChartIndex(long index) const
{
    if (index < 0 || !IsAutoScanner())
        return index;
    if (!m_pChart)
        return -1;
    const int page = m_pChart->GetPageOfPatch(index);
    if (page < 0)
        return -1;
    const long offset = index - FirstPatchOfPage(page + 1);
    const int rows = m_pChart->GetRowsOfPage(-1);
    if (rows <= 0 || offset < 0)
        return -1;
    // With 8 rows, offset 25 is column 3, row 1.
    return m_pChart->GetChartPatch(page, static_cast<int>(offset / rows), static_cast<int>(offset % rows));
}
