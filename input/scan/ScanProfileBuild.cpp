/*
 * Carries one scanner profile build through in a straight line: profiler from the scan, settings,
 * engine build, description, save. Each step needs the one before it, and the first failure ends
 * the run. The lambda fail fills the one result object that all paths return, so statistics
 * already gathered go back with a failure too. The sink and the cancel token are attached to the
 * builder around the engine call.
 */
#include "input/scan/ScanProfileBuild.h"

#include "core/EngineClient.h"
#include "engine/CmsError.h"

ScanProfileBuildResult RunScanProfileBuild(ICmsProfileFile* session, const ScanBuildInput& input, double exposure,
                                           std::uint32_t version, const std::filesystem::path& profilePath,
                                           CmsCancelToken cancel, std::shared_ptr<ICmsProgressSink> sink)
{
    ScanProfileBuildResult result;
    result.stats.size = kBuildStatisticsSize;
    auto cancelled = [&] { return cancel && cancel->load(); };
    // Once cancel is requested, a failure of whatever kind is reported as cancelled and its text
    // is dropped. A cancel that makes no step fail changes nothing: the result is still Done.
    auto fail = [&](ScanProfileBuildResult::Step step, std::string why) {
        result.outcome = cancelled() ? COutcome::Cancelled() : COutcome::Failed(std::move(why));
        result.failedStep = step;
        return result;
    };

    CmsPtr<IScanProfiler> profiler;
    std::string why;
    if (FAILED(BuildScanProfilerFrom(session, input, profiler.Out(), &why)))
        return fail(ScanProfileBuildResult::Step::Build, why);
    profiler->SetExposure(exposure);
    CmsPtr<IProfileParameters> params;
    if (FAILED(CmsQueryRequired(profiler.Get(), IID_IProfileParameters, params)) ||
        FAILED(params->SetProfileVersion(version)))
        return fail(ScanProfileBuildResult::Step::Build, "the profile version cannot be set");

    CmsPtr<IProfileBuilder> builder;
    if (FAILED(CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder)))
        return fail(ScanProfileBuildResult::Step::Build, "no profile builder");
    builder->Attach(session, sink, cancel);
    CmsPtr<ICmsEditableProfile> profile;
    const HRESULT hr = session->BuildScannerProfile(profiler.Get(), &result.stats, profile.Out());
    // Read before Detach, so that the text kept is the one the build left.
    const std::string buildError = CmsLastError();
    // Comes before hr is looked at, so a failed build is detached as well.
    builder->Detach(session);
    if (FAILED(hr) || !profile)
        return fail(ScanProfileBuildResult::Step::Build, buildError.empty() ? "the build failed" : buildError);

    // The description is the file's name without its extension.
    const std::u16string title = AnsiToWide(FileTitleOf(profilePath.string()));
    profile->SetProfileDescription(title.c_str());
    CmsPtr<ICmsPersistFile> file;
    const std::u16string path = AnsiToWide(profilePath.string());
    if (FAILED(CmsQueryRequired(profile.Get(), IID_ICmsPersistFile, file)) ||
        FAILED(file->Save(path.c_str(), 1)))
        return fail(ScanProfileBuildResult::Step::Save, "the profile cannot be saved: " + CmsLastError());
    // Sent from here only after the save has succeeded.
    if (sink)
        sink->OnProgress(100);
    result.outcome = COutcome::Done();
    return result;
}
