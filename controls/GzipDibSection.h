#pragma once
// Packed pictures as DIB sections: the "GZDATA" block of an id (one gzip
// member holding a BMP file) unpacked through the checked unpack and read
// into a section the caller owns.

#include "input/imageformats/DibSection.h"

// Null when the block is missing, damaged or not a 24/32-bit BMP.
DibHandle LoadGzipDibSection(int id);
