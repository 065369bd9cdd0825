#pragma once
// The numeric ids of QuarelProfiler's templates, controls and commands, and
// the one table that maps them onto the XRC names of resources/QuarelProfiler.

#include <cstddef>

#include <wx/string.h>

class wxWindow;
class wxMenuBar;

enum : int {
    // templates
    IDD_HOME_PAGE = 501,
    IDD_PROOF_VIEW = 502,
    IDD_ABOUT = 533,
    IDD_SPLASH_LAYOUT = 539,
    IDR_MAINFRAME = 115,
    // view form
    IDC_BACK = 1012,
    IDC_HOME = 1023,
    IDC_NEXT = 1026,
    IDC_PAGE_TITLE = 1021,
    IDC_PAGE_FRAME = 1034,
    IDC_WEB_SITE = 1046,
    IDC_WEB_CAPTION = 1243,
    IDC_WEB_ADDRESS = 1244,
    IDC_MODEL_COMBO = 1635,
    // home page
    IDC_TASK_PRINTER = 1028,
    IDC_TASK_INPUT = 1036,
    IDC_TASK_EDITOR = 1040,
    IDC_TASK_DISPLAY = 1043,
    IDC_CAPTION_DISPLAY = 1245,
    IDC_CAPTION_INPUT = 1246,
    IDC_CAPTION_PRINTER = 1248,
    IDC_CAPTION_EDITOR = 1249,
    // splash layout
    IDC_SPLASH_SCROLL = 1189,
    IDC_SPLASH_VERSION = 1191,
    IDC_SPLASH_LEGAL = 1842,
    IDC_SPLASH_WEB = 1843,
    IDC_SPLASH_TRADEMARK = 1844,
    // commands
    ID_VIEW_GAMUT = 40000,
    ID_OPEN_SESSION = 40001,
    ID_SAVE_SESSION = 40002,
    ID_DEFAULT_PROFILES = 40003,
    ID_READINGS_1 = 40005,
    ID_READINGS_2 = 40006,
    ID_READINGS_3 = 40007,
    ID_READINGS_4 = 40008,
    ID_READINGS_5 = 40009,
    ID_EDITOR_BACK = 40011,
    ID_PREFERENCES = 40012,
    ID_READINGS_MENU = 40100, // the Readings Per Patch popup itself
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    IDW_STATUS_BAR = 59393,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

// XRC name of a template or control id; empty when the table has none.
// One id and the XRC name it stands for.
struct ControlIdName
{
    int id;
    const char* name;
};
// A workflow adds the ids of its own templates and controls; true.
bool AddControlIds(const ControlIdName* entries, std::size_t count);

wxString XrcNameOf(int id);
// Gives every window below root (root included) the id its XRC name maps to.
void ApplyControlIds(wxWindow* root);
void ApplyMenuIds(wxMenuBar* menuBar);
