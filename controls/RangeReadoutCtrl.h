#pragma once
// Shows where a measured value lies in a range: a scale picture whose two
// ends keep their proportions while the middle stretches to the control's
// width, an optional highlighted band, and a marker blended over the scale
// with per-pixel alpha, bottom-aligned, never outside the control.

#include "input/imageformats/DibSection.h"

#include <wx/control.h>

// The "TIFFDATA" picture as a 24-bit section; false for another depth.
bool LoadBitmap24(int resourceId, CDibSection& dib);

class CRangeReadoutCtrl : public wxControl
{
    wxDECLARE_DYNAMIC_CLASS(CRangeReadoutCtrl);

public:
    CRangeReadoutCtrl() = default;
    CRangeReadoutCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    bool SetBackgroundBitmap(int resourceId, int leftEnd, int rightEnd);
    bool OverlayBitmapRect(int resourceId, const wxRect& rect);
    bool SetMarkerBitmaps(int resourceId, std::uint32_t keyColour, int disabledResourceId);
    // The same from pictures in hand (24 bits).
    bool SetBackgroundDib(const CDibSection& picture, int leftEnd, int rightEnd);
    bool OverlayDibRect(const CDibSection& band, const wxRect& rect);
    bool SetMarkerDibs(const CDibSection& marker, std::uint32_t keyColour, const CDibSection* disabled);

    void SetValue(double value);
    double GetValue() const { return m_dValue; }
    void ShowMarker(bool show);
    wxPoint ClientToBitmapPoint(const wxPoint* p) const;
    // Where the marker goes now, in client pixels.
    wxRect GetMarkerRect() const;
    int GetPaintCount() const { return m_paintCount; }
    bool HasStretchedBackground() const { return m_stretched.GetSafeHandle() != nullptr; }
    bool HasDisabledMarker() const { return m_disabledMarker.GetSafeHandle() != nullptr; }
    bool Enable(bool enable = true) override;

    double m_dMin = 0.0;
    double m_dMax = 1.0;

protected:
    wxSize DoGetBestSize() const override { return wxSize(192, 22); }

private:
    bool BuildStretchedBackground(const CDibSection& source, int leftEnd, int rightEnd);
    bool StretchToClient(const CDibSection& source, CDibSection& dest, int a, int b) const;
    bool MakeMarkerBitmap(CDibSection& dest, const CDibSection& picture, std::uint32_t keyColour) const;
    void OnPaint(wxPaintEvent&);
    void DropPictures();

    double m_dValue = 0.5;
    bool m_bShowMarker = true;
    CDibSection m_background;
    int m_nLeftEnd = 0, m_nRightEnd = 0;
    CDibSection m_stretched;
    double m_dHScale = 1.0, m_dVScale = 1.0;
    CDibSection m_marker;
    CDibSection m_disabledMarker;
    int m_paintCount = 0;
};
