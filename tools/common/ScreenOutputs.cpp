/*
 * Finds the monitors that show part of the X screen by asking RandR over a display connection
 * opened for the call. An output is listed when it is not reported disconnected and has a CRTC of
 * non-zero size; position and size come from that CRTC, the monitor's name from the output's EDID
 * property. A missing or unreadable EDID costs only the name: the output is still listed, with
 * monitorName empty.
 */
#include "tools/common/ScreenOutputs.h"

#include "platform/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

std::string EdidMonitorName(const unsigned char* edid, std::size_t size)
{
    if (!edid || size < 128)
        return {};
    // Four descriptors of 18 bytes start at 54, 72, 90 and 108; the last ends before byte 126, so
    // the size check above covers every read.
    for (std::size_t d = 54; d + 18 <= 126; d += 18) {
        const unsigned char* b = edid + d;
        if (b[0] != 0 || b[1] != 0 || b[2] != 0 || b[3] != 0xFC)
            continue;
        std::string name;
        // The text takes at most 13 bytes (5 to 17) and ends early at a line feed or a zero.
        for (int i = 5; i < 18 && b[i] != 0x0A && b[i] != 0; ++i)
            name += (b[i] >= 0x20 && b[i] < 0x7F) ? char(b[i]) : '?';
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        return name;
    }
    return {};
}

bool ListScreenOutputs(std::vector<ScreenOutput>& outputs)
{
    outputs.clear();
    CX11Display x;
    if (!x)
        return false;
    Display* dpy = x.Get();
    int event = 0, error = 0;
    if (!XRRQueryExtension(dpy, &event, &error))
        return false;
    // A return inside the lambda leaves only the lambda, so a failure there is carried out in ok.
    bool ok = true;
    WithoutXErrors(dpy, [&] {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
        if (!res) {
            ok = false;
            return;
        }
        // True means the atom is not created: None tells that the server knows no such property
        // name, and the EDID is not asked for.
        const Atom edidAtom = XInternAtom(dpy, "EDID", True);
        for (int i = 0; i < res->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
            if (!info)
                continue;
            if (info->crtc != None && info->connection != RR_Disconnected) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, info->crtc)) {
                    if (crtc->width > 0 && crtc->height > 0) {
                        ScreenOutput o;
                        o.name.assign(info->name, std::size_t(info->nameLen));
                        o.x = crtc->x;
                        o.y = crtc->y;
                        o.width = int(crtc->width);
                        o.height = int(crtc->height);
                        if (edidAtom != None) {
                            unsigned char* data = nullptr;
                            int format = 0;
                            unsigned long count = 0, after = 0;
                            Atom type = None;
                            // The length counts 32-bit units: 64 asks for up to 256 bytes, enough
                            // for the 128-byte block. With format 8, count is a number of bytes,
                            // as EdidMonitorName expects.
                            if (XRRGetOutputProperty(dpy, res->outputs[i], edidAtom, 0, 64, False, False,
                                                     AnyPropertyType, &type, &format, &count, &after,
                                                     &data) == Success &&
                                data) {
                                if (format == 8)
                                    o.monitorName = EdidMonitorName(data, count);
                                XFree(data);
                            }
                        }
                        outputs.push_back(std::move(o));
                    }
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
    });
    return ok;
}
