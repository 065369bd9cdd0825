/*
 * Loads an XRC panel, then walks its window tree to turn XRC names into numeric ids, leaving the
 * panel hidden for the caller to show.
 */
#include "controls/PanelTemplate.h"

#include <wx/log.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

void ApplyPanelIds(wxWindow* root, const PanelControlId* ids, std::size_t count)
{
    if (!root)
        return;
    // No early exit: if the table holds a name twice, the last id wins.
    for (std::size_t i = 0; i < count; ++i)
        if (root->GetName() == ids[i].name)
            root->SetId(ids[i].id);
    for (wxWindow* child : root->GetChildren())
        ApplyPanelIds(child, ids, count);
}

bool LoadPanelTemplate(wxWindow* parent, const char* name, const PanelControlId* ids, std::size_t count,
                       wxPanel*& out)
{
    auto* panel = new wxPanel;
    wxLogNull quiet;
    if (!wxXmlResource::Get()->LoadPanel(panel, parent, name)) {
        delete panel;
        return false;
    }
    ApplyPanelIds(panel, ids, count);
    panel->Hide();
    out = panel;
    return true;
}
