// Quarel Solidscope's start, frame, object list and sessions, driven with
// the pointer and the keyboard in real windows.
#include "tests/support/ExternalTools.h"
#include "tests/support/TimeBounds.h"
#include "tests/viewer/app/ViewerShellSupport.h"

#include "controls/Splash.h"
#include "core/wx/ResourceModule.h"
#include "platform/AtomicFile.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/PersistentFrame.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerHelpers.h"

#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/splitter.h>
#include <wx/wfstream.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Converts through UTF-8, so the Chinese labels compare equal to the string literals and a failed
// check prints readable text.
std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

wxString ListHeader(wxListCtrl* list, int column)
{
    wxListItem item;
    // GetColumn() fills in just the fields named by the mask; without the text mask the returned
    // header would be empty.
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, item);
    return item.GetText();
}

// Adds files through the tool bar's add button and the chooser.
void AddByToolBar(ScopedViewer& viewer, const std::vector<std::string>& paths)
{
    // The chooser's answer has to be in place before the click that opens it. The assertions here
    // return from this helper alone, so callers check the row count afterwards when they depend on
    // the files having been added.
    ChooserAnswers chooser(paths);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    // The pointer leaves the button, so no tool tip covers the list.
    wxUIActionSimulator().MouseMove(viewer.Frame()->GetInspectorHost()->GetScreenRect().GetPosition() + wxPoint(200, 200));
    quarel::test::PumpEvents(100ms);
}

// The items the image page offers as output profiles, in its list's order.
std::vector<CDisplayItem*> OutputProfilesListed(CTessmarView* host)
{
    // The list holds the item pointers stored as client data, so callers compare identity with the
    // rows rather than names. If the control does not exist, the result is empty.
    std::vector<CDisplayItem*> items;
    if (auto* outputs = XRCCTRL(*host->GetImagePage(), "IDC_OUTPUT_PROFILE", wxChoice))
        for (unsigned i = 0; i < outputs->GetCount(); ++i)
            items.push_back(static_cast<CDisplayItem*>(outputs->GetClientData(i)));
    return items;
}

// Reads the file itself rather than the running viewer's settings. A file that cannot be opened
// and a key that is missing both give an empty string, so a test that must tell them apart checks
// that the file exists first.
wxString ReadSetting(const fs::path& file, const wxString& section, const wxString& key)
{
    wxFileInputStream in(file.string());
    if (!in.IsOk())
        return {};
    wxFileConfig config(in);
    return config.Read(section + "/" + key, wxString());
}

} // namespace

TEST(ViewerShell, StartsInEnglishWithEngineDefaultsAndStoresThemAtExit)
{
    const fs::path root = FreshFolders("start-en");
    {
        ScopedViewer viewer;
        ASSERT_TRUE(viewer.Start());
        CMainFrame* frame = viewer.Frame();
        EXPECT_EQ("&File", Text(frame->GetMenuBar()->GetMenuLabel(0)));
        EXPECT_EQ("&View", Text(frame->GetMenuBar()->GetMenuLabel(1)));
        EXPECT_EQ("&Help", Text(frame->GetMenuBar()->GetMenuLabel(2)));
        EXPECT_EQ("Visible", Text(ListHeader(viewer.List(), 0)));
        EXPECT_EQ("Volume", Text(ListHeader(viewer.List(), 6)));
        EXPECT_EQ("Untitled - Quarel Solidscope", Text(frame->GetTitle()));
        EXPECT_EQ(wxSize(695, 615), frame->GetMinSize());
        // No screen profile: the engine's monitor sRGB stands in.
        EXPECT_TRUE(viewer->m_defDisplayProfile.EndsWith("NorvelEngineRGB.icc")) << viewer->m_defDisplayProfile;
        // The views convert to the display through the engine service.
        ASSERT_NE(nullptr, GetViewerEngine());
        EXPECT_EQ(viewer->m_defDisplayProfile.utf8_string(), GetViewerEngine()->GetDisplayProfile());
        EXPECT_EQ(viewer->UsesV4Profiles(), GetViewerEngine()->UsesV4Profiles());
        EXPECT_TRUE(viewer->m_defCMYKProfile.EndsWith("NorvelEngineCMYK.icc")) << viewer->m_defCMYKProfile;
        EXPECT_EQ(1, viewer->m_modelDetail);
        EXPECT_EQ(0, viewer->m_rotationMethod);
        // The panes as the client area divides: a quarter high, two thirds wide.
        const wxSize client = frame->GetClientSize();
        // The expected values come from the client area, not from fixed pixels: a client height of
        // 600 puts the outer sash at 150, and a width of 900 puts the inner one at 600. Two pixels
        // of difference are accepted.
        EXPECT_NEAR(client.GetHeight() / 4, frame->GetOuterSplitter()->GetSashPosition(), 2);
        EXPECT_NEAR(client.GetWidth() * 2 / 3, frame->GetInnerSplitter()->GetSashPosition(), 2);
        EXPECT_FALSE(quarel::test::SaveWindowPng(frame, "viewer-start-en").empty());
    }
    // The settings are examined after the block above has destroyed the viewer, because the values
    // checked here are stored when it exits.
    const fs::path settings = SettingsFile(root);
    ASSERT_TRUE(fs::exists(settings));
    EXPECT_TRUE(ReadSetting(settings, "Preferences", "DefRGBProfile").EndsWith("NorvelEngineRGB.icc"));
    EXPECT_TRUE(ReadSetting(settings, "Preferences", "DefDisplayProfile").EndsWith("NorvelEngineRGB.icc"));
    EXPECT_EQ("0", Text(ReadSetting(settings, "Window size", "icon")));
    EXPECT_FALSE(ReadSetting(settings, "Window size", "Rect").empty());
}

TEST(ViewerShell, MenusAndColumnsInTraditionalChinese)
{
    FreshFolders("start-zh", "zh_TW.UTF-8");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CMainFrame* frame = viewer.Frame();
    EXPECT_EQ("&檔案(F)", Text(frame->GetMenuBar()->GetMenuLabel(0)));
    EXPECT_EQ("&視圖(V)", Text(frame->GetMenuBar()->GetMenuLabel(1)));
    EXPECT_EQ("&說明(H)", Text(frame->GetMenuBar()->GetMenuLabel(2)));
    // GetMenuLabel() above keeps the mnemonic ampersand, so those expected strings contain it.
    // GetLabelText() strips it, so the item texts below are plain.
    wxMenu* file = frame->GetMenuBar()->GetMenu(0);
    EXPECT_EQ("新增", Text(file->GetLabelText(WxId(32771))));
    EXPECT_EQ("偏好", Text(file->GetLabelText(WxId(32780))));
    EXPECT_EQ("可見", Text(ListHeader(viewer.List(), 0)));
    EXPECT_EQ("容量", Text(ListHeader(viewer.List(), 6)));
    EXPECT_FALSE(quarel::test::SaveWindowPng(frame, "viewer-start-zh").empty());
    // The viewer is finished before LANG is put back, so the language does not change under a
    // running window. The variable is shared by the whole process, and without the reset later
    // tests could start in Chinese.
    viewer.Finish();
    setenv("LANG", "C.UTF-8", 1);
}

TEST(ViewerShell, PrinterProfileOnScreenWithoutSettingEndsWithMessage)
{
    FreshFolders("printer-screen");
    // The message appears inside Start(), so the object that answers it must be created first. The
    // start then has to fail with exactly this one message and leave no frame behind.
    MessageAnswers answers;
    ScopedViewer viewer;
    viewer->screenProfile = Icc("ghostscript/default_cmyk.icc").string();
    EXPECT_FALSE(viewer.Start());
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("Please choose the system display profile.", answers.texts[0]);
    EXPECT_EQ(nullptr, viewer.Frame());
}

TEST(ViewerShell, ThreeProfilesAddedByToolBarShowClassSpaceAndVolume)
{
    FreshFolders("add-three");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    WorkerGate gate; // the printer's volume is shown computing, however fast it is
    CObjectListView* list = viewer.List();
    const std::string srgb = Icc("sRGB.icc").string(), cmyk = Icc("ghostscript/default_cmyk.icc").string(),
                      adobe = Icc("compatibleWithAdobeRGB1998.icc").string();
    AddByToolBar(viewer, {srgb, cmyk, adobe});
    ASSERT_EQ(3u, list->GetRowCount());
    // Colour spaces are shown as their four-character ICC signatures, which is why "RGB " ends in
    // a space and "CMYK" does not.
    const struct
    {
        const char* cls;
        const char* space;
    } expected[] = {{"Monitor", "RGB "}, {"Printer", "CMYK"}, {"Monitor", "RGB "}};
    for (long row = 0; row < 3; ++row) {
        EXPECT_EQ(expected[row].cls, Text(list->GetRowText(row, 2))) << row;
        EXPECT_EQ(expected[row].space, Text(list->GetRowText(row, 3))) << row;
    }
    // The first item only is drawn in true colour.
    EXPECT_EQ(100.0f, list->GetRowItem(0)->GetColorMode());
    EXPECT_EQ(0.0f, list->GetRowItem(1)->GetColorMode());
    EXPECT_EQ("N/A", Text(list->GetRowText(0, 6)));
    // A CMYK printer joins the gamut views at once; only its volume waits.
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    const std::vector<std::string>& calls = host->GetGamutPage()->GetCalls();
    const std::vector<std::string> cmykCalls = {"AddGamutSection " + cmyk, "AddGamutSolid " + cmyk};
    // std::search looks for the two calls as one unbroken run, so they must be adjacent and in
    // this order, while calls for the other profiles may come before or after them.
    EXPECT_NE(calls.end(), std::search(calls.begin(), calls.end(), cmykCalls.begin(), cmykCalls.end()));
    // The image page, never shown, was built for the first profile without
    // becoming the active page, and lists every profile.
    EXPECT_TRUE(host->GetImagePage()->HasPageWindow());
    EXPECT_EQ(std::vector<CDisplayItem*>({list->GetRowItem(0), list->GetRowItem(1), list->GetRowItem(2)}),
              OutputProfilesListed(host));
    EXPECT_EQ(CTessmarView::GamutPage, host->GetActivePageIndex());
    // The printer's volume comes from its worker; the window stays live.
    EXPECT_EQ("Computing...", Text(list->GetRowText(1, 6)));
    EXPECT_TRUE(viewer.Frame()->GetDocument()->IsModified());
    EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), "viewer-computing").empty());
    // The checks that need the row to read "Computing..." stand above this line. Opening the gate
    // lets the worker finish, and the single notice awaited below is the printer's, since the RGB
    // row checked above shows "N/A" instead of a volume.
    gate.Open();
    ASSERT_TRUE(quarel::test::WaitForWork([&] { return list->GetNoticesActedOn() == 1; }, 20s));
    // The same computation made here, on this thread.
    CDisplayProfile reference(cmyk);
    ASSERT_EQ(S_OK, reference.Load());
    // The four outputs are not wanted, so null is passed for each; the call is made for the volume
    // it leaves in the profile.
    reference.GetGamutData(nullptr, nullptr, nullptr, nullptr);
    // Guards the comparison below: two volumes of zero would also match. A value above 1000 also
    // has at least four digits, so the thousands formatting is really exercised.
    ASSERT_GT(reference.GetGamutVolume(), 1000.0f);
    // The volume is cut to a whole number before it is formatted, so 400123.7 is compared as
    // 400123 with its separators.
    EXPECT_EQ(FormatThousands(std::int32_t(reference.GetGamutVolume())), Text(list->GetRowText(1, 6)));
    // The new row is the selected one, and the document follows it.
    EXPECT_EQ(list->GetRowItem(2), list->GetSelectedItem());
    EXPECT_EQ(list->GetRowItem(2), viewer.Frame()->GetDocument()->m_pCurrentItem);
    // Wide enough to show every column.
    viewer.Frame()->SetSize(1000, 700);
    quarel::test::PumpEvents(200ms);
    EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), "viewer-three-profiles").empty());
}

TEST(ViewerShell, RefusedFilesLeaveTheListUnchanged)
{
    const fs::path root = FreshFolders("refused");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    const fs::path notes = root / "notes.txt";
    std::ofstream(notes) << "not a profile";
    const fs::path truncated = root / "truncated.icc";
    {
        // An ICC header takes 128 bytes, so the first 200 keep it whole and break off 72 bytes
        // later. The file thus starts like a profile but cannot be read as one, unlike the plain
        // text file.
        const std::string bytes = quarel::test::ReadWholeFile(Icc("sRGB.icc"));
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 200);
    }
    const struct
    {
        std::string path;
        const char* message;
    } cases[] = {
        {notes.string(), "Quarel Solidscope does not support this file."},
        {truncated.string(), "Quarel Solidscope does not support this file."},
        {Icc("ITULab.icc").string(), "Please load Input, Printer, or Monitor profile."},
    };
    // Each case gets a fresh MessageAnswers, so a count of 1 means one message for this file. The
    // Lab profile gets a different message from the two unreadable files: it is refused for its
    // kind, not its contents.
    for (const auto& c : cases) {
        MessageAnswers answers;
        AddByToolBar(viewer, {c.path});
        ASSERT_EQ(1u, answers.texts.size()) << c.path;
        EXPECT_EQ(c.message, answers.texts[0]) << c.path;
        EXPECT_EQ(0u, list->GetRowCount()) << c.path;
    }
    AddByToolBar(viewer, {Icc("sRGB.icc").string()});
    // Created after the first addition, so it records just what the second addition of the same
    // file brings up.
    MessageAnswers answers;
    AddByToolBar(viewer, {Icc("sRGB.icc").string()});
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("The selected file exists already.", answers.texts[0]);
    EXPECT_EQ("Error", answers.captions[0]);
    EXPECT_EQ(1u, list->GetRowCount());
}

TEST(ViewerShell, RemovingAComputingPrinterProfileNeverWaits)
{
    FreshFolders("remove-computing");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    // The printer's volume computation is still running when it is removed,
    // however fast it would be.
    WorkerGate gate;
    CObjectListView* list = viewer.List();
    AddByToolBar(viewer, {Icc("sRGB.icc").string(), Icc("ghostscript/default_cmyk.icc").string()});
    ASSERT_EQ(2u, list->GetRowCount());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    // Drops the calls made while the profiles were added, so the whole recorded list can be
    // compared below.
    host->GetGamutPage()->ClearCalls();
    // The printer row is selected and its volume still computing.
    ASSERT_EQ(list->GetRowItem(1), list->GetSelectedItem());
    ASSERT_TRUE(list->GetRowItem(1)->IsWorkerRunning());
    // The gate is still closed here, so the computation cannot finish by itself. If the removal
    // waited for the worker, the row would still be there when the wait below gives up.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 1; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              quarel::test::TimeLimit(1.0));
    // What must never happen is a notice acted on once the row is gone.
    const int actedBeforeRemoval = list->GetNoticesActedOn();
    // Row 0 is selected without a second selection notice.
    EXPECT_EQ(list->GetRowItem(0), list->GetSelectedItem());
    EXPECT_EQ(list->GetRowItem(0), viewer.Frame()->GetDocument()->m_pCurrentItem);
    // The flags and the call list describe a removal that leaves another row to select. The page
    // drops the printer from both gamut views and refreshes it before it updates the row that
    // takes over the selection.
    EXPECT_EQ(21, viewer.Frame()->GetDocument()->m_updateFlags);
    const std::string cmyk = Icc("ghostscript/default_cmyk.icc").string();
    const std::string srgb = Icc("sRGB.icc").string();
    // Compared as a complete list: an extra call, a missing one or a different order fails the
    // test.
    const std::vector<std::string> gamutCalls = {"RemoveGamutSection " + cmyk, "RemoveGamutSolid " + cmyk,
                                                 "RefreshItem " + cmyk, "UpdateItem " + srgb};
    EXPECT_EQ(gamutCalls, host->GetGamutPage()->GetCalls());
    EXPECT_EQ(std::vector<CDisplayItem*>({list->GetRowItem(0)}), OutputProfilesListed(host));
    // The reaper cancels the computation and deletes the item.
    gate.Open();
    // An empty queue means the reaper is done with the item. The pump after it gives a late notice
    // time to arrive, so the unchanged count below shows that none was acted on.
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetReaper().QueuedCount() == 0; }, 5000ms));
    quarel::test::PumpEvents(100ms);
    EXPECT_EQ(actedBeforeRemoval, list->GetNoticesActedOn());
}

TEST(ViewerShell, SessionSavedAndReopenedFieldForField)
{
    const fs::path root = FreshFolders("session");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    AddByToolBar(viewer, {Icc("sRGB.icc").string(), Icc("ghostscript/default_cmyk.icc").string(),
                          Icc("compatibleWithAdobeRGB1998.icc").string()});
    ASSERT_EQ(3u, list->GetRowCount());
    // The session is saved after the printer's volume has arrived, so that there is a computed
    // value to store and to compare after reopening.
    ASSERT_TRUE(quarel::test::WaitForWork([&] { return list->GetNoticesActedOn() == 1; }, 20s));
    // Sets a colour and a visibility chosen by the test on the last row, so the comparison covers
    // changed values as well as those the rows were given when added.
    list->GetRowItem(2)->SetDisplayColor(0x00336699);
    list->GetRowItem(2)->SetVisible(0);
    struct Row
    {
        std::string path;
        std::int32_t visible, wire;
        float mode, volume;
        std::uint32_t color;
        // Compares each member, the two floats exactly, so a mode or volume that was rounded on
        // its way through the file would fail.
        bool operator==(const Row&) const = default;
    };
    // Copies the values out of the items. The earlier snapshot therefore stays usable after the
    // new session has removed the items it was taken from.
    auto rows = [&] {
        std::vector<Row> out;
        for (std::size_t i = 0; i < list->GetRowCount(); ++i) {
            CDisplayItem* item = list->GetRowItem(i);
            out.push_back({item->GetPath(), item->GetVisible(), item->GetWireFrame(), item->GetColorMode(),
                           item->GetGamutVolume(), item->GetDisplayColor()});
        }
        return out;
    };
    const std::vector<Row> before = rows();
    const fs::path session = root / "three.qvd";
    {
        ChooserAnswers chooser({session.string()});
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolSave));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    }
    quarel::test::PumpEvents(100ms);
    ASSERT_TRUE(fs::exists(session));
    EXPECT_FALSE(viewer.Frame()->GetDocument()->IsModified());
    EXPECT_EQ("three.qvd - Quarel Solidscope", Text(viewer.Frame()->GetTitle()));
    EXPECT_EQ("SDVQ", quarel::test::ReadWholeFile(session).substr(0, 4));
    // A new session, then the saved one opened again.
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolNew));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 0; }));
    {
        ChooserAnswers chooser({session.string()});
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolOpen));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1 && list->GetRowCount() == 3; }));
    }
    EXPECT_EQ(before, rows());
    // The stored volume starts no worker.
    EXPECT_FALSE(list->GetRowItem(1)->IsWorkerRunning());
    EXPECT_FALSE(viewer.Frame()->GetDocument()->IsModified());
    viewer.Finish();
    EXPECT_EQ(session.string(), Text(ReadSetting(SettingsFile(root), "Recent File List", "File1")));
}

TEST(ViewerShell, RefusedDamagedAndIncompleteSessionsGiveAnEmptySession)
{
    const fs::path root = FreshFolders("bad-sessions");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    // A good session of two profiles, one of which then goes missing.
    const fs::path gone = root / "gone.icc";
    fs::copy_file(Icc("sRGB.icc"), gone);
    AddByToolBar(viewer, {Icc("compatibleWithAdobeRGB1998.icc").string(), gone.string()});
    const fs::path good = root / "good.qvd";
    // Saved through the document directly, since the tool bar's save button is not what is tested
    // here. The profile is deleted after this, so the session file is intact and merely names a
    // file that has gone.
    ASSERT_TRUE(viewer.Frame()->GetDocument()->OnSaveDocument(wxString::FromUTF8(good.string())));
    fs::remove(gone);
    const std::string bytes = quarel::test::ReadWholeFile(good);
    const fs::path notSession = root / "old.qvd", damaged = root / "damaged.qvd";
    // The first file differs from the good session in its four leading bytes alone, so the refusal
    // rests on the signature. The second keeps the signature and loses the second half of its
    // data, so it gets past that check and fails later.
    std::ofstream(notSession, std::ios::binary) << "XXXX" << bytes.substr(4);
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The last two cases open the same session and differ in the answer: Cancel gives up the whole
    // session and leaves no rows, while OK goes on without the missing profile and leaves the one
    // that still exists.
    const struct
    {
        fs::path path;
        int answer;
        const char* message;
        std::size_t rows;
    } cases[] = {
        {notSession, IDOK, "This is not a Quarel Solidscope session file.", 0},
        {damaged, IDOK, "The session could not be opened.", 0},
        {good, IDCANCEL, "One or more required profiles or images could not be found.", 0},
        {good, IDOK, "One or more required profiles or images could not be found.", 1},
    };
    for (const auto& c : cases) {
        MessageAnswers answers(c.answer);
        ChooserAnswers chooser({c.path.string()});
        // Clearing the flag keeps a question about unsaved changes from appearing, which would
        // otherwise be taken for the message under test.
        viewer.Frame()->GetDocument()->SetModifiedFlag(false);
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolOpen));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1 && !answers.texts.empty(); }));
        quarel::test::PumpEvents(100ms);
        // A result of 0 means the message begins with the expected text; more may follow it.
        EXPECT_EQ(0u, answers.texts[0].find(c.message)) << c.path << ": " << answers.texts[0];
        EXPECT_EQ(c.rows, list->GetRowCount()) << c.path;
        if (c.rows == 0) {
            EXPECT_EQ("Untitled - Quarel Solidscope", Text(viewer.Frame()->GetTitle())) << c.path;
            EXPECT_FALSE(viewer.Frame()->GetDocument()->IsModified()) << c.path;
        }
    }
}

TEST(ViewerShell, PlacementValues)
{
    const struct
    {
        const char* rect;
        int l, t, r, b;
    } rects[] = {
        {"", 10, 10, 500, 400},
        {"0020 0030 0800 0700", 20, 30, 800, 700},
        {"abcd 0030 xx", 0, 30, 0, 0},
        {"-010 0005", -10, 5, 0, 0},
    };
    for (const auto& c : rects) {
        const FramePlacement p = ParsePlacementRect(c.rect);
        EXPECT_EQ(c.l, p.left) << c.rect;
        EXPECT_EQ(c.t, p.top) << c.rect;
        EXPECT_EQ(c.r, p.right) << c.rect;
        EXPECT_EQ(c.b, p.bottom) << c.rect;
    }
    FramePlacement p;
    p.left = 5;
    p.top = 6;
    p.right = 700;
    p.bottom = 650;
    // Each number is padded to four digits and separated by one space, the same form the parser is
    // given above.
    EXPECT_EQ("0005 0006 0700 0650", FormatPlacementRect(p));
    // For a minimised window the stored max follows restoreToMax, as the last two rows show with 1
    // and 0. That way a window closed while minimised can come back maximised.
    const struct
    {
        bool iconic, maximized, restoreToMax;
        int icon, max;
    } states[] = {
        {false, false, false, 0, 0},
        {false, true, true, 0, 1},
        {true, false, true, 1, 1},
        {true, false, false, 1, 0},
    };
    for (const auto& s : states) {
        // Neither value is a valid result, so an output that PlacementState() left unwritten would
        // fail the checks.
        int icon = -1, max = -1;
        PlacementState(s.iconic, s.maximized, s.restoreToMax, icon, max);
        EXPECT_EQ(s.icon, icon);
        EXPECT_EQ(s.max, max);
    }
}

TEST(ViewerShell, StoredPlacementIsRestoredAndTheSmallestSizeHinted)
{
    const fs::path root = FreshFolders("placement");
    fs::create_directories(SettingsFile(root).parent_path());
    std::ofstream(SettingsFile(root)) << "[Window size]\nRect=0020 0030 0900 0800\nicon=0\nmax=0\n";
    {
        ScopedViewer viewer;
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        ASSERT_TRUE(viewer.Start());
        CMainFrame* frame = viewer.Frame();
        // The stored numbers are left, top, right and bottom, so the size is 900 - 20 = 880 by 800
        // - 30 = 770. The window server applies sizes asynchronously, hence the wait.
        ASSERT_TRUE(quarel::test::WaitFor([&] { return frame->GetSize() == wxSize(880, 770); }));
        // The window manager's size hints carry the smallest size.
        GtkWidget* widget = frame->GetHandle();
        const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(widget));
        if (quarel::test::HaveTool("xprop")) {
            std::string hints;
            ASSERT_EQ(0, quarel::test::RunTool({"xprop", "-id", std::to_string(xid), "WM_NORMAL_HINTS"}, &hints));
            EXPECT_NE(std::string::npos, hints.find("minimum size: 695 by 615")) << hints;
        }
    }
    // Read after the viewer has gone, so the same text shows that restoring the window and storing
    // it again at exit does not shift or resize it.
    EXPECT_EQ("0020 0030 0900 0800", Text(ReadSetting(SettingsFile(root), "Window size", "Rect")));
    EXPECT_EQ("0", Text(ReadSetting(SettingsFile(root), "Window size", "max")));
}

// The test's X server runs no window manager, so the request is what is
// checked: a maximised start asks for both maximised states with the client
// message a window manager acts on (sent to the root window, where a second
// connection sees it).
TEST(ViewerShell, StartsByAskingForAMaximisedWindow)
{
    FreshFolders("maximised");
    Display* watcher = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, watcher);
    // A client is sent only events it selected beforehand, so the watcher must register before the
    // viewer starts. XSync then makes sure the server has handled the request, which Xlib would
    // otherwise keep in its buffer.
    XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
    XSync(watcher, False);
    const Atom state = XInternAtom(watcher, "_NET_WM_STATE", False);
    const Atom vert = XInternAtom(watcher, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(watcher, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    const Window frame = GDK_WINDOW_XID(gtk_widget_get_window(viewer.Frame()->GetHandle()));
    bool asked = false;
    quarel::test::WaitFor([&] {
        // XNextEvent blocks on an empty queue, so XPending is asked first; otherwise the wait
        // could not time out. The loop stops at the first matching message and leaves later events
        // unread.
        while (!asked && XPending(watcher)) {
            XEvent e;
            XNextEvent(watcher, &e);
            if (e.type != ClientMessage || e.xclient.window != frame || Atom(e.xclient.message_type) != state)
                continue;
            const long* l = e.xclient.data.l;
            // In this message the first value is the action, where 1 means add, and the next two
            // name the states to change. Their order carries no meaning, so both are accepted.
            asked = l[0] == 1 && ((Atom(l[1]) == vert && Atom(l[2]) == horz) || (Atom(l[1]) == horz && Atom(l[2]) == vert));
        }
        return asked;
    });
    XCloseDisplay(watcher);
    EXPECT_TRUE(asked);
}

TEST(ViewerShell, RemovingAnOutputProfileInUseAsksFirst)
{
    FreshFolders("in-use");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    // The profile proofs the listed image.
    const fs::path image = quarel::test::MakeTempDir("in-use-image") / "image.tif";
    ASSERT_TRUE(WriteTiff(image, 3, PHOTOMETRIC_RGB));
    AddByToolBar(viewer, {Icc("sRGB.icc").string(), image.string()});
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 2; }));
    CPageImageInspector* page = viewer.Frame()->GetInspectorHost()->GetImagePage();
    // A precondition for the questions below: without an image that uses the profile, removing it
    // would not have to ask.
    ASSERT_TRUE(page->IsOutputProfileInUse(list->GetRowItem(0)));
    const struct
    {
        int answer;
        std::size_t rows;
    } cases[] = {{IDNO, 2}, {IDYES, 1}};
    // No comes first because it leaves both rows in place for the second round; Yes then removes
    // the profile. Row 0 is selected each time, since a newly added row takes the selection and
    // that was the image.
    for (const auto& c : cases) {
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        MessageAnswers answers(c.answer);
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return !answers.texts.empty(); }));
        // The message is recorded before its answer has been acted on, so events are pumped before
        // the rows are counted.
        quarel::test::PumpEvents(100ms);
        EXPECT_EQ(0u, answers.texts[0].find("The selected profile is currently in use.")) << answers.texts[0];
        EXPECT_EQ(c.rows, list->GetRowCount());
    }
    // The image goes without a question, leaving the list empty.
    {
        MessageAnswers answers;
        // With the profile removed, the image has moved up to row 0.
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 0; }));
        EXPECT_TRUE(answers.texts.empty());
    }
    // A different value from the one expected when a removal leaves a row to select; here the
    // document ends without a current item.
    EXPECT_EQ(29, viewer.Frame()->GetDocument()->m_updateFlags);
    EXPECT_EQ(nullptr, viewer.Frame()->GetDocument()->m_pCurrentItem);
}

TEST(ViewerShell, AnEmptyDefaultAtExitLeavesItsSettingAlone)
{
    const fs::path root = FreshFolders("empty-default");
    fs::create_directories(SettingsFile(root).parent_path());
    std::ofstream(SettingsFile(root)) << "[Preferences]\nDefCMYKProfile=/earlier/cmyk.icc\n";
    {
        ScopedViewer viewer;
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        ASSERT_TRUE(viewer.Start());
        // Changed after the start, so these are the values the exit sees. The empty one is skipped
        // and the earlier setting survives, while the RGB path is stored as it stands although no
        // such file was made.
        viewer->m_defCMYKProfile.clear();
        viewer->m_defRGBProfile = "/nowhere/chosen-rgb.icc";
    }
    EXPECT_EQ("/earlier/cmyk.icc", Text(ReadSetting(SettingsFile(root), "Preferences", "DefCMYKProfile")));
    EXPECT_EQ("/nowhere/chosen-rgb.icc", Text(ReadSetting(SettingsFile(root), "Preferences", "DefRGBProfile")));
}

TEST(ViewerShell, OpeningASessionOverAnotherRemovesAndDeletesTheShownItems)
{
    const fs::path root = FreshFolders("open-over");
    // Declared before the viewer, so it is destroyed after it: the reaper's hook keeps a reference
    // and must not outlive the counter. Being atomic, it may also be raised from another thread.
    std::atomic<int> deleted{0};
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    const std::string srgb = Icc("sRGB.icc").string(), adobe = Icc("compatibleWithAdobeRGB1998.icc").string();
    AddByToolBar(viewer, {srgb, adobe});
    const fs::path two = root / "two.qvd";
    SaveByToolBar(viewer.Frame(), two);
    // The shown session gains a printer profile whose volume is computing.
    AddByToolBar(viewer, {Icc("ghostscript/default_cmyk.icc").string()});
    ASSERT_EQ(3u, list->GetRowCount());
    // Set before the session is opened, so that the deletion of each of the three shown items is
    // counted.
    list->GetReaper().SetDeletedHook([&] { ++deleted; });
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    host->GetGamutPage()->ClearCalls();
    {
        // Not saved: the user answers No to saving the changed session.
        MessageAnswers answers(IDNO);
        ChooserAnswers chooser({two.string()});
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolOpen));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1 && list->GetRowCount() == 2; }));
        ASSERT_EQ(1u, answers.texts.size());
    }
    // The count is taken once the new session is shown. The printer's worker may still be running
    // at this point, and a notice from it acted on later would raise the number.
    const int acted = list->GetNoticesActedOn();
    EXPECT_EQ(srgb, list->GetRowItem(0)->GetPath());
    EXPECT_EQ(adobe, list->GetRowItem(1)->GetPath());
    EXPECT_EQ("two.qvd - Quarel Solidscope", Text(viewer.Frame()->GetTitle()));
    const std::vector<std::string>& calls = host->GetGamutPage()->GetCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "ClearAllItems"));
    // The image page lists the opened session's profiles only.
    EXPECT_EQ(std::vector<CDisplayItem*>({list->GetRowItem(0), list->GetRowItem(1)}), OutputProfilesListed(host));
    // The reaper deletes the three old items, the computing one once its
    // worker has stopped; no notice of theirs is acted on.
    ASSERT_TRUE(quarel::test::WaitFor([&] { return deleted == 3 && list->GetReaper().QueuedCount() == 0; }, 10000ms))
        << deleted;
    quarel::test::PumpEvents(100ms);
    EXPECT_EQ(acted, list->GetNoticesActedOn());
    EXPECT_EQ(2u, list->GetRowCount());
    viewer.Finish();
}

// A read-only folder and a full disk (made by the save's fault seam: the
// tests run as root, whom permissions do not refuse).
TEST(ViewerShell, FailedSaveKeepsTheOldSessionByteForByte)
{
    // The fault hook below is a lambda without captures, so it cannot reach local variables.
    // Static ones are visible to it, and each case sets them before the hook is installed.
    static AtomicFileStep failing;
    static int error;
    const fs::path root = FreshFolders("save-fails");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    AddByToolBar(viewer, {Icc("sRGB.icc").string()});
    const fs::path kept = root / "kept.qvd";
    SaveByToolBar(viewer.Frame(), kept);
    const std::string before = quarel::test::ReadWholeFile(kept);
    ASSERT_FALSE(before.empty());
    // Makes the document differ from the saved file, so a failed save that touched the file would
    // show in the byte comparison.
    AddByToolBar(viewer, {Icc("compatibleWithAdobeRGB1998.icc").string()});
    ASSERT_TRUE(viewer.Frame()->GetDocument()->IsModified());
    const struct
    {
        AtomicFileStep step;
        int error;
    } cases[] = {{AtomicFileStep::CreateTemp, EACCES}, {AtomicFileStep::Write, ENOSPC}};
    for (const auto& c : cases) {
        failing = c.step;
        error = c.error;
        MessageAnswers answers;
        SetAtomicFileFaultForTests([](AtomicFileStep step) { return step == failing ? error : 0; });
        // The session has its name: the save goes there without a chooser.
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolSave));
        // The result is kept instead of asserted at once, so the hook is removed before a failed
        // assertion can leave the test. A hook left behind would make later saves fail as well.
        const bool told = quarel::test::WaitFor([&] { return !answers.texts.empty(); });
        SetAtomicFileFaultForTests(nullptr);
        ASSERT_TRUE(told) << std::strerror(c.error);
        EXPECT_EQ("The session could not be saved.\n\n" + std::string(std::strerror(c.error)), answers.texts[0]);
        EXPECT_EQ(before, quarel::test::ReadWholeFile(kept)) << std::strerror(c.error);
        // Searching backwards from position 0 can match only at the start of the name, so this
        // checks that no temporary file of the failed save remains next to the session.
        for (const auto& e : fs::directory_iterator(root))
            EXPECT_NE(0u, e.path().filename().string().rfind(CAtomicFile::kTempPrefix, 0)) << e.path();
        // The document must stay modified after the failure, since the changes exist only in
        // memory; the last save of the test depends on it.
        EXPECT_TRUE(viewer.Frame()->GetDocument()->IsModified());
        EXPECT_EQ(2u, viewer.List()->GetRowCount());
    }
    // Once the disk takes it again, the same button saves.
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolSave));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return !viewer.Frame()->GetDocument()->IsModified(); }));
    EXPECT_NE(before, quarel::test::ReadWholeFile(kept));
}

TEST(ViewerShell, ViewMenuHidesAndShowsTheBarsAndHelpShowsTheAboutBox)
{
    FreshFolders("view-menu");
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CMainFrame* frame = viewer.Frame();
    wxMenu* view = frame->GetMenuBar()->GetMenu(1);
    // Each row pairs the item's position in the menu, which the pointer needs, with its command
    // id, which the check mark needs, and the bar that both control.
    const struct
    {
        int item;
        unsigned id;
        wxWindow* bar;
    } cases[] = {{0, ID_VIEW_TOOLBAR, frame->GetToolBarWindow()}, {1, ID_VIEW_STATUS_BAR, frame->GetStatusBar()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(c.bar->IsShown());
        EXPECT_TRUE(view->IsChecked(WxId(c.id)));
        // Hidden: the panes take the room it leaves.
        const int height = frame->GetOuterSplitter()->GetSize().GetHeight();
        ASSERT_TRUE(ChooseMenuItem(frame, 1, c.item));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return !c.bar->IsShown(); }));
        EXPECT_FALSE(view->IsChecked(WxId(c.id)));
        EXPECT_TRUE(quarel::test::WaitFor(
            [&] { return frame->GetOuterSplitter()->GetSize().GetHeight() > height; }))
            << height;
    }
    EXPECT_FALSE(quarel::test::SaveWindowPng(frame, "viewer-bars-hidden").empty());
    // A separate loop, because the first leaves both bars hidden for the picture. Choosing the
    // same items again must bring back each bar and its check mark.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(ChooseMenuItem(frame, 1, c.item));
        ASSERT_TRUE(quarel::test::WaitFor([&] { return c.bar->IsShown(); }));
        EXPECT_TRUE(view->IsChecked(WxId(c.id)));
    }
    // Help, About: the box stays until the user clicks in it.
    ClickAboutBoxAway(frame, "viewer-about");
}
