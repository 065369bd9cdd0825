// Colour folders, a display's profile in its X11 root-window property (read
// back by xprop as an outside program does) and autostart entries.

#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/StartupFolder.h"

#include <gtest/gtest.h>
#include <wx/display.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The cases take real profiles from here, so colord's profiles must be installed on the machine.
const fs::path kColord = "/usr/share/color/icc/colord";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> FileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns what the command writes to its standard output, or an empty string if it cannot be
// started. The exit status is not reported; pclose runs when the pointer goes out of scope and
// waits for the command.
std::string Run(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// What xprop, an outside X client, sees in a root-window property.
bool XpropBytes(const std::string& atom, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const std::string out = Run("xprop -root " + atom + " 2>/dev/null");
    // For a property that is absent or of another type xprop prints something else, so the prefix
    // does not match and the result is false.
    const std::string head = atom + "(CARDINAL) = ";
    if (out.compare(0, head.size(), head) != 0)
        return false;
    std::istringstream in(out.substr(head.size()));
    std::string item;
    // The list reads like "0, 0, 2, 48"; stoi skips the blank after each comma.
    while (std::getline(in, item, ','))
        bytes.push_back(std::uint8_t(std::stoi(item)));
    return true;
}

// Changes environment variables for the length of a case and puts the former values back when it
// is destroyed.
class EnvGuard
{
public:
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        m_saved.push_back({name, old ? old : "", old != nullptr});
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        // Undone from last to first, so a name set twice ends with its oldest value. Cases here
        // set XDG_DATA_HOME again after SetUp: the undo first puts back the temporary folder, then
        // the original.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved
    {
        std::string name, value;
        // Tells a variable that was unset from one that was empty, as the two are restored
        // differently.
        bool had;
    };
    std::vector<Saved> m_saved;
};

// Keeps installed profiles, settings and autostart entries inside a temporary directory by
// redirecting all four XDG variables. The root-window property lives in the X server and would
// outlast a case, so it is removed both before and after.
class MonitorProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = quarel::test::MakeTempDir("monitor-profile");
        env.Set("XDG_DATA_HOME", (dir / "data").string());
        env.Set("XDG_CONFIG_HOME", (dir / "config").string());
        env.Set("XDG_DATA_DIRS", (dir / "sys").string());
        env.Set("XDG_CONFIG_DIRS", (dir / "xdg").string());
        // Only the system colour folder is made here. The per-user one is left out, since the code
        // under test has to create it.
        fs::create_directories(dir / "sys/color/icc");
        // Comes after the variables are set, because they decide where the settings file lies.
        ASSERT_TRUE(OpenAppProfile("Probe"));
        // xprop succeeds whether or not the property is there.
        EXPECT_EQ(0, std::system("xprop -root -remove _ICC_PROFILE 2>/dev/null"));
    }
    void TearDown() override
    {
        // xprop succeeds whether or not the property is there.
        EXPECT_EQ(0, std::system("xprop -root -remove _ICC_PROFILE 2>/dev/null"));
        // A case's hook may refer to its local variables, which are gone by now.
        SetMessageBoxHook(nullptr);
        // The settings are closed while their folder still exists.
        CloseAppProfile();
        fs::remove_all(dir);
    }
    // Counts entries of any kind, without descending. The folder must exist, or the iterator
    // throws.
    int FilesIn(const fs::path& folder)
    {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++n;
        return n;
    }
    fs::path dir;
    // Destroyed after TearDown, so the variables still point into the temporary directory while
    // the profile is being closed.
    EnvGuard env;
};

} // namespace

TEST_F(MonitorProfile, AssociatedProfileIsSeenByXpropAndReadBack)
{
    const fs::path profile = kColord / "Gamma6500K.icc";
    ASSERT_TRUE(SetDefaultMonitorProfile(0, profile.c_str()));
    const auto bytes = FileBytes(profile);
    std::vector<std::uint8_t> seen;
    ASSERT_TRUE(XpropBytes("_ICC_PROFILE", seen));
    // The property holds the whole profile, byte for byte.
    EXPECT_EQ(bytes, seen);

    // Installed into the per-user ICC folder and recorded in the settings.
    const fs::path installed = dir / "data/icc/Gamma6500K.icc";
    EXPECT_EQ(bytes, FileBytes(installed));
    EXPECT_EQ(wxString(installed.c_str()), GetProfileString("Preferences", "DefDisplayProfile"));
    wxString path;
    ASSERT_TRUE(GetMonitorProfile(0, path));
    EXPECT_EQ(wxString(installed.c_str()), path);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(ReadMonitorProfileData(0, data));
    EXPECT_EQ(bytes, data);
}

TEST_F(MonitorProfile, TwiceLeavesItAssociatedOnceAndAnotherReplacesIt)
{
    const fs::path a = kColord / "Gamma5000K.icc";
    const fs::path b = kColord / "Bluish.icc";
    ASSERT_TRUE(SetDefaultMonitorProfile(0, a.c_str()));
    ASSERT_TRUE(SetDefaultMonitorProfile(0, a.c_str()));
    std::vector<std::uint8_t> seen;
    ASSERT_TRUE(XpropBytes("_ICC_PROFILE", seen));
    EXPECT_EQ(FileBytes(a), seen);
    // The second call for the same profile reuses the installed copy and does not add another
    // under a new name.
    EXPECT_EQ(1, FilesIn(dir / "data/icc"));

    ASSERT_TRUE(SetMonitorProfileForWindow(nullptr, b.c_str())); // no window: the primary display
    ASSERT_TRUE(XpropBytes("_ICC_PROFILE", seen));
    EXPECT_EQ(FileBytes(b), seen);
    wxString path;
    ASSERT_TRUE(GetMonitorProfile(0, path));
    EXPECT_EQ(wxString((dir / "data/icc/Bluish.icc").c_str()), path);
}

TEST_F(MonitorProfile, ReadingFallsBackToTheSettingAndFindsOtherProgramsProfiles)
{
    const fs::path a = kColord / "Gamma5500K.icc";
    ASSERT_TRUE(SetDefaultMonitorProfile(0, a.c_str()));
    // Another program recorded something else: the property still names a
    // profile we have installed.
    WriteProfileString("Preferences", "DefDisplayProfile", (kColord / "sRGB.icc").c_str());
    wxString path;
    // The property wins over the setting: the path returned is the installed copy, not the sRGB
    // file named in the settings.
    ASSERT_TRUE(GetMonitorProfile(0, path));
    EXPECT_EQ(wxString((dir / "data/icc/Gamma5500K.icc").c_str()), path);

    // An outside program removes the property: the setting answers.
    ASSERT_EQ(0, std::system("xprop -root -remove _ICC_PROFILE"));
    std::vector<std::uint8_t> data;
    // The raw data comes from the property alone. The setting still names a profile at this point,
    // yet it is not used here.
    EXPECT_FALSE(ReadMonitorProfileData(0, data));
    ASSERT_TRUE(GetMonitorProfile(0, path));
    EXPECT_EQ(wxString((kColord / "sRGB.icc").c_str()), path);
    // An empty setting counts as none, so nothing is left to answer and the caller's path is
    // cleared.
    WriteProfileString("Preferences", "DefDisplayProfile", "");
    EXPECT_FALSE(GetMonitorProfile(0, path));
    EXPECT_TRUE(path.empty());
}

TEST_F(MonitorProfile, RefusesWhatIsNoProfileOrNoDisplay)
{
    const fs::path good = kColord / "sRGB.icc";
    ASSERT_TRUE(SetDefaultMonitorProfile(0, good.c_str()));
    const fs::path text = dir / "not-a-profile.icc";
    // 400 bytes is more than the 128-byte ICC header, so it has to be refused for its content and
    // not for being short.
    std::ofstream(text) << std::string(400, 'x');
    auto truncated = FileBytes(kColord / "Bluish.icc");
    // Half a profile keeps a valid header, but the size stated in it no longer fits the file.
    truncated.resize(truncated.size() / 2);
    const fs::path cut = dir / "cut.icc";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(truncated.data()),
                                               std::streamsize(truncated.size()));
    EXPECT_FALSE(SetDefaultMonitorProfile(0, text.c_str()));
    EXPECT_FALSE(SetDefaultMonitorProfile(0, cut.c_str()));
    EXPECT_FALSE(SetDefaultMonitorProfile(0, (dir / "missing.icc").c_str()));
    // Displays are numbered from 0, so the count itself is the first number that is out of range.
    EXPECT_FALSE(SetDefaultMonitorProfile(int(wxDisplay::GetCount()), good.c_str()));
    EXPECT_FALSE(SetDefaultMonitorProfile(-1, good.c_str()));
    EXPECT_FALSE(SetMonitorProfileForWindow(nullptr, ""));
    // The association stands.
    std::vector<std::uint8_t> seen;
    ASSERT_TRUE(XpropBytes("_ICC_PROFILE", seen));
    EXPECT_EQ(FileBytes(good), seen);
    // Without a writable ICC folder the profile is still associated, and
    // recorded where it lies.
    std::ofstream(dir / "blocked") << "x";
    // A path beneath an ordinary file cannot be created even by root, whom permission bits would
    // not stop.
    env.Set("XDG_DATA_HOME", (dir / "blocked/data").string());
    const fs::path other = kColord / "Gamma5000K.icc";
    ASSERT_TRUE(SetDefaultMonitorProfile(0, other.c_str()));
    ASSERT_TRUE(XpropBytes("_ICC_PROFILE", seen));
    EXPECT_EQ(FileBytes(other), seen);
    EXPECT_EQ(wxString(other.c_str()), GetProfileString("Preferences", "DefDisplayProfile"));
    EXPECT_EQ("_ICC_PROFILE", MonitorProfileAtomName(0));
    // Display 0 has no suffix. Others append their index, after an underscore in the property name
    // and directly in the setting's key.
    EXPECT_EQ("_ICC_PROFILE_2", MonitorProfileAtomName(2));
    EXPECT_EQ("DefDisplayProfile1", MonitorProfileSettingKey(1));
}

TEST_F(MonitorProfile, ColourFoldersAndTheChosenFolder)
{
    wxString folder;
    EXPECT_TRUE(GetColorDirectory(folder));
    EXPECT_EQ(wxString((dir / "data/icc").c_str()), folder);
    EXPECT_TRUE(fs::is_directory(dir / "data/icc"));
    const wxArrayString all = GetColorDirectories();
    // The per-user folder comes first, then the one system folder set up through XDG_DATA_DIRS.
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(wxString((dir / "sys/color/icc").c_str()), all[1]);

    wxString icm;
    // Nothing has been chosen yet, so the colour folder is the answer.
    GetIcmDirectory(icm);
    EXPECT_EQ(folder, icm);
    fs::create_directories(dir / "chosen");
    WriteProfileString("Preferences", "ICMDirectory", (dir / "chosen").string());
    GetIcmDirectory(icm);
    EXPECT_EQ(wxString((dir / "chosen").c_str()), icm);
    // A chosen folder that is gone: the colour folder, made anew.
    fs::remove_all(dir / "data/icc");
    WriteProfileString("Preferences", "ICMDirectory", (dir / "gone").string());
    GetIcmDirectory(icm);
    EXPECT_EQ(folder, icm);
    EXPECT_TRUE(fs::is_directory(dir / "data/icc"));

    // A per-user folder that cannot be made: the system folder, and false.
    std::ofstream(dir / "blocked") << "x";
    env.Set("XDG_DATA_HOME", (dir / "blocked/data").string());
    EXPECT_FALSE(GetColorDirectory(folder));
    EXPECT_EQ(wxString((dir / "sys/color/icc").c_str()), folder);
}

TEST_F(MonitorProfile, StartupEntryForTheReminder)
{
    std::vector<wxString> shown;
    SetMessageBoxHook([&](const wxString& text, const wxString&, unsigned, wxWindow*) {
        shown.push_back(text);
        return IDOK;
    });
    // The literal is repeated because sizeof needs the array itself to give its length. The table
    // has no text for the second warning, which is why the built-in one is expected at the end.
    SetStringTableText("116\tQuarelPROFILER\n2062\tCan't find the startup application: %s\n",
                       sizeof "116\tQuarelPROFILER\n2062\tCan't find the startup application: %s\n" - 1);
    const fs::path program = dir / "bin/Calvisor";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);

    // The warning names only the file, and the check comes before any autostart folder is created.
    EXPECT_FALSE(AddToStartupFolder((dir / "bin/Missing.exe").c_str()));
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Can't find the startup application: Missing.exe", shown[0]);
    EXPECT_FALSE(fs::exists(dir / "xdg/autostart"));

    ASSERT_TRUE(AddToStartupFolder(program.c_str()));
    // The machine-wide folder is preferred, although the per-user one could be written as well.
    const fs::path entry = dir / "xdg/autostart/Calvisor.desktop";
    ASSERT_TRUE(fs::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line end is part of the search, so nothing may follow the switch.
    EXPECT_NE(std::string::npos, text.find("Exec=" + program.string() + " -Startup\n")) << text;
    // The validator is an optional tool; without it this check is left out.
    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
        EXPECT_EQ(0, std::system(("desktop-file-validate '" + entry.string() + "'").c_str()));
    }
    ASSERT_TRUE(AddToStartupFolder(program.c_str())); // replaced, not doubled
    EXPECT_EQ(1, FilesIn(dir / "xdg/autostart"));

    // Neither folder can be written: the second warning, with the base name
    // (the built-in text when the table lacks it).
    std::ofstream(dir / "file") << "x";
    env.Set("XDG_CONFIG_DIRS", (dir / "file/xdg").string());
    env.Set("XDG_CONFIG_HOME", (dir / "file/config").string());
    EXPECT_FALSE(AddToStartupFolder(program.c_str()));
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("Could not install Calvisor into the StartUp folder", shown[1]);
}
