/*
 * Builds one printer profile and saves it, on an engine instance that belongs to the worker.
 * CBuildDocHost copies the answers of the real host when it is made and creates its engine
 * instance and session on first request, and the document copy reaches the engine through it.
 * RunPrintProfileBuild pushes the readings, takes one of three branches by profile action, and
 * ends with a common part that names the profile, corrects its header and saves it. Both its
 * failing and its successful exits release the document's engine objects.
 */
#include "printer/model/PrintProfileBuild.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "engine/CmsError.h"

namespace {

// Packs four characters with the first in the top byte, so 'RGB ' becomes 0x52474220. The cast
// through uint8_t keeps a negative char from spreading its sign bits over the other bytes.
constexpr std::uint32_t Sig(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

} // namespace

// Five to eight channels put their digit in front of CLR, so 6 gives '6CLR'. Any count outside 3
// to 8, zero included, falls to 'GRAY'.
std::uint32_t DataSpaceForChannels(int channels)
{
    switch (channels) {
    case 3:
        return Sig('R', 'G', 'B', ' ');
    case 4:
        return Sig('C', 'M', 'Y', 'K');
    case 5:
    case 6:
    case 7:
    case 8:
        return Sig(static_cast<char>('0' + channels), 'C', 'L', 'R');
    default:
        return Sig('G', 'R', 'A', 'Y');
    }
}

// Copies the strings now, so the worker does not call back into from later. A null from leaves
// them all empty.
CBuildDocHost::CBuildDocHost(IPrintDocHost* from)
{
    if (!from)
        return;
    m_prefs = from->GetPreferenceFolder();
    m_rgb = from->GetDefaultProfile(CmsSignature::RGB);
    m_cmyk = from->GetDefaultProfile(CmsSignature::CMYK);
    m_lab = from->GetDefaultProfile(CmsSignature::Lab);
    m_display = from->GetDisplayProfile();
}

CBuildDocHost::~CBuildDocHost()
{
    // The document copy goes first; only the engine is left to let go.
    if (m_session)
        m_session->Release();
    if (m_cmm)
        m_cmm->Release();
}

// A space other than RGB, CMYK or Lab gives an empty string.
std::string CBuildDocHost::GetDefaultProfile(std::uint32_t space) const
{
    return space == CmsSignature::RGB ? m_rgb : space == CmsSignature::CMYK ? m_cmyk : space == CmsSignature::Lab ? m_lab : "";
}

// The document lets go of its engine objects while the instance still exists, then the session
// goes, then the instance it was queried from. Nulling both pointers makes the next request create
// new ones and keeps the destructor from releasing them twice.
void CBuildDocHost::ResetSubDocuments()
{
    if (doc)
        doc->ReleaseEngineObjects();
    if (m_session) {
        m_session->Release();
        m_session = nullptr;
    }
    if (m_cmm) {
        m_cmm->Release();
        m_cmm = nullptr;
    }
}

// The host keeps one reference for itself and adds one for the caller, who has to release it.
HRESULT CBuildDocHost::GetCmsObject(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_cmm) {
        CmsPtr<ICmsObject> engine;
        HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
        if (FAILED(hr))
            return hr;
        hr = engine->CreateCmmInstance(1, "QuarelProfiler", 0, &m_cmm);
        // A success code without an object counts as a failure too. The member goes back to null
        // so that a later call tries again.
        if (FAILED(hr) || !m_cmm) {
            m_cmm = nullptr;
            return FAILED(hr) ? hr : CmsFail(E_FAIL, "no colour engine instance");
        }
    }
    *out = m_cmm;
    m_cmm->AddRef();
    return S_OK;
}

// Unlike GetCmsObject this adds no reference: the pointer is borrowed, must not be released by the
// caller, and ends with ResetSubDocuments or the host.
HRESULT CBuildDocHost::GetCmsInterface(ICmsProfileFile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_session) {
        CmsPtr<ICmsUnknown> cms;
        HRESULT hr = GetCmsObject(cms.Out());
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsProfileFile> session;
        hr = CmsQueryRequired(cms.Get(), IID_ICmsProfileFile, session);
        if (FAILED(hr))
            return hr;
        // Detach hands the reference over to the member; the destructor or ResetSubDocuments
        // releases it.
        m_session = session.Detach();
    }
    *out = m_session;
    return S_OK;
}

PrintProfileBuildResult RunPrintProfileBuild(CProofPrintDocCore& doc, const PrintProfileBuildRequest& request,
                                             CmsCancelToken cancel, std::shared_ptr<ICmsProgressSink> sink)
{
    PrintProfileBuildResult result;
    result.stats.cbSize = kProfileAccuracyStatsCb;
    // A null token means the build cannot be cancelled.
    auto cancelled = [&] { return cancel && cancel->load(); };
    // A set cancel token wins over whatever error the engine gave, since a stopped call fails as
    // well. The error text is taken before the engine objects are released, and an empty why falls
    // back to the engine's last error.
    auto fail = [&](PrintProfileBuildResult::Step step, const std::string& why) {
        result.outcome = cancelled() ? COutcome::Cancelled() : COutcome::Failed(why.empty() ? CmsLastError() : why);
        result.failedStep = step;
        result.hasStats = false;
        doc.ReleaseEngineObjects();
        return result;
    };
    auto setVersion = [&](ICmsUnknown* object) {
        CmsPtr<IProfileParameters> params;
        return SUCCEEDED(CmsQueryRequired(object, IID_IProfileParameters, params)) &&
               SUCCEEDED(params->SetProfileVersion(request.version));
    };

    // Clears any message left from earlier work, which fail would otherwise report as the reason
    // for this build.
    CmsClearLastError();
    if (FAILED(doc.PushMeasuredData()))
        return fail(PrintProfileBuildResult::Step::Build, "");
    IPrintDocHost* host = doc.GetHost();
    ICmsProfileFile* session = nullptr;
    if (!host || FAILED(host->GetCmsInterface(&session)) || !session)
        return fail(PrintProfileBuildResult::Step::Build, "");
    CmsPtr<IProfileBuilder> builder;
    if (FAILED(CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder)))
        return fail(PrintProfileBuildResult::Step::Build, "no profile builder");
    CmsPtr<ICmsEditableProfile> profile;

    const int action = doc.GetProfileAction();
    if (action == kActionNewProfile) {
        CmsPtr<ICmsUnknown> model;
        if (FAILED(doc.GetPrinterModel(model.Out())) || !model || FAILED(doc.ApplyBuildParameters(model.Get())) ||
            !setVersion(model.Get()))
            return fail(PrintProfileBuildResult::Step::Build, "");
        // Progress and cancel reach the engine through the builder, so it is attached just around
        // the long call and detached on success and failure alike.
        builder->Attach(session, sink, cancel);
        const HRESULT hr = session->CreatePrinterProfile(model.Get(), &result.stats, profile.Out());
        // Read before Detach, so that nothing done there can replace the reason for the failure.
        const std::string why = CmsLastError();
        builder->Detach(session);
        if (FAILED(hr) || !profile)
            return fail(PrintProfileBuildResult::Step::Build, why);
        result.hasStats = true;
    } else if (action == kActionDeviceLink) {
        CmsPtr<ICmsUnknown> link;
        if (FAILED(doc.CreateLinkObject(link.Out())) || !link || !setVersion(link.Get()))
            return fail(PrintProfileBuildResult::Step::Build, "");
        CmsPtr<ICmsUnknown> cms;
        CmsPtr<ICmsProfile> loader;
        if (FAILED(host->GetCmsObject(cms.Out())) || FAILED(CmsQueryRequired(cms.Get(), IID_ICmsProfile, loader)))
            return fail(PrintProfileBuildResult::Step::Build, "");
        // The order matters: the match profile is the first end of the link and the print profile
        // the second, as BuildDeviceLink receives them.
        CmsPtr<ICmsProfileObject> ends[2];
        const std::string paths[2] = {doc.GetMatchLinkProfile(), doc.GetPrintLinkProfile()};
        for (int i = 0; i < 2; ++i)
            if (FAILED(loader->OpenProfile(AnsiToWide(paths[i]).c_str(), ends[i].Out())) || !ends[i]) {
                // Kept for the message of the LinkOpen step, which names the profile that did not
                // open.
                result.failedPath = paths[i];
                return fail(PrintProfileBuildResult::Step::LinkOpen, "");
            }
        builder->Attach(session, sink, cancel);
        const HRESULT hr = session->BuildDeviceLink(link.Get(), ends[0].Get(), ends[1].Get(), builder.Get(),
                                                    profile.Out());
        const std::string why = CmsLastError();
        builder->Detach(session);
        if (FAILED(hr) || !profile)
            return fail(PrintProfileBuildResult::Step::Build, why);
    } else {
        CmsPtr<ICmsUnknown> existing;
        CmsPtr<ICmsPrinterProfile> printer;
        if (FAILED(doc.GetExistingProfile(existing.Out())) || !existing ||
            FAILED(CmsQueryRequired(existing.Get(), IID_ICmsPrinterProfile, printer)))
            return fail(PrintProfileBuildResult::Step::Build, "");
        // The update runs on the existing profile object, so the builder is attached to that and
        // not to the session.
        builder->Attach(existing.Get(), sink, cancel);
        HRESULT hr = S_OK;
        // Relinearizing skips the version, the update parameters and the statistics; hasStats
        // stays false, so IsPoorProfile does not judge such a build.
        if (doc.m_bDoReLinearize) {
            hr = printer->RelinearizeProfile(0, 0);
        } else {
            CmsPtr<ICmsPrinterSettings> settings;
            hr = CmsQueryRequired(existing.Get(), IID_ICmsPrinterSettings, settings);
            if (SUCCEEDED(hr) && !setVersion(settings.Get()))
                hr = E_FAIL;
            if (SUCCEEDED(hr))
                hr = doc.ApplyUpdateParameters(existing.Get());
            if (SUCCEEDED(hr)) {
                hr = printer->UpdateProfile(&result.stats);
                result.hasStats = SUCCEEDED(hr);
            }
        }
        const std::string why = CmsLastError();
        builder->Detach(existing.Get());
        // The updated profile is taken out only after the update itself succeeded.
        if (SUCCEEDED(hr))
            hr = printer->CreateUpdatedProfile(0, profile.Out());
        if (FAILED(hr) || !profile)
            return fail(PrintProfileBuildResult::Step::Build, why);
    }
    // The last look at the token before the file is written. A cancel that comes later no longer
    // stops the build: if the save succeeds, the outcome is Done.
    if (cancelled())
        return fail(PrintProfileBuildResult::Step::Build, "cancelled");

    // Named after its file; the header's data space follows the channels.
    profile->SetProfileDescription(AnsiToWide(FileTitleOf(request.path.string())).c_str());
    // The header is read, changed in one field and written back, which keeps its other fields as
    // the engine set them. A six-channel device gets '6CLR' here.
    IccProfileHeader header{};
    if (FAILED(profile->GetProfileHeader(&header)))
        return fail(PrintProfileBuildResult::Step::Build, "");
    header.colorSpace = DataSpaceForChannels(ColorSpaceChannelCount(doc.GetColorSpaceSignature()));
    if (FAILED(profile->SetProfileHeader(&header)))
        return fail(PrintProfileBuildResult::Step::Build, "");
    CmsPtr<ICmsPersistFile> file;
    if (FAILED(CmsQueryRequired(profile.Get(), IID_ICmsPersistFile, file)))
        return fail(PrintProfileBuildResult::Step::Build, "");
    if (FAILED(file->Save(AnsiToWide(request.path.string()).c_str(), 1)))
        return fail(PrintProfileBuildResult::Step::Save, "");
    // Reported after the save, so 100 means that the file is written.
    if (sink)
        sink->OnProgress(100);
    doc.ReleaseEngineObjects();
    result.outcome = COutcome::Done();
    return result;
}
