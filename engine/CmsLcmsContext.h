#pragma once
// One Little CMS context per CMM instance, shared by every profile object the
// instance creates (so it outlives the instance while they live). Its error
// handler records lcms2's text as the calling thread's failure reason
// (engine/CmsError.h). Engine-internal.

#include "engine/CmsBase.h"

#include <lcms2.h>

#include <memory>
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

private:
    LcmsContext() = default;
    cmsContext m_context = nullptr;
};

// lcms2's own text of the last error it reported on this thread since
// ClearLcmsError; empty when it reported none. For the detail of a reason
// built around a failed lcms2 call.
std::string LcmsError();
void ClearLcmsError();

} // namespace cms
