/*
 * Places the Lab values of a reference file's sets on the patches of the page's chart.
 * BuildReferenceValues opens the file, marks all positions unread and gives each set to the first
 * free patch with the same ink. For the extended IT8.7/3 set, an incomplete match is replaced as a
 * whole by the fixed table placement. Readings go through ReadingOf, which rejects numbers that
 * are not finite. The outcome tells whether the positions were covered, and the values are handed
 * over in both cases once the file was recognised.
 */
#include "patchread/format/ReferenceMatch.h"

#include "core/ColorValue.h"
#include "core/IT8ReferenceTarget.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace patchread {

// Indexed by the set's number in the file, and the entry is the chart position: set 0 goes to
// position 664, which is elements 1992 to 1994 of the output. The order of the entries is the data
// itself, so they must not be sorted or regrouped.
const std::array<int, 928> ReferenceOrderIT873 = {
    664, 479, 207, 474, 202, 17, 12, 513, 431, 283, 552, 549, 546, 660, 591, 211,
    137, 743, 742, 741, 740, 739, 738, 737, 736, 632, 785, 784, 665, 782, 781, 666,
    779, 778, 667, 776, 668, 774, 773, 823, 822, 517, 820, 819, 555, 817, 816, 593,
    814, 631, 812, 811, 861, 860, 435, 858, 857, 663, 855, 854, 213, 852, 441, 850,
    849, 899, 27, 897, 412, 895, 37, 893, 892, 657, 890, 889, 888, 887, 476, 470,
    473, 14, 93, 90, 279, 204, 88, 658, 544, 550, 468, 19, 59, 509, 243, 281,
    53, 357, 127, 355, 354, 133, 56, 57, 241, 508, 97, 13, 547, 51, 318, 585,
    135, 50, 317, 584, 278, 96, 240, 134, 545, 806, 805, 804, 803, 802, 801, 800,
    799, 798, 848, 847, 846, 845, 844, 843, 842, 841, 840, 839, 838, 837, 836, 886,
    885, 884, 883, 882, 881, 880, 879, 878, 877, 876, 875, 874, 924, 923, 652, 467,
    195, 462, 190, 5, 540, 648, 537, 185, 569, 413, 111, 303, 225, 958, 957, 956,
    955, 954, 953, 952, 951, 950, 633, 813, 815, 818, 821, 708, 775, 630, 592, 554,
    516, 478, 777, 629, 746, 553, 515, 477, 780, 628, 590, 699, 514, 696, 783, 627,
    589, 551, 702, 475, 709, 626, 588, 685, 512, 706, 851, 403, 365, 327, 289, 251,
    440, 402, 364, 326, 288, 250, 439, 401, 363, 325, 287, 249, 438, 400, 362, 324,
    286, 248, 437, 399, 361, 323, 285, 247, 436, 398, 360, 322, 284, 246, 853, 175,
    744, 99, 61, 23, 212, 174, 136, 98, 60, 22, 745, 173, 764, 770, 733, 21,
    210, 172, 808, 810, 58, 20, 209, 171, 724, 95, 722, 734, 208, 170, 132, 94,
    723, 18, 856, 625, 587, 698, 511, 694, 662, 624, 586, 548, 510, 472, 661, 623,
    765, 768, 732, 471, 747, 622, 761, 697, 771, 695, 659, 621, 583, 807, 507, 469,
    687, 620, 582, 686, 506, 684, 859, 397, 359, 321, 700, 245, 434, 396, 358, 320,
    282, 244, 433, 395, 728, 319, 730, 731, 432, 394, 356, 766, 280, 242, 701, 393,
    726, 762, 690, 772, 430, 392, 725, 316, 760, 809, 707, 169, 131, 692, 55, 704,
    206, 168, 130, 92, 54, 16, 205, 167, 129, 91, 729, 15, 689, 166, 128, 691,
    52, 693, 203, 165, 727, 89, 767, 769, 705, 164, 126, 688, 763, 703, 891, 619,
    581, 543, 505, 921, 656, 618, 580, 542, 504, 466, 655, 617, 579, 541, 503, 465,
    654, 616, 578, 916, 502, 464, 653, 615, 577, 539, 501, 463, 922, 614, 576, 538,
    500, 919, 429, 391, 353, 315, 277, 239, 428, 390, 352, 314, 276, 238, 427, 389,
    351, 313, 275, 237, 426, 388, 350, 312, 274, 236, 425, 387, 349, 311, 273, 235,
    424, 386, 348, 310, 272, 234, 201, 163, 125, 87, 49, 11, 200, 162, 124, 86,
    48, 10, 199, 161, 123, 85, 47, 9, 198, 160, 122, 84, 46, 8, 197, 159,
    121, 83, 45, 7, 196, 158, 120, 82, 44, 6, 651, 613, 575, 914, 499, 461,
    650, 612, 574, 536, 498, 460, 649, 611, 573, 535, 497, 459, 915, 610, 572, 534,
    496, 458, 647, 609, 571, 533, 495, 457, 646, 608, 570, 532, 494, 456, 423, 385,
    347, 309, 271, 233, 422, 384, 346, 308, 270, 232, 421, 383, 345, 307, 269, 231,
    420, 382, 344, 306, 268, 230, 419, 381, 343, 305, 267, 229, 418, 380, 342, 304,
    266, 228, 920, 157, 119, 81, 43, 917, 194, 156, 118, 80, 42, 4, 193, 155,
    117, 79, 41, 3, 192, 154, 116, 78, 40, 2, 191, 153, 115, 77, 39, 1,
    918, 152, 114, 76, 38, 0, 894, 36, 35, 34, 33, 75, 74, 73, 72, 71,
    113, 112, 961, 110, 109, 151, 150, 149, 148, 147, 189, 188, 187, 186, 913, 32,
    31, 30, 29, 28, 70, 69, 68, 67, 66, 108, 107, 106, 105, 104, 146, 145,
    144, 143, 142, 184, 183, 182, 181, 180, 227, 226, 959, 224, 223, 265, 264, 263,
    262, 261, 960, 302, 301, 300, 299, 341, 340, 339, 338, 337, 379, 378, 377, 376,
    375, 222, 221, 220, 219, 218, 260, 259, 258, 257, 256, 298, 297, 296, 295, 294,
    336, 335, 334, 333, 332, 374, 373, 372, 371, 370, 417, 416, 415, 414, 962, 455,
    454, 453, 452, 451, 493, 492, 491, 490, 489, 531, 530, 529, 528, 527, 912, 568,
    567, 566, 565, 896, 411, 410, 409, 408, 450, 449, 448, 447, 446, 488, 487, 486,
    485, 484, 526, 525, 524, 523, 522, 564, 563, 562, 561, 560, 607, 606, 605, 604,
    603, 645, 644, 643, 642, 641, 683, 682, 681, 680, 679, 721, 720, 719, 718, 717,
    759, 758, 757, 756, 755, 602, 601, 600, 599, 598, 640, 639, 638, 637, 636, 678,
    677, 676, 675, 674, 716, 715, 714, 713, 712, 754, 753, 752, 751, 750, 797, 796,
    795, 794, 793, 835, 834, 833, 832, 831, 873, 872, 871, 870, 869, 911, 910, 909,
    908, 907, 949, 948, 947, 946, 945, 792, 791, 790, 789, 788, 830, 829, 828, 827,
    826, 868, 867, 866, 865, 864, 906, 905, 904, 903, 902, 944, 943, 942, 941, 940,
    898, 26, 25, 24, 65, 64, 63, 62, 103, 102, 101, 100, 141, 140, 139, 138,
    179, 178, 177, 176, 217, 216, 215, 214, 255, 254, 253, 252, 293, 292, 291, 290,
    331, 330, 329, 328, 369, 368, 367, 366, 407, 406, 405, 404, 445, 444, 443, 442,
    483, 482, 481, 480, 521, 520, 519, 518, 559, 558, 557, 556, 597, 596, 595, 594,
};

namespace {

// Percent; a difference of exactly this much does not match.
constexpr double MatchTolerance = 0.01;

bool SameInk(const ColorValue& patch, const double (&cmyk)[4])
{
    for (int i = 0; i < 4; ++i) {
        // Scales a 16-bit ink value to percent: 32768 gives about 50.0008, which matches a file's
        // 50 because the gap is below 0.01. One 16-bit step is about 0.0015 percent, so rounding
        // in the chart does not spoil a match.
        const double percent = ColorValueGet16(patch, i) / 65535.0 * 100.0;
        // Written as a negated "less than" so that a NaN from the file counts as no match.
        if (!(std::fabs(percent - cmyk[i]) < MatchTolerance))
            return false;
    }
    return true;
}

bool IsZeroInk(const ColorValue& patch)
{
    // The chart's values are integers, so this is an exact test; the tolerance is needed only for
    // the decimal numbers of the file.
    for (int i = 0; i < 4; ++i)
        if (ColorValueGet16(patch, i) != 0)
            return false;
    return true;
}

// The Lab of set j as the pages keep readings (see StoreReading); false when
// it does not read or is not a number.
bool ReadingOf(const IT8Target::CReferenceTarget& target, int j, double* out)
{
    // Read into a local first, so a set that fails halfway leaves the caller's triple as it was.
    // PlaceByTable relies on this to keep its default white.
    double lab[3];
    if (!target.GetLab(j, lab[0], lab[1], lab[2]) || !std::isfinite(lab[0]) || !std::isfinite(lab[1]) ||
        !std::isfinite(lab[2]))
        return false;
    StoreReading(out, lab);
    return true;
}

// The Lab of the first set without ink; false when there is none.
bool FindPaperWhite(const IT8Target::CReferenceTarget& target, double (&white)[3])
{
    const int sets = target.GetNumberOfSets();
    for (int j = 0; j < sets; ++j) {
        double cmyk[4];
        // A set whose CMYK does not read ends the search, even if a later set has no ink.
        if (!target.GetCmyk(j, cmyk[0], cmyk[1], cmyk[2], cmyk[3]))
            return false;
        if (std::fabs(cmyk[0]) < MatchTolerance && std::fabs(cmyk[1]) < MatchTolerance &&
            std::fabs(cmyk[2]) < MatchTolerance && std::fabs(cmyk[3]) < MatchTolerance)
            return ReadingOf(target, j, white);
    }
    return false;
}

// The fixed placement of the extended IT8.7/3 set: paper white everywhere
// (set 25's Lab when it reads), then each set at its table position. Only
// positions on the page and at most the table's sets; true when every set
// of the file landed.
bool PlaceByTable(const IT8Target::CReferenceTarget& target, int n, double* out)
{
    double white[3] = {100, 0, 0};
    double lab[3];
    if (ReadingOf(target, 25, lab))
        std::copy(lab, lab + 3, white);
    // Overwrites all n positions, including any that the ink matching had already filled, so the
    // two placements never mix.
    for (int p = 0; p < n; ++p)
        std::copy(white, white + 3, out + 3 * static_cast<std::size_t>(p));
    const int sets = target.GetNumberOfSets();
    // Sets past the 928 entries have no position. A longer file therefore cannot reach stored ==
    // sets and is reported as unmatched.
    const int usable = std::min<int>(sets, static_cast<int>(ReferenceOrderIT873.size()));
    int stored = 0;
    for (int j = 0; j < usable; ++j) {
        // Stops at the first set without a usable Lab; the sets after it are not placed, and
        // stored stays below the set count.
        if (!ReadingOf(target, j, lab))
            break;
        const int position = ReferenceOrderIT873[static_cast<std::size_t>(j)];
        // A chart shorter than the full layout lacks some positions: with n = 600, set 0 (position
        // 664) is skipped and not counted, so the result is false.
        if (position >= n)
            continue;
        std::copy(lab, lab + 3, out + 3 * static_cast<std::size_t>(position));
        ++stored;
    }
    return stored == sets;
}

} // namespace

int ReferenceCap(StandardPatchSet set, const PatchFileContext& context)
{
    // BuildReferenceValues takes the smaller of this cap and the length of the patch list, which
    // bounds both its buffers and its loops.
    switch (set) {
    case StandardPatchSet::It873Extended:
        return context.scannerIt873 ? kScannerIt873Slots : kScannerIt873Lines;
    case StandardPatchSet::It874:
        return 1617;
    case StandardPatchSet::Eci2002:
        return 1485;
    default:
        return 0;
    }
}

COutcome BuildReferenceValues(StandardPatchSet set, const PatchFileContext& context, const std::filesystem::path& path,
                              std::vector<double>& values)
{
    if (set == StandardPatchSet::None || !context.patches || context.patchListCount <= 0)
        return COutcome::Failed(kNotAReferenceFile);
    const auto target = OpenReferenceTarget(path, false);
    // Any known target type passes here; the type is not compared with the selected set. The
    // failure reason matters, because ImportPatchFile goes on to try the file as another kind only
    // when it is not kReferenceSetsUnmatched.
    if (!target || target->GetTargetType() == IT8Target::TargetUnknown)
        return COutcome::Failed(kNotAReferenceFile);

    // Positions from n on are neither matched nor returned. A patch list of 2000 with the IT8.7/4
    // set gives n = 1617.
    const int n = std::min(context.patchListCount, ReferenceCap(set, context));
    std::vector<double> out;
    // Tells which patches are taken. It also keeps chart patches with equal ink apart: the first
    // matching set fills the first of them, the next matching set the second.
    std::vector<bool> matched;
    try {
        out.resize(3 * static_cast<std::size_t>(n));
        matched.assign(static_cast<std::size_t>(n), false);
    } catch (const std::bad_alloc&) {
        return COutcome::Failed(kNotAReferenceFile);
    }
    // Nothing counts as read until a set lands on it.
    for (int p = 0; p < n; ++p)
        SetUnread(out.data() + 3 * static_cast<std::size_t>(p));
    const int sets = target->GetNumberOfSets();
    const bool it873 = set == StandardPatchSet::It873Extended;

    bool allMatched = false;
    double first[4];
    double white[3];
    // Ink matching needs a first set with readable CMYK and a set without ink whose Lab reads. If
    // either is lacking, the IT8.7/3 set goes straight to the table and the other sets end as
    // unmatched.
    if (target->GetCmyk(0, first[0], first[1], first[2], first[3]) && FindPaperWhite(*target, white)) {
        // Gives every patch without ink the same paper white in advance, so the chart may hold
        // more of them than the file has sets for. Sets without ink then find these patches taken
        // and change nothing.
        if (it873) {
            for (int p = 0; p < n; ++p) {
                if (IsZeroInk(context.patches[p])) {
                    std::copy(white, white + 3, out.data() + 3 * static_cast<std::size_t>(p));
                    matched[static_cast<std::size_t>(p)] = true;
                }
            }
        }
        for (int j = 0; j < sets; ++j) {
            double cmyk[4];
            // Leaves the remaining sets unplaced; the coverage test below decides whether that
            // matters.
            if (!target->GetCmyk(j, cmyk[0], cmyk[1], cmyk[2], cmyk[3]))
                break;
            for (int p = 0; p < n; ++p) {
                // Taken patches are passed over before the inks are compared, which is what sends
                // a repeated ink on to the next equal patch.
                if (matched[static_cast<std::size_t>(p)] || !SameInk(context.patches[p], cmyk))
                    continue;
                double* lab = out.data() + 3 * static_cast<std::size_t>(p);
                // Only a set whose Lab reads fills its patch.
                if (ReadingOf(*target, j, lab))
                    matched[static_cast<std::size_t>(p)] = true;
                else
                    SetUnread(lab);
                // One set fills at most one patch. If its Lab did not read, the patch stays free
                // for a later set with the same ink.
                break;
            }
        }
        // Coverage is judged by position, not by counting the sets that landed: with 3 sets,
        // patches 0, 1 and 2 must all be taken. More sets than positions fails at once, which also
        // keeps the index below within matched.
        allMatched = sets <= n;
        for (int p = 0; allMatched && p < sets; ++p)
            allMatched = matched[static_cast<std::size_t>(p)];
    }

    // Only the extended IT8.7/3 set has a table; for the others an incomplete match is final.
    if (!allMatched && it873)
        allMatched = PlaceByTable(*target, n, out.data());
    // Handed over on failure too, so a caller that must keep its old values has to pass a separate
    // vector, as ImportPatchFile does.
    values = std::move(out);
    return allMatched ? COutcome::Done() : COutcome::Failed(kReferenceSetsUnmatched);
}

} // namespace patchread
