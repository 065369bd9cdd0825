#include "tests/support/GuiTest.h"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace quarel::test {

namespace {

// The key of a character, Latin-1 keysyms being the characters' own codes.
KeySym KeySymOf(wxUniChar c)
{
    const unsigned u = c.GetValue();
    switch (u) {
    case '\n': return XK_Return;
    case '\t': return XK_Tab;
    case '\b': return XK_BackSpace;
    default: return u < 0x100 ? KeySym(u) : KeySym(0x01000000u | u);
    }
}

} // namespace

bool TypeKeys(const wxString& text)
{
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk))
        return false;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
        return false;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    // Every key is looked up first: a text is typed whole or not at all.
    struct Stroke
    {
        KeyCode code;
        bool shifted;
    };
    std::vector<Stroke> strokes;
    for (wxUniChar c : text) {
        const KeySym sym = KeySymOf(c);
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code == 0)
            return false;
        const bool plain = XkbKeycodeToKeysym(dpy, code, 0, 0) == sym;
        if (!plain && (shift == 0 || XkbKeycodeToKeysym(dpy, code, 0, 1) != sym))
            return false;
        strokes.push_back({code, !plain});
    }
    for (const Stroke& s : strokes) {
        if (s.shifted)
            XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, s.code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, s.code, False, CurrentTime);
        if (s.shifted)
            XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    }
    // The server has made the events once it answered; then they are
    // handled in order.
    XSync(dpy, False);
    PumpEvents(std::chrono::milliseconds(20));
    return true;
}

} // namespace quarel::test
