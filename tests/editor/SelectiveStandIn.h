/*
 * Serves as a scripted double for two interfaces at once: the selective edit list and the gamut
 * calls share one object, one call log and one mutex. A test fills the public script fields, hands
 * the object over with AttachStandIn, starts the document's work and then drives it with Open and
 * Finish while polling the record getters. The mutex covers the log, the gate counters and the
 * state flags. The script fields carry no locking on the test's side, so set them before a worker
 * can call in.
 */
#pragma once
// A stand-in for the engine's edit object as the document's selective-colour
// and gamut calls see it: it answers from a script, records every call, and
// holds its gamut computation at a gate the test opens step by step, so a
// test decides when a worker reports progress and when it ends.

#include "engine/CmsInterfaces.h"
#include "engine/CmsProgress.h"
#include "engine/CmsText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace editortest {

class SelectiveStandIn final
    : public CmsInterfaceMap<CmsInterfaceEntry<ICmsSelectiveEdits, IID_ICmsSelectiveEdits>,
                             CmsInterfaceEntry<ICmsProfileModel, IID_ICmsProfileModel>>
{
public:
    // Served by index whatever the intent. The size of stored is independent of counts: with
    // counts[0] = 3 and two entries here, index 2 fails.
    struct Stored
    {
        ColorValue desired, printed;
        double lightness, color;
        std::u16string name;
    };

    // ---- script ----
    std::int32_t counts[4] = {0, 0, 0, 0};
    int failCountAt = -1; // intent whose count fails
    std::vector<Stored> stored;
    // failWrite applies to both clear and replace; failGamut lets ComputeGamutBoundary report its
    // steps before it fails.
    bool failName = false, failValues = false, failWrite = false, failGamut = false;
    std::int32_t inside = 1;
    ColorValue mapped{};
    // The computation reports steps percent values, one per opened step;
    // after all of them it ends. A set token ends it with E_ABORT, at once
    // unless holdAfterCancel (then when Finish is called).
    int steps = 4;
    // Keeps the worker inside the call after it noticed the token, so a test can see SawCancel
    // true while ComputeEnded is still false.
    bool holdAfterCancel = false;
    // The list write waits for Finish.
    bool holdWrite = false;

    // ---- record ----
    std::vector<std::string> Calls() const
    {
        // The log is copied under the lock, so the test can read it while a worker keeps adding
        // calls.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool ComputeStarted() const
    {
        std::lock_guard lock(m_mutex);
        return m_computeStarted;
    }
    bool ComputeEnded() const
    {
        std::lock_guard lock(m_mutex);
        return m_computeEnded;
    }
    bool SawCancel() const
    {
        std::lock_guard lock(m_mutex);
        return m_sawCancel;
    }
    bool WriteStarted() const
    {
        std::lock_guard lock(m_mutex);
        return m_writeStarted;
    }
    std::thread::id ComputeThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_computeThread;
    }
    // Filled outside the mutex, so read it after ReplaceAllSelective has returned.
    std::vector<SelectiveEditEntry> lastEntries; // names point into lastNames
    std::vector<std::u16string> lastNames;

    // ---- gates ----
    void Open(int moreSteps)
    {
        {
            // Steps add up: Open(1) then Open(2) lets steps 1 to 3 pass, and step 4 waits. Steps
            // opened before the computation starts count too.
            std::lock_guard lock(m_mutex);
            m_opened += moreSteps;
        }
        m_changed.notify_all();
    }
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            // Stays set for the object's life, so one call releases the write hold and the hold
            // after a cancel, including holds reached later.
            m_finish = true;
        }
        m_changed.notify_all();
    }

    // ---- ICmsSelectiveEdits ----
    HRESULT GetSelectiveCount(std::int32_t intent, std::int32_t* count) override
    {
        Note("count " + std::to_string(intent));
        // The call is already logged when it is refused. The range test also keeps the index
        // within the four counts.
        if (intent == failCountAt || intent < 0 || intent > 3)
            return E_FAIL;
        *count = counts[intent];
        return S_OK;
    }
    // Reserved slots fail without calling Note, so a call to one leaves no trace in Calls().
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetSelectiveName(std::int32_t intent, std::int32_t index, char16_t** name) override
    {
        Note("name " + std::to_string(intent) + " " + std::to_string(index));
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        if (failName || index < 0 || std::size_t(index) >= stored.size())
            return E_FAIL;
        *name = cms::TaskString(stored[std::size_t(index)].name);
        return S_OK;
    }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetSelectiveValues(std::int32_t intent, std::int32_t index, ColorValue* desired, ColorValue* printed,
                               double* lightness, double* color) override
    {
        Note("values " + std::to_string(intent) + " " + std::to_string(index));
        if (failValues || index < 0 || std::size_t(index) >= stored.size())
            return E_FAIL;
        const Stored& s = stored[std::size_t(index)];
        *desired = s.desired;
        *printed = s.printed;
        *lightness = s.lightness;
        *color = s.color;
        return S_OK;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    // Leaves stored and counts alone, so reads after a clear still give the scripted entries.
    HRESULT ClearSelective(std::int32_t intent) override
    {
        Note("clear " + std::to_string(intent));
        return failWrite ? E_FAIL : S_OK;
    }
    HRESULT ReplaceAllSelective(std::int32_t intent, std::int32_t count, const SelectiveEditEntry* entries,
                                std::int32_t reserved) override
    {
        Note("replace " + std::to_string(intent) + " " + std::to_string(count) + " " + std::to_string(reserved));
        {
            std::unique_lock lock(m_mutex);
            // Set before the wait, so a test can tell that the worker is inside the call while
            // holdWrite keeps it there.
            m_writeStarted = true;
            while (holdWrite && !m_finish)
                m_changed.wait_for(lock, std::chrono::milliseconds(2));
        }
        // This copies the structs but not the text; their name pointers still belong to the caller
        // until they are redirected below.
        lastEntries.assign(entries, entries + count);
        lastNames.clear();
        for (const auto& e : lastEntries)
            lastNames.push_back(e.name ? cms::ToU16(e.name) : u"");
        // Pointers are set once lastNames is complete, because a growing vector moves its strings
        // and would leave earlier pointers dangling. A null name ends up as an empty string.
        for (std::size_t i = 0; i < lastEntries.size(); ++i)
            lastEntries[i].name = lastNames[i].c_str();
        // A write scripted to fail has still recorded its entries.
        return failWrite ? E_FAIL : S_OK;
    }

    // ---- ICmsProfileModel ----
    HRESULT ComputeGamutBoundary(std::int32_t intent, double* minL, double* maxL, std::int32_t* count, float** data,
                                 std::int32_t flag) override
    {
        Note("compute " + std::to_string(intent) + " " + std::to_string(flag));
        // Uses the same interface pointer that AttachStandIn stores in the document; the
        // ICmsProfileModel base of this object can have another address.
        const auto attached = CmsFindAttachment(static_cast<ICmsSelectiveEdits*>(this));
        const CmsCancelToken token = attached ? attached->cancel : nullptr;
        // Reads the token afresh each time. Setting an atomic flag wakes no condition variable, so
        // the waits below time out every 2 ms to look again.
        auto cancelled = [&] { return token && token->load(); };
        std::unique_lock lock(m_mutex);
        m_computeStarted = true;
        m_computeThread = std::this_thread::get_id();
        // With steps = 4 the reports are 25, 50, 75 and 100. A set token wins over an opened step,
        // but one set after the last report goes unnoticed and the call ends normally.
        for (int step = 1; step <= steps; ++step) {
            while (m_opened < step && !cancelled())
                m_changed.wait_for(lock, std::chrono::milliseconds(2));
            if (cancelled()) {
                m_sawCancel = true;
                while (holdAfterCancel && !m_finish)
                    m_changed.wait_for(lock, std::chrono::milliseconds(2));
                m_computeEnded = true;
                return E_ABORT;
            }
            if (attached && attached->sink) {
                // The sink runs without the mutex, which is not recursive: a sink that calls Open
                // or a record getter would otherwise deadlock.
                lock.unlock();
                attached->sink->OnProgress(step * 100 / steps);
                lock.lock();
            }
        }
        // The lock is held until return, so a test that sees ComputeEnded true knows the outputs
        // below were written.
        m_computeEnded = true;
        if (failGamut)
            return E_FAIL;
        *minL = 3;
        *maxL = 97;
        *count = 6;
        *data = static_cast<float*>(CmsTaskAlloc(6 * sizeof(float)));
        // The values are 0 to 5. No pointer to the block is kept here, so it belongs to the
        // caller.
        for (int i = 0; i < 6; ++i)
            (*data)[i] = float(i);
        return S_OK;
    }
    HRESULT IsPrintedInGamut(std::int32_t intent, const ColorValue* lab, std::int32_t* in) override
    {
        double l[3];
        // The log shows the first channel cut to a whole number: 52.9 is recorded as 52.
        std::memcpy(l, lab->channels, sizeof l);
        Note("printed " + std::to_string(intent) + " " + std::to_string(int(l[0])));
        if (failGamut)
            return E_FAIL;
        *in = inside;
        return S_OK;
    }
    HRESULT MapDesired(std::int32_t intent, const ColorValue* desired, ColorValue* printed, std::int32_t* in) override
    {
        double l[3];
        std::memcpy(l, desired->channels, sizeof l);
        Note("desired " + std::to_string(intent) + " " + std::to_string(int(l[0])));
        if (failGamut)
            return E_FAIL;
        *printed = mapped;
        *in = inside;
        return S_OK;
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT ComputeGamutBoundaryAlias(std::int32_t, double*, double*, std::int32_t*, float**, std::int32_t) override
    {
        return E_NOTIMPL;
    }

private:
    // Takes the mutex itself, so call it before locking, as the methods above do.
    void Note(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    int m_opened = 0;
    bool m_finish = false;
    bool m_computeStarted = false, m_computeEnded = false, m_sawCancel = false, m_writeStarted = false;
    std::thread::id m_computeThread;
};

// A new stand-in as the document's edit object (the document owns one
// reference, the test the returned one).
template <class Doc>
CmsPtr<SelectiveStandIn> AttachStandIn(Doc& doc)
{
    // Adopt takes over the reference that new created, without adding one.
    auto standIn = CmsPtr<SelectiveStandIn>::Adopt(new SelectiveStandIn);
    if (doc.m_editObject)
        doc.m_editObject->Release();
    // The document holds a raw pointer, so its reference is counted by hand.
    standIn->AddRef();
    doc.m_editObject = static_cast<ICmsSelectiveEdits*>(standIn.Get());
    return standIn;
}

} // namespace editortest
