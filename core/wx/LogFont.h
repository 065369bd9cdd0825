#pragma once
// A font description with the fields and byte layout callers rely on
// (compared bytewise, scaled by height), and its wx form.

#include <cstdint>

#include <wx/font.h>

struct LOGFONTA
{
    std::int32_t lfHeight = 0; // negative: character height in pixels
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(LOGFONTA) == 60);

// Two descriptions name the same font when the first 28 bytes and the face
// names are equal.
bool SameLogFont(const LOGFONTA& a, const LOGFONTA& b);
LOGFONTA LogFontFromFont(const wxFont& font);
wxFont FontFromLogFont(const LOGFONTA& lf);
// The system's code page as the font rules see it (932 for Japanese locales).
unsigned GetAnsiCodePage();
