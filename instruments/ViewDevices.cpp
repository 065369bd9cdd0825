// The driver of each display instrument id.

#include "instruments/Delmo.h"
#include "instruments/DelmoUsb.h"
#include "instruments/Iriset.h"
#include "instruments/QuarelSensor.h"
#include "instruments/ViewDevice.h"
#include "instruments/ViewMarvolin.h"

// Returns null for kViewNoDevice alone; an id without a case of its own ends up with
// CViewMarvolin, so a wrong id still yields a driver.
std::unique_ptr<CViewDevice> CreateViewDevice(int id, const InstrumentServices& services,
                                              const ViewDeviceSettings& settings)
{
    std::unique_ptr<CViewDevice> device;
    switch (id) {
    case kViewNoDevice:
        return nullptr;
    case kViewDelmo:
        device = std::make_unique<CDelmo>(services);
        break;
    case kViewDelmoUsb:
        device = std::make_unique<CDelmoUSB>(services);
        break;
    case kViewFenik:
        device = std::make_unique<CFenik>(services);
        break;
    case kViewDummy:
        device = std::make_unique<CDummyViewDevice>(services);
        break;
    case kViewQuarelSensor:
        device = std::make_unique<CQuarelSensor>(services);
        break;
    case kViewQuarelSensorL:
        device = std::make_unique<CQuarelSensorL>(services);
        break;
    case kViewIriset:
    case kViewIrisetUV: {
        auto iriset = id == kViewIriset ? std::make_unique<CIriset>(services) : std::make_unique<CIrisetUV>(services);
        // The setting is inverted here: irisetPriority 0 passes 1, and every other value passes 0.
        // The call has to come before the move, which leaves iriset empty.
        iriset->SetRestorePriority(settings.irisetPriority == 0 ? 1 : 0);
        device = std::move(iriset);
        break;
    }
    default:
        device = std::make_unique<CViewMarvolin>(services);
        break;
    }
    // device can't be null here, because kViewNoDevice has already returned. A displayType of 1
    // selects CRT, and every other value falls back to LCD.
    if (id == kViewQuarelSensorL || id == kViewFenik)
        device->SetMode(settings.displayType == 1 ? kViewModeCrt : kViewModeLcd);
    return device;
}
