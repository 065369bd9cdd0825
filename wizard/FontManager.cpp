/*
 * Makes fonts by changing a copy of the base font's description and asking MakeFont for the
 * result. SetBaseFont has to succeed first; until then the getters hand back the invalid base
 * font. Variants are kept in a list and found again by comparing descriptions, or by a caller's
 * key. When a font can't be made the getters return the base font with found at 0, so the pointer
 * is never null.
 */
#include "wizard/FontManager.h"

#include <wx/window.h>

#include <cmath>

CFontManager::~CFontManager() { RemoveAllFonts(); }

bool CFontManager::SetBaseFont(const wxFont& font)
{
    // The old base is dropped before the new one is checked, so an invalid font leaves no base at
    // all. Variants already in the list stay.
    m_baseFont = wxFont();
    m_baseLogFont = LOGFONTA{};
    if (font.IsOk()) {
        m_baseLogFont = LogFontFromFont(font);
        m_baseFont = MakeFont(m_baseLogFont);
    }
    return m_baseFont.IsOk();
}

bool CFontManager::SetBaseFontFromWindow(const wxWindow* window)
{
    return SetBaseFont(window ? window->GetFont() : wxNullFont);
}

bool CFontManager::GetBaseLogFont(LOGFONTA* lf) const
{
    if (!m_baseFont.IsOk() || !lf)
        return false;
    *lf = m_baseLogFont;
    return true;
}

bool CFontManager::BuildLogFont(LOGFONTA* lf, double scale, int weight, int italic) const
{
    if (!GetBaseLogFont(lf))
        return false;
    // A negative weight and an italic of -1 mean "as in the base font".
    if (weight >= 0)
        lf->lfWeight = weight;
    if (italic != -1)
        lf->lfItalic = static_cast<std::uint8_t>(italic);
    if (scale != 1.0) {
        // Rounds toward zero for either sign: a height of -13 at scale 1.5 becomes -19.5 and is
        // stored as -19.
        lf->lfHeight = static_cast<std::int32_t>(std::trunc(lf->lfHeight * scale));
        lf->lfWidth = static_cast<std::int32_t>(std::trunc(scale * lf->lfWidth));
    }
    return true;
}

bool CFontManager::CreateScaledFont(wxFont& out, double scale, int weight) const
{
    LOGFONTA lf;
    if (!BuildLogFont(&lf, scale, weight, -1))
        return false;
    out = MakeFont(lf);
    return out.IsOk();
}

wxFont* CFontManager::GetScaledFont(double scale, int weight, int* found)
{
    int dummy = 0;
    int& f = found ? *found : dummy;
    f = 0;
    LOGFONTA lf;
    if (!BuildLogFont(&lf, scale, weight, -1))
        return &m_baseFont;
    if (SameLogFont(lf, m_baseLogFont)) {
        f = 1;
        return &m_baseFont;
    }
    // Keys are not looked at here, so a keyed entry with the same description is shared too.
    for (auto& font : m_fonts) {
        if (SameLogFont(font.m_logFont, lf)) {
            ++font.m_nUseCount;
            f = 1;
            return &font;
        }
    }
    const wxFont made = MakeFont(lf);
    if (!made.IsOk())
        return &m_baseFont;
    // A std::list never moves its elements, which keeps pointers handed out earlier valid as it
    // grows.
    m_fonts.emplace_back(made, lf, -1);
    f = 1;
    return &m_fonts.back();
}

wxFont* CFontManager::GetKeyedFont(int key, double scale, int weight, int* found, int italic)
{
    int dummy = 0;
    int& f = found ? *found : dummy;
    f = 0;
    LOGFONTA lf;
    if (!BuildLogFont(&lf, scale, weight, italic))
        return &m_baseFont;
    for (auto& font : m_fonts) {
        if (font.m_nKey != key)
            continue;
        if (SameLogFont(font.m_logFont, lf)) {
            ++font.m_nUseCount;
            f = 1;
            return &font;
        }
        // Registered again with other settings: the old entry stays usable
        // by pointer but loses its key.
        font.m_nKey = -1;
        // No other entry can hold this key, so the search ends and a new entry takes the key over
        // below.
        break;
    }
    const wxFont made = MakeFont(lf);
    if (!made.IsOk())
        return &m_baseFont;
    m_fonts.emplace_back(made, lf, key);
    f = 1;
    return &m_fonts.back();
}

wxFont* CFontManager::FindKeyedFont(int key)
{
    for (auto& font : m_fonts)
        if (font.m_nKey == key) {
            ++font.m_nUseCount;
            return &font;
        }
    return &m_baseFont;
}

void CFontManager::RemoveAllFonts()
{
    m_fonts.clear();
    m_baseFont = wxFont();
    m_baseLogFont = LOGFONTA{};
}
