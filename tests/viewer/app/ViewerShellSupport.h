#pragma once
// Quarel Solidscope's program object started inside a GUI test (wxTheApp
// stays the harness's), with its own settings and data folders, a command
// line and screen profile of the test's, and the user's actions through the
// X server.

#include "tests/support/GtkWidgets.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include "controls/Splash.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ItemReaper.h"
#include "viewer/model/ViewerSession.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <lcms2.h>
#include <tiffio.h>
#include <wx/notebook.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace viewertest {

namespace fs = std::filesystem;

// While it lives, every item worker waits at its start until Open, so a test
// sees a computation running however fast the machine is.
struct WorkerGate
{
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    WorkerGate()
    {
        CItemReaper::SetWorkerStartHook([this](CDisplayItem&) {
            std::unique_lock hold(lock);
            opened.wait(hold, [this] { return open; });
        });
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;
    void Open()
    {
        {
            std::lock_guard hold(lock);
            open = true;
        }
        opened.notify_all();
    }
    ~WorkerGate()
    {
        Open();
        CItemReaper::SetWorkerStartHook(nullptr);
    }
};

// An 8-bit TIFF open for its rows (one a strip), its fields set and the
// profile bytes icc embedded when given; null when the file cannot be made.
inline TIFF* StartTiff(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                       std::uint16_t photometric, const std::string& icc = {})
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    if (photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (!icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
    return t;
}

// An 8-bit TIFF whose pixel (x, y) the function fills.
inline bool WritePixels(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                        std::uint16_t photometric,
                        const std::function<void(std::uint32_t, std::uint32_t, std::uint8_t*)>& pixel,
                        const std::string& icc = {})
{
    TIFF* t = StartTiff(path, width, height, samples, photometric, icc);
    if (!t)
        return false;
    std::vector<std::uint8_t> row(std::size_t(width) * samples);
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            pixel(x, y, &row[std::size_t(x) * samples]);
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// A small 8-bit TIFF (width x 3) of the given samples and photometric
// interpretation, with the profile bytes icc embedded when given; an absurd
// width gets the header only.
inline bool WriteTiff(const fs::path& path, std::uint16_t samples, std::uint16_t photometric, std::uint32_t width = 4,
                      const std::string& icc = {})
{
    if (width <= 64)
        return WritePixels(
            path, width, 3, samples, photometric,
            [samples](std::uint32_t, std::uint32_t, std::uint8_t* p) { std::fill_n(p, samples, 0x80); }, icc);
    // An absurd size: the header only, no pixels.
    TIFF* t = StartTiff(path, width, 3, samples, photometric, icc);
    if (!t)
        return false;
    const bool ok = TIFFWriteDirectory(t) != 0;
    TIFFClose(t);
    return ok;
}

inline fs::path Icc(const char* name) { return quarel::test::IccProfilesFreeDir() / name; }

class CTestTessmarApp : public CTessmarApp
{
public:
    std::vector<wxString> commandLine{"QuarelSolidscope"};
    wxString screenProfile;
    std::vector<wxString> GetCommandLineArguments() const override { return commandLine; }
    bool GetScreenProfile(wxString& path) override
    {
        path = screenProfile;
        return !path.empty();
    }
    // False: the engine offers no default profile.
    bool engineOffersDefaults = true;
    bool GetEngineDefaultProfile(std::uint32_t colorSpace, wxString& path) override
    {
        if (engineOffersDefaults)
            return CTessmarApp::GetEngineDefaultProfile(colorSpace, path);
        path.clear();
        return false;
    }
};

// Fresh settings and data folders and a language for one program run.
inline fs::path FreshFolders(const std::string& tag, const char* lang = "C.UTF-8")
{
    const fs::path root = quarel::test::MakeTempDir(tag);
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
    return root;
}

inline fs::path SettingsFile(const fs::path& root) { return root / "config" / "Norvel" / "Quarel Solidscope.conf"; }

class ScopedViewer
{
public:
    ScopedViewer()
    {
        wxApp* harness = wxTheApp;
        m_app = new CTestTessmarApp;
        wxApp::SetInstance(harness);
    }
    ~ScopedViewer() { Finish(); }
    ScopedViewer(const ScopedViewer&) = delete;
    ScopedViewer& operator=(const ScopedViewer&) = delete;
    CTestTessmarApp* operator->() const { return m_app; }
    // The start's splash stays up for a second and closes on the first click:
    // a test that clicks the main window waits for it to go, unless it looks
    // at the splash itself (keepSplash).
    bool Start(bool keepSplash = false)
    {
        // The splash reads the same command line.
        m_args.Clear();
        for (const wxString& a : m_app->commandLine)
            m_args.Add(a);
        CSplash::SetCommandLineForTests(&m_args);
        if (!m_app->InitInstance())
            return false;
        quarel::test::WaitFor([&] { return Frame() && Frame()->IsShownOnScreen(); });
        if (!keepSplash)
            quarel::test::WaitFor([&] { return m_app->m_pSplash == nullptr; }, std::chrono::milliseconds(10000));
        quarel::test::PumpEvents(std::chrono::milliseconds(200));
        return true;
    }
    CMainFrame* Frame() const { return m_app ? m_app->GetMainFrame() : nullptr; }
    CObjectListView* List() const { return Frame() ? Frame()->GetObjectList() : nullptr; }
    void Finish()
    {
        if (!m_app)
            return;
        if (CMainFrame* frame = Frame()) {
            // Closed as the user closes it; an unsaved session is not kept.
            if (frame->GetDocument())
                frame->GetDocument()->SetModifiedFlag(false);
            frame->Close(true);
        }
        quarel::test::PumpEvents();
        m_app->ExitInstance();
        CSplash::SetCommandLineForTests(nullptr);
        wxApp* harness = wxTheApp;
        delete m_app;
        m_app = nullptr;
        wxApp::SetInstance(harness);
    }

private:
    CTestTessmarApp* m_app = nullptr;
    wxArrayString m_args;
};

using quarel::test::FindGtkWidget;

using quarel::test::ClickTool;

constexpr int kToolNew = 0, kToolOpen = 1, kToolSave = 2, kToolAdd = 4, kToolRemove = 5;

// The file chooser answers with these paths (once).
class ChooserAnswers
{
public:
    explicit ChooserAnswers(std::vector<std::string> paths)
    {
        CFileDialog::SetRunHook([this, paths](wxFileDialog&, std::vector<std::string>& out, int&) {
            ++runs;
            out = paths;
            return out.empty() ? IDCANCEL : IDOK;
        });
    }
    ~ChooserAnswers() { CFileDialog::SetRunHook(nullptr); }
    int runs = 0;
};

// Saves the shown session through the tool bar's button, the chooser
// answering path.
inline void SaveByToolBar(CMainFrame* frame, const fs::path& path)
{
    ChooserAnswers chooser({path.string()});
    ASSERT_TRUE(ClickTool(frame->GetToolBarWindow(), kToolSave));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1 && fs::exists(path); }));
    quarel::test::PumpEvents(std::chrono::milliseconds(100));
}

// Message boxes answered with answer; their texts are kept.
class MessageAnswers
{
public:
    explicit MessageAnswers(int answer = IDOK)
    {
        m_previous = SetMessageBoxHook([this, answer](const wxString& text, const wxString& caption, unsigned, wxWindow*) {
            texts.push_back(std::string(text.utf8_str()));
            captions.push_back(std::string(caption.utf8_str()));
            return answer;
        });
    }
    ~MessageAnswers() { SetMessageBoxHook(m_previous); }
    std::vector<std::string> texts, captions;

private:
    MessageBoxHook m_previous;
};

} // namespace viewertest

namespace viewertest {

// The widget's centre on the screen; false while it is not mapped.
inline bool ScreenCentre(GtkWidget* widget, wxPoint& at)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gtk_widget_get_mapped(widget))
        return false;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    at = wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
    return true;
}

// Opens menu menuIndex of the frame's menu bar with the pointer and clicks
// its item at position itemIndex (separators count). On a loaded machine a
// pop-up can still move after it seems settled: a click that missed the item
// is made again, as a user would, at most three times.
inline bool ChooseMenuItem(wxFrame* frame, int menuIndex, int itemIndex)
{
    GtkWidget* bar = FindGtkWidget(frame->GetHandle(), GTK_TYPE_MENU_BAR);
    if (!bar)
        return false;
    GList* titles = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* title = GTK_WIDGET(g_list_nth_data(titles, guint(menuIndex)));
    g_list_free(titles);
    GtkWidget* menu = title ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(title)) : nullptr;
    if (!menu)
        return false;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, guint(itemIndex)));
    g_list_free(items);
    if (!item)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        wxPoint at;
        if (!ScreenCentre(title, at))
            return false;
        quarel::test::PointerClickAt(at);
        // The menu opens and settles through the X server and this program's
        // event loop: a loaded machine stretches these waits, not their budget.
        if (!quarel::test::WaitForWork([&] { return gtk_widget_get_mapped(menu); }, std::chrono::milliseconds(3000)))
            continue;
        quarel::test::PumpEvents(std::chrono::milliseconds(100));
        // The popup may still be placed after it maps: wait for the item to
        // stay where it is.
        wxPoint last(-1, -1);
        const bool settled = quarel::test::WaitForWork(
            [&] {
                quarel::test::PumpEvents(std::chrono::milliseconds(60));
                const bool same = ScreenCentre(item, at) && at == last;
                last = at;
                return same;
            },
            std::chrono::milliseconds(3000));
        if (!settled)
            return false;
        // Set by the item's own handlers, before the click returns (a dialog
        // the item opens runs inside it).
        bool activated = false;
        const gulong id = g_signal_connect(item, "activate",
                                           G_CALLBACK(+[](GtkMenuItem*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                                           &activated);
        quarel::test::PointerClickAt(at);
        quarel::test::WaitForWork([&] { return activated || !gtk_widget_get_mapped(menu); }, std::chrono::milliseconds(3000));
        g_signal_handler_disconnect(item, id);
        if (activated)
            return true;
        if (gtk_widget_get_mapped(menu))
            gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        quarel::test::WaitForWork([&] { return !gtk_widget_get_mapped(menu); }, std::chrono::milliseconds(3000));
    }
    return false;
}

// Clicks the notebook's tab with the pointer.
inline void ClickTab(wxNotebook* book, int index)
{
    for (int y = 2; y < 60; y += 3)
        for (int x = 2; x < book->GetClientSize().GetWidth(); x += 4)
            if (book->HitTest(wxPoint(x, y)) == index) {
                ASSERT_TRUE(quarel::test::PointerClick(book, wxPoint(x + 4, y + 4)));
                ASSERT_TRUE(quarel::test::WaitFor([&] { return book->GetSelection() == index; }));
                quarel::test::PumpEvents(std::chrono::milliseconds(100));
                return;
            }
    FAIL() << "no tab " << index;
}

// Positions in the file menu.
constexpr int kMenuDefaultProfiles = 8, kMenuPreferences = 9;

// Runs f every 50 ms from whichever event loop runs (a modal dialog's too)
// until it answers true.
class CDialogWatch : public wxTimer
{
public:
    explicit CDialogWatch(std::function<bool()> f) : m_f(std::move(f)) { Start(50); }
    void Notify() override
    {
        if (m_busy)
            return;
        m_busy = true;
        if (m_f())
            Stop();
        m_busy = false;
    }

private:
    std::function<bool()> m_f;
    bool m_busy = false;
};

// The shown top-level window of type Window, or null.
template <class Window>
Window* ShownWindow()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* found = dynamic_cast<Window*>(w); found && found->IsShownOnScreen())
            return found;
    return nullptr;
}

// Help, About through the menu of frame: the box shows modal (its picture
// saved as screenshot) and stays until the user clicks in it a few ticks
// later.
inline void ClickAboutBoxAway(wxFrame* frame, const char* screenshot)
{
    using namespace std::chrono_literals;
    bool shown = false;
    int ticks = 0;
    CDialogWatch watch([&] {
        auto* about = ShownWindow<CSplashDlg>();
        if (!about)
            return shown;
        if (!shown) {
            shown = true;
            EXPECT_TRUE(about->IsModal());
            EXPECT_FALSE(quarel::test::SaveWindowPng(about, screenshot).empty());
        } else if (++ticks == 4) {
            quarel::test::PointerClick(about);
        }
        return false;
    });
    ASSERT_TRUE(ChooseMenuItem(frame, 2, 0));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return shown && !ShownWindow<CSplashDlg>(); }, 10000ms));
    EXPECT_GE(ticks, 4);
}

// A session of two display profiles (sRGB and the Adobe RGB look-alike)
// saved at path through an engine of its own, in the format of the edition
// in force.
inline void SaveTwoProfileSession(const fs::path& path)
{
    CViewerEngine engine;
    ASSERT_EQ(S_OK, engine.Start());
    CViewerEngine* before = GetViewerEngine();
    SetViewerEngine(&engine);
    CDisplayProfile a(Icc("sRGB.icc").string()), b(Icc("compatibleWithAdobeRGB1998.icc").string());
    ASSERT_EQ(S_OK, a.Load());
    ASSERT_EQ(S_OK, b.Load());
    ASSERT_EQ(0, SaveSessionFile(path, {&a, &b}));
    SetViewerEngine(before);
    engine.Stop();
}

// Saves the lcms2 profile h at path, made (by its header) on 3 March 2004 at
// 14:05:09; h is closed.
inline void SaveProfileMadeIn2004(cmsHPROFILE h, const fs::path& path)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    const std::uint16_t date[6] = {2004, 3, 3, 14, 5, 9};
    for (int i = 0; i < 6; ++i) {
        bytes[std::size_t(24 + 2 * i)] = char(date[i] >> 8);
        bytes[std::size_t(25 + 2 * i)] = char(date[i] & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace viewertest
