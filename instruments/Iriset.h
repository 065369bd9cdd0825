#pragma once
// The hand-held Iriset on a display, through its display handler library:
// the library is loaded from the program's library folder when the first
// handler is made and unloaded with the driver. A missing library leaves
// state 1 so the workflow can say so.

#include "instruments/ViewDevice.h"
#include "instruments/libs/irisetv/IrisetVHandler.h"
#include "platform/SharedLibrary.h"

#include <memory>

class CIriset : public CViewDevice
{
public:
    using CViewDevice::CViewDevice;
    ~CIriset() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int MeasureYxy(_viewReading& reading) override;
    int Calibrate() override;
    void SetCancelEvent(const CManualResetEvent* cancel) override;

    virtual int CreateHandler();

    // 1: put back the process priority the library changes while opening.
    void SetRestorePriority(int restore) { m_restorePriority = restore; }
    int GetRestorePriority() const { return m_restorePriority; }
    bool HasHandler() const { return m_pHandler != nullptr; }

    // How the driver reads and sets the priority (tests replace them).
    using GetPriorityFn = int (*)();
    using SetPriorityFn = bool (*)(int);
    static void SetPriorityAccess(GetPriorityFn get, SetPriorityFn set);

protected:
    // Makes the handler from the loaded library; uv gives it the UV model's Open.
    int MakeHandler(bool uv);
    void DestroyHandler();

    int m_restorePriority = 0;
    IrisetVHandle* m_pHandler = nullptr;

private:
    void Fail(const std::string& what);
    CSharedLibrary m_library;
    IrisetVOps m_ops{};
};

class CIrisetUV : public CIriset
{
public:
    using CIriset::CIriset;
    ~CIrisetUV() override;
    int CreateHandler() override;
};
