// Import on the reading page of a CMYK session, driven as a user does it on
// the test's own X server: the open dialog starts in the folder the files
// are in (the one last imported from), the file's name is typed into its
// name box and OK clicked with the pointer. A measured-patch file of
// another kind of target is refused with the reason under "Failed to read
// file", shown in the program's own message box (read from the screen,
// saved as a picture and closed with the pointer), and the page's readings
// stay as they were.
#include "tests/support/ShellEnv.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"
#include "tests/support/NativeMessageBox.h"

#include "controls/choosers/FilterFileDlg.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "patchread/format/PatchData.h"

#include <wx/textctrl.h>
#include <wx/uiaction.h>


using namespace quarel::test;
using namespace readtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Message boxes shown for real while a hook is in place: read from the
// screen, saved as a picture (when a stem is given) and answered with the
// pointer.
struct COnScreenBoxes
{
    int Show(const wxString& text, const wxString& caption, unsigned style, wxWindow* owner)
    {
        // The hook steps aside while the program's own box shows.
        MessageBoxHook self = SetMessageBoxHook(nullptr);
        CMessageBoxReader reader(stem);
        reader.Start(100);
        const int answer = ShowMessageBox(owner, text, caption, style);
        reader.Stop();
        SetMessageBoxHook(std::move(self));
        EXPECT_EQ(wxString::FromUTF8(reader.shown), text);
        EXPECT_FALSE(reader.forced) << "the OK button did not take the click";
        texts.push_back(text);
        return answer;
    }
    std::string stem;
    std::vector<wxString> texts;
};

class ImportOtherKind : public printerwizard::PrinterPages
{
protected:
    ImportOtherKind() : PrinterPages("import-kind") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        NewCmykProfile(print, 8);
        dir = MakeTempDir("import-kind-files");
        // The folder last imported from: the open dialog starts there. Each
        // typed key costs the simulator tens of milliseconds of sleep, so
        // the name is typed, not the whole path.
        ASSERT_TRUE(WriteProfileString(kPreferencesSection, "PatchDataDir", wxString::FromUTF8(dir.string())));
    }
    void TearDown() override
    {
        CFilterFileDlg::SetWindowHook(nullptr);
        program.ShowPage(nullptr);
        PumpEvents();
        page.reset();
        PrinterPages::TearDown();
    }
    CTestReadPage& Open(const IPatchChart& chart, int count)
    {
        print->SetColorChart(std::make_unique<CDocPatchCount>(count));
        page = std::make_unique<CTestReadPage>(print, &chart, MakeCmykPatches(count));
        page->m_bPostShowMessage = true;
        program.ShowPage(page.get());
        EXPECT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
        EXPECT_TRUE(WaitFor([&] { return page->GetShownCallCount() > 0; }));
        PumpEvents();
        return *page;
    }
    wxWindow* Item(int id) const { return page->GetSafeWindow()->FindWindow(id); }
    std::vector<double> Values() const
    {
        const double* v = page->GetMeasuredValues();
        return v ? std::vector<double>(v, v + 3 * page->GetMeasuredCount()) : std::vector<double>{};
    }

    // Import clicked; in the open dialog, which shows the file's folder,
    // the file's name is typed into the name box (screenshot stem when
    // given) and OK clicked. Message boxes show on screen, are saved as
    // screenshots and closed with the pointer.
    void ImportByTyping(const fs::path& path, const std::string& stem = {})
    {
        CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
            window.Show();
            PumpEvents(100ms);
            auto* name = dynamic_cast<wxTextCtrl*>(FindByName(&window, "fileName"));
            if (!name)
                return int(IDCANCEL);
            EXPECT_TRUE(PointerClick(name));
            // Xvfb has no window manager to hand the dialog the keyboard.
            if (!WaitFor([&] { return name->HasFocus(); }, 500ms))
                name->SetFocus();
            PumpEvents();
            wxUIActionSimulator keys;
            keys.Char('a', wxMOD_CONTROL);
            PumpEvents();
            auto* lookIn = dynamic_cast<wxTextCtrl*>(FindByName(&window, "lookIn"));
            EXPECT_TRUE(lookIn && fs::path(lookIn->GetValue().utf8_string()) == path.parent_path());
            const wxString typed = wxString::FromUTF8(path.filename().string());
            EXPECT_TRUE(TypeKeys(typed));
            WaitForWork([&] { return name->GetValue() == typed; }, 5s);
            EXPECT_EQ(name->GetValue(), typed);
            if (!stem.empty())
                SaveWindowPng(&window, stem + "-name-typed");
            EXPECT_TRUE(PointerClick(FindById(&window, wxID_OK)));
            WaitForWork([&] { return !window.IsShown(); }, 5s);
            return window.GetReturnCode() == wxID_OK ? int(IDOK) : int(IDCANCEL);
        });
        onScreen.texts.clear();
        onScreen.stem = stem.empty() ? "" : stem + "-message";
        const MessageBoxHook scripted = SetMessageBoxHook(
            [real = &onScreen](const wxString& text, const wxString& caption, unsigned style, wxWindow* owner) {
                return real->Show(text, caption, style, owner);
            });
        EXPECT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_IMPORT)));
        PumpEvents(100ms);
        SetMessageBoxHook(scripted);
        CFilterFileDlg::SetWindowHook(nullptr);
    }

    fs::path dir;
    std::unique_ptr<CTestReadPage> page;
    COnScreenBoxes onScreen;
};

} // namespace

TEST_F(ImportOtherKind, FilesOfAnotherTargetAreRefusedWithTheReasonAndChangeNothing)
{
    CGridChart chart(300, 12, 8);
    CTestReadPage& p = Open(chart, 300);
    // A CMYK export of this page's 300 readings.
    const std::vector<double> readings = Readings(300);
    p.SetMeasuredValues(readings.data(), 300, 0);
    const fs::path exported = dir / "cmyk.tzpd";
    ASSERT_TRUE(p.ExportPatchData(wxString::FromUTF8(exported.string())).IsDone());
    const std::string bytes = ReadWholeFile(exported);
    ASSERT_NE(bytes.find("COLOR_SPACE_NAME\r\n \"CMYK\"\r\n"), std::string::npos);
    // The page then holds a few readings of its own.
    const std::vector<double> held = Readings(4, 30);
    p.SetMeasuredValues(held.data(), 4, 1);
    const std::vector<double> before = Values();

    struct Case
    {
        const char* file;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"rgb-name.tzpd", Replaced(bytes, " \"CMYK\"", " \"RGB\""),
         "The file holds readings of RGB patches; this session's target is CMYK."},
        {"smaller.tzpd", Replaced(bytes, "PATCH_COUNT\r\n 300", "PATCH_COUNT\r\n 200"),
         "The file holds readings of a target of 200 patches; this session's target has 300 patches."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir / c.file;
        WriteWholeFile(path, c.bytes);
        ImportByTyping(path, c.file == cases[0].file ? "import-kind-rgb" : "");
        ASSERT_EQ(onScreen.texts.size(), 1u);
        EXPECT_EQ(onScreen.texts.front(), "Failed to read file: " + wxString::FromUTF8(path.string()) + ".\n\n" + c.reason);
        EXPECT_EQ(Values(), before);
    }
    SaveWindowPng(p.GetSafeWindow(), "import-kind-page-unchanged");

    // The file as it was exported imports the same way.
    ImportByTyping(exported);
    EXPECT_TRUE(onScreen.texts.empty()) << onScreen.texts.front();
    EXPECT_EQ(Values(), readings);
}
