// The Selective Color Edit window on a real display with its OpenGL view:
// opened from the editor's tool bar on the 33-grid CMYK profile, edits made
// with the pointer and keys through the X server, applied, picked from the
// after image and from the view, kept through saving, applied to a device
// link, and the gamut failing or cancelled.

#include "bench/EditorBenchProfile.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/FineTuneWarningDlgs.h"
#include "editor/GlWnd.h"
#include "editor/SelectiveEditDlg.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FrameButtons.h"
#include "tests/editor/SelectiveStandIn.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/choice.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace {

using namespace quarel::test;
using namespace editortest;

// The editor's 33-grid CMYK printer profile, made once per program.
fs::path Cmyk33Profile()
{
    static const fs::path path = [] {
        const fs::path p = TestDir("fixtures") / "cmyk33.icc";
        EXPECT_TRUE(benchprofile::WriteCmyk33Profile(p));
        return p;
    }();
    return path;
}

std::vector<double> Lab(const ColorValue& c)
{
    double v[3];
    ReadLabValue(c, v);
    return {v[0], v[1], v[2]};
}

double DeltaE(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<std::uint8_t> Bits(CDibSection* dib)
{
    if (!dib)
        return {};
    const auto* bits = static_cast<const std::uint8_t*>(dib->GetBits());
    return std::vector<std::uint8_t>(bits, bits + std::size_t(dib->GetStride()) * std::size_t(dib->GetHeight()));
}

// Pixel (x, y) of the image through transform id as double Lab.
bool ImageLab(CTweakDoc* doc, int x, int y, int id, std::vector<double>* lab)
{
    ColorValue c{};
    if (!doc->GetImageColor(x, y, &c, id) || !Lab16ToLab(&c, &c))
        return false;
    *lab = Lab(c);
    return true;
}

template <class T>
T* ShownModal()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown() && d->IsModal())
            return d;
    return nullptr;
}

void Drag(const wxPoint& from, const wxPoint& to)
{
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    PumpEvents(std::chrono::milliseconds(20));
    sim.MouseDown();
    PumpEvents(std::chrono::milliseconds(20));
    for (int i = 1; i <= 4; ++i) {
        sim.MouseMove(from + wxPoint((to.x - from.x) * i / 4, (to.y - from.y) * i / 4));
        PumpEvents(std::chrono::milliseconds(20));
    }
    sim.MouseUp();
    PumpEvents(std::chrono::milliseconds(50));
}

// Titles of the worker dialogs as they come up, seen through an event
// filter (a fast worker may end before any timer looks).
class CWorkerTitles : public wxEventFilter
{
public:
    explicit CWorkerTitles(std::vector<std::string>* titles) : m_titles(titles) { wxEvtHandler::AddFilter(this); }
    ~CWorkerTitles() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_INIT_DIALOG)
            if (auto* d = dynamic_cast<CEditorWorkerDlg*>(event.GetEventObject()))
                m_titles->push_back(d->GetTitle().ToStdString());
        return Event_Skip;
    }

private:
    std::vector<std::string>* m_titles;
};

class SelectiveWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        ASSERT_TRUE(OpenAppProfile("SelectiveEditDlgGuiTest"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return NextAnswer(answers);
        });
        image = TestDir("images") / "photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
    }

    void TearDown() override
    {
        CloseHost(editor);
        EXPECT_EQ(0, CEditorWorkerDlg::LiveWorkers());
    }

    CTweakFrame* Open(const fs::path& profile)
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, image, profile);
        e.m_nViewCaption = 2;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        e.m_bAllowLinkProfiles = 1;
        e.m_bSelectiveEdit = 1;
        return OpenShownFrame(e);
    }

    // Selective Color Edit from the tool bar; records the worker dialogs'
    // titles while it opens. The window is then moved beside the frame.
    CSelectiveEditDlg* ShowSelective(CTweakFrame* frame)
    {
        auto* dlg = dynamic_cast<CSelectiveEditDlg*>(frame->GetToolWindow(kWinSelective));
        if (!dlg)
            return nullptr;
        CWorkerTitles watch(&workerTitles);
        if (!ClickFrameButton(frame, ID_TWEAK_SELECTIVE_EDIT))
            return nullptr;
        WaitForWork([&] { return dlg->IsShownOnScreen() && !ShownModal<CEditorGamutDlg>(); },
                    std::chrono::seconds(120));
        dlg->Move(865, 60);
        PumpEvents(std::chrono::milliseconds(100));
        return dlg;
    }

    // New with the name the Enter a Name dialog proposes; returns it.
    std::string NewEdit(CSelectiveEditDlg* dlg)
    {
        std::string proposed = "(none)";
        CWhenReady act([&] {
            auto* d = ShownModal<CEnterNameDlg>();
            if (!d)
                return false;
            auto* edit = dynamic_cast<wxTextCtrl*>(FindById(d, IDC_ENTER_NAME_EDIT));
            proposed = edit ? edit->GetValue().ToStdString(wxConvUTF8) : "";
            PointerClick(FindById(d, wxID_OK));
            return true;
        });
        EXPECT_TRUE(PointerClick(FindById(dlg, IDC_SEL_NEW)));
        EXPECT_TRUE(WaitFor([&] { return act.Done() && !ShownModal<CEnterNameDlg>(); }));
        PumpEvents();
        return proposed;
    }

    // Types text into an edit box of the window over what it holds.
    static void TypeInto(CSelectiveEditDlg* dlg, int id, const wxString& text)
    {
        auto* edit = dynamic_cast<wxTextCtrl*>(FindById(dlg, id));
        ASSERT_NE(nullptr, edit);
        ASSERT_TRUE(PointerClick(edit));
        edit->SelectAll();
        ASSERT_TRUE(TypeKeys(text));
        PumpEvents(std::chrono::milliseconds(50));
    }

    static wxString Text(CSelectiveEditDlg* dlg, int id)
    {
        auto* edit = dynamic_cast<wxTextCtrl*>(FindById(dlg, id));
        return edit ? edit->GetValue() : wxString("(none)");
    }

    static bool Shown(CSelectiveEditDlg* dlg, int id)
    {
        wxWindow* w = FindById(dlg, id);
        return w && w->IsShown();
    }

    static bool Enabled(CSelectiveEditDlg* dlg, int id)
    {
        wxWindow* w = FindById(dlg, id);
        return w && w->IsEnabled();
    }

    // The document's list replaced, then the frame's refresh.
    static void StoreEdits(CTweakFrame* frame, const std::vector<std::string>& names)
    {
        std::vector<SelectiveEdit> list(names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            list[i].name = names[i];
        ASSERT_TRUE(frame->GetActiveDocument()->SetSelectiveEdits(list));
        frame->RefreshAll();
        PumpEvents();
    }

    static std::vector<std::string> ListNames(CSelectiveEditDlg* dlg)
    {
        std::vector<std::string> names;
        auto* list = dynamic_cast<wxChoice*>(FindById(dlg, IDC_SEL_LIST));
        for (unsigned i = 0; list && i < list->GetCount(); ++i)
            names.push_back(list->GetString(i).ToStdString(wxConvUTF8));
        return names;
    }

    // Chooses Lab or LCh from the panel's colour-model menu with the pointer.
    static void ChooseModel(CSelectiveEditDlg* dlg, bool desired, const char* item, const std::string& shot = {})
    {
        int looks = 0;
        bool chosen = false;
        CWhenReady act([&] {
            wxMenu* menu = dlg->GetShownMenu();
            if (!menu || !menu->m_menu || !gtk_widget_get_mapped(menu->m_menu) || ++looks < 4)
                return false;
            if (!shot.empty()) {
                GtkWidget* top = gtk_widget_get_toplevel(menu->m_menu);
                if (GdkWindow* w = gtk_widget_get_window(top)) {
                    GdkPixbuf* pix = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
                    if (pix) {
                        gdk_pixbuf_save(pix, (OutputDir() / (shot + ".png")).c_str(), "png", nullptr, nullptr);
                        g_object_unref(pix);
                    }
                }
            }
            wxMenuItem* it = menu->FindItem(menu->FindItem(item));
            GtkWidget* widget = it ? it->GetMenuItem() : nullptr;
            GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
            if (!window)
                return false;
            GtkAllocation a;
            gtk_widget_get_allocation(widget, &a);
            int ox = 0, oy = 0;
            gdk_window_get_origin(window, &ox, &oy);
            chosen = PointerClickAt(wxPoint(ox + a.x + a.width / 2, oy + a.y + a.height / 2));
            return true;
        });
        ASSERT_TRUE(PointerClick(FindById(dlg, desired ? IDC_SEL_DESIRED_MODEL : IDC_SEL_PRINTED_MODEL)));
        ASSERT_TRUE(WaitFor([&] { return act.Done() && !dlg->GetShownMenu(); }));
        EXPECT_TRUE(chosen);
        PumpEvents();
    }

    fs::path image;
    std::unique_ptr<CTweakEditor> editor;
    std::vector<std::string> boxes;
    std::deque<int> answers;
    std::vector<std::string> workerTitles;
    SelectiveEdit want;
};

// From the tool bar: "Preparing Gamut", then the window with the coloured
// disc at L 50 and white axes; New proposes "Edit 1"; the desired colour
// set by a slider drag and by typing, the printed colour following what the
// profile prints; a* 120 is out of gamut and disables Apply; a printed
// colour moved by 10 and applied changes the after image near the colour
// only, leaves the before image and marks the document modified.
TEST_F(SelectiveWindow, EditsFromTheToolBarReachTheAfterImage)
{
    CTweakFrame* frame = Open(Cmyk33Profile());
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ(std::vector<std::string>{"Preparing Gamut"}, workerTitles);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ("Selective Color Edit", dlg->GetTitle());
    CGlWnd* view = dlg->GetView();
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->HasLists());
    EXPECT_FLOAT_EQ(50, view->GetLightness());
    EXPECT_EQ("L:50", FindById(dlg, IDC_SEL_SLICE_LABEL)->GetLabel());
    ASSERT_TRUE(WaitFor([&] { return view->GetPaintCount() > 0; }));
    PumpEvents(std::chrono::milliseconds(100));
    {
        // The disc is coloured, the axes white on black.
        const wxImage shot(SaveWindowPng(view, "selective_view_l50").string());
        ASSERT_TRUE(shot.IsOk());
        const int w = shot.GetWidth(), h = shot.GetHeight();
        int coloured = 0;
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 3) {
                const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
                coloured += std::max({r, g, b}) - std::min({r, g, b}) > 40;
            }
        EXPECT_GT(coloured, w * h / 9 / 10);
        EXPECT_GT(shot.GetRed(w / 4, h / 2) + shot.GetGreen(w / 4, h / 2) + shot.GetBlue(w / 4, h / 2), 3 * 200);
        EXPECT_GT(shot.GetRed(w / 2, h / 8) + shot.GetGreen(w / 2, h / 8) + shot.GetBlue(w / 2, h / 8), 3 * 200);
        EXPECT_EQ(0, shot.GetRed(2, 2) + shot.GetGreen(2, 2) + shot.GetBlue(2, 2));
    }
    // No edit yet: the colour controls are off.
    EXPECT_FALSE(Enabled(dlg, kDesiredSliders[0]));
    EXPECT_FALSE(Enabled(dlg, IDC_SEL_APPLY));

    EXPECT_EQ("Edit 1", NewEdit(dlg));
    auto* list = dynamic_cast<wxChoice*>(FindById(dlg, IDC_SEL_LIST));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(1u, list->GetCount());
    EXPECT_EQ("Edit 1", list->GetString(0));
    EXPECT_EQ(0, list->GetSelection());
    EXPECT_TRUE(dlg->IsModified());
    EXPECT_TRUE(Enabled(dlg, kDesiredSliders[1]));

    // A drag of the desired a* slider's knob to the right.
    auto* aSlider = dynamic_cast<wxSlider*>(FindById(dlg, kDesiredSliders[1]));
    ASSERT_NE(nullptr, aSlider);
    const wxRect r = aSlider->GetScreenRect();
    Drag(wxPoint(r.x + r.width / 2, r.y + r.height / 2), wxPoint(r.x + r.width * 5 / 8, r.y + r.height / 2));
    SelectiveEdit* edit = dlg->GetSelectedEdit();
    ASSERT_NE(nullptr, edit);
    EXPECT_GT(aSlider->GetValue(), 0);
    EXPECT_DOUBLE_EQ(aSlider->GetValue(), Lab(edit->desired)[1]);
    EXPECT_EQ(wxString::Format("%d", aSlider->GetValue()), Text(dlg, kDesiredEdits[1]));
    auto expectPrintedFollows = [&](const char* what) {
        ColorValue printed{};
        BOOL inside = 0;
        ASSERT_TRUE(doc->GetPrintedColor(edit->desired, &printed, &inside)) << what;
        const std::vector<double> want = inside ? Lab(printed) : Lab(edit->desired);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[std::size_t(c)], Lab(edit->printed)[std::size_t(c)], 1e-9) << what << " " << c;
    };
    expectPrintedFollows("drag");

    // Typing the rounded colour of an image pixel the profile prints.
    std::vector<double> target;
    for (int y = 5; y < 1200 && target.empty(); y += 61)
        for (int x = 5; x < 1600 && target.empty(); x += 67) {
            std::vector<double> lab;
            ASSERT_TRUE(ImageLab(doc, x, y, 11, &lab));
            for (double& v : lab)
                v = double(std::lround(v));
            if (std::hypot(lab[1], lab[2]) > 20 && lab[0] > 30 && lab[0] < 80 &&
                doc->IsDesiredColorInGamut(MakeLabValue(lab[0], lab[1], lab[2])))
                target = lab;
        }
    ASSERT_FALSE(target.empty());
    for (int c = 0; c < 3; ++c)
        TypeInto(dlg, kDesiredEdits[c], wxString::Format("%d", int(target[std::size_t(c)])));
    EXPECT_EQ(target, Lab(edit->desired));
    EXPECT_EQ(int(target[0]), dynamic_cast<wxSlider*>(FindById(dlg, kDesiredSliders[0]))->GetValue());
    expectPrintedFollows("typed");
    EXPECT_FALSE(Shown(dlg, IDC_SEL_DESIRED_OUT));
    EXPECT_TRUE(Enabled(dlg, IDC_SEL_APPLY));

    // a* 120 lies outside what the profile prints.
    TypeInto(dlg, kDesiredEdits[1], "120");
    EXPECT_EQ(120, Lab(edit->desired)[1]);
    EXPECT_TRUE(Shown(dlg, IDC_SEL_DESIRED_OUT));
    EXPECT_EQ("Out of Gamut", FindById(dlg, IDC_SEL_DESIRED_OUT)->GetLabel());
    EXPECT_FALSE(Enabled(dlg, IDC_SEL_APPLY));
    SaveWindowPng(dlg, "selective_out_of_gamut");

    // Back inside; the printed colour moved by 10 in a*.
    TypeInto(dlg, kDesiredEdits[1], wxString::Format("%d", int(target[1])));
    EXPECT_FALSE(Shown(dlg, IDC_SEL_DESIRED_OUT));
    const std::vector<double> desired = Lab(edit->desired);
    const int printedA = int(std::lround(Lab(edit->printed)[1]));
    TypeInto(dlg, kPrintedEdits[1], wxString::Format("%d", printedA + 10));
    EXPECT_EQ(printedA + 10, Lab(edit->printed)[1]);
    EXPECT_EQ(desired, Lab(edit->desired));
    EXPECT_TRUE(Enabled(dlg, IDC_SEL_APPLY));
    // The circle and the arrow are drawn.
    EXPECT_EQ(41u, view->GetCircle().size());
    EXPECT_EQ(5u, view->GetArrow().size());
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(dlg, "selective_edit_window");
    SaveWindowPng(view, "selective_view_edit");

    // Before Apply: printed colours of a grid of image pixels.
    struct Sample
    {
        int x, y;
        std::vector<double> source, printed;
    };
    std::vector<Sample> samples;
    for (int y = 5; y < 1200; y += 61)
        for (int x = 5; x < 1600; x += 67) {
            Sample s{x, y, {}, {}};
            ASSERT_TRUE(ImageLab(doc, x, y, 11, &s.source));
            ASSERT_TRUE(ImageLab(doc, x, y, 10, &s.printed));
            samples.push_back(s);
        }
    const std::vector<std::uint8_t> beforeBits = Bits(doc->GetBeforeBitmap());
    const std::vector<std::uint8_t> afterBits = Bits(doc->GetAfterBitmap());
    ASSERT_TRUE(PointerClick(FindById(dlg, IDC_SEL_APPLY)));
    ASSERT_TRUE(WaitForWork([&] { return !dlg->IsModified(); }, std::chrono::seconds(10)));
    PumpEvents();
    EXPECT_TRUE(doc->m_profileModified);
    EXPECT_FALSE(Enabled(dlg, IDC_SEL_APPLY));
    EXPECT_EQ(beforeBits, Bits(doc->GetBeforeBitmap()));
    EXPECT_NE(afterBits, Bits(doc->GetAfterBitmap()));
    // The change is largest near the desired colour.
    double nearShift = 0, farShift = 0;
    int nearCount = 0, farCount = 0;
    for (const Sample& s : samples) {
        std::vector<double> now;
        ASSERT_TRUE(ImageLab(doc, s.x, s.y, 10, &now));
        const double shift = DeltaE(now, s.printed), distance = DeltaE(s.source, desired);
        if (distance < 20) {
            nearShift += shift;
            ++nearCount;
        } else if (distance > 60) {
            farShift = std::max(farShift, shift);
            ++farCount;
        }
    }
    ASSERT_GT(nearCount, 0);
    ASSERT_GT(farCount, 0);
    nearShift /= nearCount;
    std::printf("near %d mean shift %.3f, far %d max shift %.3f\n", nearCount, nearShift, farCount, farShift);
    EXPECT_GT(nearShift, 1.0);
    EXPECT_LT(farShift, nearShift / 4);
    SaveWindowPng(frame, "selective_after_apply");
    EXPECT_TRUE(boxes.empty());
}

// Picks in the after view: with the desired colour active both colours
// come from the pixel (before editing and as printed now) and the slice
// moves to its L; with the printed colour active only the printed colour
// changes; without an edit a pick beeps. Over the view the pointer shows
// the tool's cursor; the pick tool takes the colour at the slice's L, the
// grab tool pans, the zoom tools zoom by 1.2 and 0.83 about the point
// (Shift swaps them, Ctrl grabs), and a resize resets the view.
TEST_F(SelectiveWindow, PicksFromTheAfterViewAndTheColourView)
{
    CTweakFrame* frame = Open(Cmyk33Profile());
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ(4, frame->GetSelectedTool());
    EXPECT_EQ("Edit 1", NewEdit(dlg));
    ASSERT_TRUE(dlg->IsDesiredActive());
    SelectiveEdit* edit = dlg->GetSelectedEdit();
    ASSERT_NE(nullptr, edit);
    // Without OpenGL there is no colour view: a failure, not a crash that
    // takes the process's other cases with it.
    CGlWnd* view = dlg->GetView();
    ASSERT_NE(nullptr, view);

    CTweakView* after = frame->GetAfterView();
    ASSERT_NE(nullptr, after);
    wxWindow* canvas = after->GetCanvas();
    auto pickAt = [&](wxPoint at, std::vector<double>* source, std::vector<double>* printed) {
        ASSERT_TRUE(PointerClick(canvas, at));
        PumpEvents();
        wxPoint pixel = at;
        ASSERT_TRUE(after->ClientToImage(pixel));
        ASSERT_TRUE(ImageLab(doc, pixel.x, pixel.y, 11, source));
        ASSERT_TRUE(ImageLab(doc, pixel.x, pixel.y, 10, printed));
    };
    const wxSize cs = canvas->GetClientSize();
    std::vector<double> source, printed;
    pickAt(wxPoint(cs.x / 3, cs.y / 3), &source, &printed);
    EXPECT_EQ(source, Lab(edit->desired));
    EXPECT_EQ(printed, Lab(edit->printed));
    EXPECT_FLOAT_EQ(float(std::lround(source[0])), view->GetLightness());
    EXPECT_EQ(wxString::Format("L:%ld", std::lround(source[0])), FindById(dlg, IDC_SEL_SLICE_LABEL)->GetLabel());

    // The printed panel made active by a click inside its group.
    wxWindow* group = FindById(dlg, IDC_SEL_PRINTED_GROUP);
    ASSERT_NE(nullptr, group);
    ASSERT_TRUE(PointerClick(dlg->GetPanel(), group->GetRect().GetBottomRight() - wxPoint(10, 10)));
    EXPECT_FALSE(dlg->IsDesiredActive());
    const std::vector<double> desiredBefore = Lab(edit->desired);
    std::vector<double> source2, printed2;
    pickAt(wxPoint(cs.x / 2, cs.y * 2 / 3), &source2, &printed2);
    EXPECT_EQ(desiredBefore, Lab(edit->desired));
    EXPECT_EQ(printed2, Lab(edit->printed));
    EXPECT_FLOAT_EQ(float(std::lround(printed2[0])), view->GetLightness());
    group = FindById(dlg, IDC_SEL_DESIRED_GROUP);
    ASSERT_TRUE(PointerClick(dlg->GetPanel(), group->GetRect().GetBottomRight() - wxPoint(10, 10)));
    EXPECT_TRUE(dlg->IsDesiredActive());

    // The pick tool in the view: a* and b* under the pointer at the slice's L.
    const wxSize vs = view->GetClientSize();
    double point[3];
    view->Unproject(vs.x / 4, vs.y / 2 + 10, point);
    ASSERT_TRUE(PointerClick(view, wxPoint(vs.x / 4, vs.y / 2 + 10)));
    const float sliceL = view->GetLightness();
    EXPECT_NEAR(sliceL, Lab(edit->desired)[0], 1e-6);
    EXPECT_NEAR(point[0] * 128, Lab(edit->desired)[1], 1e-9);
    EXPECT_NEAR(point[1] * 128, Lab(edit->desired)[2], 1e-9);
    EXPECT_LT(point[0], -0.3);

    // Over the view the pointer shows the editor's cursor of the tool.
    {
        wxUIActionSimulator move;
        move.MouseMove(view->GetScreenPosition() + wxPoint(vs.x / 2 + 5, vs.y / 2 + 7));
        move.MouseMove(view->GetScreenPosition() + wxPoint(vs.x / 2 + 6, vs.y / 2 + 7));
        GdkWindow* gdkWindow = gtk_widget_get_window(static_cast<GtkWidget*>(view->GetHandle()));
        ASSERT_NE(nullptr, gdkWindow);
        EXPECT_TRUE(WaitFor([&] { return gdk_window_get_cursor(gdkWindow) == GetTweakToolCursor(kToolPick).GetCursor(); }));
    }

    // Grab: a drag pans by the pointer's travel.
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_GRABBER));
    ASSERT_EQ(1, frame->GetSelectedTool());
    const wxPoint origin = view->GetScreenPosition();
    Drag(origin + wxPoint(vs.x / 2, vs.y / 2), origin + wxPoint(vs.x / 2 + 40, vs.y / 2 + 20));
    const double* m = view->GetModelView();
    EXPECT_NEAR(40 * 2.0 / vs.x, m[12], 1e-9);
    EXPECT_NEAR(-20 * 2.0 / vs.y, m[13], 1e-9);
    EXPECT_DOUBLE_EQ(1, m[0]);

    // Zoom in about a point: scaled by 1.2, the point nearer the centre.
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_ZOOM_IN_TOOL));
    ASSERT_EQ(2, frame->GetSelectedTool());
    double target[3], centreBefore[3], centreAfter[3];
    const wxPoint at(vs.x * 3 / 4, vs.y / 4);
    view->Unproject(at.x, at.y, target);
    view->Unproject(vs.x / 2.0, vs.y / 2.0, centreBefore);
    ASSERT_TRUE(PointerClick(view, at));
    EXPECT_NEAR(1.2, view->GetModelView()[0], 1e-9);
    view->Unproject(vs.x / 2.0, vs.y / 2.0, centreAfter);
    EXPECT_LT(std::hypot(centreAfter[0] - target[0], centreAfter[1] - target[1]),
              std::hypot(centreBefore[0] - target[0], centreBefore[1] - target[1]));
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(view, "selective_view_zoomed");

    // Shift swaps zoom in for zoom out (0.83); Ctrl makes it the grab tool.
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    PumpEvents(std::chrono::milliseconds(20));
    ASSERT_TRUE(PointerClick(view, at));
    sim.KeyUp(WXK_SHIFT);
    PumpEvents(std::chrono::milliseconds(20));
    EXPECT_NEAR(1.2 * 0.83, view->GetModelView()[0], 1e-9);
    const double panX = view->GetModelView()[12];
    sim.KeyDown(WXK_CONTROL);
    PumpEvents(std::chrono::milliseconds(20));
    Drag(origin + wxPoint(vs.x / 2, vs.y / 2), origin + wxPoint(vs.x / 2 - 30, vs.y / 2));
    sim.KeyUp(WXK_CONTROL);
    PumpEvents(std::chrono::milliseconds(20));
    EXPECT_NEAR(1.2 * 0.83, view->GetModelView()[0], 1e-9);
    // The picture follows the pointer whatever the zoom.
    EXPECT_NEAR(panX - 30 * 2.0 / vs.x, view->GetModelView()[12], 1e-9);

    // A resize undoes pan and zoom.
    view->GetParent()->SetSize(view->GetParent()->GetSize() + wxSize(-10, -10));
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_DOUBLE_EQ(1, view->GetModelView()[0]);
    EXPECT_DOUBLE_EQ(0, view->GetModelView()[12]);
    EXPECT_DOUBLE_EQ(-5, view->GetModelView()[14]);

    // Without an edit a pick beeps and changes nothing.
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PICK_COLOR));
    ASSERT_TRUE(PointerClick(FindById(dlg, IDC_SEL_DELETE)));
    EXPECT_EQ(nullptr, dlg->GetSelectedEdit());
    const int beeps = dlg->GetBeeps();
    ASSERT_TRUE(PointerClick(canvas, wxPoint(cs.x / 3, cs.y / 3)));
    PumpEvents();
    EXPECT_EQ(beeps + 1, dlg->GetBeeps());
    EXPECT_TRUE(boxes.empty());
}

// The names New proposes; deleting the last and the only edit; typed
// values outside a channel's range replaced by its limit with the text
// selected; LCh keeping the colour with ranges 0..100 and 0..359.
TEST_F(SelectiveWindow, NamesDeletingTypingAndLCh)
{
    CTweakFrame* frame = Open(Cmyk33Profile());
    ASSERT_NE(nullptr, frame);
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);

    // Names taken regardless of case are skipped; at 400 the search stops;
    // with 400 edits nothing is proposed.
    StoreEdits(frame, {"Edit 4", "edit 5", "EDIT 6"});
    EXPECT_EQ((std::vector<std::string>{"Edit 4", "edit 5", "EDIT 6"}), ListNames(dlg));
    EXPECT_EQ("Edit 7", NewEdit(dlg));
    std::vector<std::string> many;
    for (int i = 2; i <= 400; ++i)
        many.push_back("Edit " + std::to_string(i));
    StoreEdits(frame, many);
    ASSERT_EQ(399u, ListNames(dlg).size());
    EXPECT_EQ("Edit 400", NewEdit(dlg));
    ASSERT_EQ(400u, ListNames(dlg).size());
    EXPECT_EQ("", NewEdit(dlg));

    // Deleting the selected last entry selects the new last one; deleting
    // the only one leaves nothing selected and the controls off.
    StoreEdits(frame, {"One", "Two"});
    EXPECT_EQ("Edit 3", NewEdit(dlg));
    ASSERT_TRUE(PointerClick(FindById(dlg, IDC_SEL_DELETE)));
    EXPECT_EQ((std::vector<std::string>{"One", "Two"}), ListNames(dlg));
    EXPECT_EQ(1, dynamic_cast<wxChoice*>(FindById(dlg, IDC_SEL_LIST))->GetSelection());
    StoreEdits(frame, {"Only"});
    ASSERT_NE(nullptr, dlg->GetSelectedEdit());
    ASSERT_TRUE(PointerClick(FindById(dlg, IDC_SEL_DELETE)));
    EXPECT_TRUE(ListNames(dlg).empty());
    EXPECT_EQ(nullptr, dlg->GetSelectedEdit());
    EXPECT_FALSE(Enabled(dlg, kDesiredEdits[0]));
    EXPECT_FALSE(Enabled(dlg, IDC_SEL_DELETE));
    EXPECT_TRUE(Enabled(dlg, IDC_SEL_NEW));
    EXPECT_TRUE(dlg->IsModified());

    // Typed values outside the range.
    EXPECT_EQ("Edit 1", NewEdit(dlg));
    SelectiveEdit* edit = dlg->GetSelectedEdit();
    ASSERT_NE(nullptr, edit);
    const struct
    {
        int id;
        const char* typed;
        const char* shown;
        int channel;
        double value;
    } cases[] = {{kDesiredEdits[0], "150", "100", 0, 100},
                 {kDesiredEdits[0], "-5", "0", 0, 0},
                 {kDesiredEdits[1], "-200", "-128", 1, -128},
                 {kDesiredEdits[1], "200", "127", 1, 127},
                 {IDC_SEL_LIGHTNESS_RANGE_EDIT, "45", "30", -1, 30}};
    for (const auto& c : cases) {
        TypeInto(dlg, c.id, c.typed);
        auto* box = dynamic_cast<wxTextCtrl*>(FindById(dlg, c.id));
        EXPECT_TRUE(WaitFor([&] { return box->GetValue() == c.shown; })) << c.typed << " " << box->GetValue();
        PumpEvents();
        long from = -1, to = -1;
        box->GetSelection(&from, &to);
        EXPECT_EQ(0, from) << c.typed;
        EXPECT_EQ(long(std::strlen(c.shown)), to) << c.typed;
        if (c.channel >= 0) {
            EXPECT_DOUBLE_EQ(c.value, Lab(edit->desired)[std::size_t(c.channel)]) << c.typed;
        } else {
            EXPECT_EQ(30, edit->lightnessRange);
        }
    }

    // LCh: the same colour as L, C, h; C 0..100, h 0..359, -1 gives 0.
    TypeInto(dlg, kDesiredEdits[1], "20");
    TypeInto(dlg, kDesiredEdits[2], "20");
    const std::vector<double> before = Lab(edit->desired);
    ChooseModel(dlg, true, "LCh", "selective_model_menu");
    EXPECT_FALSE(dlg->IsDesiredLab());
    EXPECT_TRUE(dlg->IsPrintedLab());
    EXPECT_EQ(before, Lab(edit->desired));
    EXPECT_EQ("C", FindById(dlg, kDesiredCaptions[1])->GetLabel());
    EXPECT_EQ("h", FindById(dlg, kDesiredCaptions[2])->GetLabel());
    EXPECT_EQ("a", FindById(dlg, kPrintedCaptions[1])->GetLabel());
    auto* c = dynamic_cast<wxSlider*>(FindById(dlg, kDesiredSliders[1]));
    auto* h = dynamic_cast<wxSlider*>(FindById(dlg, kDesiredSliders[2]));
    EXPECT_EQ(0, c->GetMin());
    EXPECT_EQ(100, c->GetMax());
    EXPECT_EQ(0, h->GetMin());
    EXPECT_EQ(359, h->GetMax());
    EXPECT_EQ("28", Text(dlg, kDesiredEdits[1])); // hypot(20, 20)
    EXPECT_EQ("45", Text(dlg, kDesiredEdits[2]));
    TypeInto(dlg, kDesiredEdits[2], "300");
    EXPECT_EQ("300", Text(dlg, kDesiredEdits[2]));
    EXPECT_NEAR(300, std::atan2(Lab(edit->desired)[2], Lab(edit->desired)[1]) * 180 / M_PI + 360, 1e-3);
    TypeInto(dlg, kDesiredEdits[2], "-1");
    EXPECT_TRUE(WaitFor([&] { return Text(dlg, kDesiredEdits[2]) == "0"; }));
    EXPECT_NEAR(0, Lab(edit->desired)[2], 1e-9);
    ChooseModel(dlg, true, "Lab");
    EXPECT_TRUE(dlg->IsDesiredLab());
    EXPECT_EQ("a", FindById(dlg, kDesiredCaptions[1])->GetLabel());
    EXPECT_EQ(-128, c->GetMin());
    EXPECT_EQ(127, c->GetMax());
    EXPECT_TRUE(boxes.empty());
}

// The close question: No discards the unapplied list, Yes applies it; a
// refresh while the window is hidden discards unapplied edits unasked.
TEST_F(SelectiveWindow, CloseQuestionAndARefreshWhileHidden)
{
    constexpr const char* kQuestion = "You have made edits. Would you like to apply them now?";
    CTweakFrame* frame = Open(Cmyk33Profile());
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    std::int32_t count = -1;

    EXPECT_EQ("Edit 1", NewEdit(dlg));
    answers = {IDNO};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SELECTIVE_EDIT));
    EXPECT_EQ(std::vector<std::string>{kQuestion}, boxes);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(dlg->IsReloadPending());
    EXPECT_TRUE(dlg->GetEdits().empty());
    ASSERT_TRUE(doc->GetSelectiveEditCount(&count));
    EXPECT_EQ(0, count);

    boxes.clear();
    ASSERT_NE(nullptr, ShowSelective(frame));
    EXPECT_TRUE(ListNames(dlg).empty());
    EXPECT_EQ("Edit 1", NewEdit(dlg));
    answers = {IDYES};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SELECTIVE_EDIT));
    EXPECT_EQ(std::vector<std::string>{kQuestion}, boxes);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_FALSE(dlg->IsModified());
    ASSERT_TRUE(doc->GetSelectiveEditCount(&count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(std::vector<std::string>{"Edit 1"}, ListNames(dlg));

    // Unapplied edits go when the document changes while the window hides.
    boxes.clear();
    ASSERT_NE(nullptr, ShowSelective(frame));
    EXPECT_EQ("Edit 2", NewEdit(dlg));
    editor->HideToolWindows();
    EXPECT_FALSE(dlg->IsShown());
    frame->RefreshAll();
    EXPECT_TRUE(dlg->IsReloadPending());
    EXPECT_FALSE(dlg->IsModified());
    editor->ShowToolWindows();
    EXPECT_TRUE(WaitFor([&] { return dlg->IsShown() && !dlg->IsReloadPending(); }));
    EXPECT_EQ(std::vector<std::string>{"Edit 1"}, ListNames(dlg));
    EXPECT_TRUE(boxes.empty());
}

// The edited profile saved and opened again: "Preparing Gamut" runs as the editor opens and the
// list comes back with its names, colours and ranges.
TEST_F(SelectiveWindow, EditsComeBackFromTheSavedProfile)
{
    const fs::path saved = TestDir("saved") / "with-edits.icc";
    fs::remove(saved);
    {
        CTweakFrame* frame = Open(Cmyk33Profile());
        ASSERT_NE(nullptr, frame);
        CSelectiveEditDlg* dlg = ShowSelective(frame);
        ASSERT_NE(nullptr, dlg);
        EXPECT_EQ("Edit 1", NewEdit(dlg));
        TypeInto(dlg, kDesiredEdits[0], "55");
        TypeInto(dlg, kDesiredEdits[1], "12");
        TypeInto(dlg, kPrintedEdits[2], "-9");
        TypeInto(dlg, IDC_SEL_LIGHTNESS_RANGE_EDIT, "14");
        TypeInto(dlg, IDC_SEL_COLOR_RANGE_EDIT, "7");
        ASSERT_TRUE(PointerClick(FindById(dlg, IDC_SEL_APPLY)));
        ASSERT_TRUE(WaitForWork([&] { return !dlg->IsModified(); }, std::chrono::seconds(10)));
        want = *dlg->GetSelectedEdit();
        // Saved as the host saves it.
        ASSERT_TRUE(editor->SaveProfileAs(wxString::FromUTF8(saved.string())));
        ASSERT_TRUE(fs::exists(saved));
        editor.reset();
        PumpEvents();
    }
    workerTitles.clear();
    CTweakFrame* frame = nullptr;
    {
        CWorkerTitles watch(&workerTitles);
        frame = Open(saved);
    }
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(std::vector<std::string>{"Preparing Gamut"}, workerTitles);
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ(std::vector<std::string>{"Preparing Gamut"}, workerTitles); // not again
    ASSERT_EQ(std::vector<std::string>{"Edit 1"}, ListNames(dlg));
    const SelectiveEdit* got = dlg->GetSelectedEdit();
    ASSERT_NE(nullptr, got);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(Lab(want.desired)[std::size_t(c)], Lab(got->desired)[std::size_t(c)], 0.01) << c;
        EXPECT_NEAR(Lab(want.printed)[std::size_t(c)], Lab(got->printed)[std::size_t(c)], 0.01) << c;
    }
    EXPECT_EQ(14, got->lightnessRange);
    EXPECT_EQ(7, got->colorRange);
    EXPECT_EQ("55", Text(dlg, kDesiredEdits[0]));
    EXPECT_EQ("7", Text(dlg, IDC_SEL_COLOR_RANGE_EDIT));
    EXPECT_FALSE(dlg->IsModified());
}

// A device link: Apply runs "Applying Edits" and the list reaches the engine.
TEST_F(SelectiveWindow, DeviceLinkAppliesThroughTheWorker)
{
    CTweakFrame* frame = Open(EngineLink());
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    ASSERT_TRUE(doc->IsLink());
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("Edit 1", NewEdit(dlg));
    TypeInto(dlg, kDesiredEdits[0], "40");
    workerTitles.clear();
    CWorkerTitles watch(&workerTitles);
    ASSERT_TRUE(PointerClick(FindById(dlg, IDC_SEL_APPLY)));
    ASSERT_TRUE(WaitForWork([&] { return !dlg->IsModified(); }, std::chrono::seconds(10)));
    EXPECT_EQ(std::vector<std::string>{"Applying Edits"}, workerTitles);
    std::int32_t count = 0;
    ASSERT_TRUE(doc->GetSelectiveEditCount(&count));
    ASSERT_EQ(1, count);
    SelectiveEdit stored;
    ASSERT_TRUE(doc->GetSelectiveEdit(0, &stored));
    EXPECT_EQ("Edit 1", stored.name);
    EXPECT_NEAR(40, Lab(stored.desired)[0], 0.01);
    EXPECT_TRUE(boxes.empty());
}

// The gamut failing on a refresh: "Failed To Get Gamut", no slice, the list
// kept; cancelled: no message; a table of the wrong size: no slice, no
// message. Failing as the window shows: it closes again, reload pending.
TEST_F(SelectiveWindow, GamutFailingCancelledOrMisshapen)
{
    CTweakFrame* frame = Open(Cmyk33Profile());
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("Edit 1", NewEdit(dlg));
    ASSERT_NE(nullptr, dlg->GetView());
    ASSERT_TRUE(dlg->GetView()->HasLists());

    auto standIn = AttachStandIn(*doc);
    const std::vector<float> table(std::size_t(CGlRangeModel::kTableFloats), 20.0f);
    const struct
    {
        const char* name;
        bool fail, cancel;
        std::vector<std::string> boxes;
        std::vector<std::string> list;
    } cases[] = {{"fails", true, false, {"Failed To Get Gamut"}, {"Edit 1"}},
                 {"cancelled", false, true, {}, {"Edit 1"}},
                 {"misshapen", false, false, {}, {}}};
    auto runGamut = [&](bool cancel, const std::function<void()>& start) {
        bool acted = false;
        CWhenReady act([&] {
            auto* d = ShownModal<CEditorGamutDlg>();
            if (!d || !standIn->ComputeStarted())
                return false;
            if (cancel) {
                acted = PointerClick(FindById(d, wxID_CANCEL));
            } else {
                standIn->Open(standIn->steps);
                acted = true;
            }
            return true;
        });
        start();
        EXPECT_TRUE(WaitFor([&] { return act.Done() && !ShownModal<CEditorGamutDlg>(); }));
        PumpEvents(std::chrono::milliseconds(100));
        EXPECT_TRUE(acted);
    };
    for (const auto& c : cases) {
        // A slice shown before, for the failure to take away.
        dlg->GetView()->SetSliceTable(table.data(), CGlRangeModel::kTableFloats, 10, 90);
        ASSERT_TRUE(dlg->GetView()->HasLists());
        standIn = AttachStandIn(*doc);
        standIn->failGamut = c.fail;
        doc->m_gamutComputed = 0;
        boxes.clear();
        runGamut(c.cancel, [&] { frame->RefreshAll(); });
        EXPECT_EQ(c.boxes, boxes) << c.name;
        EXPECT_FALSE(dlg->GetView()->HasLists()) << c.name;
        EXPECT_TRUE(dlg->IsShown()) << c.name;
        EXPECT_EQ(c.list, ListNames(dlg)) << c.name;
    }
    SaveWindowPng(dlg, "selective_without_slice");

    // Failing while the window comes up: it goes away again.
    answers = {IDNO};
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_SELECTIVE_EDIT));
    ASSERT_FALSE(dlg->IsShown());
    standIn = AttachStandIn(*doc);
    standIn->failGamut = true;
    doc->m_gamutComputed = 0;
    frame->RefreshAll();
    ASSERT_TRUE(dlg->IsReloadPending());
    boxes.clear();
    runGamut(false, [&] { ClickFrameButton(frame, ID_TWEAK_SELECTIVE_EDIT); });
    EXPECT_EQ(std::vector<std::string>{"Failed To Get Gamut"}, boxes);
    EXPECT_TRUE(WaitFor([&] { return !dlg->IsShown(); }));
    EXPECT_TRUE(dlg->IsReloadPending());
}

// The status line names the control under the pointer, with the channel's
// letter of the panel's model, and empties once the pointer has left.
TEST_F(SelectiveWindow, StatusLineFollowsThePointer)
{
    CTweakFrame* frame = Open(Cmyk33Profile());
    ASSERT_NE(nullptr, frame);
    CSelectiveEditDlg* dlg = ShowSelective(frame);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("Edit 1", NewEdit(dlg));
    wxWindow* status = FindById(dlg, IDC_SEL_STATUS);
    ASSERT_NE(nullptr, status);
    const struct
    {
        int id;
        const char* text;
    } cases[] = {{IDC_SEL_NEW, "  New color edit."},
                 {kDesiredSliders[1], "  a value of current color."},
                 {kPrintedEdits[2], "  b value of printed color."},
                 {kDesiredEdits[0], "  L value of current color."},
                 {IDC_SEL_LIGHTNESS_RANGE, "  Luminance range that is effected."},
                 {IDC_SEL_COLOR_RANGE_EDIT, "  Color range that is effected."},
                 {IDC_SEL_SLICE, "  Adjust Luminance of color model."},
                 {IDC_SEL_DESIRED_MODEL, "  Modify the color model used to display the current color."}};
    wxUIActionSimulator sim;
    for (const auto& c : cases) {
        wxWindow* w = FindById(dlg, c.id);
        ASSERT_NE(nullptr, w) << c.id;
        const wxRect r = w->GetScreenRect();
        sim.MouseMove(r.GetLeft() + 3, r.GetTop() + r.height / 2);
        sim.MouseMove(r.GetLeft() + 4, r.GetTop() + r.height / 2);
        EXPECT_TRUE(WaitFor([&] { return status->GetLabel() == c.text; })) << c.text << " / " << status->GetLabel();
    }
    // Off the window: the line empties.
    sim.MouseMove(dlg->GetScreenRect().GetLeft() - 40, dlg->GetScreenRect().GetBottom() + 40);
    EXPECT_TRUE(WaitFor([&] { return status->GetLabel().empty(); })) << status->GetLabel();
}

} // namespace
