#pragma once
// The display measuring pages in a shown main frame, read by a scripted
// instrument (tests/support/FakeViewDevice.h) and polled on the test's
// clock: going to a page of the display wizard, scripted luminances, the
// pages' logs.

#include "tests/display/DisplayTestSupport.h"
#include "tests/support/FakeViewDevice.h"

#include "display/ViewMeasureIds.h"
#include "wizard/PageDialog.h"
#include "instruments/sim/VirtualDisplay.h"

#include <wx/ffile.h>
#include <wx/tokenzr.h>

#include <mutex>
#include <vector>

namespace disptest {

class MeasuringPageTest : public DisplayDocTest
{
protected:
    static constexpr int kDisplayWizard = 3;

    MeasuringPageTest(const std::string& tag, int displayType) : DisplayDocTest(tag), m_displayType(displayType) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        UseFakeInstrument();
        vd->m_viewDisplayType = m_displayType;
        vd->m_viewDeviceSelection = 1; // no calibration prompt
    }
    void TearDown() override
    {
        program.ShowPage(nullptr);
        if (vd)
            vd->CloseSensor(1);
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        UseVirtualDisplay(false);
        DisplayDocTest::TearDown();
    }
    void UseFakeInstrument()
    {
        auto script = m_script;
        CProofViewDoc::SetSensorDeviceFactory(
            [script](int) -> std::unique_ptr<CViewDevice> { return std::make_unique<CFakeViewDevice>(script); });
    }
    // The page of the display wizard, shown (null when it is not of Page).
    template <class Page>
    Page* GoTo(int pageId)
    {
        program.Shell().GoToPage(kDisplayWizard, program.Shell().GetPageIndex(pageId, kDisplayWizard));
        quarel::test::PumpEvents();
        auto* page = dynamic_cast<Page*>(program.ShownPage());
        return page && page->GetSafeWindow() ? page : nullptr;
    }
    // The luminances the next readings give, in turn.
    void Script(const std::vector<double>& ys)
    {
        std::lock_guard<std::mutex> lock(m_script->lock);
        m_script->queue.clear();
        for (double y : ys)
            m_script->queue.push_back({y, 0.31, 0.32});
    }
    // Clicks Measure and waits for the run to begin: until the click has
    // reached the page, "not measuring" is not yet the run's end. The run
    // cannot end unseen, as its polls wait for this wait's looks.
    template <class Page>
    static bool ClickMeasure(Page* page)
    {
        return quarel::test::PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)) &&
               quarel::test::WaitFor([&] { return page->IsMeasuring() != 0; }, std::chrono::milliseconds(20000));
    }
    // Waits for a run to end.
    template <class Page>
    static bool Stopped(Page* page)
    {
        return quarel::test::WaitFor([&] { return !page->IsMeasuring(); }, std::chrono::milliseconds(20000));
    }
    wxWindow* Item(CPageDialog* page, int id) { return page->GetDlgItem(id); }
    wxString Text(CPageDialog* page, int id)
    {
        wxWindow* w = Item(page, id);
        return w ? w->GetLabel() : wxString("<none>");
    }
    bool Shown(CPageDialog* page, int id)
    {
        wxWindow* w = Item(page, id);
        return w && w->IsShown();
    }
    // A page's log in the log folder (with lf, CR LF read as LF).
    wxString LogText(const wxString& name, bool lf = false)
    {
        wxString folder;
        program.Shell().GetLogFilePath(folder, true);
        wxFFile f(folder + name, "rb");
        wxString text;
        if (f.IsOpened())
            f.ReadAll(&text);
        if (lf)
            text.Replace("\r\n", "\n");
        return text;
    }
    static int CountLines(const wxString& text, const wxString& start)
    {
        int n = 0;
        for (const wxString& line : wxStringTokenize(text, "\r\n"))
            if (line.StartsWith(start))
                ++n;
        return n;
    }

    std::shared_ptr<FakeViewScript> m_script = std::make_shared<FakeViewScript>();
    int m_displayType;
    TickedMeasuring m_ticks;
};

} // namespace disptest
