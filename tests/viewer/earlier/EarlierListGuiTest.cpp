// Solidscope's object list, driven by the pointer through the X server: one
// file per drop, one file per add, its volume column and its removal.
#include "tests/viewer/app/ViewerShellSupport.h"
#include "tests/viewer/app/DragSourceFrame.h"

#include "core/wx/ColorDirectory.h"
#include "tests/support/TiffPixels.h"
#include "tests/support/TimeBounds.h"
#include "viewer/app/InfoView.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"

#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <cstdio>
#include <memory>
#include <fstream>
#include <functional>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

std::string ListText(const wxString& s) { return std::string(s.utf8_str()); }

// Drags paths from a second window onto the list with the pointer; the drop
// has been handled when it returns.
void DragOnto(CObjectListView* list, const std::vector<std::string>& paths)
{
    // The list handles the files after the drag source has been answered.
    DragFilesOnto(list, paths, [] {
        quarel::test::PumpEvents(200ms);
        return true;
    });
}

// Solidscope started in a test: its edition and resources in force while
// the viewer runs.
struct EarlierViewer
{
    CScopedViewerEdition edition{SolidscopeProgramEdition()};
    ScopedViewer viewer;
    bool Start()
    {
        viewer->commandLine = {"Solidscope", "-nologo"};
        return viewer.Start();
    }
    CObjectListView* List() const { return viewer.List(); }
    CMainFrame* Frame() const { return viewer.Frame(); }
};

void AddByToolBar(EarlierViewer& v, const std::vector<std::string>& paths)
{
    ChooserAnswers chooser(paths);
    ASSERT_TRUE(ClickTool(v.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    quarel::test::PumpEvents(100ms);
}

// Clicks the list's row with the pointer (on its description).
void ClickRow(CObjectListView* list, long row)
{
    wxRect r;
    ASSERT_TRUE(list->GetSubItemRect(row, 1, r));
    ASSERT_TRUE(quarel::test::PointerClick(list, r.GetPosition() + wxPoint(20, r.height / 2)));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetSelectedItem() == list->GetRowItem(std::size_t(row)); }));
}

std::string TwoDecimals(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

} // namespace

// Only a drop of exactly one file does anything; that file is judged by its
// lower-cased name and added under its own.
TEST(EarlierList, DropsOfOneFileOnly)
{
    const fs::path root = FreshFolders("earlier-drop");
    const fs::path mixed = root / "Mixed Case.ICM", notes = root / "Notes.txt", tiff = root / "Scan.TIFF";
    fs::copy_file(Icc("sRGB.icc"), mixed);
    ASSERT_TRUE(WriteTiff(tiff, 3, PHOTOMETRIC_RGB));
    std::ofstream(notes) << "notes";
    EarlierViewer v;
    ASSERT_TRUE(v.Start());
    CObjectListView* list = v.List();
    const struct
    {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> rows; // the list's paths after the drop
        std::vector<std::string> texts, captions;
    } drops[] = {
        {"two good files", {mixed.string(), tiff.string()}, {}, {}, {}},
        {"a refused and a good file", {notes.string(), mixed.string()}, {}, {}, {}},
        {"one refused file",
         {notes.string()},
         {},
         {"Please add color profile or tif image."},
         {"Wrong file extension"}},
        {"one profile", {mixed.string()}, {mixed.string()}, {}, {}},
        {"one image", {tiff.string()}, {mixed.string(), tiff.string()}, {}, {}},
    };
    for (const auto& d : drops) {
        SCOPED_TRACE(d.what);
        MessageAnswers answers;
        DragOnto(list, d.paths);
        if (HasFatalFailure())
            return;
        const auto rows = [list] {
            std::vector<std::string> out;
            for (std::size_t r = 0; r < list->GetRowCount(); ++r)
                out.push_back(list->GetRowItem(r)->GetPath());
            return out;
        };
        // A refused drop changes nothing; the later drops show that it was
        // handled by then.
        quarel::test::WaitFor([&] { return rows() == d.rows && answers.texts.size() == d.texts.size(); });
        EXPECT_EQ(d.rows, rows());
        EXPECT_EQ(d.texts, answers.texts);
        EXPECT_EQ(d.captions, answers.captions);
    }
}

// The add command offers one file of the profile folder with the built-in
// English filters; a duplicate is refused in an "Error" box, a file whose
// loading fails is dropped without a word.
TEST(EarlierList, AddCommandTakesOneFile)
{
    const fs::path root = FreshFolders("earlier-add");
    const fs::path broken = root / "broken.tif";
    // Classified as an RGB image, but its pixels cannot be read.
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(broken, {100000, 100000, 100000, 1}));
    EarlierViewer v;
    ASSERT_TRUE(v.Start());
    CObjectListView* list = v.List();
    const std::string srgb = Icc("sRGB.icc").string(), adobe = Icc("compatibleWithAdobeRGB1998.icc").string();
    long style = 0;
    wxString wildcard, folder;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>& paths, int&) {
        style = dialog.GetWindowStyle();
        wildcard = dialog.GetWildcard();
        folder = dialog.GetDirectory();
        paths = {srgb, adobe};
        return IDOK;
    });
    ASSERT_TRUE(ClickTool(v.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() >= 1; }));
    quarel::test::PumpEvents(100ms);
    CFileDialog::SetRunHook(nullptr);
    EXPECT_EQ(0, style & wxFD_MULTIPLE);
    EXPECT_NE(0, style & wxFD_FILE_MUST_EXIST);
    // The filters' names, in order (the patterns are the chooser's).
    std::vector<std::string> names;
    const wxArrayString parts = wxSplit(wildcard, '|');
    for (std::size_t i = 0; i < parts.size(); i += 2)
        names.push_back(ListText(parts[i]));
    EXPECT_EQ((std::vector<std::string>{"ICM profiles (*.icm)", "Tiff file (*.tif)", "All Files (*.*)"}), names);
    wxString icm;
    GetIcmDirectory(icm);
    EXPECT_EQ(ListText(icm), ListText(folder));
    ASSERT_EQ(1u, list->GetRowCount());
    EXPECT_EQ(srgb, list->GetRowItem(0)->GetPath());

    const struct
    {
        std::string path;
        std::vector<std::string> texts, captions;
    } cases[] = {
        {srgb, {"The selected file exists already."}, {"Error"}},
        {broken.string(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MessageAnswers answers;
        AddByToolBar(v, {c.path});
        EXPECT_EQ(c.texts, answers.texts);
        EXPECT_EQ(c.captions, answers.captions);
        EXPECT_EQ(1u, list->GetRowCount());
    }
}

// A printer profile shows "Calculating ..." until its volume arrives, then
// the volume with two decimals; every other item shows "n/a". Only the
// first row added is selected.
TEST(EarlierList, VolumeColumnAndAddingOrder)
{
    const fs::path root = FreshFolders("earlier-volume");
    const fs::path tiff = root / "scan.tif";
    ASSERT_TRUE(WriteTiff(tiff, 4, PHOTOMETRIC_SEPARATED));
    EarlierViewer v;
    ASSERT_TRUE(v.Start());
    WorkerGate gate;
    CObjectListView* list = v.List();
    const std::string srgb = Icc("sRGB.icc").string(), cmyk = Icc("ghostscript/default_cmyk.icc").string();
    for (const std::string& p : {srgb, cmyk, tiff.string()})
        AddByToolBar(v, {p});
    ASSERT_EQ(3u, list->GetRowCount());
    EXPECT_EQ("n/a", ListText(list->GetRowText(0, 6)));
    EXPECT_EQ("Calculating ...", ListText(list->GetRowText(1, 6)));
    EXPECT_EQ("n/a", ListText(list->GetRowText(2, 6)));
    // Serial numbers in the order of adding; the first row stays selected.
    for (std::size_t r = 0; r < 3; ++r)
        EXPECT_EQ(std::int32_t(r), list->GetRowItem(r)->GetSerial());
    EXPECT_EQ(list->GetRowItem(0), list->GetSelectedItem());
    EXPECT_EQ(list->GetRowItem(0), v.Frame()->GetDocument()->m_pCurrentItem);
    // The CMYK image was offered the CMYK printer profile.
    auto* image = dynamic_cast<CDisplayImage*>(list->GetRowItem(2));
    ASSERT_NE(nullptr, image);
    EXPECT_TRUE(image->HasOfferedProfile(cmyk));
    EXPECT_FALSE(image->HasOfferedProfile(srgb));
    v.Frame()->SetSize(1000, 700);
    // The pointer off the tool bar, so no tip covers the list.
    wxUIActionSimulator().MouseMove(v.Frame()->GetScreenRect().GetPosition() + wxPoint(500, 500));
    quarel::test::PumpEvents(200ms);
    EXPECT_FALSE(quarel::test::SaveWindowPng(v.Frame(), "earlier-list-calculating").empty());

    v.Frame()->GetDocument()->SetModifiedFlag(false);
    gate.Open();
    ASSERT_TRUE(quarel::test::WaitForWork([&] { return list->GetNoticesActedOn() == 1; }, 20s));
    EXPECT_TRUE(v.Frame()->GetDocument()->IsModified());
    // The same computation made here, on this thread.
    CDisplayProfile reference(cmyk);
    ASSERT_EQ(S_OK, reference.Load());
    reference.GetGamutData(nullptr, nullptr, nullptr, nullptr);
    ASSERT_GT(reference.GetGamutVolume(), 1000.0f);
    EXPECT_EQ(TwoDecimals(reference.GetGamutVolume()), ListText(list->GetRowText(1, 6)));
    EXPECT_FALSE(quarel::test::SaveWindowPng(v.Frame(), "earlier-list-volume").empty());
}

// Removing a printer profile whose volume is being computed: the row goes at
// once without a question; the item goes once its worker ends, and no notice
// of it is acted on.
TEST(EarlierList, RemovingAComputingPrinterProfile)
{
    FreshFolders("earlier-remove");
    EarlierViewer v;
    ASSERT_TRUE(v.Start());
    WorkerGate gate;
    CObjectListView* list = v.List();
    const std::string srgb = Icc("sRGB.icc").string(), cmyk = Icc("ghostscript/default_cmyk.icc").string();
    AddByToolBar(v, {srgb});
    AddByToolBar(v, {cmyk});
    ASSERT_EQ(2u, list->GetRowCount());
    ClickRow(list, 1);
    if (HasFatalFailure())
        return;
    CDisplayItem* printer = list->GetRowItem(1);
    ASSERT_TRUE(printer->IsWorkerRunning());
    MessageAnswers answers;
    ASSERT_TRUE(ClickTool(v.Frame()->GetToolBarWindow(), kToolRemove));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 1; }));
    EXPECT_TRUE(answers.texts.empty());
    CTessmarDoc* doc = v.Frame()->GetDocument();
    EXPECT_EQ(list->GetRowItem(0), list->GetSelectedItem());
    EXPECT_EQ(list->GetRowItem(0), doc->m_pCurrentItem);
    EXPECT_EQ(29, doc->m_updateFlags);
    // While its worker is held, the reaper keeps the item.
    const std::size_t passes = list->GetReaper().PassCount();
    list->GetReaper().RunPassNow();
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetReaper().PassCount() > passes; }));
    EXPECT_EQ(1u, list->GetReaper().QueuedCount());
    const int acted = list->GetNoticesActedOn();
    gate.Open();
    ASSERT_TRUE(quarel::test::WaitForWork(
        [&] {
            list->GetReaper().RunPassNow();
            return list->GetReaper().QueuedCount() == 0;
        },
        20s));
    quarel::test::PumpEvents(100ms);
    EXPECT_EQ(acted, list->GetNoticesActedOn());
    // The last row removed: the same flags.
    ClickRow(list, 0);
    ASSERT_TRUE(ClickTool(v.Frame()->GetToolBarWindow(), kToolRemove));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 0; }));
    EXPECT_EQ(nullptr, doc->m_pCurrentItem);
    EXPECT_EQ(29, doc->m_updateFlags);
}

// An image's embedded profile added from the information pane becomes an
// ordinary profile of the list.
TEST(EarlierList, EmbeddedProfileBecomesAProfileItem)
{
    const fs::path root = FreshFolders("earlier-embedded");
    const fs::path tiff = root / "tagged.tif";
    ASSERT_TRUE(WriteTiff(tiff, 3, PHOTOMETRIC_RGB, 4, quarel::test::ReadWholeFile(Icc("sRGB.icc"))));
    EarlierViewer v;
    ASSERT_TRUE(v.Start());
    CObjectListView* list = v.List();
    AddByToolBar(v, {tiff.string()});
    ASSERT_EQ(1u, list->GetRowCount());
    ASSERT_EQ(list->GetRowItem(0), v.Frame()->GetDocument()->m_pCurrentItem);
    wxWindow* add = v.Frame()->GetInfoPane()->GetControl(1070);
    ASSERT_NE(nullptr, add);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return add->IsEnabled() && add->IsShownOnScreen(); }));
    // The button may lie below the pane's visible part.
    CInfoView* pane = v.Frame()->GetInfoPane();
    v.Frame()->SetSize(1200, 900);
    quarel::test::PumpEvents(200ms);
    pane->Scroll(0, 0);
    quarel::test::PumpEvents(50ms);
    const wxRect shown = pane->GetScreenRect(), at = add->GetScreenRect();
    pane->Scroll(at.GetRight() > shown.GetRight() ? (at.GetRight() - shown.GetRight()) / 8 + 4 : 0,
                 at.GetBottom() > shown.GetBottom() ? (at.GetBottom() - shown.GetBottom()) / 8 + 4 : 0);
    quarel::test::PumpEvents(100ms);
    MessageAnswers answers;
    ASSERT_TRUE(quarel::test::PointerClick(add, wxPoint(6, add->GetSize().GetHeight() / 2)));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 2; }))
        << (answers.texts.empty() ? std::string() : answers.texts[0]);
    EXPECT_TRUE(answers.texts.empty());
    CDisplayItem* embedded = list->GetRowItem(1);
    EXPECT_EQ(ProfileItem, embedded->GetItemType());
    EXPECT_NE(nullptr, dynamic_cast<CDisplayProfile*>(embedded));
    EXPECT_EQ("Monitor", embedded->GetClassName());
    EXPECT_EQ("n/a", ListText(list->GetRowText(1, 6)));
}

// Closing the program while a printer's volume is being computed: the
// worker is ended with the list, promptly.
TEST(EarlierList, ExitsPromptlyDuringAComputation)
{
    FreshFolders("earlier-exit");
    auto v = std::make_unique<EarlierViewer>();
    ASSERT_TRUE(v->Start());
    // The worker waits at its start until the program is closed, so it is
    // still computing then, however loaded the machine.
    WorkerGate gate;
    AddByToolBar(*v, {Icc("ghostscript/default_cmyk.icc").string()});
    CDisplayItem* printer = v->List()->GetRowItem(0);
    ASSERT_NE(nullptr, printer);
    ASSERT_TRUE(printer->IsWorkerRunning());
    gate.Open();
    const auto start = std::chrono::steady_clock::now();
    v->viewer.Finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, quarel::test::TimeLimit(2.0));
    v.reset();
}
