// "Select Color Profiles" in a real window: the lists filled from the
// editor's profile folder, the choices made with keys through the X server,
// the file lines, the refused source and the cancelled file chooser, and
// the frame's Open Image asking through it when the editor prompts for the
// image's profiles.

#include "controls/TComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/SelectProfilesDlg.h"
#include "editor/TweakEditor.h"
#include "engine/CmsTypes.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

// Named, so that the unity build keeps these helpers apart from other files'.
namespace selectprofilestest {
namespace {

using namespace quarel::test;
using namespace editortest;

constexpr const char* kNotASource = "The selected profile is not a valid type for a source profile.\n";

// Steps run one after another from the modal dialog's event loop, each
// looked at every 20 ms of that loop until it returns true. A script that
// stops moving for many looks cancels the dialog, so a test never hangs.
class CDialogScript : public wxTimer
{
public:
    CDialogScript(wxDialog& dialog, std::vector<std::function<bool()>> steps)
        : m_dialog(dialog), m_steps(std::move(steps))
    {
        Start(20);
    }
    void Notify() override
    {
        if (m_next >= m_steps.size())
            return;
        if (++m_looks > 400) {
            ADD_FAILURE() << "step " << m_next << " never came true";
            m_next = m_steps.size();
            if (m_dialog.IsModal())
                m_dialog.EndModal(wxID_CANCEL);
            return;
        }
        if (m_steps[m_next]()) {
            ++m_next;
            m_looks = 0;
        }
    }
    bool Finished() const { return m_next >= m_steps.size(); }

private:
    wxDialog& m_dialog;
    std::vector<std::function<bool()>> m_steps;
    std::size_t m_next = 0;
    int m_looks = 0;
};

void Key(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
}

wxString Line(wxDialog& dialog, int id)
{
    wxWindow* w = dialog.FindWindow(id);
    return w ? w->GetLabel() : wxString("(missing)");
}

wxString Path(const fs::path& p) { return wxString::FromUTF8(p.string()); }

class SelectProfiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return int(IDOK);
        });
        CFileDialog::SetRunHook([this](wxFileDialog&, std::vector<std::string>& paths, int&) {
            ++choosers;
            if (chosen.empty() || chosen.front().empty()) {
                if (!chosen.empty())
                    chosen.pop_front();
                return int(IDCANCEL);
            }
            paths = {chosen.front()};
            chosen.pop_front();
            return int(IDOK);
        });
        dir = TestDir(std::string("select-profiles-") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        icc = dir / "icc";
        elsewhere = dir / "elsewhere";
        fs::remove_all(icc);
        fs::remove_all(elsewhere);
        fs::create_directories(icc);
        fs::create_directories(elsewhere);
        const auto copy = [](const fs::path& from, const fs::path& to) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
            return to;
        };
        rgb = copy(enginetest::IccDir() / "sRGB.icc", icc / "sRGB.icc");
        link = copy(EngineLink(), icc / "RGB Link.icc");
        printer = copy(PrinterProfile(), icc / "Printer.icc");
        scanner = copy(enginetest::IccDir() / "sRGB.icc", elsewhere / "Scanner.icm");
        otherPrinter = copy(PrinterProfile(), elsewhere / "Other Printer.icc");
        editor.m_strProfileFolder = Path(icc);
        // The test's printer profile has no 'DEVS' tag.
        editor.m_bRequireDevsTag = 0;
        SetCurrentTweakEditor(&editor);
    }
    void TearDown() override
    {
        SetCurrentTweakEditor(nullptr);
        CFileDialog::SetRunHook(nullptr);
        SetMessageBoxHook(nullptr);
    }

    // Runs the dialog with the steps; its result.
    int Run(CSelectProfilesDlg& dialog, std::vector<std::function<bool()>> steps)
    {
        std::vector<std::function<bool()>> all;
        // On screen, with the keyboard.
        all.push_back([&dialog] {
            if (!dialog.IsModal() || !dialog.IsShownOnScreen())
                return false;
            dialog.Raise();
            return true;
        });
        for (auto& s : steps)
            all.push_back(std::move(s));
        CDialogScript script(dialog, std::move(all));
        const int result = dialog.ShowModal();
        EXPECT_TRUE(script.Finished());
        return result;
    }

    // Gives the list the keyboard, then (at the next look) presses the key.
    static std::function<bool()> KeyIn(CTComboBox* combo, std::function<int()> key)
    {
        return [combo, key, focused = false]() mutable {
            if (!focused) {
                combo->SetFocus();
                focused = true;
                return false;
            }
            Key(key());
            return true;
        };
    }
    static std::function<bool()> KeyIn(CTComboBox* combo, int key)
    {
        return KeyIn(combo, [key] { return key; });
    }

    fs::path dir, icc, elsewhere, rgb, link, printer, scanner, otherPrinter;
    CTweakEditor editor;
    std::vector<std::string> boxes;
    std::deque<std::string> chosen;
    int choosers = 0;
};

// A Lab image needs no source: its list is off and says so; OK comes on as
// soon as a printer profile is chosen.
TEST_F(SelectProfiles, LabImageNeedsOnlyAPrinter)
{
    CSelectProfilesDlg dialog(IDD_SELECT_PROFILES, nullptr, CmsSignature::Lab);
    CTComboBox* source = dialog.GetSourceCombo();
    CTComboBox* printers = dialog.GetPrinterCombo();
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, printers);
    auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    ASSERT_NE(nullptr, ok);
    const int result = Run(dialog, {
        [&] {
            EXPECT_FALSE(source->IsEnabled());
            EXPECT_EQ("(Lab Image)", source->GetStringSelection());
            EXPECT_EQ(1u, source->GetCount());
            EXPECT_EQ("No source profile required.", Line(dialog, IDC_SELPROF_SOURCE_FILE));
            EXPECT_EQ("(None Selected)", Line(dialog, IDC_SELPROF_PRINTER_FILE));
            EXPECT_EQ("(Load Profile...)", printers->GetString(0));
            EXPECT_EQ(kSelectProfilesLoadTag, printers->GetItemTag(0));
            EXPECT_EQ(1, printers->FindTag(printer.string().c_str(), true));
            EXPECT_FALSE(ok->IsEnabled());
            return true;
        },
        // Up in a list without a selection takes its last item.
        KeyIn(printers, WXK_UP),
        [&] { return ok->IsEnabled(); },
        [&] {
            EXPECT_EQ(Path(printer), printers->GetSelectedTag());
            EXPECT_EQ("File:  Printer.icc", Line(dialog, IDC_SELPROF_PRINTER_FILE));
            SaveWindowPng(&dialog, "editor_select_profiles_lab");
            return PointerClick(ok);
        },
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("", dialog.GetSourceProfile());
    EXPECT_EQ(Path(printer), dialog.GetPrinterProfile());
    EXPECT_EQ(0, choosers);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// "(Load Profile...)" browses: cancelled, the previous choice stays
// selected; a file chosen is added to the list and becomes the choice.
TEST_F(SelectProfiles, LoadProfileCancelledKeepsThePreviousChoice)
{
    CSelectProfilesDlg dialog(IDD_SELECT_PROFILES, nullptr, CmsSignature::CMYK);
    dialog.SetProfilePaths(Path(printer), Path(printer));
    CTComboBox* source = dialog.GetSourceCombo();
    CTComboBox* printers = dialog.GetPrinterCombo();
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, printers);
    auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    ASSERT_NE(nullptr, ok);
    chosen = {"", "", otherPrinter.string()};
    const int result = Run(dialog, {
        [&] {
            // "(Load Profile...)" first, then the one CMYK profile.
            EXPECT_EQ(2u, source->GetCount());
            EXPECT_EQ(1, source->GetSelection());
            EXPECT_EQ(1, printers->GetSelection());
            return true;
        },
        KeyIn(source, WXK_UP),
        // The chooser runs inside the list's handler: wait until it is back.
        [&] { return choosers == 1 && source->GetSelectedTag() != kSelectProfilesLoadTag; },
        [&] {
            EXPECT_EQ(Path(printer), source->GetSelectedTag());
            EXPECT_EQ("File:  Printer.icc", Line(dialog, IDC_SELPROF_SOURCE_FILE));
            return true;
        },
        KeyIn(printers, WXK_UP),
        [&] { return choosers == 2 && printers->GetSelectedTag() != kSelectProfilesLoadTag; },
        [&] {
            EXPECT_EQ(Path(printer), printers->GetSelectedTag());
            EXPECT_EQ("File:  Printer.icc", Line(dialog, IDC_SELPROF_PRINTER_FILE));
            EXPECT_TRUE(ok->IsEnabled());
            return true;
        },
        // Chosen this time: the file joins the list.
        KeyIn(printers, WXK_UP),
        [&] { return choosers == 3 && printers->GetSelectedTag() == Path(otherPrinter); },
        [&] {
            EXPECT_EQ("File:  Other Printer.icc", Line(dialog, IDC_SELPROF_PRINTER_FILE));
            return PointerClick(ok);
        },
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ(Path(printer), dialog.GetSourceProfile());
    EXPECT_EQ(Path(otherPrinter), dialog.GetPrinterProfile());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// An RGB device link listed for an RGB image is no source: message 5591
// names it and the previous source is selected again.
TEST_F(SelectProfiles, RgbLinkIsRefusedAsSource)
{
    CSelectProfilesDlg dialog(IDD_SELECT_PROFILES, nullptr, CmsSignature::RGB);
    dialog.SetProfilePaths(Path(rgb), Path(printer));
    CTComboBox* source = dialog.GetSourceCombo();
    ASSERT_NE(nullptr, source);
    int linkIndex = -1, rgbIndex = -1;
    const int result = Run(dialog, {
        [&] {
            linkIndex = source->FindTag(link.string().c_str(), true);
            rgbIndex = source->FindTag(rgb.string().c_str(), true);
            // Sorted after "(Load Profile...)": the two profiles are neighbours.
            EXPECT_EQ(3u, source->GetCount());
            EXPECT_GE(linkIndex, 1);
            EXPECT_EQ(rgbIndex, source->GetSelection());
            return linkIndex >= 1;
        },
        KeyIn(source, [&] { return linkIndex > rgbIndex ? WXK_DOWN : WXK_UP; }),
        [&] { return !boxes.empty(); },
        [&] {
            EXPECT_EQ((std::vector<std::string>{kNotASource + link.string()}), boxes);
            EXPECT_EQ(Path(rgb), source->GetSelectedTag());
            EXPECT_EQ("File:  sRGB.icc", Line(dialog, IDC_SELPROF_SOURCE_FILE));
            Key(WXK_ESCAPE);
            return true;
        },
    });
    EXPECT_EQ(wxID_CANCEL, result);
    EXPECT_EQ(Path(rgb), dialog.GetSourceProfile());
    EXPECT_EQ(0, choosers);
}

// The source file line: the embedded profile is named as such (its path
// compared exactly), another file by its name behind "File: " and a blank.
TEST_F(SelectProfiles, SourceLineNamesTheEmbeddedProfileOrTheFile)
{
    const fs::path embeddedCopy = dir / "embedded-in-image.icc";
    fs::copy_file(rgb, embeddedCopy, fs::copy_options::overwrite_existing);
    const fs::path otherCase = dir / "EMBEDDED-IN-IMAGE.icc";
    fs::copy_file(rgb, otherCase, fs::copy_options::overwrite_existing);
    const struct
    {
        const char* what;
        fs::path source, embedded;
        const char* line;
    } cases[] = {
        {"the embedded profile", embeddedCopy, embeddedCopy,
         "This profile is embedded in the image you have selected."},
        {"a file named alike in another case", otherCase, embeddedCopy, "File:  EMBEDDED-IN-IMAGE.icc"},
        {"a file in another folder", scanner, embeddedCopy, "File:  Scanner.icm"},
        {"no source", fs::path(), embeddedCopy, "(None Selected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSelectProfilesDlg dialog(IDD_SELECT_PROFILES, nullptr, CmsSignature::RGB);
        dialog.SetEmbeddedProfilePath(Path(c.embedded));
        dialog.SetProfilePaths(Path(c.source), Path(printer));
        CTComboBox* source = dialog.GetSourceCombo();
        ASSERT_NE(nullptr, source);
        auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
        ASSERT_NE(nullptr, ok);
        const int result = Run(dialog, {
            [&] {
                EXPECT_EQ(c.line, Line(dialog, IDC_SELPROF_SOURCE_FILE));
                EXPECT_EQ(Path(c.source), source->GetSelectedTag());
                EXPECT_EQ(!c.source.empty(), ok->IsEnabled());
                if (c.source == scanner)
                    SaveWindowPng(&dialog, "editor_select_profiles_scanner");
                Key(WXK_ESCAPE);
                return true;
            },
        });
        EXPECT_EQ(wxID_CANCEL, result);
    }
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// OK needs both choices: with the source only it stays off and Enter does
// not close; choosing the printer turns it on and Enter closes with both.
TEST_F(SelectProfiles, OkOnlyWithBothChoices)
{
    CSelectProfilesDlg dialog(IDD_SELECT_PROFILES, nullptr, CmsSignature::CMYK);
    dialog.SetProfilePaths(Path(printer), wxString());
    CTComboBox* source = dialog.GetSourceCombo();
    CTComboBox* printers = dialog.GetPrinterCombo();
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, printers);
    auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    ASSERT_NE(nullptr, ok);
    int looks = 0;
    const int result = Run(dialog, {
        [&] {
            // A CMYK printer profile describes a CMYK image well enough.
            EXPECT_EQ(Path(printer), source->GetSelectedTag());
            EXPECT_EQ(wxNOT_FOUND, printers->GetSelection());
            EXPECT_FALSE(ok->IsEnabled());
            return true;
        },
        KeyIn(source, WXK_RETURN),
        [&] { return ++looks > 5; },
        [&] {
            EXPECT_TRUE(dialog.IsModal());
            return true;
        },
        KeyIn(printers, WXK_UP),
        [&] { return ok->IsEnabled(); },
        KeyIn(source, WXK_RETURN),
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ(Path(printer), dialog.GetSourceProfile());
    EXPECT_EQ(Path(printer), dialog.GetPrinterProfile());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

} // namespace
} // namespace selectprofilestest
