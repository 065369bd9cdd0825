#pragma once
// Records the critical messages GTK, GDK and GLib log while it lives (they
// still reach stderr as before), so a walk through windows can check that
// it provoked none: each one means a widget was misused, whatever the
// screen then showed.

#include <mutex>
#include <string>
#include <vector>

namespace quarel::test {

class CGtkCriticals
{
public:
    CGtkCriticals();
    ~CGtkCriticals();
    CGtkCriticals(const CGtkCriticals&) = delete;
    CGtkCriticals& operator=(const CGtkCriticals&) = delete;

    // "domain: message", in the order logged.
    std::vector<std::string> Messages() const;
    // Called from the log handler (any thread).
    void Add(std::string message);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<unsigned> m_handlers;
};

} // namespace quarel::test
