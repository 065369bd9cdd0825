#pragma once
// The image inspector (index 1 of the inspector host): the user picks one of
// the loaded TIFF images and, for proofing, an output profile and an intent,
// and sees the image through its profile, as a soft proof, with a gamut
// warning or as a colour-difference map on a zoomable, scrollable canvas,
// with the values of the pixel under the pointer.

#include "viewer/app/BtnImage.h"
#include "viewer/app/PageInspector.h"
#include "viewer/model/ImageAnalyzer.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/image.h>

#include <cstdint>
#include <vector>

class CColorButton;
class wxChoice;
class wxRadioButton;
class wxScrollBar;
class wxScrollEvent;
class wxStaticText;

class CPageImageInspector : public CPageInspector, private CBtnImage::Owner
{
public:
    CPageImageInspector();
    ~CPageImageInspector() override;

    // Ignores the item: the selected image is shown again.
    void UpdateItem(CDisplayItem* item) override;
    bool OnSetActive() override;

    // Kept in step with the session's items by the inspector host.
    void AddImage(CDisplayItem* item);
    void RemoveImage(CDisplayItem* item);
    void AddOutputProfile(CDisplayItem* item);
    void RemoveOutputProfile(CDisplayItem* item);
    bool IsOutputProfileInUse(CDisplayItem* item);
    void ClearAll();
    void ImageProfileChanged(CDisplayItem* item);
    void RefreshImageProfile();
    void DefaultProfilesChanged();

    // What the page shows, for the tests and the benchmark.
    const CImageAnalizer& GetAnalyzer() const { return m_analyzer; }
    CImageAnalizer& GetAnalyzer() { return m_analyzer; }
    int GetMode() const { return m_mode; }
    int GetHorizontalRange() const { return m_hRange; }
    int GetVerticalRange() const { return m_vRange; }
    wxPoint GetScrollPosition() const { return wxPoint(m_hPos, m_vPos); }
    CBtnImage* GetCanvas() const { return m_canvas; }
    // How often the canvas's picture was made (each paint only draws it).
    int GetCanvasPictureBuilds() const { return m_pictureBuilds; }

protected:
    bool OnInitDialog() override;

private:
    enum class IntentSource { None, List, Fixed };

    // The dialog data: the mode through the radio group.
    void UpdateData(bool save);
    void ResetImageControls();
    void UpdateModeControls();
    void SetIntentSource(IntentSource source);
    void FillEarlierIntentList(IntentSource source);
    void SetImageProfileFromPath(const std::string& path);
    void ShowProfileDescription(CDisplayItem* image);
    void EnableAll(bool enable);
    void EnableProofing(bool enable);
    CDisplayItem* SelectedImage() const;
    CDisplayItem* SelectedOutput() const;
    void ReloadImageProfile(CDisplayItem* image);
    void SetWarningButtonColor(COLORREF colour);
    void RepaintCanvas();

    void FitImage();
    void UpdateScrollRanges();
    void ScrollTo(int x, int y);
    void Zoom(double factor);
    void ClearReadouts();
    void ShowReadout(const wxPoint& point);

    // What the canvas's picture shows: made again when any of it changes.
    struct CanvasView
    {
        std::uint64_t generation = 0;
        double zoom = 0;
        int hPos = 0, vPos = 0;
        wxSize size;
        bool operator==(const CanvasView&) const = default;
    };
    CanvasView CurrentCanvasView() const;
    void MakeCanvasPicture(const CanvasView& view);
    void DrawCanvas(wxDC& dc, const wxRegion& damaged) override;
    void OnCanvasMouseMove(const wxPoint& point) override;

    void OnImageSelected();
    void OnOutputProfileSelected();
    void OnIntentSelected();
    void OnDisplayMode();
    void OnWarningColor();
    void OnScroll(wxScrollEvent& event);
    void OnPageMouseMove(wxMouseEvent& event);
    void OnPageSize(wxSizeEvent& event);

    CImageAnalizer m_analyzer;
    int m_mode = DisplayMode::ImageProfile;
    IntentSource m_intentSource = IntentSource::None;
    // The intents the list's entries carry, and the earlier edition's entry
    // chosen from the full list.
    std::vector<int> m_intentData;
    int m_listIntentEntry = 0;
    wxPoint m_canvasOrigin;
    int m_hRange = 0, m_vRange = 0;
    int m_hPos = 0, m_vPos = 0;
    bool m_initialised = false;
    wxImage m_pictureImage;
    wxBitmap m_picture;
    CanvasView m_pictureView;
    int m_pictureBuilds = 0;
    wxFont m_descriptionFont;

    wxRadioButton* m_modeRadios[4] = {};
    CColorButton* m_warningButton = nullptr;
    wxChoice* m_imageList = nullptr;
    wxStaticText* m_description = nullptr;
    wxChoice* m_outputList = nullptr;
    wxChoice* m_intentList = nullptr;
    CBtnImage* m_canvas = nullptr;
    wxScrollBar* m_hBar = nullptr;
    wxScrollBar* m_vBar = nullptr;
    wxStaticText* m_readouts[8] = {};
};
