#pragma once
// The loader's icon in the notification area.

#include <wx/taskbar.h>

class CGammaLoader;

class CGammaTrayIcon : public wxTaskBarIcon
{
public:
    explicit CGammaTrayIcon(CGammaLoader* owner);
    // Shows icon 102 with the tip; false without a tray host.
    bool Install();

protected:
    // The right button and the context-menu key: the loader's menu.
    wxMenu* CreatePopupMenu() override;

private:
    void OnLeftDown(wxTaskBarIconEvent& event);
    CGammaLoader* m_owner;
};
