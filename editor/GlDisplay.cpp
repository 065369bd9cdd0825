/*
 * Asks the X server for its GLX extension; a display that is not X11, or is absent, answers false.
 */
#include "editor/GlDisplay.h"

#include <wx/utils.h>

#include <X11/Xlib.h>

bool IsGlDisplayAvailable()
{
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type != wxDisplayX11 || !info.dpy)
        return false;
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(static_cast<Display*>(info.dpy), "GLX", &opcode, &event, &error) != 0;
}
