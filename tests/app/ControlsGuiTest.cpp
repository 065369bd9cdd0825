// Picture buttons, splash and About windows, fonts and page decorations.
#include "tests/app/ShellTestSupport.h"

#include "app/BGProgressCtrl.h"
#include "app/ColorFontStatic.h"
#include "wizard/FontManager.h"
#include "app/ProofSplashHanler.h"

#include "controls/CommandLineInfoEx.h"
#include "controls/MButton.h"
#include "controls/Splash.h"

#include <wx/frame.h>
#include <wx/uiaction.h>

using namespace quarel::test;

// ---- font manager -------------------------------------------------------------

namespace {
// Lets a test make font creation fail on demand: with refuse set, MakeFont returns an invalid
// wxFont, which leads GetKeyedFont into its fallback to the base font.
class CRefusingFontManager : public CFontManager
{
public:
    bool refuse = false;
    wxFont MakeFont(const LOGFONTA& lf) const override { return refuse ? wxFont() : CFontManager::MakeFont(lf); }
};
wxFont Base() { return wxFont(wxFontInfo(wxSize(0, 11)).FaceName("DejaVu Sans")); }
} // namespace

TEST(FontManager, KeysAreSharedAndCounted)
{
    shelltest::ShellEnv env("fonts");
    CFontManager fm;
    ASSERT_TRUE(fm.SetBaseFont(Base()));
    LOGFONTA base;
    ASSERT_TRUE(fm.GetBaseLogFont(&base));
    // In a LOGFONT a negative height is the character height and a positive one the cell height.
    // The scaled heights below keep this sign.
    EXPECT_LT(base.lfHeight, 0);
    int found = 0;
    wxFont* f100 = fm.GetKeyedFont(100, 1.75, 700, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(fm.GetKeyedFont(100, 1.75, 700, &found), f100);
    // The second request matched in key, scale and weight, so it raised the count of the existing
    // entry and returned the same pointer.
    EXPECT_EQ(fm.GetFonts().front().m_nUseCount, 2);
    // Scaled heights are truncated toward zero (-11 x 1.75 gives -19).
    EXPECT_EQ(fm.GetFonts().front().m_logFont.lfHeight, static_cast<int>(base.lfHeight * 1.75));
    EXPECT_EQ(f100->GetNumericWeight(), 700);

    // The same key with other settings: a second entry; the first stays.
    wxFont* other = fm.GetKeyedFont(100, 1.25, 700, &found);
    EXPECT_NE(other, f100);
    ASSERT_EQ(fm.GetFonts().size(), 2u);
    // The older entry gives up its key and becomes -1, but its font object lives on. Pointers
    // handed out earlier stay usable while key 100 now leads to the newer font.
    EXPECT_EQ(fm.GetFonts().front().m_nKey, -1);
    EXPECT_TRUE(f100->IsOk());
    EXPECT_EQ(fm.FindKeyedFont(100), other);

    wxFont* italic = fm.GetKeyedFont(104, 1.0, -1, &found, 1);
    EXPECT_EQ(italic->GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_EQ(fm.GetFonts().back().m_logFont.lfHeight, base.lfHeight);

    // A scale of 1.0 at the base weight asks for nothing new, so the base font itself comes back
    // and still counts as found.
    EXPECT_EQ(fm.GetScaledFont(1.0, base.lfWeight, &found), fm.GetBaseFontObject());
    EXPECT_EQ(found, 1);
    wxFont* scaled = fm.GetScaledFont(1.75, 700, &found); // the same as the unkeyed first entry
    EXPECT_EQ(scaled, f100);
    // An unknown key gives the base font and not null, so callers can use the result without a
    // check.
    EXPECT_EQ(fm.FindKeyedFont(4242), fm.GetBaseFontObject());
    wxFont own;
    EXPECT_TRUE(fm.CreateScaledFont(own, 2.0, 400));
    // This drops the base font as well as the entries: GetBaseFontObject still returns an object,
    // but an invalid one. None of the font pointers taken above is used after this call.
    fm.RemoveAllFonts();
    EXPECT_TRUE(fm.GetFonts().empty());
    EXPECT_FALSE(fm.GetBaseFontObject()->IsOk());
}

TEST(FontManager, WithoutBaseOrWhenRefusedTheBaseFontComesBack)
{
    CRefusingFontManager fm;
    // Starts at a value other than 0 and 1, so the check shows that a failing call writes the
    // result too.
    int found = 7;
    wxFont* f = fm.GetKeyedFont(102, 1.0, 700, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(f, fm.GetBaseFontObject());
    EXPECT_FALSE(f->IsOk());
    LOGFONTA lf;
    EXPECT_FALSE(fm.BuildLogFont(&lf, 1.0, 700, -1));
    ASSERT_TRUE(fm.SetBaseFont(Base()));
    fm.refuse = true;
    EXPECT_EQ(fm.GetKeyedFont(102, 1.0, 700, &found), fm.GetBaseFontObject());
    EXPECT_EQ(found, 0);
    // A refused font must leave no entry, or the next request for key 102 would find an invalid
    // font.
    EXPECT_TRUE(fm.GetFonts().empty());
}

// ---- picture buttons ---------------------------------------------------------

TEST(MButton, PicksThePictureOfItsStateAndClicks)
{
    shelltest::ShellEnv env("mbutton");
    wxFrame frame(nullptr, wxID_ANY, "buttons", wxDefaultPosition, wxSize(200, 200));
    // Both buttons are children of the frame, which deletes them when it is destroyed, so the test
    // never does.
    auto* b = new CMButton(&frame, 1028, wxPoint(20, 20));
    auto* other = new CMButton(&frame, 1029, wxPoint(120, 20));
    // An id of 0 leaves a state without a picture: this button has none for disabled, the other
    // one none for hovering. The fallbacks for both are checked below.
    EXPECT_TRUE(b->LoadBitmaps(219, 220, 222, 0, 221, 0));
    other->LoadBitmaps(233, 235, 0, 239);
    EXPECT_EQ(b->GetSize(), wxSize(64, 64));
    frame.Show();
    ASSERT_TRUE(WaitFor([&] { return frame.IsShownOnScreen(); }));
    int clicks = 0;
    // The comparison adds 1 for button 1028 and 0 for the other, so only clicks of the first
    // button are counted.
    frame.Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 1028; });

    EXPECT_EQ(b->GetDrawnState(), CMButton::kNormal);
    wxUIActionSimulator sim;
    sim.MouseMove(b->ClientToScreen(wxPoint(30, 30)));
    ASSERT_TRUE(WaitFor([&] { return b->IsHovering(); }));
    EXPECT_EQ(b->GetDrawnState(), CMButton::kHover);
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return clicks == 1; }));
    // Focused now: Enter clicks a button that has a focused picture.
    b->SetFocus();
    PumpEvents();
    wxKeyEvent enter(wxEVT_KEY_DOWN);
    enter.m_keyCode = WXK_RETURN;
    enter.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(enter);
    // ProcessEvent runs the handlers before it returns, so the second click is already counted and
    // needs no wait.
    EXPECT_EQ(clicks, 2);
    // Without a hover picture the button does not track hovering.
    sim.MouseMove(other->ClientToScreen(wxPoint(5, 5)));
    // Something that must not happen can't be waited for. The fixed 100 ms gives a wrong hover
    // state time to appear.
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_FALSE(other->IsHovering());
    other->Enable(false);
    EXPECT_EQ(other->GetDrawnState(), CMButton::kDisabled);
    b->Enable(false);
    EXPECT_EQ(b->GetDrawnState(), CMButton::kNormal); // no disabled picture: the normal one
    PumpEvents();
    SaveWindowPng(&frame, "shell_mbuttons");
    b->FreeStateBitmaps();
    EXPECT_FALSE(b->GetStateBitmap(CMButton::kNormal).IsOk());
}

// ---- splash and About ----------------------------------------------------------

namespace {
// CSplash writes through the address of owner: set on construction, null once the splash has
// ended. The tests watch this pointer to learn of the end, so it has to outlive the splash.
struct SplashRun
{
    CSplash* owner = nullptr;
};
CSplashHandler* MakeHandler() { return new CProofSplashHanler; }
} // namespace

TEST(CommandLineInfoEx, SwitchesTakeTheFollowingValue)
{
    CCommandLineInfoEx info;
    // Traced: -nologo is followed by another switch and gets the value TRUE, /Size takes 12, and
    // session.psn comes after a value already taken, so it becomes the file name.
    const wxString args[] = {"prog", "-nologo", "/Size", "12", "session.psn", "-Embedding"};
    info.ParseCommandLine(6, args);
    wxString v;
    EXPECT_TRUE(info.Lookup("nologo", v));
    EXPECT_EQ(v, "TRUE");
    EXPECT_TRUE(info.Lookup("Size", v));
    EXPECT_EQ(v, "12");
    // Switch names keep their case, which is why -NOLOGO does not suppress the splash in the next
    // test.
    EXPECT_FALSE(info.Lookup("NOLOGO", v));
    EXPECT_EQ(info.m_strFileName, "session.psn");
    EXPECT_FALSE(info.m_bShowSplash);
}

TEST(Splash, NologoEndsItWithoutAWindowAndClearsTheOwner)
{
    shelltest::ShellEnv env("splash-nologo");
    for (const char* sw : {"-nologo", "/nologo"}) {
        const wxArrayString args = wxSplit(wxString("prog ") + sw, ' ');
        // The setting is static and takes the address of a local array, so the splash has to end
        // within this pass. The test finishes with nullptr so that later tests do not inherit the
        // arguments.
        CSplash::SetCommandLineForTests(&args);
        SplashRun run;
        new CSplash(&MakeHandler, 1500, kSplashCloseOnInput, &run.owner);
        ASSERT_NE(run.owner, nullptr); // set before anything can end it
        ASSERT_TRUE(WaitFor([&] { return run.owner == nullptr; }));
        EXPECT_EQ(wxWindow::FindWindowByName("SplashWindow"), nullptr);
    }
    // In capitals it is another switch: the splash shows.
    const wxArrayString caps = wxSplit("prog -NOLOGO", ' ');
    CSplash::SetCommandLineForTests(&caps);
    SplashRun run;
    new CSplash(&MakeHandler, 1500, kSplashCloseOnInput | kSplashNoWait, &run.owner);
    // The window is made later on the event loop, so the owner is tested first and then its
    // window.
    ASSERT_TRUE(WaitFor([&] { return run.owner && run.owner->GetWindow(); }));
    run.owner->Close();
    ASSERT_TRUE(WaitFor([&] { return run.owner == nullptr; }));
    CSplash::SetCommandLineForTests(nullptr);
}

TEST(Splash, ShowsThePictureAndTextsAndClosesOnAClick)
{
    shelltest::ShellEnv env("splash-click");
    const wxArrayString args = wxSplit("prog", ' ');
    CSplash::SetCommandLineForTests(&args);
    wxFrame main(nullptr, wxID_ANY, "main");
    main.Show();
    SplashRun run;
    // With a minute of display time, the click and not the clock ends the splash within the wait.
    new CSplash(&MakeHandler, 60000, kSplashCloseOnInput, &run.owner);
    ASSERT_TRUE(WaitFor([&] { return run.owner && run.owner->GetWindow() && run.owner->GetWindow()->IsShownOnScreen(); }));
    CSplashWnd* wnd = run.owner->GetWindow();
    EXPECT_EQ(wnd->GetClientSize(), wxSize(461, 382));
    CSplashHandler* h = wnd->GetHandler();
    const wxRect version = h->GetItemRect(1191);
    // The version text starts in the right quarter of the picture: 461 * 3 / 4 is 345 in whole
    // numbers.
    EXPECT_GT(version.x, 461 * 3 / 4);
    EXPECT_FALSE(h->GetItemRect(1843).IsEmpty());
    EXPECT_TRUE(h->GetItemRect(1189).IsEmpty()); // hidden in the layout
    PumpEvents(std::chrono::milliseconds(200));
    SaveWindowPng(wnd, "shell_splash");
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(wnd);
    wnd->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(WaitFor([&] { return run.owner == nullptr; }));
    CSplash::SetCommandLineForTests(nullptr);
}

TEST(Splash, CloseBeforeTheWindowExistsStillClosesIt)
{
    shelltest::ShellEnv env("splash-early");
    const wxArrayString args = wxSplit("prog", ' ');
    CSplash::SetCommandLineForTests(&args);
    SplashRun run;
    // Flags of 0 leave out closing on input and the display time is a minute, so only the early
    // Close can end this splash.
    new CSplash(&MakeHandler, 60000, 0, &run.owner);
    run.owner->Close(); // the window is made later, on the event loop
    ASSERT_TRUE(WaitFor([&] { return run.owner == nullptr; }));
    CSplash::SetCommandLineForTests(nullptr);
}

TEST(Splash, DisplayTimeWaitsForTheMainWindow)
{
    shelltest::ShellEnv env("splash-time");
    const wxArrayString args = wxSplit("prog", ' ');
    CSplash::SetCommandLineForTests(&args);
    // A visible window left from an earlier test could pass for the main window and start the
    // display time too soon.
    for (wxWindow* w : wxTopLevelWindows)
        w->Hide();
    SplashRun run;
    new CSplash(&MakeHandler, 100, 0, &run.owner);
    // Six times the display time of 100 ms passes, yet the splash has to stay, since its time runs
    // only once a main window shows.
    PumpEvents(std::chrono::milliseconds(600));
    ASSERT_NE(run.owner, nullptr); // no main window yet
    wxFrame main(nullptr, wxID_ANY, "main");
    main.Show();
    ASSERT_TRUE(WaitFor([&] { return run.owner == nullptr; }, std::chrono::milliseconds(1500)));
    CSplash::SetCommandLineForTests(nullptr);
}

TEST(Splash, AboutBoxStaysUntilAKeyAndVersionText)
{
    shelltest::ShellEnv env("about");
    EXPECT_EQ(CProofSplashHanler::FormatVersion(1, 2, 3, false, 44), " 1.2.3");
    // The build number appears only when the flag is true; the call above passes the same 44 and
    // leaves it out.
    EXPECT_EQ(CProofSplashHanler::FormatVersion(1, 2, 3, true, 44), " 1.2.3 b 44");
    // Without a handler factory no dialog can be built, and the call returns 3.
    EXPECT_EQ(ShowSplashDialog("IDD_ABOUT", nullptr, 0, 9, nullptr), 3);

    bool sawModal = false;
    wxTimer probe;
    int ticks = 0;
    // ShowSplashDialog blocks in its modal loop, so this timer, started before it, looks at the
    // dialog and ends it from inside that loop.
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        auto* dlg = dynamic_cast<CSplashDlg*>(wxWindow::FindWindowByName("AboutBox"));
        if (!dlg)
            return;
        // Ticks come every 50 ms, so the first seven only look and the key is sent no sooner than
        // about 400 ms after the start.
        if (ticks < 8) { // well past any display time: still open
            sawModal = dlg->IsModal();
            return;
        }
        SaveWindowPng(dlg, "shell_about");
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = 'A';
        key.SetEventObject(dlg);
        dlg->GetEventHandler()->ProcessEvent(key);
    });
    probe.Start(50);
    const int rc = ShowSplashDialog("IDD_ABOUT", &MakeHandler, 0, kSplashCloseOnInput | kSplashAnimated, nullptr);
    probe.Stop();
    EXPECT_TRUE(sawModal);
    EXPECT_EQ(rc, wxID_CANCEL);
}

// ---- small decorations ------------------------------------------------------

TEST(Decorations, ColourStaticAndProgressDefaults)
{
    shelltest::ShellEnv env("decor");
    wxFrame frame(nullptr, wxID_ANY, "d");
    auto* s = new CColorFontStatic(&frame, 5, "x");
    s->SetTextFont(*wxRED, 15, true, 1);
    EXPECT_EQ(s->GetLogFont().lfWeight, 700);
    EXPECT_EQ(s->GetLogFont().lfItalic, 1);
    // On the Japanese code page 932 the requested height of 15 is replaced by a fixed -11.
    EXPECT_EQ(s->GetLogFont().lfHeight, GetAnsiCodePage() == 932 ? -11 : 15);
    EXPECT_EQ(s->GetForegroundColour(), *wxRED);
    s->SetTextFromResource(116);
    EXPECT_EQ(s->GetLabel(), "QuarelPROFILER");
    auto* p = new CBGProgressCtrl(&frame, 6, 100);
    EXPECT_EQ(p->m_crBackground, *wxWHITE);
}
