// Separators of a 3000-patch CMYK chart (limit mode: every slot's Lab through
// the engine, then a colour chosen per gap) against the reference: one
// engine translation of all slots' device values to Lab, the conversion the
// separators cannot do without.
#include "tests/support/DeviceToLabTransform.h"
#include "printer/chart/ChartPatchSet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr int kPatches = 3000;

CmsPtr<ICmsTranslator> CmykToLab()
{
    return DeviceToLabTransform(kCmyk);
}

// Holds the input both benchmarks share, prepared once and outside the timing. engine or set may
// be null after construction, so each benchmark tests both before its loop.
struct Fixture
{
    CmsPtr<ICmsTranslator> engine = CmykToLab();
    std::vector<double> values;
    std::unique_ptr<CChartPatchSet> set;
    Fixture()
    {
        values.resize(kPatches * 4);
        // 37 and 101 have no common factor, so the values pass through all 101 levels from 0 to 1
        // before repeating. The first patch is 0, 0.37, 0.74, 0.10.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<double>((i * 37) % 101) / 100.0;
        set = CChartPatchSet::Make(1, false, false, 40, 20, 4, values.data(), kPatches);
        if (set)
            set->BuildDeviceValues(false);
    }
};

// Built on first use, so a run that selects neither benchmark pays nothing, and both measure the
// same slots.
Fixture& Shared()
{
    static Fixture f;
    return f;
}

void BM_LimitSeparators3000(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.engine || !f.set) {
        state.SkipWithError("no engine transform");
        return;
    }
    // Each pass calls BuildSeparators again on the same set; the slots and device values stay
    // those of the fixture.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.set->BuildSeparators(f.engine.Get(), 2));
    state.SetItemsProcessed(state.iterations() * kPatches);
}
BENCHMARK(BM_LimitSeparators3000)->Unit(benchmark::kMicrosecond);

void BM_Reference_TranslateAllSlots(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.engine || !f.set) {
        state.SkipWithError("no engine transform");
        return;
    }
    // The slot count comes from the set's layout rather than from kPatches, and sizes both
    // bitmaps.
    const int slots = f.set->GetSlotCount();
    std::vector<std::uint8_t> lab(static_cast<std::size_t>(slots) * 3);
    // The slots are passed as one row, four bytes in and three out each: 3000 slots would read
    // 12000 bytes and write 9000. This needs the device values to lie contiguously from slot 0 on.
    const EngineBitmapDesc src{0x0802, slots, 1, slots * 4}, dst{0x2108, slots, 1, slots * 3};
    for (auto _ : state)
        benchmark::DoNotOptimize(f.engine->TranslateBitmap(src, static_cast<std::uint32_t>(slots * 4),
                                                           f.set->SlotDeviceValue(0), dst,
                                                           static_cast<std::uint32_t>(slots * 3), lab.data(), 100));
    // Counted in patches, not slots, so that the rate compares directly with
    // BM_LimitSeparators3000.
    state.SetItemsProcessed(state.iterations() * kPatches);
}
BENCHMARK(BM_Reference_TranslateAllSlots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
