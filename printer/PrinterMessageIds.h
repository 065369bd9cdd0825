#pragma once
// Ids of the message texts the printer workflow's pages show in message
// boxes (the program's string table holds the texts).

enum : unsigned
{
    // target and options pages
    IDS_PAGE_TOO_SMALL = 2057,
    IDS_ERROR_PRINTING_PATCHES = 2119,
    IDS_MAX_INK_BELOW_200 = 3064,

    // profiles chosen on the data-choice page
    IDS_PROFILE_NOT_OURS = 2180,
    IDS_NOT_A_VALID_PROFILE = 2264,
    IDS_NOT_AN_OUTPUT_PROFILE = 2265,
    IDS_NOT_A_CMYK_PROFILE = 2295,
    IDS_PROFILE_DATA_UNREADABLE = 2296,
    IDS_DEFAULT_PROFILE_FAILED = 2299,

    // reading pages
    IDS_RESET_ALL_PATCHES = 2262,
    IDS_RESET_PART1_PATCHES = 4189,
    IDS_RESET_PART2_PATCHES = 4190,
    IDS_THRUM_CLEAR_BEFORE_PART2 = 4187,
    IDS_THRUM_CLEAR_BEFORE_GOING_BACK = 4188,
    IDS_THRUM_PART1_COPIED = 4191,
    IDS_THRUM_HOLDS_PART2 = 4192,
    IDS_THRUM_STRIP_TIMED_OUT = 4195,
    IDS_THRUM_UNPLUGGED = 4196,
    IDS_THRUM_STRIP_REQUEST_FAILED = 4197,

    // why an imported measurement file was refused
    IDS_IMPORT_LINEAR_ON_COLOR_PAGE = 9882,
    IDS_IMPORT_COLOR_ON_LINEAR_PAGE = 9883,
    IDS_IMPORT_SHUFFLED_INTO_ORDERED = 9884,
    IDS_IMPORT_ORDERED_INTO_SHUFFLED = 9885,
    IDS_IMPORT_SETS_DO_NOT_MATCH = 9886,
};
