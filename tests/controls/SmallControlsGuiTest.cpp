// The small shared controls on a display, driven with synthetic input:
// rich text with links, tagged and item-data combo boxes, slider read-out,
// swatch, yes-to-all question, floating callback dialog, stretch button.

#include "controls/ColorControl.h"
#include "controls/ControlNotify.h"
#include "controls/FloatingDialog.h"
#include "controls/IDCombo.h"
#include "controls/SliderBuddy.h"
#include "controls/StretchButton.h"
#include "controls/SuperComboBox.h"
#include "controls/SuperStatic.h"
#include "controls/TComboBox.h"
#include "controls/YesToAllDlg.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;
using quarel::test::WaitFor;

// Hands the event straight to the window's handler chain, so the real pointer does not move and
// the control has reacted by the time this returns. That is why callers can check counters on the
// very next line. The position is in the window's own client coordinates.
void Mouse(wxWindow* w, wxEventType type, const wxPoint& p)
{
    wxMouseEvent e(type);
    e.SetPosition(p);
    e.SetEventObject(w);
    // Sets the button state as it is after the event: held for a press, released for a release.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP)
        e.SetLeftDown(type == wxEVT_LEFT_DOWN);
    w->GetEventHandler()->ProcessEvent(e);
}

// Takes a picture by way of a PNG file and reads the file back, so the tests judge the saved
// pixels. With no file the returned image is invalid; a caller that samples it needs IsOk() first.
wxImage SmallShot(wxWindow* w, const std::string& stem)
{
    const auto path = SaveWindowPng(w, stem);
    // wxImage takes ownership of the handler, and the lookup keeps repeated calls from registering
    // it twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if (!path.empty())
        image.LoadFile(path.string(), wxBITMAP_TYPE_PNG);
    return image;
}

// Counts by predicate rather than by exact colour, since anti-aliased glyph edges blend text and
// background.
int CountRgbPixels(const wxImage& image, const std::function<bool(int, int, int)>& pred)
{
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += pred(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) ? 1 : 0;
    return n;
}

// The code and number are copied out of the event, which is gone once its handler returns.
struct Notice
{
    int code, number;
};

// Builds a fresh frame and panel for each test and gathers the notifications in order of arrival.
// The controls are created with new as children of the panel, so wxWidgets deletes them with the
// frame and no test deletes one itself.
class SmallControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(10, 10), wxSize(520, 360));
        panel = new wxPanel(frame);
        // Command events climb from a child to its parent, so this one handler on the panel serves
        // the controls of a whole test. The counts in notices therefore run on across several
        // controls.
        panel->Bind(EVT_CONTROL_NOTIFY, [this](wxCommandEvent& e) {
            notices.push_back({GetNotifyCode(e), e.GetInt()});
        });
        frame->Show();
        PumpEvents();
    }
    void TearDown() override
    {
        // Destroy() on a shown frame only schedules the deletion; pumping events lets it happen
        // before the next test builds its own frame.
        frame->Destroy();
        PumpEvents();
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<Notice> notices;
};

TEST_F(SmallControlsTest, SuperStaticLinkClickNotifiesOwnerOnlyOnTheLink)
{
    // The number in the a tag identifies the link and comes back both in the rectangle list and in
    // the notification. The colour 0000FF has its red in the lowest byte, which is why the hover
    // check below looks for red.
    auto* text = new CSuperStatic(panel, 300, "Please <b>click</b> <a 1><f overclr=#0000FF>here</a></f> to go on.",
                                  wxPoint(10, 10), wxSize(400, 60), CSuperStatic::kNotify);
    PumpEvents(100ms);
    ASSERT_EQ(text->GetLinkRects().size(), 1u);
    const wxRect link = text->GetLinkRects()[0].rect;
    EXPECT_EQ(text->GetLinkRects()[0].link, 1);

    // A release in the middle of the link is enough to count as a click; no press is sent first.
    Mouse(text, wxEVT_LEFT_UP, wxPoint(link.x + link.width / 2, link.y + link.height / 2));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, kNotifyLinkClicked);
    EXPECT_EQ(notices[0].number, 1);
    // One release falls left of the link and one 30 pixels past its right edge, both at the link's
    // height. Neither may notify, so the count stays at 1.
    Mouse(text, wxEVT_LEFT_UP, wxPoint(2, link.y + 2));
    Mouse(text, wxEVT_LEFT_UP, wxPoint(link.GetRight() + 30, link.y + 2));
    EXPECT_EQ(notices.size(), 1u);

    // Hover turns the link red, leaving ends it.
    Mouse(text, wxEVT_MOTION, wxPoint(link.x + 2, link.y + 2));
    EXPECT_TRUE(text->IsHovering());
    EXPECT_EQ(text->GetHoveredLink(), 1);
    const wxImage hot = SmallShot(text, "superstatic_hover");
    // A handful of strongly red pixels is proof enough, because thin glyph strokes are mostly
    // blended with the background.
    EXPECT_GT(CountRgbPixels(hot, [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; }), 5);
    Mouse(text, wxEVT_LEAVE_WINDOW, wxPoint(-1, -1));
    EXPECT_FALSE(text->IsHovering());

    // Without kNotify a click tells nobody.
    auto* quiet = new CSuperStatic(panel, 301, "<a 2>quiet</a>", wxPoint(10, 80), wxSize(200, 20));
    PumpEvents(100ms);
    ASSERT_EQ(quiet->GetLinkRects().size(), 1u);
    Mouse(quiet, wxEVT_LEFT_UP, quiet->GetLinkRects()[0].rect.GetTopLeft() + wxPoint(1, 1));
    // The list still holds the one notice of the first control, so 1 here means that the quiet
    // control added nothing.
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SmallControlsTest, SuperStaticWrappedLinkHasTwoRectanglesAndColoursAreBgr)
{
    // The control is only 120 pixels wide so that the link must break across lines. Each piece
    // then gets its own rectangle carrying the same link number, 4.
    auto* text = new CSuperStatic(panel, 302,
                                  "<f clr=#000000FF><b>Windows Cannot Load Curves</b></f> and a <a 4>long link "
                                  "text that wraps</a>",
                                  wxPoint(10, 10), wxSize(120, 120), CSuperStatic::kNotify);
    const wxImage image = SmallShot(text, "superstatic_wrapped");
    const auto& rects = text->GetLinkRects();
    ASSERT_GE(rects.size(), 2u);
    for (const auto& r : rects)
        EXPECT_EQ(r.link, 4);
    // Different y values show that the pieces lie on different lines and are not two runs side by
    // side.
    EXPECT_NE(rects[0].rect.y, rects[1].rect.y);

    // 000000FF is red, never blue.
    EXPECT_GT(CountRgbPixels(image, [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; }), 20);
    EXPECT_EQ(CountRgbPixels(image, [](int r, int g, int b) { return b > 180 && r < 90 && g < 90; }), 0);

    // Moving between the two pieces of one link does not repaint.
    Mouse(text, wxEVT_MOTION, rects[0].rect.GetTopLeft() + wxPoint(1, 1));
    PumpEvents(50ms);
    // The first move starts the hover and may repaint, so the baseline is read only after the
    // events have been pumped. An increase from here on can come only from a later step.
    const int paints = text->GetPaintCount();
    Mouse(text, wxEVT_MOTION, rects[1].rect.GetTopLeft() + wxPoint(1, 1));
    PumpEvents(50ms);
    EXPECT_EQ(text->GetPaintCount(), paints);
    EXPECT_TRUE(text->IsHovering());

    // The same text again does not repaint; a new one does.
    text->SetLabel(text->GetLabel());
    PumpEvents(50ms);
    EXPECT_EQ(text->GetPaintCount(), paints);
    text->SetLabel("plain");
    PumpEvents(50ms);
    EXPECT_GT(text->GetPaintCount(), paints);
    // Replacing the text must also drop the old link rectangles, or clicks on plain text would
    // still hit them.
    EXPECT_TRUE(text->GetLinkRects().empty());
}

TEST_F(SmallControlsTest, TaggedBoxesFindSelectAndExchangeByTag)
{
    auto* combo = new CTComboBox(panel, 310, wxCB_READONLY, wxPoint(10, 10), wxSize(200, -1));
    auto* list = new CTListBox(panel, 311, 0, wxPoint(10, 60), wxSize(200, 100));
    // Both boxes go through the same insertions by way of one function type. Two tags differ only
    // in case and two are blank, one given as null and one as an empty string, so the searches
    // below have to choose between near duplicates.
    for (auto& items : std::vector<std::function<int(const char*, const char*)>>{
             [&](const char* t, const char* g) { return combo->AddTaggedString(t, g); },
             [&](const char* t, const char* g) { return list->AddTaggedString(t, g); }})
    {
        EXPECT_EQ(items("Upper", "KEY"), 0);
        EXPECT_EQ(items("Lower", "key"), 1);
        EXPECT_EQ(items("None", nullptr), 2);
        EXPECT_EQ(items("Empty", ""), 3);
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        // The first match wins. Ignoring case, "key" stops at item 0, whose tag is "KEY";
        // respecting case it goes on to item 1. An empty tag finds item 2, so a null tag counts as
        // an empty one.
        auto find = [&](const char* tag, bool cs) { return pass == 0 ? combo->FindTag(tag, cs) : list->FindTag(tag, cs); };
        EXPECT_EQ(find("key", false), 0);
        EXPECT_EQ(find("key", true), 1);
        EXPECT_EQ(find("", true), 2);
        EXPECT_EQ(find("nothing", true), -1);
    }
    // An index of -1 gives an empty tag, the same answer as for an item without a tag, so the
    // result alone cannot tell the two apart.
    EXPECT_EQ(combo->GetItemTag(-1), "");
    EXPECT_EQ(combo->GetItemTag(2), "");
    EXPECT_EQ(combo->SelectTag("key", true), 1);
    EXPECT_EQ(combo->GetSelectedTag(), "key");
    // A failed SelectTag leaves the former selection, item 1, in place.
    EXPECT_LT(combo->SelectTag("absent", true), 0);
    EXPECT_EQ(combo->GetSelection(), 1);

    wxString tag = "absent";
    // With false the value goes from the variable to the control. An unknown tag clears the
    // selection here, whereas SelectTag above kept it.
    DDX_TagCombo(false, combo, tag, true);
    EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
    tag = "KEY";
    DDX_TagCombo(false, combo, tag, true);
    EXPECT_EQ(combo->GetSelection(), 0);
    // Emptied first, so that "KEY" can only have come from the control when the exchange runs the
    // other way.
    tag.clear();
    DDX_TagCombo(true, combo, tag, true);
    EXPECT_EQ(tag, "KEY");

    // Tags go with their items.
    combo->Delete(0);
    // Removing item 0 moves "Lower" up to index 0, and its tag "key" has to move with it. The
    // insertion after that pushes it down again.
    EXPECT_EQ(combo->GetItemTag(0), "key");
    EXPECT_EQ(combo->InsertTaggedString(0, "First", "first"), 0);
    EXPECT_EQ(combo->FindTag("first", true), 0);
    list->SelectTag("KEY", true);
    EXPECT_EQ(list->GetSelectedTag(), "KEY");
    list->Clear();
    // Searched without regard to case, so neither "KEY" nor "key" may have survived the clearing.
    EXPECT_EQ(list->FindTag("KEY", false), -1);
    SmallShot(combo, "tagged_combo");
}

TEST_F(SmallControlsTest, SliderBuddyKeepsEditAndSliderInStep)
{
    auto* slider = new wxSlider(panel, 320, 50, 0, 100, wxPoint(10, 10), wxSize(200, -1));
    auto* edit = new wxTextCtrl(panel, 321, "", wxPoint(220, 10), wxSize(80, -1));
    CSliderBuddy buddy(slider, edit);
    // The buddy does not see typing by itself in this test; the edit's change event is passed on
    // to it here.
    edit->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { buddy.HandleEditChange(); });
    buddy.UpdateEdit();
    EXPECT_EQ(edit->GetValue(), "50");

    // Typing: the text changes, then the change notification arrives.
    auto type = [&](const char* text) {
        // ChangeValue sends no event, unlike SetValue, so the handler runs just once, for the
        // event built below.
        edit->ChangeValue(text);
        wxCommandEvent changed(wxEVT_TEXT, edit->GetId());
        changed.SetEventObject(edit);
        edit->GetEventHandler()->ProcessEvent(changed);
    };
    // 150 lies above the slider's maximum of 100, so both controls end at 100. The corrected text
    // is selected from 0 to 3, its full length, and the next key replaces it.
    type("150");
    EXPECT_EQ(edit->GetValue(), "100");
    EXPECT_EQ(slider->GetValue(), 100);
    long from = 0, to = 0;
    edit->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 3);

    // Text that is no number leaves the slider at 100. A leading blank is accepted, and -7 is
    // raised to the minimum of 0.
    type("abc");
    EXPECT_EQ(slider->GetValue(), 100);
    type(" 42");
    EXPECT_EQ(slider->GetValue(), 42);
    type("-7");
    EXPECT_EQ(slider->GetValue(), 0);

    slider->SetValue(30);
    // Setting a slider from code sends no scroll event, so one is made by hand with the slider as
    // its source.
    wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), 30);
    scroll.SetEventObject(slider);
    EXPECT_TRUE(buddy.HandleScroll(scroll));
    EXPECT_EQ(edit->GetValue(), "30");
    wxScrollEvent other(wxEVT_SCROLL_THUMBTRACK, 999, 0);
    other.SetEventObject(edit);
    // The result tells the owner whether the event belonged to this buddy. This one names another
    // source and is refused, which lets several buddies share one scroll handler.
    EXPECT_FALSE(buddy.HandleScroll(other));

    // Inverted: the slider's top end is the maximum.
    auto* vertical = new wxSlider(panel, 322, 0, 0, 100, wxPoint(320, 10), wxSize(-1, 120), wxSL_VERTICAL);
    CSliderBuddy inverted(vertical, edit);
    // Inversion mirrors the value within the range, here 100 minus the position. Position 0 reads
    // as 100, and setting 25 puts the slider at 75.
    inverted.SetInverted(true);
    inverted.UpdateEdit();
    EXPECT_EQ(edit->GetValue(), "100");
    inverted.SetValue(25);
    EXPECT_EQ(vertical->GetValue(), 75);
    SmallShot(panel, "slider_buddy");
}

TEST_F(SmallControlsTest, SwatchShowsItsColourOnlyWhileEnabled)
{
    auto* swatch = new CColorControl(panel, 330, wxPoint(10, 10), wxSize(60, 30));
    EXPECT_EQ(swatch->GetColor(), 0x808080u);
    // Red sits in the lowest byte of the colour value, so 0x0000FF has to appear as RGB (255, 0,
    // 0).
    swatch->SetColor(0x0000FF);
    auto centre = [&](const wxImage& im) {
        // The point (30, 15) is the middle of the 60 x 30 swatch, well away from a border.
        return wxColour(im.GetRed(30, 15), im.GetGreen(30, 15), im.GetBlue(30, 15));
    };
    EXPECT_EQ(centre(SmallShot(swatch, "swatch_red")), wxColour(255, 0, 0));
    swatch->Disable();
    EXPECT_EQ(centre(SmallShot(swatch, "swatch_disabled")), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    swatch->Enable();
    // The colour was not set again, so disabling hides it without losing it.
    EXPECT_EQ(centre(SmallShot(swatch, "swatch_enabled")), wxColour(255, 0, 0));
    // Lab white through the gamma-1.8 conversion.
    swatch->SetColorFromLab(100, 0, 0);
    // The mask picks out the red component; for white it must be close to 255.
    EXPECT_GE(swatch->GetColor() & 0xFF, 250u);
}

// Matches the window name, not the title. The list can also hold hidden windows, hence the
// IsShown() test, and a match that is no dialog gives null through the cast.
wxDialog* FindDialog(const wxString& name)
{
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == name && w->IsShown())
            return dynamic_cast<wxDialog*>(w);
    return nullptr;
}

// Answers the next modal dialog called name from inside its loop.
void AnswerLater(const wxString& name, const std::function<void(wxDialog*)>& answer)
{
    // The call is queued and runs once the modal dialog's own event loop is turning. Name and
    // answer are copied because AnswerLater has returned by then. Whatever the answer captures by
    // reference must live until the dialog closes.
    wxTheApp->CallAfter([name, answer] {
        wxDialog* dlg = nullptr;
        WaitFor([&] { return (dlg = FindDialog(name)) != nullptr; }, 2000ms);
        if (dlg)
            answer(dlg);
    });
}

TEST_F(SmallControlsTest, YesToAllAnswersWithTheButtonsIds)
{
    // Pairs each way of closing the dialog with the value the box returns. Escape and the Cancel
    // button both give 2.
    struct Case
    {
        int button; // 0 = Escape
        int result;
    };
    const Case cases[] = {{0, 2}, {wxID_OK, 1}, {CYesToAllDlg::kYesToAll, 6}, {CYesToAllDlg::kNo, 7},
                          {wxID_CANCEL, 2}};
    bool shot = false;
    for (const auto& c : cases)
    {
        // Declared inside the loop, so a text left over from the previous case cannot satisfy the
        // check.
        wxString shown;
        // Must be queued before YesToAllBox, which blocks until the dialog has been answered.
        AnswerLater("CYesToAllDlg", [&](wxDialog* dlg) {
            if (auto* text = dlg->FindWindow(CYesToAllDlg::kMessageId))
                shown = text->GetLabel();
            if (!shot)
            {
                shot = true;
                SmallShot(dlg, "yes_to_all");
            }
            if (c.button == 0)
            {
                // Escape has no button to click, so the key goes to the dialog as a char hook
                // event, the form in which dialogs get to see keys first.
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                key.m_keyCode = WXK_ESCAPE;
                key.SetEventObject(dlg);
                dlg->GetEventHandler()->ProcessEvent(key);
            }
            else
                quarel::test::Click(dlg->FindWindow(c.button));
        });
        EXPECT_EQ(YesToAllBox("The file exists.\nReplace it?", CYesToAllDlg::kMessageId, "Save", frame,
                              CYesToAllDlg::kTemplate),
                  c.result);
        EXPECT_EQ(shown, "The file exists.\nReplace it?");
    }
    // An unknown template gives 0. No answer is queued for this call, so it has to return without
    // waiting for one.
    EXPECT_EQ(YesToAllBox("x", CYesToAllDlg::kMessageId, "Save", frame, 999), 0);
}

// Works both as the script for the callback and as its call counter. A negative limit means never
// to end at that point, which leaves 0 free as a real result.
struct FloatState
{
    int init = 0, timer = 0, idle = 0;
    int endAtInit = -1;   // result to end with at init
    int endAfterIdle = -1; // idle calls before ending
    int endAfterTimer = -1;
    int result = 0;
};

// Returns 1 to keep the dialog running and 0 to end it, with the result stored before returning 0.
// The context is the FloatState handed to the constructor, so the tests declare the state before
// the dialog and it outlives it.
int FloatProc(void* context, int code, int reserved, int* result)
{
    auto* s = static_cast<FloatState*>(context);
    EXPECT_EQ(reserved, 0);
    switch (code)
    {
    case CFloatingDialog::kCodeInit:
        ++s->init;
        if (s->endAtInit >= 0)
        {
            *result = s->endAtInit;
            return 0;
        }
        return 1;
    case CFloatingDialog::kCodeTimer:
        ++s->timer;
        if (s->endAfterTimer >= 0 && s->timer >= s->endAfterTimer)
        {
            *result = s->result;
            return 0;
        }
        return 1;
    case CFloatingDialog::kCodeIdle:
        ++s->idle;
        if (s->endAfterIdle >= 0 && s->idle >= s->endAfterIdle)
        {
            *result = s->result;
            return 0;
        }
        return 1;
    }
    return 1;
}

// Stands in for a system that refuses to start a timer, which a test could not bring about
// reliably.
class FailingTimerDialog : public CFloatingDialog
{
public:
    using CFloatingDialog::CFloatingDialog;

protected:
    bool StartTimer() override { return false; }
};

TEST_F(SmallControlsTest, FloatingDialogIsSteeredByItsCallback)
{
    {
        FloatState s;
        // Ending at init makes 17 the result of DoModal, and idle is never asked.
        s.endAtInit = 17;
        CFloatingDialog dlg(0, FloatProc, &s, frame, 0);
        EXPECT_EQ(dlg.DoModal(), 17);
        EXPECT_EQ(s.init, 1);
        EXPECT_EQ(s.idle, 0);
    }
    {
        // No timer: asked at init and on idle; a foreign timer never reaches it.
        FloatState s;
        // The first three idle calls return 1; the fourth stores 42 and returns 0, so exactly four
        // are counted.
        s.endAfterIdle = 4;
        s.result = 42;
        CFloatingDialog dlg(0, FloatProc, &s, frame, 0);
        dlg.m_strCaption = "Instrument";
        // This timer has the dialog as its owner, so its ticks do arrive there, but under an id of
        // its own. The callback's timer count must stay 0.
        wxTimer foreign(&dlg, 55);
        foreign.Start(5);
        wxTheApp->CallAfter([&] { Mouse(&dlg, wxEVT_MOTION, wxPoint(5, 5)); });
        EXPECT_EQ(dlg.DoModal(), 42);
        foreign.Stop();
        EXPECT_EQ(s.init, 1);
        EXPECT_EQ(s.timer, 0);
        EXPECT_EQ(s.idle, 4);
        EXPECT_EQ(dlg.GetTitle(), "Instrument");
    }
    {
        FloatState s;
        // The 20 millisecond timer ends the dialog on its third tick. The number of idle calls in
        // between depends on the machine, so only a lower bound is checked.
        s.endAfterTimer = 3;
        s.result = 7;
        CFloatingDialog dlg(0, FloatProc, &s, frame, 20);
        EXPECT_EQ(dlg.DoModal(), 7);
        EXPECT_EQ(s.timer, 3);
        EXPECT_GE(s.idle, 1);
    }
    {
        FloatState s;
        FailingTimerDialog dlg(0, FloatProc, &s, frame, 20);
        EXPECT_EQ(dlg.DoModal(), CFloatingDialog::kTimerFailed);
        // The counters never go below zero, so a sum of 0 shows that the callback was not called
        // at all, not even for init.
        EXPECT_EQ(s.init + s.idle + s.timer, 0);
    }
}

TEST_F(SmallControlsTest, StretchButtonFaceIsWhiteWithoutPictureAndStretchedWithOne)
{
    auto* button = new CStretchButton(panel, 340, wxPoint(10, 10), wxSize(120, 80));
    int clicks = 0;
    // Adds 1 only for this button's id, as the comparison yields 0 or 1.
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 340; });
    wxImage face = SmallShot(button, "stretch_button_empty");
    ASSERT_TRUE(face.IsOk());
    EXPECT_EQ(wxColour(face.GetRed(60, 40), face.GetGreen(60, 40), face.GetBlue(60, 40)), *wxWHITE);
    EXPECT_FALSE(button->LoadCompressedBitmap(99999));

    // A 2 x 1 picture: red left, blue right, stretched over the face.
    wxBitmap picture(2, 1, 24);
    {
        wxMemoryDC dc(picture);
        dc.SetPen(*wxRED_PEN);
        dc.DrawPoint(0, 0);
        dc.SetPen(*wxBLUE_PEN);
        dc.DrawPoint(1, 0);
    }
    button->SetPicture(picture);
    face = SmallShot(button, "stretch_button_picture");
    // Stretched to 120 pixels, each source pixel covers about 60, so x = 30 lies deep in the red
    // half and x = 90 in the blue one. The loose limits allow for smoothing where they meet.
    EXPECT_GT(face.GetRed(30, 40), 200);
    EXPECT_LT(face.GetBlue(30, 40), 60);
    EXPECT_GT(face.GetBlue(90, 40), 200);
    Mouse(button, wxEVT_LEFT_DOWN, wxPoint(50, 40));
    Mouse(button, wxEVT_LEFT_UP, wxPoint(50, 40));
    EXPECT_EQ(clicks, 1);
}

TEST_F(SmallControlsTest, SuperComboBoxValuesStylesAndDisabledItems)
{
    auto* combo = new CSuperComboBox(panel, 350, wxPoint(10, 10), wxSize(220, -1));
    EXPECT_EQ(combo->GetSelectedValue(), -1);
    EXPECT_EQ(combo->AddValueItem("Low", 10), 0);
    EXPECT_EQ(combo->AddValueItem("Off limits", -5), 1);
    EXPECT_EQ(combo->AddStringItem("High", "HighKey"), 2);
    // This value is 2 to the power of 32. Cut to 32 bits it would become 0, so finding it again
    // below proves that the full width is kept.
    combo->SetItemValue(2, 0x1'0000'0000LL);
    EXPECT_EQ(combo->SetItemSeparator(0, true), 0);
    EXPECT_EQ(combo->SetItemStyle(2, CSuperComboBox::kBold | CSuperComboBox::kItalic), 2);
    // An index past the last item is refused, with -1 here and false from EnableItem.
    EXPECT_EQ(combo->SetItemStyle(7, 1), -1);
    EXPECT_TRUE(combo->EnableItem(1, false));
    EXPECT_FALSE(combo->EnableItem(9, false));
    // The separator set on item 0 adds 3 pixels to that row alone.
    EXPECT_EQ(combo->MeasureItemHeight(0), combo->MeasureItemHeight(1) + 3);

    // Style 3 makes one cached font; style 0 is the control's own.
    const wxFont a = combo->GetStyleFont(3);
    const wxFont b = combo->GetStyleFont(3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(a.GetStyle(), wxFONTSTYLE_ITALIC);
    combo->GetStyleFont(0);
    EXPECT_EQ(combo->GetCachedFontCount(), 1u);

    // Looks for the name "HighKey" given when the item was added, not for its label "High".
    EXPECT_EQ(combo->FindItemByName("highkey", false), 2);
    EXPECT_EQ(combo->FindItemByName("highkey", true), -1);
    EXPECT_EQ(combo->SelectItemByValue(0x1'0000'0000LL), 2);
    EXPECT_EQ(combo->GetSelectedName(), "HighKey");
    // An unknown value clears the selection, so the selected value drops back to -1.
    EXPECT_EQ(combo->SelectItemByValue(12345), -1);
    EXPECT_EQ(combo->GetSelectedValue(), -1);

    // Choosing the disabled item snaps back; the owner hears nothing.
    int ownerHeard = 0;
    panel->Bind(wxEVT_COMBOBOX, [&](wxCommandEvent&) { ++ownerHeard; });
    auto choose = [&](int index) {
        // Selecting from code sends no event, so the lambda moves the selection first and then
        // sends the event, in the order a user's choice would produce.
        combo->SetSelection(index);
        wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
        e.SetEventObject(combo);
        e.SetInt(index);
        combo->GetEventHandler()->ProcessEvent(e);
    };
    // Gives the control a valid item to return to when the disabled one is chosen.
    combo->SetCurSel(0);
    choose(1);
    EXPECT_EQ(combo->GetSelection(), 0);
    EXPECT_EQ(ownerHeard, 0);
    choose(2);
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(ownerHeard, 1);
    EXPECT_EQ(combo->GetLastValidSelection(), 2);

    // Three items in room for ten: the list is three items high.
    combo->SetPopupMaxHeight(10 * combo->MeasureItemHeight(1));
    combo->Popup();
    PumpEvents(150ms);
    wxWindow* list = combo->GetPopupControl()->GetControl();
    const int items = combo->MeasureItemHeight(0) + combo->MeasureItemHeight(1) + combo->MeasureItemHeight(2);
    EXPECT_GE(list->GetClientSize().y, items);
    // Less than one extra row is allowed, which leaves room for borders but not for an empty
    // fourth line.
    EXPECT_LT(list->GetClientSize().y, items + combo->MeasureItemHeight(1));
    SmallShot(wxGetTopLevelParent(list), "super_combo_list");
    combo->Dismiss();
    PumpEvents(50ms);
    SmallShot(combo, "super_combo");

    std::int64_t value = 0;
    // Item 2 is still selected from the choice above, so its 64-bit value comes back. In the other
    // direction 10 selects item 0.
    DDX_SuperComboValue(true, combo, value);
    EXPECT_EQ(value, 0x1'0000'0000LL);
    value = 10;
    DDX_SuperComboValue(false, combo, value);
    EXPECT_EQ(combo->GetSelection(), 0);
    // A plain combo box exchanges the index.
    auto* plain = new wxComboBox(panel, 351, "", wxPoint(10, 60), wxDefaultSize, 0, nullptr, wxCB_READONLY);
    plain->Append("a");
    plain->Append("b");
    value = 1;
    DDX_SuperComboValue(false, plain, value);
    EXPECT_EQ(plain->GetSelection(), 1);
    value = 0;
    DDX_SuperComboValue(true, plain, value);
    EXPECT_EQ(value, 1);
}

TEST_F(SmallControlsTest, IdComboSelectsAndExchangesById)
{
    auto* combo = new CIDCombo(panel, 360, wxPoint(10, 10), wxSize(200, -1));
    EXPECT_EQ(combo->AddItem("Sim", 1001), 0);
    EXPECT_EQ(combo->AddItem("Serial", 2002), 1);
    // A string resource that cannot be loaded adds no item and reports -1.
    EXPECT_EQ(combo->AddStringResource(0xFFFF, 3), -1);
    // With nothing selected this box answers 0, so an item whose data is 0 would look the same as
    // no selection.
    EXPECT_EQ(combo->GetSelectedItemData(), 0);
    EXPECT_EQ(combo->SelectItemData(2002), 1);
    EXPECT_EQ(combo->GetSelectedItemData(), 2002);
    EXPECT_EQ(combo->SelectItemData(7), -1);
    // Asking for unknown data also removes the selection made before.
    EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
    std::intptr_t value = 1001;
    DDX_CBItemData(false, combo, value);
    EXPECT_EQ(combo->GetSelection(), 0);
    value = 0;
    DDX_CBItemData(true, combo, value);
    EXPECT_EQ(value, 1001);
    SmallShot(combo, "id_combo");
}

} // namespace
