// Solidscope's gamut-settings page: made by its class name on a window of
// the test's, filled and read back, its controls used with the pointer.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "controls/TComboBox.h"
#include "engine/CmsTypes.h"
#include "tests/support/TiffPixels.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/EditionResources.h"
#include "viewer/earlier/GamutSettings.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayImage.h"

#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// The page made by class name on a frame of its own, with Solidscope's
// resources in force.
class EarlierGamutSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = FreshFolders("gamut-settings");
        // The profile folder: two RGB profiles of the classes the page lists,
        // one CMYK printer profile.
        fs::create_directories(m_root / "data" / "icc");
        // Only the file name is kept, so the CMYK profile lands beside the others and not in a
        // "ghostscript" subfolder, which does not exist here.
        for (const char* name : {"sRGB.icc", "compatibleWithAdobeRGB1998.icc", "ghostscript/default_cmyk.icc"})
            fs::copy_file(Icc(name), m_root / "data" / "icc" / fs::path(name).filename());
        // The edition is set first, because SetEditionResources loads what belongs to the edition
        // in force; the page is made only after both.
        SetViewerEdition(SolidscopeProgramEdition());
        SetEditionResources("en");
        m_frame = new wxFrame(nullptr, wxID_ANY, "Page", wxPoint(700, 480), wxSize(520, 480));
        // The class is looked up by name in the toolkit's run-time class table. An unknown name
        // gives null, and the cast passes that null on to the check below.
        wxObject* made = wxCreateDynamicObject("CGamutSettings");
        m_page = dynamic_cast<CGamutSettings*>(made);
        ASSERT_NE(nullptr, m_page);
        ASSERT_TRUE(m_page->Create(m_frame));
        m_frame->Show();
        // The pointer acts on what is on the screen, so no test may click before the page is
        // really shown.
        ASSERT_TRUE(quarel::test::WaitFor([&] { return m_page->IsShownOnScreen(); }));
        quarel::test::PumpEvents(200ms);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so there may be no frame yet.
        if (m_frame)
            m_frame->Destroy();
        // Destroy only schedules a top-level window for deletion. Pumping events lets the frame
        // and its page go while Solidscope's resources are still in force.
        quarel::test::PumpEvents(50ms);
        SetViewerEdition(QuarelSolidscopeEdition());
        SetEditionResources("en");
    }
    // Gives null both for an id the page does not have and for a control of another type, so a
    // test for null checks the type as well.
    template <class T>
    T* Control(int id) const
    {
        return dynamic_cast<T*>(m_page->GetControl(id));
    }
    // A failed ASSERT leaves only this function; the calling test runs on.
    void ClickControl(int id)
    {
        wxWindow* w = m_page->GetControl(id);
        ASSERT_NE(nullptr, w);
        // Radio buttons and check boxes take the click on their box.
        const wxPoint at = dynamic_cast<wxButton*>(w) ? wxDefaultPosition : wxPoint(8, w->GetSize().y / 2);
        // For a check box 20 pixels high the click goes to (8, 10); for a push button the spot is
        // left to PointerClick.
        ASSERT_TRUE(quarel::test::PointerClick(w, at));
        quarel::test::PumpEvents(50ms);
    }

    fs::path m_root;
    wxFrame* m_frame = nullptr;
    // A child window of m_frame and destroyed with it, so TearDown does not delete it.
    CGamutSettings* m_page = nullptr;
};

// The toolkit's colour dialog (the only dialog these tests open) while it is
// shown, else null.
GtkWidget* ShownColourChooser()
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    // The caller owns the list but not the widgets in it, so only the list is freed.
    g_list_free(windows);
    return found;
}

std::string PageText(const wxString& s) { return std::string(s.utf8_str()); }

// Fields without a parameter here, such as chosenProfilePath, stay as the record's construction
// leaves them. Colours are COLORREF values with red in the lowest byte: 0x0000FF is red and
// 0xFF0000 is blue.
GamutSettingsRecord Settings(std::int32_t visible, std::int32_t wireFrame, std::int32_t colorChoice,
                             std::int32_t transparency, COLORREF color, std::int32_t itemType,
                             std::int32_t profileSource, bool hasEmbedded, std::uint32_t colorSpace)
{
    GamutSettingsRecord r;
    r.visible = visible;
    r.wireFrame = wireFrame;
    r.colorChoice = colorChoice;
    r.transparency = transparency;
    r.color = color;
    r.itemType = itemType;
    r.profileSource = profileSource;
    r.hasEmbedded = hasEmbedded;
    r.colorSpace = colorSpace;
    return r;
}

} // namespace

TEST_F(EarlierGamutSettings, MadeByItsClassWithItsTemplate)
{
    EXPECT_EQ("Gamut Settings", PageText(m_page->GetCaption()));
    // The other tests reach the controls by these same numbers, so a wrong id in the template
    // shows up here by its label.
    const struct
    {
        int id;
        const char* label;
    } labels[] = {{1020, "Visible"},           {1024, "Wire Frame"},          {1021, "One Color"},
                  {1022, "True Color"},        {1025, "Color"},               {1050, "Use Default Profile"},
                  {1051, "Use Embedded Profile"}, {1052, "Use Selected Profile"}, {1048, "Add"}};
    for (const auto& l : labels) {
        wxWindow* w = m_page->GetControl(l.id);
        ASSERT_NE(nullptr, w) << l.id;
        EXPECT_EQ(l.label, PageText(w->GetLabel())) << l.id;
    }
    EXPECT_NE(nullptr, Control<wxSlider>(1023));
    EXPECT_NE(nullptr, Control<CTComboBox>(1049));
    EXPECT_NE(nullptr, Control<CColorPatch>(1028));
    EXPECT_NE(nullptr, quarel::test::FindByLabel(m_page, "solid"));
    EXPECT_NE(nullptr, quarel::test::FindByLabel(m_page, "transparent"));
}

// What the page is given it shows and gives back; the image group is open
// for images only, its "Add" and embedded choice only with an embedded
// profile.
TEST_F(EarlierGamutSettings, SettingsRoundTrip)
{
    // The combo box offers only profiles of the item's colour space: two files for the RGB image,
    // one for the CMYK image, none for a profile item.
    const struct
    {
        const char* what;
        GamutSettingsRecord in;
        bool imageGroup, embedded;
        std::vector<std::string> offered; // file names in the combo box
    } cases[] = {
        {"profile", Settings(1, 0, 0, 30, 0x0000FF, ProfileItem, 0, false, CmsSig("RGB ")), false, false, {}},
        {"image with embedded",
         Settings(0, 1, 1, 75, 0x00FF00, ImageItem, 2, true, CmsSig("RGB ")),
         true,
         true,
         {"compatibleWithAdobeRGB1998.icc", "sRGB.icc"}},
        {"image without", Settings(1, 1, 0, 0, 0xFF0000, ImageItem, 1, false, CmsSig("CMYK")), true, false, {"default_cmyk.icc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same page is filled again for each case, so entries and states left from the case
        // before would show up as failures.
        m_page->SetSettings(c.in);
        quarel::test::PumpEvents(50ms);
        EXPECT_EQ(c.in.visible != 0, Control<wxCheckBox>(1020)->GetValue());
        EXPECT_EQ(c.in.wireFrame != 0, Control<wxCheckBox>(1024)->GetValue());
        EXPECT_EQ(c.in.colorChoice == 0, Control<wxRadioButton>(1021)->GetValue());
        EXPECT_EQ(c.in.colorChoice == 1, Control<wxRadioButton>(1022)->GetValue());
        EXPECT_EQ(c.in.transparency, Control<wxSlider>(1023)->GetValue());
        // The colour must also be visible through the free function, not just in the page's own
        // record.
        EXPECT_EQ(c.in.color, GetGamutSettingsColor());
        for (int id : {1050, 1052, 1049})
            EXPECT_EQ(c.imageGroup, m_page->GetControl(id)->IsEnabled()) << id;
        for (int id : {1048, 1051})
            EXPECT_EQ(c.embedded, m_page->GetControl(id)->IsEnabled()) << id;
        CTComboBox* combo = Control<CTComboBox>(1049);
        std::vector<std::string> offered;
        // Each entry's tag holds the profile's path; the names alone are compared, as the folder
        // differs from run to run.
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            offered.push_back(fs::path(PageText(combo->GetItemTag(int(i)))).filename().string());
        // The order of the entries is not under test; the expected names are written in sorted
        // order.
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(c.offered, offered);
        // The first entry is preselected whenever there is one. Even so, the path read back below
        // stays empty, because no case has the profile source 3.
        EXPECT_EQ(c.offered.empty() ? wxNOT_FOUND : 0, combo->GetSelection());
        const GamutSettingsRecord out = m_page->GetSettings();
        EXPECT_EQ(c.in.visible, out.visible);
        EXPECT_EQ(c.in.wireFrame, out.wireFrame);
        EXPECT_EQ(c.in.colorChoice, out.colorChoice);
        EXPECT_EQ(c.in.transparency, out.transparency);
        EXPECT_EQ(c.in.color, out.color);
        EXPECT_EQ(c.in.profileSource, out.profileSource);
        EXPECT_EQ("", out.chosenProfilePath);
    }
    // Filling the page three times must not count as a change by the user.
    EXPECT_FALSE(m_page->IsModified());
    // Changed with the pointer: the page is modified and gives the new values.
    m_page->SetSettings(Settings(1, 0, 0, 30, 0x0000FF, ImageItem, 1, true, CmsSig("RGB ")));
    quarel::test::PumpEvents(50ms);
    // The page starts with wire frame 0, colour choice 0 and profile source 1, so each of the
    // three clicks changes one value: to 1, 1 and 3.
    ClickControl(1024);
    EXPECT_TRUE(m_page->IsModified());
    ClickControl(1022);
    ClickControl(1052);
    const GamutSettingsRecord out = m_page->GetSettings();
    EXPECT_EQ(1, out.wireFrame);
    EXPECT_EQ(1, out.colorChoice);
    EXPECT_EQ(3, out.profileSource);
    // Nothing was picked in the combo box, so the path is that of the preselected first entry.
    EXPECT_EQ(PageText(Control<CTComboBox>(1049)->GetItemTag(0)), out.chosenProfilePath);
    // The slider moved with the pointer: a change of its own.
    m_page->SetModified(false);
    wxSlider* slider = Control<wxSlider>(1023);
    // Key strokes go to the control with the focus. From 30, the End key takes the slider to its
    // upper end, 100.
    slider->SetFocus();
    quarel::test::PumpEvents(50ms);
    wxUIActionSimulator keys;
    keys.Char(WXK_END);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return slider->GetValue() == 100; })) << slider->GetValue();
    quarel::test::PumpEvents(50ms);
    EXPECT_TRUE(m_page->IsModified());
    EXPECT_EQ(slider->GetValue(), m_page->GetSettings().transparency);
    EXPECT_FALSE(quarel::test::SaveWindowPng(m_frame, "earlier-gamut-settings").empty());
}

// The colour button opens the colour dialog; its colour is taken on OK and
// the patch shows it.
TEST_F(EarlierGamutSettings, ColorButtonThroughTheColourDialog)
{
    m_page->SetSettings(Settings(1, 0, 0, 30, 0x0000FF, ProfileItem, 0, false, CmsSig("RGB ")));
    quarel::test::PumpEvents(50ms);
    // Cancel has to come first: it must leave the colour and the modified flag alone, so the
    // second pass is still offered 0x0000FF. After OK neither would hold.
    const struct
    {
        int answer;
        COLORREF expected;
        bool modified;
    } cases[] = {{IDCANCEL, 0x0000FF, false}, {IDOK, 0x00C08040, true}};
    for (const auto& c : cases) {
        int runs = 0;
        COLORREF offered = 0;
        CColorButton::DialogHook previous = CColorButton::SetDialogHook([&](wxColourData& data) {
            ++runs;
            offered = CColorButton::FromColour(data.GetColour());
            // The new colour is put into the data for Cancel too, which shows that the page goes
            // by the answer and not by the data.
            data.SetColour(CColorButton::ToColour(0x00C08040));
            return c.answer;
        });
        ClickControl(1025);
        ASSERT_TRUE(quarel::test::WaitFor([&] { return runs == 1; }));
        // The hook refers to this pass's own runs and offered, so it is taken out once it has run.
        CColorButton::SetDialogHook(previous);
        quarel::test::PumpEvents(100ms);
        EXPECT_EQ(0x0000FFu, offered);
        EXPECT_EQ(c.expected, m_page->GetSettings().color);
        EXPECT_EQ(c.expected, GetGamutSettingsColor());
        EXPECT_EQ(c.modified, m_page->IsModified());
    }
    // The patch as the screen shows it, in the middle.
    const fs::path png = quarel::test::SaveWindowPng(m_page->GetControl(1028), "earlier-gamut-settings-patch");
    ASSERT_FALSE(png.empty());
    // wxImage reads PNG only with a handler registered. It takes ownership of the one added, and
    // the check avoids registering a second.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage shot(png.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    const int x = shot.GetWidth() / 2, y = shot.GetHeight() / 2;
    // 0x00C08040 has red in its low byte, so red is 0x40, green 0x80 and blue 0xC0.
    EXPECT_EQ(0x40, shot.GetRed(x, y));
    EXPECT_EQ(0x80, shot.GetGreen(x, y));
    EXPECT_EQ(0xC0, shot.GetBlue(x, y));
}

// "Add" puts the selected image's embedded profile into the list as a
// profile; the profile choices go to the selected image.
TEST_F(EarlierGamutSettings, ActsOnTheListsSelectedImage)
{
    // The TIFF carries the bytes of sRGB.icc as its embedded profile, which "Add" later turns into
    // a list item.
    const fs::path tiff = m_root / "tagged.tif";
    ASSERT_TRUE(WriteTiff(tiff, 3, PHOTOMETRIC_RGB, 4, quarel::test::ReadWholeFile(Icc("sRGB.icc"))));
    // Declared before the viewer and so destroyed after it: the edition stays in force until the
    // viewer is gone.
    CScopedViewerEdition edition(SolidscopeProgramEdition());
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    // The page sits on a frame of its own and is never handed a list, so the shared instance has
    // to be this viewer's.
    ASSERT_EQ(list, CObjectListView::GetInstance());
    {
        ChooserAnswers chooser({tiff.string()});
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 1; }));
    }
    auto* image = dynamic_cast<CDisplayImage*>(list->GetSelectedItem());
    ASSERT_NE(nullptr, image);
    // The viewer's window has opened since SetUp and may cover the page, which would then miss the
    // clicks.
    m_frame->Raise();
    quarel::test::PumpEvents(200ms);
    // Saying that there is an embedded profile enables "Add" and the embedded choice; the source
    // and colour space are the image's own.
    m_page->SetSettings(Settings(1, 0, 0, 0, 0, ImageItem, image->GetProfileSource(), true, image->GetColorSpace()));
    quarel::test::PumpEvents(50ms);
    MessageAnswers answers;
    ClickControl(1048);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 2; }));
    // A refusal would have shown a message box and left its text here.
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_EQ(ProfileItem, list->GetRowItem(1)->GetItemType());
    // The image is still the selected item.
    ASSERT_EQ(image, list->GetSelectedItem());
    // The click alone must reach the image; nothing here reads the settings back or applies them.
    ClickControl(1052);
    EXPECT_EQ(ChosenProfile, image->GetProfileSource());
    EXPECT_EQ(PageText(Control<CTComboBox>(1049)->GetSelectedTag()), image->GetChosenProfilePath());
    ClickControl(1051);
    EXPECT_EQ(EmbeddedProfile, image->GetProfileSource());
    EXPECT_TRUE(m_page->IsModified());
}

// The toolkit's own colour dialog, answered with the pointer: "Cancel"
// keeps the colour, "OK" takes the one it shows.
TEST_F(EarlierGamutSettings, ColourDialogAnsweredWithThePointer)
{
    m_page->SetSettings(Settings(1, 0, 0, 30, 0x00996633, ProfileItem, 0, false, CmsSig("RGB ")));
    quarel::test::PumpEvents(50ms);
    // The modified flag is not cleared between the passes, so Cancel has to be tried before OK.
    const struct
    {
        int response;
        bool modified;
    } cases[] = {{GTK_RESPONSE_CANCEL, false}, {GTK_RESPONSE_OK, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        int clicks = 0;
        bool forced = false;
        // The watch is asked again until it returns true. It does the clicking while the dialog is
        // open, and ends once a click has been made and the dialog is gone.
        CDialogWatch watch([&] {
            GtkWidget* dialog = ShownColourChooser();
            if (!dialog)
                return clicks > 0;
            // Should the clicks never arrive, the dialog is closed all the
            // same, so the test fails rather than hangs.
            if (clicks == 10) {
                forced = true;
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                return true;
            }
            // The button is found by its response and not by its label, so the toolkit's language
            // does not matter. Until it has a place on the screen, the watch just tries again.
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), c.response);
            wxPoint at;
            if (!button || !ScreenCentre(button, at))
                return false;
            quarel::test::PumpEvents(100ms);
            quarel::test::PointerClickAt(at);
            ++clicks;
            return false;
        });
        ASSERT_TRUE(quarel::test::PointerClick(Control<wxButton>(1025)));
        // No dialog is shown before it opens either, so its absence counts only after at least one
        // click.
        ASSERT_TRUE(quarel::test::WaitFor([&] { return clicks > 0 && !ShownColourChooser(); }, 10000ms));
        quarel::test::PumpEvents(100ms);
        EXPECT_FALSE(forced);
        // The dialog opens with the page's colour, so OK gives back the same value; only the
        // modified flag tells the two answers apart.
        EXPECT_EQ(0x00996633u, m_page->GetSettings().color);
        EXPECT_EQ(c.modified, m_page->IsModified());
    }
}
