#pragma once
// Builds printer profiles from the synthetic printer through the engine's
// interfaces, saves them, and opens them with lcms2 for checking.

#include "tests/engine/PrinterTestUtil.h"

#include <lcms2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace printertest {

namespace fs = std::filesystem;

struct BuildOptions
{
    int channels = 4;
    bool rgb = false;
    bool hexachrome = false;
    std::int32_t level = 1;
    double inkLimit = 300;    // percent
    double blackLimit = 100;  // percent
    std::int32_t blackSelection = 3;
    std::int32_t tableSize = 17;
    std::uint32_t version = 0x02000000;
    double noise = 0.3;
    std::uint32_t seed = 1;
    int linearSteps = 0;      // > 0: linearise first
    BOOL preserveGamut = TRUE;
    std::function<void(ICmsUnknown* model)> configure; // more settings
};

// The options of the linearised profile made at build time
// (fixtures/MakeLinkDestination.cpp): 200 patches, 9-point tables, an
// 11-step linearisation, and settings away from their defaults.
inline BuildOptions LinearisedOptions()
{
    BuildOptions o;
    o.level = 5;
    o.tableSize = 9;
    o.inkLimit = 320;
    o.blackLimit = 95;
    o.blackSelection = 4;
    o.linearSteps = 11;
    o.configure = [](ICmsUnknown* model) {
        auto build = Query<ICmsBuildParams>(model, IID_ICmsBuildParams);
        EXPECT_EQ(S_OK, build->SetContrast(60));
        EXPECT_EQ(S_OK, build->SetIntent(2));
    };
    return o;
}

struct BuiltProfile
{
    HRESULT hr = E_FAIL;
    CmsPtr<ICmsEditableProfile> profile;
    ProfileAccuracyStats stats{};
    fs::path path;
    std::string error;
    // What built it, for a rebuild with other settings.
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsUnknown> model;
};

class PrinterBuild
{
public:
    explicit PrinterBuild(const fs::path& folder) : m_folder(folder) {}

    BuiltProfile Build(const BuildOptions& o, SyntheticPrinter& printer, const std::string& name);
    // The model of from, its readings kept, built again after configure
    // changed its settings (as a user does who builds, changes a setting
    // and builds again).
    BuiltProfile Rebuild(const BuiltProfile& from, const std::function<void(ICmsUnknown* model)>& configure,
                         const std::string& name);

private:
    void Create(BuiltProfile* r, const std::string& name);

    fs::path m_folder;
};

// lcms2 handle of a saved profile (closed on destruction).
struct LcmsProfile
{
    cmsHPROFILE h = nullptr;
    explicit LcmsProfile(const fs::path& p) : h(cmsOpenProfileFromFile(p.string().c_str(), "r")) {}
    ~LcmsProfile()
    {
        if (h)
            cmsCloseProfile(h);
    }
    LcmsProfile(const LcmsProfile&) = delete;
    LcmsProfile& operator=(const LcmsProfile&) = delete;
};

// A float transform between the saved profile and Lab (D50).
struct LabTransform
{
    cmsHTRANSFORM x = nullptr;
    ~LabTransform()
    {
        if (x)
            cmsDeleteTransform(x);
    }
};

cmsUInt32Number DeviceFormat16(int channels, bool rgb);
// device (0..1 values) -> Lab through the profile's A2B of intent.
void ToLab(const fs::path& profile, int channels, bool rgb, int intent, const std::vector<double>& device,
           std::vector<double>* lab);
// Lab -> device through the B2A of intent.
void ToDevice(const fs::path& profile, int channels, bool rgb, int intent, const std::vector<double>& lab,
              std::vector<double>* device);

} // namespace printertest
