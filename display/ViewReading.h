#pragma once
// One display reading (Y in foot-lamberts, CIE 1931 x, y): the display
// instruments' record.
#include "instruments/ViewDevice.h"
