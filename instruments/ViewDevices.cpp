// The driver of each display instrument id.

#include "instruments/Delmo.h"
#include "instruments/DelmoUsb.h"
#include "instruments/ViewDevice.h"
#include "instruments/ViewMarvolin.h"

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
    case kViewIriset:
    case kViewIrisetUV:
    case kViewQuarelSensorL:
        return nullptr; // their library drivers are not built yet
    default:
        device = std::make_unique<CViewMarvolin>(services);
        break;
    }
    if (id == kViewQuarelSensorL || id == kViewFenik)
        device->SetMode(settings.displayType == 1 ? kViewModeCrt : kViewModeLcd);
    return device;
}
