/*
 * Supplies the numbered list of displays that loading, menus and requests refer to by index. The
 * list is built anew on each call, from a replaceable source or from wxDisplay, with names taken
 * from the RandR output that covers the same area. An index therefore means a display only as long
 * as the screen layout stays the same.
 */
#include "tools/common/wx/UtilityDisplays.h"

#include "core/wx/MonitorProfile.h"
#include "platform/X11RootProperty.h"
#include "tools/common/ScreenOutputs.h"
#include "tools/common/UtilityOptions.h"

#include <wx/display.h>

namespace {

UtilityDisplaySource g_source;

std::vector<UtilityDisplay> ScreenDisplays()
{
    std::vector<ScreenOutput> outputs;
    // The result may be ignored: on failure no names are found, and the fallbacks below still
    // label each display.
    ListScreenOutputs(outputs);
    std::vector<UtilityDisplay> list;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect r = wxDisplay(i).GetGeometry();
        UtilityDisplay d;
        d.area = {r.x, r.y, r.width, r.height};
        // The output showing the same area as the display.
        for (const ScreenOutput& o : outputs)
            if (o.x == r.x && o.y == r.y && o.width == r.width && o.height == r.height) {
                d.output = wxString::FromUTF8(o.name);
                d.monitorName = wxString::FromUTF8(o.monitorName);
                break;
            }
        if (d.output.empty())
            d.output = wxDisplay(i).GetName();
        if (d.output.empty())
            d.output = wxString::Format("Display %u", i + 1);
        list.push_back(d);
    }
    return list;
}

} // namespace

void SetUtilityDisplaySource(UtilityDisplaySource source) { g_source = std::move(source); }

std::vector<UtilityDisplay> ListUtilityDisplays()
{
    std::vector<UtilityDisplay> list = g_source ? g_source() : ScreenDisplays();
    // Callers index arrays of kMaxUtilityDisplays entries with positions in this list, so the
    // limit also holds for a replaced source.
    if (list.size() > std::size_t(kMaxUtilityDisplays))
        list.resize(std::size_t(kMaxUtilityDisplays));
    return list;
}

wxString DisplayLabel(const UtilityDisplay& display)
{
    return display.monitorName.empty() ? display.output : display.output + " (" + display.monitorName + ")";
}

bool PublishDisplayProfile(int display, const wxString& path)
{
    std::vector<unsigned char> bytes;
    // The property is written only after the profile was read successfully, so a failed read
    // leaves the present one untouched.
    if (display < 0 || !ReadPublishableProfile(path, bytes))
        return false;
    return WriteRootWindowBytes(MonitorProfileAtomName(display).utf8_string(), bytes);
}
