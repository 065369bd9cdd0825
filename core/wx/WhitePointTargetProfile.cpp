// WhitePointTarget's registry form and temperature text: they need the
// application profile and the string table, which live in core/wx.
#include "core/WhitePointTarget.h"

#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"

namespace {

// Joins the parts as "section\name", with null counting as empty text.
wxString SubSection(const char* section, const char* name)
{
    return wxString::FromUTF8(section ? section : "") + "\\" + wxString::FromUTF8(name ? name : "");
}

} // namespace

std::string WhitePointTarget::FormatKelvin() const
{
    // Text 2465 serves as the format and has to take one int. Without a custom value in range,
    // text 2463 is used unchanged.
    if (bHasCustom && bIsKInRange)
        return WxToUtf8(wxString::Format(LoadStringResource(2465), int(KVal)));
    return WxToUtf8(LoadStringResource(2463));
}

// Stops at the first failed write, so keys written before it keep their new values.
BOOL WhitePointTarget::WriteToProfile(const char* section, const char* name) const
{
    const wxString s = SubSection(section, name);
    const struct
    {
        const char* key;
        int value;
    } ints[] = {{"bMonitorNative", bMonitorNative ? 1 : 0},
                {"bIsFixed", bIsFixed ? 1 : 0},
                {"bIsCustom", bIsCustom ? 1 : 0},
                {"fixedType", fixedType},
                {"bHasCustom", bHasCustom ? 1 : 0},
                {"bIsKInRange", bIsKInRange ? 1 : 0},
                {"KVal", KVal}};
    for (const auto& i : ints)
        if (!WriteProfileInt(s, i.key, i.value))
            return 0;
    return WriteProfileDouble(s, "CIEx", CIEx) && WriteProfileDouble(s, "CIEy", CIEy);
}

BOOL WhitePointTarget::ReadFromProfile(const char* section, const char* name, BOOL validate)
{
    // Runs before anything is read, so a failed read leaves this object reset. Values are gathered
    // in r and copied only after the checks pass.
    Reset();
    const wxString s = SubSection(section, name);
    WhitePointTarget r;
    // -1 marks a missing flag and makes the read fail. A missing fixedType is accepted as 2.
    r.bMonitorNative = GetProfileInt(s, "bMonitorNative", -1);
    r.bIsFixed = GetProfileInt(s, "bIsFixed", -1);
    r.bIsCustom = GetProfileInt(s, "bIsCustom", -1);
    r.fixedType = GetProfileInt(s, "fixedType", 2);
    r.bHasCustom = GetProfileInt(s, "bHasCustom", -1);
    r.bIsKInRange = GetProfileInt(s, "bIsKInRange", -1);
    bool ok = r.bMonitorNative >= 0 && r.bIsFixed >= 0 && r.bIsCustom >= 0 && r.fixedType >= 0 &&
              r.bHasCustom >= 0 && r.bIsKInRange >= 0;
    if (ok) {
        r.KVal = GetProfileInt(s, "KVal", -1);
        // A missing KVal matters only when bIsKInRange is set.
        ok = !(r.KVal == -1 && r.bIsKInRange);
    }
    if (ok) {
        r.CIEx = GetProfileDouble(s, "CIEx", -1000.0);
        r.CIEy = GetProfileDouble(s, "CIEy", -1000.0);
        // The default of -1000 marks a missing coordinate, which is an error only with bHasCustom
        // set.
        ok = !(r.bHasCustom && (r.CIEx < -999.0 || r.CIEy < -999.0));
    }
    if (ok && validate) {
        const int modes = (r.bMonitorNative != 0) + (r.bIsFixed != 0) + (r.bIsCustom != 0);
        // At most one mode may be set; none at all also passes.
        ok = modes <= 1;
        ok = ok && !(r.bIsFixed && (r.fixedType < 0 || r.fixedType > 8));
        // The cast turns negative values into huge ones, so -5 becomes 4294967291 and fails the
        // upper limit.
        ok = ok && !(r.bHasCustom && r.bIsKInRange && (std::uint32_t(r.KVal) < 1 || std::uint32_t(r.KVal) > 20000));
        // Values outside this range (and anything that is no number) are
        // no chromaticity.
        ok = ok && !(r.bHasCustom && !(r.CIEx >= -200 && r.CIEx <= 200 && r.CIEy >= -200 && r.CIEy <= 200));
    }
    if (!ok)
        return 0;
    *this = r;
    return 1;
}
