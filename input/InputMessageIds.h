/*
 * Gives names to the string table numbers that the input pages load at run time. Each number has
 * to match its entry in the string table, as the compiler cannot check one against the other.
 */
#pragma once
// Ids of the input workflow's texts in the string table: message boxes,
// then labels, titles and file filters.

#include "wizard/WizardStringIds.h"
inline constexpr unsigned IDS_PROFILE_BUILD_FAILED = 2069;
// The profile page passes the chosen file path along with this text, while the build failure above
// gets no argument.
inline constexpr unsigned IDS_PROFILE_SAVE_FAILED = 2070;
inline constexpr unsigned IDS_SCAN_PROBLEM = 2111;
inline constexpr unsigned IDS_NOT_A_REFERENCE_FILE = 2261;
inline constexpr unsigned IDS_TIFF_OPEN_FAILED = 10660;
inline constexpr unsigned IDS_TIFF_READ_FAILED = 10661;
inline constexpr unsigned IDS_TIFF_TOO_LARGE_TO_SHOW = 10662;
inline constexpr unsigned IDS_TIFF_TOO_LARGE = 10663;
inline constexpr unsigned IDS_TARGET_IMAGE_TAKES = 10664;
inline constexpr unsigned IDS_TARGET_NOT_TIFF = 10665;
inline constexpr unsigned IDS_TARGET_LZW = 10666;
inline constexpr unsigned IDS_TARGET_COMPRESSED = 10667;
inline constexpr unsigned IDS_TARGET_CMYK = 10668;
inline constexpr unsigned IDS_TARGET_GREY = 10669;
inline constexpr unsigned IDS_TARGET_NOT_RGB = 10670;
inline constexpr unsigned IDS_TARGET_CHANNELS = 10671;
inline constexpr unsigned IDS_TARGET_DEPTH = 10672;
inline constexpr unsigned IDS_TARGET_LAYOUT = 10673;
inline constexpr unsigned IDS_TARGET_CUT_SHORT = 10674;
inline constexpr unsigned IDS_TIFF_PIXELS_UNREADABLE = 10675;

// The profile page puts these four texts into its items 1124 to 1127, in the order in which they
// stand here.
inline constexpr unsigned IDS_LIGHTNESS_HINT = 2013;
inline constexpr unsigned IDS_LIGHTNESS_DARKER = 2014;
inline constexpr unsigned IDS_LIGHTNESS_LIGHTER = 2015;
inline constexpr unsigned IDS_LIGHTNESS_NORMAL = 2016;
inline constexpr unsigned IDS_SCAN_PROFILE_BUILD_INTRO = 2441; // %s: the product
// The V2 and V4 filters go to the save dialog as a pair, V2 first, and the dialog hands back the
// version with the path.
inline constexpr unsigned IDS_SCAN_PROFILE_V2_FILTER = 9816;
inline constexpr unsigned IDS_SCAN_PROFILE_V4_FILTER = 9817;
inline constexpr unsigned IDS_SCANNER_PROFILE_NAME = 2318;
inline constexpr unsigned IDS_CREATE_PROFILE_LABEL = 2006;
// Replaces the create button's label while a build runs, when the same button cancels it.
inline constexpr unsigned IDS_CANCEL_BUILD_BUTTON = 2283;
// The result captions are not shown in numeric order: the profile page puts the in-gamut share
// (2375) third and the CMC average (2374) fourth.
inline constexpr unsigned IDS_AVERAGE_DELTA_E_ALL = 2372;
inline constexpr unsigned IDS_AVERAGE_DELTA_E_IN_GAMUT = 2373;
inline constexpr unsigned IDS_AVERAGE_DELTA_E_ALL_CMC = 2374;
inline constexpr unsigned IDS_IN_GAMUT_SHARE = 2375;
inline constexpr unsigned IDS_TIFF_FILTER = 2376;
// The numbers of these two run against their names, so an id cannot be worked out from the
// target's number.
inline constexpr unsigned IDS_TARGET_IT871 = 2260;
inline constexpr unsigned IDS_TARGET_IT872 = 2259;
inline constexpr unsigned IDS_TARGET_HUEBOARD_SMALL = 2353;
inline constexpr unsigned IDS_TARGET_HUEBOARD_DC = 2312;
inline constexpr unsigned IDS_TARGET_HUEBOARD_SG = 3062;
inline constexpr unsigned IDS_TARGET_CORVATCH_TRANSPARENCY = 2314;
inline constexpr unsigned IDS_TARGET_CORVATCH_REFLECTIVE = 2405;
inline constexpr unsigned IDS_TEXT_REFERENCE_FILTER = 9810;
inline constexpr unsigned IDS_Q60_REFERENCE_FILTER = 9811;
inline constexpr unsigned IDS_CORVATCH_REFERENCE_FILTER = 9812;
inline constexpr unsigned IDS_HUEBOARD_DC_REFERENCE_FILTER = 9813;
inline constexpr unsigned IDS_HUEBOARD_REFERENCE_FILTER = 9814;
inline constexpr unsigned IDS_HUEBOARD_SG_REFERENCE_FILTER = 9815;

// page titles
inline constexpr unsigned IDS_TITLE_TARGET_SELECTION = 2237;
inline constexpr unsigned IDS_TITLE_SCAN_CREATE_PROFILE = 2028;
inline constexpr unsigned IDS_TITLE_CROP_TARGET = 2027;
inline constexpr unsigned IDS_TITLE_ACQUIRE_TARGET = 2026;
