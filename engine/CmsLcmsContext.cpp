#include "engine/CmsLcmsContext.h"
#include "engine/CmsError.h"

namespace cms {

namespace {
void OnLcmsError(cmsContext context, cmsUInt32Number, const char* text)
{
    if (auto* self = static_cast<LcmsContext*>(cmsGetContextUserData(context)))
        self->SetLastError(text ? text : "");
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

std::string LcmsContext::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void LcmsContext::SetLastError(std::string text)
{
    CmsSetLastError(text);
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(text);
}

} // namespace cms

std::string CmsGetLastErrorText(ICmsUnknown* object)
{
    if (!object)
        return {};
    ICmsLastError* e = nullptr;
    if (FAILED(object->QueryInterface(IID_ICmsLastError, reinterpret_cast<void**>(&e))) || !e)
        return {};
    std::string t = e->LastErrorText();
    e->Release();
    return t;
}
