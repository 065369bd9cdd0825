// Solidscope's start and end: its English texts, the placement kept from
// the last close, default profiles taken without a word, a session on the
// command line, its settings file, the engine reached through the
// registered instance only, and the status pane's colour difference.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "core/EngineClient.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/DlgDefaultProfiles.h"
#include "viewer/app/EditionResources.h"
#include "viewer/app/SolidscopeSplashHandler.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sstream.h>
#include <wx/statusbr.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Runs the viewer's start, use and close under the edition that the fixture sets, and checks what
// can be seen from outside: labels, X window properties, messages and the stored settings. A
// typical test makes a fresh folder tree, since the settings file lies below it, then sets the
// command line, starts a ScopedViewer and drives it with clicks or menu choices. Watches for
// messages and dialogs have to stand before the action that raises them. Where stored settings
// matter, the viewer leaves its scope before Setting reads the file, because closing is what
// writes it.
fs::path EarlierSettingsFile(const fs::path& root) { return root / "config" / "Quarel" / "Tessmar 1.0.conf"; }

// A value of the settings file; nothing when it is not there.
std::optional<std::string> Setting(const fs::path& file, const char* section, const char* key)
{
    std::ifstream in(file, std::ios::binary);
    // A missing file and a missing key both give nullopt, so a caller cannot tell them apart from
    // the result.
    if (!in)
        return std::nullopt;
    // The file is parsed from a copy in memory: a wxFileConfig made from a stream has no file to
    // write back to, so reading a setting cannot change what the test inspects.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wxStringInputStream stream(wxString::FromUTF8(text));
    wxFileConfig config(stream);
    wxString value;
    // The leading slash makes the path absolute: "Window size" and "max" are looked up as "/Window
    // size/max".
    if (!config.Read(wxString("/") + section + "/" + key, &value))
        return std::nullopt;
    return std::string(value.utf8_str());
}

// Every test runs the earlier edition and leaves Quarel Solidscope's
// resources behind it.
class EarlierStart : public ::testing::Test
{
protected:
    ~EarlierStart() override
    {
        // The edition goes first, because SetEditionResources loads the texts of the edition in
        // force. This body runs before m_edition is destroyed.
        SetViewerEdition(QuarelSolidscopeEdition());
        SetEditionResources("en");
    }
    // As a member it is set up before the test body runs, so engines and viewers made there
    // already find the earlier edition in force.
    CScopedViewerEdition m_edition{SolidscopeProgramEdition()};
};

// The frame's maximised states as its X window holds them (set by the
// toolkit before mapping, or by a window manager).
std::set<std::string> WindowStates(wxFrame* frame)
{
    std::set<std::string> states;
    // The frame must be realised by now: gtk_widget_get_window gives null for a widget that has no
    // window yet.
    Display* dpy = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(frame->GetHandle()));
    const Window window = GDK_WINDOW_XID(gtk_widget_get_window(frame->GetHandle()));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 64 atoms without deleting the property. When the window has no such property the
    // call still returns Success, with a count of 0 and null data, so the pointer is tested as
    // well and the set stays empty.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands out items of format 32 as C longs, whatever their size on the platform. Atom
        // is an unsigned long too, so the cast steps through them correctly, where a cast to a
        // 32-bit type would not on a 64-bit system.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName(dpy, atoms[i])) {
                states.insert(name);
                // The set holds its own copy of the name, so Xlib's string can be freed at once;
                // the property's buffer is freed after the loop that reads from it.
                XFree(name);
            }
        XFree(data);
    }
    return states;
}

// Both directions have to be present: a window stretched in just one of them does not count as
// maximised.
bool AskedMaximised(wxFrame* frame)
{
    const std::set<std::string> s = WindowStates(frame);
    return s.count("_NET_WM_STATE_MAXIMIZED_VERT") && s.count("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// The test's server runs no window manager: the test does a manager's job
// and marks the frame maximised, from a connection of its own.
void MaximiseAsAWindowManagerWould(wxFrame* frame)
{
    Display* dpy = XOpenDisplay(nullptr);
    // A failed assertion leaves this helper alone, not the test that called it; the caller then
    // notices through its own wait for IsMaximized.
    ASSERT_NE(nullptr, dpy);
    const Window window = GDK_WINDOW_XID(gtk_widget_get_window(frame->GetHandle()));
    const Atom states[] = {XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                           XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    // The length 2 counts atoms, not bytes, and the array is of Atom because Xlib expects longs
    // for format 32. PropModeReplace drops whatever states were there before.
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
    // Setting the property changes no geometry by itself, so the window is moved and sized here as
    // well.
    XMoveResizeWindow(dpy, window, 0, 0, 1280, 1000);
    // Returns after the server has handled both requests, so the caller's wait begins with the new
    // state already in place.
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// Positions in the file menu.
constexpr int kMenuExit = 13;

} // namespace

TEST_F(EarlierStart, StringTableIsTheEarlierEditionsEnglishOne)
{
    // The locale does not change the earlier edition's language.
    SetEditionResources("zh_TW");
    // String 128 packs seven fields parted by newlines, the second of them empty; the empty one
    // has to stay, or the later fields would move up by one. In 32771 and 32772 the newline parts
    // a long text from a short one.
    const std::pair<unsigned, const char*> exact[] = {
        {128, "Quarel Solidscope\n\nQuarel Solidscope\nSolidscope Files (*.tzpw)\n.tzpw\nSolidscope.Document\n"
              "Solidscope Document"},
        {57344, "Tessmar 1.0"},
        {1864, " %ld.%ld.%d"},
        {1865, " b %ld"},
        {7000, "Visible"},
        {7001, "Description"},
        {7002, "Class"},
        {7003, "Space"},
        {7004, "3D Color"},
        {7005, "2D Color"},
        {7006, "Volume"},
        {7007, "Calculating ..."},
        {7008, "n/a"},
        {7030, "(Embedded) %s"},
        {7031, "Error"},
        {7035, "Delta E: %.2f"},
        {32771, "Add a profile or an image to the Profile/Image list\nAdd Profile or Image"},
        {32772, "Remove a profile or an image from the Profile/Image list\nRemove Profile or Image"},
        {21000, "&File"},
        {21001, "&New Session\tCtrl+N"},
        {21002, "&Open Session...\tCtrl+O"},
        {21003, "&Save Session\tCtrl+S"},
        {21004, "Save Session &As..."},
        {21005, "Add"},
        {21006, "Remove"},
        {21007, "Default Profiles..."},
        {21008, "Preferences"},
        {21009, "Recent File"},
        {21010, "E&xit"},
        {21011, "&View"},
        {21012, "&Toolbar"},
        {21013, "&Status Bar"},
        {21014, "&Help"},
        {21015, "&About Tessmar..."},
    };
    for (const auto& [id, text] : exact) {
        wxString got;
        EXPECT_TRUE(LoadStringResource(id, got)) << id;
        EXPECT_EQ(text, std::string(got.utf8_str())) << id;
    }
    // The earlier texts are gathered before the edition is switched, since LoadStringResource
    // answers from the table in force and the two cannot be read side by side.
    std::map<unsigned, wxString> earlier;
    for (unsigned id = 6000; id <= 6019; ++id) {
        wxString text;
        if (LoadStringResource(id, text))
            earlier[id] = text;
    }
    // 6000-6008 as Quarel Solidscope's English table has them; no 6009-6019.
    SetViewerEdition(QuarelSolidscopeEdition());
    SetEditionResources("en");
    for (unsigned id = 6000; id <= 6019; ++id) {
        wxString current;
        const bool has = LoadStringResource(id, current);
        // An id up to 6008 that the current table has must be there in both, with the same text.
        // In every other case the earlier table must lack it: 6009 may exist in the current table,
        // but finding it in the earlier one fails.
        if (id <= 6008 && has) {
            // Asserted before the lookup below, since operator[] on a map would quietly add an
            // empty text for a missing id.
            ASSERT_TRUE(earlier.count(id)) << id;
            EXPECT_EQ(current, earlier[id]) << id;
        } else {
            EXPECT_FALSE(earlier.count(id)) << id;
        }
    }
    // The loop above would also pass with both tables empty in this range; these three ids make
    // sure there was something to compare.
    EXPECT_TRUE(earlier.count(6000) && earlier.count(6001) && earlier.count(6008));
}

TEST_F(EarlierStart, MenusListHeadersAndTitleAreEnglish)
{
    // The second argument names a Chinese locale, so the English labels checked below show that
    // the edition decides the language and not the user's environment.
    FreshFolders("earlier-english", "zh_TW.UTF-8");
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CMainFrame* frame = viewer.Frame();
    EXPECT_EQ("Untitled - Quarel Solidscope", std::string(frame->GetTitle().utf8_str()));
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(3u, bar->GetMenuCount());
    const char* titles[] = {"&File", "&View", "&Help"};
    for (std::size_t m = 0; m < 3; ++m)
        EXPECT_EQ(titles[m], std::string(bar->GetMenuLabel(m).utf8_str()));
    std::vector<std::string> file;
    // Separators are left out of this list although they take up positions in the menu: Exit is
    // the tenth label, index 9, while kMenuExit is 13.
    for (wxMenuItem* item : bar->GetMenu(0)->GetMenuItems())
        if (!item->IsSeparator())
            file.push_back(std::string(item->GetItemLabel().utf8_str()));
    const std::vector<std::string> expected = {"&New Session\tCtrl+N", "&Open Session...\tCtrl+O",
                                               "&Save Session\tCtrl+S", "Save Session &As...",
                                               "Add", "Remove", "Default Profiles...", "Preferences", "Recent File",
                                               "E&xit"};
    EXPECT_EQ(expected, file);
    EXPECT_EQ("&About Tessmar...", std::string(bar->GetMenu(2)->FindItemByPosition(0)->GetItemLabel().utf8_str()));
    const char* headers[] = {"Visible", "Description", "Class", "Space", "3D Color", "2D Color", "Volume"};
    CObjectListView* list = viewer.List();
    ASSERT_EQ(7, list->GetColumnCount());
    for (int c = 0; c < 7; ++c) {
        wxListItem column;
        // GetColumn fills in just the parts named by the mask; without the text flag the header
        // would come back empty.
        column.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(c, column));
        EXPECT_EQ(headers[c], std::string(column.GetText().utf8_str()));
    }
    EXPECT_FALSE(quarel::test::SaveWindowPng(frame, "earlier-start-window").empty());

    // The file menu as the pointer opens it.
    GtkWidget* menuBar = FindGtkWidget(frame->GetHandle(), GTK_TYPE_MENU_BAR);
    ASSERT_NE(nullptr, menuBar);
    GList* items = gtk_container_get_children(GTK_CONTAINER(menuBar));
    GtkWidget* fileTitle = GTK_WIDGET(g_list_nth_data(items, 0));
    // The list belongs to the caller but the widgets in it belong to the menu bar, so the list is
    // freed and fileTitle stays valid.
    g_list_free(items);
    wxPoint at;
    ASSERT_TRUE(ScreenCentre(fileTitle, at));
    quarel::test::PointerClickAt(at);
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(fileTitle));
    // The click is handled by the event loop, so the menu is mapped some time later; the pumping
    // after it lets the menu be drawn before the picture is taken.
    ASSERT_TRUE(quarel::test::WaitFor([&] { return gtk_widget_get_mapped(menu); }));
    quarel::test::PumpEvents(200ms);
    // GTK puts an open menu in a top-level window of its own, so a picture of the frame would not
    // hold it.
    GdkWindow* popup = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(popup, 0, 0, gdk_window_get_width(popup), gdk_window_get_height(popup));
    ASSERT_NE(nullptr, shot);
    const fs::path png = quarel::test::OutputDir() / "earlier-start-file-menu.png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
    // An open menu holds the pointer and keyboard grab, so it is closed again before the viewer
    // goes away.
    wxUIActionSimulator().Char(WXK_ESCAPE);
    EXPECT_TRUE(quarel::test::WaitFor([&] { return !gtk_widget_get_mapped(menu); }));
}

// Closed normal, the next start shows the stored rectangle; closed
// maximised, it asks for the maximised window. Nothing else maximises it.
TEST_F(EarlierStart, WindowOpensAsItWasClosed)
{
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        // Each round has its own folders, so the placement stored by the first cannot decide how
        // the second one starts.
        const fs::path root = FreshFolders(maximised ? "earlier-placement-max" : "earlier-placement-normal");
        wxSize closedSize;
        {
            ScopedViewer viewer;
            viewer->commandLine = {"Solidscope", "-nologo"};
            ASSERT_TRUE(viewer.Start());
            CMainFrame* frame = viewer.Frame();
            // With nothing stored yet the first start must not ask for the maximised window;
            // otherwise the check after reopening would prove nothing.
            EXPECT_FALSE(AskedMaximised(frame));
            if (maximised) {
                MaximiseAsAWindowManagerWould(frame);
                ASSERT_TRUE(quarel::test::WaitFor([&] { return frame->IsMaximized(); }));
            }
            // Taken before the exit, because the frame is gone once the wait below has ended.
            closedSize = frame->GetSize();
            ASSERT_TRUE(ChooseMenuItem(frame, 0, kMenuExit));
            ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.Frame() == nullptr; }));
        }
        // A missing setting becomes "?", which equals neither expected value, so it shows up as a
        // plain mismatch.
        EXPECT_EQ(maximised ? "1" : "0", Setting(EarlierSettingsFile(root), "Window size", "max").value_or("?"));
        ScopedViewer viewer;
        viewer->commandLine = {"Solidscope", "-nologo"};
        ASSERT_TRUE(viewer.Start());
        // With no window manager to carry out the request, the window's properties are what can be
        // checked, and the size is compared for the normal case alone.
        EXPECT_EQ(maximised, AskedMaximised(viewer.Frame()));
        if (!maximised) {
            EXPECT_EQ(closedSize, viewer.Frame()->GetSize());
        }
        EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), maximised ? "earlier-start-reopened-maximised"
                                                                          : "earlier-start-reopened-normal")
                         .empty());
    }
}

// Whatever the engine and the settings give is taken without a check or a
// word; only the non-empty defaults are stored at the end, under the
// earlier edition's company and title.
TEST_F(EarlierStart, DefaultsAreTakenWithoutAMessageAndStoredWhenKnown)
{
    const std::string rgb = Icc("sRGB.icc").string(), cmyk = Icc("ghostscript/default_cmyk.icc").string();
    // Stored values: "" none, "*" any.
    const struct
    {
        const char* name;
        bool engineOffers;
        std::string rgb, cmyk, lab;
    } cases[] = {
        {"nothing-known", false, "", "", ""},
        {"rgb-in-settings", false, rgb, "", ""},
        {"cmyk-in-settings", false, "", cmyk, ""},
        {"not-a-profile", false, "/nowhere/rgb.icc", "", ""},
        {"engine-offers", true, "*", "*", "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FreshFolders(std::string("earlier-defaults-") + c.name);
        const fs::path settings = EarlierSettingsFile(root);
        fs::create_directories(settings.parent_path());
        {
            // The settings have to be on disk before the viewer starts; the inner scope closes the
            // stream and so flushes it.
            std::ofstream out(settings);
            out << "[Preferences]\n";
            if (!c.engineOffers && !c.rgb.empty())
                out << "DefRGBProfile=" << c.rgb << "\n";
            if (!c.engineOffers && !c.cmyk.empty())
                out << "DefCMYKProfile=" << c.cmyk << "\n";
        }
        // Declared outside the viewer's scope, so a message raised while the viewer closes is
        // caught too.
        MessageAnswers answers;
        bool dialogShown = false;
        CDialogWatch watch([&] {
            if (auto* dialog = ShownWindow<CDlgDefaultProfiles>()) {
                dialogShown = true;
                // Should the dialog appear after all, it is dismissed at once, so the test fails
                // on dialogShown and does not hang in a modal loop.
                dialog->EndModal(wxID_CANCEL);
            }
            return false;
        });
        {
            ScopedViewer viewer;
            viewer->engineOffersDefaults = c.engineOffers;
            viewer->commandLine = {"Solidscope", "-nologo"};
            ASSERT_TRUE(viewer.Start());
            EXPECT_EQ(2, viewer->m_modelDetail);
            EXPECT_TRUE(viewer->m_defDisplayProfile.empty());
            // When the engine offers defaults their paths depend on the engine, so the exact
            // comparison is kept for the values that the settings file gave.
            if (!c.engineOffers) {
                EXPECT_EQ(c.rgb, std::string(viewer->m_defRGBProfile.utf8_str()));
                EXPECT_EQ(c.cmyk, std::string(viewer->m_defCMYKProfile.utf8_str()));
            }
            quarel::test::PumpEvents(100ms);
        }
        EXPECT_TRUE(answers.texts.empty()) << (answers.texts.empty() ? "" : answers.texts[0]);
        EXPECT_FALSE(dialogShown);
        const std::pair<const char*, const std::string*> keys[] = {
            {"DefRGBProfile", &c.rgb}, {"DefCMYKProfile", &c.cmyk}, {"DefLABProfile", &c.lab}};
        for (const auto& [key, expected] : keys) {
            const std::optional<std::string> stored = Setting(settings, "Preferences", key);
            // An empty default must leave no key at all. For "rgb-in-settings" that means
            // DefRGBProfile is stored with its path while DefCMYKProfile and DefLABProfile are
            // absent; for "engine-offers" all three must be present, and "*" skips the comparison
            // of their text.
            EXPECT_EQ(!expected->empty(), stored.has_value()) << key;
            if (stored && *expected != "*") {
                EXPECT_EQ(*expected, *stored) << key;
            }
        }
        EXPECT_FALSE(Setting(settings, "Preferences", "DefDisplayProfile").has_value());
        // Nothing goes to the current edition's folder, nor to the desktop.
        EXPECT_FALSE(fs::exists(root / "config" / "Norvel"));
        EXPECT_FALSE(fs::exists(root / "data" / "applications"));
        EXPECT_FALSE(fs::exists(root / "data" / "mime"));
    }
}

TEST_F(EarlierStart, DefaultProfilesCommandSaysNothingAboutAChoiceThatDoesNotOpen)
{
    const fs::path root = FreshFolders("earlier-defaults-command");
    fs::create_directories(EarlierSettingsFile(root).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the viewer started below
    // reads a complete file. The profile folder it names is not created here.
    std::ofstream(EarlierSettingsFile(root)) << "[Preferences]\nDefRGBProfile=/nowhere/rgb.icc\nICMDirectory="
                                             << (root / "no-profiles").string() << "\n";
    ScopedViewer viewer;
    viewer->engineOffersDefaults = false;
    viewer->commandLine = {"Solidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    MessageAnswers answers;
    int clicks = 0;
    bool closed = false;
    CDialogWatch watch([&] {
        auto* dialog = ShownWindow<CDlgDefaultProfiles>();
        if (!dialog) {
            // The dialog counts as closed after at least one click; before that, its absence just
            // means that it has not opened yet.
            closed = clicks > 0;
            return closed;
        }
        if (clicks == 0) {
            EXPECT_FALSE(quarel::test::SaveWindowPng(dialog, "earlier-default-profiles").empty());
        }
        // Bounds the attempts. The 41st visit raises clicks to 41 and cancels the dialog, which
        // ends the wait but fails the check for at most 40, so a dialog that refuses OK is
        // reported and does not hang the test.
        if (++clicks > 40)
            dialog->EndModal(wxID_CANCEL);
        else
            quarel::test::PointerClick(dialog->FindWindow(wxID_OK));
        return false;
    });
    ASSERT_TRUE(ChooseMenuItem(viewer.Frame(), 0, kMenuDefaultProfiles));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return closed; }, 10000ms));
    EXPECT_LE(clicks, 40);
    quarel::test::PumpEvents(100ms);
    EXPECT_TRUE(answers.texts.empty()) << (answers.texts.empty() ? "" : answers.texts[0]);
    // The choice is in force as it was made.
    EXPECT_TRUE(viewer->m_defRGBProfile.empty());
    EXPECT_NE(nullptr, viewer.Frame());
}

TEST_F(EarlierStart, SessionOnTheCommandLineOpens)
{
    const fs::path root = FreshFolders("earlier-start-session");
    const fs::path session = root / "two.tzpw";
    // A fatal failure inside the helper would return from the helper alone; the wrapper stops this
    // test too, before it opens a session that was never written.
    ASSERT_NO_FATAL_FAILURE(SaveTwoProfileSession(session));
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", wxString::FromUTF8(session.string()), "-nologo"};
    MessageAnswers answers;
    ASSERT_TRUE(viewer->InitInstance());
    ASSERT_NE(nullptr, viewer.Frame());
    ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.List()->GetRowCount() == 2; }));
    EXPECT_EQ("two.tzpw - Quarel Solidscope", std::string(viewer.Frame()->GetTitle().utf8_str()));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.Frame()->IsShownOnScreen(); }));
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), "earlier-start-session").empty());
}

// A session that cannot be read ends the program after saying why; no
// window stays behind.
TEST_F(EarlierStart, DamagedSessionOnTheCommandLineEndsTheStart)
{
    const fs::path root = FreshFolders("earlier-start-damaged");
    const fs::path session = root / "damaged.tzpw";
    // A session starts with its 32-bit item count. The first four bytes read as 2147483647 in
    // little-endian order, far more items than 16 bytes can hold. The explicit length is needed
    // because the text contains zero bytes; the sixteenth byte is the literal's own terminator.
    std::ofstream(session, std::ios::binary) << std::string("\xff\xff\xff\x7f\x00\x00\x00\x00garbage", 16);
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", wxString::FromUTF8(session.string()), "-nologo"};
    MessageAnswers answers;
    // InitInstance still reports success for the damaged session. The end of the program shows in
    // the frame going away, which the next line waits for while events are handled.
    ASSERT_TRUE(viewer->InitInstance());
    EXPECT_TRUE(quarel::test::WaitFor([&] { return viewer.Frame() == nullptr; }));
    EXPECT_EQ(1u, answers.texts.size());
    quarel::test::PumpEvents(50ms);
    EXPECT_EQ(nullptr, ShownWindow<CMainFrame>());
}

TEST_F(EarlierStart, SplashShowsTheVersionAloneInBlack)
{
    FreshFolders("earlier-splash");
    // The handler is tried on its own first, with no viewer started, so the resources it draws on
    // are loaded by hand.
    SetEditionResources("en");
    CSolidscopeSplashHandler handler;
    ASSERT_TRUE(handler.Init(1000, kSplashCloseOnInput));
    ASSERT_EQ(1u, handler.m_items.size());
    EXPECT_EQ(1171, handler.m_items[0]->m_nControlId);
    EXPECT_EQ(*wxBLACK, handler.m_items[0]->m_colour);
    // The last number appears just when the flag before it is true: 1, 2, 3 and 44 give " 1.2.3"
    // without it and " 1.2.3 b 44" with it, matching the patterns of strings 1864 and 1865.
    EXPECT_EQ(" 1.2.3", CSolidscopeSplashHandler::FormatVersion(1, 2, 3, false, 44));
    EXPECT_EQ(" 1.2.3 b 44", CSolidscopeSplashHandler::FormatVersion(1, 2, 3, true, 44));

    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start(true));
    wxWindow* splash = nullptr;
    // The splash is a top-level window of its own, so it is searched for by name among those
    // shown.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == "SplashWindow" && w->IsShown())
            splash = w;
    ASSERT_NE(nullptr, splash);
    EXPECT_FALSE(quarel::test::SaveWindowPng(splash, "earlier-splash").empty());
    // No click or key is sent, so the splash has to go by itself within the five seconds.
    EXPECT_TRUE(quarel::test::WaitFor([&] { return viewer->m_pSplash == nullptr; }, 5000ms));
}

// One engine instance, made by its first caller and registered; every
// getter on every thread hands out that one; none after the end.
TEST_F(EarlierStart, EngineIsReachedThroughTheRegisteredInstanceOnly)
{
    for (const bool onFirstUse : {true, false}) {
        SCOPED_TRACE(onFirstUse ? "on first use" : "started");
        CViewerEngine engine;
        // Nothing is made here that could be checked; the first getter has to bring the engine up.
        if (onFirstUse)
            engine.StartOnFirstUse();
        else
            ASSERT_EQ(S_OK, engine.Start());
        ICmsUnknown* seen[4] = {};
        // The worker calls first, so in the first-use round the instance is made on a thread that
        // ends right away, and the getters below must still hand it out. Its result code is not
        // looked at; a failure leaves seen[0] null, which the loop catches.
        std::thread worker([&] { engine.GetEngineFromGlobalTable(&seen[0]); });
        // Joining before the other getters keeps the worker the first caller and makes its write
        // to seen[0] visible to this thread.
        worker.join();
        ASSERT_EQ(S_OK, engine.GetEngineSession(&seen[1]));
        ASSERT_EQ(S_OK, engine.GetV4EngineSession(&seen[2]));
        ASSERT_EQ(S_OK, engine.GetEngineFromGlobalTable(&seen[3]));
        for (ICmsUnknown* s : seen) {
            EXPECT_NE(nullptr, s);
            EXPECT_EQ(seen[0], s);
            // Each getter handed out a reference, so each is released, and before the engine
            // stops. The release works on the loop's copy, so seen[0] keeps its address for the
            // later comparisons, which do not follow the pointer.
            ReleaseInterfacePtr(s);
        }
        engine.Stop();
        ICmsUnknown* after = nullptr;
        EXPECT_TRUE(FAILED(engine.GetEngineSession(&after)));
        EXPECT_TRUE(FAILED(engine.GetV4EngineSession(&after)));
        EXPECT_TRUE(FAILED(engine.GetEngineFromGlobalTable(&after)));
        // The refused calls must leave the pointer alone, so there is nothing to release here.
        EXPECT_EQ(nullptr, after);
    }
}

TEST_F(EarlierStart, StatusPaneShowsAndClearsAColourDifference)
{
    FreshFolders("earlier-delta-e");
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CMainFrame* frame = viewer.Frame();
    wxStatusBar* status = frame->GetStatusBar();
    // The values go through "Delta E: %.2f": 3.14159 is cut to 3.14, 123.456 is rounded up to
    // 123.46, and 0.0 is shown as a value of its own, not as an empty pane.
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{3.14159, "Delta E: 3.14"}, {0.0, "Delta E: 0.00"}, {123.456, "Delta E: 123.46"}};
    for (const auto& c : cases) {
        frame->ShowDeltaE(c.value);
        EXPECT_EQ(c.text, std::string(status->GetStatusText(1).utf8_str()));
    }
    // Puts a text in the pane again, so that the check after ClearDeltaE starts from something to
    // clear.
    frame->ShowDeltaE(2.5);
    EXPECT_FALSE(quarel::test::SaveWindowPng(frame, "earlier-status-delta-e").empty());
    frame->ClearDeltaE();
    EXPECT_TRUE(status->GetStatusText(1).empty());
}

// Help, "&About Tessmar...": the box with the version alone, until the user
// clicks in it.
TEST_F(EarlierStart, AboutBoxShowsTheVersionAlone)
{
    FreshFolders("earlier-about");
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    ClickAboutBoxAway(viewer.Frame(), "earlier-about");
}

// The session dialogs offer ".tzpw" files, and a name saved without an
// extension gets ".tzpw".
TEST_F(EarlierStart, SessionDialogsUseTheTzpwExtension)
{
    const fs::path root = FreshFolders("earlier-session-dialogs");
    ScopedViewer viewer;
    viewer->commandLine = {"Solidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    std::vector<std::string> wildcards;
    const fs::path named = root / "mine";
    // The hook answers in place of the user and notes each dialog's filter. Saving gets a name
    // without an extension; opening is cancelled, so the session stays as it was.
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>& out, int&) {
        wildcards.push_back(std::string(dialog.GetWildcard().utf8_str()));
        if (dialog.GetWindowStyle() & wxFD_SAVE) {
            out = {named.string()};
            return IDOK;
        }
        return IDCANCEL;
    });
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolOpen));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return wildcards.size() == 1; }));
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolSave));
    const fs::path saved = root / "mine.tzpw";
    // The hook answered "mine", so a file called "mine.tzpw" shows that the extension was added on
    // the way to the disk.
    ASSERT_TRUE(quarel::test::WaitFor([&] { return wildcards.size() == 2 && fs::exists(saved); }));
    // The hook refers to this test's own variables, so it is taken out while they still exist.
    CFileDialog::SetRunHook(nullptr);
    // The open dialog's pattern takes either case.
    for (const std::string& w : wildcards) {
        // Position 0 asks for the session filter to be the first one offered, and the bar that
        // closes the pattern below asks for another filter after it.
        EXPECT_EQ(0u, w.find("Solidscope Files (*.tzpw)|*.")) << w;
        EXPECT_TRUE(w.find("|*.tzpw|") != std::string::npos || w.find("|*.[tT][zZ][pP][wW]|") != std::string::npos)
            << w;
    }
    EXPECT_EQ("mine.tzpw - Quarel Solidscope", std::string(viewer.Frame()->GetTitle().utf8_str()));
}
