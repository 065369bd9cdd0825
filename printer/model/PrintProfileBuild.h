#pragma once
// One printer profile build from start to saved file, as the build page's
// worker runs it: a new profile (from the model), a device link (from the
// two chosen profiles) or the update of an existing profile (full, or its
// linearisation only). The worker works on its own copy of the document,
// over a host with its own engine instance, and touches no window: progress
// and texts go to the sink, messages come back in the result.

#include "core/Outcome.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsPrinterTypes.h"
#include "printer/model/PrintDocCore.h"

#include <filesystem>
#include <memory>
#include <string>

struct PrintProfileBuildRequest
{
    std::uint32_t version = 0x02000000;
    std::filesystem::path path;
};

struct PrintProfileBuildResult
{
    // The step a failure happened in: each has its own message.
    enum class Step { Build, LinkOpen, Save };
    // Built and saved; stopped by Cancel; or failed with the engine's reason.
    COutcome outcome = COutcome::Failed({});
    Step failedStep = Step::Build;
    bool hasStats = false;
    ProfileAccuracyStats stats{};
    std::string failedPath; // the link profile that did not open
};

// The answers of the document's own host that a worker needs, taken on the
// UI thread before it starts, and an engine instance made on the worker.
// The document copy over it is destroyed before it.
class CBuildDocHost : public IPrintDocHost
{
public:
    explicit CBuildDocHost(IPrintDocHost* from);
    ~CBuildDocHost() override;
    HRESULT GetCmsInterface(ICmsProfileFile** out) override;
    bool IsEngineReset() const override { return false; }
    void ResetSubDocuments() override;
    HRESULT GetCmsObject(ICmsUnknown** out) override;
    std::string GetPreferenceFolder() const override { return m_prefs; }
    std::string GetDefaultProfile(std::uint32_t space) const override;
    std::string GetDisplayProfile() const override { return m_display; }
    // Settings read by the worker keep their defaults; nothing is written.
    int GetPrefInt(const std::string&, int def) override { return def; }
    void WritePrefInt(const std::string&, int) override {}
    double GetPrefDouble(const std::string&, double def) override { return def; }
    void WritePrefDouble(const std::string&, double) override {}
    std::string LoadText(unsigned) const override { return {}; }

    CProofPrintDocCore* doc = nullptr;

private:
    std::string m_prefs, m_rgb, m_cmyk, m_lab, m_display;
    ICmsUnknown* m_cmm = nullptr;
    ICmsProfileFile* m_session = nullptr;
};

// Runs the build of the document's profile action on the calling thread.
PrintProfileBuildResult RunPrintProfileBuild(CProofPrintDocCore& doc, const PrintProfileBuildRequest& request,
                                             CmsCancelToken cancel, std::shared_ptr<ICmsProgressSink> sink);

// A profile whose device-to-Lab table misses the readings it was built from
// by more than this on average is poor: no smooth printer gives such
// readings, so they are most likely wrong (readings that are right stay
// well under 1; a third of a chart read as one colour gives about 10). Such
// a profile is saved but not shown as a success.
inline constexpr double kPoorProfileAverageDeltaE = 3.0;
inline double ProfileReadingsAverageDeltaE(const ProfileAccuracyStats& stats) { return stats.value[6]; }
inline bool IsPoorProfile(const PrintProfileBuildResult& result)
{
    return result.hasStats && !(ProfileReadingsAverageDeltaE(result.stats) <= kPoorProfileAverageDeltaE);
}

// The header colour space written for a device of that many channels.
std::uint32_t DataSpaceForChannels(int channels);
