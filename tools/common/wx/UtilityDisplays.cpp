#include "tools/common/wx/UtilityDisplays.h"

#include "core/wx/MonitorProfile.h"
#include "platform/X11RootProperty.h"
#include "tools/common/ScreenOutputs.h"
#include "tools/common/UtilityOptions.h"

#include <wx/display.h>
#include <wx/ffile.h>
#include <wx/log.h>

namespace {

UtilityDisplaySource g_source;

std::vector<UtilityDisplay> ScreenDisplays()
{
    std::vector<ScreenOutput> outputs;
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
    if (list.size() > std::size_t(kMaxUtilityDisplays))
        list.resize(std::size_t(kMaxUtilityDisplays));
    return list;
}

wxString DisplayLabel(const UtilityDisplay& display)
{
    return display.monitorName.empty() ? display.output : display.output + " (" + display.monitorName + ")";
}

bool ReadPublishableProfile(const wxString& path, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    wxLogNull quiet;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    const wxFileOffset len = f.Length();
    if (len < 132 || std::uint64_t(len) > kMaxMonitorProfileBytes)
        return false;
    bytes.resize(std::size_t(len));
    if (f.Read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    const std::uint32_t declared =
        (std::uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    return bytes[36] == 'a' && bytes[37] == 'c' && bytes[38] == 's' && bytes[39] == 'p' && declared >= 132 &&
           declared <= bytes.size();
}

bool PublishDisplayProfile(int display, const wxString& path)
{
    std::vector<unsigned char> bytes;
    if (display < 0 || !ReadPublishableProfile(path, bytes))
        return false;
    return WriteRootWindowBytes(MonitorProfileAtomName(display).utf8_string(), bytes);
}
