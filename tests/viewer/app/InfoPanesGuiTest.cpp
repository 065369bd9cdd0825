// The viewer's information pane, its colour button and the inspector host's
// information page, driven with the pointer and the keyboard; lcms2 reads
// the same profile headers as the oracle.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "controls/TComboBox.h"
#include "tests/support/TestPaths.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/InfoView.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/PageInfoInspector.h"
#include "viewer/app/ReverseSliderCtrl.h"
#include "viewer/app/SubHeaderDlg.h"
#include "viewer/model/DisplayImage.h"

#include <lcms2.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colourdata.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/xrc/xmlres.h>

#include <cstring>
#include <fstream>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// gtest then compares and prints plain UTF-8 bytes, so expected texts, Chinese ones included, can
// stand in the tests as ordinary string literals.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Goes the user's way, through the Add tool, and returns once the file chooser has run. The ASSERT
// macros leave only this helper: after a failure the calling test goes on, so callers check the
// row count or the selection themselves where they depend on it.
void AddFiles(ScopedViewer& viewer, const std::vector<std::string>& paths)
{
    // Must be in place before the click, since the click is what opens the chooser, and must
    // outlive the wait, which reads its run count.
    ChooserAnswers chooser(paths);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    quarel::test::PumpEvents(100ms);
}

// A frame large enough for the whole information pane to show.
void MakeRoomy(ScopedViewer& viewer)
{
    // The events are pumped between the resize and the sash moves because a sash position is
    // applied against the splitter's current size; the splitters need their new size first.
    viewer.Frame()->SetSize(1200, 900);
    quarel::test::PumpEvents(100ms);
    viewer.Frame()->GetOuterSplitter()->SetSashPosition(360);
    viewer.Frame()->GetInnerSplitter()->SetSashPosition(600);
    quarel::test::PumpEvents(200ms);
}

// Clicks 100 pixels in from the row's left edge, at half its height, and waits until the list
// reports that row's item as selected. For a row already selected the wait ends at once; the last
// pump still lets the pane and the pages react to the click.
void ClickRow(CObjectListView* list, long row)
{
    wxRect r;
    ASSERT_TRUE(list->GetItemRect(row, r));
    ASSERT_TRUE(quarel::test::PointerClick(list, wxPoint(r.x + 100, r.y + r.height / 2)));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetSelectedItem() == list->GetRowItem(std::size_t(row)); }));
    quarel::test::PumpEvents(100ms);
}

// The pane scrolls, so a control may lie below its visible part. The view goes back to the top
// first, which makes GetPosition() count from the top of the contents, and is scrolled down only
// when the control's bottom edge is below the pane's. Scroll() takes scroll units, here reckoned
// as 8 pixels each: a control at y = 400 and 24 high gives 424 / 8 = 53.
void ClickControl(CInfoView* pane, int id)
{
    wxWindow* control = pane->GetControl(id);
    ASSERT_NE(nullptr, control) << id;
    pane->Scroll(0, 0);
    if (control->GetScreenRect().GetBottom() > pane->GetScreenRect().GetBottom())
        pane->Scroll(0, (control->GetPosition().y + control->GetSize().y) / 8);
    quarel::test::PumpEvents(50ms);
    // Six pixels from the left edge hits the mark of a check box or radio button whatever the
    // length of its caption, which differs between languages.
    ASSERT_TRUE(quarel::test::PointerClick(control, wxPoint(6, control->GetSize().GetHeight() / 2))) << id;
    quarel::test::PumpEvents(100ms);
}

// The ids are tested in ascending order and returned in that order, so an expected vector must be
// ascending too or the comparison fails. Each id listed here has to exist in the pane, as the
// result of GetControl() is used directly.
std::vector<int> EnabledControls(CInfoView* pane)
{
    std::vector<int> on;
    for (int id : {1059, 1060, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1069, 1070, 1079, 1080, 1081, 1082, 1083})
        if (pane->GetControl(id)->IsEnabled())
            on.push_back(id);
    return on;
}

wxString Label(wxWindow* root, int id)
{
    wxWindow* w = wxWindow::FindWindowByName(wxString::Format("IDC_%d", id), root);
    return w ? w->GetLabel() : wxString("<none>");
}

// IsShown() tells the field's own state and not that of its parents, so a field can count as shown
// inside a hidden panel; the tests check the panel separately. A missing field counts as not
// shown.
bool IsFieldShown(wxWindow* root, int id)
{
    wxWindow* w = wxWindow::FindWindowByName(wxString::Format("IDC_%d", id), root);
    return w && w->IsShown();
}

// A profile made by lcms2 with header fields a test can tell apart, made
// on 3 March 2004 at 14:05:09.
fs::path MakeHeaderProfile(const fs::path& folder, double version)
{
    // The built-in sRGB profile supplies a complete set of tags, so only the header fields under
    // test have to be set.
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(h, version);
    cmsSetHeaderManufacturer(h, 0x4E4F5256); // 'NORV'
    cmsSetHeaderModel(h, 1234);
    // The two 32-bit halves differ so that a swap shows: the page must print the high half first,
    // as 0x00000001, 0x00000002.
    cmsSetHeaderAttributes(h, 0x0000000100000002ull);
    cmsSetHeaderRenderingIntent(h, 1);
    // One file name per major version lets both profiles lie in the same folder and be in the list
    // together.
    const fs::path path = folder / (version < 3 ? "made-v2.icc" : "made-v4.icc");
    SaveProfileMadeIn2004(h, path);
    return path;
}

// ICC header numbers are stored with the highest byte first: 02 10 00 00 reads as 0x02100000. Each
// char goes through uint8_t because char may be signed, and a byte such as 0xF0 would otherwise
// spread its sign bits over the bytes above it. The string must hold at least at + 4 bytes.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

// Takes the four characters from the highest byte down, so 0x52474220 becomes 'RGB '. The trailing
// space belongs to the signature and is kept.
std::string Quoted(std::uint32_t sig)
{
    std::string s = "'";
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char(sig >> shift & 0xFF);
    return s + "'";
}

// The buffer starts zeroed, so a text lcms2 can't supply comes back as an empty string and not as
// stray memory.
std::string Info(cmsHPROFILE h, cmsInfoType what)
{
    char text[512] = {};
    cmsGetProfileInfoASCII(h, what, "en", "US", text, sizeof text);
    return text;
}

// An 8-bit RGB TIFF of 4 x 3 pixels, with the profile's bytes embedded when
// one is given.
bool WriteRgbTiff(const fs::path& path, const fs::path& profile = {})
{
    // Without a profile an empty string is passed on in place of the profile bytes; the image then
    // counts as having no embedded profile.
    return WriteTiff(path, 3, PHOTOMETRIC_RGB, 4, profile.empty() ? std::string() : quarel::test::ReadWholeFile(profile));
}

// Colour dialogs answered with OK and a colour.
class ColourAnswers
{
public:
    // Puts a hook in place of the colour dialog for the lifetime of this object. The hook captures
    // this, so the object has to stay where it was built until the destructor has put the previous
    // hook back.
    explicit ColourAnswers(COLORREF answer)
    {
        m_previous = CColorButton::SetDialogHook([this, answer](wxColourData& data) {
            // The colour the dialog would have opened with is noted before the answer overwrites
            // it in the same data. The length of the list also tells how often a dialog was asked
            // for.
            initial.push_back(CColorButton::FromColour(data.GetColour()));
            data.SetColour(CColorButton::ToColour(answer));
            return IDOK;
        });
    }
    ~ColourAnswers() { CColorButton::SetDialogHook(m_previous); }
    std::vector<COLORREF> initial;

private:
    CColorButton::DialogHook m_previous;
};

// Owns the image loaded from a screenshot file. The pointer stays null when the file can't be
// loaded, so tests assert it before they ask for sizes or pixels.
struct Pixels
{
    GdkPixbuf* pix = nullptr;
    explicit Pixels(const fs::path& png) : pix(gdk_pixbuf_new_from_file(png.c_str(), nullptr)) {}
    ~Pixels()
    {
        if (pix)
            g_object_unref(pix);
    }
    int Width() const { return gdk_pixbuf_get_width(pix); }
    int Height() const { return gdk_pixbuf_get_height(pix); }
    // Rows are stepped by the row stride, since they may be padded beyond width times channels.
    // The result has red in the lowest byte, as COLORREF does: red E0, green 60, blue 30 gives
    // 0x3060E0. The coordinates aren't checked and must lie inside the image.
    COLORREF At(int x, int y) const
    {
        const guchar* p = gdk_pixbuf_get_pixels(pix) + y * gdk_pixbuf_get_rowstride(pix) +
                          x * gdk_pixbuf_get_n_channels(pix);
        return COLORREF(p[0]) | COLORREF(p[1]) << 8 | COLORREF(p[2]) << 16;
    }
};

} // namespace

TEST(InfoPage, HeaderFieldsOfVersion2And4ProfilesAsLcmsReadsThem)
{
    const fs::path root = FreshFolders("info-header");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    // The page has to be opened before its panels are looked at: inspector pages get their windows
    // when they are needed, which the next check confirms.
    ClickTab(host->GetSheet(), CTessmarView::InfoPage);
    CPageInfoInspector* page = host->GetInfoPage();
    ASSERT_TRUE(page->HasPageWindow());
    for (double version : {2.1, 4.3}) {
        const fs::path path = MakeHeaderProfile(root, version);
        AddFiles(viewer, {path.string()});
        // A file just added becomes the selected item, so the page shows it without a click on its
        // row.
        ASSERT_EQ(path.string(), viewer.List()->GetSelectedItem()->GetPath());
        CSubHeaderDlg* dlg = page->GetHeaderDlg();
        ASSERT_TRUE(dlg->IsShown());
        EXPECT_FALSE(page->GetImageDlg()->IsShown());
        const std::string bytes = quarel::test::ReadWholeFile(path);
        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(nullptr, h);
        struct tm made{};
        ASSERT_TRUE(cmsGetHeaderCreationDateTime(h, &made));
        // tm_year counts from 1900, so 104 is 2004. The check makes sure the file carries the
        // fixed date before the page's text for it is compared.
        EXPECT_EQ(104, made.tm_year);
        // The major version fills the first byte and the minor one the upper half of the second:
        // 2.1 becomes 0x02100000 and 4.3 becomes 0x04300000.
        const std::string version16 = version < 3 ? "0x02100000" : "0x04300000";
        EXPECT_EQ(cmsGetEncodedICCversion(h), BigEndian(bytes, 8));
        // Most expected texts come from lcms2 reading the same file, or from the raw header bytes
        // at offsets 4 and 40. Where the way of writing a value is itself under test, the text is
        // spelled out: the date, the attributes as two hex words, and the D50 illuminant with four
        // decimals. The manufacturer is shown as a quoted signature but the model as a decimal
        // number.
        const struct
        {
            int id;
            std::string expected;
        } fields[] = {
            {1002, path.filename().string()},
            {1003, Info(h, cmsInfoDescription)},
            {1004, std::to_string(fs::file_size(path))},
            {1006, Quoted(BigEndian(bytes, 4))},
            {1005, version16},
            {1007, Quoted(cmsGetDeviceClass(h))},
            {1011, Quoted(cmsGetColorSpace(h))},
            {1012, Quoted(cmsGetPCS(h))},
            {1013, "Wed Mar  3 14:05:09 2004"},
            {1009, "'acsp'"},
            {1008, Quoted(BigEndian(bytes, 40))},
            {1010, "0x00000000"},
            {1016, Quoted(cmsGetHeaderManufacturer(h))},
            {1015, std::to_string(cmsGetHeaderModel(h))},
            {1014, "0x00000001, 0x00000002"},
            {1017, std::to_string(cmsGetHeaderRenderingIntent(h))},
            {1018, "X = 0.9642, Y = 1.0000, Z = 0.8249"},
            {1019, Info(h, cmsInfoCopyright)},
        };
        for (const auto& f : fields) {
            EXPECT_EQ(f.expected, Utf8(Label(dlg, f.id))) << f.id << " v" << version;
            EXPECT_TRUE(IsFieldShown(dlg, f.id)) << f.id;
        }
        // A literal besides the lcms2 comparison above, so that a wrong reading shared by both
        // sides would still show.
        EXPECT_EQ("'mntr'", Utf8(Label(dlg, 1007)));
        EXPECT_EQ("Creation Date:", Utf8(Label(dlg, 1094)));
        EXPECT_EQ("版權:", Utf8(Label(dlg, 1103)));
        cmsCloseProfile(h);
        EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), version < 3 ? "viewer-info-header-v2"
                                                                              : "viewer-info-header-v4")
                         .empty());
    }
}

// Plain comes first in the list and tagged second; the case table and the clicks below rely on
// that order. Both images use the same panel, and only the profile part of it comes and goes.
TEST(InfoPage, ImagesWithAndWithoutEmbeddedProfileAndNoSelection)
{
    const fs::path root = FreshFolders("info-image");
    const fs::path plain = root / "plain.tif", tagged = root / "tagged.tif";
    ASSERT_TRUE(WriteRgbTiff(plain));
    ASSERT_TRUE(WriteRgbTiff(tagged, Icc("sRGB.icc")));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    CPageInfoInspector* page = host->GetInfoPage();
    // Opened with nothing selected: neither panel.
    ClickTab(host->GetSheet(), CTessmarView::InfoPage);
    EXPECT_FALSE(page->GetHeaderDlg()->IsShown());
    EXPECT_FALSE(page->GetImageDlg()->IsShown());
    AddFiles(viewer, {plain.string(), tagged.string()});
    CObjectListView* list = viewer.List();
    ASSERT_EQ(2u, list->GetRowCount());
    CSubImageDlg* dlg = page->GetImageDlg();
    // The file that was embedded, opened from its own path, gives the description to compare with
    // the copy the viewer took out of the image.
    cmsHPROFILE srgb = cmsOpenProfileFromFile(Icc("sRGB.icc").c_str(), "r");
    ASSERT_NE(nullptr, srgb);
    const struct
    {
        long row;
        fs::path path;
        bool embedded;
    } cases[] = {{0, plain, false}, {1, tagged, true}};
    for (const auto& c : cases) {
        ClickRow(list, c.row);
        ASSERT_TRUE(dlg->IsShown()) << c.row;
        EXPECT_FALSE(page->GetHeaderDlg()->IsShown());
        EXPECT_EQ(c.path.filename().string(), Utf8(Label(dlg, 1020)));
        EXPECT_EQ(std::to_string(fs::file_size(c.path)), Utf8(Label(dlg, 1022)));
        EXPECT_EQ("4 x 3", Utf8(Label(dlg, 1021)));
        EXPECT_EQ("'RGB '", Utf8(Label(dlg, 1023)));
        // 1085 and the profile fields 1002 to 1019 follow the embedded profile together. The plain
        // image comes first, so they are checked hidden and then shown on the same panel.
        EXPECT_EQ(c.embedded, IsFieldShown(dlg, 1085));
        for (int id = 1002; id <= 1019; ++id)
            EXPECT_EQ(c.embedded, IsFieldShown(dlg, id)) << id;
        if (c.embedded) {
            // The profile as the viewer keeps it: out of the TIFF, named
            // as embedded.
            auto* item = dynamic_cast<CDisplayImage*>(list->GetRowItem(std::size_t(c.row)));
            ASSERT_NE(nullptr, item);
            const fs::path kept = item->GetEmbeddedPath();
            cmsHPROFILE h = cmsOpenProfileFromFile(kept.c_str(), "r");
            ASSERT_NE(nullptr, h);
            EXPECT_EQ("(Embedded) " + Info(srgb, cmsInfoDescription), Info(h, cmsInfoDescription));
            // An embedded profile has no file name of its own to show, so 1002 repeats the
            // description that 1003 shows; for a profile file 1002 holds the file name.
            EXPECT_EQ(Info(h, cmsInfoDescription), Utf8(Label(dlg, 1002)));
            EXPECT_EQ(Info(h, cmsInfoDescription), Utf8(Label(dlg, 1003)));
            EXPECT_EQ(Info(h, cmsInfoCopyright), Utf8(Label(dlg, 1019)));
            EXPECT_EQ(Quoted(cmsGetDeviceClass(h)), Utf8(Label(dlg, 1007)));
            // The size shown is the one the profile states in the first four bytes of its header,
            // not the size of a file on disk.
            EXPECT_EQ(std::to_string(BigEndian(quarel::test::ReadWholeFile(kept), 0)), Utf8(Label(dlg, 1004)));
            cmsCloseProfile(h);
        }
        EXPECT_FALSE(
            quarel::test::SaveWindowPng(viewer.Frame(), c.embedded ? "viewer-info-embedded" : "viewer-info-plain")
                .empty());
    }
    cmsCloseProfile(srgb);
    // Both rows removed: nothing selected, both panels hidden.
    for (std::size_t rows : {1u, 0u}) {
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == rows; }));
    }
    quarel::test::PumpEvents(100ms);
    EXPECT_FALSE(page->GetHeaderDlg()->IsShown());
    EXPECT_FALSE(dlg->IsShown());
}

TEST(InfoPage, FirstImageAddedBeforeTheImagePageWasShownIsInItsList)
{
    const fs::path root = FreshFolders("info-ensure");
    const fs::path image = root / "first.tif";
    ASSERT_TRUE(WriteRgbTiff(image));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    CPageImageInspector* imagePage = host->GetImagePage();
    // Guards the premise of the test: had the page's window been there already, the check after
    // the add would prove nothing.
    EXPECT_FALSE(imagePage->HasPageWindow());
    AddFiles(viewer, {image.string()});
    // Built for the add without becoming the active page.
    EXPECT_TRUE(imagePage->HasPageWindow());
    auto* images = XRCCTRL(*imagePage, "IDC_IMAGE_LIST", wxChoice);
    ASSERT_NE(nullptr, images);
    ASSERT_EQ(1u, images->GetCount());
    // The choice carries the item itself as client data, so the entry must point to the same
    // object as the list's row, not merely show the same name.
    EXPECT_EQ(viewer.List()->GetRowItem(0), images->GetClientData(0));
    EXPECT_EQ(CTessmarView::GamutPage, host->GetActivePageIndex());
    ClickTab(host->GetSheet(), CTessmarView::ImagePage);
    EXPECT_EQ(CTessmarView::ImagePage, host->GetActivePageIndex());
    EXPECT_EQ(0, images->GetSelection());
    EXPECT_TRUE(imagePage->GetAnalyzer().HasImage());
    // Shown, the page makes the information pane re-read: an image's own
    // profile choices only, none offered to it.
    EXPECT_EQ((std::vector<int>{1066, 1079}), EnabledControls(viewer.Frame()->GetInfoPane()));
}

TEST(InfoPage, ReverseSliderReadsItsMaximumMinusThePosition)
{
    FreshFolders("reverse-slider");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "reverse");
    auto* slider = new CReverseSliderCtrl(frame, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxSize(40, 200),
                                          wxSL_VERTICAL);
    // With a page step of 10, three page-downs from the top reach 30, which the wait below looks
    // for.
    slider->SetPageSize(10);
    frame->Show();
    ASSERT_TRUE(quarel::test::WaitFor([&] { return slider->IsShownOnScreen(); }));
    quarel::test::PumpEvents(100ms);
    slider->SetFocus();
    quarel::test::PumpEvents(50ms);
    wxUIActionSimulator keys;
    // Home gives a known start of 0 whatever the slider held, so the steps that follow can be
    // counted.
    keys.Char(WXK_HOME);
    for (int i = 0; i < 3; ++i)
        keys.Char(WXK_PAGEDOWN);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return slider->GetValue() == 30; }, 10000ms)) << slider->GetValue();
    // The control turns its scale round: 100 - 30 = 70 when read. SetPos() turns it the same way,
    // so setting 100 puts the underlying slider at 100 - 100 = 0.
    EXPECT_EQ(70, slider->GetPos());
    slider->SetPos(100);
    EXPECT_EQ(0, slider->GetValue());
    // Destroy() only schedules the deletion of a frame; the events pumped after it let the
    // deletion take place before the test ends.
    frame->Destroy();
    quarel::test::PumpEvents(50ms);
}

TEST(InfoPane, ControlsFollowTheItemKindAndTheInspectorPage)
{
    const fs::path root = FreshFolders("pane-controls");
    const fs::path plain = root / "plain.tif";
    ASSERT_TRUE(WriteRgbTiff(plain));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    MakeRoomy(viewer);
    CInfoView* pane = viewer.Frame()->GetInfoPane();
    CObjectListView* list = viewer.List();
    // The image first: no profile of its space is offered to it yet.
    AddFiles(viewer, {plain.string()});
    EXPECT_FALSE(pane->GetControl(1068)->IsEnabled());
    AddFiles(viewer, {Icc("sRGB.icc").string()});
    ASSERT_EQ(2u, list->GetRowCount());
    // The ids enabled for a profile on the gamut page. 1060 is among them but not in the image's
    // set, while the profile choices 1066, 1068 and 1079 are there for the image only.
    const std::vector<int> gamutAndWire = {1059, 1060, 1062, 1063, 1064, 1065, 1080, 1081, 1082, 1083};
    const std::vector<int> imageOnGamut = {1059, 1062, 1063, 1064, 1065, 1066, 1068, 1069, 1079, 1080, 1081, 1082, 1083};
    // Row 0 is the image and row 1 the profile, in the order they were added. The steps change now
    // the page, now the row, so the pane must follow both: a profile has no controls on the image
    // page, while the image keeps its profile choices there and loses them on the information
    // page.
    const struct
    {
        int page;
        long row;
        std::vector<int> enabled;
    } cases[] = {
        {CTessmarView::ImagePage, 1, {}},
        {CTessmarView::GamutPage, 1, gamutAndWire},
        {CTessmarView::GamutPage, 0, imageOnGamut},
        {CTessmarView::ImagePage, 0, {1066, 1068, 1069, 1079}},
        {CTessmarView::InfoPage, 0, {}},
    };
    for (const auto& c : cases) {
        ClickTab(host->GetSheet(), c.page);
        ClickRow(list, c.row);
        // The combo is on only for a chosen profile; the image uses its default.
        std::vector<int> expected;
        // Drops the combo from the table's sets: {1066, 1068, 1069, 1079} is compared as {1066,
        // 1068, 1079}.
        for (int id : c.enabled)
            if (id != 1069)
                expected.push_back(id);
        EXPECT_EQ(expected, EnabledControls(pane)) << c.page << " " << c.row;
        EXPECT_EQ(Utf8(wxString::FromUTF8(list->GetRowItem(std::size_t(c.row))->GetDisplayName())),
                  Utf8(pane->GetControl(1105)->GetLabel()));
        if (c.row == 0 && c.page != CTessmarView::InfoPage) {
            auto* radio = dynamic_cast<wxRadioButton*>(pane->GetControl(1066));
            EXPECT_TRUE(radio->GetValue());
            // The single entry is the sRGB profile added after the image; the choice of profiles
            // is filled although the combo is disabled while the default is in use.
            EXPECT_EQ(1u, pane->GetProfileCombo()->GetCount());
        }
    }
    ClickTab(host->GetSheet(), CTessmarView::GamutPage);
    ClickRow(list, 0);
    EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), "viewer-info-pane-image").empty());
    EXPECT_FALSE(quarel::test::SaveWindowPng(pane, "viewer-info-pane-image-close").empty());
}

TEST(InfoPane, OpacityColourAndColourModeGoIntoTheItem)
{
    FreshFolders("pane-settings");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    MakeRoomy(viewer);
    CInfoView* pane = viewer.Frame()->GetInfoPane();
    AddFiles(viewer, {Icc("sRGB.icc").string()});
    CDisplayItem* item = viewer.List()->GetRowItem(0);
    CTessmarDoc* doc = viewer.Frame()->GetDocument();
    // Opacity 30 by keys on the slider: transparency 70.
    ClickControl(pane, 1065);
    wxUIActionSimulator keys;
    keys.Char(WXK_HOME);
    for (int i = 0; i < 30; ++i)
        keys.Char(WXK_RIGHT);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return item->GetTransparency() == 70; }, 10000ms)) << item->GetTransparency();
    EXPECT_EQ(30, dynamic_cast<wxSlider*>(pane->GetControl(1065))->GetValue());
    // The flags build up over the test: 4 after the slider and still 4 after the wire frame box,
    // then 6, that is 4 with 2 added, after the visible box. The colour changes further down leave
    // them at 6, so moving a step changes the values expected after it.
    EXPECT_EQ(4, doc->m_updateFlags);
    EXPECT_TRUE(doc->IsModified());
    // Wire frame and visible by the pointer.
    ClickControl(pane, 1060);
    // One click has to bring the value to 0, so the test counts on the wire frame and visible
    // boxes both starting switched on.
    EXPECT_EQ(0, item->GetWireFrame());
    EXPECT_EQ(4, doc->m_updateFlags);
    ClickControl(pane, 1059);
    EXPECT_EQ(0, item->GetVisible());
    EXPECT_EQ(6, doc->m_updateFlags);
    // A colour chosen under each colour mode.
    const struct
    {
        int radio;
        COLORREF colour;
        float mode;
    } cases[] = {{1063, 0x204080, 0.0f}, {1064, 0x10C0F0, 100.0f}};
    for (const auto& c : cases) {
        ClickControl(pane, c.radio);
        EXPECT_EQ(c.mode, item->GetColorMode());
        // Built anew in each pass, so its list of initial colours starts empty and the count of 1
        // holds for both modes.
        ColourAnswers answers(c.colour);
        ClickControl(pane, 1062);
        ASSERT_EQ(1u, answers.initial.size());
        // The second pass is the telling one: 0x204080 was chosen under the first mode, yet the
        // dialog opens with 0 again under the other. Each colour mode keeps a display colour of
        // its own.
        EXPECT_EQ(0u, answers.initial[0]);
        EXPECT_EQ(c.colour, item->GetDisplayColor());
        EXPECT_EQ(c.mode, item->GetColorMode());
        EXPECT_EQ(c.colour, pane->GetColorButton()->m_color);
        EXPECT_EQ(6, doc->m_updateFlags);
    }
    EXPECT_FALSE(quarel::test::SaveWindowPng(pane, "viewer-info-pane-profile").empty());
}

TEST(InfoPane, SwatchDrawnInsideTheFrameAndNoneWhenDisabled)
{
    FreshFolders("pane-swatch");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    MakeRoomy(viewer);
    CInfoView* pane = viewer.Frame()->GetInfoPane();
    AddFiles(viewer, {Icc("sRGB.icc").string()});
    const COLORREF colour = 0x3060E0;
    {
        ColourAnswers answers(colour);
        ClickControl(pane, 1062);
    }
    CColorButton* button = pane->GetColorButton();
    // The button's size is given in dialog units, so its size in pixels follows the font; the
    // pixel checks below therefore measure from the edges of the screenshot and not from fixed
    // sizes.
    EXPECT_EQ(button->ConvertDialogToPixels(wxSize(45, 14)), button->GetSize());
    // Clicked, the button has the focus: dots every second pixel 3 pixels in.
    ASSERT_TRUE(quarel::test::WaitFor([&] { return button->HasFocus(); }));
    {
        const fs::path focusedPng = quarel::test::SaveWindowPng(button, "viewer-swatch-focused");
        Pixels shot(focusedPng);
        ASSERT_NE(nullptr, shot.pix);
        const int h = shot.Height();
        // The last dot lies on the lower line: the bottom row is h - 1, and three pixels in from
        // it is h - 4.
        for (const wxPoint& dot : {wxPoint(3, 3), wxPoint(5, 3), wxPoint(3, 5), wxPoint(3, h - 4)})
            EXPECT_EQ(0u, shot.At(dot.x, dot.y)) << dot.x << "," << dot.y;
        for (const wxPoint& gap : {wxPoint(4, 3), wxPoint(3, 4), wxPoint(4, 4)})
            EXPECT_NE(0u, shot.At(gap.x, gap.y)) << gap.x << "," << gap.y;
    }
    // Focus goes elsewhere so that no dots are drawn.
    viewer.List()->SetFocus();
    quarel::test::PumpEvents(100ms);
    const fs::path enabledPng = quarel::test::SaveWindowPng(button, "viewer-swatch");
    ASSERT_FALSE(enabledPng.empty());
    {
        Pixels shot(enabledPng);
        ASSERT_NE(nullptr, shot.pix);
        const int w = shot.Width(), h = shot.Height();
        ASSERT_EQ(button->GetSize(), wxSize(w, h));
        // The swatch's outline is the frame's white; its inside the colour.
        int wrong = 0;
        wxPoint first;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The coloured area runs from x = 6 to w - 7 and from y = 5 to h - 6. In a shot 90
                // wide that is columns 6 to 83.
                const bool inside = x > 5 && x < w - 6 && y > 4 && y < h - 5;
                // Catches both kinds of error, colour missing inside and colour found outside. The
                // counter moves only on a mismatch, and only the first one is kept for the
                // message.
                if (inside != (shot.At(x, y) == colour) && wrong++ == 0)
                    first = wxPoint(x, y);
            }
        EXPECT_EQ(0, wrong) << "first at " << first.x << "," << first.y;
        EXPECT_EQ(0xFFFFFFu, shot.At(5, h / 2));
        EXPECT_EQ(0xFFFFFFu, shot.At(w / 2, 4));
        EXPECT_EQ(0u, shot.At(w - 1, h / 2));
        EXPECT_EQ(0u, shot.At(w / 2, h - 1));
    }
    // Held down: a sunken frame and the swatch one pixel right and down,
    // outlined in black; released off the button, no dialog opens.
    {
        // Hooked although no dialog is expected: one that opened would be recorded and answered
        // here, where a real one would stop the test.
        ColourAnswers answers(0);
        wxUIActionSimulator pointer;
        pointer.MouseMove(button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2)));
        quarel::test::PumpEvents(50ms);
        pointer.MouseDown();
        // Capture shows that the button has taken the press, so the screenshot can't come too
        // early. It also means the button still gets the release that happens outside it.
        ASSERT_TRUE(quarel::test::WaitFor([&] { return button->HasCapture(); }));
        const fs::path pressedPng = quarel::test::SaveWindowPng(button, "viewer-swatch-pressed");
        pointer.MouseMove(button->ClientToScreen(wxPoint(-40, button->GetSize().y / 2)));
        quarel::test::PumpEvents(50ms);
        pointer.MouseUp();
        quarel::test::PumpEvents(100ms);
        EXPECT_TRUE(answers.initial.empty());
        Pixels shot(pressedPng);
        ASSERT_NE(nullptr, shot.pix);
        const int w = shot.Width(), h = shot.Height();
        EXPECT_EQ(0x808080u, shot.At(0, h / 2));
        EXPECT_EQ(0x808080u, shot.At(w / 2, 0));
        EXPECT_EQ(0u, shot.At(1, h / 2));
        EXPECT_EQ(0xFFFFFFu, shot.At(w - 1, h / 2));
        EXPECT_EQ(0u, shot.At(6, h / 2));
        EXPECT_EQ(0u, shot.At(w / 2, 5));
        // Each corner has moved by one: the first coloured pixel from (6, 5) to (7, 6) and the
        // last from (w - 7, h - 6) to (w - 6, h - 5). The black outline lies just outside, at x =
        // 6, y = 5 and x = w - 5.
        EXPECT_EQ(colour, shot.At(7, 6));
        EXPECT_EQ(colour, shot.At(w - 6, h - 5));
        EXPECT_EQ(0u, shot.At(w - 5, h / 2));
    }
    // The image page shown: the pane's controls are off, the swatch gone.
    ClickTab(viewer.Frame()->GetInspectorHost()->GetSheet(), CTessmarView::ImagePage);
    ASSERT_FALSE(button->IsEnabled());
    const fs::path disabledPng = quarel::test::SaveWindowPng(button, "viewer-swatch-disabled");
    Pixels shot(disabledPng);
    ASSERT_NE(nullptr, shot.pix);
    int coloured = 0;
    // The comparison adds 1 for each pixel of the swatch's colour, so a single one left anywhere
    // fails the check.
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x)
            coloured += shot.At(x, y) == colour;
    EXPECT_EQ(0, coloured);
}

// The list starts with a profile in row 0 and the image in row 1. Each step builds on the one
// before: the chosen profile is removed while in use, and the embedded one then takes its place as
// the only profile offered.
TEST(InfoPane, ImageProfileChoicesAndTheEmbeddedProfileAddedToTheList)
{
    const fs::path root = FreshFolders("pane-profiles");
    const fs::path tagged = root / "tagged.tif";
    ASSERT_TRUE(WriteRgbTiff(tagged, Icc("sRGB.icc")));
    const fs::path adobe = root / "adobe.icc";
    fs::copy_file(Icc("compatibleWithAdobeRGB1998.icc"), adobe);
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    MakeRoomy(viewer);
    CInfoView* pane = viewer.Frame()->GetInfoPane();
    CObjectListView* list = viewer.List();
    CPageGamutInspector* gamut = viewer.Frame()->GetInspectorHost()->GetGamutPage();
    AddFiles(viewer, {adobe.string(), tagged.string()});
    ASSERT_EQ(2u, list->GetRowCount());
    auto* image = dynamic_cast<CDisplayImage*>(list->GetRowItem(1));
    ASSERT_NE(nullptr, image);
    ClickRow(list, 1);
    EXPECT_TRUE(pane->GetControl(1067)->IsEnabled());
    EXPECT_TRUE(pane->GetControl(1070)->IsEnabled());
    // "Selected Profile": the combo's entry (the one offered) is used.
    gamut->ClearCalls();
    ClickControl(pane, 1068);
    // The combo is enabled only while 1068 is the choice in force; the switch to the embedded
    // profile below turns it off again.
    EXPECT_TRUE(pane->GetProfileCombo()->IsEnabled());
    EXPECT_EQ(ChosenProfile, image->GetProfileSource());
    EXPECT_EQ(adobe.string(), image->GetChosenProfilePath());
    EXPECT_EQ((std::vector<std::string>{"ImageProfileChanged " + tagged.string()}), gamut->GetCalls());
    // "Embedded Profile", and back to the chosen one.
    ClickControl(pane, 1067);
    EXPECT_EQ(EmbeddedProfile, image->GetProfileSource());
    EXPECT_FALSE(pane->GetProfileCombo()->IsEnabled());
    ClickControl(pane, 1068);
    EXPECT_EQ(ChosenProfile, image->GetProfileSource());
    // Removing the profile the image uses: the image takes its default one.
    // The image page proofs with it too, so the user confirms.
    ClickRow(list, 0);
    {
        // Has to be there before the click on Remove, which brings up the question; the count
        // afterwards makes sure it was asked once.
        MessageAnswers confirm(IDYES);
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 1; }));
        EXPECT_EQ(1u, confirm.texts.size());
    }
    quarel::test::PumpEvents(100ms);
    // With row 0 gone the image is the only row and is selected by itself, so the pane already
    // shows its choices.
    ASSERT_EQ(image, list->GetSelectedItem());
    EXPECT_EQ(DefaultProfile, image->GetProfileSource());
    EXPECT_TRUE(dynamic_cast<wxRadioButton*>(pane->GetControl(1066))->GetValue());
    EXPECT_FALSE(pane->GetControl(1068)->IsEnabled());
    // The image's own embedded profile doesn't count as offered until it is an item of the list,
    // which leaves the combo empty here.
    EXPECT_EQ(0u, pane->GetProfileCombo()->GetCount());
    // "Add to List...": the embedded profile joins the list once.
    ClickControl(pane, 1070);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 2; }));
    CDisplayItem* embedded = list->GetRowItem(1);
    EXPECT_EQ(EmbeddedProfileItem, embedded->GetItemType());
    EXPECT_EQ(image->GetEmbeddedPath(), embedded->GetPath());
    // Back to the image, whose choices the pane must show for the checks and the second click that
    // follow.
    ClickRow(list, 0);
    EXPECT_TRUE(pane->GetControl(1070)->IsEnabled());
    // Offered now, the embedded profile is in the image's combo.
    EXPECT_EQ(1u, pane->GetProfileCombo()->GetCount());
    // The second try must be refused with one message and leave the list at two rows; the button
    // stays enabled even when the profile is in the list already.
    MessageAnswers answers;
    ClickControl(pane, 1070);
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("The selected file exists already.", answers.texts[0]);
    EXPECT_EQ(2u, list->GetRowCount());
    EXPECT_FALSE(quarel::test::SaveWindowPng(pane, "viewer-info-pane-embedded").empty());
}

TEST(InfoPane, TextsInTraditionalChinese)
{
    // The locale has to be set before the viewer starts, since the captions are checked as soon as
    // it is up.
    const fs::path root = FreshFolders("info-zh", "zh_TW.UTF-8");
    const fs::path tagged = root / "tagged.tif";
    ASSERT_TRUE(WriteRgbTiff(tagged, Icc("sRGB.icc")));
    {
        ScopedViewer viewer;
        ASSERT_TRUE(viewer.Start());
        MakeRoomy(viewer);
        CTessmarView* host = viewer.Frame()->GetInspectorHost();
        CInfoView* pane = viewer.Frame()->GetInfoPane();
        const char* tabs[] = {"色域檢視工具", "影像檢查程式", "資訊檢視程式"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tabs[i], Utf8(host->GetSheet()->GetPageText(std::size_t(i))));
        // Checked before a file is added: the captions belong to the controls and must be
        // translated even while nothing is selected.
        const struct
        {
            int id;
            const char* text;
        } paneTexts[] = {{1059, "可見"}, {1060, "線框"}, {1063, "顯示色彩"}, {1064, "全彩"}, {1083, "不透明度"},
                         {1067, "嵌入式設定檔"}, {1066, "預設設定檔"}, {1068, "選取設定檔"}, {1081, "顯示色彩:"},
                         {1080, "色域檢視器選項"}, {1082, "三維色彩:"}, {1079, "影像設定檔"}, {1070, "新增至清單..."}};
        for (const auto& t : paneTexts)
            EXPECT_EQ(t.text, Utf8(pane->GetControl(t.id)->GetLabel())) << t.id;
        AddFiles(viewer, {tagged.string()});
        ClickTab(host->GetSheet(), CTessmarView::InfoPage);
        CSubImageDlg* dlg = host->GetInfoPage()->GetImageDlg();
        ASSERT_TRUE(dlg->IsShown());
        EXPECT_EQ("嵌入式設定檔", Utf8(Label(dlg, 1085)));
        EXPECT_EQ("建立日期:", Utf8(Label(dlg, 1094)));
        EXPECT_EQ("色彩空間轉換模式:", Utf8(Label(dlg, 1101)));
        // 1022 itself holds the size, so its caption is a separate window found by its own name.
        EXPECT_EQ("檔案大小:", Utf8(wxWindow::FindWindowByName("IDC_1022_LABEL", dlg)->GetLabel()));
        EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), "viewer-info-zh").empty());
    }
    // The viewer's block has ended by now, so the language changes only after its windows are
    // gone, and tests run later in the same process don't inherit the Chinese one.
    setenv("LANG", "C.UTF-8", 1);
}

TEST(InfoPane, DamagedEmbeddedProfileIsNotAddedToTheList)
{
    const fs::path root = FreshFolders("pane-damaged");
    const fs::path damaged = root / "damaged.tif";
    // 200 bytes of 'x' can't be a profile, as the 'acsp' signature is missing from the header. The
    // TIFF itself is sound, so the image still loads into the list.
    ASSERT_TRUE(WriteTiff(damaged, 3, PHOTOMETRIC_RGB, 4, std::string(200, 'x')));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    MakeRoomy(viewer);
    CInfoView* pane = viewer.Frame()->GetInfoPane();
    CObjectListView* list = viewer.List();
    AddFiles(viewer, {damaged.string()});
    ASSERT_EQ(1u, list->GetRowCount());
    // The button depends on the image having embedded data, not on that data being a usable
    // profile; the damage comes out only when the user tries to add it.
    ASSERT_TRUE(pane->GetControl(1070)->IsEnabled());
    {
        MessageAnswers answers;
        ClickControl(pane, 1070);
        ASSERT_EQ(1u, answers.texts.size());
        EXPECT_EQ("Can not add the embedded file.", answers.texts[0]);
    }
    // The refused profile must leave no row behind; the image is still the only one.
    EXPECT_EQ(1u, list->GetRowCount());
    // The information page shows the image's own facts all the same.
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    ClickTab(host->GetSheet(), CTessmarView::InfoPage);
    CSubImageDlg* dlg = host->GetInfoPage()->GetImageDlg();
    ASSERT_TRUE(dlg->IsShown());
    EXPECT_EQ("damaged.tif", Utf8(Label(dlg, 1020)));
    EXPECT_EQ("4 x 3", Utf8(Label(dlg, 1021)));
}
