/*
 * Keeps the handlers in a list under one mutex and calls them with the mutex released. m_notifying
 * and m_notifier mark that a change is being handed out and by which thread; other threads in
 * Notify or Remove wait on m_idle until it is done. Remove called from a handler does not wait,
 * but a handler that called Notify would wait for itself.
 */
#include "platform/UsbHotplugWatchers.h"

#include <algorithm>
#include <cstdio>

int CUsbHotplugWatchers::Add(UsbDeviceChangeHandler handler)
{
    if (!handler)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const int id = m_nextId++;
    if (m_nextId <= 0)
        m_nextId = 1;
    m_entries.push_back({id, std::move(handler)});
    return id;
}

void CUsbHotplugWatchers::Remove(int id)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; }),
                    m_entries.end());
    // A change being handed out elsewhere may still be calling this handler.
    m_idle.wait(lock, [this] { return !m_notifying || m_notifier == std::this_thread::get_id(); });
}

bool CUsbHotplugWatchers::Empty() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.empty();
}

void CUsbHotplugWatchers::Notify(const UsbDeviceChange& change)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // One change at a time, so arrival and removal keep their order.
    m_idle.wait(lock, [this] { return !m_notifying; });
    m_notifying = true;
    m_notifier = std::this_thread::get_id();
    // Ids are collected, not iterators, because handlers may change the list while the mutex is
    // released. A handler added meanwhile first hears of the next change.
    std::vector<int> ids;
    for (const Entry& e : m_entries)
        ids.push_back(e.id);
    for (int id : ids) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries.end())
            continue; // removed by an earlier handler
        // The copy keeps the handler alive while it runs, even if it removes its own entry.
        UsbDeviceChangeHandler handler = it->handler;
        lock.unlock();
        handler(change);
        lock.lock();
    }
    m_notifying = false;
    m_notifier = std::thread::id();
    lock.unlock();
    m_idle.notify_all();
}

std::string UsbDeviceChangeName(std::uint16_t vendorId, std::uint16_t productId, const std::string& where)
{
    char text[32];
    // Ids 0x0A and 0x1B at place "1-2" give "VID_000A&PID_001B#1-2".
    std::snprintf(text, sizeof text, "VID_%04X&PID_%04X", vendorId, productId);
    return where.empty() ? std::string(text) : std::string(text) + "#" + where;
}
