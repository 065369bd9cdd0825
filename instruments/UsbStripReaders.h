#pragma once
// The instruments on the device-services library that the reading pages
// drive as CSpectroPhotometer: the Strell on USB (ids 4 and 5 with port
// selection 5), the Pimbar (id 6) and the Rovak scanning reader (id 24).

#include "instruments/SpectroPhotometer.h"

#include <memory>

// The driver for an id and port selection when it is one of these, else null.
std::unique_ptr<CSpectroPhotometer> CreateUsbSpectroPhotometer(int id, int portSelection,
                                                               const InstrumentServices& services);
