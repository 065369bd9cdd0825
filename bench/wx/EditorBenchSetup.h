#pragma once
// What the editor's window benchmarks share: the 33-grid CMYK profile in the
// run's own folder, a photograph-like picture, and rounds of ours and the
// reference timed in turns.

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/WxBenchMain.h"
#include "editor/TweakDoc.h"
#include "editor/TweakImage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace editorbench {

// The 33-grid CMYK printer profile in the benchmark's folder, made once.
inline std::filesystem::path Cmyk33ProfileFor(const std::string& bench)
{
    const std::filesystem::path dir = BenchScratchFolder(bench);
    std::filesystem::create_directories(dir);
    const std::filesystem::path p = dir / "cmyk33.icc";
    if (!std::filesystem::exists(p))
        benchprofile::WriteCmyk33Profile(p);
    return p;
}

// The screen's profile of every editor benchmark.
inline const std::filesystem::path& BenchSrgb()
{
    static const std::filesystem::path srgb = "/usr/share/color/icc/sRGB.icc";
    return srgb;
}

// The document on profile, shown on an sRGB screen with the built-in Lab,
// with the picture made by makePicture given imageProfile (null: none);
// false when the profile cannot be opened for editing (nothing is made).
template <class MakePicture>
inline bool OpenForEditing(CTweakDoc& doc, const std::filesystem::path& profile, MakePicture&& makePicture,
                           const char* imageProfile)
{
    doc.SetMonitorProfile(BenchSrgb().string().c_str());
    doc.SetLabProfile("");
    if (FAILED(doc.OpenProfileToEdit(profile.string().c_str())))
        return false;
    doc.SetImage(std::forward<MakePicture>(makePicture)());
    doc.SetImageProfile(imageProfile);
    return true;
}

// Smooth gradients with a little texture, as photographs have; null when
// the picture cannot be allocated.
inline CTweakImage* GradientPicture(std::int32_t kind, int width, int height)
{
    auto* image = new CTweakImage;
    if (!image->Allocate(kind, width, height)) {
        delete image;
        return nullptr;
    }
    const int n = image->bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < n; ++k)
                row[x * n + k] = std::uint8_t((x * (k + 1) / 9 + y * (3 - k % 3) / 7 + ((x * 31 + y * 17 + k) % 5)) & 0xFF);
    }
    return image;
}

// Runs ours and the reference in turns after one warm-up of each; sets the
// counters of both sides and their ratios, and returns our times (ms).
inline std::vector<double> Interleave(benchmark::State& state, const std::string& oursName,
                                      const std::function<void()>& ours, const std::string& refName,
                                      const std::function<void()>& reference, int rounds)
{
    using benchtiming::BenchClock;
    using benchtiming::Median;
    using benchtiming::Min;
    std::vector<double> a, b;
    auto time = [](const std::function<void()>& f, std::vector<double>& into) {
        const auto start = BenchClock::now();
        f();
        into.push_back(benchtiming::Ms(BenchClock::now() - start));
    };
    for (auto _ : state) {
        ours();
        reference();
        a.clear();
        b.clear();
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                time(ours, a);
                time(reference, b);
            } else {
                time(reference, b);
                time(ours, a);
            }
        }
    }
    state.counters[oursName + "_ms_med"] = Median(a);
    state.counters[oursName + "_ms_min"] = Min(a);
    state.counters[refName + "_ms_med"] = Median(b);
    state.counters[refName + "_ms_min"] = Min(b);
    state.counters["ratio_med"] = Median(b) > 0 ? Median(a) / Median(b) : 0;
    state.counters["ratio_min"] = Min(b) > 0 ? Min(a) / Min(b) : 0;
    return a;
}

} // namespace editorbench
