#pragma once
// The text side of the USB strip readers (Strell over USB, Pimbar): the
// strip definition command and the reading of a strip message's numbers.
// Both refuse what does not fit instead of sending or handing out garbage.

#include <cstddef>
#include <string>

// Lengths are whole millimetres (two digits) and hundredths (two digits,
// truncated). Reflection: "%03i%02i%02i%02i%02i08DS" with the patch count,
// the patch length p and the gap g. Transmission adds the leader:
// "%03i%02i%02i%02i%02i08%04iDS". False (nothing written) when the count is
// outside 1-999, a length is negative or 100 mm or more, or the leader is
// outside 0-9999.
bool BuildStripDefinition(int patchCount, double patchLength, double gap, bool withLeader, int leader,
                          std::string* command);

// The leader of a transmission strip: the integer part of (g + p) x
// (patches per row - patch count + 1) + 30 millimetres.
int StripLeader(double patchLength, double gap, int patchesPerRow, int patchCount);

// The numbers of a strip message (at most 4095 characters), split at
// blanks, each token at most 15 characters, into out (room for `needed`).
// False when a token is no number or fewer than `needed` numbers came.
bool ReadStripNumbers(const char* text, std::size_t length, double* out, int needed);
