/*
 * Opens the source and destination profiles that a device link carries inside its own tag data.
 * Both entry points read the tag through SrcsOf; one returns a bare lcms2 handle in the link's
 * context, the other a pair of profile objects in a new context of their own.
 */
#include "engine/CmsLinkEnds.h"

#include "engine/CmsLcmsContext.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsSrcsTag.h"
#include "engine/CmsTypes.h"

#include <vector>

namespace cms {

namespace {

bool Open(const std::shared_ptr<LcmsContext>& context, std::vector<std::uint8_t> bytes, CmsPtr<ICmsLcmsProfile>* out)
{
    CmsPtr<ICmsEditableProfile> p;
    if (FAILED(CreateProfileFromImage(context, std::move(bytes), {}, false, true, p.Out(), nullptr)) || !p)
        return false;
    return SUCCEEDED(p->QueryInterface(IID_ICmsLcmsProfile, reinterpret_cast<void**>(out->Out()))) && *out;
}

} // namespace

namespace {

bool SrcsOf(cmsHPROFILE h, LinkSources* s)
{
    const cmsTagSignature sig = cmsTagSignature(CmsSignature::SrcsTag);
    // A call without a buffer asks for the tag's size; an absent tag gives 0.
    const cmsInt32Number n = h ? cmsReadRawTag(h, sig, nullptr, 0) : 0;
    if (n <= 0)
        return false;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(n));
    if (cmsReadRawTag(h, sig, raw.data(), cmsUInt32Number(n)) != cmsUInt32Number(n))
        return false;
    return ReadSrcs(raw.data(), raw.size(), s, nullptr);
}

} // namespace

cmsHPROFILE OpenLinkDestination(cmsHPROFILE link)
{
    LinkSources s;
    if (!SrcsOf(link, &s))
        return nullptr;
    // lcms2 copies the memory it opens for reading, so s may go out of scope. The caller closes
    // the handle.
    return cmsOpenProfileFromMemTHR(cmsGetProfileContextID(link), s.destination.data(),
                                    cmsUInt32Number(s.destination.size()));
}

bool LinkEndProfiles(ICmsLcmsProfile* link, CmsPtr<ICmsLcmsProfile>* source, CmsPtr<ICmsLcmsProfile>* destination)
{
    if (!link)
        return false;
    LinkSources s;
    {
        // The lock covers only the tag read; s then owns its bytes.
        std::lock_guard lock(link->LcmsMutex());
        if (!SrcsOf(link->LcmsHandle(), &s))
            return false;
    }
    auto context = LcmsContext::Create();
    if (!context)
        return false;
    // On failure *source may already be set, so only the return value counts.
    return Open(context, std::move(s.source), source) && Open(context, std::move(s.destination), destination);
}

} // namespace cms
