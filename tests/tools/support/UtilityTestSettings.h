#pragma once
// What the utilities' tests set up alike: displays shown through the
// display-source hook, the profiles QuarelProfiler recorded for them, and
// the machine-wide settings file of a utility.

#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quarel::test {

// n displays side by side, "DP-1" ... ; the first has a monitor name.
inline void ShowUtilityDisplays(int n)
{
    SetUtilityDisplaySource([n] {
        std::vector<UtilityDisplay> list;
        for (int i = 0; i < n; ++i)
            list.push_back({wxString::Format("DP-%d", i + 1), i == 0 ? "QX 2400" : "",
                            RampArea{1000 * i, 0, 800, 600}});
        return list;
    });
}

// Records the displays' profiles where QuarelProfiler keeps them (an empty
// path: none) and has the utilities read them.
inline void RecordDisplayProfiles(const std::vector<std::filesystem::path>& profiles)
{
    const std::filesystem::path conf =
        std::filesystem::path(GetConfigHome().utf8_string()) / "Norvel/QuarelProfiler.conf";
    std::filesystem::create_directories(conf.parent_path());
    std::ofstream out(conf);
    out << "[Preferences]\n";
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (!profiles[i].empty())
            out << MonitorProfileSettingKey(int(i)).utf8_string() << "=" << profiles[i].string() << "\n";
    out.close();
    OpenProfilerSettingsForReading();
}

// Replaces the machine-wide settings file of section (Norvel/<section>.conf
// in the first $XDG_CONFIG_DIRS folder) by text.
inline void WriteMachineSettings(const std::string& section, const std::string& text)
{
    const std::string dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::filesystem::path file =
        std::filesystem::path(dirs.substr(0, dirs.find(':'))) / ("Norvel/" + section + ".conf");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace quarel::test
