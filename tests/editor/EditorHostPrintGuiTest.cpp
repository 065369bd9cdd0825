// Printing from the editor's window through the host's print function: the
// Print button clicked with the pointer, the print dialog answered by its
// hook, the page kept by the virtual printer at the size fitted on the sheet
// (CMYK as a page, RGB on the raster path), and a cancelled or failed job.

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/EditorHostPrint.h"
#include "editor/EditorPrintJob.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "instruments/sim/VirtualPrinter.h"
#include "printer/print/PrintImage.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/FrameButtons.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/GtkWidgets.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LcmsTestProfiles.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <lcms2.h>

#include <wx/toolbar.h>

#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

// Named, so that the unity build keeps these helpers apart from other files'.
namespace hostprintguitest {
namespace {

using namespace quarel::test;
using namespace editortest;

// A made-up three-ink LUT printer profile in RGB: an RGB device the editor
// edits and prints.
fs::path RgbPrinterProfile(const fs::path& folder)
{
    const fs::path path = folder / "rgb-printer.icc";
    cmsHPROFILE h = MakeInkProfile(3, cmsSigRgbData);
    cmsSaveProfileToFile(h, path.string().c_str());
    cmsCloseProfile(h);
    return path;
}

class EditorHostPrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return int(IDOK);
        });
        dir = TestDir(std::string("host-print-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir / "sheets");
        // 160 x 120 pixels at 30 per inch: 135 x 102 mm.
        image = dir / "small.tif";
        TiffLayout layout;
        layout.width = 160;
        layout.height = 120;
        layout.xResolution = layout.yResolution = 30.0f;
        layout.rowsPerStrip = 8;
        ASSERT_TRUE(WriteTiff(image, layout));
        saved = CPrintImage::GetVirtualPrinterOptions();
        VirtualPrinterOptions options;
        options.jobFolder = (dir / "sheets").string();
        options.noise = 0;
        CPrintImage::SetVirtualPrinterOptions(options);
        CPrintImage::SetMessageHook([this](int id) { messages.push_back(id); });
        Answer(1);
    }
    void TearDown() override
    {
        editor.reset();
        PumpEvents();
        CPrintImage::SetDialogHook(nullptr);
        CPrintImage::SetMessageHook(nullptr);
        CPrintImage::SetVirtualPrinterOptions(saved);
        SetMessageBoxHook(nullptr);
    }

    // The print dialog takes the virtual printer and answers result.
    void Answer(int result, const std::string& destination = kVirtualPrinterName)
    {
        CPrintImage::SetDialogHook([this, result, destination](PrintDialogRequest& request) {
            ++dialogs;
            request.setup.destination = destination;
            return result;
        });
    }

    CTweakFrame* Open(const fs::path& profile)
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, image, profile);
        e.m_strProfileFolder = wxString::FromUTF8(dir.string());
        e.m_pfnPrint = HostPrintCallback;
        if (!e.OpenProfileEditor(nullptr))
            return nullptr;
        CTweakFrame* frame = e.GetTweakFrame();
        if (frame) {
            WaitFor([frame] { return frame->IsShownOnScreen(); });
            frame->Raise();
            PumpEvents(std::chrono::milliseconds(100));
        }
        return frame;
    }

    // Clicks Print and waits until the dialog has been answered and the
    // job is over.
    bool Print(CTweakFrame* frame)
    {
        const int before = dialogs;
        return ClickFrameButton(frame, ID_TWEAK_PRINT) && WaitFor([&] { return dialogs > before; }) &&
               WaitFor([&] { return !wxIsBusy(); });
    }

    std::unique_ptr<CPrintedSheetFile> Sheets()
    {
        std::string why;
        auto sheets = CPrintedSheetFile::Open((dir / "sheets").string(), &why);
        EXPECT_TRUE(sheets) << why;
        return sheets;
    }
    bool NoSheets() const { return !fs::exists(dir / "sheets") || fs::is_empty(dir / "sheets"); }

    fs::path dir, image;
    std::unique_ptr<CTweakEditor> editor;
    std::vector<std::string> boxes;
    std::vector<int> messages;
    int dialogs = 0;
    VirtualPrinterOptions saved;
};

struct PaperCase
{
    const char* what;
    double paperWidth, paperHeight; // 0: the virtual printer's own sheet
    double printedWidth, printedHeight;
};

// A CMYK profile: the virtual printer keeps a CMYK page of the image at the
// requested size when it fits the sheet, else the largest with its aspect.
TEST_F(EditorHostPrint, CmykPageAtTheFittedSize)
{
    CTweakFrame* frame = Open(PrinterProfile());
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    const PaperCase cases[] = {
        {"fits the default sheet", 0, 0, 135, 102},
        {"larger than the chosen sheet", 100, 150, 100, 75},
    };
    for (const PaperCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "sheets");
        if (!editor->m_pPrintSetup)
            editor->m_pPrintSetup = std::make_unique<PrintSetup>();
        editor->m_pPrintSetup->paperWidthMm = c.paperWidth;
        editor->m_pPrintSetup->paperHeightMm = c.paperHeight;
        ASSERT_TRUE(Print(frame));
        auto sheets = Sheets();
        ASSERT_TRUE(sheets);
        ASSERT_EQ(1, sheets->GetPageCount());
        const auto& page = sheets->GetPage(0);
        EXPECT_EQ(160u, page.width);
        EXPECT_EQ(120u, page.height);
        // The sheet keeps one resolution: the height follows the width, within
        // the rounding of the job's whole millimetres.
        EXPECT_NEAR(c.printedWidth, page.width / page.pixelsPerMm, 0.05);
        EXPECT_NEAR(c.printedHeight, page.height / page.pixelsPerMm, 1.0);
        // The editor's set-up took the dialog's choice for the next job.
        EXPECT_EQ(kVirtualPrinterName, editor->m_pPrintSetup->destination);
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// An RGB printer profile prints on the raster path at the image's size.
TEST_F(EditorHostPrint, RgbProfilePrintsOnTheRasterPath)
{
    CTweakFrame* frame = Open(RgbPrinterProfile(dir));
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    ASSERT_TRUE(Print(frame));
    auto sheets = Sheets();
    ASSERT_TRUE(sheets);
    ASSERT_EQ(1, sheets->GetPageCount());
    const auto& page = sheets->GetPage(0);
    EXPECT_NEAR(135, page.width / page.pixelsPerMm, 1.0);
    EXPECT_NEAR(102, page.height / page.pixelsPerMm, 1.0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// Cancel in the print dialog prints nothing and says nothing; a destination
// that fails says "Error printing patches." through the message hook.
TEST_F(EditorHostPrint, CancelSaysNothingAndAFailureSaysSo)
{
    CTweakFrame* frame = Open(PrinterProfile());
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    Answer(-1);
    ASSERT_TRUE(Print(frame));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(NoSheets());

    Answer(1, "No such queue for the editor");
    ASSERT_TRUE(Print(frame));
    EXPECT_EQ((std::vector<int>{kIdsHostPrintFailed}), messages);
    EXPECT_TRUE(NoSheets());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

} // namespace
} // namespace hostprintguitest
