// The reading grid after one new reading on a 1617-patch target: the page's
// incremental UpdateGridValues against a full rewrite of every row, both in
// the same run on the same grid. Measured colours go through lcms2 (Lab to
// sRGB) as the document's display transform does. Run under a display.

#include "controls/grid/GridModel.h"
#include "printer/reading/ReadPatchesDlg.h"

#include "bench/wx/WxBenchMain.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kPatches = 1617;
constexpr int kPerRow = 33;

// The page without window or document: its grid is a window-less model.
class CBenchReadPage : public CReadPatchesDlg
{
public:
    CBenchReadPage() : CReadPatchesDlg(nullptr)
    {
        m_patchCount = kPatches;
        m_gridBlock = kPerRow;
        m_autoScroll = 0;
        AllocateValues();
        m_grid = std::make_unique<CGridModel>(PatchToGridRow(kPatches - 1) + 1, 5, 1, 0);
        m_grid->SetModelClientSize(400, 600);
        AttachGridModel(m_grid.get());
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        m_transform = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(lab);
        cmsCloseProfile(srgb);
        // Every patch read once and shown.
        for (int i = 0; i < kPatches; ++i) {
            m_measuredValues[3 * i] = 20 + i % 70;
            m_measuredValues[3 * i + 1] = -40 + i % 80;
            m_measuredValues[3 * i + 2] = 30 - i % 60;
        }
        m_lastValidPatch = kPatches - 1;
        UpdateGridValues();
    }
    ~CBenchReadPage() override
    {
        AttachGridModel(nullptr);
        cmsDeleteTransform(m_transform);
    }
    int IsLinear() override { return 0; }
    int GetTitleStringId() override { return 0; }
    // One new reading lands on a patch.
    void NewReading(int patch, double l) { m_measuredValues[3 * patch] = l; }

protected:
    bool LabToDisplay(unsigned char out[3], const double* lab) override
    {
        cmsDoTransform(m_transform, lab, out, 1);
        return true;
    }

private:
    std::unique_ptr<CGridModel> m_grid;
    cmsHTRANSFORM m_transform = nullptr;
};

void BM_UpdateGridValuesAfterOneReading(benchmark::State& state)
{
    CBenchReadPage page;
    using clock = std::chrono::steady_clock;
    double incremental = 0, full = 0;
    long rounds = 0;
    int patch = 0;
    long fullRounds = 0;
    for (auto _ : state) {
        patch = (patch + 389) % kPatches;
        page.NewReading(patch, 30.25 + (rounds % 50));
        const auto t0 = clock::now();
        page.UpdateGridValues();
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(page.GetRowsWrittenLastUpdate());
        incremental += std::chrono::duration<double, std::micro>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The reference, every 64th round (it is a few hundred times slower):
        // the same kind of reading written by a rewrite of every row.
        if (rounds++ % 64 == 0) {
            page.NewReading(patch, 30.75 + (rounds % 50));
            const auto t2 = clock::now();
            page.RewriteAllGridValues();
            const auto t3 = clock::now();
            full += std::chrono::duration<double, std::micro>(t3 - t2).count();
            ++fullRounds;
        }
    }
    if (rounds > 0 && fullRounds > 0) {
        state.counters["incremental_us"] = incremental / rounds;
        state.counters["full_rewrite_us"] = full / fullRounds;
        state.counters["speedup"] = incremental > 0 ? (full / fullRounds) / (incremental / rounds) : 0;
    }
}
BENCHMARK(BM_UpdateGridValuesAfterOneReading)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
