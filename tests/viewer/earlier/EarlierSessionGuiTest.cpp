// Solidscope's ".tzpw" sessions in the program's window: saved and opened
// with the tool bar, byte for byte again; an image whose file is gone still
// listed; the other edition's files refused with their messages.

#include "tests/support/GuiTest.h"
#include "tests/viewer/app/ViewerShellSupport.h"
#include "viewer/app/PageInspector.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerSession.h"

#include <cstring>
#include <fstream>

using namespace viewertest;
using namespace std::chrono_literals;

namespace earlier_session_gui {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

std::uint32_t U32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Each test runs one edition and gets Quarel Solidscope's back.
class EarlierSessionGui : public ::testing::Test
{
protected:
    void TearDown() override { SetViewerEdition(QuarelSolidscopeEdition()); }
};

// Adds one file through the tool bar's add button and the chooser.
void AddOne(ScopedViewer& viewer, const fs::path& path)
{
    ChooserAnswers chooser({path.string()});
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    quarel::test::PumpEvents(100ms);
}

// Saves the shown session through the tool bar's button, the chooser
// answering path.
void SaveTo(ScopedViewer& viewer, const fs::path& path)
{
    ChooserAnswers chooser({path.string()});
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolSave));
    const bool saved = quarel::test::WaitFor([&] { return chooser.runs >= 1 && fs::exists(path); });
    ASSERT_TRUE(saved) << chooser.runs;
    quarel::test::PumpEvents(100ms);
}

void OpenByToolBar(ScopedViewer& viewer, const fs::path& path)
{
    ChooserAnswers chooser({path.string()});
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolOpen));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    quarel::test::PumpEvents(100ms);
}

TEST_F(EarlierSessionGui, SavedAndOpenedAgainByteForByteWithSerialNumbers)
{
    SetViewerEdition(SolidscopeProgramEdition());
    const fs::path root = FreshFolders("tzpw-gui");
    const fs::path tif = root / "picture.tif";
    ASSERT_TRUE(WriteTiff(tif, 3, PHOTOMETRIC_RGB, 40));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    MessageAnswers answers;
    AddOne(viewer, Icc("ghostscript/default_cmyk.icc"));
    AddOne(viewer, tif);
    ASSERT_EQ(2u, list->GetRowCount());
    // The printer profile's volume is in the session.
    ASSERT_TRUE(quarel::test::WaitForWork([&] { return list->GetRowItem(0)->GetGamutVolume() > 0.0f; }, 20s));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return !list->GetRowItem(0)->IsWorkerRunning(); }));
    // Numbers that do not start at 0, as after items were removed.
    AddOne(viewer, Icc("sRGB.icc"));
    ASSERT_EQ(3u, list->GetRowCount());
    list->GetRowItem(2)->SetTransparency(40);

    const fs::path first = root / "first.tzpw";
    SaveTo(viewer, first);
    const std::string bytes = quarel::test::ReadWholeFile(first);
    // No magic: the count, then the first item's type, class and serial.
    EXPECT_EQ(3u, U32At(bytes, 0));
    EXPECT_EQ(0u, U32At(bytes, 4));
    EXPECT_EQ(0u, U32At(bytes, 8 + 21));
    EXPECT_EQ("first.tzpw", Text(viewer.Frame()->GetDocument()->GetTitle()));
    EXPECT_FALSE(viewer.Frame()->GetDocument()->IsModified());

    // A new session, then the saved one opened and saved again.
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolNew));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 0; }));
    OpenByToolBar(viewer, first);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 3; }));
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(std::int32_t(row), list->GetRowItem(row)->GetSerial()) << row;
    EXPECT_EQ(40, list->GetRowItem(2)->GetTransparency());
    // A stored volume starts no worker.
    EXPECT_FALSE(list->GetRowItem(0)->IsWorkerRunning());
    EXPECT_FALSE(viewer.Frame()->GetDocument()->IsModified());
    // Saved again under its name (the chooser is not asked).
    fs::remove(first);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolSave));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return fs::exists(first); }));
    quarel::test::PumpEvents(100ms);
    EXPECT_TRUE(bytes == quarel::test::ReadWholeFile(first));

    // The image's file gone: still listed, with the pixels of the session,
    // and nothing asked.
    fs::remove(tif);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolNew));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 0; }));
    OpenByToolBar(viewer, first);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 3; }));
    auto* image = dynamic_cast<CDisplayImage*>(list->GetRowItem(1));
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(tif.string(), image->GetPath());
    EXPECT_FALSE(image->FileExists());
    ASSERT_NE(nullptr, image->GetPixels());
    EXPECT_EQ(40, image->GetWidth());
    EXPECT_EQ(0x80, image->GetPixels()[0]);
    EXPECT_TRUE(answers.texts.empty()) << answers.texts.front();
    // The pointer off the tool bar, so no tip covers the list.
    wxUIActionSimulator().MouseMove(viewer.Frame()->GetInspectorHost()->GetScreenRect().GetPosition() + wxPoint(200, 200));
    quarel::test::PumpEvents(300ms);
    quarel::test::SaveWindowPng(viewer.Frame(), "earlier_session_image_gone");
}

// Files the running edition cannot read: refused with the edition's
// message, leaving an empty session.
TEST_F(EarlierSessionGui, TheOtherEditionsFilesAndDamagedOnesAreRefused)
{
    const fs::path root = FreshFolders("tzpw-refused");
    CDisplayProfile profile(Icc("sRGB.icc").string());
    CDisplayImage image((root / "i.tif").string());
    const auto asText = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    const std::string tzpw = asText(StoreSession({&profile, &image}, ViewerSessionForm::Tzpw));
    const std::string qvd = asText(StoreSession({&profile, &image}, ViewerSessionForm::Qvd));
    WriteBytes(root / "old.tzpw", tzpw);
    WriteBytes(root / "new.qvd", qvd);
    WriteBytes(root / "cut.tzpw", tzpw.substr(0, tzpw.size() - 9));
    WriteBytes(root / "garbage.tzpw", std::string(64, '\xEE'));
    const struct
    {
        bool earlier;
        const char* file;
        const char* message;
        std::string reason;
    } cases[] = {
        {false, "old.tzpw", "This is not a Quarel Solidscope session file.", ""},
        {true, "new.qvd", "The session could not be opened.",
         "a session of " + std::to_string(0x51564453) + " items in " + std::to_string(qvd.size()) + " bytes"},
        {true, "cut.tzpw", "The session could not be opened.", "the file ends inside"},
        {true, "garbage.tzpw", "The session could not be opened.", "a session of -"},
    };
    for (const auto& c : cases) {
        SetViewerEdition(c.earlier ? SolidscopeProgramEdition() : QuarelSolidscopeEdition());
        ScopedViewer viewer;
        ASSERT_TRUE(viewer.Start());
        MessageAnswers answers;
        OpenByToolBar(viewer, root / c.file);
        ASSERT_TRUE(quarel::test::WaitFor([&] { return !answers.texts.empty(); })) << c.file;
        quarel::test::PumpEvents(100ms);
        EXPECT_EQ(0u, answers.texts[0].find(c.message)) << c.file << ": " << answers.texts[0];
        EXPECT_NE(std::string::npos, answers.texts[0].find(c.reason)) << c.file << ": " << answers.texts[0];
        EXPECT_EQ(0u, viewer.List()->GetRowCount()) << c.file;
    }
}

} // namespace earlier_session_gui
