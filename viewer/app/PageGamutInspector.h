#pragma once
// The gamut inspector (index 0 of the inspector host): the solid view on the
// left, the section view at the chosen lightness on the right, buttons for
// what the mouse does in the solid view and for resetting it, lighting, the
// solid view's background colour, and a vertical slider with an edit field
// for the lightness L*. The host forwards the session's changes to it.
//
// Without OpenGL the views exist without windows (each frame shows one line
// saying so) and every call here goes through harmlessly.
//
// The page also records the calls the host forwards (CCallRecord), so tests
// see what reached it.

#include "viewer/app/CallRecord.h"
#include "viewer/app/PageInspector.h"

#include <cstdint>

class CColorButton;
class CGL2DGamutCtrl;
class CGL3DGamutCtrl;
class CGLCtrl;
class CReverseSliderCtrl;
class wxBitmapButton;
class wxCheckBox;
class wxScrollEvent;
class wxSizeEvent;
class wxStaticText;
class wxTextCtrl;

class CPageGamutInspector : public CPageInspector, public CCallRecord
{
public:
    CPageGamutInspector();
    ~CPageGamutInspector() override;

    void UpdateItem(CDisplayItem* item) override;
    void AddGamutSolid(CDisplayItem* item);
    void AddGamutSection(CDisplayItem* item);
    void RemoveGamutSolid(CDisplayItem* item);
    void RemoveGamutSection(CDisplayItem* item);
    void ClearAllItems();
    void ImageProfileChanged(CDisplayItem* item);
    void DefaultProfilesChanged();
    void RefreshItem(CDisplayItem* item);
    void ApplyModelDetail();
    void ApplyRotationMethod();
    bool OnSetActive() override;

    // What the page holds, for the tests and the benchmark.
    CGL3DGamutCtrl* GetView3D() const { return m_view3D; }
    CGL2DGamutCtrl* GetView2D() const { return m_view2D; }
    int GetLightness() const { return m_lightness; }
    int GetLighting() const { return m_lighting; }
    std::uint32_t GetBackgroundColor() const { return m_backgroundColor; }
    // Lightness values applied to the views (each cuts the sections again).
    int GetLightnessApplied() const { return m_lightnessApplied; }
    CReverseSliderCtrl* GetSlider() const { return m_slider; }
    wxTextCtrl* GetLightnessField() const { return m_lightnessField; }
    // Where the lightness is shown: the edit field, or the earlier edition's
    // static text.
    wxWindow* GetLightnessDisplay() const;
    // Whether the rotate, pan or zoom button (0, 1, 2) shows itself pressed.
    bool IsShownPressed(int button) const { return button >= 0 && button < 3 && m_shownPressed[button]; }
    wxBitmapButton* GetButton(int index) const { return index >= 0 && index < ButtonCount ? m_buttons[index] : nullptr; }
    CColorButton* GetColorButton() const { return m_colorButton; }
    wxCheckBox* GetLightingBox() const { return m_lightingBox; }

    enum ModeButton { RotateButton, PanButton, ZoomButton, ResetButton, ButtonCount };

protected:
    bool OnInitDialog() override;

private:
    // The dialog data: the check box and the edit field.
    bool UpdateData(bool save);
    void ShowModePressed(int mode);
    void SetButtonPressed(int button, bool pressed);
    void ApplyLightness(int value);
    void RebuildAndRepaint(CGLCtrl* view);
    // Both views rebuilt, erased and repainted at once.
    void RebuildViews();
    void AddDrawable(CGLCtrl* view, CDisplayItem* item, bool solid);
    void ApplyRotationPreference();
    void LayOut();

    void OnModeButton(int mode);
    void OnReset();
    void OnLighting();
    void OnBackgroundColor();
    void OnSlider(wxScrollEvent& event);
    void OnLightnessText();
    void OnPageSize(wxSizeEvent& event);
    void OnPageDestroy();

    int m_lighting = 1;
    int m_lightness = 50;
    std::uint32_t m_backgroundColor = 0x404040;
    CGL3DGamutCtrl* m_view3D = nullptr;
    CGL2DGamutCtrl* m_view2D = nullptr;
    // A third view that no edition fills.
    CGLCtrl* m_view3 = nullptr;
    bool m_firstActivation = false;
    bool m_initialised = false;
    // The field is being written by the page, not typed into.
    bool m_writingField = false;
    int m_lightnessApplied = 0;

    wxTextCtrl* m_lightnessField = nullptr;
    // The earlier edition shows the lightness in a static text instead.
    wxStaticText* m_lightnessStatic = nullptr;
    wxBitmapButton* m_buttons[ButtonCount] = {};
    bool m_shownPressed[3] = {};
    CColorButton* m_colorButton = nullptr;
    CReverseSliderCtrl* m_slider = nullptr;
    wxCheckBox* m_lightingBox = nullptr;
    wxStaticText* m_lightnessLabel = nullptr;
    wxWindow* m_frame2D = nullptr;
    wxWindow* m_frame3D = nullptr;
};
