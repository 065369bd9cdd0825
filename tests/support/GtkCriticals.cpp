/*
 * Hooks a fixed set of GLib log domains for the object's lifetime; a caught message is stored
 * under a mutex, then passed on to GLib's default handler.
 */
#include "tests/support/GtkCriticals.h"

#include <glib.h>

namespace quarel::test {

namespace {

constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GdkPixbuf"};

void Record(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self)
{
    static_cast<CGtkCriticals*>(self)->Add(std::string(domain ? domain : "") + ": " + (message ? message : ""));
    g_log_default_handler(domain, level, message, nullptr);
}

} // namespace

CGtkCriticals::CGtkCriticals()
{
    // GLib picks a handler only if its mask also covers a message's fatal and recursion flags.
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : kDomains)
        m_handlers.push_back(g_log_set_handler(domain, levels, Record, this));
}

CGtkCriticals::~CGtkCriticals()
{
    // A handler id belongs to its domain, so m_handlers must keep the order of kDomains.
    for (std::size_t i = 0; i < m_handlers.size(); ++i)
        g_log_remove_handler(kDomains[i], m_handlers[i]);
}

std::vector<std::string> CGtkCriticals::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void CGtkCriticals::Add(std::string message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(std::move(message));
}

} // namespace quarel::test
