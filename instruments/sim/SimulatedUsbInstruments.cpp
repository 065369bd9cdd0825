/*
 * Hands out the USB transport for an instrument id: the libusb one, or a simulated one with its
 * simulated instrument already plugged in. The returned pointer shares ownership of the struct
 * that holds both, so the pair lives as long as the caller keeps the transport. A process-wide
 * map, guarded by g_lock, leads from the transport's address back to the instrument and holds weak
 * references only, so being listed keeps nothing alive.
 */
#include "instruments/sim/SimulatedUsbInstruments.h"

#include "instruments/InstrumentIds.h"
#include "instruments/sim/RovakSimulator.h"
#include "instruments/sim/StrellUsbSimulator.h"
#include "instruments/sim/ThrumSimulator.h"
#include "platform/SimUsbTransport.h"

namespace {

// The transport and the instrument plugged into it live and die together.
struct SimulatedUsb
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    std::unique_ptr<CQarnSimInstrument> instrument;
    ~SimulatedUsb() { instrument.reset(); }
};

std::mutex g_lock;
std::map<const IUsbTransport*, std::weak_ptr<SimulatedUsb>> g_simulated;

} // namespace

std::shared_ptr<IUsbTransport> MakeUsbTransport(bool simulate, int instrumentId,
                                                std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart,
                                                std::function<long()> framedPatch)
{
    if (!simulate)
        return std::make_shared<CLibUsbTransport>();
    auto hold = std::make_shared<SimulatedUsb>();
    if (instrumentId == kInstrumentThrum) {
        auto thrum = std::make_unique<CThrumSimulator>();
        // SetTarget drops stored strips, so it has to come before the measuring; both come before
        // PlugInto.
        thrum->SetTarget(sheet, chart);
        // The simulated user measured the whole target before connecting.
        thrum->UserMeasuresAll();
        hold->instrument = std::move(thrum);
    } else if (instrumentId == kInstrumentStrell || instrumentId == kInstrumentStrellTransmissive ||
               instrumentId == kInstrumentPimbar) {
        // The user feeds strips as on the serial port (the Pimbar's user
        // has its base to mind, and is left to tests).
        StrellUsbSimOptions options;
        // Tests framedPatch before the next line moves it away and leaves it unspecified.
        options.simulatedUser = instrumentId != kInstrumentPimbar && static_cast<bool>(framedPatch);
        options.framedPatch = std::move(framedPatch);
        auto strell = std::make_unique<CStrellUsbSimulator>(
            instrumentId == kInstrumentPimbar ? StrellUsbModel::Pimbar : StrellUsbModel::Strell, options);
        strell->SetSheet(sheet, chart);
        hold->instrument = std::move(strell);
    } else if (instrumentId == kInstrumentRovak) {
        RovakSimOptions options;
        options.autoScanDelay = std::chrono::milliseconds(1500); // the user lays the page on
        auto rovak = std::make_unique<CRovakSimulator>(options);
        rovak->SetSheet(sheet);
        hold->instrument = std::move(rovak);
    }
    // An id matched by no branch gets a bare transport with nothing plugged in.
    if (hold->instrument)
        hold->instrument->PlugInto(hold->transport);
    // Aliasing pointer: it points at the transport but counts references on the whole pair.
    std::shared_ptr<IUsbTransport> transport(hold, hold->transport.get());
    std::lock_guard<std::mutex> guard(g_lock);
    // Entries of released transports are swept on each creation, so the map does not grow without
    // end.
    for (auto it = g_simulated.begin(); it != g_simulated.end();)
        it = it->second.expired() ? g_simulated.erase(it) : std::next(it);
    g_simulated[transport.get()] = hold;
    return transport;
}

CQarnSimInstrument* SimulatedUsbInstrumentOf(const std::shared_ptr<IUsbTransport>& transport)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_simulated.find(transport.get());
    if (it == g_simulated.end())
        return nullptr;
    auto hold = it->second.lock();
    // The local reference ends here, so the raw pointer is good only while the caller keeps the
    // transport.
    return hold ? hold->instrument.get() : nullptr;
}
