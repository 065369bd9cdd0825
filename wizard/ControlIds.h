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
    // display options page, multi-monitor warning, display preferences
    IDD_VIEW_OPTIONS = 640,
    IDD_MULTI_MON_WARNING = 620,
    IDD_VIEW_PREFERENCES = 569,
    IDC_VO_CREATE = 1604,
    IDC_VO_EVALUATE = 1606,
    IDC_VO_EDIT = 1607,
    IDC_VO_MATCH = 1608,
    IDC_VO_CALIBRATE_FIRST = 1796,
    IDC_VO_HEADING = 1622,
    IDC_VO_HINT = 1822,
    IDC_MMW_DONT_SHOW = 1077,
    IDC_MMW_TEXT = 1156,
    IDC_VP_NORMAL = 1617,
    IDC_VP_EXPERT = 1618,
    IDC_VP_MODE_LABEL = 1818,
    IDC_VP_INSTRUCTIONS = 1149,
    IDC_VP_REMINDER = 1150,
    IDC_VP_MULTIMON = 1077,
    IDC_VP_SOUNDS = 1147,
    IDC_VP_DAYS = 1743,
    IDC_VP_DAYS_LABEL = 1819,
    IDC_VP_DAYS_UNIT = 1820,
    IDC_VP_TABLE = 1151,
    IDC_VP_STRENGTH = 1824,
    IDC_VP_STRENGTH_MIN = 1826,
    IDC_VP_STRENGTH_MAX = 1827,
    IDC_VP_STRENGTH_VALUE = 1823,
    IDC_VP_COMPRESSION = 1834,
    // display instrument selection, device search, dark patch
    IDD_VIEW_SELECT_DEVICE = 641,
    IDD_VIEW_SELECT_DEVICE_EVAL = 8008,
    IDD_CONNECT_DEVICE = 524,
    IDD_VIEW_SET_BLACK_PATCH = 636,
    IDC_VSD_KIND = 1096,
    IDC_VSD_DEVICE = 1094,
    IDC_VSD_PORT = 1095,
    IDC_VSD_DEVICE_LABEL = 1806,
    IDC_VSD_PORT_LABEL = 1807,
    IDC_VSD_HEADING = 1623,
    IDC_VSD_PROFILE_HEADING = 1622,
    IDC_VSD_PROFILE = 1711,
    IDC_VSD_CALIBRATE = 1796,
    IDC_VSD_PROFILE_ONLY = 1797,
    IDC_VBP_VALUE = 1821,
    // advanced display set-up
    IDD_VIEW_SETUP_ADV = 8006,
    IDC_VSA_WHITE_HEADING = 1785,
    IDC_VSA_BLACK_HEADING = 1787,
    IDC_VSA_BALANCE_HEADING = 1789,
    IDC_VSA_MEASURE_WHITE = 1780,
    IDC_VSA_MEASURE_BLACK = 1782,
    IDC_VSA_MEASURE_BALANCE = 1781,
    IDC_VSA_WHITE_READOUT = 1688,
    IDC_VSA_BLACK_READOUT = 1708,
    IDC_VSA_RED_READOUT = 1697,
    IDC_VSA_GREEN_READOUT = 1698,
    IDC_VSA_BLUE_READOUT = 1699,
    IDC_VSA_WHITE_TARGET = 1692,
    IDC_VSA_WHITE_MEASURED = 1693,
    IDC_VSA_BLACK_TARGET = 1706,
    IDC_VSA_BLACK_MEASURED = 1707,
    IDC_VSA_WP_TARGET = 1695,
    IDC_VSA_WP_MEASURED = 1696,
    IDC_VSA_WHITE_LABEL = 1786,
    IDC_VSA_BLACK_LABEL = 1788,
    IDC_VSA_WP_LABEL = 1790,
    IDC_VSA_WHITE_RADIO = 1810,
    IDC_VSA_DARK_RADIO = 1811,
    IDC_VSA_SET_DARK = 1812,
    IDC_VSA_PERCENT = 1784,
    IDC_VSA_LEVEL_SLIDER = 1783,
    IDC_VSA_PATCH_LABEL = 1791,
    IDC_VSA_CAPTION1 = 1792,
    IDC_VSA_CAPTION2 = 1793,
    IDC_VSA_PATCH = 1060,
    IDC_VSA_PICTURE = 1185,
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
