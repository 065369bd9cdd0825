// Where the file dialogs for the user's own files start before a folder was
// chosen: the documents folder, not the hidden preference folder; once a
// folder is chosen, that one. (The target export's dialog: in
// ChartExportGuiTest.)
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"
#include "tests/support/GuiTest.h"

#include "controls/choosers/FileDialog.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"

#include <wx/filedlg.h>

#include <cstdlib>
#include <fstream>

using namespace quarel::test;
namespace fs = std::filesystem;

namespace {

class DocumentFolders : public ::testing::Test
{
protected:
    shelltest::ShellEnv env;
    quarel::test::CProgramUnderTest program{quarel::test::CProgramUnderTest::Kind::Window};
    DocumentFolders() : env("document-folders") {}
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        m_home = home ? home : "";
        setenv("HOME", (env.root / "home").c_str(), 1);
        documents = env.root / "home" / "Papers";
        fs::create_directories(documents);
        fs::create_directories(env.root / "config");
        std::ofstream(env.root / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
        env.SeedPreferenceFolder();
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
    }
    void TearDown() override
    {
        CFileDialog::SetRunHook(nullptr);
        CloseAppProfile();
        program.Finish();
        setenv("HOME", m_home.c_str(), 1);
    }
    // The folder the next file dialog opens in; the dialog is cancelled.
    void RecordFolder()
    {
        CFileDialog::SetRunHook([this](wxFileDialog& dialog, std::vector<std::string>&, int&) {
            folders.push_back(fs::path(dialog.GetDirectory().utf8_string()));
            return int(IDCANCEL);
        });
    }

    fs::path documents;
    std::vector<fs::path> folders;
    std::string m_home;
};

} // namespace

TEST_F(DocumentFolders, SessionsExportsAndMeasuredPatchesStartInTheDocumentsFolder)
{
    wxString shown;
    ASSERT_TRUE(GetMyDocumentsFolder(shown));
    ASSERT_EQ(fs::path(shown.utf8_string()), documents);
    for (const char* key : {"SessionDir", "PatchDataDir", "PrinterTargetsDir"})
        EXPECT_EQ(fs::path(GetPreferenceDir(key).utf8_string()), documents) << key;
    // Folders that hold the program's own files (the swatch sets it
    // provides) stay with the preferences.
    EXPECT_NE(fs::path(GetPreferenceDir("EvalSwatchDir").utf8_string()), documents);

    RecordFolder();
    EXPECT_FALSE(program.SaveSessionCommand());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], documents);

    // A folder the user chose is kept for next time.
    const fs::path chosen = env.root / "home" / "sessions";
    fs::create_directories(chosen);
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {(chosen / "mine.psn").string()};
        return int(IDOK);
    });
    EXPECT_TRUE(program.SaveSessionCommand());
    RecordFolder();
    EXPECT_FALSE(program.SaveSessionCommand());
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], chosen);
}
