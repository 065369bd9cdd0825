// The evaluation colour list and the Lab entry dialog on the X server,
// driven with pointer clicks and key presses.
#include "tests/support/ShellEnv.h"

#include "display/ColorsEvalListBox.h"
#include "display/EvalLabEdit.h"

#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

using namespace quarel::test;

namespace {

// Builds an entry that has only its reference set, the state of a colour not yet measured. The
// blue byte is called bl because b already names the Lab coordinate.
celbEntry Entry(double L, double a, double b, std::uint8_t r, std::uint8_t g, std::uint8_t bl, bool refInGamut = true)
{
    celbEntry e;
    const double lab[3] = {L, a, b};
    const std::uint8_t rgb[3] = {r, g, bl};
    e.SetReference(lab, rgb, refInGamut ? 1 : 0);
    return e;
}

// Adds a reading to an entry made by Entry. The difference is stored as given, not worked out from
// the two Labs: the red sample is 2.15 apart by plain distance, yet carries 1.42. It is assigned
// after SetMeasured, so the caller's number is the one that stands.
void Measure(celbEntry& e, double L, double a, double b, std::uint8_t r, std::uint8_t g, std::uint8_t bl,
             bool inGamut, double dE)
{
    const double lab[3] = {L, a, b};
    const std::uint8_t rgb[3] = {r, g, bl};
    e.SetMeasured(lab, rgb, inGamut ? 1 : 0);
    e.deltaE = dE;
}

// One row for each state the list has to draw. The order matters: the drawing test samples a pixel
// in row 4, so a measured entry with a reference must stay last.
celbEntryList SampleEntries()
{
    celbEntryList list;
    celbEntry red = Entry(45.2, 62.1, 48.3, 200, 40, 30);
    Measure(red, 46.0, 60.5, 47.1, 205, 45, 35, true, 1.42);
    list.push_back(red);
    celbEntry cyan = Entry(80.4, -40.2, -12.5, 20, 230, 240, false); // reference out of gamut: "*"
    Measure(cyan, 79.1, -35.0, -11.0, 60, 220, 230, false, 4.87);
    list.push_back(cyan);
    list.push_back(Entry(60.0, 0.0, 0.0, 150, 150, 150)); // not measured yet
    list.push_back(celbEntry());                         // no reference: the pattern
    celbEntry blue = Entry(30.0, 20.0, -60.0, 40, 60, 200);
    Measure(blue, 31.5, 18.2, -57.9, 45, 62, 195, true, 2.05);
    list.push_back(blue);
    return list;
}

class EvaluationList : public ::testing::Test
{
protected:
    EvaluationList() : env("evallist") {}
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "evaluation", wxPoint(20, 20), wxSize(620, 420));
        list = new CColorsEvalListBox(frame, wxID_ANY, wxDefaultPosition, wxSize(600, 400));
        frame->Show();
        // The tests turn row rectangles into screen positions for the pointer, so the frame has to
        // be on screen before they start.
        ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
        ASSERT_EQ(1, list->InitLayout());
    }
    void TearDown() override
    {
        // A top-level window is deleted later, from the event loop, so events are pumped here to
        // let it go before the next test. The list is its child and goes with it.
        frame->Destroy();
        PumpEvents();
    }
    // The middle of a row in screen coordinates, which is what the pointer simulator takes.
    wxPoint ItemPoint(int item) const
    {
        const wxRect r = list->GetItemRect(std::size_t(item));
        return list->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    shelltest::ShellEnv env;
    wxFrame* frame = nullptr;
    CColorsEvalListBox* list = nullptr;
};

} // namespace

TEST_F(EvaluationList, DrawsMeasuredUnmeasuredAndReferenceLessEntries)
{
    ASSERT_EQ(5, list->SetEntries(SampleEntries()));
    EXPECT_GT(list->GetSwatchSize(), 0);
    EXPECT_GT(list->GetLabelHeight(), list->GetSwatchSize());
    PumpEvents(std::chrono::milliseconds(200));
    SaveWindowPng(frame, "display_evaluation_list");

    // The measuring look: the dark background.
    list->SetDarkBackgroundSource([] { return true; });
    list->Refresh();
    PumpEvents(std::chrono::milliseconds(200));
    const auto png = SaveWindowPng(frame, "display_evaluation_list_dark");
    ASSERT_FALSE(png.empty());
    // wxImage can't load a PNG without its handler, and the lookup keeps it from being added
    // twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage shot(png.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    // Right of the texts in the last row: the dark fill.
    const wxRect last = list->GetItemRect(4);
    // The row is known in list coordinates but the picture is of the frame, hence the detour
    // through the screen.
    const wxPoint in = frame->ScreenToClient(list->ClientToScreen(wxPoint(last.GetRight() - 4, last.y + 2)));
    if (in.x >= 0 && in.y >= 0 && in.x < shot.GetWidth() && in.y < shot.GetHeight()) {
        EXPECT_EQ(0x40, shot.GetRed(in.x, in.y));
        EXPECT_EQ(0x40, shot.GetBlue(in.x, in.y));
    }
}

TEST_F(EvaluationList, ClicksSelectAndEverySelectedEntryIsTaken)
{
    celbEntryList many;
    for (int i = 0; i < 150; ++i)
        many.push_back(Entry(i * 0.5, 1, 1, 100, 100, 100));
    // Row 150, the only one without a reference, tells the two modes of GetEntries apart.
    many.push_back(celbEntry());
    ASSERT_EQ(151, list->SetEntries(many));
    PumpEvents();

    celbEntryList out;
    // The return value counts selected rows, not entries delivered: here it is 0 while 150 come
    // out. Each call also replaces what out held, so the next gives 151, not 301.
    EXPECT_EQ(0, list->GetEntries(out, 1)); // nothing selected: every entry with a reference
    EXPECT_EQ(150u, out.size());
    EXPECT_EQ(0, list->GetEntries(out, 0));
    EXPECT_EQ(151u, out.size());

    wxUIActionSimulator sim;
    sim.MouseMove(ItemPoint(0));
    PumpEvents();
    sim.MouseClick();
    PumpEvents();
    sim.MouseMove(ItemPoint(2));
    PumpEvents();
    // With Control held, the click adds row 2; a plain click would drop row 0 from the selection.
    sim.KeyDown(WXK_CONTROL);
    sim.MouseClick();
    sim.KeyUp(WXK_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return list->GetSelectedCount() == 2; }));
    EXPECT_TRUE(list->IsSelected(0));
    EXPECT_TRUE(list->IsSelected(2));
    EXPECT_EQ(2, list->GetEntries(out, 0));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(0, out.front().index);
    EXPECT_EQ(2, out.back().index);

    // More than a hundred selected: all of them.
    list->SelectRange(0, 149);
    // Rows 0 and 2 were selected already and are not counted twice.
    EXPECT_EQ(150, list->GetEntries(out, 0));
    EXPECT_EQ(150u, out.size());
    EXPECT_EQ(149, out.back().index);

    // The row and its entry must go together, or later indexes would point at the wrong colours.
    list->DeleteItem(0);
    EXPECT_EQ(150u, list->GetItemCount());
    EXPECT_EQ(150u, list->GetEntryList().size());
}

TEST_F(EvaluationList, LabDialogRoundsAndRefusesOutOfRange)
{
    CEvalLabEdit dialog(frame);
    dialog.m_labL = 57.356;
    dialog.m_labA = -12.344;
    dialog.m_labB = 127.0;
    auto* l = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(XRCID("IDC_EVAL_L")));
    auto* ok = dialog.FindWindow(wxID_OK);
    ASSERT_TRUE(l);
    ASSERT_TRUE(ok);
    int result = -1;
    std::vector<wxString> shown;
    // ShowModal blocks, so the steps are queued beforehand and run inside its event loop. The
    // captured locals outlive them because ShowModal returns first.
    frame->CallAfter([&] {
        shown.push_back(l->GetValue());
        shown.push_back(dynamic_cast<wxTextCtrl*>(dialog.FindWindow(XRCID("IDC_EVAL_A")))->GetValue());
        // Type 100.5 into L and press OK: refused.
        wxUIActionSimulator sim;
        l->SetFocus();
        l->SelectAll();
        PumpEvents();
        sim.Text("100.5");
        PumpEvents();
        sim.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(5, 5));
        PumpEvents();
        sim.MouseClick();
        // The refusal has to be recorded before the field is read, which shows that the rejected
        // text stays for correction.
        WaitFor([&] { return env.boxes.size() == 1; });
        shown.push_back(l->GetValue());
        // 99.25 is taken.
        l->SetFocus();
        l->SelectAll();
        PumpEvents();
        sim.Text("99.25");
        PumpEvents();
        sim.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(5, 5));
        PumpEvents();
        sim.MouseClick();
    });
    result = dialog.ShowModal();
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ("57.36", shown[0]);
    EXPECT_EQ("-12.34", shown[1]);
    EXPECT_EQ("100.5", shown[2]);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_TRUE(env.boxes[0].text.Contains("100")) << env.boxes[0].text;
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ(99.25, dialog.m_labL);
    // The untouched field comes back as its two-decimal text, so -12.344 has become -12.34.
    EXPECT_EQ(-12.34, dialog.m_labA);
    EXPECT_EQ(127.0, dialog.m_labB);
}
