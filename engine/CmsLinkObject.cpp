/*
 * Keeps the parameters of a device link behind five parameter interfaces that all work on one
 * shared state. LinkObjectSettings is the way back from an interface pointer to that state,
 * returned as a copy.
 */
#include "engine/CmsLinkObject.h"

#include "engine/CmsError.h"
#include "engine/CmsPrinterParams.h"
#include "engine/CmsTypes.h"

#include <new>

namespace cms {

namespace {

using LinkBase = CmsInterfaceMap<CmsInterfaceEntry<ProfileParamsImpl, IID_IProfileParameters>,
                                 CmsInterfaceEntry<InkParamsImpl, IID_ICmsInkParams>,
                                 CmsInterfaceEntry<BuildParamsImpl, IID_ICmsBuildParams>,
                                 CmsInterfaceEntry<TableParamsImpl, IID_ICmsTableParams>,
                                 CmsInterfaceEntry<PrinterSettingsImpl, IID_ICmsPrinterSettings>>;

class LinkObject final : public LinkBase
{
public:
    LinkObject()
    {
        // The CMYK defaults come first, since assigning them afterwards would overwrite the table
        // size.
        m_state.settings = PrinterSettings::ForSpace(CmsSignature::CMYK);
        m_state.settings.tableSize = 17;
    }
    PrinterParamState& Params() override { return m_state; }

    PrinterSettings Snapshot()
    {
        // The settings are copied whole under the state's mutex, so the caller can build from them
        // without holding it.
        std::lock_guard lock(m_state.mutex);
        return m_state.settings;
    }

private:
    PrinterParamState m_state;
};

} // namespace

HRESULT CreateLinkObject(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* l = new (std::nothrow) LinkObject();
    if (!l)
        return E_OUTOFMEMORY;
    *out = static_cast<ProfileParamsImpl*>(l);
    return S_OK;
}

HRESULT LinkObjectSettings(ICmsUnknown* link, PrinterSettings* out)
{
    // The cast crosses from whichever interface was passed to the full object; null and foreign
    // objects both end in the error.
    auto* l = dynamic_cast<LinkObject*>(link);
    if (!l)
        return CmsFail(E_INVALIDARG, "not a device-link object of this engine");
    *out = l->Snapshot();
    return S_OK;
}

} // namespace cms
