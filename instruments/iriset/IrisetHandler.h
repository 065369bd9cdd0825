#pragma once
// The contract between the Iriset driver and the IrisetHandler library,
// which is loaded at run time (dlopen) when the first handler is made. The
// library exports one C factory that makes a handler object and KillIriset,
// which shuts its instrument support down once the object is deleted. The
// handler drives the instrument through the instrument's own library; the
// program hands that in (a simulated instrument), and without one the
// handler cannot resolve it: Open answers below 0.

#include <chrono>

class CManualResetEvent;

// The instrument's own library as the handler uses it. Waits end on the
// stop event or a set abandon flag and are bounded by the caller.
class IIrisetDevice
{
public:
    virtual ~IIrisetDevice() = default;
    // > 0 connected; the model is 0 (standard) or 1 (UV-cut).
    virtual int Connect(int port, int model) = 0;
    virtual void Disconnect() = 0;
    // How much the library changes the nice value while it opens (it asks
    // for more time on the processor); 0 for none.
    virtual int NiceChangeOnOpen() const = 0;
    virtual bool Calibrate() = 0;
    // Takes a pending button press; false when none.
    virtual bool TakeButtonPress() = 0;
    // Waits up to `wait` for a press (strips: the user scanned; patches:
    // read): 1 pressed, 0 not yet, -1 the stop event or the abandon flag is set.
    virtual int WaitForButton(const CManualResetEvent* stop, volatile int* abandon,
                              std::chrono::milliseconds wait) = 0;
    // Lab of the patch (0-based over the target) the instrument is on.
    virtual bool MeasurePatch(long index, double lab[3]) = 0;
};

// The handler object; the driver writes its stop event directly.
class CHaldenIrisetBase
{
public:
    const CManualResetEvent* m_hStopEvent = nullptr;

    virtual ~CHaldenIrisetBase() = default;
    // > 0 open; < 0 the instrument's own library could not be resolved.
    virtual int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) = 0;
    // 1 strips, 0 patches; returns the mode set.
    virtual int SetReadtype(int strips) = 0;
    virtual int Calibrate() = 0;
    virtual int InitializeStrip(long gridIndex, volatile int* abandon, int patchesPerRow, int patchCount) = 0;
    virtual int TakeReading(long index, double* values) = 0;
    // Non-zero when the user pressed the instrument's button (then *answer = 1).
    virtual int UserResponded(int* answer) = 0;
};

// The library's file and its exported functions.
inline constexpr const char* kIrisetHandlerFile = "libIrisetHandler.so";
inline constexpr const char* kIrisetCreateSymbol = "CreateIrisetHandler";
inline constexpr const char* kIrisetKillSymbol = "KillIriset";
enum : int { kIrisetModelStandard = 0, kIrisetModelUv = 1 };
extern "C" {
// device may be null (no instrument library): the handler's Open then fails below 0.
using IrisetCreateFunction = CHaldenIrisetBase* (*)(int model, IIrisetDevice* device);
using IrisetKillFunction = void (*)();
}
