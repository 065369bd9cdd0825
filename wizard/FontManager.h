#pragma once
// The page fonts: variants of one base font (larger or bold titles, bold
// captions, italic), shared so that every page asking for the same variant
// gets the same font object. Callers never delete a font they receive;
// pointers stay valid until RemoveAllFonts.

#include "core/wx/LogFont.h"

#include <list>

#include <wx/font.h>

class wxWindow;

class CFMFont : public wxFont
{
public:
    CFMFont() = default;
    CFMFont(const wxFont& font, const LOGFONTA& lf, int key) : wxFont(font), m_logFont(lf), m_nKey(key) {}
    LOGFONTA m_logFont{};
    int m_nUseCount = 1;
    int m_nKey = -1;
};

class CFontManager
{
public:
    CFontManager() = default;
    virtual ~CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    bool SetBaseFont(const wxFont& font);
    bool SetBaseFontFromWindow(const wxWindow* window);
    bool GetBaseLogFont(LOGFONTA* lf) const;
    bool BuildLogFont(LOGFONTA* lf, double scale, int weight, int italic) const;
    bool CreateScaledFont(wxFont& out, double scale, int weight) const;
    wxFont* GetScaledFont(double scale, int weight, int* found);
    wxFont* GetKeyedFont(int key, double scale, int weight, int* found, int italic = -1);
    wxFont* FindKeyedFont(int key);
    void RemoveAllFonts();

    // Entries in creation order (tests look at keys and use counts).
    const std::list<CFMFont>& GetFonts() const { return m_fonts; }
    wxFont* GetBaseFontObject() { return &m_baseFont; }

    // Creates a font from a description; tests may make it refuse.
    virtual wxFont MakeFont(const LOGFONTA& lf) const { return FontFromLogFont(lf); }

private:
    std::list<CFMFont> m_fonts;
    wxFont m_baseFont;
    LOGFONTA m_baseLogFont{};
};
