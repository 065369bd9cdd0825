#pragma once
// The display handler library of the hand-held Iriset, as the drivers see
// it once loaded at run time: one exported constructor making a handler
// object whose first members are its table of operations and the connected
// flag, the UV model's own Open, and the library's shut-down. Without an
// attached instrument (simulation) the handler never finds one.

extern "C" {

struct IrisetVHandle;

struct IrisetVOps
{
    void (*destroy)(IrisetVHandle* handle);
    int (*open)(IrisetVHandle* handle, int port, const void* cancel);
    int (*close)(IrisetVHandle* handle);
    int (*measureYxy)(IrisetVHandle* handle, double* Y, double* x, double* y);
    int (*calibrate)(IrisetVHandle* handle);
};

struct IrisetVHandle
{
    const IrisetVOps* ops;
    int connected;
    // The cancel (a CManualResetEvent) every wait of the handler watches; the
    // driver sets it.
    const void* cancel;
};

} // extern "C"

// What stands behind the handler: the simulated instrument.
class IIrisetVInstrument
{
public:
    virtual ~IIrisetVInstrument() = default;
    virtual bool Open(bool uvModel, int port, const void* cancel) = 0;
    virtual void Close() = 0;
    // Y in foot-lamberts, as the library returns it.
    virtual bool Measure(const void* cancel, double* Y, double* x, double* y) = 0;
    virtual bool Calibrate(const void* cancel) = 0;
    virtual void Shutdown() = 0;
};

// The library's file and exported names.
inline constexpr char kIrisetVHandlerFile[] = "libIrisetVHandler.so";
inline constexpr char kIrisetVConstruct[] = "IrisetV_Construct";
inline constexpr char kIrisetVOpenUV[] = "IrisetV_OpenUV";
inline constexpr char kIrisetVKill[] = "IrisetV_KillIriset";
inline constexpr char kIrisetVAttach[] = "IrisetV_Attach";

using IrisetVConstructFn = IrisetVHandle* (*)();
using IrisetVOpenFn = int (*)(IrisetVHandle*, int, const void*);
using IrisetVKillFn = void (*)();
using IrisetVAttachFn = void (*)(IIrisetVInstrument*);
