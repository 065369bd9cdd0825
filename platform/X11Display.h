#pragma once
// A connection to the X server of the screen, opened for one query and
// closed with the object. Each query opens its own, so callers on any thread
// never share Xlib state.

#include <functional>

struct _XDisplay;

class CX11Display
{
public:
    // name empty: the display of $DISPLAY.
    explicit CX11Display(const char* name = nullptr);
    ~CX11Display();
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    explicit operator bool() const { return m_display != nullptr; }
    _XDisplay* Get() const { return m_display; }

private:
    _XDisplay* m_display;
};

// Runs f with the X errors it causes collected (Xlib's handler is one per
// process, so such calls take turns); false when any occurred.
bool WithoutXErrors(_XDisplay* display, const std::function<void()>& f);
