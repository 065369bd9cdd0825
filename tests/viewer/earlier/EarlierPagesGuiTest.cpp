// Solidscope's information pane, inspector pages and sub-dialogs in real
// windows, driven with the pointer and the keyboard through the X server:
// the header's sizes in bytes and its fixed English date, the pane's slider
// holding the transparency itself, the gamut page's lightness with one
// decimal, and the image page's output and intent lists, fitted canvas and
// raw readouts.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "core/ColorValue.h"
#include "input/imageformats/DibSection.h"
#include "viewer/app/EditionResources.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/app/ImageReadout.h"
#include "viewer/app/InfoView.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/PageInfoInspector.h"
#include "viewer/app/PageInspector.h"
#include "viewer/app/ReverseSliderCtrl.h"
#include "viewer/app/SubHeaderDlg.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/ImageAnalyzer.h"
#include "viewer/model/ViewerEdition.h"

#include <lcms2.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <cstring>
#include <fstream>

// A named namespace: the folder's test files are compiled together.
namespace earlier_pages_test {

using namespace viewertest;
using quarel::test::PumpEvents;
using quarel::test::WaitFor;
using namespace std::chrono_literals;

// Gives the checks plain UTF-8 strings, so that expected and actual text compare as std::string.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

wxString Label(wxWindow* root, int id)
{
    wxWindow* w = wxWindow::FindWindowByName(wxString::Format("IDC_%d", id), root);
    return w ? w->GetLabel() : wxString("<none>");
}

// Quarel Solidscope's edition and resources again once the test is over.
struct EditionRestore
{
    // Works through its destructor alone, so it must be declared before the scoped edition it goes
    // with: locals and members are destroyed in reverse order, and the English resources are then
    // loaded after that edition's scope has ended.
    ~EditionRestore() { SetEditionResources("en"); }
};

// Solidscope started with its own folders, its window roomy enough for the
// panes to show whole.
class EarlierViewer
{
public:
    // Runs after the members above it are built, so the edition is already Solidscope's when the
    // viewer is made. The command line and the screen profile are set here because Start()
    // launches with them.
    explicit EarlierViewer(const std::string& tag) : root(FreshFolders(tag))
    {
        viewer->commandLine = {"Solidscope", "-nologo"};
        viewer->screenProfile = wxString(Icc("sRGB.icc").string());
    }
    // The assertions are fatal, but in a void helper they return from the helper and not from the
    // test. Callers therefore wrap this and the other helpers in ASSERT_NO_FATAL_FAILURE; without
    // it a test would run on with a viewer that never started.
    void Start()
    {
        ASSERT_TRUE(viewer.Start());
        viewer.Frame()->SetSize(1200, 900);
        PumpEvents(100ms);
        // The sashes are placed after the frame has its new size and the resize events have run,
        // since their positions are measured inside that space.
        viewer.Frame()->GetOuterSplitter()->SetSashPosition(360);
        viewer.Frame()->GetInnerSplitter()->SetSashPosition(600);
        PumpEvents(200ms);
    }
    // One file a time: Solidscope's add command takes one.
    void Add(const std::vector<std::string>& paths)
    {
        // Each pass waits for its own row before the next file is chosen, so rows follow the order
        // of paths and tests can address them by index: the first path added to an empty list is
        // row 0.
        for (const std::string& path : paths) {
            const std::size_t before = viewer.List()->GetRowCount();
            // Made anew for every file, so its run count starts again and the check for exactly
            // one run holds on each pass. It has to exist before the tool is clicked, as the click
            // is what opens the chooser.
            ChooserAnswers chooser({path});
            ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
            ASSERT_TRUE(WaitFor([&] { return chooser.runs == 1; }));
            // The chooser closing does not mean the file is in the list yet, so the row count is
            // awaited separately, for up to five seconds, and the path is printed if it never
            // grows.
            ASSERT_TRUE(quarel::test::WaitForWork([&] { return viewer.List()->GetRowCount() == before + 1; }, 5000ms))
                << path;
            PumpEvents(100ms);
        }
    }
    // Needs an existing row. The click lands 100 pixels in from the row's left edge at half its
    // height, and the wait compares item pointers, so it ends once the selection is really this
    // row's item.
    void ClickRow(long row)
    {
        CObjectListView* list = viewer.List();
        wxRect r;
        ASSERT_TRUE(list->GetItemRect(row, r));
        ASSERT_TRUE(quarel::test::PointerClick(list, wxPoint(r.x + 100, r.y + r.height / 2)));
        ASSERT_TRUE(WaitFor([&] { return list->GetSelectedItem() == list->GetRowItem(std::size_t(row)); }));
        PumpEvents(100ms);
    }
    CTessmarView* Host() const { return viewer.Frame()->GetInspectorHost(); }
    void ShowPage(int index) { ClickTab(Host()->GetSheet(), index); }

    // The order of these four members matters. They are built downwards, so the edition and the
    // folders are in place before the viewer; they are destroyed upwards, so the viewer goes first
    // and the English resources come back last.
    EditionRestore restore;
    CScopedViewerEdition edition{SolidscopeProgramEdition()};
    fs::path root;
    ScopedViewer viewer;
};

// A profile made by lcms2 on 3 March 2004 at 14:05:09.
fs::path MakeDatedProfile(const fs::path& folder)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    const fs::path path = folder / "made-2004.icc";
    SaveProfileMadeIn2004(h, path);
    return path;
}

// An sRGB profile of the input class.
bool WriteInputProfile(const fs::path& path)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(p, cmsSigInputClass);
    // lcms2 returns nonzero on success. The result is kept so that the handle is closed whether or
    // not the save worked.
    const bool ok = cmsSaveProfileToFile(p, path.c_str()) != 0;
    cmsCloseProfile(p);
    return ok;
}

// Takes a point in the window's client coordinates. The wait's result is ignored, so a pointer
// that never arrives shows up in the caller's next check; the events pumped afterwards let motion
// handlers run before the caller reads their effects.
void MovePointer(wxWindow* window, wxPoint at)
{
    const wxPoint screen = window->ClientToScreen(at);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    WaitFor([&] { return wxGetMousePosition() == screen; }, 1000ms);
    PumpEvents(100ms);
}

// Opens the choice's list with the pointer and moves steps items down (up
// when negative).
void PickWithKeys(wxChoice* choice, int steps)
{
    // Remembered because the end of the pick is recognised by the selection differing from it. A
    // call with zero steps, or one already at the end of the list, would sit out the whole wait.
    const int before = choice->GetSelection();
    ASSERT_TRUE(quarel::test::PointerClick(choice));
    PumpEvents(300ms);
    wxUIActionSimulator sim;
    for (int i = 0; i < std::abs(steps); ++i) {
        sim.Char(steps > 0 ? WXK_DOWN : WXK_UP);
        PumpEvents(50ms);
    }
    // Return closes the opened list and takes the highlighted item: from selection 0 with one
    // step, one Down and Return give selection 1. The wait below isn't asserted, so callers check
    // the outcome themselves.
    sim.Char(WXK_RETURN);
    WaitFor([&] { return choice->GetSelection() != before; });
    PumpEvents(100ms);
}

std::vector<std::string> Entries(const wxChoice* choice)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        out.push_back(Utf8(choice->GetString(i)));
    return out;
}

// ---------------------------------------------------------------------------
// Sub-dialogs of the information page

TEST(EarlierPagesHeader, FieldFormsOfBothEditions)
{
    // A profile header of 128 bytes, all zero except for the fields set below. Numbers are copied
    // in the machine's own byte order, which is the form FormatHeaderField is given here.
    std::uint8_t header[128] = {};
    const std::uint32_t size = 3144;
    std::memcpy(header, &size, 4);
    // Year, month, day, hour, minute and second as six 16-bit numbers from offset 24. The expected
    // text pads the day to two places, hence the two blanks in "Mar  3", and derives the weekday
    // from the date.
    const std::uint16_t date[6] = {2004, 3, 3, 14, 5, 9};
    std::memcpy(header + 24, date, sizeof date);
    const struct
    {
        bool earlier;
        int id;
        const char* text;
    } cases[] = {
        {true, 1004, "3144 bytes"},
        {false, 1004, "3144"},
        {true, 1013, "Wed Mar  3 14:05:09 2004"},
        {true, 1005, "0x00000000"},
    };
    // The edition is scoped to one pass of the loop, so each case switches it and gives it back
    // before the next. The size field proves the difference: the same 3144 reads "3144 bytes" in
    // one edition and "3144" in the other.
    for (const auto& c : cases) {
        CScopedViewerEdition edition(c.earlier ? SolidscopeEdition() : QuarelSolidscopeEdition());
        EXPECT_EQ(c.text, CSubHeaderDlg::FormatHeaderField(header, c.id)) << c.id << " " << c.earlier;
    }
}

TEST(EarlierPagesHeader, SizesInBytesAndTheDateOfTheHeaderAsStored)
{
    EarlierViewer s("earlier-header");
    const fs::path profile = MakeDatedProfile(s.root);
    const fs::path image = s.root / "photo.tif";
    ASSERT_TRUE(WriteTiff(image, 3, PHOTOMETRIC_RGB, 4));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    // The page is brought to the front before files are added, so the sub-dialogs checked below
    // can become visible when a row is clicked.
    ASSERT_NO_FATAL_FAILURE(s.ShowPage(CTessmarView::InfoPage));
    ASSERT_NO_FATAL_FAILURE(s.Add({profile.string(), image.string()}));
    CPageInfoInspector* page = s.Host()->GetInfoPage();

    ASSERT_NO_FATAL_FAILURE(s.ClickRow(0));
    CSubHeaderDlg* header = page->GetHeaderDlg();
    // Selecting a profile shows the header sub-dialog, while the image row below shows the other
    // one. The labels are read after it is shown, so they belong to the new selection.
    ASSERT_TRUE(WaitFor([&] { return header->IsShown(); }));
    EXPECT_EQ("Wed Mar  3 14:05:09 2004", Utf8(Label(header, 1013)));
    // The expected size comes from the file on disk, so the check doesn't depend on how many bytes
    // lcms2 happens to write.
    EXPECT_EQ(std::to_string(fs::file_size(profile)) + " bytes", Utf8(Label(header, 1004)));
    EXPECT_EQ("made-2004.icc", Utf8(Label(header, 1002)));
    EXPECT_FALSE(quarel::test::SaveWindowPng(s.viewer.Frame(), "earlier-info-page-profile").empty());

    ASSERT_NO_FATAL_FAILURE(s.ClickRow(1));
    CSubImageDlg* facts = page->GetImageDlg();
    ASSERT_TRUE(WaitFor([&] { return facts->IsShown(); }));
    EXPECT_EQ(std::to_string(fs::file_size(image)) + " bytes", Utf8(Label(facts, 1022)));
    EXPECT_EQ("4 x 3 pixels", Utf8(Label(facts, 1021)));
    EXPECT_EQ("photo.tif", Utf8(Label(facts, 1020)));
    EXPECT_FALSE(quarel::test::SaveWindowPng(page, "earlier-info-page-image").empty());
}

// ---------------------------------------------------------------------------
// Information pane

TEST(EarlierPagesPane, SliderHoldsTheTransparencyItselfAndThereIsNoTitle)
{
    EarlierViewer s("earlier-pane");
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(s.Add({Icc("sRGB.icc").string(), Icc("ghostscript/default_cmyk.icc").string()}));
    CInfoView* pane = s.viewer.Frame()->GetInfoPane();
    // Looked up before anything is selected: the lookup must give null, which is how the missing
    // title is established.
    EXPECT_EQ(nullptr, pane->GetControl(1105));
    ASSERT_NO_FATAL_FAILURE(s.ClickRow(0));
    CDisplayItem* item = s.viewer.List()->GetRowItem(0);
    CTessmarDoc* doc = s.viewer.Frame()->GetDocument();
    auto* slider = dynamic_cast<wxSlider*>(pane->GetControl(1065));
    ASSERT_NE(nullptr, slider);
    EXPECT_EQ(item->GetTransparency(), slider->GetValue());
    // Cleared after the row is selected, so that the modified flag checked further down can only
    // come from the click and keys on the slider.
    doc->SetModifiedFlag(false);

    // Keys on the slider: its position is the item's transparency.
    pane->Scroll(0, 0);
    // The pane is scrolled to its top and the events handled first, because the click below is
    // aimed at where the slider stands on the screen.
    PumpEvents(50ms);
    // Gives the slider the keyboard. Whatever value a click near its left end may set is of no
    // account, since Home follows and brings it to 0.
    ASSERT_TRUE(quarel::test::PointerClick(slider, wxPoint(4, slider->GetSize().y / 2)));
    PumpEvents(100ms);
    wxUIActionSimulator keys;
    keys.Char(WXK_HOME);
    ASSERT_TRUE(WaitFor([&] { return item->GetTransparency() == 0; }, 5000ms)) << item->GetTransparency();
    for (int i = 0; i < 30; ++i)
        keys.Char(WXK_RIGHT);
    // Thirty presses of Right starting from 0 must give 30, which fixes both the step of one and
    // the direction: a slider holding the reverse of the transparency would fail here. The long
    // wait leaves time for all the queued keys.
    ASSERT_TRUE(WaitFor([&] { return item->GetTransparency() == 30; }, 10000ms)) << item->GetTransparency();
    EXPECT_EQ(30, slider->GetValue());
    EXPECT_EQ(4, doc->m_updateFlags);
    EXPECT_TRUE(doc->IsModified());

    // Another item and back: the slider shows each one's transparency.
    ASSERT_NO_FATAL_FAILURE(s.ClickRow(1));
    // Row 1 was never changed, so its own transparency must replace the 30 on the slider. Going
    // back to row 0 then shows that the 30 was kept by the item and not just by the control.
    EXPECT_EQ(s.viewer.List()->GetRowItem(1)->GetTransparency(), slider->GetValue());
    ASSERT_NO_FATAL_FAILURE(s.ClickRow(0));
    EXPECT_EQ(30, slider->GetValue());
    EXPECT_FALSE(quarel::test::SaveWindowPng(pane, "earlier-info-pane").empty());
}

// ---------------------------------------------------------------------------
// Gamut inspector page

TEST(EarlierPagesGamut, LightnessWithOneDecimalOnThumbDragsAndItsRelease)
{
    EarlierViewer s("earlier-gamut");
    ASSERT_NO_FATAL_FAILURE(s.Start());
    CPageGamutInspector* page = s.Host()->GetGamutPage();
    ASSERT_TRUE(page->HasPageWindow());
    // In this edition there is no edit field for the lightness; a static text shows it instead,
    // and the cast below fails if it is some other control.
    EXPECT_EQ(nullptr, page->GetLightnessField());
    auto* shown = dynamic_cast<wxStaticText*>(page->GetLightnessDisplay());
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ("50.0", Utf8(shown->GetLabel()));
    EXPECT_EQ(nullptr, page->FindWindow("IDC_1104"));
    // Kept for the last check of the test, which compares it with the place of the value after the
    // window is resized.
    const wxRect fieldBefore = shown->GetRect();

    // The thumb sits in the middle: dragged down, the lightness falls.
    CReverseSliderCtrl* slider = page->GetSlider();
    const wxPoint thumb(slider->GetSize().x / 2, slider->GetSize().y / 2);
    wxUIActionSimulator sim;
    const wxPoint start = slider->ClientToScreen(thumb);
    sim.MouseMove(start);
    // The pointer has to be on the thumb before the button goes down, or the press would land
    // elsewhere and no drag would start.
    WaitFor([&] { return wxGetMousePosition() == start; }, 1000ms);
    PumpEvents(50ms);
    sim.MouseDown();
    PumpEvents(50ms);
    // Counted after the press, so the later comparison with whileDragging measures what the moves
    // applied and not the press itself.
    const int applied = page->GetLightnessApplied();
    // Six moves of ten pixels with the button held. The values are read back from the slider
    // rather than computed from pixels, so the test doesn't depend on the slider's height.
    for (int dy = 10; dy <= 60; dy += 10) {
        const wxPoint to = start + wxPoint(0, dy);
        sim.MouseMove(to);
        WaitFor([&] { return wxGetMousePosition() == to; }, 1000ms);
        PumpEvents(50ms);
        // Every move of the thumb shows and applies the value at once.
        const int value = slider->GetPos();
        // The position is a whole number, so the decimal is 0: position 42 reads "42.0". Both
        // views must have received that same number, and whole numbers this small are exact as
        // float, so they can be compared for equality.
        EXPECT_EQ(wxString::Format("%.1f", double(value)), shown->GetLabel()) << dy;
        EXPECT_EQ(float(value), page->GetView2D()->GetLightness()) << dy;
        EXPECT_EQ(float(value), page->GetView3D()->GetLightness()) << dy;
    }
    // Taken while the button is still down, so that any further count after MouseUp is due to the
    // release.
    const int whileDragging = page->GetLightnessApplied();
    EXPECT_GT(whileDragging, applied);
    sim.MouseUp();
    PumpEvents(100ms);
    const int value = slider->GetPos();
    EXPECT_LT(value, 50);
    EXPECT_EQ(wxString::Format("%.1f", double(value)), shown->GetLabel());
    // The release is a scroll code of its own: applied again.
    EXPECT_GT(page->GetLightnessApplied(), whileDragging);
    EXPECT_EQ(value, page->GetLightness());

    // Keys move it too, each step shown with one decimal.
    sim.Char(WXK_UP);
    // No click comes before the key, so the slider must still have the keyboard after the drag. Up
    // raises the value by one, the opposite direction to the drag.
    ASSERT_TRUE(WaitFor([&] { return slider->GetPos() == value + 1; }));
    PumpEvents(50ms);
    EXPECT_EQ(wxString::Format("%.1f", double(value + 1)), shown->GetLabel());

    EXPECT_FALSE(quarel::test::SaveWindowPng(page, "earlier-gamut-page").empty());
    // A narrower window leaves the value where the template put it.
    s.viewer.Frame()->SetSize(1000, 900);
    PumpEvents(200ms);
    EXPECT_EQ(fieldBefore, shown->GetRect());
}

// ---------------------------------------------------------------------------
// Image inspector page

TEST(EarlierPagesImage, RawReadoutLinesOfEachKind)
{
    // Declared before the edition for the same reason as in EarlierViewer: its destructor has to
    // run after the edition's.
    EditionRestore restore;
    CScopedViewerEdition edition(SolidscopeProgramEdition());
    SetEditionResources("en");
    // Builds a value of the given kind from channel numbers in order. With words set they are
    // stored as 16-bit channels through ColorValueSet16, otherwise as bytes straight into the
    // channel array; the rest stays zero.
    auto value = [](std::int32_t kind, std::initializer_list<int> channels, bool words) {
        ColorValue v{};
        v.kind = kind;
        int i = 0;
        for (int c : channels) {
            if (words)
                ColorValueSet16(v, i, std::uint16_t(c));
            else
                v.channels[i] = std::uint8_t(c);
            ++i;
        }
        return v;
    };
    const auto noLabels = [](int) { return std::string(); };
    // A label function receives the channel's index from 0 and returns the whole prefix, colon and
    // blank included. An empty string falls back to "Channel n" counted from 1, so index 1 gives
    // the second line, "Orange: 255", between Channel 1 and Channel 3.
    const auto named = [](int i) { return i == 1 ? std::string("Orange: ") : std::string(); };
    // The high byte is cut off, not rounded: 0xC8FF gives 0xC8, 200, and 0x00FF gives 0. For Lab,
    // 9 + 16 + 144 = 169 has the root 13. The large case reads 40000 as unsigned, and its sum of
    // squares, 2,500,000,000, exceeds a signed 32-bit integer while its root must still be 50000.
    const struct
    {
        const char* what;
        ColorValue v;
        std::function<std::string(int)> labels;
        std::vector<std::string> lines;
    } cases[] = {
        {"RGB by high byte", value(ColorKind::Rgb16, {0xC8FF, 0x6400, 0x00FF}, true), noLabels,
         {"Red: 200", "Green: 100", "Blue: 0"}},
        {"CMYK by high byte", value(ColorKind::Cmyk16, {0x8000, 0x00FF, 0xFFFF, 0x4080}, true), noLabels,
         {"Cyan: 128", "Magenta: 0", "Yellow: 255", "Black: 64"}},
        {"five inks as stored", value(ColorKind::Clr5, {2, 255, 0, 17, 128}, false), named,
         {"Channel 1: 2", "Orange: 255", "Channel 3: 0", "Channel 4: 17", "Channel 5: 128"}},
        {"six inks as stored", value(ColorKind::Clr5 + 1, {1, 2, 3, 4, 5, 6}, false), noLabels,
         {"Channel 1: 1", "Channel 2: 2", "Channel 3: 3", "Channel 4: 4", "Channel 5: 5", "Channel 6: 6"}},
        {"Lab values and their root", value(ColorKind::Lab16, {3, 4, 12}, true), noLabels,
         {"Delta L: 3", "Delta a: 4", "Delta b: 12", "Delta E: 13"}},
        {"Lab of large values", value(ColorKind::Lab16, {30000, 40000, 0}, true), noLabels,
         {"Delta L: 30000", "Delta a: 40000", "Delta b: 0", "Delta E: 50000"}},
        {"other kinds read nothing", value(ColorKind::Xyz16, {1, 2, 3}, true), noLabels, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const wxString& line : ImageReadoutRawLines(c.v, c.labels))
            got.push_back(Utf8(line));
        EXPECT_EQ(c.lines, got) << c.what;
    }
}

// Tests call Open first; until then page is null and S() has nothing to refer to. The viewer is
// held by pointer because its folder tag isn't known before Open, and page belongs to that viewer,
// so it is good for as long as the fixture keeps it.
class EarlierImagePage : public ::testing::Test
{
protected:
    void Open(const std::string& tag)
    {
        m_s = std::make_unique<EarlierViewer>(tag);
        ASSERT_NO_FATAL_FAILURE(m_s->Start());
        ASSERT_NO_FATAL_FAILURE(m_s->ShowPage(CTessmarView::ImagePage));
        page = m_s->Host()->GetImagePage();
        // The page's controls are looked up by name later, so Open doesn't return until the page
        // has its window and is visible on the screen.
        ASSERT_TRUE(WaitFor([&] { return page->HasPageWindow() && page->IsShownOnScreen(); }));
    }
    // XRCCTRL searches the page for the XRC name and casts the result, so T has to be the class
    // the control really has.
    template <class T>
    T* Control(const char* name) const
    {
        return XRCCTRL(*page, name, T);
    }
    void ClickMode(const char* name)
    {
        ASSERT_TRUE(quarel::test::PointerClick(page->FindWindow(name))) << name;
        ASSERT_TRUE(WaitFor([&] { return Control<wxRadioButton>(name)->GetValue(); })) << name;
        PumpEvents(100ms);
    }
    // Always returns eight entries, with IDC_READOUT_1 at index 0. Unused lines come back as empty
    // strings, which is why expected lists are filled up to eight.
    std::vector<std::string> Readouts() const
    {
        std::vector<std::string> out;
        for (int i = 1; i <= 8; ++i)
            out.push_back(Utf8(Control<wxStaticText>(wxString::Format("IDC_READOUT_%d", i).c_str())->GetLabel()));
        return out;
    }
    // The canvas point over the middle of image pixel (x, y).
    wxPoint Over(int x, int y) const
    {
        // Adding a half aims at the pixel's middle, so that truncation can't slip to its
        // neighbour: at zoom 2, pixel (10, 50) gives the point (21, 101). It counts from the
        // canvas's corner, and the zoom is meaningful once an image is fitted.
        const double z = page->GetAnalyzer().m_zoom;
        return wxPoint(int((x + 0.5) * z), int((y + 0.5) * z));
    }
    EarlierViewer& S() { return *m_s; }

    CPageImageInspector* page = nullptr;

private:
    std::unique_ptr<EarlierViewer> m_s;
};

TEST_F(EarlierImagePage, EveryProfileIsAnOutputAndTheIntentsFollowTheMode)
{
    ASSERT_NO_FATAL_FAILURE(Open("earlier-image-lists"));
    const fs::path image = S().root / "photo.tif", scanner = S().root / "scanner.icc";
    // A ramp across in red and down in green. The integer division stays within a byte: x = 399
    // gives 254, and so does y = 299.
    ASSERT_TRUE(WritePixels(image, 400, 300, 3, PHOTOMETRIC_RGB, [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 255 / 400);
        p[1] = std::uint8_t(y * 255 / 300);
        p[2] = 128;
    }));
    ASSERT_TRUE(WriteInputProfile(scanner));
    ASSERT_NO_FATAL_FAILURE(S().Add({image.string(), scanner.string(), Icc("ghostscript/default_cmyk.icc").string()}));
    CImageAnalizer& analyzer = page->GetAnalyzer();
    // The rows being in the list isn't enough: the zoom and the lists checked below depend on the
    // analyzer having its image.
    ASSERT_TRUE(WaitFor([&] { return analyzer.HasImage(); }));
    auto* outputs = Control<wxChoice>("IDC_OUTPUT_PROFILE");
    auto* intents = Control<wxChoice>("IDC_INTENT");
    // The input profile is listed too, each by its file name.
    EXPECT_EQ((std::vector<std::string>{"scanner.icc", "default_cmyk.icc"}), Entries(outputs));
    EXPECT_EQ(nullptr, page->FindWindow("IDC_IMAGE_PROFILE_DESC"));
    EXPECT_EQ(nullptr, page->FindWindow("IDC_CANVAS_HSCROLL"));
    EXPECT_EQ(nullptr, page->FindWindow("IDC_CANVAS_VSCROLL"));

    // The canvas at left + 220, top + 40, right - 230 wide, bottom - 50 high,
    // with the whole image fitted into it.
    const wxSize client = page->GetClientSize();
    CBtnImage* canvas = page->GetCanvas();
    EXPECT_EQ(wxRect(220, 40, client.x - 230, client.y - 50), canvas->GetRect());
    const wxSize area = canvas->GetClientSize();
    // The smaller ratio wins, so neither side runs over: a canvas of 600 by 600 would give
    // min(1.5, 2.0) = 1.5 for this image of 400 by 300.
    const double fit = std::min(area.x / 400.0, area.y / 300.0);
    EXPECT_DOUBLE_EQ(fit, analyzer.m_zoom);
    quarel::test::SaveWindowPng(page, "earlier-image-page");
    // Zooming in changes nothing but the cursor.
    ASSERT_TRUE(quarel::test::PointerClick(page->FindWindow("IDC_ZOOM_IN")));
    PumpEvents(100ms);
    EXPECT_DOUBLE_EQ(fit, analyzer.m_zoom);

    const std::vector<std::string> all = {"Perceptual", "Colormetric", "Saturation"};
    // The rows run in order and each builds on the one before. The gamut warning offers one entry
    // and uses intent 1, but the user's pick survives it: intent 2, chosen in the difference mode,
    // reads 1 during the warning and is 2 again in the image profile mode, where the list is
    // filled but disabled.
    const struct
    {
        const char* mode;
        int pick; // steps to move in the list, 0 for none
        std::vector<std::string> entries;
        int selected;
        int intent;
        bool listEnabled;
    } steps[] = {
        {"IDC_MODE_SOFT_PROOF", 0, all, 0, 0, true},
        {"IDC_MODE_SOFT_PROOF", 1, all, 1, 1, true},
        {"IDC_MODE_GAMUT_WARNING", 0, {"Colormetric"}, 0, 1, false},
        {"IDC_MODE_DELTA_E", 0, all, 1, 1, true},
        {"IDC_MODE_DELTA_E", 1, all, 2, 2, true},
        {"IDC_MODE_GAMUT_WARNING", 0, {"Colormetric"}, 0, 1, false},
        {"IDC_MODE_IMAGE_PROFILE", 0, all, 2, 2, false},
    };
    for (const auto& c : steps) {
        ASSERT_NO_FATAL_FAILURE(ClickMode(c.mode));
        // Steps without a pick skip the keys, because PickWithKeys waits for a selection to
        // change, and in some of these modes the list is disabled.
        if (c.pick) {
            ASSERT_NO_FATAL_FAILURE(PickWithKeys(intents, c.pick));
        }
        EXPECT_EQ(c.entries, Entries(intents)) << c.mode << " " << c.pick;
        EXPECT_EQ(c.selected, intents->GetSelection()) << c.mode << " " << c.pick;
        EXPECT_EQ(c.intent, analyzer.GetIntent()) << c.mode << " " << c.pick;
        EXPECT_EQ(c.listEnabled, intents->IsEnabled()) << c.mode << " " << c.pick;
        if (std::strcmp(c.mode, "IDC_MODE_GAMUT_WARNING") == 0)
            quarel::test::SaveWindowPng(page, "earlier-image-page-gamut-warning");
    }
}

TEST_F(EarlierImagePage, RawReadoutsStayOffTheImage)
{
    ASSERT_NO_FATAL_FAILURE(Open("earlier-image-readouts"));
    const fs::path rgb = S().root / "rgb.tif", cmyk = S().root / "cmyk.tif";
    // Left half 200, 100, 0; right half 10, 20, 30. Taller than wide, so
    // the fitted image leaves the canvas's right part empty.
    ASSERT_TRUE(WritePixels(rgb, 60, 100, 3, PHOTOMETRIC_RGB, [](std::uint32_t x, std::uint32_t, std::uint8_t* p) {
        // Pixels with x from 0 to 29 get the left colour and 30 to 59 the right one, so a pointer
        // position well inside a half has one exact expected readout.
        const std::uint8_t left[3] = {200, 100, 0}, right[3] = {10, 20, 30};
        std::memcpy(p, x < 30 ? left : right, 3);
    }));
    ASSERT_TRUE(WritePixels(cmyk, 60, 100, 4, PHOTOMETRIC_SEPARATED, [](std::uint32_t, std::uint32_t, std::uint8_t* p) {
        const std::uint8_t c[4] = {128, 0, 255, 64};
        std::memcpy(p, c, 4);
    }));
    ASSERT_NO_FATAL_FAILURE(S().Add({rgb.string(), cmyk.string(), Icc("ghostscript/default_cmyk.icc").string()}));
    CImageAnalizer& analyzer = page->GetAnalyzer();
    ASSERT_TRUE(WaitFor([&] { return analyzer.HasImage(); }));
    CBtnImage* canvas = page->GetCanvas();
    // Ensures at least 20 empty pixels to the right of the fitted image. The point 5 pixels in
    // from the canvas's right edge, used further down, would otherwise lie on the image.
    ASSERT_GT(canvas->GetClientSize().x, int(60 * analyzer.m_zoom) + 20);
    // Rendered for the display through the engine's own RGB profile: the
    // left half is orange (the bitmap is B, G, R, bottom row first).
    DibBitmapDesc desc;
    ASSERT_TRUE(DibGetBitmap(analyzer.GetDisplayBitmap(), &desc) && desc.bits);
    const auto* drawn = static_cast<const std::uint8_t*>(desc.bits);
    // The first three bytes are the bottom left pixel, which is in the left half. Colour
    // conversion shifts the exact values, so just the order red, green, blue is checked, with a
    // margin of 40 between neighbours.
    EXPECT_GT(drawn[2], drawn[1] + 40);
    EXPECT_GT(drawn[1], drawn[0] + 40);

    MovePointer(canvas, Over(10, 50));
    ASSERT_TRUE(WaitFor([&] { return Readouts()[0] == "Red: 200"; }));
    const std::vector<std::string> red = {"Red: 200", "Green: 100", "Blue: 0", "", "", "", "", ""};
    // The wait above watches the first line; the whole set is compared here, including the four
    // lines that must stay empty for three channels.
    EXPECT_EQ(red, Readouts());
    quarel::test::SaveWindowPng(page, "earlier-image-page-readout");
    // Right of the image on the canvas, then onto the page: the lines stay.
    MovePointer(canvas, wxPoint(canvas->GetClientSize().x - 5, 20));
    EXPECT_EQ(red, Readouts());
    // Ten pixels left of the canvas lies on the page itself, so this covers the pointer leaving
    // the canvas altogether, after the move above that stayed on it.
    MovePointer(page, wxPoint(canvas->GetPosition().x - 10, canvas->GetPosition().y + 50));
    EXPECT_EQ(red, Readouts());
    MovePointer(canvas, Over(40, 50));
    ASSERT_TRUE(WaitFor([&] { return Readouts()[0] == "Red: 10"; }));
    // Column 40 is in the right half, so new values show that the readouts were holding the old
    // lines and had not stopped following the pointer.
    EXPECT_EQ("Blue: 30", Readouts()[2]);

    // The difference map reads the round trip's Lab as it comes: its three
    // values and the root of their squares' sum.
    ASSERT_NO_FATAL_FAILURE(ClickMode("IDC_MODE_DELTA_E"));
    ColorValue lab{};
    // Read directly from the analyzer to get the expected numbers. The pointer later goes to
    // column 12 instead of 10, but both are in the evenly coloured left half and must read the
    // same.
    ASSERT_TRUE(analyzer.ReadPixel(10, 50, &lab));
    ASSERT_EQ(ColorKind::Lab16, lab.kind);
    double sum = 0;
    std::vector<std::string> expected;
    const char* names[3] = {"Delta L: ", "Delta a: ", "Delta b: "};
    for (int k = 0; k < 3; ++k) {
        const int v = ColorValueGet16(lab, k);
        // Multiplied as double, since the square of a 16-bit value can exceed what an int holds.
        sum += double(v) * v;
        expected.push_back(names[k] + std::to_string(v));
    }
    // Adding a half and taking the floor rounds to the nearest whole number, so a root of 12.6 is
    // expected as 13.
    expected.push_back("Delta E: " + std::to_string(int(std::floor(std::sqrt(sum) + 0.5))));
    // Four lines were built; the other four become empty strings, to match what Readouts()
    // returns.
    expected.resize(8);
    MovePointer(canvas, Over(12, 50));
    ASSERT_TRUE(WaitFor([&] { return Readouts() == expected; })) << Readouts()[0];
    // Leaves the difference mode before the CMYK check, as that mode reads Lab values and not the
    // image's own channels.
    ASSERT_NO_FATAL_FAILURE(ClickMode("IDC_MODE_IMAGE_PROFILE"));

    // CMYK channels by their high byte.
    ASSERT_NO_FATAL_FAILURE(PickWithKeys(Control<wxChoice>("IDC_IMAGE_LIST"), 1));
    // The list's selection changes before the analyzer is known to hold the other image, so its
    // layout is awaited. The pointer check comes first in the condition because there may be no
    // image at that moment.
    ASSERT_TRUE(WaitFor([&] { return analyzer.GetImage() && analyzer.GetImage()->GetLayout() == ImageLayout::CMYK8; }));
    // Every pixel of this image has the same four inks, so the position is free as long as it is
    // on the image.
    MovePointer(canvas, Over(20, 20));
    ASSERT_TRUE(WaitFor([&] { return Readouts()[0] == "Cyan: 128"; }));
    EXPECT_EQ((std::vector<std::string>{"Cyan: 128", "Magenta: 0", "Yellow: 255", "Black: 64", "", "", "", ""}),
              Readouts());
}

} // namespace earlier_pages_test
