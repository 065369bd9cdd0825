#pragma once
// Templates and control ids of the input workflow's pages, and the table that
// maps them onto the XRC names of resources/QuarelProfiler/input.xrc.

#include <wx/string.h>

class wxPanel;
class wxWindow;

enum : int {
    // templates
    IDD_SCAN_REF_FILE = 541,
    IDD_SCAN_INPUT_TARGET = 506,
    IDD_SCAN_CROP_TARGET = 507,
    IDD_SCAN_CREATE_PROFILE = 8023,
    IDD_SCAN_CREATE_PROFILE_DC = 508,
    // reference target page
    IDC_TARGET_GROUP = 1447,
    IDC_TARGET_TEXT = 1448,
    IDC_TARGET_TYPE = 1222,
    IDC_REFERENCE_GROUP = 1449,
    IDC_REFERENCE_TEXT = 1450,
    IDC_CHOOSE_REFERENCE = 1035,
    IDC_REFERENCE_NAME = 1102,
    // target image page
    IDC_IMAGE_GROUP = 1020,
    IDC_IMAGE_TEXT = 1451,
    IDC_IMAGE_HERE = 1104,
    IDC_LOAD_IMAGE = 1103,
    // crop page
    IDC_CROP_GROUP1 = 1180,
    IDC_CROP_TEXT1 = 1181,
    IDC_CROP_GROUP2 = 1182,
    IDC_CROP_TEXT2 = 1183,
    IDC_MAIN_IMAGE = 1054,
    IDC_TOP_LEFT_IMAGE = 1049,
    IDC_TOP_RIGHT_IMAGE = 1050,
    IDC_BOTTOM_LEFT_IMAGE = 1051,
    IDC_BOTTOM_RIGHT_IMAGE = 1052,
    IDC_CROP_FRAME_NEW = 1053,
    IDC_CROP_FRAME_TL = 1105,
    IDC_CROP_FRAME_BL = 1106,
    IDC_CROP_FRAME_TR = 1107,
    IDC_CROP_FRAME_BR = 1108,
    // profile page
    IDC_PROFILE_GROUP = 1574,
    IDC_PROFILE_INTRO = 1333,
    IDC_PROFILE_TEXT = 1575,
    IDC_BUILD_PROGRESS = 1157,
    IDC_BUILD_PERCENT = 1135,
    IDC_CREATE_PROFILE = 1033,
    IDC_COMPLETE_GROUP = 1221,
    IDC_COMPLETE_ICON = 1220,
    IDC_COMPLETE_TEXT = 1218,
    IDC_COMPLETE_FILE = 1219,
    IDC_RESULT_CAPTION1 = 1205, // to 1209
    IDC_RESULT_VALUE1 = 1210,   // to 1214
    IDC_LIGHTNESS_GROUP = 1123,
    IDC_LIGHTNESS_TEXT = 1124,
    IDC_LIGHTNESS_DARKER = 1125,
    IDC_LIGHTNESS_LIGHTER = 1126,
    IDC_LIGHTNESS_NORMAL = 1127,
    IDC_LIGHTNESS_MARK = 1128,
    IDC_LIGHTNESS_SLIDER = 1353,
};

// Loads a template as the page's window (hidden), with the controls' ids
// set from the table; false when the template is missing.
bool LoadScanPageTemplate(wxWindow* parent, int templateId, wxPanel*& out);
wxString ScanPageXrcName(int id);

// Sets a static's text and wraps it within the width the template gave it.
void SetWrappedItemText(wxWindow* page, int id, const wxString& text);
