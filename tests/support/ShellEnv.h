#pragma once
// Shared pieces of the program's GUI tests: temporary XDG folders, the
// program's resources, message boxes answered by a script, open dialogs
// answered with a path and lists chosen from.

#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include "core/DefaultProfileFiles.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "controls/choosers/FilterFileDlg.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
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
    // The preference folder's default profiles, built once at build time
    // (or once per test process when the build has none) and copied, so
    // that a start does not wait for the engine to build them.
    void SeedPreferenceFolder(std::filesystem::path pref = {}) const
    {
        if (pref.empty())
            pref = root / "data/Norvel/QuarelProfiler/Preferences";
        static const std::filesystem::path built = [] {
            const std::filesystem::path dir = quarel::test::MakeTempDir("defprofiles");
            if (!quarel::test::CopyPrebuiltDefaultProfiles(dir))
                InstallDefaultProfiles(dir, nullptr);
            return dir;
        }();
        std::filesystem::create_directories(pref);
        for (const auto& entry : std::filesystem::directory_iterator(built))
            std::filesystem::copy_file(entry.path(), pref / entry.path().filename(),
                                       std::filesystem::copy_options::skip_existing);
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

// Opens the program's settings in the test's folder, with the instrument
// ports naming devices there that are not there, and closes them when it
// goes: a reading page the test opens never reaches for the machine's serial
// ports, where tests that run at the same time would meet.
class CPortsOfTheTest
{
public:
    explicit CPortsOfTheTest(const std::filesystem::path& root)
    {
        OpenAppProfile("QuarelProfiler");
        for (int port = 1; port <= 4; ++port)
            WriteProfileString("Ports", wxString::Format("COM%d", port),
                               wxString::FromUTF8((root / ("no-serial-port-" + std::to_string(port))).string()));
    }
    CPortsOfTheTest(const CPortsOfTheTest&) = delete;
    CPortsOfTheTest& operator=(const CPortsOfTheTest&) = delete;
    ~CPortsOfTheTest() { CloseAppProfile(); }
};

// Closes the instrument's messages while it lives. A reading page starts
// reading as it opens and, with no instrument on the port, tells the user
// so; on a loaded machine that message can come before a walk through the
// pages moves on.
class CInstrumentMessagesClosed
{
public:
    CInstrumentMessagesClosed()
    {
        m_timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d->GetName() == "CPromptMessageDlg" && d->IsModal())
                    d->EndModal(wxID_OK);
        });
        m_timer.Start(50);
    }

private:
    wxTimer m_timer;
};

// Answers the next filtering open dialog with path typed into its name
// field and OK pressed.
inline void ChooseInDialog(const std::filesystem::path& path)
{
    CFilterFileDlg::SetWindowHook([path](wxDialog& window) {
        window.Show();
        quarel::test::PumpEvents();
        auto* name = dynamic_cast<wxTextCtrl*>(quarel::test::FindByName(&window, "fileName"));
        if (!name)
            return int(IDCANCEL);
        name->SetValue(wxString::FromUTF8(path.string()));
        quarel::test::Click(quarel::test::FindById(&window, wxID_OK));
        return window.GetReturnCode() == wxID_OK ? int(IDOK) : int(IDCANCEL);
    });
}

// Picks an item of a list the way the user's choice arrives.
template <class Combo>
void ChooseItem(Combo* combo, int index)
{
    ASSERT_NE(combo, nullptr);
    combo->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(index);
    combo->GetEventHandler()->ProcessEvent(e);
    quarel::test::PumpEvents();
}

} // namespace shelltest
