#pragma once
// Progress, cancellation and worker threads of a long build. The calling
// thread reports progress (never falling, each value once) and watches the
// cancel token at least every 50 ms while worker threads do the items of a
// ParallelFor; items write only their own results, so what a build makes
// does not depend on the number of threads.

#include "engine/CmsInterfaces.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace cms {

class BuildMonitor
{
public:
    BuildMonitor(std::shared_ptr<ICmsProgressSink> sink, CmsCancelToken cancel)
        : m_sink(std::move(sink)), m_cancel(std::move(cancel))
    {
    }

    // Reports percent when it is above the last report.
    void Report(int percent);
    void Text(const std::u16string& text);
    bool Cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
    int LastReported() const { return m_last; }

    // Runs body(i) for i in [0, count) on the build threads, reporting
    // progress from 'from' to 'to' percent. False when cancelled (items
    // already started finish; the rest are skipped).
    bool ParallelFor(std::size_t count, const std::function<void(std::size_t)>& body, int from, int to);

private:
    std::shared_ptr<ICmsProgressSink> m_sink;
    CmsCancelToken m_cancel;
    int m_last = -1;
};

// Threads a build uses: all cores unless set (tests compare one thread with
// all). 0 restores the default.
void SetBuildThreads(int threads);
int BuildThreads();

} // namespace cms
