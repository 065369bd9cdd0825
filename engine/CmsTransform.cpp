#include "CmsTransformInternal.h"

// Placeholder until the transform code lands.
HRESULT CmsCompileTransform(ICmsTransform*, std::int32_t, const std::int32_t*, ICmsTranslator** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CmsCreateProfileSequence(const IID&, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
