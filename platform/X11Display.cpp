/*
 * Opens and closes an X connection, and runs calls with a process-wide error handler swapped in
 * while they last.
 */
#include "platform/X11Display.h"

#include <X11/Xlib.h>

#include <mutex>

namespace {

std::mutex g_errorMutex;
int g_lastError = 0;

int CatchError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code;
    return 0;
}

} // namespace

CX11Display::CX11Display(const char* name) : m_display(XOpenDisplay(name && *name ? name : nullptr)) {}

CX11Display::~CX11Display()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool WithoutXErrors(_XDisplay* d, const std::function<void()>& f)
{
    // The mutex is not recursive, so f must not call WithoutXErrors itself.
    std::lock_guard<std::mutex> lock(g_errorMutex);
    // Lets errors of earlier requests reach the old handler, so they are not blamed on f.
    XSync(d, False);
    g_lastError = 0;
    auto* old = XSetErrorHandler(&CatchError);
    f();
    // X errors arrive later than the requests that cause them; this brings in those of f while
    // CatchError is still installed.
    XSync(d, False);
    XSetErrorHandler(old);
    return g_lastError == 0;
}
