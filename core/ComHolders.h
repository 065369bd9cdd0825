#pragma once
// Holders of engine interfaces and engine memory blocks, and the start-up
// call the programs make before using the engine. Engine objects here have
// no apartments, so initialising is a formality kept for the callers.

#include "engine/CmsBase.h"

// Held interfaces are released with ReleaseInterfacePtr (engine/CmsBase.h),
// which also clears the holder so it never dangles.

// Frees the engine block the holder keeps, when there is one, and clears
// the holder.
template <class T>
void FreeCoTaskMemHolder(T** holder)
{
    if (holder && *holder) {
        CmsTaskFree(*holder);
        *holder = nullptr;
    }
}

// Threading models callers name; the engine is free-threaded.
enum : unsigned { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

// Nothing to set up: the engine needs no per-thread initialisation.
inline HRESULT InitializeCom(unsigned threadingModel)
{
    (void)threadingModel;
    return S_OK;
}
// The richer initialisation is always there.
inline BOOL IsCoInitializeExAvailable() { return 1; }
