/*
 * Runs the display instrument through a shared library that hands out a handler with a table of
 * functions. Open makes the handler on first use through CreateHandler, which CIrisetUV overrides
 * to get a different open function; measuring and calibrating then go through the same table.
 * Close ends the connection but keeps the handler for the next Open, and the destructor releases
 * both handler and library. The priority functions are shared by all CIriset objects, so
 * g_irisetLock guards them.
 */
#include "instruments/Iriset.h"

#include "platform/ProcessPriority.h"

#include <mutex>

namespace {

std::mutex g_irisetLock;
CIriset::GetPriorityFn g_getPriority = GetProcessPriority;
CIriset::SetPriorityFn g_setPriority = SetProcessPriority;

} // namespace

void CIriset::SetPriorityAccess(GetPriorityFn get, SetPriorityFn set)
{
    std::lock_guard<std::mutex> guard(g_irisetLock);
    g_getPriority = get ? get : GetProcessPriority;
    g_setPriority = set ? set : SetProcessPriority;
}

CIriset::~CIriset()
{
    // The order matters: the handler's functions, kill and attach live in the library, so they
    // must be called before it is unloaded.
    if (m_connected)
        Close();
    DestroyHandler();
    if (m_library.IsOpen()) {
        if (auto kill = m_library.Function<IrisetVKillFn>(kIrisetVKill))
            kill();
        if (auto attach = m_library.Function<IrisetVAttachFn>(kIrisetVAttach))
            attach(nullptr);
    }
    m_library.Close();
}

void CIriset::Fail(const std::string& what)
{
    SetErrorText("Iriset: " + what);
}

void CIriset::DestroyHandler()
{
    if (m_pHandler && m_pHandler->ops && m_pHandler->ops->destroy)
        m_pHandler->ops->destroy(m_pHandler);
    m_pHandler = nullptr;
}

void CIriset::SetCancelEvent(const CManualResetEvent* cancel)
{
    CViewDevice::SetCancelEvent(cancel);
    // A handler holds its own pointer to the event, so one already made must be given the new
    // event too.
    if (m_pHandler)
        m_pHandler->cancel = cancel;
}

int CIriset::MakeHandler(bool uv)
{
    if (m_pHandler)
        return 1;
    if (!m_library.IsOpen() && !m_library.Open(kIrisetVHandlerFile)) {
        m_state = kViewStateLibraryMissing;
        Fail(m_library.ErrorText());
        return 0;
    }
    auto construct = m_library.Function<IrisetVConstructFn>(kIrisetVConstruct);
    auto openUV = uv ? m_library.Function<IrisetVOpenFn>(kIrisetVOpenUV) : nullptr;
    if (!construct || (uv && !openUV)) {
        m_state = kViewStateLibraryMissing;
        Fail(m_library.ErrorText());
        return 0;
    }
    // The simulated instrument, when there is one (the services keep it
    // alive as long as the driver); without it the library finds none.
    if (auto attach = m_library.Function<IrisetVAttachFn>(kIrisetVAttach))
        attach(Services().irisetVInstrument.get());
    IrisetVHandle* handle = construct();
    if (!handle || !handle->ops) {
        m_state = kViewStateLibraryMissing;
        Fail("the handler library made no handler");
        return 0;
    }
    // The handler's own table, so the UV model's Open can replace one entry.
    m_ops = *handle->ops;
    if (uv)
        m_ops.open = openUV;
    // The handler now points into this object and must not outlive it; the destructor destroys it
    // while m_ops still exists.
    handle->ops = &m_ops;
    handle->cancel = CancelEvent();
    m_pHandler = handle;
    return 1;
}

int CIriset::CreateHandler()
{
    return MakeHandler(false);
}

int CIriset::Open(int port, const CManualResetEvent* cancelEvent)
{
    m_state = kViewStateNone;
    if (m_connected && m_pHandler)
        return 1;
    ClearErrorText();
    bool saved = false;
    int priority = 0;
    GetPriorityFn get;
    SetPriorityFn set;
    {
        // Copied under the lock and called after its release, so the lock is not held while the
        // instrument opens.
        std::lock_guard<std::mutex> guard(g_irisetLock);
        get = g_getPriority;
        set = g_setPriority;
    }
    if (m_restorePriority == 1) {
        priority = get();
        saved = true;
    }
    if (!CreateHandler() || !m_pHandler)
        return 0;
    {
        OpenWatch cancel(*this, cancelEvent);
        m_pHandler->ops->open(m_pHandler, port, cancel.Event());
    }
    // The open was given the watch's event, and the watch ended with its block, so later calls go
    // back to the driver's own event.
    m_pHandler->cancel = CancelEvent();
    m_connected = m_pHandler->connected ? 1 : 0;
    if (saved && get() != priority)
        set(priority);
    if (!m_connected)
        Fail("no instrument was found");
    return m_connected;
}

int CIriset::Close()
{
    int result = 1;
    if (m_pHandler)
        result = m_pHandler->ops->close(m_pHandler);
    // Cleared even when the handler reports a failed close. With no handler the result stays 1.
    m_connected = 0;
    return result;
}

int CIriset::MeasureYxy(_viewReading& reading)
{
    ClearErrorText();
    if (!m_pHandler)
        return 0;
    // The handler writes straight into the reading, in the order Y, x, y, so its contents count
    // only when this call succeeds.
    if (!m_pHandler->ops->measureYxy(m_pHandler, &reading.Y, &reading.x, &reading.y)) {
        Fail(m_pHandler->connected ? "the reading failed" : "the instrument was disconnected");
        return 0;
    }
    return 1;
}

int CIriset::Calibrate()
{
    ClearErrorText();
    if (!m_pHandler)
        return 0;
    if (!m_pHandler->ops->calibrate(m_pHandler)) {
        Fail("the calibration failed");
        return 0;
    }
    return 1;
}

CIrisetUV::~CIrisetUV() = default;

int CIrisetUV::CreateHandler()
{
    return MakeHandler(true);
}
