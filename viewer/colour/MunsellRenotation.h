#pragma once
// The Munsell renotation set under illuminant C as text rows: hue notation,
// value, chroma, x, y, Y separated by tabs (Y 102.57 at value 10), grouped
// by notation in text order, then by value and chroma. Every row but the
// last ends with one blank.

extern const int kMunsellRenotationCount;
extern const char* const* const kMunsellRenotationRows;
