#pragma once
// Template and control ids of the instrument dialogs and the XRC names
// they have in resources/QuarelProfiler/instruments.xrc.

#include <wx/string.h>

class wxWindow;

enum : int {
    IDD_CALIBRATE_KETRO = 531,
    IDD_ALIGN_POSITION1 = 522,
    IDD_ALIGN_POSITION2 = 529,
    IDD_ALIGN_POSITION3 = 530,
    IDD_CALIBRATE_IRISET_STRIPS = 548,
    IDD_MARVOTAB_T_OPTIONS = 553,
    IDD_CALIBRATE_STRELL = 573,
    IDD_CALIBRATE_STRELL_T = 574,
    IDD_CALIBRATE_MARVOLIN = 575,
    IDD_CALIBRATE_LUMATRIM = 589,
    IDD_CALIBRATE_IRISET_DISPLAY = 590,
    IDD_CALIBRATE_IRISET_PATCHES = 591,
    IDD_CALIBRATE_NIVOX = 597,
    IDD_CALIBRATE_NIVOX_VORQ = 8022,
    IDD_CALIBRATE_PIMBAR = 8024,
    IDD_THRUM_INFO = 747,
    IDD_THRUM_CALIBRATE = 749,

    IDC_ANCHOR_PICTURE = 1069,
    IDC_PICTURE = 1185,
    IDC_TABLE_KEY = 1188,
    IDC_INSTRUCTION = 1229,
    IDC_CALFREQ_EDIT = 1372,
    IDC_SLEEP_EDIT = 1373,
    IDC_ALIGN_TEXT_FIRST = 1510, // 1510..1521: four texts per alignment stage
    IDC_CALFREQ_LABEL = 1538,
    IDC_SLEEP_LABEL = 1539,

    // The THRUM status window and its calibration dialog.
    IDC_THRUM_CALIBRATE = 1176,
    IDC_THRUM_TRANSFER = 1243,
    IDC_THRUM_PART = 1850,
    IDC_THRUM_STATUS1 = 1873,
    IDC_THRUM_STATUS2 = 1875,
    IDC_THRUM_BATTERY = 1884,
    IDC_THRUM_STRIPS = 1885,
    IDC_THRUM_CLEAR = 1886,
    IDC_THRUM_TARGET = 1887,
    IDC_THRUM_CAL_STATE = 1888,
    IDC_THRUM_CAL_ADVICE = 1889,
    IDC_THRUM_MISSING = 1890,
    IDC_THRUM_UPDATE = 1891,
    IDC_THRUM_SERIAL = 1892, // 1892..1895: serial, main date code, main version, boot version
    IDC_THRUM_BATTERY_BITMAP = 1903,
    IDC_THRUM_DETAILS = 1908,
    IDC_THRUM_SERIAL_LABEL = 1909, // 1909..1912: their labels
};

// Pictures and bitmaps of the dialogs.
enum : int { IDB_TABLE_KEY = 204, IDP_ANCHOR_FIRST = 185 };
// The THRUM status window's background (packed), its battery and details
// button bitmaps, and the calibration picture (packed).
enum : int { IDP_THRUM_BACKGROUND = 647, IDP_THRUM_CALIBRATE = 750, IDB_THRUM_BATTERY = 757,
             IDB_THRUM_DETAILS_COLLAPSED = 832, IDB_THRUM_DETAILS_EXPANDED = 833 };

// The XRC name of a template or control id, empty when it has none.
wxString InstrumentXrcName(int id);
// The control of an id inside a dialog made from a template (the alignment
// texts 1510..1521 all map to the four text controls of their stage).
wxWindow* FindInstrumentItem(wxWindow* dialog, int id);
