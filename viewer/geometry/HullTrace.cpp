/*
 * Passes formatted trace text to one sink guarded by a mutex, with an atomic flag that lets
 * callers skip the formatting while tracing is off.
 */
#include "viewer/geometry/HullTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_traceMutex;
HullTraceSink g_traceSink;
std::atomic<bool> g_traceOn{false};

} // namespace

void SetHullTraceSink(HullTraceSink sink)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_traceOn = static_cast<bool>(sink);
    g_traceSink = std::move(sink);
}

bool HullTraceEnabled()
{
    return g_traceOn.load(std::memory_order_relaxed);
}

void HullTrace(const char* format, ...)
{
    if (!HullTraceEnabled())
        return;
    // Longer text is cut to 511 characters.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The sink runs under this lock, so it must not call HullTrace or SetHullTraceSink. It is
    // tested again because it may have been cleared since the flag was read.
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (g_traceSink)
        g_traceSink(buffer);
}
