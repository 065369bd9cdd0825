// The editor's worker dialogs on a real display: "Preparing Gamut" with its
// progress bar, turning icon and Cancel, and "Applying Edits", driven with
// the pointer and keys through the X server. Workers are held at gates of a
// stand-in edit object, or run the engine itself.

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/SelectiveEdit.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/SelectiveStandIn.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <set>

#include <unistd.h>

const ResourceModule& QuarelProfilerResources();

namespace {

using namespace quarel::test;
using namespace editortest;
using editortest::AttachStandIn;
using editortest::SelectiveStandIn;

// Processor time a worker's end may cost after the user's press: the
// dialog's whole path from the press to its end, with room.
const std::chrono::milliseconds kCancelBudget{std::int64_t(TimeLimit(0.3) * 1000)};

template <class T>
T* ShownDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown() && d->IsModal())
            return d;
    return nullptr;
}

wxString Label(wxWindow* dialog, int id)
{
    wxWindow* w = dialog ? FindById(dialog, id) : nullptr;
    return w ? w->GetLabel() : wxString("(none)");
}

int Gauge(wxWindow* dialog)
{
    auto* g = dynamic_cast<wxGauge*>(FindById(dialog, IDC_WORKER_PROGRESS));
    return g ? g->GetValue() : -1;
}

// Whether the icon shows the picture of the given animation frame.
bool ShowsFrame(wxWindow* dialog, int frame)
{
    static const int ids[8] = {743, 744, 745, 746, 747, 748, 7490, 7500};
    auto* icon = dynamic_cast<wxStaticBitmap*>(FindById(dialog, IDC_WORKER_ICON));
    if (!icon)
        return false;
    const wxImage shown = icon->GetBitmap().ConvertToImage();
    const wxImage want = LoadBitmapResource(ids[frame]).ConvertToImage();
    return shown.IsOk() && want.IsOk() && shown.GetSize() == wxSize(16, 16) && want.GetSize() == wxSize(16, 16) &&
           std::memcmp(shown.GetData(), want.GetData(), 16 * 16 * 3) == 0;
}

void PressKey(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
    PumpEvents(std::chrono::milliseconds(50));
}

// A printer profile whose saved edits hold selective edits in intent 2.
fs::path ProfileWithSelectiveEdits()
{
    static const fs::path path = [] {
        const fs::path p = TestDir("fixtures") / "selective.icc";
        CTweakDoc doc;
        EXPECT_EQ(S_OK, doc.OpenProfileToEdit(PrinterProfile().string().c_str()));
        doc.m_intent = 2;
        std::vector<SelectiveEdit> list = TwoEdits();
        EXPECT_TRUE(doc.SetSelectiveEdits(list));
        CmsPtr<ICmsEditObject> edit;
        EXPECT_EQ(S_OK, CmsQueryRequired(doc.GetEditObject(), IID_ICmsEditObject, edit));
        CmsPtr<ICmsProfileObject> saved;
        EXPECT_EQ(S_OK, edit->GetEditedProfile(1, saved.Out()));
        EXPECT_EQ(S_OK, enginetest::SaveAs(saved.Get(), p));
        return p;
    }();
    return path;
}

class WorkerDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text);
            return int(IDOK);
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook(nullptr);
        EXPECT_EQ(0, CEditorWorkerDlg::LiveWorkers());
        EXPECT_TRUE(boxes.empty());
    }
    std::vector<wxString> boxes;
};

// A profile with selective edits: EnsureGamut asks the counts of intents
// 0, 1 and 2, then runs "Preparing Gamut", whose bar follows the engine's
// reports while the icon turns; the gamut is then known.
TEST_F(WorkerDialogs, PreparingGamutAsksTheCountsThenShowsProgress)
{
    CTweakDoc doc;
    auto standIn = AttachStandIn(doc);
    standIn->counts[2] = 2;
    int phase = 0;
    std::set<int> frames;
    std::vector<int> bar;
    std::thread::id uiThread = std::this_thread::get_id();
    CTicker ticker([&] {
        auto* dlg = ShownDialog<CEditorGamutDlg>();
        if (!dlg || !standIn->ComputeStarted())
            return false;
        frames.insert(dlg->GetAnimationFrame());
        switch (phase) {
        case 0:
            EXPECT_EQ("Preparing Gamut", dlg->GetTitle());
            EXPECT_EQ("Finding Gamut Surface .....", Label(dlg, IDC_WORKER_TEXT));
            EXPECT_EQ("Cancel", Label(dlg, wxID_CANCEL));
            EXPECT_FALSE(FindById(dlg, IDC_WORKER_PERCENT)->IsShown());
            EXPECT_EQ(0, Gauge(dlg));
            bar.push_back(Gauge(dlg));
            SaveWindowPng(dlg, "editor_preparing_gamut_start");
            standIn->Open(1);
            phase = 1;
            return false;
        case 1:
        case 2:
            // Each opened step shows as its percentage, in the bar and in
            // the hidden number.
            if (Gauge(dlg) != 25 * phase)
                return false;
            EXPECT_EQ(wxString::Format("%d", 25 * phase), Label(dlg, IDC_WORKER_PERCENT));
            bar.push_back(Gauge(dlg));
            standIn->Open(1);
            ++phase;
            return false;
        case 3:
            if (Gauge(dlg) != 75 || frames.size() < 3)
                return false;
            bar.push_back(Gauge(dlg));
            EXPECT_TRUE(ShowsFrame(dlg, dlg->GetAnimationFrame()));
            SaveWindowPng(dlg, "editor_preparing_gamut_75");
            standIn->Open(1);
            return true;
        }
        return false;
    });
    EXPECT_EQ(1, doc.EnsureGamut(nullptr));
    EXPECT_TRUE(ticker.Done());
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), bar);
    EXPECT_GE(frames.size(), 3u);
    const auto calls = standIn->Calls();
    EXPECT_EQ((std::vector<std::string>{"count 0", "count 1", "count 2", "compute 0 1"}), calls);
    EXPECT_NE(uiThread, standIn->ComputeThread());
    EXPECT_TRUE(doc.m_gamutComputed);
    EXPECT_EQ(nullptr, ShownDialog<CEditorGamutDlg>());
}

// Run directly (as the selective-colour dialog does): the icon shows each
// of its eight frames in turn, stops when the worker has ended, and the
// result is handed over once.
TEST_F(WorkerDialogs, IconCyclesThenStopsAndTheResultIsTakenOnce)
{
    CTweakDoc doc;
    auto standIn = AttachStandIn(doc);
    CEditorGamutDlg dlg(nullptr);
    dlg.m_pDoc = &doc;
    std::vector<int> seen;
    CTicker ticker([&] {
        if (!dlg.IsModal() || !standIn->ComputeStarted())
            return false;
        if (seen.empty() || seen.back() != dlg.GetAnimationFrame()) {
            EXPECT_TRUE(ShowsFrame(&dlg, dlg.GetAnimationFrame())) << dlg.GetAnimationFrame();
            seen.push_back(dlg.GetAnimationFrame());
        }
        if (seen.size() < 4)
            return false;
        standIn->Open(standIn->steps);
        return true;
    });
    EXPECT_EQ(wxID_OK, dlg.ShowModal());
    ASSERT_GE(seen.size(), 4u);
    // The frames follow each other round the eight.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i - 1], seen[i]);
    EXPECT_FALSE(dlg.WorkerRunning());
    const int stopped = dlg.GetAnimationFrame();
    PumpEvents(std::chrono::milliseconds(400));
    EXPECT_EQ(stopped, dlg.GetAnimationFrame());
    EXPECT_TRUE(ShowsFrame(&dlg, stopped));

    ASSERT_TRUE(dlg.HasResult());
    float* data = nullptr;
    std::int32_t count = 0;
    double lo = 0, hi = 0;
    ASSERT_TRUE(dlg.TakeResult(&data, &count, &lo, &hi));
    EXPECT_EQ(6, count);
    EXPECT_EQ(3, lo);
    EXPECT_EQ(97, hi);
    CTweakDoc::FreeTaskMem(data);
    EXPECT_FALSE(dlg.TakeResult(&data, &count, &lo, &hi));
    EXPECT_FALSE(dlg.HasResult());

    // Run again, the same window computes afresh.
    auto again = AttachStandIn(doc);
    again->Open(again->steps);
    EXPECT_EQ(wxID_OK, dlg.ShowModal());
    EXPECT_TRUE(dlg.HasResult());
    EXPECT_EQ((std::vector<std::string>{"compute 0 1"}), again->Calls());
}

// Cancel pressed twice only repeats the text; the dialog ends once, with
// Cancel, when the worker has stopped, and EnsureGamut gives -1.
TEST_F(WorkerDialogs, CancelPressedTwiceEndsOnceWithCancel)
{
    CTweakDoc doc;
    auto standIn = AttachStandIn(doc);
    standIn->counts[1] = 1;
    standIn->holdAfterCancel = true;
    int presses = 0;
    CTicker ticker([&] {
        auto* dlg = ShownDialog<CEditorGamutDlg>();
        if (!dlg || !standIn->ComputeStarted())
            return false;
        if (presses < 2) {
            PumpEvents(std::chrono::milliseconds(50));
            EXPECT_TRUE(PointerClick(FindById(dlg, wxID_CANCEL)));
            ++presses;
            EXPECT_TRUE(WaitFor([&] { return standIn->SawCancel(); }));
            EXPECT_EQ("Canceling operation ... please wait.", Label(dlg, IDC_WORKER_TEXT));
            // Held: the window stays until the worker has ended.
            PumpEvents(std::chrono::milliseconds(50));
            EXPECT_TRUE(dlg->IsModal());
            if (presses == 2)
                SaveWindowPng(dlg, "editor_preparing_gamut_canceling");
            return false;
        }
        standIn->Finish();
        return true;
    });
    EXPECT_EQ(-1, doc.EnsureGamut(nullptr));
    EXPECT_EQ(2, presses);
    EXPECT_FALSE(doc.m_gamutComputed);
    EXPECT_TRUE(standIn->ComputeEnded());
}

// From the press of Cancel to the end of the dialog: the worker stops at
// the token and its end message closes the window, with little work.
TEST_F(WorkerDialogs, CancelEndsTheDialogPromptly)
{
    CTweakDoc doc;
    auto standIn = AttachStandIn(doc);
    standIn->counts[3] = 5;
    std::chrono::milliseconds cpu{-1};
    double wallMs = -1;
    CTicker ticker([&] {
        auto* dlg = ShownDialog<CEditorGamutDlg>();
        if (!dlg || !standIn->ComputeStarted())
            return false;
        wxWindow* cancel = FindById(dlg, wxID_CANCEL);
        PumpEvents(std::chrono::milliseconds(50));
        // The pointer rests on Cancel before the first press is timed.
        wxUIActionSimulator sim;
        const wxPoint target = cancel->ClientToScreen(wxPoint(cancel->GetClientSize().x / 2, cancel->GetClientSize().y / 2));
        sim.MouseMove(target);
        EXPECT_TRUE(WaitFor([&] { return wxGetMousePosition() == target; }));
        PumpEvents(std::chrono::milliseconds(20));
        const auto cpu0 = ProcessCpuTime();
        const auto wall0 = std::chrono::steady_clock::now();
        sim.MouseClick();
        // A second press straight after, when the window is still there.
        if (dlg->IsModal())
            sim.MouseClick();
        EXPECT_TRUE(WaitForWork([&] { return !dlg->IsModal(); }, kCancelBudget));
        cpu = ProcessCpuTime() - cpu0;
        wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        return true;
    });
    EXPECT_EQ(-1, doc.EnsureGamut(nullptr));
    EXPECT_GE(cpu.count(), 0);
    EXPECT_LT(cpu, kCancelBudget);
    RecordProperty("cancelCpuMs", std::to_string(cpu.count()));
    RecordProperty("cancelWallMs", std::to_string(wallMs));
    EXPECT_TRUE(standIn->SawCancel());
}

// Closing the window while its worker runs cancels the job and joins the
// worker before the window is gone; the worker's late end message is
// dropped, and another job's end message never ends a window.
TEST_F(WorkerDialogs, ClosingMidRunJoinsTheWorker)
{
    CTweakDoc doc;
    auto standIn = AttachStandIn(doc);
    standIn->counts[0] = 1;
    CTweakDoc other;
    std::chrono::milliseconds closeCpu{-1};
    CTicker ticker([&] {
        auto* dlg = ShownDialog<CEditorGamutDlg>();
        if (!dlg || !standIn->ComputeStarted())
            return false;
        auto* stranger = new wxThreadEvent(EVT_TWEAK_WORKER_END_296);
        stranger->SetPayload(&other);
        wxQueueEvent(dlg, stranger);
        PumpEvents(std::chrono::milliseconds(100));
        EXPECT_TRUE(dlg->IsModal());
        EXPECT_TRUE(dlg->WorkerRunning());
        closeCpu = ProcessCpuTime();
        dlg->EndModal(wxID_ABORT);
        return true;
    });
    // Closed before the gamut was computed: not ready, as after a cancel.
    EXPECT_EQ(-1, doc.EnsureGamut(nullptr));
    closeCpu = ProcessCpuTime() - closeCpu;
    EXPECT_EQ(0, CEditorWorkerDlg::LiveWorkers());
    EXPECT_TRUE(standIn->SawCancel());
    EXPECT_TRUE(standIn->ComputeEnded());
    EXPECT_LT(closeCpu, kCancelBudget);
    EXPECT_FALSE(doc.m_gamutComputed);
    PumpEvents(std::chrono::milliseconds(100));

    // The next run on the same document is not ended by anything left over.
    auto next = AttachStandIn(doc);
    next->counts[0] = 1;
    std::vector<int> bar;
    CTicker second([&] {
        auto* dlg = ShownDialog<CEditorGamutDlg>();
        if (!dlg || !next->ComputeStarted())
            return false;
        PumpEvents(std::chrono::milliseconds(100));
        EXPECT_TRUE(dlg->IsModal());
        next->Open(next->steps);
        return true;
    });
    EXPECT_EQ(1, doc.EnsureGamut(nullptr));
    EXPECT_TRUE(doc.m_gamutComputed);
}

// The engine itself behind the dialog: a saved profile with selective edits
// needs its gamut at once; the bar reaches the end and the gamut is known.
TEST_F(WorkerDialogs, PreparingGamutOnTheEngine)
{
    CTweakDoc doc;
    ASSERT_EQ(S_OK, doc.OpenProfileToEdit(ProfileWithSelectiveEdits().string().c_str()));
    EXPECT_FALSE(doc.m_gamutComputed);
    int highest = 0;
    CTicker ticker([&] {
        if (auto* dlg = ShownDialog<CEditorGamutDlg>())
            highest = std::max(highest, Gauge(dlg));
        return false;
    });
    EXPECT_EQ(1, doc.EnsureGamut(nullptr));
    EXPECT_TRUE(doc.m_gamutComputed);
    EXPECT_GT(highest, 0);
    // Known now: asked again, nothing runs.
    EXPECT_EQ(1, doc.EnsureGamut(nullptr));
}

// "Applying Edits" has no button and neither Escape nor Enter ends it; it
// ends with OK when the list was written, with Cancel when it was not.
TEST_F(WorkerDialogs, ApplyingEditsCannotBeClosedAndReportsTheWrite)
{
    for (bool fail : {false, true}) {
        CTweakDoc doc;
        doc.m_intent = 1;
        auto standIn = AttachStandIn(doc);
        standIn->holdWrite = true;
        standIn->failWrite = fail;
        std::vector<SelectiveEdit> list = TwoEdits();
        CApplyEditsDlg dlg(nullptr);
        dlg.m_pDoc = &doc;
        dlg.m_pEdits = &list;
        CTicker ticker([&] {
            if (!dlg.IsModal() || !standIn->WriteStarted())
                return false;
            EXPECT_EQ("Applying Edits", dlg.GetTitle());
            EXPECT_NE(nullptr, FindByLabel(&dlg, "Applying Selective Color Edits....."));
            EXPECT_EQ(nullptr, FindById(&dlg, wxID_CANCEL));
            EXPECT_EQ(nullptr, FindById(&dlg, wxID_OK));
            if (!fail)
                SaveWindowPng(&dlg, "editor_applying_edits");
            PressKey(WXK_ESCAPE);
            PressKey(WXK_RETURN);
            PumpEvents(std::chrono::milliseconds(100));
            EXPECT_TRUE(dlg.IsModal());
            standIn->Finish();
            return true;
        });
        EXPECT_EQ(fail ? wxID_CANCEL : wxID_OK, dlg.ShowModal()) << fail;
        EXPECT_EQ((std::vector<std::string>{"replace 1 2 2"}), standIn->Calls());
        EXPECT_EQ(0, list[0].index);
        EXPECT_EQ(1, list[1].index);
        EXPECT_TRUE(doc.m_profileModified);
    }
    // No document, or no list: ends at once with Cancel.
    CApplyEditsDlg none(nullptr);
    EXPECT_EQ(wxID_CANCEL, none.ShowModal());
}

// The editor's frame as the dialogs see it: a window that names its document.
class DocumentFrame : public wxFrame, public ITweakDocumentFrame
{
public:
    explicit DocumentFrame(CTweakDoc* doc) : wxFrame(nullptr, wxID_ANY, "editor"), m_doc(doc) {}
    CTweakDoc* GetActiveDocument() const override { return m_doc; }

private:
    CTweakDoc* m_doc;
};

// For a device link the edits go through "Applying Edits" on a worker; the
// dialog finds the document through the editor's frame and ends with OK,
// and the engine then holds the list.
TEST_F(WorkerDialogs, ApplyingEditsForALinkPutsTheEditsInTheEngine)
{
    const fs::path linkPath = EngineLink();
    ASSERT_TRUE(fs::exists(linkPath));
    CTweakDoc doc;
    ASSERT_EQ(S_OK, doc.OpenProfileToEdit(linkPath.string().c_str()));
    ASSERT_TRUE(doc.IsLink());
    auto* frame = new DocumentFrame(&doc);
    CTweakEditor editor;
    editor.m_pFrame = frame;
    SetCurrentTweakEditor(&editor);
    EXPECT_EQ(&doc, GetActiveTweakDoc());

    std::vector<SelectiveEdit> list = TwoEdits();
    int result = 0;
    {
        CApplyEditsDlg dlg(frame);
        dlg.m_pEdits = &list;
        result = dlg.ShowModal();
        EXPECT_EQ(&doc, dlg.m_pDoc);
    }
    EXPECT_EQ(wxID_OK, result);
    EXPECT_TRUE(doc.m_profileModified);
    std::int32_t n = -1;
    ASSERT_TRUE(doc.GetSelectiveEditCount(&n));
    ASSERT_EQ(2, n);
    for (std::int32_t i = 0; i < n; ++i) {
        SelectiveEdit got;
        ASSERT_TRUE(doc.GetSelectiveEdit(i, &got));
        EXPECT_EQ(list[std::size_t(i)].name, got.name);
        EXPECT_EQ(list[std::size_t(i)].colorRange, got.colorRange);
        EXPECT_EQ(list[std::size_t(i)].lightnessRange, got.lightnessRange);
        EXPECT_EQ(0, std::memcmp(&list[std::size_t(i)].printed, &got.printed, sizeof(ColorValue)));
    }

    SetCurrentTweakEditor(nullptr);
    editor.m_pFrame = nullptr;
    frame->Destroy();
    PumpEvents();
}

} // namespace
