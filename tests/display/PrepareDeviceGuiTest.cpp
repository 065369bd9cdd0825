// The display colorimeter's preparation dialogs as a user meets them: the
// steps and picture of each display kind, "Don't show this again" read only
// by Continue, Cancel leaving it 0. Pointer clicks go through the X server;
// screenshots go to the build folder.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "display/PrepareDeviceDlg.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include <wx/checkbox.h>
#include <wx/xrc/xmlres.h>

using namespace quarel::test;

namespace {

// The main window of a session, without a program object.
class PrepareDevice : public ::testing::Test
{
protected:
    PrepareDevice() : env("display-prepare") {}
    void SetUp() override
    {
        ASSERT_TRUE(program.Start());
        frame = program.MainFrame();
    }
    void TearDown() override { program.Finish(); }

    // Declared before program, so it is constructed first and destroyed last, and the environment
    // outlasts the program running in it.
    shelltest::ShellEnv env;
    CProgramUnderTest program{CProgramUnderTest::Kind::Window};
    wxFrame* frame = nullptr;
};

// RunDevicePreparation does not hand out its dialog, so it is searched for among the top-level
// windows. Requiring it to be modal keeps the script from clicking before the dialog's own loop
// runs; until then the result is null.
CPrepareDeviceDlg* ShownPreparation()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<CPrepareDeviceDlg*>(w); d && d->IsShownOnScreen() && d->IsModal())
            return d;
    return nullptr;
}

// "(none)" tells a missing item from an empty label; the CRT dialog's absent third step is checked
// this way.
wxString Text(wxWindow* dialog, const char* name)
{
    wxWindow* item = dialog->FindWindow(wxXmlResource::GetXRCID(name));
    return item ? item->GetLabel() : wxString("(none)");
}

} // namespace

TEST_F(PrepareDevice, StepsPicturesAndDontShowAgain)
{
    const struct
    {
        int kind;
        bool tick;
        bool pressContinue;
        int result, dontShow;
    } cases[] = {
        {0, false, true, wxID_OK, 0},   // CRT, Continue
        {1, true, false, wxID_CANCEL, 0}, // LCD, ticked but Cancel: not read
        {1, true, true, wxID_OK, 1},    // LCD, ticked and Continue
        {0, true, true, wxID_OK, 1},
    };
    for (const auto& c : cases) {
        // Starts again for each case, as each one opens a new dialog.
        int step = 0;
        // RunDevicePreparation blocks until the dialog closes, so the ticker has to be set up
        // beforehand and act from within the dialog's loop. Returning false asks for another tick,
        // true ends the script.
        CTicker ticker([&] {
            CPrepareDeviceDlg* dlg = ShownPreparation();
            // Leaves step untouched, so ticks that come before the dialog is up don't use up a
            // stage.
            if (!dlg)
                return false;
            auto* box = dynamic_cast<wxCheckBox*>(dlg->FindWindow(wxXmlResource::GetXRCID("IDC_PREPARE_DONT_SHOW")));
            switch (step++) {
            case 0: {
                EXPECT_EQ(dlg->GetTitle(), "Device Preparation");
                EXPECT_EQ(Text(dlg, "IDC_PREPARE_HEADING"), "Before you begin");
                EXPECT_EQ(dlg->GetDialogId(), c.kind == 1 ? 560 : 561);
                EXPECT_EQ(dlg->GetPictureId(), c.kind == 1 ? 153 : 154);
                EXPECT_TRUE(dlg->HasPicture());
                // The picture keeps its shape inside the 75 x 75 "Image" control.
                const PictureRect r = dlg->GetPictureDrawRect();
                wxWindow* image = dlg->FindWindow(wxXmlResource::GetXRCID("IDC_PICTURE"));
                EXPECT_TRUE(image && !image->IsEnabled());
                if (image) {
                    EXPECT_LE(r.width, image->GetClientSize().GetWidth());
                    EXPECT_LE(r.height, image->GetClientSize().GetHeight());
                }
                if (c.kind == 1) {
                    EXPECT_EQ(Text(dlg, "IDC_PREPARE_CAPTION"), "Felt-Faced Plate\n(For LCDs)");
                    EXPECT_EQ(Text(dlg, "IDC_PREPARE_STEP3"), "Position the counterweight to allow the QuarelNIVOX to "
                                                             "remain in stable contact with the display surface.");
                } else {
                    EXPECT_EQ(Text(dlg, "IDC_PREPARE_CAPTION"), "Suction Cup Disk\n (for CRTs)");
                    EXPECT_EQ(Text(dlg, "IDC_PREPARE_STEP2"), "Remove the counterweight from the QuarelNIVOX's USB cable.");
                    EXPECT_EQ(Text(dlg, "IDC_PREPARE_STEP3"), "(none)");
                }
                // The box starts clear in every case, even the last, which follows a run that
                // ended with dontShow at 1.
                EXPECT_TRUE(box && !box->GetValue());
                if (c.tick && box) {
                    // Aims 8 pixels from the left edge at half height, at the tick square rather
                    // than the middle of the label.
                    EXPECT_TRUE(PointerClick(box, wxPoint(8, box->GetSize().y / 2)));
                }
                return false;
            }
            case 1:
                if (c.tick && box && !box->GetValue()) {
                    // The tick has not arrived yet: this takes back the step++ of the switch (1
                    // became 2, now 1 again), so the next tick returns to this stage. Pressing
                    // Continue too early would read an unticked box.
                    --step;
                    return false;
                }
                // Skips only the ticked and cancelled case. The last case saves under the same CRT
                // name as the first, so its picture shows the box ticked.
                if (!c.tick || c.pressContinue) {
                    PumpEvents();
                    EXPECT_FALSE(SaveWindowPng(dlg, c.kind == 1 ? "prepare_device_lcd_560" : "prepare_device_crt_561")
                                     .empty());
                }
                EXPECT_TRUE(PointerClick(dlg->FindWindow(c.pressContinue ? wxID_OK : wxID_CANCEL)));
                return true;
            }
            return true;
        });
        // Starts at -1, a value no case expects, so the check also proves that the call wrote a
        // result, on Cancel too.
        int dontShow = -1;
        EXPECT_EQ(RunDevicePreparation(c.kind, frame, &dontShow), c.result) << c.kind << c.tick << c.pressContinue;
        // Shows that the script got as far as its closing click, and that the dialog did not end
        // some other way.
        EXPECT_TRUE(ticker.Done());
        EXPECT_EQ(dontShow, c.dontShow) << c.kind << c.tick << c.pressContinue;
    }
}
