// The selective colour edit window's work, next to references measured in
// the same run. The machine may be shared: comparisons run ours and the
// reference in turns (alternating which goes first) after one untimed round
// of each, and report the median and the fastest of each side (ms) and
// their ratios (ours / reference).
//
// BM_ApplyVsLcms2: Apply of ten selective edits on the 33-grid CMYK profile
// (the list replaced in the engine, the edited profile rebuilt, the after
// image of a 2000 x 1500 RGB picture rendered) next to lcms2 re-sampling
// the profile's three B2A grids (33^3, Lab to CMYK through the profile) and
// transforming the same picture sRGB -> profile -> profile -> sRGB into
// BGR. Goal: ratio_med <= 2.
// BM_RebuildLists: the colour-range view's picture (disc, circle, arrow)
// rebuilt from the profile's real gamut slice with an edit shown. Goal:
// rebuild_ms_med <= 2.
// BM_SliderStep: what one step of a desired-colour slider does, until the
// OpenGL view has repainted: the printed colour asked of the profile, both
// gamut tests, the view given the lightness and the edit (which repaints at
// once). Goal: step_ms_med <= 30.
//
// Run under a display with GLX: xvfb-run -a bench/bench_selective

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/EditorBenchSetup.h"
#include "bench/wx/WxBenchMain.h"
#include "core/EngineClient.h"
#include "editor/GlRangeModel.h"
#include "editor/GlWnd.h"
#include "editor/SelectiveEdit.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"

#include <lcms2.h>

#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchtiming::BenchClock;
using benchtiming::Median;
using benchtiming::Min;
using benchtiming::Ms;

constexpr int kWidth = 2000, kHeight = 1500;
constexpr int kRounds = 7;
const fs::path& kSrgb = editorbench::BenchSrgb();

fs::path CmykProfile() { return editorbench::Cmyk33ProfileFor("bench_selective"); }

// Smooth gradients with a little texture, as photographs have.
CTweakImage* MakeImage() { return editorbench::GradientPicture(kTweakRgb8, kWidth, kHeight); }

// Ten edits spread over the colours, each moved by a few units.
std::vector<SelectiveEdit> TenEdits(int turn)
{
    std::vector<SelectiveEdit> list(10);
    for (int i = 0; i < 10; ++i) {
        const double h = i * 36 * M_PI / 180, l = 30 + 4 * i;
        list[std::size_t(i)].name = "Edit " + std::to_string(i + 1);
        list[std::size_t(i)].desired = MakeLabValue(l, 30 * std::cos(h), 30 * std::sin(h));
        list[std::size_t(i)].printed = MakeLabValue(l, 30 * std::cos(h) + 5 + (turn & 1), 30 * std::sin(h) - 4);
        list[std::size_t(i)].lightnessRange = 10;
        list[std::size_t(i)].colorRange = 8;
    }
    return list;
}

// An editor's document on the profile and picture, as the controller makes it.
struct Editing
{
    std::unique_ptr<CTweakEditor> editor = std::make_unique<CTweakEditor>();
    std::unique_ptr<CTweakDoc> doc = std::make_unique<CTweakDoc>();
    bool ready = false;

    Editing()
    {
        SetCurrentTweakEditor(editor.get());
        editor->SetEditMode(0);
        if (!editorbench::OpenForEditing(*doc, CmykProfile(), MakeImage, kSrgb.string().c_str()))
            return;
        doc->BuildEditedProfile();
        doc->UpdatePreview();
        ready = doc->GetImage() != nullptr;
    }
    ~Editing()
    {
        doc.reset();
        SetCurrentTweakEditor(nullptr);
    }
};

int SampleThrough(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
    return TRUE;
}

void BM_ApplyVsLcms2(benchmark::State& state)
{
    Editing e;
    if (!e.ready) {
        state.SkipWithError("no document");
        return;
    }
    CTweakImage* image = e.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(image->bitmapStride) * kHeight);
    int turn = 0;
    auto ours = [&] {
        std::vector<SelectiveEdit> list = TenEdits(turn++);
        e.doc->SetSelectiveEdits(list);
        e.doc->BuildEditedProfile();
        e.doc->UpdatePreview();
    };
    auto lcms = [&] {
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(CmykProfile().string().c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.string().c_str(), "r");
        cmsHTRANSFORM toCmyk = cmsCreateTransform(lab, TYPE_Lab_16, cmyk, TYPE_CMYK_16, 0, cmsFLAGS_NOCACHE);
        for (int i = 0; i < 3; ++i) {
            cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 4, nullptr);
            cmsStageSampleCLut16bit(clut, SampleThrough, toCmyk, 0);
            cmsStageFree(clut);
        }
        cmsHPROFILE chain[4] = {srgb, cmyk, cmyk, srgb};
        cmsBool bpc[4] = {};
        cmsUInt32Number intents[4] = {0, 0, 0, 0};
        cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
        cmsHTRANSFORM xf = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adaptation, nullptr, 0,
                                                      TYPE_RGB_8, TYPE_BGR_8, 0);
        if (xf)
            cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kWidth, kHeight,
                                     cmsUInt32Number(kWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
        cmsDeleteTransform(xf);
        cmsDeleteTransform(toCmyk);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
        cmsCloseProfile(cmyk);
    };
    ours();
    lcms();
    std::vector<double> a, b;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            const bool oursFirst = (r & 1) == 0;
            for (int side = 0; side < 2; ++side) {
                const bool runOurs = (side == 0) == oursFirst;
                const auto t0 = BenchClock::now();
                if (runOurs)
                    ours();
                else
                    lcms();
                (runOurs ? a : b).push_back(Ms(BenchClock::now() - t0));
            }
        }
    }
    state.counters["apply_ms_med"] = Median(a);
    state.counters["apply_ms_min"] = Min(a);
    state.counters["lcms2_ms_med"] = Median(b);
    state.counters["lcms2_ms_min"] = Min(b);
    state.counters["ratio_med"] = Median(b) > 0 ? Median(a) / Median(b) : 0;
    state.counters["ratio_min"] = Min(b) > 0 ? Min(a) / Min(b) : 0;
}
BENCHMARK(BM_ApplyVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The profile's gamut slice table.
bool TakeSlice(CTweakDoc* doc, std::vector<float>* table, double* low, double* high)
{
    float* data = nullptr;
    std::int32_t count = 0;
    if (!doc->ComputeGamut(&data, &count, low, high) || !data)
        return false;
    table->assign(data, data + std::max(0, count));
    CTweakDoc::FreeTaskMem(data);
    return count == CGlRangeModel::kTableFloats;
}

void BM_RebuildLists(benchmark::State& state)
{
    Editing e;
    std::vector<float> table;
    double low = 0, high = 0;
    if (!e.ready || !TakeSlice(e.doc.get(), &table, &low, &high)) {
        state.SkipWithError("no gamut slice");
        return;
    }
    CGlRangeModel model;
    model.SetSlice(table.data(), std::int32_t(table.size()), low, high);
    SelectiveEdit edit = TenEdits(0)[4];
    model.SetEdit(&edit);
    std::vector<double> times;
    for (auto _ : state) {
        for (int r = 0; r < 200; ++r) {
            const auto t0 = BenchClock::now();
            model.RebuildLists();
            times.push_back(Ms(BenchClock::now() - t0));
        }
    }
    state.counters["rebuild_ms_med"] = Median(times);
    state.counters["rebuild_ms_min"] = Min(times);
}
BENCHMARK(BM_RebuildLists)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SliderStep(benchmark::State& state)
{
    Editing e;
    std::vector<float> table;
    double low = 0, high = 0;
    if (!e.ready || !TakeSlice(e.doc.get(), &table, &low, &high)) {
        state.SkipWithError("no gamut slice");
        return;
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(260, 260));
    auto* view = new CGlWnd(frame, nullptr);
    frame->Show();
    for (int i = 0; i < 1000 && view->GetPaintCount() == 0; ++i)
        wxTheApp->Yield(true);
    view->SetSliceTable(table.data(), std::int32_t(table.size()), low, high);
    SelectiveEdit edit = TenEdits(0)[4];
    std::vector<double> times;
    for (auto _ : state) {
        for (int step = 0; step < 60; ++step) {
            double lab[3];
            ReadLabValue(edit.desired, lab);
            lab[1] = -60 + 2 * step; // the a* slider moved one position
            const int paints = view->GetPaintCount();
            const auto t0 = BenchClock::now();
            edit.desired = MakeLabValue(lab[0], lab[1], lab[2]);
            ColorValue printed{};
            BOOL inside = 0;
            if (!e.doc->GetPrintedColor(edit.desired, &printed, &inside) || !inside)
                printed = edit.desired;
            edit.printed = printed;
            e.doc->IsDesiredColorInGamut(edit.desired);
            e.doc->IsPrintedColorInGamut(edit.printed);
            view->SetLightness(float(lab[0]), false);
            view->SetEdit(&edit);
            // Until the paint reached OpenGL (GTK paints on its frame clock).
            for (int looks = 0; looks < 1000 && view->GetPaintCount() == paints; ++looks)
                wxTheApp->Yield(true);
            const double ms = Ms(BenchClock::now() - t0);
            if (view->GetPaintCount() > paints)
                times.push_back(ms);
        }
    }
    frame->Destroy();
    wxTheApp->Yield(true);
    if (times.empty()) {
        state.SkipWithError("the view did not paint");
        return;
    }
    state.counters["step_ms_med"] = Median(times);
    state.counters["step_ms_min"] = Min(times);
    state.counters["steps_painted"] = double(times.size());
}
BENCHMARK(BM_SliderStep)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
