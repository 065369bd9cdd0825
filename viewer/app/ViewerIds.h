#pragma once
// Command and string ids of Quarel Solidscope (one table for the program).

enum ViewerCommand : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FILE1 = 57616,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_ADD_ITEM = 32771,
    ID_REMOVE_ITEM = 32772,
    ID_DEFAULT_PROFILES = 32776,
    ID_PREFERENCES = 32780,
};

// wx takes window and menu ids below 0x7FFF: the commands' ids map there.
constexpr int WxId(int command) { return command & 0x7FFF; }

// Sets the text of the dialog's item named name from the string table.
class wxWindow;
void SetDialogItemText(wxWindow* dialog, const char* name, unsigned stringId);

enum ViewerString : unsigned {
    IDS_DOC_TEMPLATE = 128,
    IDS_APP_TITLE = 57344,
    IDS_UNTITLED = 57345,
    IDS_OPEN_FAILED = 61697,
    IDS_SAVE_FAILED = 61698,
    IDS_ASK_TO_SAVE = 61699,
    IDS_ENGINE_FAILED = 21050,
    // Shown in place of an OpenGL view that could not be made.
    IDS_OPENGL_UNAVAILABLE = 21051,
    // Menu texts, in menu order from the file menu's title.
    IDS_MENU_FIRST = 21000,
    IDS_DEFPROF_CAPTION = 21020,
    IDS_PREFS_CAPTION = 21024,
    IDS_PANE_OBJECTS = 21040,
    IDS_PANE_INFO = 21041,
    IDS_PANE_INSPECTOR = 21042,
    // The inspector pages' captions.
    IDS_PAGE_GAMUT = 22000,
    IDS_PAGE_IMAGE = 22001,
    IDS_PAGE_INFO = 22002,
    // The information pane's texts, from "Visible" to "Add to List...".
    IDS_INFO_PANE_FIRST = 22010,
    IDS_EMBEDDED_PROFILE = 22015,
    // The profile header's captions, in the order of their controls.
    IDS_HEADER_CAPTION_FIRST = 22030,
    // The image's file, file size, image size and colour space captions.
    IDS_IMAGE_CAPTION_FIRST = 22051,
};
