#pragma once
// One input-profile build from start to saved file, as the profile page's
// worker runs it: sample the scan into a new scanner profiler, set exposure
// and version, build through the engine with progress and cancel attached,
// name the profile after its file and save it. Touches no window: progress
// and texts go to the sink the caller gives.

#include "engine/CmsInterfaces.h"
#include "input/scan/ScanTarget.h"

#include <filesystem>
#include <memory>
#include <string>

struct ScanProfileBuildResult
{
    enum Outcome { Built, BuildFailed, SaveFailed, Cancelled };
    Outcome outcome = BuildFailed;
    BuildStatistics stats{};
    std::string why; // the reason of a failure
};

ScanProfileBuildResult RunScanProfileBuild(ICmsProfileFile* session, const ScanBuildInput& input, double exposure,
                                           std::uint32_t version, const std::filesystem::path& profilePath,
                                           CmsCancelToken cancel, std::shared_ptr<ICmsProgressSink> sink);
