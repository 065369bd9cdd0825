#pragma once
// The hot-plug watches of one USB transport. Changes are handed to every
// watch in the order they happen, one change at a time; removing a watch
// waits for a change being handed out on another thread, so nothing runs
// a removed handler (a handler may remove watches, its own included).

#include "platform/UsbTransport.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CUsbHotplugWatchers
{
public:
    int Add(UsbDeviceChangeHandler handler);
    void Remove(int id);
    bool Empty() const;
    void Notify(const UsbDeviceChange& change);

private:
    struct Entry
    {
        int id = 0;
        UsbDeviceChangeHandler handler;
    };
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::vector<Entry> m_entries;
    int m_nextId = 1;
    bool m_notifying = false;
    std::thread::id m_notifier;
};
