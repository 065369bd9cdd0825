#pragma once
// Ids of the main program's message texts in the string table.

inline constexpr unsigned IDS_FILE_OPEN_FAILED = 2078;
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
