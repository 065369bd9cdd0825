#pragma once
// Ids of the input workflow's message texts in the string table.

inline constexpr unsigned IDS_NO_ICM_FOLDER = 2064;
inline constexpr unsigned IDS_PROFILE_BUILD_FAILED = 2069;
inline constexpr unsigned IDS_PROFILE_SAVE_FAILED = 2070;
inline constexpr unsigned IDS_SCAN_PROBLEM = 2111;
inline constexpr unsigned IDS_MEMORY_ERROR = 2134;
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
