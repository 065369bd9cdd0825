#pragma once
// The two pages that set a CRT's brightness by eye: the selection page shows
// six black boxes, each with a letter in a slightly lighter near-black grey,
// and the user picks the first one whose letter is clearly visible; the
// patch page shows that letter large so the user can turn the brightness
// down until it vanishes. The greys are data: they are drawn without any
// colour management or filtering between the picture and the screen.

#include "display/DisplayMessageIds.h"
#include "display/DisplayControlIds.h"
#include "display/ViewPage.h"

#include <wx/bitmap.h>
#include <wx/control.h>

#include <array>

class CColorControl;
class CStretchButton;
class CManualBoxButton;

class CViewManualBrightSel : public CViewPage
{
public:
    using CViewPage::CViewPage;
    static constexpr int kBoxCount = 6;

    int GetTemplateId() override { return IDD_VIEW_MANUAL_BRIGHT_SEL; }
    int GetTitleStringId() override { return IDS_TITLE_EXAMINE_BRIGHTNESS; }
    int GetNextPageId() override { return -1; }
    int GetBackPageId() override { return 29; }
    void ExchangeDocData(bool load) override;

    // Picks box n (0 to 5); any other value means none. Next is enabled only
    // with a choice.
    void Select(int n);
    int GetChoice() const { return m_choice; }
    CManualBoxButton* GetBox(int n) const;

protected:
    bool OnInitDialog() override;

private:
    CColorControl* m_background = nullptr;
    std::array<wxBitmap, kBoxCount> m_boxPictures;
    int m_choice = -1;
};

class CViewManualBright : public CViewPage
{
public:
    using CViewPage::CViewPage;
    int GetTemplateId() override { return IDD_VIEW_MANUAL_BRIGHT; }
    int GetTitleStringId() override { return IDS_TITLE_ADJUST_BRIGHTNESS; }
    int GetNextPageId() override { return 33; }
    int GetBackPageId() override { return -1; }
    void ExchangeDocData(bool load) override;

    // The GZDATA picture the patch shows; 0 when there is none.
    int GetPatchPictureId() const;
    CStretchButton* GetPatch() const;

protected:
    bool OnInitDialog() override;

private:
    int m_choice = -1;
};

// Box picture and patch picture of a choice; 0 outside 0 to 5.
int ManualBoxPictureId(int choice);
int ManualPatchPictureId(int choice);

// One box of the selection page: a push-button frame, drawn pushed while it
// is the page's choice or held down, with the box picture copied pixel for
// pixel (nearest neighbour) over its face so the letter grey is not blended.
class CManualBoxButton : public wxControl
{
public:
    CManualBoxButton(CViewManualBrightSel* page, int index, const wxBitmap& picture)
        : m_page(page), m_index(index), m_picture(picture)
    {
    }
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    bool IsPushed() const;
    // The face the picture fills, in client pixels.
    wxRect FaceRect() const;

private:
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent& event);

    CViewManualBrightSel* m_page;
    int m_index;
    wxBitmap m_picture;
    wxBitmap m_face;
    bool m_held = false;
};
