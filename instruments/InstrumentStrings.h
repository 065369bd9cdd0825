#pragma once
// String-table ids the drivers and their dialogs use (texts in
// resources/QuarelProfiler/strings.en.txt). Drivers pass ids; the wx side
// loads and formats the texts.

enum : unsigned {
    IDS_DEVICE_ERROR = 2047,            // "Device Error "
    IDS_MARVOTAB_NO_COMM = 2089,
    IDS_ERROR_READING_DEVICE = 2090,
    IDS_PLACE_PAGE = 2092,              // %d: the page
    IDS_MARVOLIN_NO_COMM = 2115,
    IDS_MARVOLIN_CALIBRATE_FIRST = 2141,
    IDS_MARVOLIN_CALIBRATE_AGAIN = 2142,
    IDS_MARVOLIN_CALIBRATE_FAILED = 2143,
    IDS_MARVOLIN_CALIBRATED = 2144,
    IDS_TRANSMISSIVE_NEXT_PATCH = 2325,
    IDS_TRANSMISSIVE_RECALIBRATE = 2326,
    IDS_TRANSMISSIVE_PAGE = 2335,        // %d: the page
    IDS_CANCEL = 2417,
    IDS_CALIBRATE = 2422,
    IDS_SKIP = 2423,
    IDS_STRELL_CALIBRATE_TEXT = 2424,
    IDS_STRELL_T_CALIBRATE_TEXT = 2425,
    IDS_IRISET_CALIBRATE_TEXT = 2003,
    IDS_IRISET_SKIP_TEXT = 2004,
};
