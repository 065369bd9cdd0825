#include "platform/X11Display.h"

#include <X11/Xlib.h>

CX11Display::CX11Display() : m_display(XOpenDisplay(nullptr)) {}

CX11Display::~CX11Display()
{
    if (m_display)
        XCloseDisplay(m_display);
}
