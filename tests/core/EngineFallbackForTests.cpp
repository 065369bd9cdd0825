// Until the engine root lands, its factory answers "not implemented" here so
// that the engine-backed tests link and skip. Removed once it has landed.
#include "engine/CmsInterfaces.h"

__attribute__((weak)) HRESULT CmsCreateInstance(const CLSID&, const IID&, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
