/*
 * Looks up the link between a numeric id and an XRC name in a chain of tables, and puts the
 * numeric ids on windows and menu items that were loaded from XRC. The chain starts with the table
 * here and grows through AddControlIds, so a workflow's entries must be added before its windows
 * go through ApplyControlIds. Windows are matched by their name, menu items by the id XRC gave
 * them.
 */
#include "wizard/ControlIds.h"

#include <iterator>
#include <utility>
#include <vector>

#include <wx/menu.h>
#include <wx/window.h>
#include <wx/xrc/xmlres.h>

namespace {

using Entry = ControlIdName;

const Entry kTable[] = {
    {IDD_HOME_PAGE, "IDD_HOME_PAGE"},
    {IDD_PROOF_VIEW, "IDD_PROOF_VIEW"},
    {IDD_ABOUT, "IDD_ABOUT"},
    {IDD_SPLASH_LAYOUT, "IDD_SPLASH_LAYOUT"},
    {IDR_MAINFRAME, "IDR_MAINFRAME"},
    {IDC_BACK, "IDC_BACK"},
    {IDC_HOME, "IDC_HOME"},
    {IDC_NEXT, "IDC_NEXT"},
    {IDC_PAGE_TITLE, "IDC_PAGE_TITLE"},
    {IDC_PAGE_FRAME, "IDC_PAGE_FRAME"},
    {IDC_WEB_SITE, "IDC_WEB_SITE"},
    {IDC_WEB_CAPTION, "IDC_WEB_CAPTION"},
    {IDC_WEB_ADDRESS, "IDC_WEB_ADDRESS"},
    {IDC_MODEL_COMBO, "IDC_MODEL_COMBO"},
    {IDC_TASK_PRINTER, "IDC_TASK_PRINTER"},
    {IDC_TASK_INPUT, "IDC_TASK_INPUT"},
    {IDC_TASK_EDITOR, "IDC_TASK_EDITOR"},
    {IDC_TASK_DISPLAY, "IDC_TASK_DISPLAY"},
    {IDC_CAPTION_DISPLAY, "IDC_CAPTION_DISPLAY"},
    {IDC_CAPTION_INPUT, "IDC_CAPTION_INPUT"},
    {IDC_CAPTION_PRINTER, "IDC_CAPTION_PRINTER"},
    {IDC_CAPTION_EDITOR, "IDC_CAPTION_EDITOR"},
    {IDC_SPLASH_SCROLL, "IDC_SPLASH_SCROLL"},
    {IDC_SPLASH_VERSION, "IDC_SPLASH_VERSION"},
    {IDC_SPLASH_LEGAL, "IDC_SPLASH_LEGAL"},
    {IDC_SPLASH_WEB, "IDC_SPLASH_WEB"},
    {IDC_SPLASH_TRADEMARK, "IDC_SPLASH_TRADEMARK"},
    {ID_FILE_NEW, "ID_FILE_NEW"},
    {ID_FILE_OPEN, "ID_FILE_OPEN"},
    {ID_FILE_SAVE, "ID_FILE_SAVE"},
    {ID_FILE_SAVE_AS, "ID_FILE_SAVE_AS"},
    {ID_APP_ABOUT, "ID_APP_ABOUT"},
    {ID_VIEW_GAMUT, "ID_VIEW_GAMUT"},
    {ID_OPEN_SESSION, "ID_OPEN_SESSION"},
    {ID_SAVE_SESSION, "ID_SAVE_SESSION"},
    {ID_DEFAULT_PROFILES, "ID_DEFAULT_PROFILES"},
    {ID_READINGS_1, "ID_READINGS_1"},
    {ID_READINGS_2, "ID_READINGS_2"},
    {ID_READINGS_3, "ID_READINGS_3"},
    {ID_READINGS_4, "ID_READINGS_4"},
    {ID_READINGS_5, "ID_READINGS_5"},
    {ID_PREFERENCES, "ID_PREFERENCES"},
    {ID_READINGS_MENU, "ID_READINGS_MENU"},
    {ID_APP_EXIT, "ID_APP_EXIT"},
    // printer workflow: target options pages
    // printer workflow: data choice, instrument, profile options
};

// The workflows' own tables, added as their libraries load.
std::vector<std::pair<const Entry*, std::size_t>>& Tables()
{
    // A static inside the function is built on first use, so AddControlIds also works when called
    // during the start-up of another source file.
    static std::vector<std::pair<const Entry*, std::size_t>> tables{{kTable, std::size(kTable)}};
    return tables;
}

// Searches the tables in the order they were added and stops at the first match. An entry added
// later with the same name or id as an earlier one is therefore not found by that name or id.
template <class F> const Entry* FindEntry(F match)
{
    for (const auto& [entries, count] : Tables())
        for (std::size_t i = 0; i < count; ++i)
            if (match(entries[i]))
                return &entries[i];
    return nullptr;
}

int IdOfName(const wxString& name)
{
    const Entry* e = FindEntry([&](const Entry& x) { return name == x.name; });
    return e ? e->id : wxID_NONE;
}

} // namespace

bool AddControlIds(const ControlIdName* entries, std::size_t count)
{
    // Keeps the pointer and the count, not a copy, so the caller's array must stay in place as
    // long as lookups are made.
    Tables().emplace_back(entries, count);
    return true;
}

wxString XrcNameOf(int id)
{
    const Entry* e = FindEntry([&](const Entry& x) { return x.id == id; });
    return e ? wxString(e->name) : wxString();
}

void ApplyControlIds(wxWindow* root)
{
    if (!root)
        return;
    const int id = IdOfName(root->GetName());
    // A window whose name is in no table keeps its id, and its children are still visited.
    if (id != wxID_NONE)
        root->SetId(id);
    for (wxWindow* child : root->GetChildren())
        ApplyControlIds(child);
}

namespace {

void ApplyMenuIds(wxMenu* menu)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        // XRC gave the item an id of its own for its name.
        if (const Entry* e = FindEntry([&](const Entry& x) {
                // A menu item carries no XRC name, so the comparison goes the other way: the id wx
                // holds for each table name is checked against the item's id.
                return item->GetId() == wxXmlResource::GetXRCID(x.name, wxID_NONE);
            }))
            item->SetId(e->id);
        // The item that opens a submenu may have an id of its own, so it is mapped before its
        // submenu is entered.
        if (wxMenu* sub = item->GetSubMenu())
            ApplyMenuIds(sub);
    }
}

} // namespace

void ApplyMenuIds(wxMenuBar* menuBar)
{
    if (!menuBar)
        return;
    for (size_t m = 0; m < menuBar->GetMenuCount(); ++m)
        ApplyMenuIds(menuBar->GetMenu(m));
}
