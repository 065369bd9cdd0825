// The engine root (ICmsObject) and object creation by class id.
#include "engine/CmsCmmInstance.h"
#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsProgress.h"
#include "engine/CmsText.h"
#include "engine/CmsTransformInternal.h"

namespace {

constexpr char kEngineIdentity[] = "Norvel Colour Engine 1.0 (Little CMS 2)";
constexpr std::uint32_t kEngineVersion = 0x01000000;

class CmsObject final : public CmsSingleInterface<ICmsObject, IID_ICmsObject>
{
public:
    // Passes kind and text on; the unnamed integer has no effect.
    HRESULT CreateCmmInstance(std::int32_t kind, const char* text, std::int32_t, ICmsUnknown** instance) override
    {
        return cms::CreateCmmInstance(kind, text, instance);
    }

    // text is required and value optional. The version is written even when allocating the text
    // fails.
    HRESULT GetIdentity(char** text, std::uint32_t* value) override
    {
        if (!text)
            return E_POINTER;
        *text = cms::TaskString(std::string(kEngineIdentity));
        if (value)
            *value = kEngineVersion;
        return *text ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for the engine's identity");
    }

private:
};

} // namespace

// *out is cleared before the class is looked up, so an unknown class leaves it null.
HRESULT CmsCreateInstance(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid == CLSID_CmsObject) {
        auto* root = new (std::nothrow) CmsObject();
        if (!root)
            return CmsFail(E_OUTOFMEMORY, "out of memory for the colour engine");
        // The query takes a reference for the caller and Release drops the one from creation. If
        // the query fails, that Release destroys the object.
        const HRESULT hr = root->QueryInterface(iid, out);
        root->Release();
        return FAILED(hr) ? CmsFail(hr, "the colour engine does not answer the interface asked for") : hr;
    }
    // These two creators receive iid and out directly and answer for the interface themselves.
    if (clsid == CLSID_CmsTransform)
        return CmsCreateProfileSequence(iid, out);
    if (clsid == CLSID_ProfileBuilder)
        return CmsCreateProfileBuilder(iid, out);
    return CmsFail(E_NOINTERFACE, "the colour engine makes no object of that class");
}
