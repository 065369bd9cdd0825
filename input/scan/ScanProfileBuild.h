#pragma once
// One input-profile build from start to saved file, as the profile page's
// worker runs it: sample the scan into a new scanner profiler, set exposure
// and version, build through the engine with progress and cancel attached,
// name the profile after its file and save it. Touches no window: progress
// and texts go to the sink the caller gives.

#include "core/Outcome.h"
#include "engine/CmsInterfaces.h"
#include "input/scan/ScanTarget.h"

#include <filesystem>
#include <memory>
#include <string>

struct ScanProfileBuildResult
{
    // The step a failure happened in: each has its own message.
    enum class Step { Build, Save };
    // Built and saved; stopped by Cancel; or failed with the reason.
    COutcome outcome = COutcome::Failed({});
    Step failedStep = Step::Build;
    BuildStatistics stats{};
};

ScanProfileBuildResult RunScanProfileBuild(ICmsProfileFile* session, const ScanBuildInput& input, double exposure,
                                           std::uint32_t version, const std::filesystem::path& profilePath,
                                           CmsCancelToken cancel, std::shared_ptr<ICmsProgressSink> sink);
