/*
 * Converts between wxFont and the LOGFONTA record, compares two such records, and picks a code
 * page number from the locale environment. Heights are stored as negative pixel counts and read
 * back by magnitude.
 */
#include "core/wx/LogFont.h"

#include <wx/intl.h>

#include <cstdlib>
#include <cstring>
#include <string>

bool SameLogFont(const LOGFONTA& a, const LOGFONTA& b)
{
    // The first 28 bytes are the fields ahead of the face name. The name is compared as a string,
    // so bytes behind its terminator do not count.
    return std::memcmp(&a, &b, 28) == 0 && std::strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

LOGFONTA LogFontFromFont(const wxFont& font)
{
    LOGFONTA lf;
    if (!font.IsOk())
        return lf;
    int px = font.GetPixelSize().GetHeight();
    // Without a pixel size the points are converted at 96 dpi: 10 points give 13.33, rounded to
    // 13.
    if (px <= 0)
        px = static_cast<int>(font.GetFractionalPointSize() * 96.0 / 72.0 + 0.5);
    lf.lfHeight = -px;
    lf.lfWeight = font.GetNumericWeight();
    lf.lfItalic = font.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
    lf.lfUnderline = font.GetUnderlined() ? 1 : 0;
    lf.lfStrikeOut = font.GetStrikethrough() ? 1 : 0;
    const std::string face(font.GetFaceName().utf8_str());
    std::strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
    return lf;
}

wxFont FontFromLogFont(const LOGFONTA& lf)
{
    // Height 0 has no size to take over and becomes 12 pixels.
    const int px = std::abs(lf.lfHeight) > 0 ? std::abs(lf.lfHeight) : 12;
    wxFontInfo info(wxSize(0, px));
    if (lf.lfFaceName[0])
        info.FaceName(wxString::FromUTF8(lf.lfFaceName));
    wxFont font(info);
    if (lf.lfWeight > 0)
        font.SetNumericWeight(lf.lfWeight);
    font.SetStyle(lf.lfItalic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    font.SetUnderlined(lf.lfUnderline != 0);
    font.SetStrikethrough(lf.lfStrikeOut != 0);
    return font;
}

unsigned GetAnsiCodePage()
{
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang)
        lang = std::getenv("LANG");
    return lang && std::strncmp(lang, "ja", 2) == 0 ? 932 : 65001;
}
