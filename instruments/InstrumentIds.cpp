/*
 * Maps instrument ids to names, thread use and drivers. CreateSpectroPhotometer works in a fixed
 * order: it rejects some port combinations, then tries a registered factory, then the USB drivers,
 * then its own switch, so a registered factory wins over the built-in driver of the same id. The
 * registry is the state these functions share, and g_lock guards it.
 */
#include "instruments/InstrumentIds.h"

#include "instruments/HaldenHand.h"
#include "instruments/HaldenScan.h"
#include "instruments/HaldenScanT.h"
#include "instruments/Camvessa.h"
#include "instruments/HaldenIriset.h"
#include "instruments/Ketro.h"
#include "instruments/Strell.h"
#include "instruments/UsbStripReaders.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_lock;

// Built on first use, so a registration made during another file's static initialization finds it
// ready. Callers hold g_lock while they use the returned map.
std::map<int, SpectroPhotometerFactory>& Registry()
{
    static std::map<int, SpectroPhotometerFactory> registry;
    return registry;
}

// Ids another family drives; none until that family registers.
bool HasOwnFamily(int id)
{
    // Of these, only 6 and 24 get as far as this check, as the others have their own case in
    // CreateSpectroPhotometer's switch. Without it those two would be given a CHaldenScan.
    return (id >= 4 && id <= 7) || (id >= 16 && id <= 19) || id == 21 || id == 22 || id == 24;
}

} // namespace

int NormalizeInstrumentId(int id)
{
    // For example 0, 9 and 28 all become 8. CreateSpectroPhotometer does not normalize: a 9 passed
    // to it directly ends at CHaldenScan unless a registered factory or the USB drivers take it.
    return ((id >= 1 && id <= 8) || (id >= 16 && id <= 27)) ? id : kInstrumentDataFile;
}

const char* GetDeviceName(int id)
{
    switch (id) {
    case 1: return "HaldenTorwick Marvotab";
    case 2: return "HaldenTorwick Marvotab (transmissive)";
    case 3: return "HaldenTorwick Marvolin";
    case 4: return "Norvel Strell";
    case 5: return "Norvel Strell (Transmissive)";
    case 6: return "Norvel Pimbar";
    case 7: return "Norvel Ketro";
    case 8: return "ASCII Data File";
    case 16: return "Camvessa (strip mode)";
    case 17: return "Camvessa (patch mode)";
    case 18: return "HaldenTorwick iriset (strip mode)";
    case 19: return "HaldenTorwick iriset (patch mode)";
    case 20: return "Norvel Kelvane (Small)";
    case 21: return "HaldenTorwick iriset UV (strip mode)";
    case 22: return "HaldenTorwick iriset UV (patch mode)";
    case 23: return "Norvel Kelvane (Medium & Large)";
    case 24: return "Norvel Rovak";
    case 25: return "Norvel THRUM";
    case 26: return "Norvel Ormidel (Small)";
    case 27: return "Norvel Ormidel (Medium & Large)";
    default: return "";
    }
}

bool StartsMeasuringThread(int id, bool stripReaderPage)
{
    if (id == 8 || id == 20 || id == 23)
        return false;
    if (!stripReaderPage && (id == 26 || id == 27))
        return false;
    return true;
}

void RegisterSpectroPhotometer(int id, SpectroPhotometerFactory factory)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // An empty factory removes the entry, which puts the id back on the USB and built-in choices.
    if (factory)
        Registry()[id] = std::move(factory);
    else
        Registry().erase(id);
}

std::unique_ptr<CSpectroPhotometer> CreateSpectroPhotometer(int id, int portSelection,
                                                            const InstrumentServices& services)
{
    // Combinations the instrument page never offers.
    if ((id == 4 || id == 5) && (portSelection < 1 || portSelection > 5))
        return nullptr;
    if (id == 24 && portSelection != kPortSelectionUsb)
        return nullptr;
    // The factory is copied out under the lock and called after its release, so one that registers
    // a driver itself does not deadlock on this non-recursive mutex.
    SpectroPhotometerFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Registry().find(id);
        if (it != Registry().end())
            factory = it->second;
    }
    if (factory)
        return factory(id, portSelection, services);
    if (auto usb = CreateUsbSpectroPhotometer(id, portSelection, services))
        return usb;
    switch (id) {
    case kInstrumentMarvotabTransmissive:
        return std::make_unique<CHaldenScanT>(services);
    case kInstrumentMarvolin:
        return std::make_unique<CHaldenHand>(services);
    case kInstrumentStrell:
        // Selection 5 passes the check at the top but not this one, so a Strell on USB can come
        // only from a registered factory or the USB drivers above.
        if (portSelection >= 1 && portSelection <= 4)
            return std::make_unique<CStrell>(services);
        return nullptr;
    case kInstrumentStrellTransmissive:
        if (portSelection >= 1 && portSelection <= 4)
            return std::make_unique<CStrellT>(services);
        return nullptr;
    case kInstrumentKetro:
        return std::make_unique<CKetro>(services);
    case kInstrumentCamvessaStrips:
    case kInstrumentCamvessaPatches:
        return std::make_unique<CCamvessa>(services);
    case kInstrumentIrisetStrips:
    case kInstrumentIrisetPatches:
        return std::make_unique<CHaldenIriset>(services);
    case kInstrumentIrisetUvStrips:
    case kInstrumentIrisetUvPatches:
        return std::make_unique<CHaldenIrisetUV>(services);
    case kInstrumentDataFile:
    case kInstrumentKelvaneSmall:
    case kInstrumentKelvaneLarge:
    case kInstrumentThrum:
    case kInstrumentOrmidelSmall:
    case kInstrumentOrmidelLarge:
        return nullptr; // readings come from a file, or another page drives it
    default:
        if (HasOwnFamily(id))
            return nullptr;
        return std::make_unique<CHaldenScan>(services);
    }
}
