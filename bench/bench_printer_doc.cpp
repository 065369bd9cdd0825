// The printer document's first preference load: it builds the 14 per-type
// transforms (device to Lab and device to the generic RGB, printer types
// 100-106) through the engine. Reference, same run: lcms2 called directly
// opening the same profiles and creating the same 14 transforms.
#include "core/DefaultProfileFiles.h"
#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsInterfaces.h"
#include "printer/model/PrintDocCore.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary folder main creates, with the default profiles installed in it. Both sides of the
// comparison read it, so main must set it, and g_lab, before either runs.
fs::path g_prefs;
std::string g_lab;

// The least a document needs from its surroundings. Preference reads hand back the caller's
// default and writes are dropped, so no load sees settings stored through the host by an earlier
// one.
class BenchHost : public IPrintDocHost
{
public:
    explicit BenchHost(ICmsUnknown* cmm) : m_cmm(cmm) {}
    HRESULT GetCmsInterface(ICmsProfileFile** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    bool IsEngineReset() const override { return false; }
    void ResetSubDocuments() override {}
    HRESULT GetCmsObject(ICmsUnknown** out) override
    {
        *out = m_cmm;
        // The pointer handed out carries its own reference, which the receiver releases under the
        // COM rules.
        m_cmm->AddRef();
        return S_OK;
    }
    // The path from mkdtemp has no trailing slash, so one is added to let a file name be appended
    // directly.
    std::string GetPreferenceFolder() const override { return g_prefs.string() + "/"; }
    std::string GetDefaultProfile(std::uint32_t space) const override
    {
        // Only Lab has a default profile here; every other colour space gets an empty path.
        return space == CmsSignature::Lab ? g_lab : std::string();
    }
    std::string GetDisplayProfile() const override { return {}; }
    int GetPrefInt(const std::string&, int def) override { return def; }
    void WritePrefInt(const std::string&, int) override {}
    double GetPrefDouble(const std::string&, double def) override { return def; }
    void WritePrefDouble(const std::string&, double) override {}
    std::string LoadText(unsigned) const override { return {}; }

private:
    // Borrowed, with no reference taken: whoever creates the host must keep the engine object
    // alive longer than it. LoadOnce does so through the static in Cmm().
    ICmsUnknown* m_cmm;
};

CmsPtr<ICmsUnknown> MakeCmm()
{
    CmsPtr<ICmsObject> engine;
    CmsPtr<ICmsUnknown> cmm;
    if (SUCCEEDED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine)))
        engine->CreateCmmInstance(1, "bench", 0, cmm.Out());
    return cmm;
}

CmsPtr<ICmsUnknown>& Cmm()
{
    // Created on the first call and shared by all later loads, so only the first LoadOnce pays for
    // starting the engine.
    static CmsPtr<ICmsUnknown> cmm = MakeCmm();
    return cmm;
}

// One first load: a fresh document builds its 14 transforms.
bool LoadOnce()
{
    // Declared before the document, which holds its address, so that it is destroyed after it.
    BenchHost host(Cmm().Get());
    CProofPrintDocCore doc(&host);
    doc.LoadPreferences(true);
    CmsPtr<ICmsTranslator> t;
    // Success is judged by one transform, that of PT_8Color, the type on which the loop in
    // LcmsOnce also ends.
    return SUCCEEDED(doc.GetDeviceToLabTransform(PT_8Color, t.Out())) && t;
}

cmsUInt32Number DeviceFormat(int type)
{
    switch (type) {
    case PT_RGBPrinter:
        return TYPE_RGB_16;
    case PT_CMYKPrinter:
        return TYPE_CMYK_16;
    default: {
        const int n = ChannelCountOfPrinterType(type);
        // The PT_MCH constants of lcms2 are consecutive, so the channel count picks one: 6
        // channels give PT_MCH1 + 5, which is PT_MCH6, at two bytes per channel.
        return CHANNELS_SH(n) | BYTES_SH(2) | COLORSPACE_SH(PT_MCH1 + n - 1);
    }
    }
}

// The same 14 transforms through lcms2 itself.
bool LcmsOnce()
{
    const std::string rgb = (g_prefs / kGenericRgbProfileFile).string();
    cmsHPROFILE lab = cmsOpenProfileFromFile(g_lab.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(rgb.c_str(), "r");
    bool ok = lab && out;
    // The first failure clears ok and ends the loop, yet everything opened up to then is still
    // released below.
    for (int type = PT_RGBPrinter; ok && type <= PT_8Color; ++type) {
        const char* file = type == PT_RGBPrinter    ? kGenericRgbProfileFile
                           : type == PT_CMYKPrinter ? kGenericCmykProfileFile
                                                   : DefaultProfileFileName(type);
        cmsHPROFILE dev = cmsOpenProfileFromFile((g_prefs / file).string().c_str(), "r");
        // The engine's own rule: shareable transforms keep no cache, and
        // inputs of more than four channels are evaluated directly (lcms2's
        // precalculated table over 5-8 channels takes seconds to build).
        const cmsUInt32Number flags =
            cmsFLAGS_NOCACHE | (ChannelCountOfPrinterType(type) > 4 ? cmsFLAGS_NOOPTIMIZE : 0);
        // Intent 0 is perceptual. Without a device profile both handles stay null, which makes ok
        // false.
        cmsHTRANSFORM a = dev ? cmsCreateTransform(dev, DeviceFormat(type), lab, TYPE_Lab_16, 0, flags) : nullptr;
        cmsHTRANSFORM b = dev ? cmsCreateTransform(dev, DeviceFormat(type), out, TYPE_RGB_16, 0, flags) : nullptr;
        ok = a && b;
        // Either transform can exist without the other, so each is tested on its own.
        if (a)
            cmsDeleteTransform(a);
        if (b)
            cmsDeleteTransform(b);
        if (dev)
            cmsCloseProfile(dev);
    }
    if (lab)
        cmsCloseProfile(lab);
    if (out)
        cmsCloseProfile(out);
    return ok;
}

void BM_FirstLoadPreferences(benchmark::State& state)
{
    for (auto _ : state)
        if (!LoadOnce())
            state.SkipWithError("the document could not build its transforms");
}
BENCHMARK(BM_FirstLoadPreferences)->Unit(benchmark::kMillisecond);

void BM_Lcms2SameTransforms(benchmark::State& state)
{
    for (auto _ : state)
        if (!LcmsOnce())
            state.SkipWithError("lcms2 could not build the transforms");
}
BENCHMARK(BM_Lcms2SameTransforms)->Unit(benchmark::kMillisecond);

// Times each run separately and takes the middle one, so a slow first run hardly counts: with 9
// runs it is the fifth fastest, index 4. At least one run is required.
double MedianMs(bool (*run)(), int reps)
{
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/quarel-bench-printdoc-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    g_prefs = templ;
    std::string why;
    fs::path lab;
    // The Lab profile is only requested once the defaults are installed; whichever step fails
    // leaves its reason for the message below.
    if (!InstallDefaultProfiles(g_prefs, &why) || !cms::EnsureEngineProfile(CmsSignature::Lab, &lab, &why)) {
        std::fprintf(stderr, "setup failed: %s\n", why.c_str());
        return 1;
    }
    g_lab = lab.string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Measured apart from the registered benchmarks, so the ratio is printed even when a filter
    // leaves those out. The two series run one after the other, ours first.
    const double ours = MedianMs(LoadOnce, 9), ref = MedianMs(LcmsOnce, 9);
    std::printf("first LoadPreferences (14 transforms): %.2f ms; lcms2, same 14 transforms: %.2f ms; "
                "ratio %.2f (goal <= 2)\n",
                ours, ref, ours / ref);
    // With an error code, a failed clean-up does not throw and the exit code stays 0.
    std::error_code ec;
    fs::remove_all(g_prefs, ec);
    return 0;
}
