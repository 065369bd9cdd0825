#pragma once
// The USB side of the drivers' services: libusb, or with simulation on a
// simulated transport with the simulated instrument of the id plugged in
// (THRUM 25, Rovak 24, Strell 4 and 5, Pimbar 6), measuring the sheet laid
// out as the chart. Given the patch the reading page frames, the strip
// readers' simulated user feeds the strips it frames.

#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/QarnSimInstrument.h"
#include "instruments/PatchChart.h"
#include "platform/UsbTransport.h"

#include <functional>
#include <memory>

std::shared_ptr<IUsbTransport> MakeUsbTransport(bool simulate, int instrumentId,
                                                std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart,
                                                std::function<long()> framedPatch = {});
// The simulated instrument behind a transport made above, else null.
CQarnSimInstrument* SimulatedUsbInstrumentOf(const std::shared_ptr<IUsbTransport>& transport);
