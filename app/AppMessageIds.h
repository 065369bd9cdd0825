#pragma once
// Ids of the main program's texts in the string table: message boxes,
// then titles, labels and file filters.

#include "wizard/WizardStringIds.h"
inline constexpr unsigned IDS_NOT_A_SESSION = 2079;
inline constexpr unsigned IDS_SESSION_SAVE_ERROR = 2084;
inline constexpr unsigned IDS_SESSION_INCOMPLETE = 2085;
inline constexpr unsigned IDS_PROFILE_OBJECT_FAILED = 2178;
inline constexpr unsigned IDS_CMM_INSTANCE_FAILED = 2179;
inline constexpr unsigned IDS_LEAVE_WIZARD = 2202;
inline constexpr unsigned IDS_SAVE_SESSION_QUESTION = 2317;
inline constexpr unsigned IDS_NO_COLOR_TABLE = 3019;
inline constexpr unsigned IDS_BUILDING_NO_EXIT = 3061;
inline constexpr unsigned IDS_SESSION_LINE_BREAK = 9801;
inline constexpr unsigned IDS_DEFAULT_PROFILES_INVALID = 2181; // %s: the product

inline constexpr unsigned IDS_FRAME_TITLE = 119;
inline constexpr unsigned IDS_SESSION_FILTER = 2080;
inline constexpr unsigned IDS_SPLASH_VERSION = 2138; // major, minor, patch
inline constexpr unsigned IDS_SPLASH_BUILD = 2139;   // the build
inline constexpr unsigned IDS_SPLASH_LEGAL = 3058;
inline constexpr unsigned IDS_SPLASH_WEB = 3059;
inline constexpr unsigned IDS_SPLASH_TRADEMARK = 3060;
inline constexpr unsigned IDS_INDICATOR_CAPS = 59136;
inline constexpr unsigned IDS_INDICATOR_NUM = 59137;
inline constexpr unsigned IDS_INDICATOR_SCROLL = 59138;

// page titles
inline constexpr unsigned IDS_TITLE_HOME = 2022;
