// The printer workflow from the home page to a saved profile, as a new user
// goes through it: a CMYK profile from FOGRA39L's measurements, an update of
// that profile to a lower ink limit and device links at each table size.
// The pointer and the keyboard drive the pages through the X server; lcms2
// opening the saved files on its own is the oracle.
#include "tests/printer/PrinterWizardTest.h"
#include "tests/printer/model/Fogra39Data.h"
#include "tests/printer/model/PrintDocTestHost.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TimeBounds.h"

#include "controls/IDCombo.h"
#include "controls/choosers/FileDialog.h"
#include "core/ColorValue.h"
#include "core/PatchSetHelpers.h"
#include "engine/CmsError.h"
#include "core/DefaultProfileFiles.h"
#include "printer/AdvancedOptSubDlg.h"
#include "printer/CreatePrintProfile.h"
#include "printer/InkControlOptSubDlg.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrinterOptionPages.h"
#include "printer/model/PrintProfileBuild.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quarel::test;
using namespace printerwizard;

namespace {

// Private tags that lcms2 has no enum names for, hence the casts. The tests look just for their
// presence: DEVS in printer profiles, SRCS in device links.
constexpr auto kDevs = static_cast<cmsTagSignature>(0x44455653); // 'DEVS'
constexpr auto kSrcs = static_cast<cmsTagSignature>(0x53524353); // 'SRCS'

// Processor time a build of the test profiles takes at most, with room (the
// largest, a 21-point device link, takes under 4 s).
constexpr std::chrono::milliseconds kBuildWork{std::int64_t(TimeLimit(20.0) * 1000)};

// FOGRA39L built once per test program off screen (heavy black to 90 %,
// 300 %, 17 grid, contrast +10): the profile the update and the links
// start from.
const fs::path& Fogra39Profile()
{
    // A failed build leaves this path empty and isn't tried again, because the once flag is set
    // all the same. Tests therefore check for an empty path before they use it.
    static fs::path file;
    static std::once_flag once;
    std::call_once(once, [] {
        printdoctest::DocWithHost d;
        printdoctest::PrepareFogra(d.doc);
        PrintProfileBuildRequest request;
        request.version = 0x04000000;
        request.path = MakeTempDir("fogra39-built") / "FOGRA39 base.icm";
        const PrintProfileBuildResult r = RunPrintProfileBuild(d.doc, request, MakeCmsCancelToken(), nullptr);
        if (r.outcome.IsDone())
            file = request.path;
        else
            ADD_FAILURE() << "FOGRA39 base profile: " << r.outcome.Reason();
    });
    return file;
}

// Readings of device values as the ghostscript CMYK profile predicts them.
double* ReadingsOf(const ColorValue* patches, int count)
{
    // Stands in for a measuring instrument: each patch goes through the profile to Lab, and the
    // result is three doubles per patch in chart order.
    cmsHPROFILE cmyk = cmsOpenProfileFromFile((IccProfilesFreeDir() / "ghostscript/default_cmyk.icc").c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Comes from the document's own allocator because callers hand the block over to a document
    // and never free it.
    double* readings = CProofPrintDocCore::AllocMeasured(count);
    for (int i = 0; i < count; ++i) {
        double device[4];
        // Turns 16-bit ink into the percent that TYPE_CMYK_DBL expects: 65535 / 655.35 is 100, and
        // 13107 gives 20.
        for (int c = 0; c < 4; ++c)
            device[c] = ColorValueGet16(patches[i], c) / 655.35;
        cmsDoTransform(t, device, readings + 3 * i, 1);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    return readings;
}

// A CMYK profile made with a linearization of the printer, from readings
// of both charts that the ghostscript CMYK profile predicts.
fs::path LinearizedProfile(const fs::path& dir)
{
    // Fills a document in the order a user would: linearization chart, its readings, colour chart,
    // its readings, then the build. Failures are recorded with ADD_FAILURE and an empty path,
    // since ASSERT can't be used in a function that returns a value.
    printdoctest::DocWithHost d;
    d.doc.m_nProfileAction = kActionNewProfile;
    d.doc.m_nPrinterType = PT_CMYKPrinter;
    d.doc.m_bDoLinearize = 1;
    d.doc.m_nTableSize = 9;
    d.doc.SetPatchSetLevel(5); // the smallest chart
    CmsPtr<ICmsPatchSet> set;
    std::int32_t count = 0;
    std::uint32_t space = 0;
    ColorValue* colors = nullptr;
    if (FAILED(d.doc.GetLinearizationTarget(set.Out())) || FAILED(ReadPatchSetColors(set.Get(), &count, &space, &colors, 0, 0))) {
        ADD_FAILURE() << "linearization chart: " << CmsLastError();
        return {};
    }
    // The document gets a copy from its own allocator; the array from ReadPatchSetColors is
    // released here with delete[].
    ColorValue* patches = CProofPrintDocCore::AllocPatches(count);
    std::memcpy(patches, colors, sizeof(ColorValue) * size_t(count));
    delete[] colors;
    d.doc.SetLinearPatches(count, space, patches);
    d.doc.SetAcquiredLinearData(count, ReadingsOf(patches, count));
    if (!d.doc.ReloadColorPatches()) {
        ADD_FAILURE() << "colour chart: " << CmsLastError();
        return {};
    }
    // Overwrites count and patches with those of the colour chart, so the second block of readings
    // is sized for that chart and not for the linearization chart.
    d.doc.GetColorPatches(&count, nullptr, &patches);
    d.doc.SetAcquiredColorData(count, ReadingsOf(patches, count));
    PrintProfileBuildRequest request;
    request.path = dir / "Linearized.icm";
    const PrintProfileBuildResult r = RunPrintProfileBuild(d.doc, request, MakeCmsCancelToken(), nullptr);
    if (!r.outcome.IsDone())
        ADD_FAILURE() << "linearized profile: " << r.outcome.Reason();
    return r.outcome.IsDone() ? request.path : fs::path();
}

// Grid points of the first table in a profile's tag (0 when none).
int GridPoints(cmsHPROFILE h, cmsTagSignature tag)
{
    // The pipeline belongs to the profile handle and must not be freed here. A missing tag reads
    // as null, skips the loop and gives 0.
    auto* pipeline = static_cast<cmsPipeline*>(cmsReadTag(h, tag));
    for (cmsStage* s = pipeline ? cmsPipelineGetPtrToFirstStage(pipeline) : nullptr; s; s = cmsStageNext(s))
        if (cmsStageType(s) == cmsSigCLutElemType)
            return int(static_cast<_cmsStageCLutData*>(cmsStageData(s))->Params->nSamples[0]);
    return 0;
}

// The largest black of the nodes of a B2A table, each node taken through
// the curves after the table as lcms2 reads them (1 is full ink); -1 when
// the tag holds no table.
double MaxBlackAtNodes(cmsHPROFILE h, cmsTagSignature tag)
{
    // Looks at the stored nodes instead of sampling colours, so a single node over the black limit
    // is found even if no test colour comes near it.
    auto* pipeline = static_cast<cmsPipeline*>(cmsReadTag(h, tag));
    cmsStage* clut = pipeline ? cmsPipelineGetPtrToFirstStage(pipeline) : nullptr;
    while (clut && cmsStageType(clut) != cmsSigCLutElemType)
        clut = cmsStageNext(clut);
    // Four outputs are required because the loop below steps through the nodes in groups of four
    // and takes the last as black.
    if (!clut || cmsStageOutputChannels(clut) != 4)
        return -1;
    // A pipeline of just the stages behind the table. They are duplicated because a pipeline frees
    // its stages, and the originals are still owned by the profile.
    cmsPipeline* tail = cmsPipelineAlloc(nullptr, 4, cmsPipelineOutputChannels(pipeline));
    for (cmsStage* s = cmsStageNext(clut); s; s = cmsStageNext(s))
        cmsPipelineInsertStage(tail, cmsAT_END, cmsStageDup(s));
    const auto* data = static_cast<_cmsStageCLutData*>(cmsStageData(clut));
    double maxK = 0;
    // nEntries counts values, not nodes: 17 points on three Lab inputs give 17 * 17 * 17 * 4 =
    // 19652 values, so i moves on by one node of four inks.
    for (cmsUInt32Number i = 0; i < data->nEntries; i += 4) {
        cmsFloat32Number node[4], out[4];
        // Tables hold either floats or 16-bit numbers; the latter are scaled to 0..1, the range
        // cmsPipelineEvalFloat works in.
        for (int c = 0; c < 4; ++c)
            node[c] = data->HasFloatValues ? data->Tab.TFloat[i + c] : data->Tab.T[i + c] / 65535.0f;
        cmsPipelineEvalFloat(node, out, tail);
        maxK = std::max(maxK, double(out[3]));
    }
    cmsPipelineFree(tail);
    return maxK;
}

// Error figures in ΔE2000; p95 is the value that about 95 % of the colours stay below.
struct RoundTrip
{
    double mean = 0, p95 = 0, max = 0;
};

// Lab -> device -> Lab through the saved tables on colours the fit never
// saw: seeded CMYK off the chart's 5 % steps, inside the ink limits, taken
// to Lab by the profile and back. ΔE2000 between the Lab and its round trip.
RoundTrip HeldOutRoundTrip(cmsHPROFILE p, double maxInk, double maxBlack)
{
    // Measures how well the profile's two directions invert each other, not how close it is to the
    // measurements. The profile handle stays open for the caller.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM toCmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, p, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    RoundTrip rt;
    if (!toLab || !toCmyk) {
        ADD_FAILURE() << "no transforms";
    } else {
        // The fixed seed repeats the same colours from run to run, so a changed figure comes from
        // the profile and not from the draw.
        std::mt19937 rng(39);
        std::uniform_real_distribution<double> u(0, 100);
        std::vector<double> errors;
        // Draws until 500 colours pass the filter, so maxInk must be well above 10 and maxBlack
        // above 0.5; otherwise no draw could pass and the loop would not end.
        while (errors.size() < 500) {
            // Black is scaled to its limit: with maxBlack 90, a draw of 50 becomes 45.
            double cmyk[4] = {u(rng), u(rng), u(rng), u(rng) * maxBlack / 100};
            // Keeps 10 % away from the ink limit, so 300 allows a sum of 290, and half a percent
            // away from multiples of 5. An ink of 32.3 has remainder 2.3 and stays; 35.2 and 34.7
            // have 0.2 and 4.7 and drop the whole colour.
            if (cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3] > maxInk - 10 ||
                std::any_of(cmyk, cmyk + 4, [](double v) { return std::fmod(v, 5.0) < 0.5 || std::fmod(v, 5.0) > 4.5; }))
                continue;
            cmsCIELab a, b;
            double back[4];
            // The first conversion gives a Lab colour the printer can reach, so gamut mapping adds
            // nothing to the error. The inks that come back may differ from the drawn ones; only
            // the two Lab values are compared.
            cmsDoTransform(toLab, cmyk, &a, 1);
            cmsDoTransform(toCmyk, &a, back, 1);
            cmsDoTransform(toLab, back, &b, 1);
            errors.push_back(cmsCIE2000DeltaE(&a, &b, 1, 1, 1));
        }
        std::sort(errors.begin(), errors.end());
        for (double e : errors)
            rt.mean += e / double(errors.size());
        // Needs the sorted errors: 500 * 95 / 100 is index 475, the 476th smallest.
        rt.p95 = errors[errors.size() * 95 / 100];
        rt.max = errors.back();
    }
    // One of the two may exist when the other failed, so each is checked on its own before it is
    // deleted.
    if (toLab)
        cmsDeleteTransform(toLab);
    if (toCmyk)
        cmsDeleteTransform(toCmyk);
    cmsCloseProfile(lab);
    return rt;
}

class PrinterWorkflow : public PrinterPages
{
protected:
    void SetUp() override
    {
        // Without the wrapper, a failed start in the base class would return here and this SetUp
        // would carry on.
        ASSERT_NO_FATAL_FAILURE(PrinterPages::SetUp());
        out = env.root / "profiles";
        fs::create_directories(out);
    }
    void TearDown() override
    {
        // The hook is static, so an answer left over from this test could reach a dialog of the
        // next one.
        CFileDialog::SetRunHook(nullptr);
        PrinterPages::TearDown();
    }
    // The next save or open dialog answers with this path and filter entry.
    void AnswerFile(const fs::path& path, int filterIndex = 0)
    {
        // Captures copies, because the hook runs long after this call has returned. It has to be
        // set before the click that opens the dialog.
        CFileDialog::SetRunHook([path, filterIndex](wxFileDialog&, std::vector<std::string>& paths, int& index) {
            paths = {path.string()};
            index = filterIndex;
            return int(IDOK);
        });
    }
    void Shot(const std::string& name)
    {
        PumpEvents(100ms);
        SaveWindowPng(program.MainFrame(), name);
    }
    void NextTo(int id)
    {
        ASSERT_NO_FATAL_FAILURE(PressNext());
        // Waits for the page id instead of a fixed time, because leaving a page can take work; a
        // wrong page shows up in the message with both ids.
        ASSERT_TRUE(WaitFor([&] { return CurrentId() == id; }, 20s)) << "at " << CurrentId() << ", not " << id;
        PumpEvents(100ms);
    }
    // Update chosen on the data page for a linearized profile, with
    // Re-linearize picked.
    void ChooseRelinearizing()
    {
        // Built off screen before the pages are touched. The radio button below is enabled just
        // because this profile was made with a linearization; the FOGRA39 base profile leaves it
        // disabled.
        const fs::path file = LinearizedProfile(out);
        ASSERT_FALSE(file.empty());
        EnterPrinterWizard();
        ClickItem(IDC_UPDATE_EXISTING_PROFILE);
        shelltest::ChooseInDialog(file);
        ClickItem(IDC_CHOOSE_SOURCE_PROFILE);
        ASSERT_EQ(print->GetEditProfilePath(), file.string());
        auto* relinearize = Item<wxRadioButton>(IDC_RELINEARIZE_RADIO);
        ASSERT_TRUE(relinearize->IsEnabled());
        ClickRadio(relinearize);
        EXPECT_TRUE(relinearize->GetValue());
    }
    // Null on every other page, so a test can't reach option panes before the options page is in
    // front.
    CPrintOptionsDlg* Options() const { return dynamic_cast<CPrintOptionsDlg*>(Current()); }
    CCreatePrintProfile* Build() const { return dynamic_cast<CCreatePrintProfile*>(Current()); }
    void ShowTab(int slot)
    {
        ASSERT_NE(Options(), nullptr);
        ASSERT_TRUE(PointerClick(Options()->GetTabButton(slot)));
        // The pane has to be in front before a test goes on, because pointer clicks can't reach
        // controls of a hidden pane.
        ASSERT_TRUE(WaitFor([&] { return Options()->GetPaneInFront() == slot; }));
        PumpEvents(100ms);
    }
    template <class T>
    T* InPane(int slot, int id) const
    {
        // Searches one pane only, since several panes may use the same id. Needs the options page
        // in front and a valid slot; a wrong control type gives null.
        return dynamic_cast<T*>(Options()->GetPane(slot)->GetSafeWindow()->FindWindow(id));
    }
    // Also used for check boxes, where a click toggles. Callers therefore read the value first and
    // click just when it has to change.
    void ClickRadio(wxWindow* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(PointerClick(w, wxPoint(6, w->GetClientSize().y / 2)));
        PumpEvents();
    }
    // "Create Profile..." on the build page, saved as file with the filter
    // entry (0 version 2, 1 version 4); waits for "DONE".
    void CreateProfile(const fs::path& file, int filterIndex)
    {
        CCreatePrintProfile* page = Build();
        ASSERT_NE(page, nullptr);
        AnswerFile(file, filterIndex);
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_PRINT_CREATE)));
        // The start must be seen first: right after the click IsBuilding() may still be false, and
        // the wait for the end would then pass before any work was done.
        ASSERT_TRUE(WaitFor([&] { return page->IsBuilding(); }));
        ASSERT_TRUE(WaitForWork([&] { return !page->IsBuilding(); }, kBuildWork));
        PumpEvents(150ms);
        EXPECT_EQ(page->GetDlgItem(IDC_PRINT_STATUS)->GetLabel(), "DONE");
        // The message is evaluated only on failure, when there is at least one box, so boxes[0]
        // isn't read from an empty list.
        EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
        EXPECT_TRUE(NextButton()->IsEnabled());
        EXPECT_TRUE(fs::exists(file));
    }

    fs::path out;
};

} // namespace

TEST_F(PrinterWorkflow, NewCmykProfileFromFogra39ThroughEveryPage)
{
    // Follows one set of choices from the pages into the document and on into the saved file,
    // where lcms2 is asked for the same numbers again.
    EnterPrinterWizard();
    ClickRadio(Item<wxWindow>(IDC_CREATE_NEW_PROFILE));
    auto* types = Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO);
    ASSERT_NO_FATAL_FAILURE(ChooseByPointer(types, 1));
    EXPECT_EQ(types->GetSelectedValue(), PT_CMYKPrinter);
    auto* linearize = Item<wxCheckBox>(IDC_LINEARIZE_CHECK);
    ASSERT_NE(linearize, nullptr);
    if (linearize->GetValue())
        ClickRadio(linearize);
    EXPECT_FALSE(linearize->GetValue());
    Shot("printer_e2e_1_data");
    // Read with instrument 1, whose target page leads on to the locating page.
    print->m_nSpectroDevice = 1;
    NextTo(2);
    Shot("printer_e2e_2_instrument");
    NextTo(7);

    // The IT8.7/4 chart is chosen on the target page. The readings reach the
    // document as an import on the colour reading page leaves them; that
    // page, every patch read, goes on to the print options.
    auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    ASSERT_NE(sets, nullptr);
    ASSERT_GE(sets->FindItemData(CmsPatchLevel::It874), 0);
    shelltest::ChooseItem(sets, sets->FindItemData(CmsPatchLevel::It874));
    ASSERT_EQ(print->m_nPatchSetLevel, CmsPatchLevel::It874);
    ASSERT_TRUE(print->ReloadColorPatches());
    {
        int count = 0;
        ColorValue* patches = nullptr;
        print->GetColorPatches(&count, nullptr, &patches);
        const auto lab = printdoctest::Fogra39Lab();
        // Patches and measurements are paired by position alone, so a chart of another length
        // would put readings on the wrong colours.
        ASSERT_EQ(count, int(lab.size()));
        double* block = CProofPrintDocCore::AllocMeasured(count);
        // Three values per patch: patch 2 fills entries 6 to 8.
        for (int i = 0; i < count; ++i)
            std::memcpy(block + 3 * i, lab[size_t(i)].data(), sizeof(double) * 3);
        print->SetAcquiredColorData(count, block);
    }
    // Goes through each page in turn, so a page that refuses to go on is named by the failure.
    for (int id : {8, 9, 12})
        NextTo(id);

    // Ink Control: Heavy black to 90 %, 300 % in all, kept as "Press 300".
    ASSERT_NE(Options(), nullptr);
    const int inkSlot = Options()->GetInkControlSlot();
    ASSERT_EQ(inkSlot, 0);
    auto* ink = dynamic_cast<CInkControlOptSubDlg*>(Options()->GetPane(inkSlot));
    ASSERT_NE(ink, nullptr);
    auto* autoBlack = InPane<wxCheckBox>(inkSlot, IDC_AUTO_BLACK);
    // The level list is disabled while automatic black is on, so this has to be off before a level
    // can be chosen.
    if (autoBlack->GetValue())
        ClickRadio(autoBlack);
    ASSERT_TRUE(WaitFor([&] { return ink->GetLevelCombo()->IsEnabled(); }));
    ChooseByPointer(ink->GetLevelCombo(), ink->GetLevelCombo()->FindItemByValue(kBlackHeavy));
    TypeInto(InPane<wxTextCtrl>(inkSlot, IDC_MAX_BLACK_EDIT), "90");
    TypeInto(InPane<wxTextCtrl>(inkSlot, IDC_MAX_INK_EDIT), "300");
    // Choosing the export entry opens a save dialog, so its answer is set first. Afterwards the
    // list shows the new set under the file's name without its extension.
    const fs::path bgd = Pref() / "Press 300.bgd";
    AnswerFile(bgd);
    ChooseByPointer(ink->GetInkSetCombo(), ink->GetInkSetCombo()->FindItemByName(kInkSetExport, true));
    EXPECT_TRUE(fs::exists(bgd));
    EXPECT_EQ(ink->GetInkSetCombo()->GetString(ink->GetInkSetCombo()->GetSelection()), "Press 300");
    Shot("printer_e2e_12_ink");

    // Table Options: 17 points, 16 bit, relative colorimetric.
    ShowTab(1);
    auto* table = dynamic_cast<CTableOptSubDlg*>(Options()->GetPane(1));
    ASSERT_NE(table, nullptr);
    shelltest::ChooseItem(table->m_pTableSizeBox, table->m_pTableSizeBox->FindItemData(17));
    ClickRadio(InPane<wxWindow>(1, IDC_VALUE_16));
    shelltest::ChooseItem(table->m_pIntentBox, table->m_pIntentBox->FindItemData(1));
    Shot("printer_e2e_12_table");

    // Perceptual: contrast +10.
    ShowTab(Options()->GetPerceptualSlot());
    auto* perceptual = dynamic_cast<CAdvancedOptSubDlg*>(Options()->GetPane(Options()->GetPerceptualSlot()));
    ASSERT_NE(perceptual, nullptr);
    TypeInto(perceptual->m_contrastEdit, "10");
    Shot("printer_e2e_12_perceptual");

    // The document is checked only after the options page has been left, when what was entered
    // there must have reached it.
    NextTo(13);
    EXPECT_EQ(print->m_nTableSize, 17);
    EXPECT_EQ(print->m_nTableValueSize, 16);
    EXPECT_EQ(print->m_nRenderingIntent, 1);
    EXPECT_EQ(print->m_nMaxInk, 300);
    EXPECT_EQ(print->m_nMaxBlackInk, 90);
    EXPECT_EQ(print->m_nBlackGenSelection, kBlackHeavy);
    // The document keeps contrast on another scale than the edit: the +10 typed above arrives as
    // 60.
    EXPECT_EQ(print->m_nContrastBoost, 60);
    // Next stays disabled on the build page until a profile has been made; CreateProfile checks
    // that it is enabled afterwards.
    EXPECT_FALSE(NextButton()->IsEnabled());
    Shot("printer_e2e_13_build");

    const fs::path file = out / "FOGRA39 test.icm";
    ASSERT_NO_FATAL_FAILURE(CreateProfile(file, 1));
    // Relies on the three statistics labels having consecutive ids.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Build()->GetDlgItem(IDC_PRINT_STAT_VALUE1 + i)->GetLabel().empty());
    Shot("printer_e2e_13_done");

    cmsHPROFILE p = cmsOpenProfileFromFile(file.c_str(), "r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetEncodedICCversion(p), 0x04000000u);
    EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(p), cmsSigLabData);
    EXPECT_EQ(cmsGetHeaderRenderingIntent(p), 1u);
    EXPECT_TRUE(cmsIsTag(p, kDevs));
    EXPECT_EQ(GridPoints(p, cmsSigAToB0Tag), 17);
    // cmsDetectTAC gives the largest ink sum in percent that it finds; 3 % above the 300 set on
    // the page is allowed.
    EXPECT_LE(cmsDetectTAC(p), 303.0);
    for (cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag}) {
        const double k = MaxBlackAtNodes(p, tag);
        // The lower bound catches a table that hardly uses black, and also the -1 of a tag without
        // a table. The upper one is the 90 % limit with half a percent of room: 0.905.
        EXPECT_GT(k, 0.5) << tag;
        EXPECT_LE(k, 0.905) << tag;
    }
    // Black on the neutral axis from just below paper white.
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, p, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(t, nullptr);
        // Nine greys from L* 90 down to 10; with heavy black, each must already contain some black
        // ink.
        for (double l = 90; l >= 10; l -= 10) {
            const double grey[3] = {l, 0, 0};
            double cmyk[4];
            cmsDoTransform(t, grey, cmyk, 1);
            EXPECT_GT(cmyk[3], 0.0) << l;
        }
        cmsDeleteTransform(t);
        cmsCloseProfile(lab);
    }
    // Uses the limits the profile was built with, so the drawn colours are ones its tables can
    // reproduce.
    const RoundTrip rt = HeldOutRoundTrip(p, 300, 90);
    std::printf("held-out round trip, dE2000 mean %.3f, 95%% %.3f, max %.3f\n", rt.mean, rt.p95, rt.max);
    // The bounds widen from mean to maximum: a few poor colours are tolerated, a general shift is
    // not.
    EXPECT_LT(rt.mean, 0.4);
    EXPECT_LT(rt.p95, 1.0);
    EXPECT_LT(rt.max, 3.0);
    cmsCloseProfile(p);
}

TEST_F(PrinterWorkflow, UpdateThroughThePagesTo260Percent)
{
    // Starts from a profile that already has limits of its own, so the test can tell values
    // restored from the file apart from defaults, and then change just one of them.
    const fs::path base = Fogra39Profile();
    ASSERT_FALSE(base.empty());
    EnterPrinterWizard();
    ClickItem(IDC_UPDATE_EXISTING_PROFILE);
    shelltest::ChooseInDialog(base);
    ClickItem(IDC_CHOOSE_SOURCE_PROFILE);
    ASSERT_EQ(print->GetEditProfilePath(), base.string());
    // Made without linearization: only a rebuild is possible.
    EXPECT_FALSE(Item<wxRadioButton>(IDC_RELINEARIZE_RADIO)->IsEnabled());
    EXPECT_TRUE(Item<wxStaticText>(IDC_SOURCE_PROFILE_NAME)->GetLabel().EndsWith("(FOGRA39 base.icm)"));
    ClickItem(IDC_REBUILD_RADIO);
    EXPECT_TRUE(Item<wxRadioButton>(IDC_REBUILD_RADIO)->GetValue());
    Shot("printer_e2e_update_1");
    // With Rebuild chosen, Next leads from the first page straight to the options, past the
    // instrument and reading pages.
    NextTo(12);

    // The options page shows what the profile was made with.
    const int inkSlot = Options()->GetInkControlSlot();
    ASSERT_GE(inkSlot, 0);
    auto* ink = dynamic_cast<CInkControlOptSubDlg*>(Options()->GetPane(inkSlot));
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(InPane<wxTextCtrl>(inkSlot, IDC_MAX_INK_EDIT)->GetValue(), "300");
    EXPECT_EQ(InPane<wxTextCtrl>(inkSlot, IDC_MAX_BLACK_EDIT)->GetValue(), "90");
    EXPECT_EQ(ink->GetLevelCombo()->GetSelectedValue(), kBlackHeavy);
    ShowTab(Options()->GetPerceptualSlot());
    auto* perceptual = dynamic_cast<CAdvancedOptSubDlg*>(Options()->GetPane(Options()->GetPerceptualSlot()));
    ASSERT_NE(perceptual, nullptr);
    EXPECT_EQ(perceptual->m_contrastEdit->GetValue(), "10");
    // The perceptual pane is in front now, so the ink pane must come back before its edit can be
    // clicked.
    ShowTab(inkSlot);
    TypeInto(InPane<wxTextCtrl>(inkSlot, IDC_MAX_INK_EDIT), "260");
    Shot("printer_e2e_update_12");
    NextTo(13);
    EXPECT_EQ(print->m_nMaxInk, 260);

    const fs::path file = out / "FOGRA39 260.icm";
    ASSERT_NO_FATAL_FAILURE(CreateProfile(file, 0));
    Shot("printer_e2e_update_13");
    cmsHPROFILE p = cmsOpenProfileFromFile(file.c_str(), "r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
    EXPECT_TRUE(cmsIsTag(p, kDevs));
    const double tac = cmsDetectTAC(p);
    // A maximum of 263 rules out that the old 300 % limit is still in the tables; more than 200
    // rules out an almost empty table and the 0 that cmsDetectTAC gives when it can't tell.
    EXPECT_LE(tac, 263.0);
    EXPECT_GT(tac, 200.0);
    cmsCloseProfile(p);
}

// The largest table alone, and the smaller two one after the other: a size
// chosen again after Back is the one the next link is built with.
class PrinterDeviceLink : public PrinterWorkflow, public ::testing::WithParamInterface<std::vector<int>>
{
};

TEST_P(PrinterDeviceLink, BuiltAtTheChosenTableSize)
{
    const fs::path dest = Fogra39Profile();
    ASSERT_FALSE(dest.empty());
    EnterPrinterWizard();
    ClickItem(IDC_CREATE_LINK_PROFILE);
    // The answer for each file dialog is given before the button that opens it is clicked, first
    // for the source and then for the destination.
    shelltest::ChooseInDialog(Pref() / kGenericCmykProfileFile);
    ClickItem(IDC_CHOOSE_SOURCE_PROFILE);
    shelltest::ChooseInDialog(dest);
    ClickItem(IDC_CHOOSE_DEST_PROFILE);
    ASSERT_TRUE(NextButton()->IsEnabled());
    Shot("printer_e2e_link_1");
    NextTo(12);

    // Each turn starts on the options page and has to end there again, so that the next size is
    // chosen on a page that was already used.
    for (int size : GetParam()) {
        SCOPED_TRACE(size);
        ShowTab(1);
        auto* sizes = InPane<CIDCombo>(1, 1309);
        ASSERT_NE(sizes, nullptr);
        ASSERT_EQ(sizes->GetCount(), 3u);
        shelltest::ChooseItem(sizes, sizes->FindItemData(size));
        // Never ticked by this test, so it must be on by itself. The checks on pure black below
        // depend on it.
        EXPECT_TRUE(InPane<wxCheckBox>(1, IDC_PRESERVE_BLACK)->GetValue());
        Shot("printer_e2e_link_12_" + std::to_string(size));
        NextTo(13);
        const fs::path file = out / ("link " + std::to_string(size) + ".icm");
        ASSERT_NO_FATAL_FAILURE(CreateProfile(file, 0));
        Shot("printer_e2e_link_13_" + std::to_string(size));

        cmsHPROFILE link = cmsOpenProfileFromFile(file.c_str(), "r");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
        // In a device link the PCS field names the output space, so both fields are CMYK.
        EXPECT_EQ(cmsGetColorSpace(link), cmsSigCmykData);
        EXPECT_EQ(cmsGetPCS(link), cmsSigCmykData);
        EXPECT_TRUE(cmsIsTag(link, kSrcs));
        EXPECT_EQ(GridPoints(link, cmsSigAToB0Tag), size);
        // A link already holds both ends, so lcms2 takes no output profile here.
        cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_CMYK_DBL, nullptr, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(t, nullptr);
        // Black alone must stay black alone: the other three inks may reach at most 0.05 %, and
        // the amount of black may change but not vanish. Bare paper is tested separately, because
        // there black itself must be 0.
        for (double k : {0.0, 10.0, 35.0, 50.0, 80.0, 100.0}) {
            const double in[4] = {0, 0, 0, k};
            double o[4];
            cmsDoTransform(t, in, o, 1);
            EXPECT_NEAR(o[0], 0, 0.05) << k;
            EXPECT_NEAR(o[1], 0, 0.05) << k;
            EXPECT_NEAR(o[2], 0, 0.05) << k;
            if (k == 0)
                EXPECT_NEAR(o[3], 0, 0.05);
            else
                EXPECT_GT(o[3], 0.0) << k;
        }
        cmsDeleteTransform(t);
        cmsCloseProfile(link);
        // Goes back even after the last size, which also checks that Back works once a link is
        // built.
        PressBack();
        ASSERT_EQ(CurrentId(), 12);
    }
}

INSTANTIATE_TEST_SUITE_P(TableSizes, PrinterDeviceLink,
                         ::testing::Values(std::vector<int>{21}, std::vector<int>{9, 17}),
                         [](const ::testing::TestParamInfo<std::vector<int>>& info) {
                             std::ostringstream name;
                             // Gives the tests the names Size_21 and Size_9_17. The parts are
                             // joined with underscores because googletest allows just letters,
                             // digits and underscores here.
                             name << "Size";
                             for (int size : info.param)
                                 name << '_' << size;
                             return name.str();
                         });

TEST_F(PrinterWorkflow, LinearizedProfileOffersRelinearizingWhichLeadsToTheInstrument)
{
    ASSERT_NO_FATAL_FAILURE(ChooseRelinearizing());
    Shot("printer_e2e_relinearize_1");
    // New readings are needed, so Next leads to the instrument page and not to the options.
    NextTo(2);
    EXPECT_EQ(print->m_bDoReLinearize, 1);
    // Rebuild instead: straight to the options.
    PressBack();
    ASSERT_EQ(CurrentId(), 1);
    ClickItem(IDC_REBUILD_RADIO);
    NextTo(12);
    // The flag was 1 a moment ago, so this shows that choosing Rebuild clears it again.
    EXPECT_EQ(print->m_bDoReLinearize, 0);
}

// Re-linearizing shows the wait cursor instead of a bar, so no percentage
// either: the build reports "DONE" and the file alone.
TEST_F(PrinterWorkflow, RelinearizingShowsNeitherBarNorNumber)
{
    // Goes through the same steps as CreateProfile, but can't call it: the progress controls have
    // to be watched during the build, not just after it.
    ASSERT_NO_FATAL_FAILURE(ChooseRelinearizing());
    NextTo(2);
    ASSERT_EQ(print->m_bDoReLinearize, 1);
    {
        // The linearization readings as the reading page leaves them.
        CmsPtr<ICmsPatchSet> set;
        std::int32_t count = 0;
        std::uint32_t space = 0;
        ColorValue* colors = nullptr;
        ASSERT_TRUE(SUCCEEDED(print->GetLinearizationTarget(set.Out())) &&
                    SUCCEEDED(ReadPatchSetColors(set.Get(), &count, &space, &colors, 0, 0)))
            << CmsLastError();
        // Same hand-over as in LinearizedProfile, this time into the running program's document:
        // it gets its own copy of the patches and the predicted readings.
        ColorValue* patches = CProofPrintDocCore::AllocPatches(count);
        std::memcpy(patches, colors, sizeof(ColorValue) * size_t(count));
        delete[] colors;
        print->SetLinearPatches(count, space, patches);
        print->SetAcquiredLinearData(count, ReadingsOf(patches, count));
    }
    // Jumps to the build page, because the readings were put into the document without the pages
    // that would collect them.
    program.Shell().GoToPage(1, program.Shell().GetPageIndex(13, 1));
    ASSERT_TRUE(WaitFor([&] { return Build() != nullptr; }));
    PumpEvents(100ms);
    CCreatePrintProfile* page = Build();
    const fs::path relinearized = out / "Relinearized.icm";
    AnswerFile(relinearized);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_PRINT_CREATE)));
    ASSERT_TRUE(WaitFor([&] { return page->IsBuilding(); }));
    bool barOrNumber = false;
    ASSERT_TRUE(WaitForWork(
        [&] {
            // Looked at on each poll and kept with |=, so a bar or number that shows up briefly
            // still counts after it has gone.
            barOrNumber |= page->GetDlgItem(IDC_PRINT_PROGRESS)->IsShown() ||
                           !page->GetDlgItem(IDC_PRINT_PERCENT)->GetLabel().empty();
            return !page->IsBuilding();
        },
        kBuildWork));
    PumpEvents(150ms);
    EXPECT_FALSE(barOrNumber);
    // Checked again after the build, in case finishing it brings up the bar or a last percentage.
    EXPECT_FALSE(page->GetDlgItem(IDC_PRINT_PROGRESS)->IsShown());
    EXPECT_EQ(page->GetDlgItem(IDC_PRINT_PERCENT)->GetLabel(), "");
    EXPECT_EQ(page->GetDlgItem(IDC_PRINT_STATUS)->GetLabel(), "DONE");
    EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
    EXPECT_TRUE(fs::exists(relinearized));
    Shot("printer_e2e_relinearized");
}
