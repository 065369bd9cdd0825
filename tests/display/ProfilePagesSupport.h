#pragma once
// The patch-measuring and profile-creation pages driven as a user drives
// them: Measure pressed with the pointer and the run followed to its end,
// the save dialog answered by a script.

#include "tests/display/ProfileOracles.h"

#include "tests/support/ProgramUnderTest.h"
#include "controls/MButton.h"
#include "controls/choosers/FileDialog.h"
#include "display/QuarelSensorDlg.h"
#include "display/ViewMeasureIds.h"
#include "tests/support/TimeBounds.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace disptest {

// Processor time a build of the test displays' profiles takes at most, with
// room: the wait for a build ends on the build, however busy the machine.
inline constexpr std::chrono::milliseconds kBuildWork{std::int64_t(quarel::test::TimeLimit(20.0) * 1000)};

// Undoes what the display pages leave before the document goes: the page
// left, the instrument closed, the measuring fill taken away, the virtual
// display's knobs closed, the save dialog's script and the engine access
// dropped.
inline void LeaveDisplayPages(quarel::test::CProgramUnderTest& program, CProofViewDoc* vd)
{
    CFileDialog::SetRunHook(nullptr);
    program.ShowPage(nullptr);
    if (vd) {
        vd->CloseSensor(1);
        vd->RepaintAllWindows();
    }
    if (CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow())
        knobs->Destroy();
    SetDisplayProfileEngineAccess({});
}

// The sample numbers of "Measuring sample %d of %d..." texts never go down.
inline bool Rising(const std::vector<wxString>& statuses)
{
    long last = 0;
    for (const wxString& s : statuses) {
        long n = 0;
        if (!s.AfterFirst(' ').AfterFirst(' ').BeforeFirst(' ').ToLong(&n) || n < last)
            return false;
        last = n;
    }
    return true;
}

// The save dialog answers with this path and filter entry (from 0).
inline void AnswerSave(const std::filesystem::path& path, int filterIndex)
{
    CFileDialog::SetRunHook([path, filterIndex](wxFileDialog&, std::vector<std::string>& paths, int& index) {
        paths = {path.string()};
        index = filterIndex;
        return int(IDOK);
    });
}

// Measure pressed with the pointer on the patch-measuring page and the run
// followed to its end; the status texts seen on the way are kept, and a
// screenshot taken mid-way through the first stage (a later one could miss
// the short last texts).
inline void MeasurePatchesOnPage(quarel::test::CProgramUnderTest& program, CQuarelSensorDlg* page,
                                 std::vector<wxString>* statuses, const std::string& shot = "display_sensor_measuring")
{
    using namespace std::chrono_literals;
    const auto text = [page](int id) {
        wxWindow* w = page->GetDlgItem(id);
        return w ? w->GetLabel() : wxString("<none>");
    };
    ASSERT_TRUE(quarel::test::PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    EXPECT_TRUE(page->IsRunning());
    EXPECT_EQ("Cancel", text(IDC_VIEW_MEASURE));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_FALSE(program.BackButton()->IsEnabled());
    bool shot5 = false;
    ASSERT_TRUE(quarel::test::WaitFor(
        [&] {
            const wxString s = text(IDC_VIEW_SAMPLE);
            if (page->IsRunning() && (statuses->empty() || statuses->back() != s))
                statuses->push_back(s);
            if (!shot5 && statuses->size() == 5) {
                shot5 = true;
                quarel::test::SaveWindowPng(program.MainFrame(), shot);
            }
            return !page->IsRunning();
        },
        60s));
    quarel::test::PumpEvents(50ms);
}

} // namespace disptest
