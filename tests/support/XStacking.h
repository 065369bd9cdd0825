#pragma once
// Top-level windows as the X server has them: their X window, their place
// in the root's stacking order and their rectangle on the screen. For GUI
// test programs that link GTK and X11.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <wx/gdicmn.h>
#include <wx/window.h>

namespace quarel::test {

inline Window XidOf(wxWindow* w)
{
    GtkWidget* widget = w ? static_cast<GtkWidget*>(w->GetHandle()) : nullptr;
    GdkWindow* gw = widget ? gtk_widget_get_window(widget) : nullptr;
    return gw ? gdk_x11_window_get_xid(gw) : 0;
}

// A top-level window's place in the root's stacking order (bottom = 0; -1
// when the X server does not list it).
inline int StackIndex(wxWindow* w)
{
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XSync(dpy, False);
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return -1;
    int found = -1;
    const Window target = XidOf(w);
    for (unsigned i = 0; i < n; ++i)
        if (children[i] == target)
            found = int(i);
    XFree(children);
    return found;
}

// Where the X server has a top-level window, in root coordinates (empty
// when it has none).
inline wxRect XRectOf(wxWindow* w)
{
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSync(dpy, False);
    XWindowAttributes attr;
    int x = 0, y = 0;
    Window child;
    const Window xid = XidOf(w);
    if (!xid || !XGetWindowAttributes(dpy, xid, &attr) ||
        !XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
        return {};
    return wxRect(x, y, attr.width, attr.height);
}

} // namespace quarel::test
