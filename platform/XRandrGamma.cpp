#include "platform/XRandrGamma.h"
#include "platform/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// The screen resources of a display, freed with the object.
struct ScreenResources
{
    explicit ScreenResources(Display* d) : res(XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {}
    ~ScreenResources()
    {
        if (res)
            XRRFreeScreenResources(res);
    }
    XRRScreenResources* res;
};

} // namespace

bool ReadCrtcGammaRamp(std::vector<std::uint16_t>& ramp)
{
    CX11Display x;
    if (!x)
        return false;
    ScreenResources r(x.Get());
    if (!r.res || r.res->ncrtc <= 0)
        return false;
    const int size = XRRGetCrtcGammaSize(x.Get(), r.res->crtcs[0]);
    if (size <= 0)
        return false;
    XRRCrtcGamma* g = XRRGetCrtcGamma(x.Get(), r.res->crtcs[0]);
    if (!g)
        return false;
    ramp.assign(3 * 256, 0);
    for (int i = 0; i < 256; ++i) {
        const int src = i * (size - 1) / 255;
        ramp[static_cast<size_t>(i)] = g->red[src];
        ramp[static_cast<size_t>(256 + i)] = g->green[src];
        ramp[static_cast<size_t>(512 + i)] = g->blue[src];
    }
    XRRFreeGamma(g);
    return true;
}

bool WriteCrtcGammaRamp(const std::vector<std::uint16_t>& ramp)
{
    if (ramp.size() != 3 * 256)
        return false;
    CX11Display x;
    if (!x)
        return false;
    ScreenResources r(x.Get());
    if (!r.res || r.res->ncrtc <= 0)
        return false;
    const int size = XRRGetCrtcGammaSize(x.Get(), r.res->crtcs[0]);
    if (size <= 0)
        return false;
    XRRCrtcGamma* g = XRRAllocGamma(size);
    if (!g)
        return false;
    for (int i = 0; i < size; ++i) {
        const int src = size == 1 ? 0 : i * 255 / (size - 1);
        g->red[i] = ramp[static_cast<size_t>(src)];
        g->green[i] = ramp[static_cast<size_t>(256 + src)];
        g->blue[i] = ramp[static_cast<size_t>(512 + src)];
    }
    XRRSetCrtcGamma(x.Get(), r.res->crtcs[0], g);
    XSync(x.Get(), False);
    XRRFreeGamma(g);
    return true;
}
