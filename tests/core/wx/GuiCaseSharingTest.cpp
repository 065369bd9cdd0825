// GUI cases that share a process (and its X server): each starts in fresh
// folders, with GTK's animations off there too, and a window the case before
// it left open is gone. The second case needs the first to have run in the
// same process; run alone it has nothing to look at and skips.
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_firstHome;
const char* const kLeftTitle = "Left open by the first case";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The settings file of the case's machine-wide folder turns animations off.
void ExpectAnimationsOff()
{
    const std::filesystem::path settings = std::filesystem::path(Env("XDG_CONFIG_DIRS")) / "gtk-3.0/settings.ini";
    std::ifstream in(settings);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("gtk-enable-animations=0")) << settings;
}

} // namespace

TEST(SharedGuiProcess, FirstCaseLeavesAWindowOpen)
{
    ExpectAnimationsOff();
    g_firstHome = Env("HOME");
    ASSERT_FALSE(g_firstHome.empty());
    auto* frame = new wxFrame(nullptr, wxID_ANY, kLeftTitle);
    frame->Show();
    EXPECT_TRUE(quarel::test::WaitFor([&] { return frame->IsShownOnScreen(); }));
}

TEST(SharedGuiProcess, NextCaseStartsWithoutItInFreshFolders)
{
    if (g_firstHome.empty())
        GTEST_SKIP() << "the first case ran in another process";
    for (wxWindow* w : wxTopLevelWindows)
        EXPECT_FALSE(w->GetLabel() == kLeftTitle && !w->IsBeingDeleted()) << "the first case's window is still open";
    EXPECT_NE(g_firstHome, Env("HOME"));
    EXPECT_TRUE(std::filesystem::is_directory(Env("HOME")));
    ExpectAnimationsOff();
}
