/*
 * Puts the loader's icon in the tray and passes its events on to the owner: a left click shows the
 * balloon, a menu request builds the menu.
 */
#include "tools/gamma/GammaTrayIcon.h"

#include "core/wx/ResourceModule.h"
#include "tools/gamma/GammaLoader.h"

#include <wx/bmpbndl.h>
#include <wx/icon.h>

CGammaTrayIcon::CGammaTrayIcon(CGammaLoader* owner) : m_owner(owner)
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &CGammaTrayIcon::OnLeftDown, this);
}

bool CGammaTrayIcon::Install()
{
    if (!IsAvailable())
        return false;
    wxIcon icon;
    icon.CopyFromBitmap(LoadBitmapResource(102));
    // The tip is the first 63 characters of string 1.
    return SetIcon(icon, LoadStringResource(IDS_GAMMA_TIP).Left(63));
}

// wx deletes the returned menu after showing it, so each call must give a new one.
wxMenu* CGammaTrayIcon::CreatePopupMenu() { return m_owner->BuildTrayMenu(); }

void CGammaTrayIcon::OnLeftDown(wxTaskBarIconEvent&) { m_owner->ShowBalloon(); }
