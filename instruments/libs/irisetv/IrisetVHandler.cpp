// The display handler library: forwards each handler operation to the
// attached instrument.

#include "instruments/libs/irisetv/IrisetVHandler.h"

#include <atomic>

namespace {

// Not owned: whoever attaches the instrument keeps it alive until another pointer, or null, is
// attached and running calls have ended.
std::atomic<IIrisetVInstrument*> g_instrument{nullptr};

// The handle has to stay the first member: callers hold its address, and Destroy casts that back
// to the Handler to delete it.
struct Handler
{
    IrisetVHandle handle;
    bool uv = false;
};

int Open(IrisetVHandle* h, int port, const void* cancel, bool uv)
{
    if (!h)
        return 0;
    IIrisetVInstrument* instrument = g_instrument.load();
    // A failed open also clears the flag left by an earlier one.
    h->connected = instrument && instrument->Open(uv, port, cancel) ? 1 : 0;
    return h->connected;
}

int OpenBase(IrisetVHandle* h, int port, const void* cancel)
{
    return Open(h, port, cancel, false);
}

// A second call still returns 1, but reaches the instrument only while the flag is set.
int Close(IrisetVHandle* h)
{
    if (!h)
        return 0;
    IIrisetVInstrument* instrument = g_instrument.load();
    if (h->connected && instrument)
        instrument->Close();
    h->connected = 0;
    return 1;
}

int Measure(IrisetVHandle* h, double* Y, double* x, double* y)
{
    IIrisetVInstrument* instrument = g_instrument.load();
    if (!h || !h->connected || !instrument || !Y || !x || !y)
        return 0;
    return instrument->Measure(h->cancel, Y, x, y) ? 1 : 0;
}

int Calibrate(IrisetVHandle* h)
{
    IIrisetVInstrument* instrument = g_instrument.load();
    if (!h || !h->connected || !instrument)
        return 0;
    return instrument->Calibrate(h->cancel) ? 1 : 0;
}

// Frees the object only; an open instrument is closed through Close first.
void Destroy(IrisetVHandle* h)
{
    delete reinterpret_cast<Handler*>(h);
}

// Filled by position, so the order must follow the members of IrisetVOps.
const IrisetVOps kOps = {Destroy, OpenBase, Close, Measure, Calibrate};

} // namespace

extern "C" {

__attribute__((visibility("default"))) IrisetVHandle* IrisetV_Construct()
{
    auto* handler = new Handler;
    handler->handle.ops = &kOps;
    handler->handle.connected = 0;
    handler->handle.cancel = nullptr;
    return &handler->handle;
}

// The table's open passes uv as false and has no argument for it, so the UV model is opened here.
__attribute__((visibility("default"))) int IrisetV_OpenUV(IrisetVHandle* h, int port, const void* cancel)
{
    return Open(h, port, cancel, true);
}

__attribute__((visibility("default"))) void IrisetV_KillIriset()
{
    if (IIrisetVInstrument* instrument = g_instrument.load())
        instrument->Shutdown();
}

__attribute__((visibility("default"))) void IrisetV_Attach(IIrisetVInstrument* instrument)
{
    g_instrument.store(instrument);
}

} // extern "C"
