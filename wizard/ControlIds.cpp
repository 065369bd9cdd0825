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
    {IDD_VIEW_OPTIONS, "IDD_VIEW_OPTIONS"},
    {IDD_MULTI_MON_WARNING, "IDD_MULTI_MON_WARNING"},
    {IDD_VIEW_PREFERENCES, "IDD_VIEW_PREFERENCES"},
    {IDC_VO_CREATE, "IDC_VO_CREATE"},
    {IDC_VO_EVALUATE, "IDC_VO_EVALUATE"},
    {IDC_VO_EDIT, "IDC_VO_EDIT"},
    {IDC_VO_MATCH, "IDC_VO_MATCH"},
    {IDC_VO_CALIBRATE_FIRST, "IDC_VO_CALIBRATE_FIRST"},
    {IDC_VO_HEADING, "IDC_VO_HEADING"},
    {IDC_VO_HINT, "IDC_VO_HINT"},
    {IDC_MMW_DONT_SHOW, "IDC_MMW_DONT_SHOW"},
    {IDC_MMW_TEXT, "IDC_MMW_TEXT"},
    {IDC_VP_NORMAL, "IDC_VP_NORMAL"},
    {IDC_VP_EXPERT, "IDC_VP_EXPERT"},
    {IDC_VP_MODE_LABEL, "IDC_VP_MODE_LABEL"},
    {IDC_VP_INSTRUCTIONS, "IDC_VP_INSTRUCTIONS"},
    {IDC_VP_REMINDER, "IDC_VP_REMINDER"},
    {IDC_VP_MULTIMON, "IDC_VP_MULTIMON"},
    {IDC_VP_SOUNDS, "IDC_VP_SOUNDS"},
    {IDC_VP_DAYS, "IDC_VP_DAYS"},
    {IDC_VP_DAYS_LABEL, "IDC_VP_DAYS_LABEL"},
    {IDC_VP_DAYS_UNIT, "IDC_VP_DAYS_UNIT"},
    {IDC_VP_TABLE, "IDC_VP_TABLE"},
    {IDC_VP_STRENGTH, "IDC_VP_STRENGTH"},
    {IDC_VP_STRENGTH_MIN, "IDC_VP_STRENGTH_MIN"},
    {IDC_VP_STRENGTH_MAX, "IDC_VP_STRENGTH_MAX"},
    {IDC_VP_STRENGTH_VALUE, "IDC_VP_STRENGTH_VALUE"},
    {IDC_VP_COMPRESSION, "IDC_VP_COMPRESSION"},
    {IDD_VIEW_SELECT_DEVICE, "IDD_VIEW_SELECT_DEVICE"},
    {IDD_VIEW_SELECT_DEVICE_EVAL, "IDD_VIEW_SELECT_DEVICE_EVAL"},
    {IDD_CONNECT_DEVICE, "IDD_CONNECT_DEVICE"},
    {IDD_VIEW_SET_BLACK_PATCH, "IDD_VIEW_SET_BLACK_PATCH"},
    {IDC_VSD_KIND, "IDC_VSD_KIND"},
    {IDC_VSD_DEVICE, "IDC_VSD_DEVICE"},
    {IDC_VSD_PORT, "IDC_VSD_PORT"},
    {IDC_VSD_DEVICE_LABEL, "IDC_VSD_DEVICE_LABEL"},
    {IDC_VSD_PORT_LABEL, "IDC_VSD_PORT_LABEL"},
    {IDC_VSD_HEADING, "IDC_VSD_HEADING"},
    {IDC_VSD_PROFILE_HEADING, "IDC_VSD_PROFILE_HEADING"},
    {IDC_VSD_PROFILE, "IDC_VSD_PROFILE"},
    {IDC_VSD_CALIBRATE, "IDC_VSD_CALIBRATE"},
    {IDC_VSD_PROFILE_ONLY, "IDC_VSD_PROFILE_ONLY"},
    {IDC_VBP_VALUE, "IDC_VBP_VALUE"},
    {IDD_VIEW_SETUP_ADV, "IDD_VIEW_SETUP_ADV"},
    {IDC_VSA_WHITE_HEADING, "IDC_VSA_WHITE_HEADING"},
    {IDC_VSA_BLACK_HEADING, "IDC_VSA_BLACK_HEADING"},
    {IDC_VSA_BALANCE_HEADING, "IDC_VSA_BALANCE_HEADING"},
    {IDC_VSA_MEASURE_WHITE, "IDC_VSA_MEASURE_WHITE"},
    {IDC_VSA_MEASURE_BLACK, "IDC_VSA_MEASURE_BLACK"},
    {IDC_VSA_MEASURE_BALANCE, "IDC_VSA_MEASURE_BALANCE"},
    {IDC_VSA_WHITE_READOUT, "IDC_VSA_WHITE_READOUT"},
    {IDC_VSA_BLACK_READOUT, "IDC_VSA_BLACK_READOUT"},
    {IDC_VSA_RED_READOUT, "IDC_VSA_RED_READOUT"},
    {IDC_VSA_GREEN_READOUT, "IDC_VSA_GREEN_READOUT"},
    {IDC_VSA_BLUE_READOUT, "IDC_VSA_BLUE_READOUT"},
    {IDC_VSA_WHITE_TARGET, "IDC_VSA_WHITE_TARGET"},
    {IDC_VSA_WHITE_MEASURED, "IDC_VSA_WHITE_MEASURED"},
    {IDC_VSA_BLACK_TARGET, "IDC_VSA_BLACK_TARGET"},
    {IDC_VSA_BLACK_MEASURED, "IDC_VSA_BLACK_MEASURED"},
    {IDC_VSA_WP_TARGET, "IDC_VSA_WP_TARGET"},
    {IDC_VSA_WP_MEASURED, "IDC_VSA_WP_MEASURED"},
    {IDC_VSA_WHITE_LABEL, "IDC_VSA_WHITE_LABEL"},
    {IDC_VSA_BLACK_LABEL, "IDC_VSA_BLACK_LABEL"},
    {IDC_VSA_WP_LABEL, "IDC_VSA_WP_LABEL"},
    {IDC_VSA_WHITE_RADIO, "IDC_VSA_WHITE_RADIO"},
    {IDC_VSA_DARK_RADIO, "IDC_VSA_DARK_RADIO"},
    {IDC_VSA_SET_DARK, "IDC_VSA_SET_DARK"},
    {IDC_VSA_PERCENT, "IDC_VSA_PERCENT"},
    {IDC_VSA_LEVEL_SLIDER, "IDC_VSA_LEVEL_SLIDER"},
    {IDC_VSA_PATCH_LABEL, "IDC_VSA_PATCH_LABEL"},
    {IDC_VSA_CAPTION1, "IDC_VSA_CAPTION1"},
    {IDC_VSA_CAPTION2, "IDC_VSA_CAPTION2"},
    {IDC_VSA_PATCH, "IDC_VSA_PATCH"},
    {IDC_VSA_PICTURE, "IDC_VSA_PICTURE"},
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
    static std::vector<std::pair<const Entry*, std::size_t>> tables{{kTable, std::size(kTable)}};
    return tables;
}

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
                return item->GetId() == wxXmlResource::GetXRCID(x.name, wxID_NONE);
            }))
            item->SetId(e->id);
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
