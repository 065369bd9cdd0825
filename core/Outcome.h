#pragma once
// What a step of a document or a page gives back: done, stopped by the user,
// or failed with the reason the user reads under the message. The engine
// itself keeps HRESULT and records its reason in CmsLastError; this is the
// one form above it, so callers stop guessing what 0, -1 or false meant.

#include "engine/CmsError.h"

#include <string>
#include <utility>

class COutcome {
public:
    enum class Kind { Done, Cancelled, Failed };

    COutcome() = default;
    static COutcome Done() { return COutcome(); }
    static COutcome Cancelled() { return COutcome(Kind::Cancelled, {}); }
    static COutcome Failed(std::string reason) { return COutcome(Kind::Failed, std::move(reason)); }
    // An engine result: failures carry the engine's recorded reason, and
    // E_ABORT (the user's cancel) is a stop, not a failure.
    static COutcome FromEngine(HRESULT hr)
    {
        if (SUCCEEDED(hr))
            return Done();
        if (hr == E_ABORT)
            return Cancelled();
        return Failed(CmsLastError());
    }

    bool IsDone() const { return m_kind == Kind::Done; }
    bool IsCancelled() const { return m_kind == Kind::Cancelled; }
    bool IsFailed() const { return m_kind == Kind::Failed; }
    explicit operator bool() const { return IsDone(); }
    Kind GetKind() const { return m_kind; }
    // Empty when done or cancelled, or when the failure had no recorded cause.
    const std::string& Reason() const { return m_reason; }

private:
    COutcome(Kind kind, std::string reason) : m_kind(kind), m_reason(std::move(reason)) {}

    Kind m_kind = Kind::Done;
    std::string m_reason;
};
