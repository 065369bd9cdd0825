// A message box shown for a failure with a known reason, on the screen: the
// message's own text, then the reason under it.

#include "tests/support/GuiTest.h"
#include "tests/support/NativeMessageBox.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <gtest/gtest.h>

using namespace quarel::test;

namespace {

const char kFailureTable[] = "116\tQuarelPROFILER\n"
                      "2179\tFailed to create the colour engine's CMM instance.  Check that the app is correctly "
                      "installed.\n";

} // namespace

TEST(FailureBox, TheReasonShowsUnderTheMessageOnScreen)
{
    // Loaded here because the box needs both the caption, 116, and the message, 2179.
    SetStringTableText(kFailureTable, sizeof kFailureTable - 1);
    // With no hook the call opens a real box, even if an earlier case left one installed.
    SetMessageBoxHook(nullptr);
    CMessageBoxReader reader("failure_box");
    // Must run before the call below, which does not return until the box has been answered.
    reader.Start(100);
    const int answer =
        AppWarningBoxWithReason(nullptr, "cannot open /nowhere/press.icc: No such file or directory", 2179);
    // The reader's results are looked at only after it has stopped.
    reader.Stop();
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ("Failed to create the colour engine's CMM instance.  Check that the app is correctly installed.\n\n"
              "cannot open /nowhere/press.icc: No such file or directory",
              reader.shown);
    EXPECT_FALSE(reader.picture.empty());
    EXPECT_FALSE(reader.forced) << "the OK button did not take the click";
}

TEST(FailureBox, WithoutAReasonTheMessageStandsAlone)
{
    // An empty reason adds nothing, not even the blank line that otherwise separates the two
    // texts.
    EXPECT_EQ(wxString("Saved."), WithReason("Saved.", ""));
    EXPECT_EQ(wxString("Not saved.\n\ndisk full"), WithReason("Not saved.", "disk full"));
}
