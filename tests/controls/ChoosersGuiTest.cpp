/*
 * Drives the choosers through their windows, with hooks in the place of the user.
 * CFilterFileDlg::SetWindowHook takes over the filtering choosers' window and
 * CFileDialog::SetRunHook the native dialog; each hook works the controls or fills in an answer,
 * then returns IDOK or IDCANCEL for DoModal. MessageRecorder does the same for message boxes. The
 * hooks are set through static functions and capture locals by reference, so they must be cleared
 * before another test opens a dialog. wx counts file types from 0 while nFilterIndex counts from
 * 1, so the tests convert between them.
 */
#include "tests/controls/ChooserFixtures.h"
#include "controls/choosers/EmbedFileDlg.h"
#include "controls/choosers/FilterProfileDlg.h"
#include "controls/choosers/MultiSaveFileDlg.h"
#include "controls/choosers/MyListCtrl.h"
#include "controls/choosers/ProfileFileDlg.h"

#include "tests/support/GuiTest.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using chooser_test::Sig;
using quarel::test::Click;
using quarel::test::FindById;
using quarel::test::FindByName;
using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;
using quarel::test::WaitFor;

namespace {

// One entry per line: number, tab, text. The doubled backslash leaves a backslash and an 'n' in
// the table, which the loaded string turns into a line break, and %s takes the file name.
const char kStrings[] = "116\tQuarelPROFILER\n"
                        "5596\tThe file:\\n    %s.\\ndoes not appear to be a valid profile.\n"
                        "5597\tThe profile file:\\n     %s\\nis not an Output profile.  Please choose an Output "
                        "profile.\n"
                        "5544\tThe profile %s can not be edited.\n";

// Message boxes answered and recorded instead of shown.
struct MessageRecorder
{
    // In the order in which the boxes came up.
    std::vector<std::string> texts;
    MessageBoxHook previous;
    MessageRecorder()
    {
        // Minus one leaves out the literal's closing NUL. The strings have to be in place before a
        // dialog asks for a message.
        SetStringTableText(kStrings, sizeof kStrings - 1);
        // The hook holds a pointer to this object, so the recorder must outlive the dialogs it
        // listens to. The destructor puts the earlier hook back.
        previous = SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            texts.emplace_back(text.utf8_str());
            return IDOK;
        });
    }
    ~MessageRecorder() { SetMessageBoxHook(previous); }
};

int MonitorRgb(const char*, ICmsProfileObject*, const IccProfileHeader* header, int)
{
    return header->deviceClass == CmsSignature::Monitor && header->colorSpace == CmsSignature::RGB;
}

// The mixed folder's one sub folder comes first, then the files in order.
std::vector<std::string> Expected(std::vector<std::string> files)
{
    // Sorting goes by byte value, so capitals come first: "Monitor Upper.ICM", "monitor.icc",
    // "sRGB.icc". RowNames marks a folder with a trailing slash.
    std::sort(files.begin(), files.end());
    files.insert(files.begin(), "sub folder/");
    return files;
}

class FilterDialogs : public ::testing::Test
{
protected:
    void SetUp() override { folder = chooser_test::MakeMixedFolder("choosers-gui"); }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT has left the test body early. By then the
        // locals the hooks refer to are gone, so both hooks are cleared here.
        CFilterFileDlg::SetWindowHook(nullptr);
        CFileDialog::SetRunHook(nullptr);
        fs::remove_all(folder.dir);
    }
    chooser_test::MixedFolder folder;
};

TEST_F(FilterDialogs, ProfileChooserShowsOnlyAcceptedProfiles)
{
    MessageRecorder messages;
    CFilterProfileDlg dlg(1, "icm", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                          "ICM profiles (*.icm)|*.icm|All Files (*.*)|*.*||");
    dlg.m_ofn.initialDir = folder.dir.string();
    // Type 2 is "*.*", so the first listing is narrowed by the callback alone.
    dlg.m_ofn.nFilterIndex = 2;
    dlg.m_ofn.title = "Open Profile";
    dlg.SetProfileCallback(MonitorRgb, 0);
    std::vector<std::string> shown, shownIcm, shownSub;
    CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
        // The hook stands in for the modal loop, so it has to show the window and let events run
        // itself before it reads the list or saves a picture.
        window.Show();
        PumpEvents(std::chrono::milliseconds(200));
        auto* list = dynamic_cast<CMyListCtrl*>(FindByName(&window, "fileList"));
        auto* type = dynamic_cast<wxChoice*>(FindByName(&window, "fileType"));
        auto* name = dynamic_cast<wxTextCtrl*>(FindByName(&window, "fileName"));
        // A control that is missing or of another type casts to null; cancelling here makes the
        // DoModal assertion fail too, instead of crashing.
        if (!list || !type || !name) {
            ADD_FAILURE() << "controls missing";
            return IDCANCEL;
        }
        shown = list->RowNames();
        SaveWindowPng(&window, "filter_profile_dialog");

        // The ICM type hides the .icc profiles too.
        type->SetSelection(0);
        // SetSelection sends no event in wx, so the choice event is built by hand to make the
        // dialog list the files again.
        wxCommandEvent choice(wxEVT_CHOICE, type->GetId());
        choice.SetEventObject(type);
        type->GetEventHandler()->ProcessEvent(choice);
        shownIcm = list->RowNames();

        // Into the sub-folder by activating it, and back up.
        wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
        activate.SetEventObject(list);
        // Row 0 is "sub folder", since folders come before files.
        activate.m_itemIndex = 0;
        list->GetEventHandler()->ProcessEvent(activate);
        shownSub = list->RowNames();
        // Going back up matters for the steps below: the names typed next are looked for in the
        // mixed folder.
        Click(FindByName(&window, "up"));

        // A name that is not there gets the usual complaint; the window stays.
        name->SetValue("missing.icm");
        Click(FindById(&window, wxID_OK));
        EXPECT_TRUE(window.IsShown());

        // A name without extension takes the default one before the check.
        name->SetValue("Monitor Upper");
        // Enter goes through the same check as the OK button. "Monitor Upper" becomes "Monitor
        // Upper.icm", but the file on disk ends in ".ICM", so this gives the second complaint.
        wxCommandEvent enter(wxEVT_TEXT_ENTER, name->GetId());
        enter.SetEventObject(name);
        name->GetEventHandler()->ProcessEvent(enter);
        name->SetValue("monitor.icc");
        Click(FindById(&window, wxID_OK));
        // The return code is wxID_OK only if the last click was accepted, and it is translated to
        // the value DoModal hands back.
        return window.GetReturnCode() == wxID_OK ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, Expected(folder.monitorRgb));
    // "scanner.icm" fits the type but the callback refuses its class, and "truncated.icm" does not
    // open. One file is left.
    EXPECT_EQ(shownIcm, (std::vector<std::string>{"sub folder/", "Monitor Upper.ICM"}));
    EXPECT_TRUE(shownSub.empty());
    ASSERT_EQ(messages.texts.size(), 2u);
    // Searching backwards from position 0 can match just at the start, so this is a "starts with"
    // test. The wording after the file name is left open.
    EXPECT_EQ(messages.texts[0].rfind("missing.icm\n", 0), 0u);
    // The default extension went on, and names are case-sensitive here.
    EXPECT_EQ(messages.texts[1].rfind("Monitor Upper.icm\n", 0), 0u);
    EXPECT_EQ(dlg.GetPathName(), (folder.dir / "monitor.icc").string());
    EXPECT_EQ(dlg.GetFileExt(), "icc");
    // The hook chose entry 0 of the type list, which is type 1 here.
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 1);
    // The loader outlives the window: callers open the chosen file after.
    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    EXPECT_TRUE(dlg.OpenProfile(dlg.GetPathName().c_str(), profile.Out(), &header));
    EXPECT_EQ(header.deviceClass, CmsSignature::Monitor);
}

int KeepTiff(const char* path, int)
{
    return std::string(path).ends_with(".tif");
}

TEST_F(FilterDialogs, FileChooserWithMultipleSelection)
{
    // Added after the fixture has filled its lists, so folder.allFiles does not know it and the
    // expected names are spelled out below.
    chooser_test::MakeTiff(folder.dir / "second.tif");
    CFilterFileDlg dlg(1, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, "All Files|*.*||");
    dlg.m_ofn.initialDir = folder.dir.string();
    dlg.SetFilterCallback(KeepTiff, 0);
    std::vector<std::string> shown;
    CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
        window.Show();
        PumpEvents();
        auto* list = dynamic_cast<CMyListCtrl*>(FindByName(&window, "fileList"));
        shown = list->RowNames();
        // Starts at row 1 because row 0 is the folder, which must not end up in the result.
        for (long row = 1; row < list->GetItemCount(); ++row)
            list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Click(FindById(&window, wxID_OK));
        return window.GetReturnCode() == wxID_OK ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"sub folder/", "picture.tif", "second.tif"}));
    // Full paths come back, in the order of the list.
    EXPECT_EQ(dlg.GetPathNames(),
              (std::vector<std::string>{(folder.dir / "picture.tif").string(), (folder.dir / "second.tif").string()}));
}

TEST_F(FilterDialogs, CancelLeavesNoPathAndAMissingFolderStartsAtHome)
{
    CFilterFileDlg dlg(1);
    // The folder does not exist, so the dialog has to fall back to the home folder.
    dlg.m_ofn.initialDir = (folder.dir / "no such folder").string();
    std::string lookIn;
    CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
        window.Show();
        PumpEvents();
        lookIn = std::string(dynamic_cast<wxTextCtrl*>(FindByName(&window, "lookIn"))->GetValue().utf8_str());
        Click(FindById(&window, wxID_CANCEL));
        return window.GetReturnCode() == wxID_OK ? IDOK : IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.GetPathName().empty());
    // The field is compared with the home path after symbolic links in it have been followed.
    EXPECT_EQ(fs::path(lookIn), fs::weakly_canonical(std::string(wxGetHomeDir().utf8_str())));
}

TEST_F(FilterDialogs, ProfileDialogComesBackUntilTheProfileFits)
{
    MessageRecorder messages;
    CProfileFileDlg dlg(1, "icm", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                        "ICM profiles (*.icm)|*.icm|All Files (*.*)|*.*||");
    dlg.m_ofn.initialDir = folder.dir.string();
    dlg.SetInvalidFileMessage(5596);
    dlg.SetAcceptedClass(Sig("prtr"), 0);
    dlg.SetRequiredTag(Sig("DEVS"), 5544, 0);
    dlg.SetNoMatchMessage(5597);
    // Each answer ends one showing of the dialog. "notes.icc" is no profile and gives 5596,
    // "monitor.icc" opens but has the wrong class and gives 5597, and "press.icc" has both class
    // and tag.
    const std::vector<std::string> answers = {"notes.icc", "monitor.icc", "press.icc"};
    std::size_t run = 0;
    std::vector<bool> hadLoader;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int& index) {
        hadLoader.push_back(dlg.GetLoader() != nullptr);
        // Stops the loop if the dialog comes back more often than there are answers; without it
        // the test could run forever.
        if (run >= answers.size())
            return IDCANCEL;
        paths = {(folder.dir / answers[run++]).string()};
        // Counts from 0, so 1 here turns up as nFilterIndex 2 afterwards.
        index = 1;
        return IDOK;
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(run, 3u);
    EXPECT_EQ(hadLoader, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(dlg.GetPathName(), (folder.dir / "press.icc").string());
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 2);
    // The messages name the file without its folder, and the third answer adds none.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{
                                  "The file:\n    notes.icc.\ndoes not appear to be a valid profile.",
                                  "The profile file:\n     monitor.icc\nis not an Output profile.  Please choose an "
                                  "Output profile.",
                              }));
    EXPECT_EQ(dlg.GetLoader(), nullptr); // gone with the window
}

// The native save dialog runs modally; the checks run from a timer inside
// its loop and close it.
void RunInsideModal(wxFileDialog& dialog, std::function<void()> steps)
{
    wxTimer timer;
    bool done = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The timer repeats every 300 ms, so a tick that comes before the dialog is shown does
        // nothing and the next one tries again. The flag is set before the steps run, so a tick
        // arriving while they wait does not start them a second time.
        if (done || !dialog.IsShown())
            return;
        done = true;
        steps();
        // Ends the loop in ShowModal below; without it the test would wait for a user.
        dialog.EndModal(wxID_CANCEL);
    });
    timer.Start(300);
    dialog.ShowModal();
    timer.Stop();
}

TEST(SaveDialogs, TypeAndExtensionStayInStep)
{
    const char* filter = "Tiff Files (*.tif)|*.tif|DCS Files (*.eps)|*.eps|All Files (*.*)|*.*||";
    const fs::path dir = quarel::test::MakeTempDir("choosers-save");
    // The extension of the name picks the first type: ".TIF" matches "*.tif" in any case, and the
    // default extension takes the spelling of the name, "TIF".
    CEmbedFileDlg dlg(0, nullptr, (dir / "picture.TIF").c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filter);
    dlg.m_profileText = "Press Profile";
    std::string afterEps, afterAll, afterTif, firstIndexDefExt;
    // Each start value is the opposite of what is expected at the end, so a step that never ran
    // makes the test fail.
    bool enabledAtStart = false, enabledOnEps = true, enabledOnTif = false;
    int startIndex = 0;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
        startIndex = dialog.GetFilterIndex() + 1;
        firstIndexDefExt = dlg.m_ofn.defExt;
        RunInsideModal(dialog, [&] {
            enabledAtStart = dlg.IsEmbedControlEnabled();
            SaveWindowPng(&dialog, "embed_save_dialog");
            // Index 1 is the EPS type, which the dialog reports as nFilterIndex 2. The change
            // arrives through the event loop, so each switch is followed by a wait of up to two
            // seconds before anything is read.
            dialog.SetFilterIndex(1);
            WaitFor([&] { return dlg.m_ofn.nFilterIndex == 2; }, std::chrono::milliseconds(2000));
            afterEps = std::string(dialog.GetFilename().utf8_str());
            enabledOnEps = dlg.IsEmbedControlEnabled();
            const std::string epsDefExt = dlg.m_ofn.defExt;
            EXPECT_EQ(epsDefExt, "eps");
            dialog.SetFilterIndex(2);
            WaitFor([&] { return dlg.m_ofn.nFilterIndex == 3; }, std::chrono::milliseconds(2000));
            afterAll = std::string(dialog.GetFilename().utf8_str());
            dialog.SetFilterIndex(0);
            WaitFor([&] { return dlg.m_ofn.nFilterIndex == 1; }, std::chrono::milliseconds(2000));
            afterTif = std::string(dialog.GetFilename().utf8_str());
            enabledOnTif = dlg.IsEmbedControlEnabled();
        });
        // Returned whatever happened inside; the results are judged from the captured values after
        // DoModal.
        return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // These tests have no fixture to clear the hook, so it is done by hand while the captured
    // locals still exist.
    CFileDialog::SetRunHook(nullptr);
    EXPECT_EQ(startIndex, 1);
    EXPECT_EQ(firstIndexDefExt, "TIF");
    EXPECT_TRUE(enabledAtStart);
    EXPECT_EQ(afterEps, "picture.eps");
    EXPECT_FALSE(enabledOnEps);
    EXPECT_EQ(afterAll, "picture.eps"); // "*.*" leaves the name alone
    // The name now ends in "tif" from the pattern; the capitals of the first name were lost on the
    // way through "eps".
    EXPECT_EQ(afterTif, "picture.tif");
    EXPECT_TRUE(enabledOnTif);
    EXPECT_EQ(dlg.GetEmbedCaption(), "Embed Profile: Press Profile");
    fs::remove_all(dir);
}

TEST(SaveDialogs, OptionTheCallerDisabledStaysDisabled)
{
    const char* filter = "Tiff Files (*.tif)|*.tif|DCS Files (*.eps)|*.eps||";
    // The name ends in ".eps", so the dialog starts on type 2 and the switch to type 1 below is a
    // real change.
    CEmbedFileDlg dlg(0, nullptr, "picture.eps", OFN_OVERWRITEPROMPT, filter);
    dlg.m_profileText = "Link";
    dlg.EnableEmbedOption(0);
    // Starts as true, so the check at the end fails if the hook never reads the control.
    bool enabledOnTif = true;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
        RunInsideModal(dialog, [&] {
            dialog.SetFilterIndex(0);
            WaitFor([&] { return dlg.m_ofn.nFilterIndex == 1; }, std::chrono::milliseconds(2000));
            enabledOnTif = dlg.IsEmbedControlEnabled();
        });
        return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    CFileDialog::SetRunHook(nullptr);
    EXPECT_FALSE(enabledOnTif);
    EXPECT_EQ(dlg.m_embed, 0);
    // A switched-off option also ends up without its profile name.
    EXPECT_TRUE(dlg.m_profileText.empty());
}

TEST(SaveDialogs, ChosenPathTakesTheDefaultExtensionAndEmbedChoice)
{
    const char* filter = "Tiff Files (*.tif)|*.tif|DCS Files (*.eps)|*.eps||";
    CEmbedFileDlg dlg(0, "tif", "picture", OFN_OVERWRITEPROMPT, filter);
    dlg.m_embed = 1;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int& index) {
        // Acts as the user clearing the box, which turns the 1 set above into 0.
        dlg.OnEmbedProfile(false);
        // Nothing is written to this path; the dialog works on the name alone.
        paths = {"/tmp/out/picture"};
        index = 0;
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    CFileDialog::SetRunHook(nullptr);
    // The answer had no extension, so ".tif" is added. The title below is the name without folder
    // and extension.
    EXPECT_EQ(dlg.GetPathName(), "/tmp/out/picture.tif");
    EXPECT_EQ(dlg.GetFileTitle(), "picture");
    EXPECT_EQ(dlg.m_embed, 0);
}

} // namespace

// The ICM profile type as the program builds it: .icc and .icm in any case,
// in the filtering chooser and in the native one.
TEST(ProfileTypes, IcmFilterShowsIccAndIcmFilesInAnyCase)
{
    const fs::path dir = quarel::test::MakeTempDir("icm-filter");
    for (const char* name : {"a.icc", "b.ICC", "c.icm"})
        ASSERT_TRUE(chooser_test::MakeProfile(dir / name, cmsSigDisplayClass, cmsSigRgbData)) << name;
    std::ofstream(dir / "d.txt") << "not a profile";
    // The order of the calls sets the numbering: the ICM type comes first, "*.*" second, and
    // EndFilter closes the list.
    wxString filter;
    AppendIcmFilter(filter);
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    const std::string filterText(filter.utf8_str());

    CFilterProfileDlg chooser(1, "icm", nullptr, OFN_FILEMUSTEXIST, filterText.c_str());
    chooser.m_ofn.initialDir = dir.string();
    std::vector<std::string> shown;
    // The names are read while the window is open and the hook then cancels, so the result of
    // DoModal carries nothing to check.
    CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
        window.Show();
        PumpEvents(std::chrono::milliseconds(150));
        if (auto* list = dynamic_cast<CMyListCtrl*>(FindByName(&window, "fileList")))
            shown = list->RowNames();
        SaveWindowPng(&window, "icm_filter_chooser");
        return IDCANCEL;
    });
    chooser.DoModal();
    CFilterFileDlg::SetWindowHook(nullptr);
    // "d.txt" is kept out by the type, and "b.ICC" shows that case does not matter.
    EXPECT_EQ(shown, (std::vector<std::string>{"a.icc", "b.ICC", "c.icm"}));

    // The native chooser: its first type accepts the same three names.
    CProfileFileDlg native(1, "icm", nullptr, OFN_FILEMUSTEXIST, filterText.c_str());
    native.m_ofn.initialDir = dir.string();
    std::vector<std::string> accepted;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
        // wx hands out the GTK widget behind the dialog, and the filter active on it is questioned
        // directly instead of reading the file list.
        GtkFileChooser* gtkChooser = GTK_FILE_CHOOSER(dialog.GetHandle());
        GtkFileFilter* type = gtkChooser ? gtk_file_chooser_get_filter(gtkChooser) : nullptr;
        // "e.Icm" does not exist on disk. The filter judges names alone, and this mixed spelling
        // would slip past a list of all-lower and all-upper patterns.
        for (const char* name : {"a.icc", "b.ICC", "c.icm", "d.txt", "e.Icm"}) {
            const std::string path = (dir / name).string();
            GtkFileFilterInfo info{};
            // Tells GTK which fields of the structure are filled in. A filter can rely on those
            // fields and no others.
            info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
            info.filename = path.c_str();
            info.display_name = name;
            if (type && gtk_file_filter_filter(type, &info))
                accepted.push_back(name);
        }
        return int(IDCANCEL);
    });
    native.DoModal();
    CFileDialog::SetRunHook(nullptr);
    EXPECT_EQ(accepted, (std::vector<std::string>{"a.icc", "b.ICC", "c.icm", "e.Icm"}));
}

// Without a folder of the caller's, both profile choosers open the user's
// profile folder, made when it is not there yet.
TEST(ProfileTypes, ProfileChoosersStartInTheUsersProfileFolder)
{
    // Neither "data" nor "icc" below it exists yet, so the chooser has to make both levels.
    const fs::path data = quarel::test::MakeTempDir("icm-home") / "data";
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may overwrite the text that getenv points to.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path icc = data / "icc";
    ASSERT_FALSE(fs::exists(icc));

    // No initialDir is set, which is what sends the chooser to the profile folder.
    CFilterProfileDlg chooser(1, "icm", nullptr, OFN_FILEMUSTEXIST, "ICM profiles (*.icm)|*.icm; *.icc||");
    std::string lookIn;
    CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
        // The look-in field is filled before the hook runs, so the window need not be shown.
        if (auto* text = dynamic_cast<wxTextCtrl*>(FindByName(&window, "lookIn")))
            lookIn = std::string(text->GetValue().utf8_str());
        return IDCANCEL;
    });
    chooser.DoModal();
    CFilterFileDlg::SetWindowHook(nullptr);
    EXPECT_EQ(fs::path(lookIn), icc);
    EXPECT_TRUE(fs::is_directory(icc));

    // Removed so that the native chooser has to make the folder again on its own.
    fs::remove_all(icc);
    CProfileFileDlg native(1, "icm", nullptr, OFN_FILEMUSTEXIST, "ICM profiles (*.icm)|*.icm; *.icc||");
    std::string folder;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
        folder = std::string(dialog.GetDirectory().utf8_str());
        return int(IDCANCEL);
    });
    native.DoModal();
    CFileDialog::SetRunHook(nullptr);
    EXPECT_EQ(fs::path(folder), icc);
    EXPECT_TRUE(fs::is_directory(icc));
    // A variable that was not set before is removed again, since setting it to an empty string
    // would not be the same state for later tests.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
