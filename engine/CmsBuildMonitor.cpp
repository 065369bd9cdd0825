/*
 * Hands numbered items to worker threads while the calling thread reports progress and polls for
 * cancellation. ParallelFor shares two counters with its workers, one giving out indexes and one
 * counting finished items, and maps the second onto a percent range through Report. Report drops
 * values that do not rise, so consecutive ParallelFor calls need ascending ranges to show
 * progress.
 */
#include "engine/CmsBuildMonitor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace cms {

namespace {

std::atomic<int> g_threads{0};

} // namespace

void SetBuildThreads(int threads) { g_threads.store(std::max(threads, 0)); }

int BuildThreads()
{
    const int set = g_threads.load();
    if (set > 0)
        return set;
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw, 1u, 64u));
}

void BuildMonitor::Report(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent <= m_last)
        return;
    m_last = percent;
    if (m_sink)
        m_sink->OnProgress(percent);
}

void BuildMonitor::Text(const std::u16string& text)
{
    if (m_sink)
        m_sink->OnText(text);
}

bool BuildMonitor::ParallelFor(std::size_t count, const std::function<void(std::size_t)>& body, int from, int to)
{
    if (count == 0) {
        Report(to);
        return !Cancelled();
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;
    const int threads = int(std::min<std::size_t>(std::size_t(BuildThreads()), count));
    const auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                break;
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                break;
            body(i);
            // The last finisher takes the mutex before notifying, so the signal cannot fall
            // between the waiter's test of done and its wait.
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                cv.notify_all();
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    bool cancelled = false;
    {
        std::unique_lock lock(mutex);
        while (done.load() < count) {
            cv.wait_for(lock, std::chrono::milliseconds(40));
            if (Cancelled()) {
                cancelled = true;
                stop = true;
                break;
            }
            // With from 10, to 30 and 5 of 8 items done, f is 0.625 and the report is 10 +
            // int(12.5) = 22.
            const double f = double(done.load()) / double(count);
            // The sink runs without the mutex, so a slow one does not hold up the last worker.
            lock.unlock();
            Report(from + int(f * (to - from)));
            lock.lock();
        }
    }
    for (auto& t : pool)
        t.join();
    if (cancelled || Cancelled())
        return false;
    Report(to);
    return true;
}

} // namespace cms
