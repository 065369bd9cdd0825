#pragma once
// GTK widgets below a window, for what wx does not reach (menu bars, tool
// bars drawn by GTK).
#include <gtk/gtk.h>

namespace quarel::test {

// The first widget of the type at or below `widget`, depth first.
inline GtkWidget* FindGtkWidget(GtkWidget* widget, GType type)
{
    if (!widget || G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next)
        found = FindGtkWidget(GTK_WIDGET(c->data), type);
    g_list_free(children);
    return found;
}

} // namespace quarel::test
