#include "engine/CmsLcmsContext.h"
#include "engine/CmsError.h"

namespace cms {

namespace {

// lcms2 calls its handler on the thread that made the failing call.
thread_local std::string t_lcmsError;

void OnLcmsError(cmsContext, cmsUInt32Number, const char* text)
{
    t_lcmsError = text ? text : "";
    CmsSetLastError(t_lcmsError);
}

} // namespace

std::shared_ptr<LcmsContext> LcmsContext::Create()
{
    std::shared_ptr<LcmsContext> c(new LcmsContext());
    c->m_context = cmsCreateContext(nullptr, c.get());
    if (!c->m_context)
        return nullptr;
    cmsSetLogErrorHandlerTHR(c->m_context, OnLcmsError);
    return c;
}

LcmsContext::~LcmsContext()
{
    if (m_context)
        cmsDeleteContext(m_context);
}

std::string LcmsError() { return t_lcmsError; }

void ClearLcmsError() { t_lcmsError.clear(); }

} // namespace cms
