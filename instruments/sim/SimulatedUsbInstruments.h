#pragma once
// The USB side of the drivers' services: libusb, or with simulation on a
// simulated transport with the simulated instrument of the id plugged in
// (THRUM 25, Rovak 24), measuring the sheet laid out as the chart.

#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/QarnSimInstrument.h"
#include "instruments/PatchChart.h"
#include "platform/UsbTransport.h"

#include <memory>

std::shared_ptr<IUsbTransport> MakeUsbTransport(bool simulate, int instrumentId,
                                                std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
// The simulated instrument behind a transport made above, else null.
CQarnSimInstrument* SimulatedUsbInstrumentOf(const std::shared_ptr<IUsbTransport>& transport);
