// The printer workflow's first pages driven as a user would: the data
// choice with its new-profile, device-link and update panes, the
// instrument page and the profile options page. Pointer clicks and keys go
// through the X server; screenshots go to the build folder.
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrintSelectDeviceDlg.h"
#include "controls/ColorControl.h"
#include "controls/IDCombo.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FilterFileDlg.h"
#include "core/ColorValue.h"
#include "core/DefaultProfileFiles.h"
#include "printer/AdvancedOptSubDlg.h"
#include "printer/InkControlOptSubDlg.h"
#include "printer/InkEditDlg.h"
#include "printer/LinearizationWarning.h"
#include "printer/ProofPrintDoc.h"

#include <lcms2.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>

using namespace quarel::test;
using namespace printerwizard;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Base folder of the stock profiles these tests read: sRGB.icc and ghostscript/default_cmyk.icc.
// They are opened in place and never written. Each altered profile is saved under env.root, so the
// system folder stays as it was.
const fs::path kSystemIcc = "/usr/share/color/icc";

// Writes a copy of a profile with the 'DEVS' tag added (raw bytes) or
// removed, through lcms2.
fs::path CopyWithDevs(const fs::path& from, const fs::path& to, bool devs)
{
    // lcms2 gives a null handle for a file it can't open or parse. The empty path returned then is
    // the failure signal, and callers test it with empty(). The source stays open for reading
    // until the copy is saved, so "from" and "to" must be different files.
    cmsHPROFILE h = cmsOpenProfileFromFile(from.c_str(), "r");
    if (!h)
        return {};
    const cmsTagSignature sig = static_cast<cmsTagSignature>(0x44455653); // 'DEVS'
    if (devs) {
        // The text starts like an ICC tag element: a four-byte type signature, then four zero
        // bytes. Because of those embedded zeros the length has to come from sizeof, as strlen
        // would stop after 4 bytes. sizeof also counts the closing zero.
        const char junk[] = "data\0\0\0\0settings that no build wrote";
        cmsWriteRawTag(h, sig, junk, sizeof junk);
    } else if (cmsIsTag(h, sig)) {
        // In lcms2, writing a tag with null data deletes it. The cmsIsTag test before it leaves a
        // profile that has no such tag alone.
        cmsWriteTag(h, sig, nullptr);
    }
    // Saving has to come before closing, because lcms2 copies tags it has not loaded from the
    // still open source. The handle is closed on failure as well, and the result is kept in "ok"
    // until then.
    const bool ok = cmsSaveProfileToFile(h, to.c_str());
    cmsCloseProfile(h);
    return ok ? to : fs::path();
}

// Returns 0, which is no ICC class signature, when the file can't be opened. A comparison with a
// real class then fails instead of passing by accident.
cmsProfileClassSignature ClassOf(const fs::path& file)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(file.c_str(), "r");
    if (!h)
        return static_cast<cmsProfileClassSignature>(0);
    const cmsProfileClassSignature c = cmsGetDeviceClass(h);
    cmsCloseProfile(h);
    return c;
}

// An RGB printer profile: sRGB's matrix and curves in an output profile.
fs::path MakeRgbPrinterProfile(const fs::path& to)
{
    cmsHPROFILE h = cmsOpenProfileFromFile((kSystemIcc / "sRGB.icc").c_str(), "r");
    if (!h)
        return {};
    // Only the class field in the header changes; the colour space remains RGB. The result
    // therefore passes a check for an output profile and fails one for CMYK, which is the case the
    // link pane test needs.
    cmsSetDeviceClass(h, cmsSigOutputClass);
    const bool ok = cmsSaveProfileToFile(h, to.c_str());
    cmsCloseProfile(h);
    return ok ? to : fs::path();
}

using shelltest::ChooseItem;

// The first channel of a type that the user may edit (-1 when none).
int FirstCustomChannel(CProofPrintDoc* print, int type)
{
    // Asks the document channel by channel and stops at the first one marked custom. The null
    // arguments skip the name and the colour. Callers must reject -1 before use, since they add
    // the result to control ids such as IDC_INK_ROW_EDIT1.
    for (int i = 0; i < print->GetChannelCount(type); ++i) {
        int custom = 0;
        if (print->GetColorantInfo(type, i, nullptr, nullptr, &custom) && custom)
            return i;
    }
    return -1;
}

// ---- data choice: new profile ----------------------------------------------

TEST_F(PrinterPages, NewProfilePaneFollowsThePrinterType)
{
    // Item numbers of the type list and the document's printer types run in parallel: type = 100 +
    // item. CMYK is item 1 and so 101, and 8 Color is item 6 and so 106. The other tests pick
    // types by item on the same footing.
    EnterPrinterWizard();
    auto* page = dynamic_cast<CPrintSelectDataDlg*>(Current());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPaneInFront(), &page->GetNewProfilePane());
    auto* radio = Item<wxRadioButton>(IDC_CREATE_NEW_PROFILE);
    ASSERT_NE(radio, nullptr);
    EXPECT_TRUE(radio->GetValue());
    EXPECT_EQ(radio->GetLabel(), "Create New Profile");
    EXPECT_EQ(Item<wxRadioButton>(IDC_UPDATE_EXISTING_PROFILE)->GetLabel(), "Update Profile");

    auto* types = Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->GetCount(), 7u);
    EXPECT_EQ(types->GetString(0), "RGB");
    EXPECT_EQ(types->GetString(1), "CMYK");
    EXPECT_EQ(types->GetString(6), "8 Color");
    EXPECT_EQ(types->GetSelectedValue(), 101);
    auto* linearize = Item<wxCheckBox>(IDC_LINEARIZE_CHECK);
    ASSERT_NE(linearize, nullptr);

    // CMYK: four rows, none with an Edit button.
    auto rowShown = [&](int i) { return Item<wxWindow>(IDC_INK_ROW_FRAME1 + i)->IsShown(); };
    // Adding the row number to the first row's id works only while the ids of the rows are
    // consecutive. The same holds for the frame, name and swatch ids.
    auto editShown = [&](int i) { return Item<wxWindow>(IDC_INK_ROW_EDIT1 + i)->IsShown(); };
    // Runs over every row the pane has, not just the four in use, so a row left visible from a
    // wider printer type would be caught.
    for (int i = 0; i < kInkRows; ++i) {
        EXPECT_EQ(rowShown(i), i < 4) << i;
        EXPECT_FALSE(editShown(i)) << i;
    }
    EXPECT_EQ(Item<wxStaticText>(IDC_INK_ROW_NAME1)->GetLabel(), "Cyan");
    EXPECT_TRUE(linearize->IsEnabled());
    SaveWindowPng(program.MainFrame(), "printer_data_new_cmyk");

    // 5 to 8 colours: Linearize unchecked and greyed; RGB, CMYK and
    // Hexachrome allow it.
    for (int item = 0; item < 7; ++item) {
        SCOPED_TRACE(item);
        // Ticks the box while it can be ticked, so the change to a type without linearization has
        // something to clear. Items 0 to 2 leave it ticked, item 3 must untick and grey it, and
        // from item 4 on it is greyed already and no click is made.
        if (linearize->IsEnabled() && !linearize->GetValue())
            ClickItem(IDC_LINEARIZE_CHECK);
        ChooseItem(types, item);
        const int type = 100 + item;
        // 5 colours is type 103 and 8 colours is 106. Hexachrome, type 102, is the last one that
        // still allows the box.
        const bool many = type >= 103;
        EXPECT_EQ(linearize->IsEnabled(), !many);
        if (many) {
            EXPECT_FALSE(linearize->GetValue());
        }
    }
    // 8 colours: eight rows; Edit only on the custom channels.
    int custom = 0;
    // Depends on the loop above ending on item 6, which leaves type 106 selected. Each row is
    // compared with what the document says of that channel, so the names and custom flags are not
    // fixed here.
    for (int i = 0; i < kInkRows; ++i) {
        std::string name;
        int isCustom = 0;
        ASSERT_TRUE(print->GetColorantInfo(106, i, &name, nullptr, &isCustom));
        EXPECT_TRUE(rowShown(i));
        EXPECT_EQ(editShown(i), isCustom != 0) << i;
        EXPECT_EQ(Item<wxStaticText>(IDC_INK_ROW_NAME1 + i)->GetLabel(), wxString::FromUTF8(name));
        custom += isCustom;
    }
    // Without at least one custom channel the Edit checks above would pass with no Edit button
    // ever shown.
    EXPECT_GT(custom, 0);
    SaveWindowPng(program.MainFrame(), "printer_data_new_8color");
}

TEST_F(PrinterPages, InkEditWithoutChangeLeavesTheTableAndAChangeRebuildsTheDefault)
{
    // Runs in two rounds on the same channel. The first closes the ink dialog unchanged and
    // expects identical data, the second types a new L* and expects the document, the swatch and
    // the default profile file to follow.
    EnterPrinterWizard();
    ChooseItem(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), 4); // 6 Color
    const int channel = FirstCustomChannel(print, 104);
    ASSERT_GE(channel, 0);
    std::string name;
    ColorValue before{};
    ASSERT_TRUE(print->GetColorantInfo(104, channel, &name, &before));
    const fs::path def = print->GetDefaultProfilePath(104);
    ASSERT_TRUE(fs::exists(def));
    // Taken before any edit. The rebuild is recognised at the end by a different write time alone;
    // the contents of the profile are not compared.
    const auto stamp = fs::last_write_time(def);

    // OK without a change.
    {
        // The answer must be in place before the click that opens the dialog, because the click is
        // followed at once by the check that it was answered. The callback returns false while the
        // dialog is not on screen yet, and true once it has pressed OK.
        CTicker ok([&] {
            auto* dlg = ShownDialog<CInkEditDlg>();
            if (!dlg || !dlg->IsShownOnScreen())
                return false;
            SaveWindowPng(dlg, "printer_ink_edit");
            Click(dlg->FindWindow(wxID_OK));
            return true;
        });
        ClickItem(IDC_INK_ROW_EDIT1 + channel);
        EXPECT_TRUE(ok.Done());
    }
    ColorValue after{};
    std::string nameAfter;
    ASSERT_TRUE(print->GetColorantInfo(104, channel, &nameAfter, &after));
    EXPECT_EQ(nameAfter, name);
    // An exact comparison with no tolerance: even a small rounding of the colour on its way
    // through the dialog's text fields would count as a change.
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);

    // A new L* for the channel: the row's swatch changes, and Next rebuilds
    // the type's default profile before the instrument page.
    const std::uint32_t swatchBefore =
        dynamic_cast<CColorControl*>(Item<wxWindow>(IDC_INK_ROW_SWATCH1 + channel))->GetColor();
    {
        CTicker edit([&] {
            auto* dlg = ShownDialog<CInkEditDlg>();
            if (!dlg || !dlg->IsShownOnScreen())
                return false;
            auto* l = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(IDC_INK_EDIT_L));
            if (!l)
                return false;
            // Simulated keys go to whichever control has the focus. Selecting the old text first
            // makes "20" replace it; otherwise the digits would be added to the number already
            // there.
            l->SetFocus();
            l->SelectAll();
            wxUIActionSimulator sim;
            sim.Text("20");
            // Lets the typed keys reach the field before OK is clicked, so the dialog doesn't
            // close with the old value.
            PumpEvents();
            Click(dlg->FindWindow(wxID_OK));
            return true;
        });
        ClickItem(IDC_INK_ROW_EDIT1 + channel);
        EXPECT_TRUE(edit.Done());
    }
    ASSERT_TRUE(print->GetColorantInfo(104, channel, nullptr, &after));
    // Component 0 of the colour is L*, the field edited above.
    EXPECT_NEAR(ColorValueGetDouble(after, 0), 20.0, 1e-9);
    EXPECT_NE(dynamic_cast<CColorControl*>(Item<wxWindow>(IDC_INK_ROW_SWATCH1 + channel))->GetColor(), swatchBefore);
    PressNext();
    // The wait is long because the default profile is built before the page changes.
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CPrintSelectDeviceDlg*>(Current()) != nullptr; }, 30s));
    EXPECT_NE(fs::last_write_time(def), stamp);
    EXPECT_EQ(env.Count("There was an error creating"), 0);
}

TEST_F(PrinterPages, DefaultProfileThatCannotBeWrittenGives2299)
{
    EnterPrinterWizard();
    ChooseItem(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), 4);
    const int channel = FirstCustomChannel(print, 104);
    ASSERT_GE(channel, 0);
    // Set directly in the document instead of through the ink dialog. The changed colour is what
    // gives Next a reason to write the default profile; without it the blocked path would not be
    // tried.
    const double lab[] = {33, 10, -10};
    std::string name;
    ASSERT_TRUE(print->GetColorantInfo(104, channel, &name));
    ASSERT_TRUE(print->SetColorantInfo(104, channel, name, lab));
    // A folder where the profile should go: nothing can be renamed onto it,
    // whoever runs the test.
    const fs::path def = print->GetDefaultProfilePath(104);
    // The existing profile has to go first, since a folder can't be created under a name that a
    // file still holds.
    fs::remove(def);
    fs::create_directory(def);
    PressNext();
    PumpEvents(300ms);
    EXPECT_EQ(env.Count("There was an error creating the default profile.  Make sure the file, in the Preferences "
                        "directory, is not read only."),
              1);
    // A failed write must hold the user on the data page. The next check makes sure that the
    // folder in the way was not replaced either.
    EXPECT_NE(dynamic_cast<CPrintSelectDataDlg*>(Current()), nullptr);
    EXPECT_TRUE(fs::is_directory(def));
}

TEST_F(PrinterPages, LinearizingRgbAsksFirst)
{
    EnterPrinterWizard();
    ChooseItem(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), 0); // RGB
    // The click is a toggle, so the result is asserted on the next line: with the box off, Next
    // would not ask and both tickers below would wait for nothing.
    ClickItem(IDC_LINEARIZE_CHECK);
    ASSERT_TRUE(Item<wxCheckBox>(IDC_LINEARIZE_CHECK)->GetValue());
    wxString text;
    // Builds the callback that answers the warning with the given button. "button" is captured by
    // value because it is gone once this outer call returns; "text" belongs to the test and
    // outlives both tickers, so a reference is fine.
    auto answer = [&](int button) {
        return [&text, button] {
            auto* dlg = ShownDialog<CLinearizationWarning>();
            if (!dlg || !dlg->IsShownOnScreen())
                return false;
            // Copies the label while the dialog still exists, to be compared after it has closed.
            if (auto* st = dynamic_cast<wxStaticText*>(dlg->FindWindow(1585)))
                text = st->GetLabel();
            EXPECT_EQ(dlg->GetTitle(), "Warning!!");
            EXPECT_EQ(dlg->FindWindow(wxID_OK)->GetLabel(), "&Continue");
            SaveWindowPng(dlg, "printer_linearization_warning");
            EXPECT_TRUE(PointerClick(dlg->FindWindow(button)));
            return true;
        };
    };
    {
        CTicker cancel(answer(wxID_CANCEL));
        PressNext();
        EXPECT_TRUE(cancel.Done());
    }
    EXPECT_TRUE(text.StartsWith("Please note that linearization of an RGB profile"));
    EXPECT_NE(dynamic_cast<CPrintSelectDataDlg*>(Current()), nullptr);
    // Cancel keeps the tick in the document, so the second Next asks the same question again
    // without another click on the box.
    EXPECT_EQ(print->m_bDoLinearize, 1);
    {
        CTicker go(answer(wxID_OK));
        PressNext();
        EXPECT_TRUE(go.Done());
    }
    ASSERT_NE(dynamic_cast<CPrintSelectDeviceDlg*>(Current()), nullptr);
    // Linearizing: the instrument page leads to the linearization options.
    PressNext();
    // With linearization on, the page after the instrument is 3. Without it the same step leads to
    // 7, as InstrumentPageListsAndPorts checks.
    EXPECT_EQ(CurrentId(), 3);
}

// ---- data choice: device link --------------------------------------------------

TEST_F(PrinterPages, LinkPaneTakesTwoCmykPrinterProfilesOnly)
{
    EnterPrinterWizard();
    ClickItem(IDC_CREATE_LINK_PROFILE);
    auto* page = dynamic_cast<CPrintSelectDataDlg*>(Current());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPaneInFront(), &page->GetLinkPane());
    // The three choices on this page number the profile action: 1 is a new profile, 2 a device
    // link, 3 an update.
    EXPECT_EQ(print->GetProfileAction(), 2);
    // Next needs both profiles. It is checked here with none, again after the source alone, and is
    // enabled only after the destination is chosen.
    EXPECT_FALSE(NextButton()->IsEnabled());
    EXPECT_EQ(Item<wxStaticText>(IDC_SOURCE_PROFILE_NAME)->GetLabel(), "No Profile Selected");
    EXPECT_EQ(Item<wxButton>(IDC_CHOOSE_SOURCE_PROFILE)->GetLabel(), "Choose...");

    const fs::path source = Pref() / kGenericCmykProfileFile;
    // The file is lined up before the click, because the click opens the chooser that takes it.
    // The same order holds for each choice in these tests.
    shelltest::ChooseInDialog(source);
    ClickItem(IDC_CHOOSE_SOURCE_PROFILE);
    EXPECT_EQ(page->GetLinkPane().m_sourcePath, source.string());
    // The label joins the profile's description and its file name, with two spaces before the
    // bracket.
    EXPECT_EQ(Item<wxStaticText>(IDC_SOURCE_PROFILE_NAME)->GetLabel(),
              wxString("Norvel Generic CMYK Profile  (") + kGenericCmykProfileFile + ")");
    EXPECT_FALSE(NextButton()->IsEnabled());

    const fs::path dest = kSystemIcc / "ghostscript/default_cmyk.icc";
    shelltest::ChooseInDialog(dest);
    ClickItem(IDC_CHOOSE_DEST_PROFILE);
    EXPECT_EQ(page->GetLinkPane().m_destPath, dest.string());
    EXPECT_TRUE(NextButton()->IsEnabled());
    const wxString shown = Item<wxStaticText>(IDC_DEST_PROFILE_NAME)->GetLabel();

    // Refusals keep the earlier choice and its text.
    const fs::path rgbPrinter = MakeRgbPrinterProfile(env.root / "rgb printer.icm");
    // Checks the fixture itself: if the class change had not taken, the refusal below would be for
    // the wrong reason.
    ASSERT_EQ(ClassOf(rgbPrinter), cmsSigOutputClass);
    const fs::path damaged = env.root / "damaged.icm";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the pane reads it.
    std::ofstream(damaged) << "not a profile at all";
    // Each file fails for a different reason. sRGB.icc is neither an output profile nor CMYK, and
    // the message about the class is the one expected; the RGB printer profile has the right class
    // and so gets as far as the colour space.
    const struct
    {
        fs::path file;
        const char* message;
    } refusals[] = {
        {rgbPrinter, "The profile is not a CMYK profile.  Please choose a CMYK profile."},
        {kSystemIcc / "sRGB.icc", "The profile file:\n     sRGB.icc\nis not an Output profile."},
        {damaged, "The file: damaged.icm.\ndoes not appear to be a valid profile."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file);
        shelltest::ChooseInDialog(r.file);
        ClickItem(IDC_CHOOSE_DEST_PROFILE);
        EXPECT_EQ(env.Count(r.message), 1);
        // The earlier destination is still in place after every refusal, so Next stays usable with
        // it.
        EXPECT_EQ(page->GetLinkPane().m_destPath, dest.string());
        EXPECT_EQ(Item<wxStaticText>(IDC_DEST_PROFILE_NAME)->GetLabel(), shown);
    }
    SaveWindowPng(program.MainFrame(), "printer_data_link");

    // A printer profile without our settings cannot give the build settings.
    PressNext();
    EXPECT_EQ(env.Count("QuarelPROFILER was unable to read the necessary data from the profile."), 1);
    EXPECT_NE(dynamic_cast<CPrintSelectDataDlg*>(Current()), nullptr);
    // The two paths reach the document even though Next was refused. The destination is stored as
    // the print profile and the source as the match profile.
    EXPECT_EQ(print->GetPrintLinkProfile(), dest.string());
    EXPECT_EQ(print->GetMatchLinkProfile(), source.string());
}

// ---- data choice: update ----------------------------------------------------

TEST_F(PrinterPages, UpdatePaneRefusesWhatItCannotUpdate)
{
    EnterPrinterWizard();
    ClickItem(IDC_UPDATE_EXISTING_PROFILE);
    auto* page = dynamic_cast<CPrintSelectDataDlg*>(Current());
    ASSERT_NE(page, nullptr);
    CUpdateProfileSubDlg& pane = page->GetUpdatePane();
    EXPECT_EQ(page->GetPaneInFront(), &pane);
    EXPECT_EQ(print->GetProfileAction(), 3);
    EXPECT_FALSE(NextButton()->IsEnabled());
    EXPECT_EQ(Item<wxStaticText>(IDC_SOURCE_PROFILE_NAME)->GetLabel(), "No Profile Selected");
    EXPECT_EQ(Item<wxRadioButton>(IDC_REBUILD_RADIO)->GetLabel(), "Rebuild Quarel Profile");
    // No profile: nothing to re-linearize.
    EXPECT_FALSE(Item<wxRadioButton>(IDC_RELINEARIZE_RADIO)->IsEnabled());
    EXPECT_TRUE(Item<wxRadioButton>(IDC_REBUILD_RADIO)->GetValue());
    SaveWindowPng(program.MainFrame(), "printer_data_update_empty");

    const fs::path damaged = env.root / "broken.icm";
    std::ofstream(damaged) << "garbage";
    // A real CMYK output profile that is certain to lack the tag, whatever the installed file
    // holds. That way the refusal comes from the missing tag and not from the class or a damaged
    // file.
    const fs::path noDevs = CopyWithDevs(kSystemIcc / "ghostscript/default_cmyk.icc", env.root / "plain.icm", false);
    ASSERT_FALSE(noDevs.empty());
    const struct
    {
        fs::path file;
        const char* message;
    } refusals[] = {
        {kSystemIcc / "sRGB.icc", "The profile file:\n     sRGB.icc\nis not an Output profile."},
        {noDevs, "The profile file: plain.icm. was not created using QuarelPROFILER or QuarelPROOF."},
        {damaged, "The file: broken.icm.\ndoes not appear to be a valid profile."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file);
        shelltest::ChooseInDialog(r.file);
        ClickItem(IDC_CHOOSE_SOURCE_PROFILE);
        EXPECT_EQ(env.Count(r.message), 1);
        // Unlike the link pane test, nothing was chosen before, so a refusal must leave the path
        // empty and Next greyed.
        EXPECT_TRUE(print->GetEditProfilePath().empty());
        EXPECT_FALSE(NextButton()->IsEnabled());
    }

    // A six-colour profile of ours: Rebuild is the only way.
    const fs::path six =
        CopyWithDevs(print->GetDefaultProfilePath(104), env.root / "Six colour.icm", true);
    ASSERT_FALSE(six.empty());
    // Enabled by hand, as the pane greys this button while no profile is chosen. Starting from
    // Re-linearize lets the checks below show that choosing a six-colour profile moves the choice
    // back to Rebuild and clears the flag.
    Item<wxRadioButton>(IDC_RELINEARIZE_RADIO)->Enable();
    ClickItem(IDC_RELINEARIZE_RADIO);
    shelltest::ChooseInDialog(six);
    ClickItem(IDC_CHOOSE_SOURCE_PROFILE);
    // The tag's presence is enough to be accepted here. Its contents matter only on Next, which is
    // where the message about unreadable data is expected.
    EXPECT_EQ(print->GetEditProfilePath(), six.string());
    EXPECT_TRUE(NextButton()->IsEnabled());
    EXPECT_FALSE(Item<wxRadioButton>(IDC_RELINEARIZE_RADIO)->IsEnabled());
    EXPECT_TRUE(Item<wxRadioButton>(IDC_REBUILD_RADIO)->GetValue());
    EXPECT_EQ(print->m_bDoReLinearize, 0);
    EXPECT_TRUE(Item<wxStaticText>(IDC_SOURCE_PROFILE_NAME)->GetLabel().EndsWith("(Six colour.icm)"));
    SaveWindowPng(program.MainFrame(), "printer_data_update_six");

    // Its settings are not ours to read: the pane stays with 2296.
    PressNext();
    EXPECT_EQ(env.Count("QuarelPROFILER was unable to read the necessary data from the profile."), 1);
    EXPECT_NE(dynamic_cast<CPrintSelectDataDlg*>(Current()), nullptr);

    // Back to a new profile: the action changes and the measured values go.
    double* values = CProofPrintDocCore::AllocMeasured(3);
    // Puts a block of measured values in the document so that the switch back to a new profile has
    // something to drop.
    print->SetAcquiredColorData(1, values);
    ClickItem(IDC_CREATE_NEW_PROFILE);
    EXPECT_EQ(print->GetProfileAction(), 1);
    int count = -1;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(page->GetPaneInFront(), &page->GetNewProfilePane());
    EXPECT_TRUE(NextButton()->IsEnabled());
}

// ---- instrument page ----------------------------------------------------------

TEST_F(PrinterPages, InstrumentPageListsAndPorts)
{
    // Instrument and port are set before the wizard opens, so the page has to show stored values
    // instead of its defaults. Port 2 is COM2.
    print->m_nSpectroDevice = 3;
    print->m_nSpectroPort = 2;
    EnterPrinterWizard();
    PressNext();
    ASSERT_NE(dynamic_cast<CPrintSelectDeviceDlg*>(Current()), nullptr);
    auto* devices = Item<CIDCombo>(IDC_DEVICE_LIST);
    auto* ports = Item<CIDCombo>(IDC_PORT_LIST);
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(ports, nullptr);
    // Instrument ids in the order the list shows them, which is not numeric. The id travels as the
    // item's client data, an integer held in a pointer, hence the cast through intptr_t. Rows must
    // be looked up by id and not by position.
    const int order[] = {24, 25, 4, 5, 6, 7, 20, 23, 26, 27, 1, 2, 3, 18, 19, 21, 22, 16, 17};
    ASSERT_EQ(devices->GetCount(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(devices->GetClientData(static_cast<unsigned>(i)), reinterpret_cast<void*>(std::intptr_t(order[i])));
        EXPECT_EQ(devices->GetString(static_cast<unsigned>(i)), wxString::FromUTF8(print->GetDeviceName(order[i])));
    }
    EXPECT_EQ(devices->FindItemData(8), -1);
    // Reopened with instrument 3 on COM2.
    EXPECT_EQ(devices->GetSelectedItemData(), 3);
    EXPECT_EQ(ports->GetValue(), "COM2");
    SaveWindowPng(program.MainFrame(), "printer_instrument");

    auto choose = [&](int id) { ChooseItem(devices, devices->FindItemData(id)); };
    // Joins the entries with a space after each one, so the expected strings end in a space too.
    auto portTexts = [&] {
        wxString all;
        for (unsigned i = 0; i < ports->GetCount(); ++i)
            all += ports->GetString(i) + " ";
        return all;
    };
    choose(4);
    EXPECT_EQ(portTexts(), "USB COM1 COM2 COM3 COM4 ");
    EXPECT_EQ(ports->GetValue(), "USB");
    EXPECT_TRUE(ports->IsEnabled());
    EXPECT_EQ(print->m_nSpectroDevice, 4);
    // USB takes item 0 in this list, so item 3 is COM3. In a list without USB the same port is
    // item 2.
    ChooseItem(ports, 3); // COM3
    choose(5);
    EXPECT_EQ(ports->GetValue(), "USB"); // always starts on USB
    ChooseItem(ports, 3);
    choose(1);
    EXPECT_EQ(portTexts(), "COM1 COM2 COM3 COM4 ");
    // The port is carried over by name, not by position: COM3 was item 3 for instrument 5 and is
    // item 2 here.
    EXPECT_EQ(ports->GetValue(), "COM3");
    // These instruments offer USB alone, so the list is greyed as there is nothing to choose.
    for (int id : {6, 18, 22, 27}) {
        SCOPED_TRACE(id);
        choose(id);
        EXPECT_EQ(portTexts(), "USB ");
        EXPECT_EQ(ports->GetValue(), "USB");
        EXPECT_FALSE(ports->IsEnabled());
    }
    SaveWindowPng(program.MainFrame(), "printer_instrument_usb");
    choose(2);
    // The instrument before this one had no COM port to carry over, so the list falls back to its
    // first entry.
    EXPECT_EQ(ports->GetValue(), "COM1");
    EXPECT_TRUE(ports->IsEnabled());
    // Item 1 is COM2 in a list without USB, which is the port number 2 expected in the document
    // after Next.
    ChooseItem(ports, 1); // COM2

    // A new profile without linearization goes on to the colour target options.
    PressNext();
    EXPECT_EQ(CurrentId(), 7);
    EXPECT_EQ(print->m_nSpectroDevice, 2);
    EXPECT_EQ(print->m_nSpectroPort, 2);
}

TEST_F(PrinterPages, TextFileInstrumentShowsNoneAndStoresZero)
{
    // Instrument 8 has no row in the list, as the test above checks. The page then opens with no
    // selection, and leaving it replaces the 8 with 0.
    print->m_nSpectroDevice = 8;
    EnterPrinterWizard();
    PressNext();
    ASSERT_NE(dynamic_cast<CPrintSelectDeviceDlg*>(Current()), nullptr);
    EXPECT_EQ(Item<CIDCombo>(IDC_DEVICE_LIST)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(Item<CIDCombo>(IDC_PORT_LIST)->GetValue(), "COM1");
    PressNext();
    EXPECT_EQ(print->m_nSpectroDevice, 0);
}

// ---- profile options page ----------------------------------------------------------

class PrinterOptionsPage : public PrinterPages
{
protected:
    // Opens the options page for a given profile action and printer type. The result is null when
    // another page came up, so callers assert on it. Each call opens the page anew, and callers
    // take the returned pointer instead of keeping the earlier one.
    CPrintOptionsDlg* Open(int action, int type, int relinearize = 0)
    {
        // From a page that stores nothing of these settings when it goes.
        program.Shell().GoToPage(1, program.Shell().GetPageIndex(13, 1));
        PumpEvents();
        // Set between the two page changes: the page left can no longer overwrite these values,
        // and the options page finds them when it opens.
        print->SetProfileAction(action);
        print->SetPrinterType(type);
        print->m_bDoReLinearize = relinearize;
        program.Shell().GoToPage(1, program.Shell().GetPageIndex(12, 1));
        PumpEvents(100ms);
        return dynamic_cast<CPrintOptionsDlg*>(Current());
    }
    // Collects the labels of the visible tab buttons in slot order. Slots without a button and
    // hidden buttons are skipped, so the result compares directly with an expected list.
    std::vector<wxString> Tabs(CPrintOptionsDlg* page)
    {
        std::vector<wxString> labels;
        for (int i = 0; i < CPrintOptionsDlg::kSlots; ++i)
            if (wxToggleButton* t = page->GetTabButton(i); t && t->IsShown())
                labels.push_back(t->GetLabel());
        return labels;
    }
};

TEST_F(PrinterOptionsPage, TabsPerKindOfProfile)
{
    using L = std::vector<wxString>;
    // Position in "tabs" doubles as the slot number in the checks below, so the visible tabs must
    // fill the slots from 0 without a hole. RGB has no Ink Control, which puts Table Options in
    // slot 0 there. The double space in "Perceptual  Options" is part of the label.
    const struct
    {
        int action, type;
        L tabs;
        const char* shot;
    } rows[] = {
        {1, 100, L{"Table Options", "Perceptual  Options"}, "printer_options_rgb"},
        {1, 101, L{"Ink Control", "Table Options", "Perceptual  Options"}, "printer_options_cmyk"},
        {1, 104, L{"Ink Control", "Spot Color", "Table Options", "Perceptual  Options"}, "printer_options_6color"},
        {2, 101, L{"Ink Control", "Link Options"}, "printer_options_link"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shot);
        CPrintOptionsDlg* page = Open(r.action, r.type);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Tabs(page), r.tabs);
        EXPECT_EQ(page->GetPaneInFront(), 0);
        EXPECT_TRUE(page->GetTabButton(0)->GetValue());
        // Widths follow the labels; the buttons sit left to right with one gap.
        for (size_t i = 1; i < r.tabs.size(); ++i) {
            const wxRect a = page->GetTabButton(int(i) - 1)->GetRect();
            const wxRect b = page->GetTabButton(int(i))->GetRect();
            EXPECT_EQ(b.y, a.y);
            // GetRight is the last pixel inside the button, so the empty space is b.x - right - 1.
            // A button at x 10 and 100 wide ends at 109; with the next at 114 the gap is 4. The
            // gap between the first two buttons is the measure for the others.
            EXPECT_EQ(b.x - a.GetRight() - 1, page->GetTabButton(1)->GetPosition().x -
                                                  page->GetTabButton(0)->GetRect().GetRight() - 1);
            EXPECT_GT(b.x, a.GetRight());
            // Text width minus button width, a negative number that stands for the padding. A 60
            // pixel label in an 84 pixel button gives -24, and neighbouring buttons must agree on
            // it.
            const int da = page->GetTabButton(int(i) - 1)->GetTextExtent(r.tabs[i - 1]).x - a.width;
            const int db = page->GetTabButton(int(i))->GetTextExtent(r.tabs[i]).x - b.width;
            EXPECT_EQ(da, db);
        }
        // Every tab shown through its button.
        for (size_t i = 0; i < r.tabs.size(); ++i) {
            ASSERT_TRUE(PointerClick(page->GetTabButton(int(i))));
            PumpEvents();
            EXPECT_EQ(page->GetPaneInFront(), int(i));
            for (size_t j = 0; j < r.tabs.size(); ++j) {
                // Exactly one button is pressed and exactly one pane shown after each click, and
                // both must be the tab just clicked.
                EXPECT_EQ(page->GetTabButton(int(j))->GetValue(), i == j);
                EXPECT_EQ(page->GetPane(int(j))->GetSafeWindow()->IsShown(), i == j);
            }
            SaveWindowPng(program.MainFrame(), std::string(r.shot) + "_tab" + std::to_string(i + 1));
        }
        // A second click on the pressed tab keeps it pressed.
        ASSERT_TRUE(PointerClick(page->GetTabButton(0)));
        // A toggle button releases itself when clicked while pressed. The page has to press it
        // again, or no tab would look selected while its pane is still shown.
        PointerClick(page->GetTabButton(0));
        PumpEvents();
        EXPECT_TRUE(page->GetTabButton(0)->GetValue());
        EXPECT_EQ(page->GetPaneInFront(), 0);
        if (r.action == 2) {
            // The combo's item data is the grid size itself, so looking up 33 shows that a device
            // link does not offer that size. The largest entry is 21.
            auto* sizes = dynamic_cast<CIDCombo*>(page->GetPane(1)->GetSafeWindow()->FindWindow(1309));
            ASSERT_NE(sizes, nullptr);
            EXPECT_EQ(sizes->GetCount(), 3u);
            EXPECT_EQ(sizes->FindItemData(33), -1);
            EXPECT_EQ(sizes->GetString(0), "9X9X9");
            EXPECT_EQ(sizes->GetString(2), "21X21X21");
        }
    }
}

TEST_F(PrinterOptionsPage, LeavingATabStoresItAndTheLinkChecksReachTheDocument)
{
    // Starts from a size other than the one chosen below, so the 17 found later can only come from
    // the tab.
    print->m_nTableSize = 33;
    CPrintOptionsDlg* page = Open(1, 101);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(page->GetTabButton(1))); // Table Options
    PumpEvents();
    auto* sizes = dynamic_cast<CIDCombo*>(page->GetPane(1)->GetSafeWindow()->FindWindow(1309));
    ASSERT_NE(sizes, nullptr);
    ChooseItem(sizes, sizes->FindItemData(17));
    // Moving to another tab is what stores the one being left; no Next is pressed before the size
    // is checked.
    ASSERT_TRUE(PointerClick(page->GetTabButton(2)));
    PumpEvents();
    EXPECT_EQ(print->m_nTableSize, 17);

    // A contrast typed on the perceptual tab turns the ink settings custom.
    auto* perceptual = dynamic_cast<CAdvancedOptSubDlg*>(page->GetPane(page->GetPerceptualSlot()));
    ASSERT_NE(perceptual, nullptr);
    ASSERT_EQ(page->GetInkControlSlot(), 0);
    auto* ink = dynamic_cast<CInkControlOptSubDlg*>(page->GetPane(0));
    ASSERT_NE(ink, nullptr);
    // Set to 1 so the switch to custom settings is visible. The check for 0 comes while the tab is
    // still in front, so typing alone must cause it.
    print->m_bDefInkControlSettings = 1;
    ASSERT_TRUE(PointerClick(perceptual->m_contrastEdit));
    perceptual->m_contrastEdit->SelectAll();
    {
        wxUIActionSimulator sim;
        sim.Text("10");
    }
    PumpEvents(100ms);
    EXPECT_EQ(print->m_bDefInkControlSettings, 0);
    // And the ink-control pane's reload reaches the perceptual tab.
    print->m_nContrastBoost = 70;
    ink->ReloadPerceptualOptions();
    EXPECT_EQ(perceptual->m_contrastEdit->GetValue(), "20");

    // Leaves the options page before the document is changed, so nothing that page stores on its
    // way out can overwrite the flags set below.
    program.Shell().GoToPage(1, program.Shell().GetPageIndex(13, 1));
    PumpEvents();
    print->SetProfileAction(2);
    // The two flags start out opposite. After one click on each box they must have changed places,
    // which also shows that the boxes are not crossed.
    print->m_bLinkPreservePaper = 1;
    print->m_bLinkPreserveBlack = 0;
    page = Open(2, 101);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(page->GetTabButton(1)));
    PumpEvents();
    wxWindow* link = page->GetPane(1)->GetSafeWindow();
    auto* paper = dynamic_cast<wxCheckBox*>(link->FindWindow(IDC_PRESERVE_PAPER));
    auto* black = dynamic_cast<wxCheckBox*>(link->FindWindow(IDC_PRESERVE_BLACK));
    ASSERT_NE(paper, nullptr);
    ASSERT_NE(black, nullptr);
    EXPECT_TRUE(paper->GetValue());
    EXPECT_FALSE(black->GetValue());
    EXPECT_EQ(paper->GetLabel(), "Preserve Paper Color");
    // Clicks 6 pixels from the left edge at half height, where the box is, so the hit does not
    // depend on how wide the control or its label is.
    ASSERT_TRUE(PointerClick(paper, wxPoint(6, paper->GetClientSize().y / 2)));
    ASSERT_TRUE(PointerClick(black, wxPoint(6, black->GetClientSize().y / 2)));
    PumpEvents();
    ASSERT_TRUE(PointerClick(page->GetTabButton(0)));
    PumpEvents();
    EXPECT_EQ(print->m_bLinkPreservePaper, 0);
    EXPECT_EQ(print->m_bLinkPreserveBlack, 1);
}

// A total ink typed outside 100..ceiling is refused on Next with the range
// named: the page stays, the field shows the value in use, the document
// keeps it. An allowed value is taken as typed.
TEST_F(PrinterOptionsPage, OutOfRangeTotalInkIsRefusedOnNext)
{
    CPrintOptionsDlg* page = Open(1, 101);
    ASSERT_NE(page, nullptr);
    auto* total = dynamic_cast<wxTextCtrl*>(page->GetPane(0)->GetSafeWindow()->FindWindow(1315));
    ASSERT_NE(total, nullptr);
    // The upper limit comes from the document and not from a constant here. It goes into the
    // expected message and into the last value of the list, which is one above it.
    const int ceiling = print->GetEffectiveMaxInk();
    const int inUse = print->m_nMaxInk;
    const wxString range = wxString::Format("The maximum total ink must be a whole number from 100 to %d.", ceiling);
    for (const std::string& typed : {std::string("50"), std::string("0"), std::string("1000"),
                                     std::to_string(ceiling + 1)}) {
        SCOPED_TRACE(typed);
        // The same message comes back in each round, so the count is compared with the one before
        // and not with a fixed number.
        const int before = env.Count(range);
        ASSERT_NO_FATAL_FAILURE(TypeInto(total, typed));
        // The field takes any number while it is typed. It is judged on Next, which also puts the
        // value in use back.
        EXPECT_EQ(total->GetValue(), wxString(typed));
        PressNext();
        PumpEvents(100ms);
        EXPECT_EQ(env.Count(range), before + 1);
        EXPECT_EQ(CurrentId(), 12);
        EXPECT_EQ(total->GetValue(), wxString::Format("%d", inUse));
        EXPECT_EQ(print->m_nMaxInk, inUse);
    }
    SaveWindowPng(program.MainFrame(), "printer_options_total_ink_refused");
    ASSERT_NO_FATAL_FAILURE(TypeInto(total, "250"));
    PressNext();
    EXPECT_EQ(CurrentId(), 13);
    EXPECT_EQ(print->m_nMaxInk, 250);
    // The shorter text matches the message whatever the limit is. Four refusals were counted
    // above, so the accepted 250 added none.
    EXPECT_EQ(env.Count("The maximum total ink must be"), 4);
}

TEST_F(PrinterOptionsPage, LowInkWarnsAndBackFindsItsPage)
{
    CPrintOptionsDlg* page = Open(1, 101);
    ASSERT_NE(page, nullptr);
    // 190 % typed as the maximum total ink on the ink-control tab.
    auto* total = dynamic_cast<wxTextCtrl*>(page->GetPane(0)->GetSafeWindow()->FindWindow(1315));
    ASSERT_NE(total, nullptr);
    ASSERT_TRUE(PointerClick(total));
    total->SelectAll();
    {
        wxUIActionSimulator sim;
        sim.Text("190");
    }
    PumpEvents(100ms);
    // 190 is within the allowed range from 100, so unlike a refused value it is stored and the
    // page moves on. The warning only informs.
    PressNext();
    EXPECT_EQ(print->m_nMaxInk, 190);
    EXPECT_EQ(env.Count("Warning: Setting the maximum total ink below 200% may cause some anomolies"), 1);
    EXPECT_EQ(CurrentId(), 13);

    // Back depends on the route that led here. An update that re-linearizes returns to 5 or 6 and
    // a new profile to 9 or 10, with instrument 25 taking the higher of each pair. A plain update
    // and a device link return to 1 whatever was measured.
    const struct
    {
        int action, relinearize, device;
        int back;
    } rows[] = {
        {3, 1, 24, 5}, {3, 1, 25, 6}, {3, 0, 24, 1}, {2, 0, 24, 1}, {1, 0, 24, 9}, {1, 0, 25, 10},
    };
    for (const auto& r : rows) {
        // Packs the row into one number for the failure message: action 3 with re-linearizing and
        // instrument 25 gives 311, and action 1 with instrument 24 gives 100.
        SCOPED_TRACE(r.action * 100 + r.relinearize * 10 + (r.device == 25));
        print->m_nSpectroDevice = r.device;
        page = Open(r.action, 101, r.relinearize);
        ASSERT_NE(page, nullptr);
        print->m_nMaxInk = 300;
        EXPECT_EQ(page->GetBackPageId(), r.back);
        PressBack();
        EXPECT_EQ(CurrentId(), r.back);
    }
    // Still the single warning from Next above, so none of the trips through Back gave another.
    EXPECT_EQ(env.Count("Warning: Setting the maximum total ink"), 1);
}

} // namespace
