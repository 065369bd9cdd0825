/*
 * Implements the engine's entry object, which answers four interfaces and passes most calls on to
 * free functions, many of them together with one shared Little CMS context. Several builders also
 * receive the instance itself as ICmsProfileFile. The logic kept here is profile checking and the
 * choice of a default: CheckProfile test-builds transforms and then registers the file for its
 * colour space, and GetDefaultProfile later looks that registration up, falling back to a profile
 * the engine installs itself.
 */
#include "engine/CmsCmmInstance.h"
#include "engine/CmsError.h"

#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsDeviceLinkMaker.h"
#include "engine/CmsDisplayBuild.h"
#include "engine/CmsDisplayProfiler.h"
#include "engine/CmsDisplayView.h"
#include "engine/CmsEditObject.h"
#include "engine/CmsGamut.h"
#include "engine/CmsInverseProfile.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsLcmsContext.h"
#include "engine/CmsPixelFormats.h"
#include "engine/CmsLinkObject.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsPrinterEvaluation.h"
#include "engine/CmsPrinterModelObject.h"
#include "engine/CmsProfileSearch.h"
#include "engine/CmsScanProfiler.h"
#include "engine/CmsText.h"
#include "engine/CmsTransformInternal.h"

#include <mutex>

namespace cms {

namespace {

// Packs a 16-bit lcms2 pixel format for a colour space, or returns 0 when there is no usable pixel
// type or channel count. The channel field of the format is four bits wide, hence the limit of 15.
// CMYK gives four channels of two bytes each.
cmsUInt32Number FormatOf(cmsColorSpaceSignature space)
{
    const int pt = _cmsLCMScolorSpace(space);
    const cmsUInt32Number n = cmsChannelsOf(space);
    if (pt <= 0 || n == 0 || n > 15)
        return 0;
    return COLORSPACE_SH(static_cast<cmsUInt32Number>(pt)) | CHANNELS_SH(n) | BYTES_SH(2);
}

// Tells whether lcms2 can link the profiles by building a transform and deleting it at once; no
// pixel is converted. With b null the chain is a alone, which is how a device link is tried.
// Caching and optimisation are of no use to a transform that is thrown away, so both are off.
bool CanTransform(cmsContext ctx, cmsHPROFILE a, cmsHPROFILE b, cmsColorSpaceSignature in,
                  cmsColorSpaceSignature out)
{
    const cmsUInt32Number fin = FormatOf(in), fout = FormatOf(out);
    if (!fin || !fout)
        return false;
    cmsHPROFILE chain[2] = {a, b};
    cmsHTRANSFORM x = cmsCreateMultiprofileTransformTHR(ctx, chain, b ? 2 : 1, fin, fout,
                                                        INTENT_RELATIVE_COLORIMETRIC,
                                                        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    if (!x)
        return false;
    cmsDeleteTransform(x);
    return true;
}

// Classes whose profiles may stand as a default for a data colour space. CheckProfile tests this
// before registering and GetDefaultProfile again on the stored file, so both follow one rule.
bool IsDefaultClass(cmsProfileClassSignature cls)
{
    return cls == cmsSigInputClass || cls == cmsSigDisplayClass || cls == cmsSigOutputClass ||
           cls == cmsSigColorSpaceClass;
}

class CmmInstance final : public CmsInterfaceMap<CmsInterfaceEntry<ICmsCmmInstance, IID_ICmsCmmInstance>,
                                                  CmsInterfaceEntry<ICmsProfile, IID_ICmsProfile>,
                                                  CmsInterfaceEntry<ICmsProfileFile, IID_ICmsProfileFile>,
                                                  CmsInterfaceEntry<ICmsTransformFactory, IID_ICmsTransformFactory>>
{
public:
    CmmInstance(std::int32_t kind, std::shared_ptr<LcmsContext> context, std::string text)
        : m_kind(kind), m_context(std::move(context)), m_text(std::move(text))
    {
    }

    std::uint32_t DefaultVersion() const { return m_kind == 0 ? 0x04000000u : 0x02100000u; }

    // ---- ICmsCmmInstance
    HRESULT Initialize(std::int32_t) override { return S_OK; }

    // ---- ICmsProfile
    HRESULT Search(const ProfileSearchCriteria* criteria, const char16_t* folder,
                   ICmsProfileSearchResult** out) override
    {
        return CreateSearchResult(m_context, criteria, folder, out);
    }

    HRESULT OpenProfile(const char16_t* path, ICmsProfileObject** out) override
    {
        return OpenProfileEx(path, out, 0);
    }

    // Works in two phases: the profile is validated under its own lcms2 lock, then, if its class
    // allows, its file is recorded as the default for its colour space. Only the first phase can
    // fail the call; a profile without a file, or a settings file that cannot be written, still
    // gives S_OK.
    HRESULT CheckProfile(ICmsProfileObject* profile) override
    {
        if (!profile)
            return CmsFail(E_INVALIDARG, "no profile to check");
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(CmsQueryRequired(profile, IID_ICmsLcmsProfile, lcms)))
            return CmsFail(E_INVALIDARG, "the profile to check is not one the engine opened");
        cmsColorSpaceSignature space;
        cmsProfileClassSignature cls;
        {
            // The handle is used only while the profile's mutex is held. space and cls are copied
            // out so that the file work below runs after the lock is gone.
            std::lock_guard lock(lcms->LcmsMutex());
            std::string why;
            if (!CheckHandle(lcms->LcmsHandle(), &why))
                return CmsFail(E_FAIL, why);
            CmsHeaderSpaces spaces;
            if (!CmsReadHeaderSpaces(lcms->LcmsHandle(), &spaces, &why))
                return CmsFail(E_FAIL, why);
            space = spaces.colorSpace;
            cls = spaces.deviceClass;
        }
        // Valid: a device or colour-space profile becomes this user's default
        // for its data colour space (links and abstract profiles cannot be one).
        if (!IsDefaultClass(cls))
            return S_OK;
        CmsPtr<ICmsPersistFile> file;
        char16_t* path = nullptr;
        if (SUCCEEDED(CmsQueryRequired(profile, IID_ICmsPersistFile, file)) &&
            SUCCEEDED(file->GetCurFile(&path))) {
            std::string why;
            std::error_code ec;
            // The stored path must be absolute, since a later lookup may run from another working
            // directory.
            auto full = std::filesystem::absolute(std::filesystem::path(Utf16ToUtf8(path)), ec);
            // The reason is kept as the last error although the call succeeds.
            if (!RegisterDefaultProfile(static_cast<std::uint32_t>(space), full, &why))
                CmsSetLastError(why);
        }
        CmsTaskFree(path);
        return S_OK;
    }

    HRESULT GetDefaultProfile(std::uint32_t colorSpace, ICmsProfileObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The settings entry is only a hint, as the file may have been moved or replaced since it
        // was registered. It is used when it still opens and its header still shows the requested
        // space and a fitting class; otherwise the engine's own profile takes over.
        if (auto registered = RegisteredDefaultProfile(colorSpace)) {
            ICmsProfileObject* p = nullptr;
            if (SUCCEEDED(OpenProfileFile(m_context, *registered, 0, &p, nullptr))) {
                IccProfileHeader h{};
                p->GetProfileHeader(&h);
                if (h.colorSpace == colorSpace && IsDefaultClass(cmsProfileClassSignature(h.deviceClass))) {
                    *out = p;
                    return S_OK;
                }
                p->Release();
            }
        }
        std::filesystem::path path;
        std::string why;
        if (!EnsureEngineProfile(colorSpace, &path, &why))
            return CmsFail(E_FAIL, "no default profile for '" + SignatureText(colorSpace) + "': " + why);
        return OpenProfileFile(m_context, path, 0, out, nullptr);
    }

    HRESULT OpenProfileEx(const char16_t* pathText, ICmsProfileObject** out, std::uint32_t options) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::filesystem::path path;
        if (!PathFromUtf16(pathText, &path))
            return CmsFail(E_INVALIDARG, "no profile file name given");
        return OpenProfileFile(m_context, path, options, out, nullptr);
    }

    // ---- ICmsProfileFile (workflows that build profiles come later)
    HRESULT CreatePrinterModel(const void* params, ICmsUnknown** out) override
    {
        // The cms:: prefix is required: inside the class the bare name finds this member first and
        // hides the free function of the same name. The same holds for the other qualified calls
        // below.
        return cms::CreatePrinterModel(params, out);
    }
    HRESULT CreateDisplayProfiler(ICmsUnknown** out) override
    {
        // The profiler is given a plain major version, so kind 1, whose default is 0x02100000,
        // passes 0x02000000.
        return cms::CreateDisplayProfiler(DefaultVersion() >= 0x04000000 ? 0x04000000u : 0x02000000u, out);
    }
    HRESULT CreatePrinterProfile(ICmsUnknown* model, void* stats, ICmsEditableProfile** out) override
    {
        return BuildPrinterProfile(m_context, static_cast<ICmsProfileFile*>(this), model, stats, out);
    }
    HRESULT GetProfileModel(ICmsProfileObject* profile, std::uint32_t options, ICmsUnknown** out) override
    {
        return CreatePrinterEvaluation(m_context, profile, options, out);
    }
    HRESULT CreateScanProfiler(ICmsUnknown** out) override { return cms::CreateScanProfiler(out); }
    HRESULT BuildDisplayProfile(ICmsUnknown* profiler, std::int32_t options, ICmsEditableProfile** out) override
    {
        // Shares its builder with BuildLargeDisplayProfile; only the bool before out differs,
        // false here and true there.
        return cms::BuildDisplayProfile(m_context, static_cast<ICmsProfileFile*>(this), profiler, options, false, out);
    }
    HRESULT BuildLargeDisplayProfile(ICmsUnknown* profiler, std::int32_t options, ICmsEditableProfile** out) override
    {
        return cms::BuildDisplayProfile(m_context, static_cast<ICmsProfileFile*>(this), profiler, options, true, out);
    }
    HRESULT GetEditableDisplayProfile(ICmsProfileObject* profile, ICmsEditableProfile** out) override
    {
        return CreateEditableDisplayView(profile, out);
    }
    HRESULT BuildScannerProfile(ICmsUnknown* profiler, void* stats, ICmsEditableProfile** out) override
    {
        return BuildScanProfile(m_context, static_cast<ICmsProfileFile*>(this), profiler, stats, out);
    }
    HRESULT BuildDeviceLink(ICmsUnknown* link, ICmsProfileObject* source, ICmsProfileObject* destination,
                            ICmsUnknown* builder, ICmsEditableProfile** out) override
    {
        return cms::BuildDeviceLink(m_context, static_cast<ICmsProfileFile*>(this), link, source, destination, builder,
                                    out);
    }
    HRESULT CreateLinkObject(ICmsUnknown** out) override { return cms::CreateLinkObject(out); }
    HRESULT GetLinkModel(ICmsProfileObject* link, std::uint32_t options, ICmsUnknown** out) override
    {
        return CreateProfileModel(link, options, out);
    }
    HRESULT CreateEditObject(ICmsProfileObject* profile, std::uint32_t option, ICmsUnknown** out) override
    {
        return cms::CreateEditObject(m_context, profile, option, out);
    }
    HRESULT CreateProfileData(const std::int32_t* params, ICmsUnknown** out) override
    {
        return CreateInverseProfileData(params, out);
    }
    HRESULT BuildInverseProfile(ICmsUnknown* data, std::int32_t options, ICmsEditableProfile** out) override
    {
        return cms::BuildInverseProfile(m_context, data, options, out);
    }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT GetDisplayView(ICmsProfileObject* profile, ICmsUnknown** out) override
    {
        return CreateDisplayView(profile, out);
    }

    // ---- ICmsTransformFactory
    HRESULT CreateTransform(ICmsTransform* sequence, std::int32_t count, const std::int32_t* intents,
                            ICmsTranslator** out) override
    {
        // Neither m_context nor m_kind is passed on, so kind 0 and kind 1 behave alike here.
        return CmsCompileTransform(sequence, count, intents, out);
    }

private:
    // Valid for its class and usable in its natural direction(s).
    bool CheckHandle(cmsHPROFILE h, std::string* why)
    {
        CmsHeaderSpaces spaces;
        if (!CmsReadHeaderSpaces(h, &spaces, why))
            return false;
        const cmsProfileClassSignature cls = spaces.deviceClass;
        const cmsColorSpaceSignature space = spaces.colorSpace;
        const cmsColorSpaceSignature pcs = spaces.pcs;
        cmsContext ctx = m_context->Get();
        // Drops any earlier message, so that the text LcmsError() adds at the end comes from this
        // check.
        ClearLcmsError();
        // A device link joins two device spaces and names its target in the pcs field. It is
        // therefore tried alone and leaves before the Lab/XYZ and white point tests, which do not
        // apply to it.
        if (cls == cmsSigLinkClass) {
            if (!CanTransform(ctx, h, nullptr, space, pcs)) {
                *why = "device link cannot be used";
                return false;
            }
            return true;
        }
        if (cls == cmsSigNamedColorClass) {
            *why = "named-colour profiles cannot convert colours";
            return false;
        }
        if (!CmsIsPcsSpace(pcs)) {
            *why = "connection space " + CmsSignatureText(std::uint32_t(pcs)) + " is neither Lab nor XYZ";
            return false;
        }
        if (!cmsIsTag(h, cmsSigMediaWhitePointTag)) {
            *why = "profile has no media white point";
            return false;
        }
        cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
        if (!lab) {
            *why = "out of memory checking the profile";
            return false;
        }
        bool ok;
        if (cls == cmsSigAbstractClass) {
            // An abstract profile maps connection space to connection space, so it is tried
            // between two uses of the same Lab profile.
            cmsHPROFILE chain[3] = {lab, h, lab};
            cmsHTRANSFORM x = cmsCreateMultiprofileTransformTHR(ctx, chain, 3, TYPE_Lab_16, TYPE_Lab_16,
                                                                INTENT_RELATIVE_COLORIMETRIC,
                                                                cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
            ok = x != nullptr;
            if (x)
                cmsDeleteTransform(x);
        } else {
            ok = CanTransform(ctx, h, lab, space, cmsSigLabData);
            // An input profile needs only the way to Lab. Output, display and colour-space
            // profiles also serve as destinations, so a CMYK printer profile must link both CMYK
            // to Lab and Lab to CMYK.
            const bool twoWay = cls == cmsSigOutputClass || cls == cmsSigDisplayClass || cls == cmsSigColorSpaceClass;
            if (ok && twoWay)
                ok = CanTransform(ctx, lab, h, cmsSigLabData, space);
        }
        cmsCloseProfile(lab);
        if (!ok)
            *why = "no transform can be built with the profile: " + LcmsError();
        return ok;
    }

    const std::int32_t m_kind;
    // Shared, so whatever copies the pointer can keep the context alive after this instance is
    // gone.
    std::shared_ptr<LcmsContext> m_context;
    const std::string m_text;
};

} // namespace

HRESULT CreateCmmInstance(std::int32_t kind, const char* text, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (kind != 0 && kind != 1)
        return CmsFail(E_INVALIDARG, "unknown CMM instance kind " + std::to_string(kind));
    auto context = LcmsContext::Create();
    if (!context)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a Little CMS context");
    std::string t = text ? std::string(text) : std::string();
    // Keeps at most 31 bytes: a 40-byte text loses its last 9.
    if (t.size() > 31)
        t.resize(31);
    // The nothrow form gives null instead of throwing, which lets a failed allocation of the
    // object become E_OUTOFMEMORY.
    auto* p = new (std::nothrow) CmmInstance(kind, std::move(context), std::move(t));
    if (!p)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a CMM instance");
    *out = static_cast<ICmsCmmInstance*>(p);
    return S_OK;
}

// Asks for the interface first, since the argument may be some other object. The dynamic_cast then
// accepts only the class above, so a different implementation of ICmsCmmInstance also gives 0.
std::uint32_t CmmDefaultProfileVersion(ICmsUnknown* instance)
{
    CmsPtr<ICmsCmmInstance> held;
    if (FAILED(CmsQueryRequired(instance, IID_ICmsCmmInstance, held)))
        return 0;
    const auto* own = dynamic_cast<const CmmInstance*>(held.Get());
    return own ? own->DefaultVersion() : 0;
}

} // namespace cms
