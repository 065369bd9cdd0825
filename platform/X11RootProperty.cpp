#include "platform/X11RootProperty.h"
#include "platform/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

bool ReadRootWindowBytes(const std::string& atomName, std::size_t maxBytes, std::vector<unsigned char>& out)
{
    out.clear();
    CX11Display x;
    if (!x)
        return false;
    const Atom atom = XInternAtom(x.Get(), atomName.c_str(), True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const long words = static_cast<long>(maxBytes / 4);
    const bool ok = XGetWindowProperty(x.Get(), DefaultRootWindow(x.Get()), atom, 0, words, False, AnyPropertyType,
                                       &type, &format, &count, &after, &data) == Success &&
                    data && format == 8 && after == 0;
    if (ok)
        out.assign(data, data + count);
    if (data)
        XFree(data);
    return ok;
}
