#pragma once
// Shared pieces of the shell's GUI tests: temporary XDG folders, the
// program's resources, message boxes answered by a script.

#include "GuiTest.h"
#include "TestPaths.h"

#include "DefaultProfiles.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace shelltest {

struct Box
{
    wxString text, caption;
    unsigned style;
};

// Points XDG folders at a fresh temporary tree, loads the resources and
// answers every message box from a queue (default: OK / Yes).
class ShellEnv
{
public:
    explicit ShellEnv(const std::string& tag)
    {
        root = quarel::test::MakeTempDir(tag);
        Point(root);
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& t, const wxString& c, unsigned s, wxWindow*) {
            boxes.push_back({t, c, s});
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return (s & 0xF) == MB_YESNO || (s & 0xF) == MB_YESNOCANCEL ? int(IDYES) : int(IDOK);
        });
    }
    ~ShellEnv() { SetMessageBoxHook(nullptr); }
    // The multichannel default profiles, made the quick way, so that a start
    // does not wait for the engine to build them.
    void SeedPreferenceFolder(std::filesystem::path pref = {}) const
    {
        if (pref.empty())
            pref = root / "data/Norvel/QuarelProfiler/Preferences";
        std::filesystem::create_directories(pref);
        const std::pair<const char*, int> files[] = {{"DefHexColor.icm", 6}, {"Def5Color.icm", 5},
                                                     {"Def6Color.icm", 6},   {"Def7Color.icm", 7},
                                                     {"Def8Color.icm", 8}};
        for (const auto& [name, n] : files)
            MakeGenericMultichannelProfile(wxString((pref / name).string()), n);
    }
    static void Point(const std::filesystem::path& root)
    {
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "etc").c_str(), 1);
    }
    int Count(const wxString& startOfText) const
    {
        int n = 0;
        for (const auto& b : boxes)
            if (b.text.StartsWith(startOfText))
                ++n;
        return n;
    }
    std::filesystem::path root;
    std::vector<Box> boxes;
    std::deque<int> answers;
};

} // namespace shelltest
