#pragma once
// Services for a display instrument's driver: the real ports, USB and
// libraries, or with simulation on (the setting "Instruments" in section
// "Simulation") a simulated instrument of the id reading the simulated
// screen. The sensor behind Dravix is process-wide (the library is linked
// into the program), so the services of the last id asked for decide what
// it reaches.

#include "instruments/sim/DisplayInstrumentSims.h"
#include "instruments/sim/SimulatedInstruments.h"

struct SimulatedViewDevice
{
    std::shared_ptr<CSerialDisplaySim> serial; // ids 2 and the Marvolin ids
    std::shared_ptr<CUsbDisplaySim> usb;       // ids 3 and 9
    std::shared_ptr<CQuarelSensorSim> quarel;  // ids 1 and 8
    std::shared_ptr<CIrisetSim> iriset;        // ids 6 and 7
    std::shared_ptr<CSerialDisplayPorts> ports;
    std::shared_ptr<IDisplayLight> light;
};

// light null: the simulated screen (SimulatedDisplayLight()), else a steady
// white. With simulation on, *simulated (when given) gets the instrument
// behind the services, for faults and checks.
InstrumentServices MakeViewDeviceServices(const InstrumentConfig& config, int viewId,
                                          std::shared_ptr<IDisplayLight> light = {},
                                          const SimColorimeterOptions& options = {},
                                          std::shared_ptr<SimulatedViewDevice>* simulated = nullptr);
