#pragma once
// Ids of the texts in the program's string table that more than one
// workflow (or the shell) loads; each workflow's own ids sit in its folder.

inline constexpr unsigned IDS_SAVED_FILE_LABEL = 1219;    // "File", before a saved profile's path
inline constexpr unsigned IDS_NO_ICM_FOLDER = 2064;       // %s: the folder
inline constexpr unsigned IDS_FILE_OPEN_FAILED = 2078;    // %s: the file
inline constexpr unsigned IDS_MEMORY_ERROR = 2134;
inline constexpr unsigned IDS_CREATE_PROFILE_BUTTON = 2282;
inline constexpr unsigned IDS_CONTINUE_BUTTON = 2428;
inline constexpr unsigned IDS_PROFILE_V2_FILTER = 3055;
inline constexpr unsigned IDS_PROFILE_V4_FILTER = 3056;
// The status line's idle text.
inline constexpr unsigned IDS_READY = 57345;
