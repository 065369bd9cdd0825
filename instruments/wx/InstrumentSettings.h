#pragma once
// What the drivers are given from the settings: the device path of each
// serial port ("COM1".."COM4" in section "Ports"), whether instruments are
// simulated ("Instruments" in section "Simulation", 0 or 1) and how the
// simulated ones behave ("InstrumentRate", the only rate they answer at,
// default 9600; "InstrumentUserDelay", the simulated user's pause in ms,
// default 800).

#include "instruments/sim/SimulatedInstruments.h"
#include "instruments/sim/VirtualPrinter.h"

InstrumentConfig ReadInstrumentConfig();

// The virtual printer's settings in section "Simulation": "PrinterJobFolder"
// (default the user's cache folder, Norvel/VirtualPrinter), "PrinterNoise"
// (standard deviation per Lab component, default 0.3), "PrinterSeed"
// (default 1), "PrinterCmykProfile" and "PrinterRgbProfile" (empty: the
// defaults).
VirtualPrinterOptions ReadVirtualPrinterOptions();
