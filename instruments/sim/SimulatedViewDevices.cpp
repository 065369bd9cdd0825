/*
 * Assembles the services a display driver runs on. With simulation off these are the system's
 * serial ports and libusb where available; with it on, the view id picks one simulated instrument,
 * which reads the given light and lends the services its clock. The simulated parts are owned by
 * one shared struct that travels with the services.
 */
#include "instruments/sim/SimulatedViewDevices.h"

#include "instruments/ViewDevice.h"

InstrumentServices MakeViewDeviceServices(const InstrumentConfig& config, int viewId,
                                          std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options,
                                          std::shared_ptr<SimulatedViewDevice>* simulated)
{
    // Cleared first, so the caller is not left with an earlier device when simulation is off.
    if (simulated)
        simulated->reset();
    InstrumentServices services;
    services.timeouts = config.timeouts;
    if (!config.simulate) {
        services.ports = std::make_shared<CSystemSerialPorts>(config.portPaths);
        auto usb = std::make_shared<CLibUsbTransport>();
        if (usb->IsAvailable())
            services.usb = usb;
        // The attachment is process-wide, so a simulated sensor from an earlier call has to be
        // detached here.
        DravixAttachSensor(nullptr);
        return services;
    }
    auto hold = std::make_shared<SimulatedViewDevice>();
    hold->light = light ? light : SimulatedDisplayLight();
    SimulatedViewDevice& sim = *hold;
    switch (viewId) {
    case kViewQuarelSensor:
    case kViewQuarelSensorL: {
        QuarelSensorSimOptions quarel;
        quarel.type = viewId == kViewQuarelSensor ? 4 : 9;
        quarel.colorimeter = options;
        sim.quarel = std::make_shared<CQuarelSensorSim>(hold->light, quarel);
        DravixAttachSensor(sim.quarel);
        break;
    }
    case kViewDelmoUsb:
    case kViewFenik:
        sim.usb = std::make_shared<CUsbDisplaySim>(viewId == kViewFenik, hold->light, options);
        services.usb = sim.usb->Transport();
        break;
    case kViewIriset:
    case kViewIrisetUV:
        sim.iriset = std::make_shared<CIrisetSim>(hold->light, options);
        services.irisetVInstrument = sim.iriset;
        break;
    case kViewNoDevice:
    case kViewDummy:
        break;
    // Ids without a case of their own land here too and speak the Marvolin protocol.
    default: {
        const auto protocol = viewId == kViewDelmo ? SerialDisplayProtocol::Delmo : SerialDisplayProtocol::Marvolin;
        sim.serial = std::make_shared<CSerialDisplaySim>(protocol, hold->light, options);
        sim.serial->Start();
        sim.ports = std::make_shared<CSerialDisplayPorts>(sim.serial.get());
        services.ports = sim.ports;
        break;
    }
    }
    // Only the serial branch sets ports; the other simulated devices still get the system's.
    if (!services.ports)
        services.ports = std::make_shared<CSystemSerialPorts>(config.portPaths);
    if (sim.serial)
        services.clock = &sim.serial->Colorimeter().Clock();
    else if (sim.usb)
        services.clock = &sim.usb->Colorimeter().Clock();
    else if (sim.quarel)
        services.clock = &sim.quarel->Colorimeter().Clock();
    else if (sim.iriset)
        services.clock = &sim.iriset->Colorimeter().Clock();
    // The clock points into the simulator and the serial ports hold a raw pointer to it, so the
    // services must keep the struct alive.
    services.keepAlive = hold;
    if (simulated)
        *simulated = hold;
    return services;
}
