#pragma once
// Solidscope's gamut-settings page (template IDD_GAMUT_SETTINGS): an item's
// display settings and, for an image, the profile it is shown through. No
// command opens it; it is carried as a class that can be created by name
// (wxCreateDynamicObject("CGamutSettings")), then Create'd on a parent.

#include "viewer/model/DisplayItem.h"

#include <wx/panel.h>

#include <cstdint>
#include <string>

class CTComboBox;

// What the page is given and gives back.
struct GamutSettingsRecord
{
    std::int32_t visible = 0;
    std::int32_t wireFrame = 0;
    std::int32_t colorChoice = -1; // 0 one colour, 1 true colour
    std::int32_t transparency = 0; // slider position
    COLORREF color = 0;
    std::int32_t itemType = ProfileItem;
    std::int32_t profileSource = 0; // 1 default, 2 embedded, 3 chosen
    bool hasEmbedded = false;
    std::uint32_t colorSpace = 0;
    std::string chosenProfilePath; // given back when the source is 3
};

// The colour every patch paints with: one for the whole program.
COLORREF GetGamutSettingsColor();
void SetGamutSettingsColor(COLORREF color);

// A static patch filled with the program-wide colour.
class CColorPatch : public wxWindow
{
    wxDECLARE_DYNAMIC_CLASS(CColorPatch);

public:
    CColorPatch() = default;
    CColorPatch(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent& event);
};

class CGamutSettings : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(CGamutSettings);

public:
    CGamutSettings() = default;
    // Builds the page from its template; false when the template is missing.
    bool Create(wxWindow* parent);
    // The page's caption, from its template.
    wxString GetCaption() const { return m_caption; }

    void SetSettings(const GamutSettingsRecord& settings);
    // The values the controls show now.
    GamutSettingsRecord GetSettings();

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified = true) { m_modified = modified; }

    // Controls by id (tests, the handlers).
    wxWindow* GetControl(int id) const;

    std::int32_t m_visible = 0;
    std::int32_t m_wireFrame = 0;
    std::int32_t m_colorChoice = -1;
    std::int32_t m_transparency = 0;
    std::int32_t m_profileChoice = -1;
    COLORREF m_color = 0;
    CTComboBox* m_pProfileCombo = nullptr;

private:
    void UpdateData(bool save);
    void OnColor();
    void OnAddEmbedded();
    void OnProfileChoice();

    CColorPatch* m_pPatch = nullptr;
    wxString m_caption;
    bool m_modified = false;
};
