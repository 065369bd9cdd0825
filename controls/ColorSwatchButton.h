#pragma once
// Owner-drawn button showing one colour as a filled or outlined square or a
// circle. Colour records are turned into display colours by the editor's
// engine converter when one is held, else by fixed formulas per kind.

#include "engine/CmsInterfaces.h"
#include "engine/CmsTypes.h"

#include <wx/control.h>

#include <cstdint>

class CColorSwatchButton : public wxControl
{
public:
    CColorSwatchButton() = default;
    CColorSwatchButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    ~CColorSwatchButton() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = 0);

    void SetColor(std::uint32_t colour);
    std::uint32_t GetColor() const { return m_crColor; }
    BOOL SetColorValue(const ColorValue* value);
    BOOL SetColorValueDirect(const ColorValue* value);
    void SetDisplayProfile(ICmsColorConverter* converter);
    ICmsColorConverter* GetConverter() const { return m_pConverter; }
    virtual void DrawItem(wxDC& dc, const wxRect& rect);

    std::uint32_t m_crColor = 0x808080; // 0x00BBGGRR
    BOOL m_bIcmOff = TRUE;              // no colour management on this window's drawing in any case
    BOOL m_bRound = FALSE;
    BOOL m_bOutline = TRUE;
    std::uint32_t m_dwConverterValue = 0;

private:
    void Invalidate();
    void OnPaint(wxPaintEvent& event);
    ICmsColorConverter* m_pConverter = nullptr;
};
