// The white-point and gamma pages used as a user would: the lists opened
// with the pointer and their items clicked, the custom white typed into its
// dialog, luminance targets typed and loaded from profiles, Next pressed.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/FakeViewDevice.h"
#include "tests/support/ListByPointer.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "controls/IDCombo.h"
#include "controls/MButton.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/ColorDirectory.h"
#include "display/AdjustWhiteDlg.h"
#include "display/CustomWhiteDlg.h"
#include "display/MeasureAmbient.h"
#include "display/MeasureOSDDlg.h"
#include "display/ViewMeasureIds.h"
#include "display/WhitePointPages.h"
#include "engine/CmsDisplayTags.h"

#include <lcms2.h>

#include <fstream>
#include <numbers>

#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>
#include <wx/xrc/xmlres.h>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The tests drive the running program through pointer and keyboard input, then compare what the
// page shows with its own m_target and with the document vd. A test fills vd first and opens the
// page after that, because the page loads from it. The white chosen on a page lives in the page's
// target, and the tests look for it in vd after Next or Back, whereas a gamma choice is expected
// in vd at once. Dialogs that block are answered by a ticker created before the click that opens
// them.
class WhitePointPages : public DisplayDocTest
{
protected:
    WhitePointPages() : DisplayDocTest("whitepages") {}
    // The run hook is static and may hold references to locals of the test that set it, so it has
    // to go before the next test could open a file dialog.
    void TearDown() override
    {
        CFileDialog::SetRunHook(nullptr);
        DisplayDocTest::TearDown();
    }
    fs::path PrefFolder() const { return env.root / "data/Norvel/QuarelProfiler/Preferences"; }

    // Returns null when no page of the wanted class appears in time, so callers assert on the
    // result. The wait goes by class, not by page id: if a page of the same class is already shown
    // it ends at once, and the extra 100 ms of events gives the page time to load.
    template <class Page>
    Page* Open(int pageId)
    {
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(pageId, kWizardDisplay));
        Page* page = nullptr;
        WaitFor([&] { return (page = dynamic_cast<Page*>(program.ShownPage())) != nullptr; });
        PumpEvents(100ms);
        return page;
    }
    // The item is looked up on the page shown at the moment of the call, so a pointer kept from
    // before a page change must be fetched again. A missing page, an unknown id and an item of
    // another class all give null.
    template <class T>
    T* Item(int id)
    {
        CPageDialog* page = program.ShownPage();
        return page ? dynamic_cast<T*>(page->GetDlgItem(id)) : nullptr;
    }
    CSuperComboBox* Whites() { return Item<CSuperComboBox>(IDC_WP_WHITE); }
    CSuperComboBox* Gammas() { return Item<CSuperComboBox>(IDC_WP_GAMMA); }

    void Choose(CSuperComboBox* combo, int item) { ChooseByPointer(combo, item); }
    // A failed assertion here leaves this helper, not the test that called it. The value is turned
    // into a row first, so the call still works when custom items or gamma files shift the rows.
    void ChooseValue(CSuperComboBox* combo, int value)
    {
        ASSERT_NE(combo, nullptr);
        Choose(combo, combo->FindItemByValue(value));
    }
    wxString SelectedText(CSuperComboBox* combo)
    {
        return combo && combo->GetSelection() != wxNOT_FOUND ? combo->GetString(unsigned(combo->GetSelection()))
                                                             : wxString("<none>");
    }
    // -99 stands for a list that does not exist, so the comparison fails instead of the test
    // crashing.
    int SelectedValue(CSuperComboBox* combo) { return combo ? int(combo->GetSelectedValue()) : -99; }

    // Types into an edit as the user does: click, select all, type.
    static void Type(wxTextCtrl* edit, const char* text)
    {
        // Simulated keys go to whatever window has the focus, so the edit is clicked and focused
        // first. With the old text selected, the first key replaces it; without that, "0.2" would
        // be added to the old value. Events are pumped in between so that focus and selection are
        // in place before the typing starts.
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(PointerClick(edit));
        edit->SetFocus();
        edit->SelectAll();
        PumpEvents();
        wxUIActionSimulator sim;
        sim.Text(text);
        PumpEvents(100ms);
    }
    bool ClickNext() { return PointerClick(program.NextButton()); }

    // "Custom..." chosen with the pointer; the dialog that opens is
    // answered by act (which clicks OK or Cancel).
    void ChooseCustom(const std::function<void(CCustomWhiteDlg&)>& act)
    {
        bool answered = false;
        // The ticker has to exist before the item is chosen, because the modal dialog holds up the
        // choosing call until it is closed. Until the dialog is on the screen the callback returns
        // false and is tried again; true ends the job.
        CTicker ticker([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CCustomWhiteDlg*>(w); d && d->IsModal() && d->IsShownOnScreen()) {
                    PumpEvents(50ms);
                    act(*d);
                    answered = true;
                    return true;
                }
            return false;
        });
        ChooseValue(Whites(), kWhiteCustomDialog);
        // Without this check a dialog that never opened would go unnoticed, since the expectations
        // inside act would simply not run.
        EXPECT_TRUE(answered);
    }
    // The dialog's controls are known by their resource names, which XRCID turns into the numeric
    // ids that FindWindow needs.
    static wxWindow* In(wxDialog& d, const char* name) { return d.FindWindow(XRCID(name)); }
};

void WriteText(const fs::path& path, const std::string& text)
{
    // Opening for output empties an existing file, which the gamma test relies on when it spoils a
    // file under the same name. Binary mode keeps the line ends as given.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// An lcms2 sRGB profile, with the engine's own 'Mdat' when data is given.
fs::path MakeProfile(const fs::path& path, const cms::DisplayData* data)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    if (data) {
        const std::vector<std::uint8_t> mdat = cms::EncodeMdat(*data);
        // Written raw because lcms2 has no type handler for this private tag, so the encoded bytes
        // go into the profile unchanged.
        EXPECT_TRUE(cmsWriteRawTag(p, cmsTagSignature(0x4D646174), mdat.data(), cmsUInt32Number(mdat.size())));
    }
    // The profile exists only in memory until it is saved, so saving must come before the handle
    // is closed.
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    return path;
}

} // namespace

TEST_F(WhitePointPages, WhiteListItemsAndTheItemEachTargetSelects)
{
    vd->m_viewDisplayType = 2;
    vd->m_targetWhite.Reset();
    // Fixed type n belongs to the list item with value 100 + n: 3 gives 103, "7500 K", and 7 gives
    // 107, "D65".
    vd->m_targetWhite.SelectFixed(3);
    ASSERT_NE(Open<CWhitePointDlg>(19), nullptr);
    CSuperComboBox* list = Whites();
    ASSERT_NE(list, nullptr);
    // The expected rows in list order. The separator flag belongs to the item above the line, so
    // the line after "9300 K" divides the kelvin presets from the D illuminants.
    const struct
    {
        int value;
        const char* text;
        bool separator;
    } rows[] = {{100, "5000 K", false}, {101, "5500 K", false}, {102, "6500 K", false},
                {103, "7500 K", false}, {104, "9300 K", true},  {105, "D50", false},
                {106, "D55", false},    {107, "D65", false},    {108, "D75", true},
                {200, "Monitor Native", true}, {201, "Custom...", false}, {203, "Measure Ambient Light...", false}};
    // An assertion rather than an expectation, because the loop below uses the list's count to
    // index rows and a longer list would run past its end.
    ASSERT_EQ(std::size(rows), list->GetCount());
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].value, list->GetItem(int(i))->value);
        EXPECT_EQ(rows[i].text, list->GetString(i));
        EXPECT_EQ(rows[i].separator, list->GetItem(int(i))->separator);
    }
    EXPECT_EQ("7500 K", SelectedText(list));
    EXPECT_EQ(wxString("Select Profile Parameters"), program.TitleText());
    SaveWindowPng(frame, "white_point_lcd");
    // The open list, with its separator lines.
    ASSERT_TRUE(PointerClick(list));
    auto* popup = dynamic_cast<wxVListBox*>(list->GetPopupControl()->GetControl());
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(WaitFor([&] { return popup->IsShownOnScreen(); }));
    PumpEvents(100ms);
    SaveWindowPng(popup, "white_point_list_open");
    // Escape closes the popup without choosing, so the selection must still be 7500 K afterwards.
    wxUIActionSimulator().Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !popup->IsShownOnScreen(); }));
    EXPECT_EQ("7500 K", SelectedText(list));

    // Each kind of target selects its own item; one with no mode selects
    // D75, and the page then aims at D75 too.
    struct Case
    {
        std::function<void(WhitePointTarget&)> set;
        // An empty text means the row is checked by its value instead, since the text of a custom
        // white is built from its numbers.
        const char* shown;
    };
    const Case cases[] = {
        {[](WhitePointTarget& t) { t.SelectMonitorNative(); }, "Monitor Native"},
        {[](WhitePointTarget& t) { t.SelectFixed(7); }, "D65"},
        {[](WhitePointTarget& t) { t.SetCustomXY(0.3127, 0.3290, TRUE); }, ""},
        {[](WhitePointTarget&) {}, "D75"},
    };
    for (const Case& c : cases) {
        // Going home first puts the white page away; otherwise Open could be satisfied by the page
        // left over from the previous case. The target is set after that, so nothing written on
        // leaving the page can replace it.
        program.OnHome();
        WaitFor([&] { return program.Shell().GetCurrentWizard() == kWizardNone; });
        vd->m_targetWhite.Reset();
        c.set(vd->m_targetWhite);
        ASSERT_NE(Open<CWhitePointDlg>(19), nullptr);
        const wxString shown = SelectedText(Whites());
        if (*c.shown) {
            EXPECT_EQ(c.shown, shown);
        } else {
            EXPECT_EQ(kWhiteCustomValue, SelectedValue(Whites())) << shown;
        }
    }
    // The page is still the one from the last case, the target without a mode. It must have turned
    // that into a real choice, fixed type 8, which is item 108, "D75".
    auto* page = dynamic_cast<CWhitePointDlg*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(1, page->m_target.bIsFixed);
    EXPECT_EQ(8, page->m_target.fixedType);
}

TEST_F(WhitePointPages, CrtHidesTheRoomLightingAndEachKindMovesOnToItsPage)
{
    // Type 1 is the CRT, where the room lighting items are hidden and Next leads to page 28. Type
    // 2 shows them and leads to page 22.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        vd->m_viewDisplayType = type;
        // 102 is "Bright" and 100 is "Dim", so two rows up must take the document from 102 to 100.
        // On the CRT pass the value has to stay 102.
        vd->m_roomLighting = 102;
        ASSERT_NE(Open<CWhitePointDlg>(19), nullptr);
        for (int id : {IDC_WP_LIGHTING_HEADING, IDC_WP_LIGHTING_TEXT, IDC_WP_LIGHTING, IDC_WP_LIGHTING_LABEL,
                       IDC_WP_LIGHTING_NOTE}) {
            ASSERT_NE(Item<wxWindow>(id), nullptr) << id;
            EXPECT_EQ(type == 2, Item<wxWindow>(id)->IsShown()) << id;
        }
        if (type == 1) {
            SaveWindowPng(frame, "white_point_crt");
        } else {
            auto* lighting = Item<CIDCombo>(IDC_WP_LIGHTING);
            ASSERT_NE(lighting, nullptr);
            EXPECT_EQ("Bright", lighting->GetStringSelection());
            // Chosen with the keys: two rows up is "Dim".
            lighting->SetFocus();
            PumpEvents();
            wxUIActionSimulator sim;
            sim.Char(WXK_UP);
            sim.Char(WXK_UP);
            // The result of the wait is not checked here, so that on a timeout the next line
            // reports the text actually selected.
            WaitFor([&] { return lighting->GetStringSelection() == "Dim"; });
            EXPECT_EQ("Dim", lighting->GetStringSelection());
        }
        ASSERT_TRUE(ClickNext());
        ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == (type == 1 ? 28 : 22); }))
            << program.Shell().GetCurrentPageId();
        EXPECT_EQ(type == 2 ? 100 : 102, vd->m_roomLighting);
    }
}

TEST_F(WhitePointPages, ChangedWhiteClearsTheCalibrationAndAnUnchangedOneKeepsIt)
{
    vd->m_viewDisplayType = 2;
    vd->m_targetWhite.Reset();
    vd->m_targetWhite.SelectFixed(2);
    // The unchanged pass has to come first. The other pass leaves D65 in the document, and the
    // "6500 K" assertion at the top of the loop would then fail.
    for (bool change : {false, true}) {
        SCOPED_TRACE(change);
        vd->m_monitorCalibrated = 1;
        ASSERT_NE(Open<CWhitePointDlg>(19), nullptr);
        ASSERT_EQ("6500 K", SelectedText(Whites()));
        // Choosing the item already chosen changes nothing.
        ChooseValue(Whites(), change ? 107 : 102);
        ASSERT_TRUE(ClickNext());
        ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 22; }));
        EXPECT_EQ(change ? 0 : 1, vd->m_monitorCalibrated);
    }
    EXPECT_EQ(1, vd->m_targetWhite.bIsFixed);
    EXPECT_EQ(7, vd->m_targetWhite.fixedType);

    // The native white: chosen, kept.
    ASSERT_NE(Open<CWhitePointDlg>(19), nullptr);
    ChooseValue(Whites(), kWhiteNative);
    EXPECT_EQ("Monitor Native", SelectedText(Whites()));
    // Back must store the page's target just as Next does.
    program.OnBack();
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 18; }));
    EXPECT_EQ(1, vd->m_targetWhite.bMonitorNative);
    // Already 0 from the changed pass above; choosing the native white must not set it again.
    EXPECT_EQ(0, vd->m_monitorCalibrated);
}

TEST_F(WhitePointPages, CustomWhiteCancelledKeepsTheChoiceAndTypedOnesShowTheirKelvinOrNot)
{
    vd->m_viewDisplayType = 2;
    vd->m_targetWhite.Reset();
    vd->m_targetWhite.SelectFixed(4);
    auto* page = Open<CWhitePointDlg>(19);
    ASSERT_NE(page, nullptr);
    // A copy, so that the whole target can be compared after the cancelled dialog.
    const WhitePointTarget before = page->m_target;

    // Cancel: the list goes back to 9300 K; nothing changed.
    wxString shownKelvin, shownX;
    ChooseCustom([&](CCustomWhiteDlg& d) {
        shownKelvin = dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_TEMPERATURE"))->GetValue();
        shownX = dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_X"))->GetValue();
        PointerClick(d.FindWindow(wxID_CANCEL));
    });
    // The first time, the dialog offers 6500 K and its x, not the 9300 K chosen on the page.
    EXPECT_EQ("6500", shownKelvin);
    EXPECT_EQ("0.3127", shownX);
    EXPECT_EQ("9300 K", SelectedText(Whites()));
    EXPECT_TRUE(page->m_target == before);
    // The custom row is created by an accepted value, so a cancelled dialog must not leave one
    // behind.
    EXPECT_EQ(wxNOT_FOUND, Whites()->FindItemByValue(kWhiteCustomValue));

    // x 0.2, y 0.6 lies far from the daylight curve: x and y only.
    ChooseCustom([&](CCustomWhiteDlg& d) {
        // The choice between temperature and x, y is made before typing; the page keeps it in
        // m_customByTemperature, and the dialog comes back in the same mode next time.
        PointerClick(In(d, "IDC_BY_XY"));
        Type(dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_X")), "0.2");
        Type(dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_Y")), "0.6");
        PointerClick(d.FindWindow(wxID_OK));
    });
    EXPECT_EQ(kWhiteCustomValue, SelectedValue(Whites()));
    EXPECT_EQ("x= 0.200, y= 0.600", SelectedText(Whites()));
    EXPECT_EQ(1, page->m_target.bIsCustom);
    // Without a kelvin value in range the row shows x and y alone, with three decimals.
    EXPECT_EQ(0, page->m_target.bIsKInRange);
    EXPECT_EQ(0, page->m_customByTemperature);
    // The separator now sits under the ambient item, above the custom one.
    EXPECT_TRUE(Whites()->GetItem(Whites()->FindItemByValue(kWhiteAmbient))->separator);
    SaveWindowPng(frame, "white_point_custom_xy");

    // Next to the curve: the kelvin first. The dialog opens by x, y with
    // the last values rounded to three decimals.
    wxString reopenedX;
    bool reopenedByXy = false;
    ChooseCustom([&](CCustomWhiteDlg& d) {
        reopenedX = dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_X"))->GetValue();
        reopenedByXy = dynamic_cast<wxRadioButton*>(In(d, "IDC_BY_XY"))->GetValue();
        Type(dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_X")), "0.3127");
        Type(dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_Y")), "0.329");
        PointerClick(d.FindWindow(wxID_OK));
    });
    // The edit drops trailing zeros, so the value listed as 0.200 comes back as "0.2".
    EXPECT_EQ("0.2", reopenedX);
    EXPECT_TRUE(reopenedByXy);
    EXPECT_EQ(1, page->m_target.bIsKInRange);
    // The kelvin is calculated from x and y, hence the tolerance of 3. The row's text is then
    // built from the value found, with x 0.3127 rounded to 0.313.
    EXPECT_NEAR(6504, page->m_target.KVal, 3);
    EXPECT_EQ(wxString::Format("%d K (x= 0.313, y= 0.329)", page->m_target.KVal), SelectedText(Whites()));
    // Still one custom item.
    int customItems = 0;
    for (unsigned i = 0; i < Whites()->GetCount(); ++i)
        customItems += Whites()->GetItem(int(i))->value == kWhiteCustomValue;
    // A new custom white replaces the old row instead of adding another one.
    EXPECT_EQ(1, customItems);

    // By temperature.
    ChooseCustom([&](CCustomWhiteDlg& d) {
        PointerClick(In(d, "IDC_BY_TEMPERATURE"));
        Type(dynamic_cast<wxTextCtrl*>(In(d, "IDC_CUSTOM_TEMPERATURE")), "5800");
        PointerClick(d.FindWindow(wxID_OK));
    });
    // Only the start is compared, because x and y are calculated from the temperature.
    EXPECT_TRUE(SelectedText(Whites()).StartsWith("5800 K (x=")) << SelectedText(Whites());
    EXPECT_EQ(1, page->m_customByTemperature);

    // A preset, then the custom item again: the custom value comes back.
    ChooseValue(Whites(), 100);
    EXPECT_EQ(1, page->m_target.bIsFixed);
    // Choosing a preset neither removes the custom row nor forgets its value, so the row can be
    // picked again without the dialog.
    ChooseValue(Whites(), kWhiteCustomValue);
    EXPECT_EQ(1, page->m_target.bIsCustom);
    EXPECT_EQ(5800, page->m_target.KVal);
}

TEST_F(WhitePointPages, GammaFolderListsItsValidPointFilesAndTheChoiceReachesTheDocument)
{
    const fs::path folder = PrefFolder() / "Gamma Curves";
    fs::create_directories(folder);
    WriteText(folder / "Soft.txt", "# a soft curve\n0, 0\n0.5, 0.3\n1, 1\n");
    // Broken in two ways: the second line has no comma and the last one has a value above 1.
    WriteText(folder / "Broken.txt", "0, 0\n0.5 0.3\n0.7, 2\n");
    // The points are valid but the extension is not .txt, so the file must not be listed.
    WriteText(folder / "notes.dat", "0, 0\n1, 1\n");
    // One point more than a file may hold.
    std::string tooMany;
    // The loop runs to kMaxGammaPoints inclusive, which gives one line too many. Row 12 reads
    // "12e-2, 12e-2", the point 0.12, 0.12, so the lines themselves are well formed.
    for (int i = 0; i <= kMaxGammaPoints; ++i)
        tooMany += std::to_string(i) + "e-2, " + std::to_string(i) + "e-2\n";
    WriteText(folder / "Too Many.txt", tooMany);
    vd->SetGammaSelection(139);
    ASSERT_NE(Open<CProfileParametersDlg>(34), nullptr);
    CSuperComboBox* list = Gammas();
    ASSERT_NE(list, nullptr);
    // The two fixed gammas and "Soft"; the other three files are left out without a message being
    // needed.
    ASSERT_EQ(3u, list->GetCount());
    EXPECT_EQ("1.8", list->GetString(0));
    EXPECT_EQ("2.2", list->GetString(1));
    EXPECT_EQ("Soft", list->GetString(2));
    EXPECT_EQ(138, list->GetItem(0)->value);
    EXPECT_EQ("xxx18xxx", list->GetItem(0)->name);
    EXPECT_EQ(139, list->GetItem(1)->value);
    EXPECT_TRUE(list->GetItem(1)->separator);
    // A curve from a file has the value 1. The row shows the file name without its extension,
    // while name holds the full path that goes to the document.
    EXPECT_EQ(1, list->GetItem(2)->value);
    EXPECT_EQ(wxString::FromUTF8((folder / "Soft.txt").string()), list->GetItem(2)->name);
    EXPECT_EQ("2.2", SelectedText(list));
    SaveWindowPng(frame, "profile_parameters");

    Choose(list, 2);
    // The gamma reaches the document as soon as it is chosen, without Next.
    EXPECT_EQ(1, vd->m_gammaSelection);
    EXPECT_EQ((folder / "Soft.txt").string(), vd->m_customGammaFile);
    Choose(list, 0);
    EXPECT_EQ(138, vd->m_gammaSelection);
    // A fixed gamma must also clear the file, or the document would hold two answers at once.
    EXPECT_TRUE(vd->m_customGammaFile.empty());

    // A file chosen elsewhere is added; once spoilt, 2.2 is used instead.
    const fs::path other = env.root / "Elsewhere.txt";
    WriteText(other, "0, 0\n1, 1\n");
    ASSERT_EQ(1, vd->SetCustomGammaFile(wxString::FromUTF8(other.string())));
    // Leaving the page and opening it again makes it build the list anew, now with the document's
    // file as a fourth row.
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 33; }));
    ASSERT_NE(Open<CProfileParametersDlg>(34), nullptr);
    ASSERT_EQ(4u, Gammas()->GetCount());
    EXPECT_EQ("Elsewhere", SelectedText(Gammas()));
    WriteText(other, "0, 0\n0.5, 7\n1, 1\n");
    // Going to page 34 while it is already shown loads it again. The file now has a point at 7, so
    // its row is gone and the document itself is set back to 139, which is 2.2.
    ASSERT_NE(Open<CProfileParametersDlg>(34), nullptr);
    EXPECT_EQ(3u, Gammas()->GetCount());
    EXPECT_EQ("2.2", SelectedText(Gammas()));
    EXPECT_EQ(139, vd->m_gammaSelection);

    // A listed file spoilt before it is chosen leaves the list.
    WriteText(folder / "Soft.txt", "nothing here\n");
    // Row 2 was listed while the file was still valid. It is read again when chosen, so the row
    // disappears and the document keeps 139.
    Choose(Gammas(), 2);
    EXPECT_EQ(2u, Gammas()->GetCount());
    EXPECT_EQ(139, vd->m_gammaSelection);
}

TEST_F(WhitePointPages, LuminancesLoadFromOurProfilesAndRefuseOthers)
{
    vd->m_desiredWhiteLuminance = 100.0;
    vd->m_desiredBlackLuminance = 0.6;
    auto* page = Open<CWhitePointAdvDlg>(20);
    ASSERT_NE(page, nullptr);
    auto* white = Item<wxTextCtrl>(IDC_WP_WHITE_LUMINANCE);
    auto* black = Item<wxTextCtrl>(IDC_WP_BLACK_LUMINANCE);
    ASSERT_TRUE(white && black);
    EXPECT_EQ("100", white->GetValue());
    EXPECT_EQ("0.6", black->GetValue());
    EXPECT_TRUE(Item<wxWindow>(IDC_WP_TEST_OSD)->IsEnabled());

    const fs::path dir = env.root / "profiles";
    fs::create_directories(dir);
    cms::DisplayData ours;
    ours.flags = cms::kMdatHasTargets;
    ours.whiteLuminance = 35.0; // foot-lamberts
    ours.blackLuminance = 0.1234;
    ours.gamma = 2.2;
    // The same data except for a white luminance of -1, so the tag is present but holds no usable
    // white.
    cms::DisplayData unmeasured = ours;
    unmeasured.whiteLuminance = -1;
    const fs::path foreign = MakeProfile(dir / "Plain sRGB.icc", nullptr);
    const fs::path unknown = MakeProfile(dir / "Unmeasured.icc", &unmeasured);
    const fs::path own = MakeProfile(dir / "Our Display.icc", &ours);

    std::string offeredFolder, offeredFilter;
    // The path is captured by value because the hook runs after this call has returned. The
    // offered folder and filter go into locals of the test, so they hold what the latest dialog
    // offered.
    auto answer = [&](const fs::path& path) {
        CFileDialog::SetRunHook([&, path](wxFileDialog& d, std::vector<std::string>& paths, int&) {
            offeredFolder = std::string(d.GetDirectory().utf8_str());
            offeredFilter = std::string(d.GetWildcard().utf8_str());
            paths = {path.string()};
            return int(IDOK);
        });
    };
    for (const fs::path& refused : {foreign, unknown}) {
        answer(refused);
        ASSERT_TRUE(PointerClick(Item<wxWindow>(IDC_WP_LOAD_PROFILE)));
        ASSERT_TRUE(WaitFor([&] { return !env.boxes.empty(); }));
        EXPECT_EQ("The profile \"" + refused.filename().string() +
                      "\" cannot be evaluated because it does not contain one or more required tags.",
                  std::string(env.boxes.back().text.utf8_str()));
        // Emptied so that the wait in the next round cannot be met by the message of this one.
        env.boxes.clear();
        EXPECT_EQ("100", white->GetValue());
        EXPECT_EQ(100.0, vd->m_desiredWhiteLuminance);
    }
    wxString icc;
    GetIcmDirectory(icc);
    EXPECT_EQ(std::string(icc.utf8_str()), offeredFolder);
    // The text searched for stops after "*.", which leaves open how the pattern spells the
    // extension.
    EXPECT_NE(std::string::npos, offeredFilter.find("ICM Color Profile (*.icm)|*.")) << offeredFilter;
    EXPECT_NE(std::string::npos, offeredFilter.find("ICC Color Profile (*.icc)|*.")) << offeredFilter;

    // Ours: the luminances in cd/m², two decimals, half up.
    answer(own);
    ASSERT_TRUE(PointerClick(Item<wxWindow>(IDC_WP_LOAD_PROFILE)));
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty());
    // Foot-lamberts to cd/m²: about 10.76 square feet in a square metre, divided by pi, gives k =
    // 3.425. 35 becomes 119.8755, then 11987.55 + 0.5 cut to 11988, which is 119.88. 0.1234
    // becomes 0.4226 and ends as 0.42.
    const double k = 10.76 / std::numbers::pi;
    const double whiteCd = std::trunc(35.0 * k * 100 + 0.5) / 100, blackCd = std::trunc(0.1234 * k * 100 + 0.5) / 100;
    // The literal values check the formula above, so that a slip in it cannot agree with the same
    // slip in the program.
    EXPECT_DOUBLE_EQ(119.88, whiteCd);
    EXPECT_DOUBLE_EQ(0.42, blackCd);
    EXPECT_DOUBLE_EQ(whiteCd, vd->m_desiredWhiteLuminance);
    EXPECT_DOUBLE_EQ(blackCd, vd->m_desiredBlackLuminance);
    EXPECT_EQ("119.88", white->GetValue());
    EXPECT_EQ("0.42", black->GetValue());
    SaveWindowPng(frame, "white_point_advanced");

    // Cancelled dialog: nothing happens.
    CFileDialog::SetRunHook([](wxFileDialog&, std::vector<std::string>&, int&) { return int(IDCANCEL); });
    ASSERT_TRUE(PointerClick(Item<wxWindow>(IDC_WP_LOAD_PROFILE)));
    // Nothing is expected to happen, so there is no condition to wait for; a fixed time gives an
    // unwanted message the chance to appear.
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ("119.88", white->GetValue());
}

TEST_F(WhitePointPages, AdvancedNextStaysOnAFieldThatIsNoNumberAndTakesTypedOnes)
{
    vd->m_desiredWhiteLuminance = 100.0;
    vd->m_desiredBlackLuminance = 0.6;
    // Set so that the end of the test can show that new luminances, unlike a new white, leave the
    // calibration alone.
    vd->m_monitorCalibrated = 1;
    ASSERT_NE(Open<CWhitePointAdvDlg>(20), nullptr);
    auto* white = Item<wxTextCtrl>(IDC_WP_WHITE_LUMINANCE);
    auto* black = Item<wxTextCtrl>(IDC_WP_BLACK_LUMINANCE);
    ASSERT_TRUE(white && black);
    Type(white, "bright");
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitFor([&] { return !env.boxes.empty(); }));
    EXPECT_EQ("Please enter a number between 0 and 400.", env.boxes.back().text);
    EXPECT_EQ(20, program.Shell().GetCurrentPageId());
    // Just above the upper limit of 400: a proper number, but refused like the word.
    Type(white, "401");
    ASSERT_TRUE(ClickNext());
    // The first message is kept in the list, so the second refusal shows as a count of 2. The
    // count staying at 2 later proves that the good values were taken without a message.
    ASSERT_TRUE(WaitFor([&] { return env.boxes.size() == 2; }));
    EXPECT_EQ(20, program.Shell().GetCurrentPageId());
    Type(white, "120.5");
    Type(black, "0.35");
    ASSERT_TRUE(ClickNext());
    // One page on: the advanced set-up page.
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 21; }))
        << program.Shell().GetCurrentPageId();
    EXPECT_EQ(2u, env.boxes.size());
    EXPECT_DOUBLE_EQ(120.5, vd->m_desiredWhiteLuminance);
    EXPECT_DOUBLE_EQ(0.35, vd->m_desiredBlackLuminance);
    // The white was left alone.
    EXPECT_EQ(1, vd->m_monitorCalibrated);
}

TEST_F(WhitePointPages, EachPageHasItsTitleAndGoesBackToTheInstrumentPage)
{
    vd->m_viewDisplayType = 2;
    for (int id : {19, 20, 34}) {
        SCOPED_TRACE(id);
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(id, kWizardDisplay));
        // Goes by page id rather than by class, as the three pages are handled in one loop. The
        // white list must also be on the screen before Back is clicked.
        ASSERT_TRUE(WaitFor(
            [&] { return program.Shell().GetCurrentPageId() == id && Whites() && Whites()->IsShownOnScreen(); }));
        EXPECT_EQ("Select Profile Parameters", program.TitleText());
        EXPECT_NE(nullptr, Gammas());
        ASSERT_TRUE(PointerClick(program.BackButton()));
        ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 18; }))
            << program.Shell().GetCurrentPageId();
    }
}

// The measuring dialogs open from the pages with a scripted colorimeter: the
// ambient white measured and taken with OK becomes the page's custom target,
// a cancelled one changes nothing; the white adjustment starts from a copy of
// the page's target; the on-screen-display test opens from the advanced page.
TEST_F(WhitePointPages, MeasuringDialogsOpenFromThePagesAndTheAmbientWhiteBecomesTheTarget)
{
    disptest::TickedMeasuring ticks;
    auto script = std::make_shared<FakeViewScript>();
    {
        // The fake device shares this script, so the reading is changed under the script's own
        // lock.
        std::lock_guard<std::mutex> lock(script->lock);
        script->reading = {20.0, 0.3000, 0.3200};
    }
    // The factory has to be in place before OpenSensor, which would otherwise not get the fake
    // device. It holds its own share of the script, so the script lives as long as the factory or
    // a device needs it.
    CProofViewDoc::SetSensorDeviceFactory(
        [script](int) -> std::unique_ptr<CViewDevice> { return std::make_unique<CFakeViewDevice>(script); });
    vd->m_viewDeviceSelection = 1;
    vd->m_sensorBeep = 0;
    vd->m_viewDisplayType = 2;
    vd->m_targetWhite.Reset();
    vd->m_targetWhite.SelectFixed(2);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    auto* page = Open<CWhitePointDlg>(19);
    ASSERT_NE(page, nullptr);

    // Measure, stop, then OK or Cancel: the clicks of a user.
    auto answerAmbient = [&](int button) {
        int step = 0;
        // The steps: 0 clicks Measure, 1 ticks until the reading index is 1 and clicks again to
        // stop, 2 ticks until measuring has ended and then presses the wanted button. A click that
        // fails leaves the step as it is and is tried again. The counter is copied into the
        // mutable callback, because the local one is gone once this function returns.
        return std::make_unique<CTicker>([&, button, step]() mutable {
            CMeasureAmbient* d = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* m = dynamic_cast<CMeasureAmbient*>(w); m && m->IsModal() && m->IsShownOnScreen())
                    d = m;
            if (!d)
                return false;
            wxWindow* measure = d->FindWindow(IDC_VIEW_MEASURE);
            if (step == 0 && PointerClick(measure))
                step = 1;
            else if (step == 1 && d->GetReadingIndex() < 1)
                ticks.Tick(); // the dialog polls on while the user looks
            else if (step == 1 && PointerClick(measure))
                step = 2;
            else if (step == 2 && d->IsMeasuring())
                ticks.Tick();
            else if (step == 2) {
                PointerClick(d->FindWindow(button));
                return true;
            }
            return false;
        });
    };
    {
        auto ticker = answerAmbient(wxID_CANCEL);
        ChooseValue(Whites(), kWhiteAmbient);
        ASSERT_TRUE(WaitFor([&] { return ticker->Done(); }));
        PumpEvents(100ms);
    }
    // Cancel must put the list back from the ambient row to the white that was chosen before.
    EXPECT_EQ("6500 K", SelectedText(Whites()));
    EXPECT_EQ(1, page->m_target.bIsFixed);
    {
        auto ticker = answerAmbient(wxID_OK);
        ChooseValue(Whites(), kWhiteAmbient);
        ASSERT_TRUE(WaitFor([&] { return ticker->Done(); }));
        PumpEvents(100ms);
    }
    EXPECT_EQ(kWhiteCustomValue, SelectedValue(Whites()));
    EXPECT_EQ(1, page->m_target.bIsCustom);
    // The measured x and y are taken over unrounded, exactly as the script gave them.
    EXPECT_DOUBLE_EQ(0.3000, page->m_target.GetCIEx());
    EXPECT_DOUBLE_EQ(0.3200, page->m_target.GetCIEy());

    // The white adjustment gets the page's target and closes with OK.
    double adjustX = 0;
    {
        CTicker ticker([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CAdjustWhiteDlg*>(w); d && d->IsModal() && d->IsShownOnScreen()) {
                    // Read while the dialog is open and compared after it has closed, which also
                    // shows that the ambient white just measured was passed on.
                    adjustX = d->m_target.GetCIEx();
                    SaveWindowPng(d, "white_point_adjust_dialog");
                    PointerClick(d->FindWindow(wxID_OK));
                    return true;
                }
            return false;
        });
        auto* adjust = Item<wxWindow>(IDC_WP_ADJUST);
        ASSERT_NE(adjust, nullptr);
        ASSERT_TRUE(adjust->IsEnabled());
        ASSERT_TRUE(PointerClick(adjust));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }));
        PumpEvents(100ms);
    }
    EXPECT_DOUBLE_EQ(0.3000, adjustX);

    // The on-screen-display test from the advanced page.
    ASSERT_NE(Open<CWhitePointAdvDlg>(20), nullptr);
    bool osdShown = false;
    {
        CTicker ticker([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CMeasureOSDDlg*>(w); d && d->IsModal() && d->IsShownOnScreen()) {
                    osdShown = true;
                    PointerClick(d->FindWindow(wxID_OK));
                    return true;
                }
            return false;
        });
        ASSERT_TRUE(PointerClick(Item<wxWindow>(IDC_WP_TEST_OSD)));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }));
        PumpEvents(100ms);
    }
    EXPECT_TRUE(osdShown);
    // The sensor is closed while the factory is still set. The factory is static, so it is removed
    // at the end to keep the fake device out of later tests.
    vd->CloseSensor(1);
    CProofViewDoc::SetSensorDeviceFactory(nullptr);
}
