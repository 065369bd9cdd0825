#pragma once
// GTK widgets below a window, for what wx does not reach (menu bars, tool
// bars drawn by GTK).
#include "tests/support/GuiTest.h"

#include <gtk/gtk.h>
#include <wx/toolbar.h>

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

// Clicks the tool bar's button at position index (separators count) with
// the pointer.
inline bool ClickTool(wxToolBar* toolbar, int index)
{
    GtkWidget* widget = toolbar ? FindGtkWidget(static_cast<GtkWidget*>(toolbar->GetHandle()), GTK_TYPE_TOOLBAR) : nullptr;
    if (!widget)
        return false;
    GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(widget), index);
    if (!item)
        return false;
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(item), &a);
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(item), widget, a.width / 2, a.height / 2, &x, &y))
        return false;
    return PointerClick(toolbar, wxPoint(x, y));
}

} // namespace quarel::test
