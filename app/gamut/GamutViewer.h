#pragma once
// The gamut viewer window: the scene drawn by the viewer canvas, a menu to
// open and save 3DMF files, to undo, cut, copy, paste and clear, and to show
// the controller's buttons; a Close button at the bottom right. A frame
// rather than a dialog, because GTK dialogs carry no menu bar.

#include "app/gamut/GamutScene.h"

#include <wx/frame.h>

#include <functional>
#include <string>

class CGamutCanvas;
class wxButton;
class wxPanel;
class wxToggleButton;

class CViewGamut : public wxFrame
{
public:
    enum {
        ID_OPEN = 392, ID_SAVE_AS = 393, ID_EXIT = 394, ID_UNDO = 395, ID_CUT = 396, ID_COPY = 397,
        ID_PASTE = 398, ID_CLEAR = 399, ID_CONTROL_STRIP = 400, ID_VIEWING_ANGLE = 401, ID_ZOOM = 402,
        ID_ROTATE = 403, ID_PAN = 404, ID_RESET_BUTTON = 406,
    };

    // The block is the scene's gamut data (not owned; the count is unused).
    CViewGamut(std::int32_t count, const float* data, wxWindow* parent);
    ~CViewGamut() override;

    // The caption shown once the window opens ("ViewGamut" until set).
    wxString m_strTitle = "ViewGamut";
    // Builds the window's content and shows it.
    void Open();
    // Called when the window has gone.
    std::function<void()> m_onClosed;

    void ToggleViewerFlag(unsigned bit);
    void UpdateControlMenu();
    unsigned GetViewerFlags() const { return m_flags; }
    bool ChooseMetafile(std::string& path, bool open);
    void OpenMetafile();
    void SaveMetafile();
    CGamutCanvas* GetCanvas() const { return m_canvas; }
    CQd3dGamutView& GetScene() { return m_scene; }

private:
    void OnMenu(wxCommandEvent& e);
    void OnMenuOpen(wxMenuEvent& e);
    void UpdateStrip();
    void OnEdit(int id);

    CGamutCanvas* m_canvas = nullptr;
    CQd3dGamutView m_scene;
    wxPanel* m_strip = nullptr;
    wxButton* m_angle = nullptr;
    wxToggleButton* m_zoom = nullptr;
    wxToggleButton* m_rotate = nullptr;
    wxToggleButton* m_pan = nullptr;
    wxButton* m_reset = nullptr;
    unsigned m_flags = 0;
};
