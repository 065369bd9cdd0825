#pragma once
// One Little CMS context per CMM instance, shared by every profile object the
// instance creates (so it outlives the instance while they live). Its error
// handler keeps the last error text.

#include "engine/CmsBase.h"

#include <lcms2.h>

#include <memory>
#include <mutex>
#include <string>

namespace cms {

class LcmsContext
{
public:
    static std::shared_ptr<LcmsContext> Create();
    ~LcmsContext();
    LcmsContext(const LcmsContext&) = delete;
    LcmsContext& operator=(const LcmsContext&) = delete;

    cmsContext Get() const { return m_context; }
    std::string LastError() const;
    void SetLastError(std::string text);

private:
    LcmsContext() = default;
    cmsContext m_context = nullptr;
    mutable std::mutex m_mutex;
    std::string m_lastError;
};

} // namespace cms

// Engine-internal: the last error text of an instance or a profile object
// (answered through IID_ICmsLastError).
inline constexpr IID IID_ICmsLastError = CmsGuidFromText("3E1B7C52-6F0A-4C83-9E7D-1A2B58C4D901");
struct ICmsLastError : ICmsUnknown
{
    virtual std::string LastErrorText() = 0;
};

// The last error text behind any engine object that keeps one; empty if none.
std::string CmsGetLastErrorText(ICmsUnknown* object);
