#pragma once
// The information pane at the top right of the viewer: the name of the
// selected item and its display settings (visible, wire frame, display or
// true colour, display colour, opacity) and, for an image, the profile it
// is read with. Each change goes straight into the item, marks the session
// modified and is passed on to the other panes; the controls offered depend
// on the item's kind and on the inspector page shown below.

#include "viewer/model/DisplayItem.h"

#include <wx/scrolwin.h>

#include <string>

class CColorButton;
class CDisplayImage;
class CMainFrame;
class CTComboBox;
class CTessmarDoc;
class wxScrollEvent;

class CInfoView : public wxScrolledWindow
{
public:
    CInfoView(wxWindow* parent, CMainFrame* frame);

    void OnInitialUpdate();
    // Re-reads the selected item when the flags hold 1.
    void OnUpdate(int flags);
    void OnProfileItemAdded(CDisplayItem* item);
    void OnProfileItemRemoved(CDisplayItem* item);
    void AddSelectedProfileEntry(const std::string& description, const std::string& path);

    // The control of the template's id (1059 ...), and the ones tests read.
    wxWindow* GetControl(int id) const;
    CColorButton* GetColorButton() const { return m_pColorButton; }
    CTComboBox* GetProfileCombo() const { return m_pProfileCombo; }
    CDisplayItem* GetShownItem() const { return m_item; }

private:
    void UpdateData(bool save);
    void EnableControls(std::initializer_list<int> ids, bool enable);
    void FillProfileCombo(CDisplayImage* image);
    CTessmarDoc* GetDocument() const;
    CDisplayItem* CurrentItem() const;
    CDisplayImage* CurrentImage() const;
    // Marks the session modified and tells the other panes what flags name.
    void ItemChanged(CDisplayItem* item, int flags);
    void NotifyProfileChanged(CDisplayItem* item);

    void OnVisible();
    void OnWireFrame();
    void OnDisplayColor();
    void OnColorMode();
    void OnOpacity(wxScrollEvent& event);
    void OnAddEmbedded();
    void OnProfileRadio(int choice);
    void OnProfileSelected();

    CMainFrame* m_pFrame;
    wxPanel* m_pForm = nullptr;
    CColorButton* m_pColorButton = nullptr;
    CTComboBox* m_pProfileCombo = nullptr;

    wxString m_title;
    int m_visible = 0;
    int m_wireFrame = 0;
    int m_colorMode = -1;
    int m_opacity = 100;
    int m_profileChoice = -1;
    COLORREF m_displayColor = 0;
    CDisplayItem* m_item = nullptr;
};
