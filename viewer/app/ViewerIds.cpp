/*
 * Sets a dialog item's label from the string table, doing nothing when no window has the name.
 */
#include "viewer/app/ViewerIds.h"

#include "core/wx/ResourceModule.h"

#include <wx/window.h>

void SetDialogItemText(wxWindow* dialog, const char* name, unsigned stringId)
{
    if (wxWindow* item = wxWindow::FindWindowByName(name, dialog))
        item->SetLabel(LoadStringResource(stringId));
}
