/*
 * Chooses the driver class for an instrument id and hands ownership to the caller. The Pimbar is
 * decided before the port test; the other ids need the USB port selection, and an unmatched
 * combination gives null.
 */
#include "instruments/UsbStripReaders.h"

#include "instruments/InstrumentIds.h"
#include "instruments/Rovak.h"
#include "instruments/StrellUsb.h"

std::unique_ptr<CSpectroPhotometer> CreateUsbSpectroPhotometer(int id, int portSelection,
                                                               const InstrumentServices& services)
{
    // The Pimbar is on USB whatever the port selection says.
    if (id == kInstrumentPimbar)
        return std::make_unique<CPimbar>(services);
    if (portSelection != kPortSelectionUsb)
        return nullptr;
    switch (id) {
    case kInstrumentRovak: return std::make_unique<CRovak>(services);
    case kInstrumentStrell: return std::make_unique<CStrellUSB>(services);
    case kInstrumentStrellTransmissive: return std::make_unique<CStrellUSBT>(services);
    default: return nullptr;
    }
}
