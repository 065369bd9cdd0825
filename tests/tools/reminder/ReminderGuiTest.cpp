// Calvisor in real windows: which displays are reminded and when, the
// settings its dialog stores, and the start of the main program asked for
// on its socket.
#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TimeBounds.h"
#include "tests/tools/support/UtilityTestSettings.h"
#include "tools/common/RequestSocket.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"
#include "tools/reminder/Reminder.h"
#include "tools/reminder/ReminderDlg.h"

#include <gtest/gtest.h>

#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <fstream>
#include <future>
#include <set>

// Runs ReminderMain with real modal dialogs while a timer inside the same event loop plays the
// user. The fixture fixes the clock, the list of displays, the profiles' file times and the
// machine-wide settings, so ages and choices are exact. A test sets these up, creates a
// CDialogDriver, then calls ReminderMain, which returns the number of reminders shown. The launch
// tests also send request 1004 to Calvisor's socket from another thread and look at what the
// started script wrote. One of them runs the built program as a separate process.
const ResourceModule& CalvisorResources();

namespace fs = std::filesystem;
using namespace quarel::test;
using namespace std::chrono;

namespace {

// A fixed instant in whole seconds; the profiles' file times are counted back from it, so day
// counts do not depend on when the tests run.
const ReminderTime kNow = system_clock::time_point(seconds(1'900'000'000));

// Calls act once for every modal dialog that comes up (the newest first).
// A dialog is marked once seen: the next one may take its address.
class CDialogDriver : public wxTimer
{
public:
    // Ticks every 30 ms. The driver has to exist before ReminderMain is called, because that call
    // does not return while a dialog is up.
    explicit CDialogDriver(std::function<void(wxDialog*)> act) : m_act(std::move(act)) { Start(30); }
    void Notify() override
    {
        for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
            if (auto* d = dynamic_cast<wxDialog*>(*it);
                d && d->IsModal() && d->IsShownOnScreen() && d->GetClientData() != this) {
                // Marked before m_act runs: the action may pump events, and a tick during that
                // time would otherwise act on the same dialog again. The mark is this driver's own
                // address, so another driver's mark does not count.
                d->SetClientData(this);
                m_act(d);
                return;
            }
    }

private:
    std::function<void(wxDialog*)> m_act;
};

// The pointer leaves first: a dialog mapped under a pointer that does not
// move sees no entering pointer, and its button no click.
void ClickButton(wxWindow* dialog, const char* name)
{
    wxUIActionSimulator().MouseMove(1, 1);
    PumpEvents();
    PointerClick(FindByName(dialog, name));
}

// The label that states the profile's age, or an empty string when the control is not a static
// text, so a wrong dialog fails the comparison.
wxString AgeText(wxDialog* d)
{
    auto* t = wxDynamicCast(FindByName(d, "IDC_AGE_TEXT"), wxStaticText);
    return t ? t->GetLabel() : wxString();
}

class ReminderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::path(std::getenv("TMPDIR")) / "reminder";
        fs::create_directories(m_dir);
        StartUtilityResources(CalvisorResources());
        SetReminderClock([] { return kNow; });
    }
    // The display source and the clock are set through free functions and outlast the fixture, so
    // both are cleared for the next test.
    void TearDown() override
    {
        SetUtilityDisplaySource(nullptr);
        SetReminderClock(nullptr);
    }
    static void Displays(int n) { ShowUtilityDisplays(n); }
    // A profile written `age` before now (none for a negative index).
    fs::path Profile(int index, system_clock::duration age)
    {
        const fs::path p = m_dir / ("display" + std::to_string(index) + ".icc");
        // The copy comes before the times are set, since writing the file would give it the
        // present time. An index used before is overwritten.
        fs::copy_file("/usr/share/color/icc/colord/sRGB.icc", p, fs::copy_options::overwrite_existing);
        // Split into seconds and nanoseconds for utimensat. An age of 8 days is 691,200 s, so the
        // file gets 1,899,308,800 s; a negative age gives a time after kNow.
        const auto when = duration_cast<nanoseconds>((kNow - age).time_since_epoch()).count();
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(when / 1'000'000'000);
        times[0].tv_nsec = times[1].tv_nsec = long(when % 1'000'000'000);
        EXPECT_EQ(0, ::utimensat(AT_FDCWD, p.c_str(), times, 0));
        return p;
    }
    static void Record(const std::vector<fs::path>& profiles) { RecordDisplayProfiles(profiles); }
    // Replaces the whole file, so a key not in text is absent afterwards and anything a former
    // dialog stored is gone.
    static void Settings(const std::string& text) { WriteMachineSettings("Calvisor", "[Calvisor]\n" + text); }
    // The default "missing" tells a key that was not written from one with a stored value.
    static wxString Stored(const char* name) { return ReadMachineRegistryString("Calvisor", name, "missing"); }

    // Runs Calvisor's reminders, ending each dialog with Return (its OK is
    // the default button); the texts shown.
    static std::vector<wxString> RunAndConfirm(ReminderMode mode)
    {
        std::vector<wxString> texts;
        // The text is read before Return is sent, as the key closes the dialog.
        CDialogDriver driver([&](wxDialog* d) {
            texts.push_back(AgeText(d));
            wxUIActionSimulator().Char(WXK_RETURN);
        });
        const int shown = ReminderMain(mode);
        // The returned count must match the dialogs the driver met, so an unexpected extra dialog
        // fails here too.
        EXPECT_EQ(shown, int(texts.size()));
        return texts;
    }

    fs::path m_dir;
};

TEST_F(ReminderTest, StartupRemindsProfilesOlderThanTheDaysSet)
{
    Displays(4);
    // With a limit of 7, the first profile is 7 days and 23 hours old, which counts as 7 full days
    // and is not over it. The second is 8 days old and is reminded. The third lies 30 days in the
    // future, and the fourth display has no profile.
    Record({Profile(0, hours(24 * 7 + 23)), Profile(1, hours(24 * 8)), Profile(2, -hours(24 * 30)), {}});
    Settings("DaysFresh=7\n");
    const auto texts = RunAndConfirm(ReminderMode::Startup);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("The profile for monitor \"DP-2 on DP-2\" was created 8 days ago.", texts[0]);
    // Normal: every display with a profile, whatever its age (the future counts 0).
    const auto all = RunAndConfirm(ReminderMode::Normal);
    ASSERT_EQ(3u, all.size());
    // The first display has a monitor name of its own; the others have an empty one, and their
    // "DP-n" name fills both places in the text.
    EXPECT_EQ("The profile for monitor \"QX 2400 on DP-1\" was created 7 days ago.", all[0]);
    EXPECT_EQ("The profile for monitor \"DP-3 on DP-3\" was created 0 days ago.", all[2]);
}

TEST_F(ReminderTest, ReminderSwitchedOffOnlyAtStartup)
{
    Displays(2);
    // At 100 days both profiles are far over the limit, so an empty Startup run can come only from
    // ShowReminder=0.
    Record({Profile(0, hours(24 * 100)), Profile(1, hours(24 * 100))});
    Settings("ShowReminder=0\nDaysFresh=7\n");
    EXPECT_EQ(0u, RunAndConfirm(ReminderMode::Startup).size());
    EXPECT_EQ(2u, RunAndConfirm(ReminderMode::Normal).size());
}

TEST_F(ReminderTest, DamagedSettingsGiveDefaults)
{
    Displays(2);
    // One profile on each side of the default limit. Showing just the 8 day one means the reminder
    // is on and the limit is 7: a limit of -30 taken as it stands would show both, a huge one
    // neither.
    Record({Profile(0, hours(24 * 7)), Profile(1, hours(24 * 8))});
    for (const char* text : {"ShowReminder=yes\nDaysFresh=abc\n", "ShowReminder=-1\nDaysFresh=-30\n",
                             "DaysFresh=99999999999999999999\n", "\x01\x02garbage[[\n"}) {
        SCOPED_TRACE(text);
        Settings(text);
        const auto texts = RunAndConfirm(ReminderMode::Startup);
        ASSERT_EQ(1u, texts.size());
        EXPECT_NE(wxNOT_FOUND, texts[0].Find("8 days"));
    }
}

TEST_F(ReminderTest, DialogStoresTheDaysTypedAndCancelStoresToo)
{
    Displays(1);
    Record({Profile(0, hours(24 * 9))});
    Settings("DaysFresh=12\n");
    wxString before;
    {
        // The inner block ends this driver before the second run; its timer would otherwise act on
        // that dialog as well.
        CDialogDriver driver([&](wxDialog* d) {
            auto* days = wxDynamicCast(FindByName(d, "IDC_DAYS"), wxTextCtrl);
            before = days->GetValue();
            EXPECT_TRUE(wxDynamicCast(FindByName(d, "IDC_REMIND"), wxRadioButton)->GetValue());
            SaveWindowPng(d, "calvisor-reminder");
            // The click puts the keyboard focus into the field, and the events are pumped so that
            // it has arrived before the keys are sent.
            PointerClick(days);
            PumpEvents();
            wxUIActionSimulator sim;
            days->SelectAll();
            sim.Char(WXK_BACK);
            sim.Text("abc");
            PumpEvents();
            ClickButton(d, "wxID_OK");
        });
        EXPECT_EQ(1, ReminderMain(ReminderMode::Normal));
    }
    EXPECT_EQ("12", before);
    // The old 12 was deleted and "abc" holds no number, so 0 is stored rather than the former
    // value.
    EXPECT_EQ("0", Stored("DaysFresh"));
    EXPECT_EQ("1", Stored("ShowReminder"));
    // "Never" and Escape: stored as well.
    Settings("DaysFresh=5\n");
    {
        CDialogDriver driver([&](wxDialog* d) {
            PointerClick(FindByName(d, "IDC_NEVER"));
            PumpEvents();
            wxUIActionSimulator().Char(WXK_ESCAPE);
        });
        EXPECT_EQ(1, ReminderMain(ReminderMode::Normal));
    }
    EXPECT_EQ("5", Stored("DaysFresh"));
    // The settings written for this run have no ShowReminder line, so the 0 can come only from the
    // dialog ended with Escape.
    EXPECT_EQ("0", Stored("ShowReminder"));
}

TEST_F(ReminderTest, TwentyOfTwentyOneMonitorsAreLookedAt)
{
    Displays(21);
    std::vector<fs::path> profiles;
    for (int i = 0; i < 21; ++i)
        profiles.push_back(Profile(i, hours(24 * 10)));
    Record(profiles);
    const auto texts = RunAndConfirm(ReminderMode::Normal);
    // The limit is 20 monitors, counted from the first: texts[19] belongs to DP-20, and DP-21 is
    // the one left out.
    ASSERT_EQ(20u, texts.size());
    EXPECT_NE(wxNOT_FOUND, texts[19].Find("DP-20"));
}

class ReminderLaunch : public ReminderTest
{
protected:
    // A program that writes its arguments, one a line, to a file.
    fs::path Recorder()
    {
        // The space in the name makes the quotes around the program in LaunchApp necessary.
        const fs::path script = m_dir / "record args";
        // Written under a temporary name and then renamed, so a test that waits for the .out file
        // finds it complete.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out.tmp\"\n"
                              << "mv \"$0.out.tmp\" \"$0.out\"\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    // Sends request 1004 and blocks until the answer is there; "none" means that sending failed.
    // The tests call it from another thread, which leaves the test's own thread free to run the
    // dialog's event loop.
    static std::string Request1004()
    {
        const std::string path = RequestSocketPath("Calvisor");
        return std::async(std::launch::async, [path] {
                   std::string a;
                   return SendRequest(path, "1004", a) ? a : std::string("none");
               }).get();
    }
    static std::string ReadAll(const fs::path& p)
    {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ReminderLaunch, RequestStartsTheProgramWithItsArgumentsAndEnds)
{
    Displays(2);
    Record({Profile(0, hours(24 * 30)), Profile(1, hours(24 * 30))});
    const fs::path script = Recorder();
    const fs::path marker = m_dir / "shell-was-here";
    // The quotes must keep "two words" and x"y together as single arguments. The semicolon and
    // touch would create the marker if a shell ran the line; here they have to arrive as plain
    // arguments.
    Settings("LaunchApp='" + script.string() + "' -display 'two words' 'x\"y' ; touch " + marker.string() + "\n");
    std::string answer;
    int dialogs = 0;
    std::future<std::string> request;
    CDialogDriver driver([&](wxDialog* d) {
        // The first dialog is left open on purpose, since the request has to end it. A second one
        // would be an error message; it is closed so that ReminderMain can return and the test
        // fails instead of hanging.
        if (++dialogs == 1) {
            request = std::async(std::launch::async, [] { return Request1004(); });
        } else {
            ADD_FAILURE() << "dialog shown: " << d->GetTitle().utf8_string();
            d->EndModal(wxID_OK);
        }
    });
    EXPECT_EQ(1, ReminderMain(ReminderMode::Normal));
    EXPECT_EQ(1, dialogs);
    // Without a first dialog no request was started, and get() on such an empty future is not
    // allowed.
    ASSERT_TRUE(request.valid());
    EXPECT_EQ("1", request.get());
    const fs::path out = script.string() + ".out";
    // The script runs as a process of its own, so its output may appear after ReminderMain has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }, milliseconds(20000)));
    EXPECT_EQ("-display\ntwo words\nx\"y\n;\ntouch\n" + marker.string() + "\n", ReadAll(out));
    EXPECT_FALSE(fs::exists(marker));
}

// The built program, started as the session starts it: the program its
// request starts gets the environment Calvisor was started with, whatever
// Calvisor set for itself before GTK started.
TEST_F(ReminderLaunch, TheBuiltProgramPassesItsEnvironmentOnUnchanged)
{
    // Displays() is not called, as a source set in this process does not reach the started
    // program. The recorded profile and the settings do, because they are files.
    Record({Profile(0, hours(24 * 30))});
    const fs::path script = m_dir / "record env";
    std::ofstream(script) << "#!/bin/sh\nenv > \"$0.out.tmp\"\nmv \"$0.out.tmp\" \"$0.out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    Settings("LaunchApp='" + script.string() + "'\n");
    const fs::path program = fs::absolute(fs::path(QUAREL_PROGRAM_FOLDER) / "Calvisor");
    for (const std::string gl : {"", "legacy"}) {
        SCOPED_TRACE(gl);
        const fs::path out = script.string() + ".out";
        // The file of the first round would satisfy the wait of the second before its script has
        // run.
        fs::remove(out);
        std::vector<std::string> env;
        // Copies this process's environment without GDK_GL, so a value set in the tester's session
        // does not decide the outcome; the second round then adds its own.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("GDK_GL=", 0) != 0)
                env.push_back(*e);
        if (!gl.empty())
            env.push_back("GDK_GL=" + gl);
        // Both arrays hold pointers into program and env, which must stay unchanged until
        // posix_spawn has returned, and both end with a null pointer.
        std::vector<char*> envp, argv = {const_cast<char*>(program.c_str()), nullptr};
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(0, ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()));
        auto ended = [&] {
            int status = 0;
            return ::waitpid(pid, &status, WNOHANG) == pid;
        };
        bool gone = false;
        // Asked again until its reminder is up and answers.
        std::string answer;
        // An early end of the program also stops the polling, so a failed start does not use up
        // the whole wait.
        PollForWork([&] { return (gone = ended()) || SendRequest(RequestSocketPath("Calvisor"), "1004", answer); },
                    milliseconds(5000));
        EXPECT_EQ("1", answer);
        // The start ends the reminder, and with it the program.
        EXPECT_TRUE(gone || PollForWork(ended, milliseconds(5000)));
        if (!gone && !ended()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(PollForWork([&] { return fs::exists(out); }, milliseconds(5000)));
        // The newline put in front lets the first variable match "\nNAME=" too, and the pattern
        // cannot match in the middle of a longer name.
        const std::string seen = "\n" + ReadAll(out);
        EXPECT_NE(std::string::npos, seen.find("\nXDG_RUNTIME_DIR=" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "\n"));
        // GDK_GL has to be absent when it was not given, and present when it was.
        EXPECT_EQ(gl.empty(), seen.find("\nGDK_GL=") == std::string::npos);
        if (!gl.empty()) {
            EXPECT_NE(std::string::npos, seen.find("\nGDK_GL=" + gl + "\n"));
        }
    }
}

TEST_F(ReminderLaunch, MissingProgramShowsTheErrorOverTheReminder)
{
    Displays(1);
    Record({Profile(0, hours(24 * 30))});
    // No program set, a path that does not exist, and a quote that is never closed: all three must
    // lead to the same error.
    for (const std::string& setting : {std::string(), std::string("LaunchApp=/nonexistent/QuarelProfiler\n"),
                                      std::string("LaunchApp='unfinished\n")}) {
        SCOPED_TRACE(setting);
        Settings(setting);
        std::vector<wxString> titles;
        std::future<std::string> request;
        wxTimer okLater;
        CDialogDriver driver([&](wxDialog* d) {
            titles.push_back(d->GetTitle());
            if (titles.size() == 1) {
                request = std::async(std::launch::async, [] { return Request1004(); });
            } else {
                SaveWindowPng(d, "calvisor-launch-error");
                EXPECT_TRUE(wxDynamicCast(d->GetParent(), CReminderDlg));
                ClickButton(d, "wxID_OK");
                // Started once the error's OK has been clicked; the driver has already marked the
                // reminder and will not act on it again.
                okLater.Start(50);
            }
        });
        // The reminder stays under the error until its own OK.
        okLater.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxDialog* top = nullptr;
            // Keeps the last modal dialog in the list, the newest. While that is still the error,
            // the cast below gives null and the next tick, 50 ms later, tries again.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal())
                    top = d;
            if (auto* reminder = dynamic_cast<CReminderDlg*>(top)) {
                // Stopped before the click, because ClickButton pumps events and a further tick
                // could click again.
                okLater.Stop();
                ClickButton(reminder, "wxID_OK");
            }
        });
        EXPECT_EQ(1, ReminderMain(ReminderMode::Normal));
        ASSERT_EQ(2u, titles.size());
        EXPECT_EQ("Calvisor", titles[0]);
        EXPECT_EQ("Error", titles[1]);
        // The sender is told 0 for a failed start, where a successful one answers 1.
        EXPECT_EQ("0", request.get());
    }
}

} // namespace

namespace {

TEST_F(ReminderTest, ReminderInChinese)
{
    setenv("LANGUAGE", "zh_CN", 1);
    // SetUp has already loaded the resources in the default language, so they are loaded again
    // while LANGUAGE asks for Chinese. The variable is removed right after, so it does not carry
    // over into later tests.
    StartUtilityResources(CalvisorResources());
    unsetenv("LANGUAGE");
    Displays(1);
    Record({Profile(0, hours(24 * 12))});
    wxString title;
    CDialogDriver driver([&](wxDialog* d) {
        title = d->GetTitle();
        SaveWindowPng(d, "calvisor-reminder-zh");
        ClickButton(d, "wxID_OK");
    });
    ASSERT_EQ(1, ReminderMain(ReminderMode::Normal));
    EXPECT_EQ("Calvisor", title);
    // The title is "Calvisor" in the other tests as well, so this string is what shows that the
    // Chinese texts were loaded.
    EXPECT_EQ(wxString::FromUTF8("%s 在 %s"), LoadStringResource(IDS_REMINDER_MONITOR_TEXT));
}

} // namespace
