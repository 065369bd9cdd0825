// Conversions of the viewer's colour library next to lcms2 doing the same
// work, the hue model's build and its Lab to linear-hue map.
#include "viewer/colour/CieColorSpaces.h"
#include "viewer/colour/ColorSpaceCIECAM.h"
#include "viewer/colour/DeltaE.h"
#include "viewer/colour/HueModel.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kColours = 4096;

// The fixed seed returns the same colours on each call, so our benchmark and its lcms2 counterpart
// convert identical input. The braces guarantee evaluation from left to right, which keeps the
// order L*, a*, b*.
std::vector<double> Labs()
{
    std::mt19937 rng(47);
    std::uniform_real_distribution<double> L(10, 95), ab(-60, 60);
    std::vector<double> v;
    for (int i = 0; i < kColours; ++i)
        v.insert(v.end(), {L(rng), ab(rng), ab(rng)});
    return v;
}

// The scale multiplies the same random sequence, so Xyzs(100.0) holds the colours of Xyzs(1.0)
// with Y on a range up to 100.
std::vector<double> Xyzs(double scale)
{
    std::mt19937 rng(48);
    std::uniform_real_distribution<double> u(0.05, 0.9);
    std::vector<double> v;
    for (int i = 0; i < kColours; ++i)
        v.insert(v.end(), {u(rng) * scale, u(rng) * scale, u(rng) * scale});
    return v;
}

// The D50 white of the ICC connection space, on the scale where Y is 1.
const cmsCIEXYZ kWhite = {0.9642, 1.0, 0.8249};

void BM_LabToXYZ_Ours(benchmark::State& state)
{
    ColorSpaceParams p;
    p.kind = 2;
    cColorSpaceLab lab(p);
    const auto in = Labs();
    // One output buffer is reused for each colour; DoNotOptimize makes the compiler treat it as
    // read, so the conversions are not dropped.
    double out[3];
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            lab.ToXYZ(&in[std::size_t(3 * i)], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_LabToXYZ_Lcms(benchmark::State& state)
{
    const auto in = Labs();
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            cmsCIELab lab = {in[std::size_t(3 * i)], in[std::size_t(3 * i + 1)], in[std::size_t(3 * i + 2)]};
            cmsCIEXYZ xyz;
            // The white is passed with each call, whereas our object is set up once before the
            // loop.
            cmsLab2XYZ(&kWhite, &xyz, &lab);
            benchmark::DoNotOptimize(xyz);
        }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_XYZToLab_Ours(benchmark::State& state)
{
    ColorSpaceParams p;
    p.kind = 2;
    cColorSpaceLab lab(p);
    const auto in = Xyzs(1.0);
    double out[3];
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            lab.FromXYZ(&in[std::size_t(3 * i)], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_XYZToLab_Lcms(benchmark::State& state)
{
    const auto in = Xyzs(1.0);
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            cmsCIEXYZ xyz = {in[std::size_t(3 * i)], in[std::size_t(3 * i + 1)], in[std::size_t(3 * i + 2)]};
            cmsCIELab lab;
            cmsXYZ2Lab(&kWhite, &lab, &xyz);
            benchmark::DoNotOptimize(lab);
        }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_Ciecam02_Ours(benchmark::State& state)
{
    ColorSpaceParams p;
    p.kind = 10;
    // The white is raised to the same scale as the input below, which comes from Xyzs(100.0); the
    // model relates each colour to its white, so the two must match.
    for (double& w : p.white)
        w *= 100.0;
    cColorSpaceCIECAM02_JCh cam(p);
    const auto in = Xyzs(100.0);
    double out[3];
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            cam.FromXYZ(&in[std::size_t(3 * i)], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_Ciecam02_Lcms(benchmark::State& state)
{
    cmsViewingConditions vc;
    // This is kWhite times 100, on the scale of the input.
    vc.whitePoint = {96.42, 100.0, 82.49};
    vc.Yb = 50;
    vc.La = 300;
    vc.surround = AVG_SURROUND;
    // Has lcms2 derive the degree of adaptation from the surround and the adapting luminance
    // instead of taking a fixed value.
    vc.D_value = D_CALCULATE;
    // Created outside the loop, as our model object is, so only the forward conversion is timed.
    cmsHANDLE model = cmsCIECAM02Init(nullptr, &vc);
    const auto in = Xyzs(100.0);
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            cmsCIEXYZ xyz = {in[std::size_t(3 * i)], in[std::size_t(3 * i + 1)], in[std::size_t(3 * i + 2)]};
            cmsJCh jch;
            cmsCIECAM02Forward(model, &xyz, &jch);
            benchmark::DoNotOptimize(jch);
        }
    cmsCIECAM02Done(model);
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_Cmc_Ours(benchmark::State& state)
{
    const auto in = Labs();
    // Compares each colour with its successor, so 4096 colours give 4095 pairs, which is also the
    // item count. The last pair starts its second colour at index 12285 and ends with the final
    // value of the vector.
    for (auto _ : state)
        for (int i = 0; i + 1 < kColours; ++i)
            benchmark::DoNotOptimize(DeltaECMC2to1(&in[std::size_t(3 * i)], &in[std::size_t(3 * i + 3)]));
    state.SetItemsProcessed(state.iterations() * (kColours - 1));
}

// The same work with lcms2: both colours adapted to D65 (Bradford), then CMC.
void BM_Cmc_Lcms(benchmark::State& state)
{
    // White from the chromaticity x = 0.3127, y = 0.3290 with Y = 1: X = x / y, about 0.9505, and
    // Z = (1 - x - y) / y, about 1.0891.
    const cmsCIEXYZ d65 = {0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290};
    const auto in = Labs();
    // Goes from Lab to XYZ under D50, adapts that to D65, and returns to Lab relative to D65.
    // Using the wrong white in either Lab step would shift even neutral colours.
    auto toD65 = [&](const double* v) {
        cmsCIELab lab = {v[0], v[1], v[2]}, out;
        cmsCIEXYZ xyz, adapted;
        cmsLab2XYZ(&kWhite, &xyz, &lab);
        cmsAdaptToIlluminant(&adapted, &kWhite, &d65, &xyz);
        cmsXYZ2Lab(&d65, &out, &adapted);
        return out;
    };
    for (auto _ : state)
        for (int i = 0; i + 1 < kColours; ++i) {
            // Both colours are converted for each pair although neighbouring pairs share one, so a
            // pair costs a complete comparison with nothing carried over.
            const cmsCIELab a = toD65(&in[std::size_t(3 * i)]), b = toD65(&in[std::size_t(3 * i + 3)]);
            // The last two arguments weight lightness by 2 and chroma by 1, the 2:1 form of the
            // formula.
            benchmark::DoNotOptimize(cmsCMCdeltaE(&a, &b, 2, 1));
        }
    state.SetItemsProcessed(state.iterations() * (kColours - 1));
}

void BM_HueModelBuild(benchmark::State& state)
{
    for (auto _ : state) {
        // The model is destroyed at the end of each pass, so the time covers building and freeing
        // it.
        std::unique_ptr<HueModel> model(HueModel::Create());
        benchmark::DoNotOptimize(model.get());
    }
}

void BM_LabToLinearHue(benchmark::State& state)
{
    HueModel* model = nullptr;
    // Obtained before the loop, so a build on first use is not timed. The pointer is shared and is
    // not deleted here.
    HueModel::GetShared(model);
    const auto in = Labs();
    double out[3];
    for (auto _ : state)
        for (int i = 0; i < kColours; ++i) {
            model->LabToLinearHue(&in[std::size_t(3 * i)], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kColours);
}

} // namespace

// Except for the model build, these report the time of one pass over the whole colour list; divide
// by 4096, or by 4095 for the CMC pair, or use the item rate to get the cost per conversion.
BENCHMARK(BM_LabToXYZ_Ours);
BENCHMARK(BM_LabToXYZ_Lcms);
BENCHMARK(BM_XYZToLab_Ours);
BENCHMARK(BM_XYZToLab_Lcms);
BENCHMARK(BM_Ciecam02_Ours);
BENCHMARK(BM_Ciecam02_Lcms);
BENCHMARK(BM_Cmc_Ours);
BENCHMARK(BM_Cmc_Lcms);
BENCHMARK(BM_HueModelBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabToLinearHue);

BENCHMARK_MAIN();
