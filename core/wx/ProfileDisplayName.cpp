/*
 * Builds the text for a profile from its description and file name. The layout comes from the
 * string table, with English as a fallback, so a table can reorder the two parts.
 */
#include "core/wx/ProfileDisplayName.h"

#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

#include "core/DisplayProfileInfo.h"

#include <wx/arrstr.h>

namespace {

wxString Text(unsigned id, const char* fallback)
{
    wxString text;
    return LoadStringResource(id, text) ? text : wxString::FromUTF8(fallback);
}

} // namespace

wxString FormatInsertArguments(const wxString& format, const wxArrayString& arguments)
{
    wxString out;
    for (auto it = format.begin(); it != format.end(); ++it) {
        // A '%' at the very end has no character to pair with and is copied as it is.
        if (*it != '%' || it + 1 == format.end()) {
            out += *it;
            continue;
        }
        const wxUniChar next = *(it + 1);
        if (next == '%') {
            out += '%';
            ++it;
        } else if (next >= '1' && next <= '9') {
            // %3 with only two arguments inserts nothing, yet both characters are consumed.
            const std::size_t k = std::size_t(next.GetValue() - '1');
            if (k < arguments.size())
                out += arguments[k];
            ++it;
        } else {
            // For "%x" only the '%' is copied here; the x follows on the next turn.
            out += *it;
        }
    }
    return out;
}

wxString GetProfileDisplayName(const wxString& profilePath)
{
    if (profilePath.empty())
        return Text(IDS_NO_PROFILE_SELECTED, "No Profile Selected");
    const wxString fileName = GetFileNamePart(profilePath);
    const wxString description =
        wxString::FromUTF8(GetProfileDescriptionText(profilePath.utf8_string().c_str()));
    if (description.empty())
        return fileName;
    wxArrayString args;
    args.Add(description);
    args.Add(fileName);
    return FormatInsertArguments(Text(IDS_PROFILE_LIST_NAME, "%1  (%2)"), args);
}
