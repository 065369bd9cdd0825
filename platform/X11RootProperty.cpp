/*
 * Stores a byte array as a property of the X root window and reads it back, each call over its own
 * connection. Both directions send their property requests through WithoutXErrors, so an X error
 * turns into a false return. A read delivers the whole value or leaves the output empty.
 */
#include "platform/X11RootProperty.h"
#include "platform/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

bool ReadRootWindowBytes(const std::string& atomName, std::size_t maxBytes, std::vector<unsigned char>& out)
{
    out.clear();
    CX11Display x;
    if (!x)
        return false;
    // True asks only for an existing atom, so reading a name nobody has used does not create it on
    // the server.
    const Atom atom = XInternAtom(x.Get(), atomName.c_str(), True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool read = false;
    // Lengths are in 32-bit units; anything larger than maxBytes is not read
    // at all.
    const long words = static_cast<long>(maxBytes / 4);
    const bool clean = WithoutXErrors(x.Get(), [&] {
        read = XGetWindowProperty(x.Get(), DefaultRootWindow(x.Get()), atom, 0, words, False, AnyPropertyType,
                                  &type, &format, &count, &after, &data) == Success;
    });
    // A non-zero after means the value is longer than requested: with maxBytes 4096, 1024 units
    // are asked for, and a value of 5000 bytes leaves 904 and is refused.
    const bool ok = clean && read && data && format == 8 && after == 0 && count <= maxBytes;
    if (ok)
        out.assign(data, data + count);
    if (data)
        XFree(data);
    return ok;
}

bool WriteRootWindowBytes(const std::string& atomName, const std::vector<unsigned char>& bytes)
{
    CX11Display x;
    if (!x)
        return false;
    const Atom atom = XInternAtom(x.Get(), atomName.c_str(), False);
    const Window root = DefaultRootWindow(x.Get());
    return WithoutXErrors(x.Get(), [&] {
        constexpr std::size_t kChunk = 64 * 1024;
        std::size_t done = 0;
        // The value is sent in pieces to keep each request small: 150000 bytes go as 65536, 65536
        // and 18928, the first replacing the old value and the others appended. The body runs once
        // even for no bytes, so an empty array still replaces what was there.
        do {
            const std::size_t n = std::min(kChunk, bytes.size() - done);
            XChangeProperty(x.Get(), root, atom, XA_CARDINAL, 8, done == 0 ? PropModeReplace : PropModeAppend,
                            bytes.data() + done, static_cast<int>(n));
            done += n;
        } while (done < bytes.size());
    });
}
