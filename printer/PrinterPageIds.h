#pragma once
// Template and control ids of the printer workflow's first pages (data
// choice, instrument, profile options) and their panes. The XRC names map
// onto them in the program's id table (printer/PrinterControlIds.cpp).

enum : int
{
    // templates
    IDD_PRINT_SELECT_DATA = 504,
    IDD_PRINT_SELECT_DEVICE = 505,
    IDD_PRINT_OPTIONS = 516,
    IDD_LINEARIZATION_WARNING = 545,
    IDD_NEW_PROFILE_SUB = 578,
    IDD_LINK_PROFILE_SUB = 579,
    IDD_UPDATE_PROFILE_SUB = 580,
    IDD_LINK_OPT = 587,

    // data-choice page
    IDC_SELECT_DATA_GROUP = 1484,
    IDC_CREATE_NEW_PROFILE = 1061,
    IDC_CREATE_LINK_PROFILE = 1068,
    IDC_UPDATE_EXISTING_PROFILE = 1062,
    IDC_DATA_PANE_FRAME = 1247,

    // new-profile pane
    IDC_PRINTER_TYPE_COMBO = 1063,
    IDC_LINEARIZE_CHECK = 1064,
    IDC_LINEARIZE_NOTE = 1117,
    IDC_PRINTER_TYPE_GROUP = 1489,
    IDC_INK_COLORS_LABEL = 1490,
    IDC_LINEARIZE_GROUP = 1491,
    IDC_INK_ROW_FRAME1 = 1250,  // ... 1257
    IDC_INK_ROW_NAME1 = 1259,   // ... 1266
    IDC_INK_ROW_NUMBER1 = 1268, // ... 1275
    IDC_INK_ROW_SWATCH1 = 1277, // ... 1284
    IDC_INK_ROW_EDIT1 = 1286,   // ... 1293
    kInkRows = 8,

    // link and update panes
    IDC_CHOOSE_SOURCE_PROFILE = 1113, // also the update pane's Choose
    IDC_CHOOSE_DEST_PROFILE = 1115,
    IDC_SOURCE_PROFILE_NAME = 1118, // also the update pane's profile name
    IDC_DEST_PROFILE_NAME = 1120,
    IDC_SOURCE_PROFILE_GROUP = 1487,
    IDC_DEST_PROFILE_GROUP = 1488,
    IDC_RELINEARIZE_RADIO = 1114,
    IDC_REBUILD_RADIO = 1116,
    IDC_EDIT_PROFILE_GROUP = 1492,
    IDC_EDIT_OPTION_GROUP = 1493,

    // instrument page
    IDC_DEVICE_LIST = 1055,
    IDC_PORT_LIST = 1056,
    IDC_DEVICE_GROUP = 1485,

    // profile options page
    IDC_OPTIONS_TAB1 = 1323, // ... 1326
    IDC_OPTIONS_PANE_FRAME = 1327,

    // link options pane
    IDC_PRESERVE_PAPER = 1148,
    IDC_PRESERVE_BLACK = 1359,
    IDC_PROOFING_GROUP = 1454,
    IDC_PRESERVE_PAPER_TEXT = 1455,
    IDC_PRESERVE_BLACK_TEXT = 1456,
    IDC_LINK_TABLE_GROUP = 1457,
    IDC_LINK_TABLE_TEXT1 = 1458,
    IDC_LINK_TABLE_TEXT2 = 1459,
    IDC_LINK_VALUE_GROUP = 1460,
    IDC_LINK_VALUE_TEXT = 1461,

    // linearization warning
    IDC_LINEARIZATION_WARNING_TEXT = 1585,
};
