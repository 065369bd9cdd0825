#pragma once
// The evaluation pages driven as a user drives them, and what checks their
// results: the trend file read back, lcms2 on the evaluated profile, the
// average difference of the colours the screen can show.

#include "tests/support/ProgramUnderTest.h"
#include "controls/MButton.h"
#include "core/TrendFile.h"
#include "core/wx/Preferences.h"
#include "display/ViewEvalReadPage.h"
#include "display/ViewMeasureIds.h"
#include "display/format/CelbEntry.h"
#include "display/format/EvalSwatchFile.h"
#include "tests/support/GuiTest.h"

#include <lcms2.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace disptest {

using namespace std::chrono_literals;

// The display wizard's evaluation pages.
constexpr int kEvalPage = 35;
constexpr int kTrendPage = 36;

// The preference folder with the default swatch set in it, as the
// program's start leaves it.
inline std::filesystem::path PreferenceFolderWithSwatchSet()
{
    const std::filesystem::path pref(GetPreferenceFolder().utf8_string());
    EXPECT_TRUE(ProvideDefaultSwatchSet(pref));
    return pref;
}

// The records of a trend file, in order (none when it cannot be read).
inline std::vector<TrendRecord> ReadTrend(const std::filesystem::path& path)
{
    std::vector<TrendRecord> out;
    CTrendFile file;
    if (!file.OpenForRead(path))
        return out;
    TrendRecord r;
    while (file.ReadRecord(r)) {
        out.push_back(r);
        r = TrendRecord{};
    }
    return out;
}

// The program's Lab profile and monitor profile through lcms2, as the page
// should have used them.
struct LcmsOracle
{
    explicit LcmsOracle(const std::filesystem::path& monitor)
    {
        lab = cmsCreateLab4Profile(nullptr);
        display = cmsOpenProfileFromFile(monitor.string().c_str(), "r");
        if (!lab || !display)
            return;
        toRgb = cmsCreateTransform(lab, TYPE_Lab_DBL, display, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                   cmsFLAGS_NOCACHE);
        // Through the screen's 16-bit RGB, which clips what it cannot show,
        // as the engine's 16-bit path does.
        toDevice = cmsCreateTransform(lab, TYPE_Lab_DBL, display, TYPE_RGB_16, INTENT_ABSOLUTE_COLORIMETRIC,
                                      cmsFLAGS_NOCACHE);
        fromDevice = cmsCreateTransform(display, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE);
    }
    ~LcmsOracle()
    {
        if (toRgb)
            cmsDeleteTransform(toRgb);
        for (cmsHTRANSFORM t : {toDevice, fromDevice})
            if (t)
                cmsDeleteTransform(t);
        if (lab)
            cmsCloseProfile(lab);
        if (display)
            cmsCloseProfile(display);
    }
    bool Ok() const { return toRgb && toDevice && fromDevice; }
    std::array<int, 3> Rgb(const double* l) const
    {
        cmsCIELab in{l[0], l[1], l[2]};
        std::uint16_t out[3] = {};
        cmsDoTransform(toRgb, &in, out, 1);
        return {out[0] >> 8, out[1] >> 8, out[2] >> 8};
    }
    double RoundTripMove(const double* l) const
    {
        cmsCIELab in{l[0], l[1], l[2]}, out{};
        std::uint16_t device[3] = {};
        cmsDoTransform(toDevice, &in, device, 1);
        cmsDoTransform(fromDevice, device, &out, 1);
        return std::sqrt((in.L - out.L) * (in.L - out.L) + (in.a - out.a) * (in.a - out.a) +
                         (in.b - out.b) * (in.b - out.b));
    }
    cmsHPROFILE lab = nullptr, display = nullptr;
    cmsHTRANSFORM toRgb = nullptr, toDevice = nullptr, fromDevice = nullptr;
};


// Measure pressed with the pointer and the run followed to its end; the
// progress texts seen on the way.
inline std::vector<wxString> MeasureEvalPage(quarel::test::CProgramUnderTest& program, CViewEvalReadPage* page,
                                             const std::string& shot = {})
{
    std::vector<wxString> seen;
    EXPECT_TRUE(quarel::test::PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    EXPECT_TRUE(page->IsMeasuring());
    EXPECT_EQ("Cancel", page->GetDlgItem(IDC_VIEW_MEASURE)->GetLabel());
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_FALSE(page->GetDlgItem(IDC_EVAL_SAVE_CHART)->IsEnabled());
    bool shotTaken = shot.empty();
    EXPECT_TRUE(quarel::test::WaitFor(
        [&] {
            const wxString s = page->GetDlgItem(IDC_VIEW_SAMPLE)->GetLabel();
            if (page->IsMeasuring() && (seen.empty() || seen.back() != s))
                seen.push_back(s);
            if (!shotTaken && seen.size() == 6) {
                shotTaken = true;
                quarel::test::SaveWindowPng(program.MainFrame(), shot);
            }
            return !page->IsMeasuring();
        },
        60s));
    quarel::test::PumpEvents(50ms);
    return seen;
}

// Every colour measured, its difference the distance of its two Labs, and
// the colours the screen can show (more than ten) within 1 on average.
inline void ExpectMeasuredWithinOne(const celbEntryList& entries)
{
    double sum = 0;
    int count = 0;
    for (const celbEntry& e : entries) {
        ASSERT_TRUE(e.hasMeasured);
        ASSERT_TRUE(std::isfinite(e.deltaE));
        EXPECT_NEAR(e.deltaE, std::sqrt(std::pow(e.measuredLab[0] - e.referenceLab[0], 2) +
                                        std::pow(e.measuredLab[1] - e.referenceLab[1], 2) +
                                        std::pow(e.measuredLab[2] - e.referenceLab[2], 2)),
                    1e-9);
        if (e.referenceInGamut) {
            sum += e.deltaE;
            ++count;
        }
    }
    ASSERT_GT(count, 10);
    EXPECT_LT(sum / count, 1.0);
}

} // namespace disptest
