#pragma once
// Templates and control ids of the display measuring pages and dialogs, and
// the table that maps them onto the XRC names of
// resources/QuarelProfiler/viewmeasure.xrc.

#include <wx/string.h>

class wxPanel;
class wxWindow;

enum : int {
    // templates
    IDD_VIEW_LOW_RANGE_CRT = 549,
    IDD_VIEW_LOW_RANGE_LCD = 554,
    IDD_VIEW_LIGHTEST_BLACK_LCD_AGAIN = 563,
    IDD_VIEW_LIGHTEST_BLACK_CRT = 564,
    IDD_VIEW_DARKEST_BLACK = 570,
    IDD_VIEW_LIGHTEST_BLACK = 571,
    IDD_VIEW_BRIGHTNESS = 572,
    IDD_VIEW_LIGHTEST_BLACK_LCD = 8003,
    IDD_VIEW_LCD_ADJUST_CONT = 8012,
    IDD_VIEW_LCD_ROOM_BRIGHTNESS = 8014,
    IDD_VIEW_LCD_MEASURE_CONT = 8015,
    IDD_VIEW_LCD_ADJUST_BRIGHT = 8016,
    IDD_VIEW_LCD_MEASURE_BRIGHT = 8017,
    IDD_MEASURE_AMBIENT = 603,
    IDD_MEASURE_AMBIENT_VORQ = 638,
    IDD_ADJUST_WHITE = 8002,
    IDD_MEASURE_OSD = 8005,
    // the measuring base
    IDC_VIEW_PATCH = 1060,
    IDC_VIEW_DEVICE_PICTURE = 1185,
    // measuring pages
    IDC_VIEW_PROGRESS = 1157,
    IDC_VIEW_SAMPLE = 1227,
    IDC_VIEW_PANE_PLACE = 1247,
    IDC_VIEW_SKIP = 1594,
    IDC_VIEW_MEASURE = 1634,
    IDC_VIEW_BLACK_LABEL = 1646,
    IDC_VIEW_VALUE = 1648,
    IDC_VIEW_STEP1 = 1655, // numbered instructions 1655 to 1664
    IDC_VIEW_SKIP_HINT = 1671,
    IDC_VIEW_SKIP_ICON = 1672,
    IDC_VIEW_CHECK = 1673,
    IDC_VIEW_WARNING = 1674,
    IDC_VIEW_WARNING_ICON = 1675,
    IDC_VIEW_COMPLETE = 1676,
    IDC_VIEW_READOUT = 1677,
    IDC_VIEW_GOOD = 1678,
    IDC_VIEW_HINT = 1679,
    IDC_VIEW_HINT_LABEL = 1798,
    IDC_VIEW_ROOM_DIM = 1746,
    IDC_VIEW_ROOM_MODERATE = 1747,
    IDC_VIEW_ROOM_BRIGHT = 1748,
    // low-range warning
    IDC_VIEW_LOW_TEXT1 = 1525,
    IDC_VIEW_LOW_TEXT2 = 1526,
    IDC_VIEW_LOW_TEXT3 = 1527,
    IDC_VIEW_LOW_NOTE = 1528,
    // white adjustment and ambient light
    IDC_VIEW_COLOR_TEXT = 1639,
    IDC_VIEW_OK_HINT = 1642,
    IDC_VIEW_TARGET_LABEL = 1644,
    IDC_VIEW_MEASURED_LABEL = 1645,
    IDC_VIEW_LUM_LABEL = 1646,
    IDC_VIEW_INSTRUCTION = 1647,
    IDC_VIEW_LUM_TEXT = 1648,
    IDC_VIEW_TARGET_TEXT = 1649,
    IDC_VIEW_MEASURED_TEXT = 1650,
    IDC_VIEW_RED_READOUT = 1651,
    IDC_VIEW_GREEN_READOUT = 1652,
    IDC_VIEW_BLUE_READOUT = 1654,
    // on-screen display
    IDC_OSD_HEADING = 1622,
    IDC_OSD_WITHOUT_HEADING = 1623,
    IDC_OSD_WITH_HEADING = 1624,
    IDC_OSD_WITHOUT_WHITE = 1684,
    IDC_OSD_WITHOUT_BLACK = 1685,
    IDC_OSD_WITHOUT_TEMP = 1686,
    IDC_OSD_MEASURE_WITHOUT = 1687,
    IDC_OSD_WITH_WHITE = 1688,
    IDC_OSD_WITH_BLACK = 1689,
    IDC_OSD_WITH_TEMP = 1690,
    IDC_OSD_MEASURE_WITH = 1691,
};

// XRC name of a template or control id of the table; empty when absent.
wxString ViewMeasureXrcName(int id);
// Gives every window below root (root included) the id its XRC name maps to.
void ApplyViewMeasureIds(wxWindow* root);
// Loads a page template as the page's window (hidden), its texts wrapped;
// false when missing.
bool LoadViewMeasureTemplate(wxWindow* parent, int templateId, wxPanel*& out);
// Wraps the template texts below root within the widths they were given
// (the sample and value lines excepted: they are formats).
void WrapTemplateTexts(wxWindow* root);
