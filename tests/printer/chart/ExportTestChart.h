#pragma once
// A chart on a small paper filled to a number of sheets, and a folder's
// file names, for the export tests with and without windows.
#include "printer/chart/PatchChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace exporttest {

inline void MakeChart(CPatchChart& chart, int sheets, int type = 7)
{
    ASSERT_TRUE(chart.SetColorType(type));
    chart.SetPaperById(1);
    chart.SetMinTileSize(38, 76);
    chart.SetPatchSize(8, 8);
    chart.SetFitPatches(false);
    chart.SetInfoPlacement(0);
    chart.SetPaperSize(100, 120);
    chart.SetPaperMargins(5, 5, 5, 5);
    const int channels = chart.GetChannels();
    // The smallest count (in steps of 10) that fills the sheets asked for.
    for (int count = 10; count < 5000; count += 10) {
        std::vector<double> v(static_cast<std::size_t>(count) * channels);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<double>((i * 37 + i / channels * 5) % 256) / 255.0;
        ASSERT_TRUE(chart.Layout(v.data(), count));
        if (chart.GetSheetCount() >= sheets)
            break;
    }
    ASSERT_EQ(chart.GetSheetCount(), sheets);
}

inline std::vector<std::string> Names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace exporttest
