// QuarelGamma in real windows: loads at start, the information dialog, the
// tray menu, requests on its socket, the ramps read back from the card
// (simulated for several displays, XRandR on the X server for one).
#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsDisplayTags.h"
#include "platform/GammaRamp.h"
#include "platform/X11RootProperty.h"
#include "tests/support/GuiTest.h"
#include "tests/support/NativeMessageBox.h"
#include "tests/support/TestDesktopSession.h"
#include "tests/support/TestPaths.h"
#include "tests/tools/support/UtilityTestSettings.h"
#include "tools/common/GammaTableCheck.h"
#include "tools/common/RequestSocket.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"
#include "tools/gamma/GammaLoader.h"
#include "tools/gamma/GammaTableReader.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <gdk/gdkx.h>
#include <X11/Xutil.h>

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <algorithm>
#include <random>

const ResourceModule& QuarelGammaResources();

namespace fs = std::filesystem;
using namespace quarel::test;

namespace {

GammaTable TestRamp(int seed)
{
    GammaTable t{};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            t[std::size_t(256 * c + i)] = std::uint16_t(std::min(65535, i * (230 - 20 * c - seed) + 7 * c));
    return t;
}

enum class Kind { Engine, Lcms, Entries1024, NoVcgt, Damaged, Dark };

// A profile of the kind, and the table its curves give (none when they must
// not be loaded).
fs::path WriteProfile(const fs::path& dir, Kind kind, int seed, std::optional<GammaTable>* expect = nullptr)
{
    const fs::path path = dir / ("p" + std::to_string(int(kind)) + "-" + std::to_string(seed) + ".icc");
    if (expect)
        expect->reset();
    if (kind == Kind::Damaged) {
        std::mt19937 random{unsigned(seed)};
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            out.put(char(random()));
        return path;
    }
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    GammaTable ramp = TestRamp(seed);
    if (kind == Kind::Dark)
        for (auto& v : ramp)
            v /= 8;
    if (kind == Kind::Engine || kind == Kind::Dark) {
        const auto bytes = cms::EncodeVcgt(ramp.data());
        cmsWriteRawTag(p, cmsSigVcgtTag, bytes.data(), cmsUInt32Number(bytes.size()));
    } else if (kind == Kind::Lcms) {
        cmsToneCurve* curves[3];
        for (int c = 0; c < 3; ++c)
            curves[c] = cmsBuildTabulatedToneCurve16(nullptr, 256, ramp.data() + 256 * c);
        cmsWriteTag(p, cmsSigVcgtTag, curves);
        cmsFreeToneCurveTriple(curves);
    } else if (kind == Kind::Entries1024) {
        std::vector<std::uint8_t> d(18 + 3 * 1024 * 2, 0);
        const char sig[] = "vcgt";
        std::memcpy(d.data(), sig, 4);
        d[13] = 3;
        d[14] = 1024 >> 8;
        d[17] = 2;
        for (int i = 0; i < 3 * 1024; ++i) {
            const int v = (i % 1024) * 64;
            d[std::size_t(18 + 2 * i)] = std::uint8_t(v >> 8);
            d[std::size_t(19 + 2 * i)] = std::uint8_t(v);
        }
        cmsWriteRawTag(p, cmsSigVcgtTag, d.data(), cmsUInt32Number(d.size()));
    }
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    if (expect && (kind == Kind::Engine || kind == Kind::Lcms)) {
        // The oracle: the 16-bit entries lcms2 finds in the saved tag.
        cmsHPROFILE saved = cmsOpenProfileFromFile(path.c_str(), "r");
        std::vector<std::uint8_t> raw(cmsReadRawTag(saved, cmsSigVcgtTag, nullptr, 0));
        cmsReadRawTag(saved, cmsSigVcgtTag, raw.data(), cmsUInt32Number(raw.size()));
        cmsCloseProfile(saved);
        EXPECT_EQ(18u + 1536u, raw.size());
        GammaTable t{};
        for (std::size_t i = 0; i < 768 && 19 + 2 * i < raw.size(); ++i)
            t[i] = std::uint16_t(raw[18 + 2 * i] << 8 | raw[19 + 2 * i]);
        *expect = t;
    }
    return path;
}

GammaTable ReadBack(CGammaRampBackend& backend, const RampArea& area)
{
    GammaTable t{};
    EXPECT_TRUE(ReadRamp256(backend, area, t.data()));
    return t;
}

// What a simulated card holds before anything is written.
GammaTable Untouched()
{
    CSimulatedRampBackend fresh;
    return ReadBack(fresh, RampArea{0, 0, 800, 600});
}

GammaTable Identity()
{
    GammaTable t{};
    IdentityGammaRamp(t.data());
    return t;
}

class GammaLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::path(std::getenv("TMPDIR")) / "gamma-profiles";
        fs::create_directories(m_dir);
        StartUtilityResources(QuarelGammaResources());
    }
    void TearDown() override
    {
        SetUtilityDisplaySource(nullptr);
        SetGammaRampBackend(nullptr);
    }
    static void Record(const std::vector<fs::path>& profiles) { RecordDisplayProfiles(profiles); }
    static void MachineSettings(const std::string& text) { WriteMachineSettings("QuarelGamma", text); }
    std::string MachineFile()
    {
        auto key = OpenMachineRegistryKey("QuarelGamma");
        std::ifstream in(key->GetWritePath().utf8_string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // n displays side by side on a simulated card.
    std::shared_ptr<CSimulatedRampBackend> SimulatedDisplays(int n)
    {
        ShowUtilityDisplays(n);
        auto card = std::make_shared<CSimulatedRampBackend>();
        SetGammaRampBackend(card);
        return card;
    }
    static RampArea Area(int i) { return RampArea{1000 * i, 0, 800, 600}; }

    // Runs the loader from its start to its end (or until it stays).
    static wxWeakRef<CGammaLoader> StartLoader(const std::string& options)
    {
        auto* loader = new CGammaLoader(ParseGammaOptions(options));
        wxWeakRef<CGammaLoader> ref(loader);
        loader->Start();
        return ref;
    }
    static void End(wxWeakRef<CGammaLoader>& ref)
    {
        if (ref)
            ref->Close(true);
        EXPECT_TRUE(WaitFor([&] { return !ref; }));
    }
    // A request from another program, answered while this thread runs the
    // event loop.
    static std::string Request(const std::string& line)
    {
        const std::string path = RequestSocketPath(kGammaWindowClass);
        auto answer = std::async(std::launch::async, [&] {
            std::string a;
            return SendRequest(path, line, a) ? a : std::string("none");
        });
        EXPECT_TRUE(WaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            std::chrono::milliseconds(20000)));
        return answer.get();
    }

    fs::path m_dir;
};

// Fails the test when any dialog comes up, and ends it.
class CNoDialog : public wxTimer
{
public:
    CNoDialog() { Start(20); }
    void Notify() override
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                ADD_FAILURE() << "dialog shown: " << d->GetTitle().utf8_string();
                d->EndModal(wxID_CANCEL);
            }
    }
};

// Answers every message box that comes up while it runs, and counts them.
class CAnswerEveryBox : public wxTimer
{
public:
    CAnswerEveryBox() { Start(50); }
    void Notify() override
    {
        if (GtkWidget* d = ShownMessageDialog()) {
            ++boxes;
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        }
    }
    int boxes = 0;
};

TEST_F(GammaLoaderTest, CurvesAreReadFromProfilesOrRefused)
{
    struct Case
    {
        Kind kind;
        bool loads;
    } cases[] = {{Kind::Engine, true},   {Kind::Lcms, true},     {Kind::Entries1024, false},
                 {Kind::NoVcgt, false},  {Kind::Damaged, false}, {Kind::Dark, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        std::optional<GammaTable> expect;
        const fs::path path = WriteProfile(m_dir, c.kind, 3, &expect);
        GammaTable table{};
        const bool read = ReadProfileGammaTable(path.string(), table);
        if (expect) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*expect, table);
        }
        // Through the loader: loaded exactly, or the display left as it was.
        auto card = SimulatedDisplays(1);
        Record({path});
        CNoDialog watch;
        auto loader = StartLoader("-Silent -1");
        EXPECT_TRUE(WaitFor([&] { return !loader; }));
        const GammaTable after = ReadBack(*card, Area(0));
        if (c.loads) {
            ASSERT_TRUE(expect.has_value());
            EXPECT_EQ(*expect, after);
        } else {
            EXPECT_EQ(Untouched(), after);
            EXPECT_EQ(0, card->WriteCount());
        }
        // The next profile comes from the setting again.
        WriteRootWindowBytes("_ICC_PROFILE", {});
    }
    GammaTable table{};
    EXPECT_FALSE(ReadProfileGammaTable((m_dir / "missing.icc").string(), table));
    EXPECT_FALSE(ReadProfileGammaTable("", table));
    // Beyond the property's size limit: neither read nor published.
    const fs::path big = m_dir / "big.icc";
    fs::copy_file(WriteProfile(m_dir, Kind::Engine, 11), big);
    fs::resize_file(big, kMaxMonitorProfileBytes + 1);
    EXPECT_FALSE(ReadProfileGammaTable(big.string(), table));
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(ReadPublishableProfile(big.string(), bytes));
    EXPECT_FALSE(PublishDisplayProfile(0, big.string()));
}

TEST_F(GammaLoaderTest, StartUpAllLoadsBothDisplaysWithoutDialogAndEnds)
{
    auto card = SimulatedDisplays(2);
    std::optional<GammaTable> first, second;
    Record({WriteProfile(m_dir, Kind::Engine, 1, &first), WriteProfile(m_dir, Kind::Lcms, 2, &second)});
    MachineSettings("[QuarelGamma]\nShowLoadDialog=0\n");
    CNoDialog watch;
    auto loader = StartLoader("-StartUp -All");
    EXPECT_TRUE(WaitFor([&] { return !loader; }));
    EXPECT_EQ(*first, ReadBack(*card, Area(0)));
    EXPECT_EQ(*second, ReadBack(*card, Area(1)));
}

TEST_F(GammaLoaderTest, OnlyTheSelectedDisplayIsLoaded)
{
    auto card = SimulatedDisplays(3);
    std::optional<GammaTable> expect;
    const fs::path p = WriteProfile(m_dir, Kind::Engine, 4, &expect);
    Record({p, p, p});
    CNoDialog watch;
    auto loader = StartLoader("/silent /3");
    EXPECT_TRUE(WaitFor([&] { return !loader; }));
    EXPECT_EQ(Untouched(), ReadBack(*card, Area(0)));
    EXPECT_EQ(Untouched(), ReadBack(*card, Area(1)));
    EXPECT_EQ(*expect, ReadBack(*card, Area(2)));
}

TEST_F(GammaLoaderTest, RampOnTheXServerAndTheDisplaysPropertyAfterLogIn)
{
    // The X server's own ramp: a fresh Xvfb starts all zero.
    auto xrandr = MakeXRandrRampBackend();
    const wxRect g = wxDisplay(0u).GetGeometry();
    const RampArea area{g.x, g.y, g.width, g.height};
    std::optional<GammaTable> expect;
    const fs::path profile = WriteProfile(m_dir, Kind::Engine, 5, &expect);
    Record({profile});
    MachineSettings("[QuarelGamma]\nShowLoadDialog=0\n");
    {
        CNoDialog watch;
        auto loader = StartLoader("-StartUp -All");
        EXPECT_TRUE(WaitFor([&] { return !loader; }));
    }
    EXPECT_EQ(*expect, ReadBack(*xrandr, area));
    std::vector<unsigned char> property;
    ASSERT_TRUE(ReadRootWindowBytes("_ICC_PROFILE", kMaxMonitorProfileBytes, property));
    std::ifstream in(profile, std::ios::binary);
    EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}), property);

    // Unloading from the menu: message 5, then the identity ramp.
    auto loader = StartLoader("-Silent -Tray");
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->IsLoaded(0));
    std::unique_ptr<wxMenu> menu(loader->BuildTrayMenu());
    CMessageBoxReader box("gamma-unload-message");
    box.Start(100);
    wxCommandEvent choose(wxEVT_MENU, ID_GAMMA_DISPLAY_FIRST);
    menu->ProcessEvent(choose);
    box.Stop();
    EXPECT_EQ(LoadStringResource(IDS_GAMMA_UNLOADING).utf8_string(), box.shown);
    EXPECT_FALSE(loader->IsLoaded(0));
    EXPECT_EQ(Identity(), ReadBack(*xrandr, area));
    // Unloading a display that is not loaded does nothing and says nothing.
    CNoDialog watch;
    EXPECT_EQ(1, loader->SetDisplayGamma(0, false));
    EXPECT_EQ(Identity(), ReadBack(*xrandr, area));
    End(loader);
}

// What the X server shows now in the rectangle (the whole screen when
// empty), for menus and windows of other programs: read from the server
// itself, as a screen device context may give an earlier picture again.
wxImage ScreenImage(wxRect area = {})
{
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSync(dpy, False);
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy, root, &attr))
        return {};
    const wxRect screen(0, 0, attr.width, attr.height);
    // A tray host that is still placing itself may have the icon partly off
    // the screen for a moment; the server refuses such a rectangle.
    area = area.IsEmpty() ? screen : area.Intersect(screen);
    if (area.IsEmpty())
        return {};
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    XImage* shot = XGetImage(dpy, root, area.x, area.y, unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    if (!shot)
        return {};
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (!mask)
            return 0u;
        while (!(mask & 1)) {
            mask >>= 1;
            pixel >>= 1;
        }
        return unsigned((pixel & mask) * 255 / mask);
    };
    wxImage image(area.width, area.height);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            image.SetRGB(x, y, channel(p, shot->red_mask), channel(p, shot->green_mask), channel(p, shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}

fs::path SaveScreenPng(const std::string& stem)
{
    const wxImage image = ScreenImage();
    const fs::path path = OutputDir() / (stem + ".png");
    fs::create_directories(path.parent_path());
    return image.IsOk() && wxBitmap(image).SaveFile(path.string(), wxBITMAP_TYPE_PNG) ? path : fs::path();
}

TEST_F(GammaLoaderTest, TrayMenuListsDisplaysChecksLoadedGreysUnusable)
{
    // Xvfb has no tray host: the menu the tray would pop up is popped up
    // over a stand-in window at the pointer and driven by keys.
    auto card = SimulatedDisplays(3);
    std::optional<GammaTable> expect;
    const fs::path good = WriteProfile(m_dir, Kind::Engine, 6, &expect);
    Record({good, WriteProfile(m_dir, Kind::NoVcgt, 6), good});
    auto loader = StartLoader("-Silent -Tray -1");
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->HasTrayIcon() && !wxTaskBarIcon::IsAvailable());
    std::unique_ptr<wxMenu> menu(loader->BuildTrayMenu());
    EXPECT_EQ(3, loader->GetDisplayCount());
    ASSERT_EQ(6u, menu->GetMenuItemCount());
    const wxString labels[] = {"1 - DP-1 (QX 2400)", "2 - DP-2", "3 - DP-3"};
    for (int i = 0; i < 3; ++i) {
        wxMenuItem* item = menu->FindItem(ID_GAMMA_DISPLAY_FIRST + i);
        ASSERT_TRUE(item);
        EXPECT_EQ(labels[i], item->GetItemLabelText());
        EXPECT_EQ(i == 0, item->IsChecked()) << i;
        EXPECT_EQ(i != 1, item->IsEnabled()) << i;
    }
    EXPECT_TRUE(menu->FindItem(ID_GAMMA_UNLOAD_ALL_EXIT));
    EXPECT_TRUE(menu->FindItem(ID_GAMMA_EXIT));

    auto* standIn = new wxFrame(nullptr, wxID_ANY, "tray", wxPoint(600, 500), wxSize(120, 60));
    standIn->Show();
    ASSERT_TRUE(WaitFor([&] { return standIn->IsShownOnScreen(); }));
    PumpEvents(std::chrono::milliseconds(200));
    fs::path picture;
    // Down past the checked first item to the third (the second is greyed
    // and skipped), Return chooses it: display 3 loads.
    std::unique_ptr<CWhenShown> then;
    CWhenShown keys([&] {
        wxUIActionSimulator().Char(WXK_DOWN);
        then = std::make_unique<CWhenShown>([&] {
            picture = SaveScreenPng("gamma-tray-menu");
            wxUIActionSimulator sim;
            sim.Char(WXK_DOWN);
            sim.Char(WXK_RETURN);
        });
    });
    std::unique_ptr<wxMenu> shown(loader->BuildTrayMenu());
    standIn->PopupMenu(shown.get(), wxPoint(10, 10));
    EXPECT_TRUE(WaitFor([&] { return loader->IsLoaded(2); }));
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(*expect, ReadBack(*card, Area(2)));
    standIn->Destroy();

    // 2001 unloads every listed display and ends.
    CAnswerEveryBox answer;
    wxCommandEvent all(wxEVT_MENU, ID_GAMMA_UNLOAD_ALL_EXIT);
    menu->ProcessEvent(all);
    answer.Stop();
    EXPECT_EQ(2, answer.boxes);
    EXPECT_EQ(Identity(), ReadBack(*card, Area(0)));
    EXPECT_EQ(Identity(), ReadBack(*card, Area(2)));
    EXPECT_TRUE(WaitFor([&] { return !loader; }));
}

// The tray as a desktop has it: a tray host and a notification daemon on a
// session bus of the test's own. The icon is found in the X window tree and
// driven with the pointer; the daemon says what it received.
class GammaTrayTest : public GammaLoaderTest
{
protected:
    void SetUp() override
    {
        GammaLoaderTest::SetUp();
        std::string why;
        if (!TestDesktopSession::Installed(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_session.Start(&why)) << why;
    }
    void TearDown() override
    {
        m_session.Stop();
        GammaLoaderTest::TearDown();
    }
    // The icon once the tray host shows it and it is drawn (more than a
    // background colour on the screen).
    wxRect WaitForIcon()
    {
        wxRect icon;
        auto drawn = [&] {
            const wxImage seen = ScreenImage(icon);
            const unsigned char* rgb = seen.GetData();
            for (int i = 3; seen.IsOk() && i < seen.GetWidth() * seen.GetHeight() * 3; ++i)
                if (rgb[i] != rgb[i % 3])
                    return true;
            return false;
        };
        WaitForWork([&] { return !(icon = m_session.TrayIconRect()).IsEmpty() && drawn(); },
                    std::chrono::milliseconds(3000));
        return drawn() ? icon : wxRect();
    }
    // A click of the real pointer at the icon's centre, where the tray host
    // has it now.
    void ClickIcon(wxRect icon, int button)
    {
        if (const wxRect now = m_session.TrayIconRect(); !now.IsEmpty())
            icon = now;
        const wxPoint at(icon.x + icon.width / 2, icon.y + icon.height / 2);
        wxUIActionSimulator sim;
        sim.MouseMove(at);
        WaitForWork([&] { return wxGetMousePosition() == at; }, std::chrono::milliseconds(1000));
        sim.MouseClick(button);
    }

    TestDesktopSession m_session;
};

// The tray's popup menu while it is open (GTK shows it in a popup window).
GtkWidget* ShownPopupMenu()
{
    GtkWidget* shown = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !shown; w = w->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
        if (gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_POPUP &&
            gtk_widget_get_mapped(GTK_WIDGET(w->data)) && child && GTK_IS_MENU(child))
            shown = child;
    }
    g_list_free(windows);
    return shown;
}

// Once the popup menu is open: the first key selects, a screenshot shows
// the menu as drawn with its selection, the other keys choose.
class CInMenu : public wxTimer
{
public:
    CInMenu(std::string picture, std::vector<int> keys) : m_picture(std::move(picture)), m_keys(std::move(keys))
    {
        Start(20);
    }
    ~CInMenu() override
    {
        // The menu goes when it closes; the weak pointer says whether it went.
        if (m_menu) {
            g_signal_handlers_disconnect_by_data(m_menu, this);
            g_object_remove_weak_pointer(G_OBJECT(m_menu), reinterpret_cast<gpointer*>(&m_menu));
        }
    }
    void Notify() override
    {
        if (!m_menu) {
            m_menu = ShownPopupMenu();
            if (!m_menu)
                return;
            g_object_add_weak_pointer(G_OBJECT(m_menu), reinterpret_cast<gpointer*>(&m_menu));
            g_signal_connect_after(m_menu, "draw", G_CALLBACK(OnDraw), this);
            gtk_widget_queue_draw(m_menu);
            wxUIActionSimulator().Char(m_keys.front());
            return;
        }
        if (!m_drawnSelected)
            return;
        Stop();
        if (!m_picture.empty()) {
            gdk_display_sync(gdk_display_get_default());
            shot = SaveScreenPng(m_picture);
        }
        wxUIActionSimulator sim;
        for (std::size_t i = 1; i < m_keys.size(); ++i)
            sim.Char(m_keys[i]);
        done = true;
    }
    bool done = false;
    fs::path shot;

private:
    static gboolean OnDraw(GtkWidget* menu, cairo_t*, CInMenu* self)
    {
        if (gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu)))
            self->m_drawnSelected = true;
        return FALSE;
    }
    std::string m_picture;
    std::vector<int> m_keys;
    GtkWidget* m_menu = nullptr;
    bool m_drawnSelected = false;
};

TEST_F(GammaTrayTest, IconInTheTrayHostShowsTheBalloonAndItsMenuLoadsAndExits)
{
    auto card = SimulatedDisplays(3);
    std::optional<GammaTable> first, third;
    const fs::path good = WriteProfile(m_dir, Kind::Engine, 12, &first);
    third = first;
    Record({good, WriteProfile(m_dir, Kind::NoVcgt, 12), good});
    auto loader = StartLoader("-Silent -Tray -1");
    ASSERT_TRUE(loader);
    ASSERT_TRUE(loader->HasTrayIcon());
    const wxRect icon = WaitForIcon();
    ASSERT_FALSE(icon.IsEmpty());
    EXPECT_TRUE(loader->IsLoaded(0));
    EXPECT_EQ(*first, ReadBack(*card, Area(0)));

    // The balloon of the start reached the daemon as it is written; the
    // left button shows it again.
    using N = ReceivedNotification;
    const N balloon{"Quarel Gamma", "Sets or resets the video card gamma table so that colours on the monitor match exactly."};
    auto same = [](const N& a, const N& b) { return a.summary == b.summary && a.body == b.body; };
    EXPECT_TRUE(WaitForWork([&] { return m_session.ShownNotifications() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(SaveScreenPng("gamma-tray-host-balloon").empty());
    std::vector<N> got = m_session.Notifications();
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(same(balloon, got[0])) << got[0].summary << " / " << got[0].body;
    ClickIcon(icon, wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(WaitForWork([&] { return (got = m_session.Notifications()).size() == 2; },
                            std::chrono::milliseconds(3000)));
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(same(balloon, got[1]));

    // The right button opens the menu at the icon: down past the checked
    // first display to the third (the second is greyed and skipped); Return
    // loads it.
    {
        CInMenu menu("gamma-tray-host-menu", {WXK_DOWN, WXK_DOWN, WXK_RETURN});
        ClickIcon(icon, wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(WaitFor([&] { return loader->IsLoaded(2); }, std::chrono::milliseconds(5000)));
        EXPECT_TRUE(menu.done);
        EXPECT_FALSE(menu.shot.empty());
    }
    EXPECT_EQ(3, loader->GetDisplayCount());
    EXPECT_EQ(*third, ReadBack(*card, Area(2)));
    EXPECT_EQ(Untouched(), ReadBack(*card, Area(1)));
    EXPECT_TRUE(WaitForWork([] { return !ShownPopupMenu(); }, std::chrono::milliseconds(3000)));

    // In Chinese the balloon carries the texts of the Chinese table.
    setenv("LANGUAGE", "zh_CN", 1);
    StartUtilityResources(QuarelGammaResources());
    unsetenv("LANGUAGE");
    ClickIcon(icon, wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(WaitForWork([&] { return m_session.ShownNotifications() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(SaveScreenPng("gamma-tray-host-balloon-zh").empty());
    got = m_session.Notifications();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("Quarel 伽玛", got[2].summary);
    EXPECT_EQ("设置或重置视频卡伽玛表以确保监视器上的颜色精确匹配。", got[2].body);

    // Up from the top reaches the last item, 2000: the program ends, the
    // icon leaves the tray and the loaded curves stay.
    {
        CInMenu menu("", {WXK_UP, WXK_RETURN});
        ClickIcon(icon, wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(WaitForWork([&] { return !loader; }, std::chrono::milliseconds(5000)));
        EXPECT_TRUE(menu.done);
    }
    EXPECT_TRUE(WaitForWork([&] { return m_session.TrayIconRect().IsEmpty(); }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(*first, ReadBack(*card, Area(0)));
    EXPECT_EQ(*third, ReadBack(*card, Area(2)));
}

TEST_F(GammaTrayTest, UnloadAllFromTheTrayMenuUnloadsEveryLoadedDisplayAndEnds)
{
    auto card = SimulatedDisplays(2);
    Record({WriteProfile(m_dir, Kind::Lcms, 13), WriteProfile(m_dir, Kind::Engine, 14)});
    auto loader = StartLoader("-Silent -Tray -All");
    ASSERT_TRUE(loader);
    const wxRect icon = WaitForIcon();
    ASSERT_FALSE(icon.IsEmpty());
    ASSERT_TRUE(loader->IsLoaded(0) && loader->IsLoaded(1));
    // Message 5 comes once per loaded display.
    CAnswerEveryBox answer;
    {
        CInMenu menu("", {WXK_UP, WXK_UP, WXK_RETURN});
        ClickIcon(icon, wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(WaitForWork([&] { return !loader; }, std::chrono::milliseconds(5000)));
    }
    answer.Stop();
    EXPECT_EQ(2, answer.boxes);
    EXPECT_EQ(Identity(), ReadBack(*card, Area(0)));
    EXPECT_EQ(Identity(), ReadBack(*card, Area(1)));
    EXPECT_TRUE(WaitForWork([&] { return m_session.TrayIconRect().IsEmpty(); }, std::chrono::milliseconds(3000)));
}

TEST_F(GammaLoaderTest, RefusingCardLeavesTheDisplayUnloadedAndGreyed)
{
    auto card = SimulatedDisplays(1);
    card->SetRefuseWrites(true);
    Record({WriteProfile(m_dir, Kind::Engine, 7)});
    CNoDialog watch;
    auto loader = StartLoader("-Silent -Tray");
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->IsLoaded(0));
    EXPECT_EQ(Untouched(), ReadBack(*card, Area(0)));
    std::unique_ptr<wxMenu> menu(loader->BuildTrayMenu());
    EXPECT_FALSE(menu->FindItem(ID_GAMMA_DISPLAY_FIRST)->IsEnabled());
    End(loader);
}

TEST_F(GammaLoaderTest, RequestsAreHonouredOnlyForDisplaysOfTheLastMenu)
{
    auto card = SimulatedDisplays(2);
    std::optional<GammaTable> expect;
    Record({WriteProfile(m_dir, Kind::Lcms, 8, &expect)});
    auto loader = StartLoader("-Silent -Tray -None");
    ASSERT_TRUE(loader);
    ASSERT_TRUE(loader->IsAnsweringRequests());
    std::string folder, error;
    ASSERT_TRUE(RequestSocketFolder(folder, error));
    EXPECT_EQ(fs::perms::owner_all, fs::status(folder).permissions() & fs::perms::all);
    // Before the first menu build nothing is honoured.
    EXPECT_EQ("0", Request("load 0"));
    EXPECT_EQ(Untouched(), ReadBack(*card, Area(0)));
    delete loader->BuildTrayMenu();
    EXPECT_EQ("1", Request("load 0"));
    EXPECT_EQ(*expect, ReadBack(*card, Area(0)));
    EXPECT_EQ("0", Request("load 2"));
    // Display 2 has no profile.
    EXPECT_EQ("0", Request("load 1"));
    for (const char* bad : {"load", "load x", "load -1", "open 0", "load 0 0", "load 000"})
        EXPECT_EQ("0", Request(bad)) << bad;
    // Random bytes: refused (or dropped when too long); nothing changes.
    std::mt19937 random{12};
    for (int round = 0; round < 10; ++round) {
        std::string noise(std::size_t(1 + random() % 100), ' ');
        for (char& c : noise)
            c = char(1 + random() % 255);
        std::replace(noise.begin(), noise.end(), '\n', 'n');
        const std::string answer = Request(noise);
        EXPECT_TRUE(answer == "0" || (answer == "none" && noise.size() > 64)) << answer;
    }
    EXPECT_EQ(*expect, ReadBack(*card, Area(0)));
    CMessageBoxReader box("");
    box.Start(100);
    EXPECT_EQ("1", Request("unload 0"));
    box.Stop();
    EXPECT_EQ(Identity(), ReadBack(*card, Area(0)));
    // A second loader finds the name held and answers nothing.
    {
        auto second = StartLoader("-Silent -Tray -None");
        EXPECT_FALSE(second->IsAnsweringRequests());
        End(second);
    }
    EXPECT_EQ("0", Request("load 7"));
    End(loader);
    std::string answer;
    EXPECT_FALSE(SendRequest(RequestSocketPath(kGammaWindowClass), "load 0", answer));
}

TEST_F(GammaLoaderTest, InformationDialogAfterLoadWritesItsChoiceOnOkOnly)
{
    auto card = SimulatedDisplays(1);
    const fs::path profile = WriteProfile(m_dir, Kind::Engine, 9);
    Record({profile});
    // ShowLoadDialog missing: the dialog appears; Escape leaves the setting.
    int shown = 0;
    wxString path;
    auto escape = [&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                ++shown;
                if (auto* t = wxDynamicCast(FindByName(d, "IDC_PROFILE_PATH"), wxStaticText))
                    path = t->GetLabel();
                SaveWindowPng(d, "gamma-load-dialog");
                PointerClick(FindByName(d, "IDC_SHOW_AT_STARTUP"));
                PumpEvents();
                wxUIActionSimulator().Char(WXK_ESCAPE);
            }
    };
    {
        CWhenShown act(escape);
        auto loader = StartLoader("-StartUp");
        EXPECT_TRUE(WaitFor([&] { return !loader; }));
    }
    EXPECT_EQ(1, shown);
    EXPECT_EQ(wxString(profile.string()), path);
    EXPECT_EQ(std::string::npos, MachineFile().find("ShowLoadDialog"));
    // Unticked and OK: stored 0.
    {
        CWhenShown act([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                    ++shown;
                    PointerClick(FindByName(d, "IDC_SHOW_AT_STARTUP"));
                    PumpEvents();
                    EXPECT_FALSE(wxDynamicCast(FindByName(d, "IDC_SHOW_AT_STARTUP"), wxCheckBox)->GetValue());
                    PointerClick(FindByName(d, "wxID_OK"));
                }
        });
        auto loader = StartLoader("-StartUp");
        EXPECT_TRUE(WaitFor([&] { return !loader; }));
    }
    EXPECT_EQ(2, shown);
    EXPECT_NE(std::string::npos, MachineFile().find("ShowLoadDialog=0"));
    // Now at start-up no dialog; in Normal mode it still comes.
    {
        CNoDialog watch;
        auto loader = StartLoader("-StartUp");
        EXPECT_TRUE(WaitFor([&] { return !loader; }));
    }
    {
        CWhenShown act(escape);
        auto loader = StartLoader("-Normal");
        EXPECT_TRUE(loader);
        End(loader);
    }
    EXPECT_EQ(3, shown);
    EXPECT_EQ(TestRamp(9), ReadBack(*card, Area(0)));
}

TEST_F(GammaLoaderTest, DialogAndMenuInChinese)
{
    setenv("LANGUAGE", "zh_CN", 1);
    StartUtilityResources(QuarelGammaResources());
    unsetenv("LANGUAGE");
    EXPECT_EQ(wxString::FromUTF8("卸载监视器配置文件。"), LoadStringResource(IDS_GAMMA_UNLOADING));
    SimulatedDisplays(1);
    Record({WriteProfile(m_dir, Kind::Engine, 10)});
    int shown = 0;
    CWhenShown act([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                ++shown;
                EXPECT_EQ(wxString::FromUTF8("加载监视器伽玛值"), d->GetTitle());
                SaveWindowPng(d, "gamma-load-dialog-zh");
                PointerClick(FindByName(d, "wxID_OK"));
            }
    });
    auto loader = StartLoader("-StartUp");
    EXPECT_TRUE(WaitFor([&] { return !loader; }));
    EXPECT_EQ(1, shown);
    std::unique_ptr<wxMenu> menu;
    auto tray = StartLoader("-Silent -Tray -None");
    menu.reset(tray->BuildTrayMenu());
    EXPECT_EQ(wxString::FromUTF8("退出"), menu->FindItem(ID_GAMMA_EXIT)->GetItemLabelText());
    EXPECT_EQ(wxString::FromUTF8("卸载所有配置文件并退出"),
              menu->FindItem(ID_GAMMA_UNLOAD_ALL_EXIT)->GetItemLabelText());
    End(tray);
}

} // namespace
