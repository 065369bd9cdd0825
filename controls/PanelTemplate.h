#pragma once
// Workflow pages and panes load their XRC templates alike: a hidden panel
// whose controls get their numeric ids from their XRC names.

#include <cstddef>

class wxPanel;
class wxWindow;

struct PanelControlId
{
    const char* name;
    int id;
};

// Gives every window under root the id its XRC name has in the table.
void ApplyPanelIds(wxWindow* root, const PanelControlId* ids, std::size_t count);

// False (and no panel) when the template is missing.
bool LoadPanelTemplate(wxWindow* parent, const char* name, const PanelControlId* ids, std::size_t count,
                       wxPanel*& out);

template <std::size_t N>
bool LoadPanelTemplate(wxWindow* parent, const char* name, const PanelControlId (&ids)[N], wxPanel*& out)
{
    return LoadPanelTemplate(parent, name, ids, N, out);
}
