#include "instruments/UsbStripReaders.h"

#include "instruments/InstrumentIds.h"
#include "instruments/Rovak.h"

std::unique_ptr<CSpectroPhotometer> CreateUsbSpectroPhotometer(int id, int portSelection,
                                                               const InstrumentServices& services)
{
    if (portSelection != kPortSelectionUsb)
        return nullptr;
    switch (id) {
    case kInstrumentRovak: return std::make_unique<CRovak>(services);
    default: return nullptr;
    }
}
