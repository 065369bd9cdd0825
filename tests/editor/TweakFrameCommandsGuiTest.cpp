// The editor frame's profile, image and print commands on a real display:
// the editor opened through the controller with the editing workflow's host
// settings on a printer profile and a 1600 x 1200 RGB TIFF, the commands
// reached with tool-bar clicks and key presses through the X server, the
// file choosers answered through their run hook and message boxes caught.

#include "controls/IDCombo.h"
#include "controls/TComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/EditorPrintJob.h"
#include "editor/SelectProfilesDlg.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakImage.h"
#include "editor/TweakToolWindow.h"
#include "editor/TweakView.h"
#include "engine/CmsTypes.h"
#include "platform/TempFile.h"
#include "tests/editor/CurveDrive.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/FrameButtons.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GtkWidgets.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <lcms2.h>
#include <tiffio.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

// Named, so that the unity build keeps these helpers apart from other files'.
namespace commandstest {
namespace {

using namespace quarel::test;
using namespace editortest;

// What the host's print function was given.
struct PrintRecord
{
    int calls = 0;
    int cmyk = -1;
    int width = 0, height = 0, widthMm = 0, heightMm = 0;
    std::string title;
    std::vector<std::uint8_t> pixels;
    void* hostData = nullptr;
    std::string destinationSeen;
};
PrintRecord g_print;

int RecordPrint(const EditorPrintJob* job)
{
    ++g_print.calls;
    g_print.cmyk = job->cmyk;
    g_print.width = job->width;
    g_print.height = job->height;
    g_print.widthMm = job->widthMm;
    g_print.heightMm = job->heightMm;
    g_print.title = job->title;
    g_print.hostData = job->hostData;
    const std::size_t bytes = std::size_t(job->width) * std::size_t(job->height) * (job->cmyk ? 4 : 3);
    g_print.pixels.assign(job->pixels, job->pixels + bytes);
    // The set-up is the editor's: what is chosen here stays for next time.
    g_print.destinationSeen = job->setup ? job->setup->destination : "(none)";
    if (job->setup)
        job->setup->destination = "Chosen printer";
    return 1;
}

std::vector<std::uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ProfileDescription(const fs::path& path)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    if (!h)
        return "(does not open)";
    char text[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(h);
    return text;
}

// The embedded profile of a TIFF (tag 34675) as libtiff reads it.
std::vector<std::uint8_t> EmbeddedProfile(const fs::path& path)
{
    std::vector<std::uint8_t> bytes;
    TIFF* tif = TIFFOpen(path.string().c_str(), "r");
    if (!tif)
        return bytes;
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data)
        bytes.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + count);
    TIFFClose(tif);
    return bytes;
}

bool ButtonEnabled(CTweakFrame* frame, int id)
{
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxToolBar* bar = frame->FindToolBarButton(id);
    return bar && bar->GetToolEnabled(id);
}

// A key with modifiers through the X server, to the frame.
void Keys(CTweakFrame* frame, int key, int modifiers)
{
    frame->SetFocus();
    PumpEvents(std::chrono::milliseconds(20));
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
    PumpEvents(std::chrono::milliseconds(100));
}

class FrameCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_print = PrintRecord{};
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return NextAnswer(answers);
        });
        CFileDialog::SetRunHook([this](wxFileDialog& dialog, std::vector<std::string>& paths, int&) {
            chooserTitles.push_back(dialog.GetMessage().ToStdString(wxConvUTF8));
            chooserTypes.push_back(dialog.GetWildcard().ToStdString(wxConvUTF8));
            if (chosen.empty())
                return int(IDCANCEL);
            const std::string path = chosen.front();
            chosen.pop_front();
            if (path.empty())
                return int(IDCANCEL);
            paths = {path};
            return int(IDOK);
        });
        dir = TestDir("commands");
        image = dir / "photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
    }

    void TearDown() override
    {
        editor.reset();
        PumpEvents();
        CFileDialog::SetRunHook(nullptr);
        SetMessageBoxHook(nullptr);
    }

    CTweakFrame* Open(const fs::path& profile = PrinterProfile(),
                      const std::function<void(CTweakEditor&)>& more = {})
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, image, profile);
        e.m_strProfileFolder = wxString::FromUTF8(dir.string());
        e.m_nViewCaption = 2;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        e.m_bAllowLinkProfiles = 1;
        e.m_pfnPrint = RecordPrint;
        e.m_pPrintData = &g_print;
        if (more)
            more(e);
        if (!e.OpenProfileEditor(nullptr))
            return nullptr;
        CTweakFrame* frame = e.GetTweakFrame();
        if (frame) {
            WaitFor([frame] { return frame->IsShownOnScreen(); });
            frame->Raise();
            frame->SetFocus();
            PumpEvents(std::chrono::milliseconds(100));
        }
        return frame;
    }

    static wxString EditedPath(CTweakFrame* frame)
    {
        std::string path;
        ICmsProfileObject* p = frame->GetActiveDocument()->GetProfileSlot(CTweakDoc::kSlotOpened);
        if (!p || FAILED(GetProfileFilePath(path, p)))
            return wxString();
        return wxString::FromUTF8(path);
    }

    fs::path dir, image;
    std::unique_ptr<CTweakEditor> editor;
    std::vector<std::string> boxes;
    std::deque<int> answers;
    std::deque<std::string> chosen;
    std::vector<std::string> chooserTitles, chooserTypes;
};

constexpr const char* kApplyQuestion = "You have made edits. Would you like to apply them now?";

// Print: the host's function gets the frame's title, the size in pixels and
// millimetres and the image through the image-to-device transform as CMYK;
// the editor's print set-up carries over from one job to the next.
TEST_F(FrameCommands, PrintHandsTheHostTheConvertedImage)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CTweakDoc* doc = frame->GetActiveDocument();
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_PRINT));
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PRINT));
    ASSERT_TRUE(WaitFor([] { return g_print.calls == 1; }));
    EXPECT_EQ(1, g_print.cmyk);
    EXPECT_EQ(1600, g_print.width);
    EXPECT_EQ(1200, g_print.height);
    double widthMm = 0, heightMm = 0;
    doc->GetImagePhysicalSize(&widthMm, &heightMm);
    EXPECT_EQ(std::lround(widthMm), g_print.widthMm); // 1600 px at 300 dpi: 135 mm
    EXPECT_EQ(135, g_print.widthMm);
    EXPECT_EQ(102, g_print.heightMm);
    EXPECT_EQ(frame->GetTitle().ToStdString(wxConvUTF8), g_print.title);
    EXPECT_EQ(&g_print, g_print.hostData);
    EXPECT_EQ("", g_print.destinationSeen);
    PrintPixels direct(doc->ConvertImage(kPrintTransform, CmsPixelFormat::Cmyk8));
    ASSERT_TRUE(direct);
    ASSERT_EQ(std::size_t(1600) * 1200 * 4, g_print.pixels.size());
    EXPECT_EQ(0, std::memcmp(direct.get(), g_print.pixels.data(), g_print.pixels.size()));

    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PRINT));
    ASSERT_TRUE(WaitFor([] { return g_print.calls == 2; }));
    EXPECT_EQ("Chosen printer", g_print.destinationSeen);
    EXPECT_TRUE(boxes.empty()) << boxes[0];

    // Without a print function the command is off.
    editor->m_pfnPrint = nullptr;
    EXPECT_FALSE(ButtonEnabled(frame, ID_TWEAK_PRINT));
}

// Cancel in the question about unapplied edits stops Open Profile, Save
// Image, Save Image As and Print before their choosers, the file or the
// host; No goes on without applying.
struct CancelCase
{
    const char* name;
    int frameMenu;
    std::function<void(CTweakFrame*)> command;
};

class CancelledCommands : public FrameCommands, public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(CancelledCommands, StopAtTheApplyQuestion)
{
    const CancelCase& c = GetParam();
    // Save Image writes over the image's own file: a copy of this test's.
    const fs::path own = dir / (std::string(c.name) + ".tif");
    fs::copy_file(image, own, fs::copy_options::overwrite_existing);
    const std::vector<std::uint8_t> before = FileBytes(own);
    CTweakFrame* frame = Open(PrinterProfile(), [&](CTweakEditor& e) {
        e.m_nFrameResId = c.frameMenu;
        e.m_strImagePath = wxString::FromUTF8(own.string());
    });
    ASSERT_NE(nullptr, frame);
    CTweakToolWindow* curves = frame->GetToolWindow(kWinOutLut);
    ASSERT_NE(nullptr, curves);
    // A curve dragged, not applied.
    ASSERT_TRUE(ChangeSelectedCurve(frame, kWinOutLut, ID_TWEAK_OUTPUT_CURVES));
    CTweakDoc* doc = frame->GetActiveDocument();
    const std::vector<double> docCurve = DocumentCurve(doc, true, 3);
    auto wentOn = [&] { return !chooserTitles.empty() || g_print.calls > 0 || FileBytes(own) != before; };

    answers = {IDCANCEL};
    c.command(frame);
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    PumpEvents();
    EXPECT_EQ((std::vector<std::string>{kApplyQuestion}), boxes);
    EXPECT_FALSE(wentOn());
    EXPECT_EQ(docCurve, DocumentCurve(doc, true, 3));
    EXPECT_TRUE(curves->IsModified());

    // No: the command goes on and the window keeps its changes.
    boxes.clear();
    answers = {IDNO};
    c.command(frame);
    EXPECT_TRUE(WaitFor(wentOn));
    EXPECT_EQ((std::vector<std::string>{kApplyQuestion}), boxes);
    EXPECT_EQ(docCurve, DocumentCurve(frame->GetActiveDocument(), true, 3));
    EXPECT_TRUE(curves->IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    FrameCommands, CancelledCommands,
    ::testing::Values(CancelCase{"OpenProfile", 129, [](CTweakFrame* f) { Keys(f, 'L', wxMOD_CONTROL); }},
                      CancelCase{"SaveImage", 705,
                                 [](CTweakFrame* f) {
                                     Keys(f, 'F', wxMOD_ALT);
                                     Keys(f, 'I', wxMOD_NONE);
                                 }},
                      CancelCase{"SaveImageAs", 129, [](CTweakFrame* f) { ClickFrameButton(f, ID_TWEAK_SAVE_IMAGE_AS); }},
                      CancelCase{"Print", 129, [](CTweakFrame* f) { ClickFrameButton(f, ID_TWEAK_PRINT); }}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// Save Profile As (Ctrl+S): the edited profile is written where the user
// chose, lcms2 opens it, its description is the file's title, and the
// editing-profile combo lists and selects it.
TEST_F(FrameCommands, SaveProfileAsWritesListsAndSelectsTheFile)
{
    // The host gives its own editing-profile combo box, which the frame
    // takes over and fills.
    // Beside the editor's window.
    wxFrame host(nullptr, wxID_ANY, "Host", wxPoint(940, 700), wxSize(320, 120));
    auto* hostCombo = new CTComboBox(&host, 1234, wxCB_READONLY | wxCB_SORT);
    host.Show();
    CTweakFrame* frame = Open(PrinterProfile(), [&](CTweakEditor& e) { e.m_hHostEditProfileCombo = hostCombo; });
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(hostCombo, frame->GetEditProfileCombo());
    EXPECT_EQ(1234, frame->m_nEditProfileComboId);
    EXPECT_EQ(wxString::FromUTF8(PrinterProfile().string()), hostCombo->GetSelectedTag());
    const fs::path saved = dir / "Press Proof.icc";
    fs::remove(saved);
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_SAVE_PROFILE_AS));
    chosen = {saved.string()};
    Keys(frame, 'S', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }));
    EXPECT_EQ((std::vector<std::string>{"Save Profile"}), chooserTitles);
    EXPECT_NE(std::string::npos, chooserTypes[0].find("*.icm")) << chooserTypes[0];
    EXPECT_EQ("Press Proof", ProfileDescription(saved));
    CTComboBox* combo = frame->GetEditProfileCombo();
    ASSERT_NE(nullptr, combo);
    const int index = combo->FindTag(saved.string().c_str(), true);
    EXPECT_GE(index, 0);
    EXPECT_EQ(index, combo->GetSelection());
    EXPECT_EQ(0, combo->FindTag(kTweakLoadProfileTag, true));
    EXPECT_EQ("(Load...)", combo->GetString(0));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    SaveWindowPng(frame, "editor_commands_saved_profile");

    // The first profile chosen again in the host's list, with the pointer
    // and the keys: the frame hears the host's combo and opens it.
    const int first = combo->FindTag(PrinterProfile().string().c_str(), true);
    ASSERT_GE(first, 0);
    const int steps = first - index;
    int looks = 0;
    CWhenReady inList([&] {
        if (++looks < 10)
            return false;
        wxUIActionSimulator sim;
        for (int i = 0; i < std::abs(steps); ++i)
            sim.Char(steps > 0 ? WXK_DOWN : WXK_UP);
        sim.Char(WXK_RETURN);
        return true;
    });
    EXPECT_TRUE(PointerClick(hostCombo));
    ASSERT_TRUE(WaitFor([&] { return inList.Done(); }));
    ASSERT_TRUE(WaitFor([&] { return EditedPath(frame) == wxString::FromUTF8(PrinterProfile().string()); }))
        << EditedPath(frame);
    EXPECT_EQ(first, hostCombo->GetSelection());
    EXPECT_TRUE(boxes.empty()) << boxes[0];

    editor.reset();
}

// Save Image As (tool bar): a TIFF carries the edited profile in tag 34675
// when embedding is on and none when it is off; a name typed as "x.EPS"
// is written as DCS separations. The chooser offers DCS for a CMYK
// profile; the written file becomes the image's path and names the title.
struct SaveCase
{
    const char* name;
    const char* file;
    int embed;
    bool tiff;
    bool embedded;
};

class SaveImageAs : public FrameCommands, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(SaveImageAs, WritesTheChosenKind)
{
    const SaveCase& c = GetParam();
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    editor->m_bSaveEmbed = c.embed;
    const fs::path out = dir / c.file;
    fs::remove(out);
    chosen = {out.string()};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SAVE_IMAGE_AS));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out) && frame->GetTitle().Contains(c.file); }))
        << (boxes.empty() ? "" : boxes[0]);
    EXPECT_EQ((std::vector<std::string>{"Save Image"}), chooserTitles);
    EXPECT_NE(std::string::npos, chooserTypes[0].find("DCS Files (*.eps)")) << chooserTypes[0];
    EXPECT_EQ(wxString::FromUTF8(out.string()), frame->GetActiveDocument()->GetFilename());
    const std::vector<std::uint8_t> head = FileBytes(out);
    ASSERT_GE(head.size(), 4u);
    const bool isTiff = (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
    EXPECT_EQ(c.tiff, isTiff);
    if (c.tiff) {
        const std::vector<std::uint8_t> icc = EmbeddedProfile(out);
        EXPECT_EQ(c.embedded, !icc.empty());
        if (!icc.empty()) {
            cmsHPROFILE h = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
            ASSERT_NE(nullptr, h);
            EXPECT_EQ(cmsSigCmykData, cmsGetColorSpace(h));
            cmsCloseProfile(h);
        }
        TIFF* tif = TIFFOpen(out.string().c_str(), "r");
        ASSERT_NE(nullptr, tif);
        std::uint16_t photometric = 0;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(PHOTOMETRIC_SEPARATED, photometric);
        TIFFClose(tif);
    }
    EXPECT_EQ(c.embed, editor->m_bSaveEmbed);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

INSTANTIATE_TEST_SUITE_P(FrameCommands, SaveImageAs,
                         ::testing::Values(SaveCase{"TiffEmbedded", "out-embed.tif", 1, true, true},
                                           SaveCase{"TiffPlain", "out-plain.tif", 0, true, false},
                                           SaveCase{"DcsByCapitals", "x.EPS", 1, false, false}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// A device link from RGB: the chooser offers TIFF only, the embed option is
// off whatever the setting said, the views are titled for a link, and the
// image is saved and printed in the link's output space.
TEST_F(FrameCommands, LinkOffersTiffOnlyWithoutEmbedding)
{
    CTweakFrame* frame = Open(EngineLink());
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    editor->m_bSaveEmbed = 1;
    ASSERT_TRUE(frame->GetActiveDocument()->IsLink());
    EXPECT_EQ("Source Space", frame->GetBeforeView()->GetViewTitle());
    EXPECT_EQ("Destination Space", frame->GetAfterView()->GetViewTitle());
    chosen = {""};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SAVE_IMAGE_AS));
    ASSERT_TRUE(WaitFor([&] { return !chooserTypes.empty(); }));
    EXPECT_EQ(std::string::npos, chooserTypes[0].find("*.eps")) << chooserTypes[0];
    EXPECT_NE(std::string::npos, chooserTypes[0].find("*.tif")) << chooserTypes[0];
    // A cancelled chooser keeps the setting; a chosen file takes the
    // option's state, which a link keeps off.
    EXPECT_EQ(1, editor->m_bSaveEmbed);
    const fs::path out = dir / "linked.tif";
    chosen = {out.string()};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SAVE_IMAGE_AS));
    ASSERT_TRUE(WaitFor([&] { return chooserTypes.size() == 2; }));
    PumpEvents();
    EXPECT_EQ(0, editor->m_bSaveEmbed);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    // Written in the link's output space: the press's inks.
    TIFF* tif = TIFFOpen(out.string().c_str(), "r");
    ASSERT_NE(nullptr, tif);
    std::uint16_t photometric = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFClose(tif);
    EXPECT_EQ(PHOTOMETRIC_SEPARATED, photometric);
    EXPECT_EQ(4, samples);
    EXPECT_TRUE(EmbeddedProfile(out).empty());

    // Printed the same way: the link's CMYK pixels.
    ASSERT_TRUE(ButtonEnabled(frame, ID_TWEAK_PRINT));
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PRINT));
    ASSERT_TRUE(WaitFor([] { return g_print.calls == 1; }));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(1, g_print.cmyk);
    PrintPixels direct(frame->GetActiveDocument()->ConvertImage(kPrintTransform, CmsPixelFormat::Cmyk8));
    ASSERT_TRUE(direct);
    ASSERT_EQ(std::size_t(1600) * 1200 * 4, g_print.pixels.size());
    EXPECT_EQ(0, std::memcmp(direct.get(), g_print.pixels.data(), g_print.pixels.size()));
}

// Writing where no file can be made: the document's message, the old
// image and profile files byte for byte, the window still usable.
TEST_F(FrameCommands, UnwritablePlacesLeaveEverythingAsItWas)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    // A file stands where the folder should be: no one can write below it.
    const fs::path blocker = dir / "not-a-folder";
    { std::ofstream(blocker) << "x"; }
    const std::vector<std::uint8_t> imageBefore = FileBytes(image);
    const std::vector<std::uint8_t> profileBefore = FileBytes(PrinterProfile());

    const fs::path badImage = blocker / "out.tif";
    chosen = {badImage.string()};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SAVE_IMAGE_AS));
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ("Unable to save the image to the file: " + badImage.string() + ".", boxes.back());
    EXPECT_EQ(wxString::FromUTF8(image.string()), frame->GetActiveDocument()->GetFilename());

    boxes.clear();
    const fs::path badProfile = blocker / "out.icc";
    chosen = {badProfile.string()};
    Keys(frame, 'S', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ((std::vector<std::string>{"Unable to save the profile to the file: " + badProfile.string()}), boxes);
    EXPECT_EQ(imageBefore, FileBytes(image));
    EXPECT_EQ(profileBefore, FileBytes(PrinterProfile()));
    EXPECT_EQ(EditedPath(frame), wxString::FromUTF8(PrinterProfile().string()));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_SAVE_IMAGE_AS));
}

// Open Profile (Ctrl+L): what the chooser refuses — a device link where
// links are not allowed, a damaged file — is said and the old profile stays;
// the operation itself refuses a link with "can not be edited".
TEST_F(FrameCommands, RefusedProfilesKeepTheOldOne)
{
    CTweakFrame* frame = Open(PrinterProfile(), [](CTweakEditor& e) { e.m_bAllowLinkProfiles = 0; });
    ASSERT_NE(nullptr, frame);
    const wxString old = EditedPath(frame);
    const fs::path damaged = dir / "damaged.icc";
    {
        std::vector<std::uint8_t> bytes = FileBytes(PrinterProfile());
        bytes.resize(200);
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 200);
    }
    chosen = {EngineLink().string(), damaged.string(), ""};
    Keys(frame, 'L', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return chooserTitles.size() == 3; }));
    PumpEvents();
    EXPECT_EQ("Open Profile", chooserTitles[0]);
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("The profile file:\n     " + EngineLink().filename().string() +
                  "\nis not an Output profile.  Please choose an Output profile.",
              boxes[0]);
    EXPECT_EQ("The file:\n    damaged.icc.\ndoes not appear to be a valid profile.", boxes[1]);
    EXPECT_EQ(old, EditedPath(frame));

    boxes.clear();
    EXPECT_EQ(0, frame->OpenProfile(wxString::FromUTF8(EngineLink().string())));
    EXPECT_EQ((std::vector<std::string>{"The profile " + EngineLink().string() + " can not be edited."}), boxes);
    EXPECT_EQ(old, EditedPath(frame));
    EXPECT_FALSE(frame->GetActiveDocument()->IsLink());
}

// Open Image (tool bar): a TIFF with an embedded profile gets "(Embedded)
// ..." from a file of the user's own made for it, removed with the frame;
// an unreadable one is refused and the old image stays.
TEST_F(FrameCommands, OpenImageTakesTheEmbeddedProfile)
{
    const fs::path tagged = dir / "tagged.tif";
    TiffLayout layout;
    layout.width = 40;
    layout.height = 30;
    layout.icc = FileBytes(enginetest::IccDir() / "sRGB.icc");
    ASSERT_TRUE(WriteTiff(tagged, layout));
    const fs::path junk = dir / "junk.tif";
    { std::ofstream(junk) << "not a tiff at all"; }

    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CTweakImage* old = doc->GetImage();
    chosen = {junk.string()};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OPEN_IMAGE));
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ("Error: Failed opening tiff file, " + junk.string(), boxes[0]);
    EXPECT_EQ(old, doc->GetImage());
    EXPECT_EQ(1600, doc->GetImageWidth());

    boxes.clear();
    chosen = {tagged.string()};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OPEN_IMAGE));
    ASSERT_TRUE(WaitFor([&] { return doc->GetImageWidth() == 40; }));
    PumpEvents();
    const wxString temp = frame->GetEmbeddedProfilePath(false);
    ASSERT_FALSE(temp.empty());
    const fs::path tempPath(temp.ToStdString(wxConvUTF8));
    EXPECT_EQ(fs::path(CTempFile::Folder()), tempPath.parent_path());
    struct stat st {};
    ASSERT_EQ(0, ::stat(tempPath.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    CTComboBox* combo = frame->GetImageProfileCombo();
    ASSERT_NE(nullptr, combo);
    EXPECT_TRUE(combo->GetStringSelection().StartsWith("(Embedded) ")) << combo->GetStringSelection();
    EXPECT_EQ(temp, combo->GetSelectedTag());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    SaveWindowPng(frame, "editor_commands_embedded_image");

    editor->CloseEditor();
    PumpEvents();
    EXPECT_FALSE(fs::exists(tempPath));
}

// Closing (File > Exit by keys) with unsaved profile edits asks "Save
// changes before leaving the editor?": Cancel keeps the window, Yes saves
// the profile where the user chooses and lets the window go.
TEST_F(FrameCommands, ClosingWithEditsAsksToSave)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    frame->GetActiveDocument()->SetModified(1);
    auto exitByKeys = [&] {
        Keys(editor->GetTweakFrame(), 'F', wxMOD_ALT);
        Keys(editor->GetTweakFrame(), 'X', wxMOD_NONE);
    };

    answers = {IDCANCEL};
    exitByKeys();
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    PumpEvents();
    EXPECT_EQ((std::vector<std::string>{"Save changes before leaving the editor?"}), boxes);
    EXPECT_EQ(frame, editor->GetTweakFrame());
    EXPECT_TRUE(frame->IsShown());

    boxes.clear();
    const fs::path saved = dir / "Leaving.icc";
    fs::remove(saved);
    answers = {IDYES};
    chosen = {saved.string()};
    exitByKeys();
    ASSERT_TRUE(WaitFor([&] { return editor->GetTweakFrame() == nullptr; }));
    EXPECT_EQ((std::vector<std::string>{"Save changes before leaving the editor?"}), boxes);
    EXPECT_EQ((std::vector<std::string>{"Save Profile"}), chooserTitles);
    EXPECT_EQ("Leaving", ProfileDescription(saved));
}

// Printing needs an RGB or CMYK profile: a six-colour one leaves the
// command off although the host prints.
TEST_F(FrameCommands, PrintIsOffForSixColours)
{
    const fs::path six = dir / "six.icc";
    if (!fs::exists(six)) {
        // Six inks: the first four as CMYK, the last two darken a little.
        auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> int {
            double d[6];
            for (int k = 0; k < 6; ++k)
                d[k] = in[k] / 65535.0;
            const double l = std::clamp((95 - 60 * (d[0] + d[1] + d[2]) / 3) * (1 - 0.8 * d[3]) - 10 * (d[4] + d[5]),
                                        0.0, 100.0);
            out[0] = cmsUInt16Number(std::lround(l * 652.8));
            out[1] = cmsUInt16Number(std::lround((128 + 40 * (d[1] - d[0])) * 256));
            out[2] = cmsUInt16Number(std::lround((128 + 40 * (d[2] - d[1])) * 256));
            return 1;
        };
        auto toSix = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> int {
            const double ink = std::clamp((95 - in[0] / 652.8) / 60, 0.0, 1.0);
            for (int k = 0; k < 6; ++k)
                out[k] = cmsUInt16Number(std::lround((k < 3 ? ink : k == 3 ? ink * ink : 0.0) * 65535));
            return 1;
        };
        cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(h, 2.1);
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsSetColorSpace(h, cmsSig6colorData);
        cmsSetPCS(h, cmsSigLabData);
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", "Six inks");
        cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
        cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        const cmsTagSignature forward[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
        const cmsTagSignature inverse[] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
        for (int i = 0; i < 3; ++i) {
            cmsPipeline* a = cmsPipelineAlloc(nullptr, 6, 3);
            cmsStage* ca = cmsStageAllocCLut16bit(nullptr, 5, 6, 3, nullptr);
            cmsStageSampleCLut16bit(ca, toLab, nullptr, 0);
            cmsPipelineInsertStage(a, cmsAT_END, ca);
            cmsWriteTag(h, forward[i], a);
            cmsPipelineFree(a);
            cmsPipeline* b = cmsPipelineAlloc(nullptr, 3, 6);
            cmsStage* cb = cmsStageAllocCLut16bit(nullptr, 9, 3, 6, nullptr);
            cmsStageSampleCLut16bit(cb, toSix, nullptr, 0);
            cmsPipelineInsertStage(b, cmsAT_END, cb);
            cmsWriteTag(h, inverse[i], b);
            cmsPipelineFree(b);
        }
        ASSERT_TRUE(cmsSaveProfileToFile(h, six.string().c_str()));
        cmsCloseProfile(h);
    }
    CTweakFrame* frame = Open(six);
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    ASSERT_EQ(CmsSignature::Clr6, frame->GetActiveDocument()->GetEditColorSpace());
    EXPECT_FALSE(ButtonEnabled(frame, ID_TWEAK_PRINT));
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_SAVE_IMAGE_AS));
    ClickFrameButton(frame, ID_TWEAK_PRINT);
    PumpEvents();
    EXPECT_EQ(0, g_print.calls);
}

// A Lab image: the image-profile combo shows "(Lab Image)" and is off.
TEST_F(FrameCommands, LabImageDisablesTheImageProfileCombo)
{
    const fs::path lab = dir / "lab.tif";
    TiffLayout layout;
    layout.photometric = PHOTOMETRIC_CIELAB;
    layout.width = 20;
    layout.height = 10;
    ASSERT_TRUE(WriteTiff(lab, layout));
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    chosen = {lab.string()};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OPEN_IMAGE));
    ASSERT_TRUE(WaitFor([&] { return frame->GetActiveDocument()->GetImageWidth() == 20; }))
        << (boxes.empty() ? "" : boxes[0]);
    PumpEvents();
    CTComboBox* combo = frame->GetImageProfileCombo();
    EXPECT_EQ("(Lab Image)", combo->GetStringSelection());
    EXPECT_FALSE(combo->IsEnabled());
    // No embedded profile is looked for in a Lab image.
    EXPECT_TRUE(frame->GetEmbeddedProfilePath(false).empty());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// Another rendering intent chosen with the keyboard in the intent combo:
// a window with unapplied edits is asked about first, and the after image
// is rendered again.
TEST_F(FrameCommands, RenderingIntentAsksAndRendersAgain)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CTweakToolWindow* curves = frame->GetToolWindow(kWinOutLut);
    ASSERT_NE(nullptr, curves);
    // A curve dragged, not applied; the intent's curves are read before the
    // intent changes.
    ASSERT_TRUE(ChangeSelectedCurve(frame, kWinOutLut, ID_TWEAK_OUTPUT_CURVES));
    const std::vector<double> docCurve = DocumentCurve(doc, true, 3);
    const int renders = doc->GetRenderCount(FALSE);
    answers = {IDYES};
    frame->GetIntentCombo()->SetFocus();
    PumpEvents();
    wxUIActionSimulator sim;
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return doc->GetRenderingIntent() != 0; })) << frame->GetIntentCombo()->GetSelection();
    PumpEvents();
    EXPECT_EQ(2, doc->GetRenderingIntent()); // "Saturation " follows "Perceptual "
    EXPECT_EQ((std::vector<std::string>{kApplyQuestion}), boxes);
    EXPECT_FALSE(curves->IsModified());
    doc->SetRenderingIntent(0);
    EXPECT_NE(docCurve, DocumentCurve(doc, true, 3));
    EXPECT_GT(doc->GetRenderCount(FALSE), renders);
}

// Answers the "Select Color Profiles" dialog a command opens: act runs on
// each look of the dialog's loop once it is on screen, until it returns true.
class CSelectProfilesAnswer : public wxTimer
{
public:
    explicit CSelectProfilesAnswer(std::function<bool(CSelectProfilesDlg&)> act) : m_act(std::move(act))
    {
        Start(20);
    }
    void Notify() override
    {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<CSelectProfilesDlg*>(w);
            if (dialog && dialog->IsModal() && dialog->IsShownOnScreen() && m_act(*dialog)) {
                ++m_answered;
                return;
            }
        }
    }
    int Answered() const { return m_answered; }

private:
    std::function<bool(CSelectProfilesDlg&)> m_act;
    int m_answered = 0;
};

// With m_bPromptSaveImage the image's profiles are chosen in "Select Color
// Profiles": an embedded profile is offered (and described as embedded)
// with the profile being edited, and taken with OK; the next image without
// one does not inherit the embedded profile's file, so its source is
// chosen through "(Load Profile...)"; the profile being edited stays.
TEST_F(FrameCommands, ChosenProfilesNeverOfferTheEmbeddedFileAgain)
{
    const fs::path tagged = dir / "tagged-again.tif";
    TiffLayout layout;
    layout.width = 40;
    layout.height = 30;
    layout.icc = FileBytes(enginetest::IccDir() / "sRGB.icc");
    ASSERT_TRUE(WriteTiff(tagged, layout));
    const fs::path plain = dir / "plain.tif";
    layout.icc.clear();
    layout.width = 24;
    ASSERT_TRUE(WriteTiff(plain, layout));

    CTweakFrame* frame = Open(PrinterProfile(), [](CTweakEditor& e) { e.m_bPromptSaveImage = 1; });
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    const wxString edited = EditedPath(frame);
    std::vector<std::string> lines;
    wxString presetPrinter;
    {
        CSelectProfilesAnswer answer([&](CSelectProfilesDlg& dialog) {
            auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
            if (!ok || !ok->IsEnabled())
                return false;
            lines.push_back(dialog.FindWindow(IDC_SELPROF_SOURCE_FILE)->GetLabel().ToStdString(wxConvUTF8));
            presetPrinter = dialog.GetPrinterCombo()->GetSelectedTag();
            return PointerClick(ok);
        });
        chosen = {tagged.string()};
        ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OPEN_IMAGE));
        ASSERT_TRUE(WaitFor([&] { return doc->GetImageWidth() == 40; }));
        EXPECT_EQ(1, answer.Answered());
    }
    PumpEvents();
    EXPECT_EQ((std::vector<std::string>{"This profile is embedded in the image you have selected."}), lines);
    EXPECT_EQ(edited, presetPrinter);
    const wxString embedded = frame->GetEmbeddedProfilePath(false);
    ASSERT_FALSE(embedded.empty());
    CTComboBox* combo = frame->GetImageProfileCombo();
    EXPECT_EQ(embedded, combo->GetSelectedTag());

    // No source is offered: Down takes "(Load Profile...)", whose chooser
    // gives sRGB; then OK.
    const fs::path srgb = enginetest::IccDir() / "sRGB.icc";
    bool pressed = false;
    {
        CSelectProfilesAnswer answer([&](CSelectProfilesDlg& dialog) {
            auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
            if (!ok)
                return false;
            if (!pressed) {
                EXPECT_FALSE(ok->IsEnabled());
                EXPECT_EQ("(None Selected)", dialog.FindWindow(IDC_SELPROF_SOURCE_FILE)->GetLabel());
                dialog.GetSourceCombo()->SetFocus();
                wxUIActionSimulator sim;
                sim.Char(WXK_DOWN);
                pressed = true;
                return false;
            }
            if (!ok->IsEnabled())
                return false;
            return PointerClick(ok);
        });
        chosen = {plain.string(), srgb.string()};
        ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OPEN_IMAGE));
        ASSERT_TRUE(WaitFor([&] { return doc->GetImageWidth() == 24; }));
        EXPECT_EQ(1, answer.Answered());
    }
    PumpEvents();
    EXPECT_EQ(wxString::FromUTF8(srgb.string()), combo->GetSelectedTag());
    EXPECT_NE(embedded, combo->GetSelectedTag());
    EXPECT_FALSE(combo->GetStringSelection().StartsWith("(Embedded)")) << combo->GetStringSelection();
    EXPECT_EQ(edited, EditedPath(frame));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

} // namespace
} // namespace commandstest
