// The image inspector page driven through the X server: fitting, zooming
// and scrolling the canvas, the display modes with their intent and output
// lists, the readouts under the pointer, the warning colour, and image files
// that went bad after they were listed.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "core/ColorValue.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/ImageReadout.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/PageInspector.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/ViewerEngine.h"

#include <lcms2.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <fstream>

using namespace viewertest;
using quarel::test::PumpEvents;

namespace {

// What these tests wait for is this program's work on events from the X
// server: a loaded machine stretches the waits, not their budget.
bool AwaitWork(const std::function<bool()>& pred, std::chrono::milliseconds budget = std::chrono::milliseconds(3000))
{
    // The wait's result is handed back, not asserted. Most tests wrap it in ASSERT_TRUE, while
    // helpers such as PickWithKeys and MovePointer ignore it and leave the check to what the test
    // looks at next.
    return quarel::test::WaitForWork(pred, budget);
}

// The red byte grows from left to right and the green byte from top to bottom, so the top left
// pixel is (0, 0, 128). The warning colour test counts on that corner being a blue the printer
// cannot reach.
bool WriteRgb(const fs::path& path, std::uint32_t width, std::uint32_t height)
{
    return WritePixels(path, width, height, 3, PHOTOMETRIC_RGB, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        // The product comes before the integer division, or the quotient would be 0 all along the
        // row. With a width of 400, x = 200 gives 51000 / 400 = 127, and the last column gives
        // 254, never 255.
        p[0] = std::uint8_t(x * 255 / width);
        p[1] = std::uint8_t(y * 255 / height);
        p[2] = 128;
    });
}

// An sRGB profile of the input class.
bool WriteInputProfile(const fs::path& path)
{
    // Takes lcms2's built-in sRGB profile and changes only its class and its description. The
    // colours stay valid while the class alone decides whether the program offers it as an output,
    // which the modes test checks.
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(p, cmsSigInputClass);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Test scanner");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    // cmsWriteTag stores its own copy of the text, so the original can be freed before the profile
    // is saved.
    cmsMLUfree(text);
    const bool ok = cmsSaveProfileToFile(p, path.c_str()) != 0;
    cmsCloseProfile(p);
    return ok;
}

// A version 4 printer profile on Lab with the same LUTs for every intent,
// saved to path; ncl2 names its channels when not empty.
bool WriteLutProfile(const fs::path& path, cmsColorSpaceSignature space, cmsPipeline* toLab, cmsPipeline* fromLab,
                     const std::vector<const char*>& ncl2 = {})
{
    // Takes over both pipelines: they are freed at the end whether or not writing worked, so a
    // caller must neither free them nor use them again. The profile is built from an empty
    // placeholder, hence the class, colour space and connection space are all set by hand.
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    // For a version 4 profile lcms2 writes the LUT tags in the multi-stage form, which accepts
    // only certain sequences of stages. This is why the callers put curves before and after each
    // matrix or CLUT.
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, space);
    cmsSetPCS(p, cmsSigLabData);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", path.stem().c_str());
    // From here on a failure makes ok false and the later writes are skipped by the short circuit,
    // but control still runs down to the calls that free the pipelines and close the profile.
    bool ok = cmsWriteTag(p, cmsSigProfileDescriptionTag, text) && cmsWriteTag(p, cmsSigCopyrightTag, text) &&
              cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLUfree(text);
    // Perceptual, relative colorimetric and saturation each look up their own tag. Writing the
    // same pipeline under all three keeps the choice of table from changing the numbers a test
    // expects.
    for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag})
        ok = ok && cmsWriteTag(p, tag, toLab);
    for (cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag})
        ok = ok && cmsWriteTag(p, tag, fromLab);
    if (!ncl2.empty()) {
        // The list needs as many device values for a colour as the profile has channels, so the
        // count is taken from the colour space and not from the number of names.
        const cmsUInt32Number channels = cmsChannelsOf(space);
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, cmsUInt32Number(ncl2.size()), channels, "", "");
        for (const char* name : ncl2) {
            // Every entry gets the same connection space value and zero device amounts, so the
            // entries differ in nothing but their names and their order. The order matters: the
            // first name belongs to the first channel.
            cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000}, device[cmsMAXCHANNELS] = {};
            cmsAppendNamedColor(list, name, pcs, device);
        }
        ok = ok && cmsWriteTag(p, cmsSigNamedColor2Tag, list);
        cmsFreeNamedColorList(list);
    }
    // The file is written only when every tag went in, so a false result from a tag leaves no new
    // profile at the path.
    ok = ok && cmsSaveProfileToFile(p, path.c_str());
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
    cmsCloseProfile(p);
    return ok;
}

// Given no curves, lcms2 fills the stage with gamma 1.0 curves, which pass values through
// unchanged. The stage is there for the shape of the LUT, not for its effect.
cmsStage* IdentityCurves(cmsUInt32Number channels) { return cmsStageAllocToneCurves(nullptr, channels, nullptr); }

// Three device channels that hold Lab as it is encoded in the LUTs: the
// forward LUT adds offsets (in 8-bit Lab steps), the reverse one is plain.
bool WriteOffsetProfile(const fs::path& path, const double (&offset)[3])
{
    // The stages work on values from 0 to 1, so an offset counted in byte steps is divided by 255:
    // 10 becomes 0.0392. A Lab byte of 128 goes to the device as 128/255 and comes back as
    // 138/255, so a round trip differs from its start by exactly the offsets, as long as nothing
    // clips at the top of the range.
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double shift[3];
    for (int i = 0; i < 3; ++i)
        shift[i] = offset[i] / 255.0;
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(toLab, cmsAT_END, IdentityCurves(3));
    cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, unit, shift));
    cmsPipelineInsertStage(toLab, cmsAT_END, IdentityCurves(3));
    // The way from Lab to the device needs no matrix. One curve stage is a complete LUT here, and
    // it makes the three device channels equal to the encoded Lab values.
    cmsPipeline* fromLab = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(fromLab, cmsAT_END, IdentityCurves(3));
    return WriteLutProfile(path, cmsSigRgbData, toLab, fromLab);
}

// An n-colour profile that prints every colour with the same ink bytes
// and reads every ink mix as mid grey.
bool WriteFixedInkProfile(const fs::path& path, const std::vector<std::uint8_t>& inks,
                          const std::vector<const char*>& ncl2 = {})
{
    // Takes five or six inks. Any count other than 5 is given the six-colour space, and with
    // another number of inks the pipelines would no longer match the space written into the
    // profile.
    const auto n = cmsUInt32Number(inks.size());
    const cmsColorSpaceSignature space = n == 5 ? cmsSig5colorData : cmsSig6colorData;
    // Both CLUTs have two grid points along each input. From n inks to Lab that makes 2^n nodes of
    // 3 values, 96 for five inks and 192 for six; from Lab to the inks it makes 8 nodes of n
    // values, 40 or 48.
    std::vector<cmsUInt16Number> grey(std::size_t(3) << n), fixed(8 * inks.size());
    // The values lie in triples. The first is L* at 0x8000, close to 50, and the other two are a*
    // and b* at 0x8080, which is zero in the version 4 encoding. All nodes are alike, so
    // interpolation between them gives the same grey.
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = i % 3 ? 0x8080 : 0x8000;
    // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535 and 2
    // becomes 514. Reduced to 8 bits again, the ink has its original byte, and that is what the
    // expected percentages are worked out from.
    for (std::size_t i = 0; i < fixed.size(); ++i)
        fixed[i] = cmsUInt16Number(inks[i % n] * 257);
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, n, 3);
    cmsPipelineInsertStage(toLab, cmsAT_END, IdentityCurves(n));
    cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, n, 3, grey.data()));
    cmsPipelineInsertStage(toLab, cmsAT_END, IdentityCurves(3));
    cmsPipeline* fromLab = cmsPipelineAlloc(nullptr, 3, n);
    cmsPipelineInsertStage(fromLab, cmsAT_END, IdentityCurves(3));
    cmsPipelineInsertStage(fromLab, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, n, fixed.data()));
    cmsPipelineInsertStage(fromLab, cmsAT_END, IdentityCurves(n));
    return WriteLutProfile(path, space, toLab, fromLab, ncl2);
}

// Adds files the way a user does, through the toolbar button and a file chooser that is answered
// by the test. Each path has to bring one new row, or the wait for the row count fails. The
// assertions only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void AddToList(ScopedViewer& viewer, const std::vector<std::string>& paths)
{
    const std::size_t before = viewer.List()->GetRowCount();
    // The answers have to be in place before the button is clicked, and the object has to live
    // until the chooser has run.
    ChooserAnswers chooser(paths);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(AwaitWork([&] { return chooser.runs == 1; }));
    ASSERT_TRUE(quarel::test::WaitForWork([&] { return viewer.List()->GetRowCount() == before + paths.size(); },
                                          std::chrono::milliseconds(5000)));
    PumpEvents(std::chrono::milliseconds(100));
}

// Opens the choice's list with the pointer and moves steps items down (up
// when negative).
void PickWithKeys(wxChoice* choice, int steps)
{
    // The steps count from the current selection: to get from entry 2 to entry 1, pass -1. Zero
    // steps would leave the selection as it was and use up the whole wait below, so callers skip
    // the call when nothing needs to change.
    const int before = choice->GetSelection();
    ASSERT_TRUE(quarel::test::PointerClick(choice));
    // The list needs time to open before the keys are sent, since they go to whatever window has
    // the keyboard at that moment.
    PumpEvents(std::chrono::milliseconds(300));
    wxUIActionSimulator sim;
    for (int i = 0; i < std::abs(steps); ++i) {
        sim.Char(steps > 0 ? WXK_DOWN : WXK_UP);
        PumpEvents(std::chrono::milliseconds(50));
    }
    sim.Char(WXK_RETURN);
    // The keys may end on another entry than intended and this wait would still be satisfied, as
    // it only looks for a change. Tests that depend on the exact entry check it themselves.
    AwaitWork([&] { return choice->GetSelection() != before; });
    PumpEvents(std::chrono::milliseconds(100));
}

// The point is in the window's client coordinates and may lie outside it: (-6, 200) on the canvas
// is six pixels to its left. First the pointer's new position is awaited, then events are pumped
// so that the window gets the motion and can react.
void MovePointer(wxWindow* window, wxPoint at)
{
    const wxPoint screen = window->ClientToScreen(at);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    AwaitWork([&] { return wxGetMousePosition() == screen; }, std::chrono::milliseconds(1000));
    PumpEvents(std::chrono::milliseconds(100));
}

// The top left image pixel as the canvas draws it (the bitmap's last row),
// B, G, R; empty without a bitmap.
std::vector<int> DrawnTopLeft(const CImageAnalizer& analyzer)
{
    // The bitmap is stored bottom up, so the top row of the image starts at (height - 1) x
    // widthBytes. The stride is used because rows may be padded. Three bytes are read from there,
    // which needs at least 24 bits a pixel.
    DibBitmapDesc desc;
    if (!DibGetBitmap(analyzer.GetDisplayBitmap(), &desc) || !desc.bits)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(desc.bits) + std::size_t(desc.height - 1) * desc.widthBytes;
    return {p[0], p[1], p[2]};
}

// Labels are compared as UTF-8, so the same helper serves the English and the Chinese texts.
std::string LabelOf(const wxWindow* w) { return std::string(w->GetLabel().utf8_str()); }

// Holds a running viewer whose image inspector has a canvas of known size. The constructor only
// prepares the folders and the start settings; Start launches the program and fills in page, which
// is null until then, so the control helpers may be used only after it. Tests derive their zoom
// factors, scroll positions and pointer targets from the default canvas of 500 by 400.
class InspectorSession
{
public:
    explicit InspectorSession(const std::string& tag) : root(FreshFolders(tag))
    {
        // The command line and the screen profile have to be set before the viewer starts. Naming
        // the screen profile here keeps the rendered colours from depending on the machine's own
        // display settings.
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        viewer->screenProfile = wxString(Icc("sRGB.icc").string());
    }
    // Starts the program and shows the image inspector with a canvas of
    // the given size, as the user gets it by sizing the window and moving
    // the splitter.
    void Start(wxSize canvas = wxSize(500, 400))
    {
        ASSERT_TRUE(viewer.Start());
        CTessmarView* host = viewer.Frame()->GetInspectorHost();
        ASSERT_NE(nullptr, host);
        ASSERT_NO_FATAL_FAILURE(ClickTab(host->GetSheet(), CTessmarView::ImagePage));
        page = host->GetImagePage();
        ASSERT_TRUE(AwaitWork([&] { return page->HasPageWindow() && page->IsShownOnScreen(); }));
        wxSplitterWindow* splitter = viewer.Frame()->GetOuterSplitter();
        // Frame and splitter affect each other's layout, so the size is approached in rounds. With
        // a canvas of 460 x 300 the frame first grows by 40 x 100; if the canvas is then 500 x
        // 350, the sash moves by 350 - 400 = -50 and gives it the missing height. After six rounds
        // the assertion below decides.
        for (int round = 0; round < 6 && page->GetCanvas()->GetSize() != canvas; ++round) {
            const wxSize now = page->GetCanvas()->GetSize();
            // In height the frame is only ever enlarged here. A canvas that is too tall is cut
            // back by the sash alone, while the width is corrected in both directions.
            viewer.Frame()->SetSize(viewer.Frame()->GetSize() + wxSize(canvas.x - now.x, std::max(0, canvas.y - now.y)));
            PumpEvents(std::chrono::milliseconds(150));
            const wxSize grown = page->GetCanvas()->GetSize();
            splitter->SetSashPosition(splitter->GetSashPosition() + grown.y - canvas.y);
            PumpEvents(std::chrono::milliseconds(150));
        }
        ASSERT_EQ(canvas, page->GetCanvas()->GetSize());
    }
    template <class T>
    T* Control(const char* name) const
    {
        // The macro looks the control up by its resource name and casts it, so T has to be the
        // class the control really has.
        return XRCCTRL(*page, name, T);
    }
    void ClickControl(const char* name)
    {
        ASSERT_TRUE(quarel::test::PointerClick(page->FindWindow(name))) << name;
        PumpEvents(std::chrono::milliseconds(100));
    }
    // The click is not enough on its own: the mode counts as chosen once the radio button reports
    // itself set. If the click failed, the wait fails too and the test stops there.
    void ClickMode(const char* name)
    {
        ClickControl(name);
        ASSERT_TRUE(AwaitWork([&] { return Control<wxRadioButton>(name)->GetValue(); })) << name;
        PumpEvents(std::chrono::milliseconds(100));
    }
    // The eight readout lines as they read.
    std::vector<std::string> Readouts() const
    {
        // The controls are numbered from 1 and the result from 0, so lines()[0] is IDC_READOUT_1.
        // Lines without content come back as empty strings, which is why a cleared readout equals
        // a vector of eight empty strings.
        std::vector<std::string> out;
        for (int i = 1; i <= 8; ++i)
            out.push_back(LabelOf(Control<wxStaticText>(wxString::Format("IDC_READOUT_%d", i).c_str())));
        return out;
    }
    // Members are initialised in the order of declaration: the fresh folders are made before the
    // viewer object is constructed. Keep root ahead of viewer.
    fs::path root;
    ScopedViewer viewer;
    CPageImageInspector* page = nullptr;
};

} // namespace

// Calls ImageReadoutLines directly with hand-made values, so the rounding and the fallback names
// are tested without an image or a pointer. The viewer is started only so that the texts can be
// loaded.
TEST(ImageInspector, ReadoutLinesOfEachKind)
{
    // Texts of the string table in English.
    const fs::path root = FreshFolders("readout-lines");
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    // Builds a value of the given kind. The flag says how the numbers are stored: the ink kinds
    // above four channels hold bytes, the others 16-bit words. Channels that are not listed stay
    // zero.
    auto value = [](std::int32_t kind, std::initializer_list<int> words, bool bytes = false) {
        ColorValue v{};
        v.kind = kind;
        int i = 0;
        for (int w : words) {
            if (bytes)
                v.channels[i] = std::uint8_t(w);
            else
                ColorValueSet16(v, i, std::uint16_t(w));
            ++i;
        }
        return v;
    };
    // Channel numbers start at 0, so index 1 is the second ink. An empty name makes the line fall
    // back to its number, as in "Channel 1: ".
    auto labels = [](int channel) { return channel == 1 ? std::string("Orange: ") : std::string(); };
    // RGB shows the high byte, so 100 x 256 + 255 still reads 100. CMYK is rounded to percent:
    // 32767 of 65535 is 49.999 and reads 50. Six inks round too, so a byte of 2, or 0.78 percent,
    // reads 1, whereas five inks truncate it to 0. Lab yields three empty lines and grey yields
    // none.
    const struct
    {
        ColorValue value;
        std::vector<std::string> lines;
    } cases[] = {
        {value(ColorKind::Rgb16, {200 * 256, 100 * 256 + 255, 0}), {"Red: 200", "Green: 100", "Blue: 0"}},
        {value(ColorKind::Cmyk16, {128 * 256, 0, 65535, 32767}), {"Cyan: 50", "Magenta: 0", "Yellow: 100", "Black: 50"}},
        {value(kReadoutDifferenceKind, {10, 3, 4}), {"Delta E: 6", "Delta L: 4", "Delta a: 3", "Delta b: 4"}},
        {value(ColorKind::Clr5 + 1, {2, 2, 255, 128, 0, 1}, true),
         {"Channel 1: 1", "Orange: 1", "Channel 3: 100", "Channel 4: 50", "Channel 5: 0", "Channel 6: 0"}},
        {value(ColorKind::Clr5, {2, 2, 255, 128, 254}, true),
         {"Channel 1: 0", "Orange: 0", "Channel 3: 100", "Channel 4: 50", "Channel 5: 99"}},
        {value(ColorKind::Lab16, {1, 2, 3}), {"", "", ""}},
        {value(ColorKind::Gray16, {1}), {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        for (const wxString& line : ImageReadoutLines(c.value, labels))
            lines.push_back(std::string(line.utf8_str()));
        EXPECT_EQ(c.lines, lines) << "kind " << c.value.kind;
    }
}

TEST(ImageInspector, FitsZoomsAboutTheCentreAndScrolls)
{
    InspectorSession s("inspector-zoom");
    const fs::path wide = s.root / "wide.tif";
    ASSERT_TRUE(WriteRgb(wide, 2000, 1000));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {wide.string()}));
    CPageImageInspector* page = s.page;
    ASSERT_TRUE(AwaitWork([&] { return page->GetAnalyzer().HasImage(); }));
    // The fit takes the smaller of 500 / 2000 = 0.25 and 400 / 1000 = 0.4, so the whole image is
    // visible and neither direction has anything to scroll.
    EXPECT_DOUBLE_EQ(0.25, page->GetAnalyzer().m_zoom);
    EXPECT_EQ(0, page->GetHorizontalRange());
    EXPECT_EQ(0, page->GetVerticalRange());
    auto* hBar = s.Control<wxScrollBar>("IDC_CANVAS_HSCROLL");
    auto* vBar = s.Control<wxScrollBar>("IDC_CANVAS_VSCROLL");
    EXPECT_FALSE(hBar->IsShown());
    EXPECT_FALSE(vBar->IsShown());
    quarel::test::SaveWindowPng(page, "image_inspector_fitted");

    // One step multiplies the zoom by 1.25, to 0.3125. The image is then 625 wide, more than the
    // canvas, and 312 high, still less than it, so only the horizontal bar appears. Its middle
    // column, 1000, now lies at 312.5, and taking off half the canvas, 250, leaves a scroll
    // position of 62.
    s.ClickControl("IDC_ZOOM_IN");
    EXPECT_DOUBLE_EQ(0.3125, page->GetAnalyzer().m_zoom);
    EXPECT_EQ(625, page->GetHorizontalRange());
    EXPECT_EQ(0, page->GetVerticalRange());
    EXPECT_TRUE(hBar->IsShown());
    EXPECT_FALSE(vBar->IsShown());
    // Image point (1000, 800) stayed under the canvas's centre.
    EXPECT_EQ(wxPoint(62, 0), page->GetScrollPosition());
    EXPECT_EQ(62, hBar->GetThumbPosition());
    // The bars sit below and beside the canvas, as long as its sides.
    const wxRect canvas = page->GetCanvas()->GetRect();
    // wxRect's bottom is the last row inside the rectangle, so the bar begins one pixel below it.
    EXPECT_EQ(wxPoint(canvas.x, canvas.GetBottom() + 1), hBar->GetPosition());
    EXPECT_EQ(canvas.width, hBar->GetSize().x);
    EXPECT_EQ(wxPoint(page->GetClientSize().x - 20, canvas.y), vBar->GetPosition());
    EXPECT_EQ(canvas.height, vBar->GetSize().y);
    quarel::test::SaveWindowPng(page, "image_inspector_zoomed");

    // A click at the bar's right end scrolls to its last position: the
    // image's right edge meets the canvas's.
    ASSERT_TRUE(quarel::test::PointerClick(hBar, wxPoint(hBar->GetSize().x - 3, hBar->GetSize().y / 2)));
    ASSERT_TRUE(AwaitWork([&] { return page->GetScrollPosition().x != 62; }));
    PumpEvents(std::chrono::milliseconds(200));
    // The positions run from 0 to 625 inclusive, 626 in all, of which the canvas shows 500. The
    // last start position is therefore 126.
    EXPECT_EQ(625 + 1 - 500, page->GetScrollPosition().x);
    EXPECT_EQ(hBar->GetThumbPosition(), page->GetScrollPosition().x);
    quarel::test::SaveWindowPng(page, "image_inspector_scrolled_right");

    // Out from 0.03 to 0.024; the next step (0.0192) is refused.
    page->GetAnalyzer().m_zoom = 0.03;
    // The button works from the value in m_zoom, so the test can set the field close to a limit
    // and needs only one click to reach it. At 0.024 the image is 48 pixels wide, which also takes
    // the scroll bar away and puts the scroll position back to zero.
    s.ClickControl("IDC_ZOOM_OUT");
    EXPECT_DOUBLE_EQ(0.024, page->GetAnalyzer().m_zoom);
    EXPECT_FALSE(hBar->IsShown());
    EXPECT_EQ(wxPoint(0, 0), page->GetScrollPosition());
    s.ClickControl("IDC_ZOOM_OUT");
    EXPECT_DOUBLE_EQ(0.024, page->GetAnalyzer().m_zoom);
}

TEST(ImageInspector, ZoomStopsBelowTheCoordinateLimitAndAtItsMaximum)
{
    // Two different limits are tested. On the wide image a step that would make the picture too
    // large is refused and the zoom stays as it was; on the narrow one the step is cut down to the
    // maximum.
    InspectorSession s("inspector-zoom-limits");
    const fs::path wide = s.root / "wide.tif", narrow = s.root / "narrow.tif";
    ASSERT_TRUE(WriteRgb(wide, 4000, 40));
    ASSERT_TRUE(WriteRgb(narrow, 1000, 40));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {wide.string(), narrow.string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    ASSERT_EQ(4000, analyzer.GetWidth());
    // 0.125 fits; a step in makes 0.15625.
    EXPECT_DOUBLE_EQ(0.125, analyzer.m_zoom);
    s.ClickControl("IDC_ZOOM_IN");
    EXPECT_DOUBLE_EQ(0.15625, analyzer.m_zoom);
    // From 6.5 a step makes 8.125 (32500 pixels wide); from 6.56 it would
    // make 8.2, 32800 pixels: refused.
    analyzer.m_zoom = 6.5;
    s.ClickControl("IDC_ZOOM_IN");
    EXPECT_DOUBLE_EQ(8.125, analyzer.m_zoom);
    // 4000 x 8.125 = 32500 is accepted and 4000 x 8.2 = 32800 is not. The end of the signed 16-bit
    // range, 32767, lies between the two.
    EXPECT_EQ(32500, s.page->GetHorizontalRange());
    analyzer.m_zoom = 6.56;
    s.ClickControl("IDC_ZOOM_IN");
    EXPECT_DOUBLE_EQ(6.56, analyzer.m_zoom);
    quarel::test::SaveWindowPng(s.page, "image_inspector_large_zoom");

    // The second image has its own fit, 500 / 1000 = 0.5, so choosing it also discards the zoom
    // that was set for the first.
    ASSERT_NO_FATAL_FAILURE(PickWithKeys(s.Control<wxChoice>("IDC_IMAGE_LIST"), 1));
    ASSERT_TRUE(AwaitWork([&] { return analyzer.GetWidth() == 1000; }));
    EXPECT_DOUBLE_EQ(0.5, analyzer.m_zoom);
    // At 9 the next step stops at 9.99, and stays there.
    analyzer.m_zoom = 9.0;
    s.ClickControl("IDC_ZOOM_IN");
    // 9 x 1.25 would be 11.25, which is replaced by 9.99. At 1000 pixels wide this makes 9990, far
    // below the size at which the wide image was refused.
    EXPECT_DOUBLE_EQ(9.99, analyzer.m_zoom);
    EXPECT_EQ(9990, s.page->GetHorizontalRange());
    s.ClickControl("IDC_ZOOM_IN");
    EXPECT_DOUBLE_EQ(9.99, analyzer.m_zoom);
}

TEST(ImageInspector, ModesIntentsAndOutputProfiles)
{
    InspectorSession s("inspector-modes");
    const fs::path image = s.root / "photo.tif", scanner = s.root / "scanner.icc";
    ASSERT_TRUE(WriteRgb(image, 400, 300));
    ASSERT_TRUE(WriteInputProfile(scanner));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    auto* outputs = s.Control<wxChoice>("IDC_OUTPUT_PROFILE");
    auto* intents = s.Control<wxChoice>("IDC_INTENT");
    auto* proofRadio = s.Control<wxRadioButton>("IDC_MODE_SOFT_PROOF");
    // Without images every control is off.
    EXPECT_FALSE(s.Control<wxRadioButton>("IDC_MODE_IMAGE_PROFILE")->IsEnabled());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {image.string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    // Without output profiles only the image's own profile can be shown.
    EXPECT_TRUE(s.Control<wxRadioButton>("IDC_MODE_IMAGE_PROFILE")->IsEnabled());
    EXPECT_FALSE(proofRadio->IsEnabled());
    const std::string cmyk1 = Icc("ghostscript/default_cmyk.icc").string();
    const std::string cmyk2 = Icc("ghostscript/ps_cmyk.icc").string();
    // Three profiles are added but two are awaited, because the scanner profile has the input
    // class.
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {scanner.string(), cmyk1, cmyk2}));
    // The input profile is never offered for proofing.
    ASSERT_TRUE(AwaitWork([&] { return outputs->GetCount() == 2; }));
    EXPECT_TRUE(proofRadio->IsEnabled());
    EXPECT_EQ(0, outputs->GetSelection());
    EXPECT_FALSE(outputs->IsEnabled());
    EXPECT_FALSE(intents->IsEnabled());
    quarel::test::SaveWindowPng(s.page, "image_inspector_image_profile");

    s.ClickMode("IDC_MODE_SOFT_PROOF");
    EXPECT_EQ(DisplayMode::SoftProof, analyzer.GetMode());
    EXPECT_TRUE(outputs->IsEnabled());
    EXPECT_TRUE(intents->IsEnabled());
    EXPECT_EQ(0, analyzer.GetIntent());
    // The selection's index is not always the intent's number. Entries 0 and 2 give intents 0 and
    // 2, but entry 1 gives 3, absolute colorimetric, as the readout test for many inks shows.
    ASSERT_NO_FATAL_FAILURE(PickWithKeys(intents, 2));
    EXPECT_EQ(2, intents->GetSelection());
    EXPECT_EQ(2, analyzer.GetIntent());
    quarel::test::SaveWindowPng(s.page, "image_inspector_soft_proof");

    // The gamut warning always judges with intent 3.
    s.ClickMode("IDC_MODE_GAMUT_WARNING");
    EXPECT_EQ(DisplayMode::GamutWarning, analyzer.GetMode());
    EXPECT_FALSE(intents->IsEnabled());
    // The list keeps the user's choice while the analyzer works with 3. Leaving the mode brings
    // the choice back, which is why the difference map below is at intent 2 again without another
    // pick.
    EXPECT_EQ(2, intents->GetSelection());
    EXPECT_EQ(3, analyzer.GetIntent());
    EXPECT_TRUE(s.page->FindWindow("IDC_WARNING_COLOR")->IsEnabled());
    quarel::test::SaveWindowPng(s.page, "image_inspector_gamut_warning");

    s.ClickMode("IDC_MODE_DELTA_E");
    EXPECT_TRUE(intents->IsEnabled());
    EXPECT_EQ(2, analyzer.GetIntent());
    EXPECT_FALSE(s.page->FindWindow("IDC_WARNING_COLOR")->IsEnabled());
    quarel::test::SaveWindowPng(s.page, "image_inspector_delta_e");

    // Removing the output in use selects the other; removing the last goes
    // back to the image's profile with the proofing modes off.
    CObjectListView* list = s.viewer.List();
    // The first pass leaves one output and the second none. The profile to remove is found through
    // the item pointer that the choice holds as client data, since the list's rows need not be in
    // the same order as the choice.
    for (int left : {1, 0}) {
        const int row = int(list->GetRowCount()) - 1 - left;
        // The pointer is read afresh in each pass and used only before the removal, because the
        // item it points to leaves the list with it.
        CDisplayItem* selectedOutput = static_cast<CDisplayItem*>(outputs->GetClientData(unsigned(outputs->GetSelection())));
        long at = -1;
        for (unsigned r = 0; r < list->GetRowCount(); ++r)
            if (list->GetRowItem(r) == selectedOutput)
                at = long(r);
        ASSERT_GE(at, 0) << row;
        list->SetItemState(at, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        // The removal asks for confirmation. The answer has to be installed before the button is
        // clicked, and the single recorded text shows that it was asked exactly once.
        MessageAnswers answers(IDYES);
        ASSERT_TRUE(ClickTool(s.viewer.Frame()->GetToolBarWindow(), kToolRemove));
        ASSERT_TRUE(AwaitWork([&] { return outputs->GetCount() == unsigned(left); }));
        EXPECT_EQ(1u, answers.texts.size());
        // With an output left, the mode survives and the remaining profile moves to entry 0. Only
        // the last removal forces the return to the image's own profile.
        if (left) {
            EXPECT_EQ(0, outputs->GetSelection());
            EXPECT_EQ(DisplayMode::DeltaE, s.page->GetMode());
        }
    }
    EXPECT_EQ(wxNOT_FOUND, outputs->GetSelection());
    EXPECT_EQ(DisplayMode::ImageProfile, s.page->GetMode());
    EXPECT_EQ(DisplayMode::ImageProfile, analyzer.GetMode());
    EXPECT_TRUE(s.Control<wxRadioButton>("IDC_MODE_IMAGE_PROFILE")->GetValue());
    for (const char* name : {"IDC_MODE_SOFT_PROOF", "IDC_MODE_GAMUT_WARNING", "IDC_MODE_DELTA_E"})
        EXPECT_FALSE(s.Control<wxRadioButton>(name)->IsEnabled()) << name;
    EXPECT_FALSE(outputs->IsEnabled());
    EXPECT_FALSE(intents->IsEnabled());
}

TEST(ImageInspector, ReadoutsFollowThePointerAndClearOffTheCanvas)
{
    InspectorSession s("inspector-readouts");
    const fs::path rgb = s.root / "rgb.tif", cmyk = s.root / "cmyk.tif";
    // Left half 200, 100, 0; right half 10, 20, 30.
    ASSERT_TRUE(WritePixels(rgb, 100, 80, 3, PHOTOMETRIC_RGB, [](std::uint32_t x, std::uint32_t, std::uint8_t* p) {
        const std::uint8_t left[3] = {200, 100, 0}, right[3] = {10, 20, 30};
        std::memcpy(p, x < 50 ? left : right, 3);
    }));
    ASSERT_TRUE(WritePixels(cmyk, 100, 80, 4, PHOTOMETRIC_SEPARATED, [](std::uint32_t, std::uint32_t, std::uint8_t* p) {
        const std::uint8_t c[4] = {128, 0, 255, 64};
        std::memcpy(p, c, 4);
    }));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {rgb.string(), cmyk.string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    // 100 x 80 fits 500 x 400 at 5: image pixel (x, y) covers canvas 5x..5x+4.
    ASSERT_DOUBLE_EQ(5.0, analyzer.m_zoom);
    CBtnImage* canvas = s.page->GetCanvas();
    auto lines = [&] { return s.Readouts(); };
    const std::vector<std::string> none(8);
    // Canvas point (102, 152) divided by the zoom of 5 gives image pixel (20, 30), in the left
    // half. The offset of 2 aims at the middle of the 5 x 5 block, away from its borders.
    MovePointer(canvas, wxPoint(5 * 20 + 2, 5 * 30 + 2));
    ASSERT_TRUE(AwaitWork([&] { return lines()[0] == "Red: 200"; }));
    EXPECT_EQ((std::vector<std::string>{"Red: 200", "Green: 100", "Blue: 0", "", "", "", "", ""}), lines());
    quarel::test::SaveWindowPng(s.page, "image_inspector_readout");
    MovePointer(canvas, wxPoint(5 * 70 + 2, 5 * 30 + 2));
    ASSERT_TRUE(AwaitWork([&] { return lines()[0] == "Red: 10"; }));
    EXPECT_EQ("Blue: 30", lines()[2]);
    // Off the canvas onto the page: the lines go.
    MovePointer(s.page, s.page->ScreenToClient(canvas->ClientToScreen(wxPoint(-6, 200))));
    ASSERT_TRUE(AwaitWork([&] { return lines() == none; }));

    // Proofed on a CMYK printer the pixel reads as the printer's inks, as
    // lcms2 makes them from the same 16-bit values (perceptual intent).
    const std::string printer = Icc("ghostscript/default_cmyk.icc").string();
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {printer}));
    s.ClickMode("IDC_MODE_SOFT_PROOF");
    std::uint16_t inks[4] = {};
    {
        // The reference uses the same source profile as the viewer, taken from the list entry, so
        // a difference can only come from the conversion and its rounding.
        auto* item = static_cast<CDisplayItem*>(s.Control<wxChoice>("IDC_IMAGE_LIST")->GetClientData(0));
        cmsHPROFILE in = cmsOpenProfileFromFile(item->GetChosenProfilePath().c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFile(printer.c_str(), "r");
        ASSERT_TRUE(in && out);
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(nullptr, t);
        // The byte goes into the high half with the low half zero, 200 x 256 = 51200, and not 200
        // x 257. This matches the words the viewer converts.
        const std::uint16_t rgb[3] = {200 * 256, 100 * 256, 0};
        cmsDoTransform(t, rgb, inks, 1);
        cmsDeleteTransform(t);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    MovePointer(canvas, wxPoint(5 * 20 + 2, 5 * 30 + 2));
    ASSERT_TRUE(AwaitWork([&] { return lines()[0].rfind("Cyan: ", 0) == 0; }));
    const char* inkNames[4] = {"Cyan: ", "Magenta: ", "Yellow: ", "Black: "};
    for (int i = 0; i < 4; ++i) {
        const std::string line = lines()[std::size_t(i)];
        ASSERT_EQ(0u, line.rfind(inkNames[i], 0)) << line;
        // The readout holds whole percents and the reference does not, so a difference of up to
        // one is allowed.
        EXPECT_NEAR(inks[i] * 100.0 / 65535.0, std::atof(line.c_str() + std::strlen(inkNames[i])), 1.0) << line;
    }
    EXPECT_EQ("", lines()[4]);
    // The gamut warning reads nothing; the difference map reads four lines.
    s.ClickMode("IDC_MODE_GAMUT_WARNING");
    MovePointer(canvas, wxPoint(5 * 20 + 4, 5 * 30 + 4));
    ASSERT_TRUE(AwaitWork([&] { return lines() == none; }));
    s.ClickMode("IDC_MODE_DELTA_E");
    MovePointer(canvas, wxPoint(5 * 20 + 2, 5 * 30 + 2));
    ASSERT_TRUE(AwaitWork([&] { return lines()[0].rfind("Delta E: ", 0) == 0; }));
    EXPECT_EQ(0u, lines()[1].rfind("Delta L: ", 0));
    EXPECT_EQ(0u, lines()[2].rfind("Delta a: ", 0));
    EXPECT_EQ(0u, lines()[3].rfind("Delta b: ", 0));
    EXPECT_EQ("", lines()[4]);
    s.ClickMode("IDC_MODE_IMAGE_PROFILE");

    ASSERT_NO_FATAL_FAILURE(PickWithKeys(s.Control<wxChoice>("IDC_IMAGE_LIST"), 1));
    // The image has to be loaded before the pointer is moved, or the readout would still come from
    // the RGB file. Layout 3 is what the CMYK image reports.
    ASSERT_TRUE(AwaitWork([&] { return analyzer.GetImage() && analyzer.GetImage()->GetLayout() == 3; }));
    MovePointer(canvas, wxPoint(5 * 10 + 2, 5 * 10 + 2));
    ASSERT_TRUE(AwaitWork([&] { return lines()[0] == "Cyan: 50"; }));
    EXPECT_EQ((std::vector<std::string>{"Cyan: 50", "Magenta: 0", "Yellow: 100", "Black: 25", "", "", "", ""}), lines());
    // Beyond the image's right edge nothing is read.
    s.ClickControl("IDC_ZOOM_OUT");
    // The step out brings the zoom from 5 to 4 and the image to 400 x 320. Canvas column 495 is
    // then past its right edge, whether the image begins at the left or is centred.
    MovePointer(canvas, wxPoint(495, 10));
    ASSERT_TRUE(AwaitWork([&] { return lines() == none; }));
}

// The difference map and multichannel proofs read under the pointer through
// printer profiles made here, whose LUTs give known values.
TEST(ImageInspector, ReadoutsOfDifferencesAndManyInks)
{
    InspectorSession s("inspector-readout-kinds");
    const fs::path grey = s.root / "grey.tif", trip = s.root / "offset.icc", five = s.root / "five.icc",
                   six = s.root / "six.icc";
    // Every pixel is the same grey, so the expected readouts do not depend on which image pixel
    // the pointer meets.
    ASSERT_TRUE(WritePixels(grey, 100, 80, 3, PHOTOMETRIC_RGB, [](std::uint32_t, std::uint32_t, std::uint8_t* p) {
        p[0] = p[1] = p[2] = 128;
    }));
    ASSERT_TRUE(WriteOffsetProfile(trip, {10, 3, 4}));
    ASSERT_TRUE(WriteFixedInkProfile(five, {2, 2, 255, 128, 254}));
    ASSERT_TRUE(WriteFixedInkProfile(six, {2, 2, 255, 128, 0, 1},
                                     {"Cyan", "Orange", "Yellow", "Black", "Green", "Violet"}));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {grey.string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    // The order of the files fixes the entries of the output list: the offset profile is 0, five
    // inks 1 and six inks 2. The cases below refer to them by these numbers.
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {trip.string(), five.string(), six.string()}));
    auto* outputs = s.Control<wxChoice>("IDC_OUTPUT_PROFILE");
    ASSERT_TRUE(AwaitWork([&] { return outputs->GetCount() == 3; }));

    // lcms2 on its own takes the pixel's 8-bit Lab round the offset profile
    // and back (absolute colorimetric) to ΔL 10, Δa 3, Δb 4.
    {
        // Checks the test's own profile before the viewer is judged by it. If this block fails,
        // the fault lies in the profile or in lcms2 and not in the readout.
        auto* item = static_cast<CDisplayItem*>(s.Control<wxChoice>("IDC_IMAGE_LIST")->GetClientData(0));
        cmsHPROFILE image = cmsOpenProfileFromFile(item->GetChosenProfilePath().c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHPROFILE printer = cmsOpenProfileFromFile(trip.c_str(), "r");
        ASSERT_TRUE(image && lab && printer);
        cmsHTRANSFORM toLab = cmsCreateTransform(image, TYPE_RGB_8, lab, TYPE_Lab_8, INTENT_ABSOLUTE_COLORIMETRIC, 0);
        // Lab is taken as bytes on both sides because the differences are counted in byte steps.
        // The device values between them are 16-bit words, so no step is lost on the way.
        cmsHTRANSFORM out = cmsCreateTransform(lab, TYPE_Lab_8, printer, TYPE_RGB_16, INTENT_ABSOLUTE_COLORIMETRIC, 0);
        cmsHTRANSFORM back = cmsCreateTransform(printer, TYPE_RGB_16, lab, TYPE_Lab_8, INTENT_ABSOLUTE_COLORIMETRIC, 0);
        ASSERT_TRUE(toLab && out && back);
        const std::uint8_t rgb[3] = {128, 128, 128};
        std::uint8_t before[3] = {}, after[3] = {};
        std::uint16_t device[3] = {};
        cmsDoTransform(toLab, rgb, before, 1);
        cmsDoTransform(out, before, device, 1);
        cmsDoTransform(back, device, after, 1);
        EXPECT_EQ(10, after[0] - before[0]);
        EXPECT_EQ(3, after[1] - before[1]);
        EXPECT_EQ(4, after[2] - before[2]);
        for (cmsHTRANSFORM t : {toLab, out, back})
            cmsDeleteTransform(t);
        for (cmsHPROFILE h : {image, lab, printer})
            cmsCloseProfile(h);
    }

    const struct
    {
        const char* mode;
        int output;
        std::vector<std::string> lines;
        const char* screenshot;
    } cases[] = {
        // √(3² + 4² + (10 × 100 / 255)²) = 6.36.
        {"IDC_MODE_DELTA_E", 0, {"Delta E: 6", "Delta L: 4", "Delta a: 3", "Delta b: 4", "", "", "", ""},
         "image_inspector_readout_delta_e"},
        // Five inks truncate (2 → 0, 254 → 99); six round (2 → 1) and take
        // the profile's names.
        {"IDC_MODE_SOFT_PROOF", 1,
         {"Channel 1: 0", "Channel 2: 0", "Channel 3: 100", "Channel 4: 50", "Channel 5: 99", "", "", ""},
         "image_inspector_readout_five_inks"},
        {"IDC_MODE_SOFT_PROOF", 2,
         {"Cyan: 1", "Orange: 1", "Yellow: 100", "Black: 50", "Green: 0", "Violet: 0", "", ""},
         "image_inspector_readout_six_inks"},
    };
    CBtnImage* canvas = s.page->GetCanvas();
    // Entry 1 of this list is absolute colorimetric, which the analyzer reports as intent 3.
    auto* intents = s.Control<wxChoice>("IDC_INTENT");
    for (const auto& c : cases) {
        // The mode comes first, because the intent and output lists can be operated only in a mode
        // that uses them.
        s.ClickMode(c.mode);
        // Absolute colorimetric: its white is D50, so no scaling either way.
        if (intents->GetSelection() != 1) {
            // The steps are relative to the entry selected now. Once the first case has set it,
            // later cases find it unchanged and skip the call, which would otherwise wait in vain
            // for a change.
            ASSERT_NO_FATAL_FAILURE(PickWithKeys(intents, 1 - intents->GetSelection()));
        }
        ASSERT_EQ(3, analyzer.GetIntent());
        if (outputs->GetSelection() != c.output) {
            ASSERT_NO_FATAL_FAILURE(PickWithKeys(outputs, c.output - outputs->GetSelection()));
        }
        ASSERT_EQ(c.output, outputs->GetSelection());
        // Off the canvas first, so the readout below is the new one.
        MovePointer(s.page, s.page->ScreenToClient(canvas->ClientToScreen(wxPoint(-6, 200))));
        ASSERT_TRUE(AwaitWork([&] { return s.Readouts() == std::vector<std::string>(8); }));
        MovePointer(canvas, wxPoint(5 * 40 + 2, 5 * 30 + 2));
        // The result is left unchecked on purpose: the comparison after it prints both sets of
        // lines, which says more than a failed wait.
        AwaitWork([&] { return s.Readouts() == c.lines; });
        EXPECT_EQ(c.lines, s.Readouts()) << c.screenshot;
        quarel::test::SaveWindowPng(s.page, c.screenshot);
    }
}

TEST(ImageInspector, WarningColourComesFromTheColourDialog)
{
    InspectorSession s("inspector-warning");
    const fs::path image = s.root / "photo.tif";
    ASSERT_TRUE(WriteRgb(image, 200, 160));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {image.string(), Icc("ghostscript/default_cmyk.icc").string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    // The colour value has red in its lowest byte, so 255 is pure red, while the bitmap's bytes
    // run blue, green, red and show the same colour as {0, 0, 255}.
    EXPECT_EQ(255u, analyzer.m_warningColor);
    s.ClickMode("IDC_MODE_GAMUT_WARNING");
    // The top left pixel (0, 0, 128) is beyond the printer's gamut; the
    // bitmap the canvas draws holds it in its last row, as B, G, R (the
    // colour passes through 8-bit Lab on its way there).
    auto topLeftIs = [&](std::vector<int> bgr) {
        // An empty result, when there is no bitmap, differs in size and counts as no match. The
        // tolerance of 16 a channel absorbs the loss from the way through 8-bit Lab but still
        // tells red from green.
        const std::vector<int> drawn = DrawnTopLeft(analyzer);
        if (drawn.size() != bgr.size())
            return false;
        for (std::size_t i = 0; i < bgr.size(); ++i)
            if (std::abs(drawn[i] - bgr[i]) > 16)
                return false;
        return true;
    };
    EXPECT_TRUE(topLeftIs({0, 0, 255}));
    int runs = 0;
    // Starts at 1, a value the hook is not expected to deliver, so that the 0 checked below can
    // only have come from the dialog's data.
    COLORREF offered = 1;
    // The hook runs in place of the modal dialog, which would otherwise block the test. It notes
    // the colour offered, answers green and reports IDOK. It captures local variables by
    // reference, so the earlier hook has to be put back before they go out of scope.
    CColorButton::DialogHook previous = CColorButton::SetDialogHook([&](wxColourData& data) {
        ++runs;
        offered = CColorButton::FromColour(data.GetColour());
        data.SetColour(*wxGREEN);
        return int(IDOK);
    });
    auto* button = dynamic_cast<CColorButton*>(s.page->FindWindow("IDC_WARNING_COLOR"));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(255u, button->m_color);
    ASSERT_TRUE(quarel::test::PointerClick(button));
    CColorButton::SetDialogHook(previous);
    ASSERT_TRUE(AwaitWork([&] { return runs == 1; }));
    // The dialog starts from black, although the button itself holds red at that moment.
    EXPECT_EQ(0u, offered);
    EXPECT_EQ(0x00FF00u, analyzer.m_warningColor);
    EXPECT_EQ(0x00FF00u, button->m_color);
    // The bitmap already holds the new colour here, with no mode change or other action in
    // between: accepting the colour renders the image again.
    EXPECT_TRUE(topLeftIs({0, 255, 0}));
    quarel::test::SaveWindowPng(s.page, "image_inspector_green_warning");
}

TEST(ImageInspector, AnImageFileThatWentBadKeepsThePreviousImage)
{
    InspectorSession s("inspector-bad-file");
    const fs::path good = s.root / "good.tif", spoilt = s.root / "spoilt.tif";
    ASSERT_TRUE(WriteRgb(good, 300, 200));
    ASSERT_TRUE(WriteRgb(spoilt, 120, 90));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {good.string(), spoilt.string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    ASSERT_EQ(300, analyzer.GetWidth());
    // Cut short within its pixels, then right after its header.
    const std::string bytes = quarel::test::ReadWholeFile(spoilt);
    for (std::size_t keep : {std::size_t(200), std::size_t(8)}) {
        // The stream is a temporary and closes at the end of the statement, so the shortened file
        // is on disk before the viewer is asked to open it.
        std::ofstream(spoilt, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(keep));
        auto* images = s.Control<wxChoice>("IDC_IMAGE_LIST");
        // There are two entries, so the step goes to the other one, whichever is selected at the
        // time.
        ASSERT_NO_FATAL_FAILURE(PickWithKeys(images, images->GetSelection() == 0 ? 1 : -1));
        PumpEvents(std::chrono::milliseconds(200));
        EXPECT_TRUE(analyzer.HasImage());
        EXPECT_EQ(300, analyzer.GetWidth());
        ASSERT_NO_FATAL_FAILURE(PickWithKeys(images, images->GetSelection() == 0 ? 1 : -1));
    }
}

TEST(ImageInspector, TextsInTraditionalChinese)
{
    // Starts the viewer itself, since InspectorSession passes no locale to FreshFolders. No canvas
    // of a given size is needed either, as only texts are compared.
    const fs::path root = FreshFolders("inspector-chinese", "zh_TW.UTF-8");
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    ASSERT_NO_FATAL_FAILURE(ClickTab(host->GetSheet(), CTessmarView::ImagePage));
    CPageImageInspector* page = host->GetImagePage();
    const struct
    {
        const char* name;
        const char* text;
    } labels[] = {
        {"IDC_DISPLAY_MODE_GROUP", "顯示模式:"}, {"IDC_MODE_IMAGE_PROFILE", "影像設定檔"},
        {"IDC_MODE_SOFT_PROOF", "軟校樣"},       {"IDC_MODE_GAMUT_WARNING", "色域警告"},
        {"IDC_MODE_DELTA_E", "DeltaE"},          {"IDC_IMAGE_GROUP", "影像:"},
        {"IDC_OUTPUT_GROUP", "輸出設定檔:"},     {"IDC_INTENT_GROUP", "色彩空間轉換模式:"},
        {"IDC_ZOOM_OUT", "縮小"},                {"IDC_ZOOM_IN", "放大"},
        {"IDC_COLOR_INFO_LABEL", "色彩資訊:"},
    };
    for (const auto& l : labels)
        EXPECT_EQ(l.text, LabelOf(page->FindWindow(l.name))) << l.name;
    auto* intents = XRCCTRL(*page, "IDC_INTENT", wxChoice);
    ASSERT_EQ(3u, intents->GetCount());
    EXPECT_EQ("感知值", std::string(intents->GetString(0).utf8_str()));
    EXPECT_EQ("色彩表", std::string(intents->GetString(1).utf8_str()));
    EXPECT_EQ("飽和度", std::string(intents->GetString(2).utf8_str()));
    EXPECT_EQ("影像檢查程式", std::string(host->GetSheet()->GetPageText(CTessmarView::ImagePage).utf8_str()));
    quarel::test::SaveWindowPng(page, "image_inspector_chinese");
}

// The profile an image is seen through changes in the information pane or
// with the default profiles: the page shows the new one's name and renders
// the image through it.
TEST(ImageInspector, ImageProfileChangesAreShownAndRendered)
{
    InspectorSession s("inspector-image-profile");
    const fs::path image = s.root / "photo.tif";
    ASSERT_TRUE(WriteRgb(image, 200, 160));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {image.string()}));
    CImageAnalizer& analyzer = s.page->GetAnalyzer();
    ASSERT_TRUE(AwaitWork([&] { return analyzer.HasImage(); }));
    auto* item = dynamic_cast<CDisplayImage*>(s.viewer.List()->GetRowItem(0));
    ASSERT_NE(nullptr, item);
    auto* description = s.Control<wxStaticText>("IDC_IMAGE_PROFILE_DESC");
    // Looks at one pixel of the rendered bitmap. Its value, (0, 0, 128) in the file, is a
    // saturated blue that comes out differently through sRGB and Adobe RGB, so it shows which
    // profile was used.
    auto topLeft = [&] { return DrawnTopLeft(analyzer); };
    const std::string srgbName = LabelOf(description);
    const std::vector<int> throughSrgb = topLeft();
    EXPECT_EQ(item->GetChosenProfileDescription(), srgbName);

    const std::string adobe = Icc("compatibleWithAdobeRGB1998.icc").string();
    item->SetProfileSource(ChosenProfile);
    item->SetChosenProfilePath(adobe);
    // The item is changed first and the page told afterwards. The expectations follow without a
    // wait, so label and bitmap must both be up to date when this call returns.
    s.viewer.Frame()->GetInspectorHost()->ImageProfileChanged(item);
    EXPECT_NE(srgbName, LabelOf(description));
    EXPECT_EQ(item->GetChosenProfileDescription(), LabelOf(description));
    EXPECT_NE(throughSrgb, topLeft());

    // Back on its default profile, which now is Adobe RGB too.
    item->SetProfileSource(DefaultProfile);
    item->SetChosenProfilePath(item->GetProfilePath());
    s.viewer.Frame()->GetInspectorHost()->ImageProfileChanged(item);
    EXPECT_EQ(srgbName, LabelOf(description));
    EXPECT_EQ(throughSrgb, topLeft());
    CViewerEngine* engine = GetViewerEngine();
    ASSERT_NE(nullptr, engine);
    // Only the RGB default is replaced; the other two are passed back as they are. The item is on
    // its default profile at this point, so it has to pick up the new path by itself, which the
    // next expectations check.
    engine->SetDefaultProfiles(adobe, engine->GetDefaultCMYKProfile(), engine->GetDefaultLabProfile());
    s.viewer.Frame()->GetInspectorHost()->DefaultProfilesChanged();
    EXPECT_EQ(adobe, item->GetChosenProfilePath());
    EXPECT_EQ(item->GetChosenProfileDescription(), LabelOf(description));
    EXPECT_NE(srgbName, LabelOf(description));
    EXPECT_NE(throughSrgb, topLeft());
}

namespace {

// A picture with detail at every pixel, so an averaging or a placement one
// pixel off changes what the canvas shows.
bool WriteBusyRgb(const fs::path& path, std::uint32_t width, std::uint32_t height)
{
    // The sums wrap at 256: at x = 40, y = 0 red is 280 - 256 = 24. Neighbours in a row differ by
    // 7 in red and neighbours in a column by 3 in green. The recorded digests rest on this
    // formula, so changing it makes them all useless.
    return WritePixels(path, width, height, 3, PHOTOMETRIC_RGB, [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 7 + y);
        p[1] = std::uint8_t(y * 3);
        p[2] = std::uint8_t((x ^ y) & 0xFF);
    });
}

// FNV-1a of the canvas's pixels as the X server shows them (saved as a
// PNG to look at too).
std::uint64_t CanvasDigest(wxWindow* canvas, const std::string& stem)
{
    // Returns 0 when the window cannot be saved or read. None of the recorded digests is 0, so
    // such a failure shows up as a mismatch there.
    if (quarel::test::SaveWindowPng(canvas, stem).empty())
        return 0;
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(canvas->GetHandle()));
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(window, 0, 0, canvas->GetClientSize().x, canvas->GetClientSize().y);
    if (!shown)
        return 0;
    // Rows are found through the stride, which may be longer than width x channels, and padding
    // never enters the digest. Only the first three channels are mixed in, so an alpha channel has
    // no influence.
    const int channels = gdk_pixbuf_get_n_channels(shown), stride = gdk_pixbuf_get_rowstride(shown);
    const guchar* pixels = gdk_pixbuf_get_pixels(shown);
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < gdk_pixbuf_get_height(shown); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(shown); ++x)
            for (int k = 0; k < 3; ++k)
                h = (h ^ pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x * channels + k)]) * 1099511628211ull;
    // The pixel buffer belongs to this function and is released only after the last byte has been
    // read, since the pixels pointer looks into it.
    g_object_unref(shown);
    return h;
}

} // namespace

// The digests were taken from the canvas as it was drawn before it kept its
// picture between paints: the same views must show the same pixels.
TEST(ImageInspector, CanvasShowsTheSamePixelsInEveryView)
{
    InspectorSession s("inspector-pixels");
    const fs::path image = s.root / "busy.tif";
    ASSERT_TRUE(WriteBusyRgb(image, 1500, 1000));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {image.string()}));
    CPageImageInspector* page = s.page;
    ASSERT_TRUE(AwaitWork([&] { return page->GetAnalyzer().HasImage(); }));
    wxWindow* canvas = page->GetCanvas();
    auto* hBar = s.Control<wxScrollBar>("IDC_CANVAS_HSCROLL");
    struct View
    {
        const char* stem;
        std::function<void()> reach;
        std::uint64_t digest;
    };
    // The views are reached one after another, each from the state the one before left, so their
    // order is part of the test. The first is the fit at 500 / 1500; a step in makes 0.4167, or
    // 625 x 416, which is larger than the canvas in both directions.
    const View views[] = {
        {"canvas_fitted", [] {}, 0x22a9d9f87d7a144bull},
        {"canvas_reduced_scrolled", [&] { s.ClickControl("IDC_ZOOM_IN"); }, 0x4040042fbbb536d0ull},
        {"canvas_reduced_inside_white",
         [&] {
             // 0.13 / 1.25 = 0.104, so the image shrinks to 156 x 104 and the canvas shows its
             // surroundings on every side that is left over.
             page->GetAnalyzer().m_zoom = 0.13;
             s.ClickControl("IDC_ZOOM_OUT");
         },
         0x86ae3b08fadd303full},
        {"canvas_enlarged",
         [&] {
             // 2.0 x 1.25 = 2.5: image pixels are now drawn larger than screen pixels, which takes
             // the place of the averaging in the reduced views.
             page->GetAnalyzer().m_zoom = 2.0;
             s.ClickControl("IDC_ZOOM_IN");
         },
         0x2f103a42e8d44cdbull},
        {"canvas_enlarged_scrolled",
         [&] {
             ASSERT_TRUE(quarel::test::PointerClick(hBar, wxPoint(hBar->GetSize().x - 3, hBar->GetSize().y / 2)));
             PumpEvents(std::chrono::milliseconds(200));
         },
         0xc622b4c1e3fb0793ull},
    };
    for (const View& view : views) {
        // A failed assertion inside a step only leaves that lambda. The wrapper ends the test, as
        // the later views would start from the wrong state.
        ASSERT_NO_FATAL_FAILURE(view.reach());
        const std::uint64_t digest = CanvasDigest(canvas, view.stem);
        EXPECT_EQ(view.digest, digest) << view.stem;
    }
}

// A window that covered the canvas and went away, or a repaint asked for
// nothing new, draws the kept picture again; a new rendering, a zoom step or
// a scroll makes it anew.
TEST(ImageInspector, CanvasKeepsItsPictureUntilWhatItShowsChanges)
{
    InspectorSession s("inspector-picture");
    const fs::path image = s.root / "busy.tif";
    ASSERT_TRUE(WriteBusyRgb(image, 1500, 1000));
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(AddToList(s.viewer, {image.string()}));
    CPageImageInspector* page = s.page;
    ASSERT_TRUE(AwaitWork([&] { return page->GetAnalyzer().HasImage(); }));
    wxWindow* canvas = page->GetCanvas();
    // The picture is captured before the counter is read, so the number already includes the build
    // for the fitted view and later builds are counted from there.
    const std::uint64_t fitted = CanvasDigest(canvas, "canvas_before_cover");
    const int builds = page->GetCanvasPictureBuilds();

    // The cover lies wholly inside the canvas, over columns 40 to 239 and rows 30 to 179. When it
    // goes, that area has to be painted again, and the digest shows whether the old content came
    // back.
    auto* cover = new wxFrame(nullptr, wxID_ANY, "Cover", canvas->GetScreenPosition() + wxPoint(40, 30),
                              wxSize(200, 150), wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE);
    cover->SetBackgroundColour(*wxBLACK);
    cover->Show();
    PumpEvents(std::chrono::milliseconds(200));
    cover->Destroy();
    PumpEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(fitted, CanvasDigest(canvas, "canvas_after_cover"));
    const wxRect corner(0, 0, 10, 10);
    // Asks for a small corner only and has it painted at once. Neither this nor the uncovering may
    // raise the build counter.
    canvas->Refresh(false, &corner);
    canvas->Update();
    EXPECT_EQ(builds, page->GetCanvasPictureBuilds());

    // Through another profile: a new rendering, a new picture.
    auto* item = dynamic_cast<CDisplayImage*>(s.viewer.List()->GetRowItem(0));
    ASSERT_NE(nullptr, item);
    item->SetProfileSource(ChosenProfile);
    item->SetChosenProfilePath(Icc("compatibleWithAdobeRGB1998.icc").string());
    s.viewer.Frame()->GetInspectorHost()->ImageProfileChanged(item);
    const std::uint64_t adobe = CanvasDigest(canvas, "canvas_other_profile");
    EXPECT_NE(fitted, adobe);
    EXPECT_EQ(builds + 1, page->GetCanvasPictureBuilds());

    s.ClickControl("IDC_ZOOM_IN");
    const std::uint64_t zoomed = CanvasDigest(canvas, "canvas_zoomed_in");
    EXPECT_NE(adobe, zoomed);
    // Capturing the canvas in between must not add to the counter either: the profile change and
    // the zoom step account for one build each.
    EXPECT_EQ(builds + 2, page->GetCanvasPictureBuilds());

    auto* hBar = s.Control<wxScrollBar>("IDC_CANVAS_HSCROLL");
    ASSERT_TRUE(quarel::test::PointerClick(hBar, wxPoint(hBar->GetSize().x - 3, hBar->GetSize().y / 2)));
    // The counter serves as the signal that the scroll has been drawn. It is checked again after
    // the capture, so a second build for the same scroll would be noticed.
    ASSERT_TRUE(AwaitWork([&] { return page->GetCanvasPictureBuilds() == builds + 3; }));
    EXPECT_NE(zoomed, CanvasDigest(canvas, "canvas_zoomed_scrolled"));
    EXPECT_EQ(builds + 3, page->GetCanvasPictureBuilds());
}
