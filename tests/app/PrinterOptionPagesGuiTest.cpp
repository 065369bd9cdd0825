// The spot colour and table option sub-pages inside a host page of the
// printer workflow, with the printer document behind them.
#include "tests/app/ShellTestSupport.h"

#include "app/MainFrame.h"
#include "wizard/PageDialog.h"
#include "printer/PrinterOptionPages.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"

#include "controls/CurveWindow.h"
#include "controls/IDCombo.h"
#include "core/wx/Preferences.h"

#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace quarel::test;

namespace {

// Opens the spot colour or table sub-page on an empty host page and checks what passes between its
// controls and the printer document. The fixture puts the host into the printer workflow and gives
// the document two extra colourant curves. A test then opens one sub-page, which loads the
// document's values, works its controls and reads the document back. Storing happens on
// ExchangeDocData(false) or, for the spot page, when another colourant is chosen.
class CHostPage : public CPageDialog
{
public:
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return 0; }
};

class PrinterOptions : public shelltest::ShellWindowTest
{
protected:
    PrinterOptions() : ShellWindowTest("printopt") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShellWindowTest::SetUp());
        auto& pages = *doc->GetWizardPages(1);
        // The document's own page 11 is deleted and its slot refilled before GoToPage, so the view
        // never meets the deleted page. The host then stays in the document's list, and TearDown
        // here does not delete it.
        delete pages[11];
        host = new CHostPage;
        pages[11] = host;
        view->GoToPage(1, 11);
        PumpEvents();
        print = doc->m_pPrintDoc;
        ASSERT_NE(print, nullptr);
        // A new 6-colour profile: Orange and Green are the extra channels.
        print->m_nProfileAction = 1;
        print->m_nPrinterType = 104;
        // Curves are flat x, y pairs: a size of 3 takes the six numbers of orange, a size of 2 the
        // four of green.
        const double orange[] = {0, 0, 0.5, 0.3, 1, 1};
        const double green[] = {0, 0.2, 1, 0.8};
        int size = 3, hue = 30, saturation = 60;
        ASSERT_TRUE(print->SetColorantCurve(104, 4, &hue, &saturation, &size, orange));
        size = 2, hue = 70, saturation = 10;
        ASSERT_TRUE(print->SetColorantCurve(104, 5, &hue, &saturation, &size, green));
    }
    void TearDown() override
    {
        // The sub-pages sit on the host, so they go before the base class takes the window down. A
        // test opens one of them; the other pointer is null, which delete ignores.
        delete spot;
        delete table;
        ShellWindowTest::TearDown();
    }
    // The window has to exist before ExchangeDocData(true) can fill its controls from the
    // document, so the document must be set up before this call.
    void OpenSpot()
    {
        spot = new CSpotOptSubDlg(host);
        ASSERT_TRUE(spot->CreateSubPage(host));
        spot->GetSafeWindow()->Show();
        spot->ExchangeDocData(true);
        spot->ActivateSubPage(true);
        PumpEvents();
    }
    void OpenTable(bool intentControls = true)
    {
        table = new CTableOptSubDlg(host);
        // Set before the window is made and loaded, so that both steps already see it.
        table->m_bIntentControls = intentControls;
        ASSERT_TRUE(table->CreateSubPage(host));
        table->GetSafeWindow()->Show();
        table->ExchangeDocData(true);
        table->ActivateSubPage(true);
        PumpEvents();
    }
    void Choose(CIDCombo* combo, int item) { shelltest::ChooseItem(combo, item); }

    CHostPage* host = nullptr;
    CProofPrintDoc* print = nullptr;
    CSpotOptSubDlg* spot = nullptr;
    CTableOptSubDlg* table = nullptr;
};

TEST_F(PrinterOptions, SpotPageListsExtraChannelsAndLoadsTheirData)
{
    OpenSpot();
    CIDCombo* combo = spot->m_pSpotCombo;
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 2u);
    EXPECT_EQ(combo->GetString(0), "Orange");
    EXPECT_EQ(combo->GetSelectedItemData(), 4);
    EXPECT_EQ(spot->m_pHueSlider->GetValue(), 30);
    EXPECT_EQ(spot->m_pHueEdit->GetValue(), "30");
    EXPECT_EQ(spot->m_pSaturationSlider->GetValue(), 60);
    double xs[4], ys[4];
    // The buffers hold four points, so a result of 3 is the curve's own count and not the limit of
    // the buffers.
    ASSERT_EQ(spot->GetCurveWindow()->GetCurvePoints(0, xs, ys, 4), 3);
    EXPECT_DOUBLE_EQ(ys[1], 0.3);
    EXPECT_EQ(dynamic_cast<wxStaticText*>(spot->GetSafeWindow()->FindWindow(IDC_SPOT_LABEL))->GetLabel(),
              "Spot Color:");
    // Axis numbers: six each way, 100 at the left end of the lightness axis.
    int numbers = 0;
    // The numbers are siblings of the curve window, hence the search through its parent; each
    // match adds 1.
    for (wxWindow* child : spot->GetCurveWindow()->GetParent()->GetChildren())
        numbers += child->GetId() == IDC_AXIS_NUMBER;
    EXPECT_EQ(numbers, 12);

    // The extra channels here are 4 and 5. A channel outside them is brought to the nearer one: 7
    // gives 5 and 2 gives 4.
    spot->m_nChannel = 7;
    EXPECT_EQ(spot->ChannelInForce(), 5);
    spot->m_nChannel = 2;
    EXPECT_EQ(spot->ChannelInForce(), 4);
    SaveWindowPng(spot->GetSafeWindow(), "printer_spot_options");
}

TEST_F(PrinterOptions, SwitchingColourantsStoresTheFirstBeforeShowingTheSecond)
{
    OpenSpot();
    // These values are only in the controls until the choice below, which has to store them under
    // channel 4 before it loads channel 5 over them.
    spot->m_pHueSlider->SetValue(45);
    spot->m_pSaturationSlider->SetValue(55);
    const double nx[] = {0, 0.25, 1};
    const double ny[] = {0, 0.5, 1};
    spot->GetCurveWindow()->SetCurvePoints(0, nx, ny, 3, false);
    Choose(spot->m_pSpotCombo, 1);
    int hue = 0, saturation = 0, size = 0;
    const double* points = nullptr;
    ASSERT_TRUE(print->GetColorantCurve(104, 4, &hue, &saturation, &size, &points));
    EXPECT_EQ(hue, 45);
    EXPECT_EQ(saturation, 55);
    EXPECT_EQ(std::vector<double>(points, points + 2 * size), (std::vector<double>{0, 0, 0.25, 0.5, 1, 1}));
    EXPECT_EQ(spot->m_nChannel, 5);
    EXPECT_EQ(spot->m_pHueSlider->GetValue(), 70);
    EXPECT_EQ(spot->m_pSaturationEdit->GetValue(), "10");
    double xs[4], ys[4];
    ASSERT_EQ(spot->GetCurveWindow()->GetCurvePoints(0, xs, ys, 4), 2);
    EXPECT_DOUBLE_EQ(ys[0], 0.2);
}

TEST_F(PrinterOptions, SamplerRunsTheCurveFlatToBothEnds)
{
    OpenSpot();
    // 257 samples make 256 steps over a scale of 10000. Sample 40 lies at about 1562, left of the
    // first point at 2000, so it keeps that point's y of 3000; the last sample keeps 7000 in the
    // same way.
    const CurvePoint pts[] = {{2000, 3000}, {6000, 7000}};
    std::vector<CurvePoint> samples(257);
    ASSERT_EQ(DocumentCurveSampler(pts, 2, 10000, samples.data(), 257, static_cast<CPageDialog*>(spot)), 1);
    EXPECT_EQ(samples[0].x, 0);
    EXPECT_EQ(samples[0].y, 3000);
    EXPECT_EQ(samples[40].y, 3000); // x = 0.15625, before the first point
    EXPECT_EQ(samples[256].y, 7000);
    EXPECT_EQ(samples[256].x, 10000);
    // No points is a valid curve that samples to 0, whereas a missing page makes the sampler
    // return 0 itself.
    EXPECT_EQ(DocumentCurveSampler(pts, 0, 10000, samples.data(), 257, static_cast<CPageDialog*>(spot)), 1);
    EXPECT_EQ(samples[100].y, 0);
    EXPECT_EQ(DocumentCurveSampler(pts, 2, 10000, samples.data(), 257, nullptr), 0);
    // Only two points stand behind pts, so the count of 102 has to be refused before they are
    // read.
    EXPECT_EQ(DocumentCurveSampler(pts, 102, 10000, samples.data(), 257, static_cast<CPageDialog*>(spot)), 0);
}

TEST_F(PrinterOptions, EmptiedCurveComesBackAsTheDiagonal)
{
    OpenSpot();
    CCurveWindowEx* curve = spot->GetCurveWindow();
    // The points after a deleted one move down, so deleting index 0 repeatedly empties the curve.
    while (curve->GetPointCount(0) > 0)
        ASSERT_TRUE(curve->DeletePoint(0, 0));
    // Deleting through the window's methods is not the end of a user's edit, so the notification
    // that reports it is sent by hand; its handling puts the two-point curve back.
    CCurveNotifyEvent done(EVT_CURVE_NOTIFY, curve->GetId());
    done.SetEventObject(curve);
    done.m_nMessage = WM_SPOT_CURVE;
    done.m_lParam = CURVE_NOTIFY_DONE;
    curve->ProcessWindowEvent(done);
    double xs[3], ys[3];
    ASSERT_EQ(curve->GetCurvePoints(0, xs, ys, 3), 2);
    EXPECT_EQ(xs[1], 1.0);
    EXPECT_EQ(ys[1], 1.0);
}

TEST_F(PrinterOptions, TableSizesIntentDescriptionAndStoring)
{
    print->m_nTableSize = 21;
    print->m_nTableValueSize = 8;
    // The document counts intents from 1 and the box from 0: the stored 3 shows the Absolute text,
    // and choosing item 1 below stores 2.
    print->m_nRenderingIntent = 3;
    OpenTable();
    CIDCombo* sizes = table->m_pTableSizeBox;
    ASSERT_EQ(sizes->GetCount(), 4u);
    EXPECT_EQ(sizes->GetString(0), "9X9X9");
    EXPECT_EQ(sizes->GetString(1), "17X17X17");
    EXPECT_EQ(sizes->GetSelectedItemData(), 21);
    EXPECT_TRUE(dynamic_cast<wxRadioButton*>(table->GetSafeWindow()->FindWindow(IDC_VALUE_8))->GetValue());
    EXPECT_EQ(table->m_pIntentBox->GetString(1), "Saturation");
    EXPECT_EQ(table->m_pIntentText->GetLabel().BeforeFirst(' '), "Absolute");
    PumpEvents();
    SaveWindowPng(table->GetSafeWindow(), "printer_table_options");

    Choose(table->m_pIntentBox, 1);
    EXPECT_TRUE(table->m_pIntentText->GetLabel().StartsWith("Saturation maintains"));
    EXPECT_TRUE(table->m_pIntentText->GetLabel().Contains("target space."));

    dynamic_cast<wxRadioButton*>(table->GetSafeWindow()->FindWindow(IDC_VALUE_16))->SetValue(true);
    // With no size selected, storing falls back to 17 and does not keep the earlier 21.
    sizes->SetSelection(wxNOT_FOUND);
    table->ExchangeDocData(false);
    EXPECT_EQ(print->m_nRenderingIntent, 2);
    EXPECT_EQ(print->m_nTableValueSize, 16);
    EXPECT_EQ(print->m_nTableSize, 17);
}

TEST_F(PrinterOptions, SmallTablesWithSdpAndLinkPageLeavesTheIntent)
{
    if (!GetAppProfile()) {
        ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
    }
    // The size list is filled while the page opens, so the setting must be written before
    // OpenTable.
    ASSERT_TRUE(WriteProfileInt("Settings", "SDP", 1));
    print->m_nRenderingIntent = 1;
    OpenTable(false);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // setting would reach later tests. The list already filled keeps its six sizes.
    WriteProfileInt("Settings", "SDP", 0);
    ASSERT_EQ(table->m_pTableSizeBox->GetCount(), 6u);
    EXPECT_EQ(table->m_pTableSizeBox->GetString(0), "3X3X3");
    EXPECT_EQ(table->m_pTableSizeBox->GetString(1), "5X5X5");
    EXPECT_EQ(table->m_pIntentBox->GetCount(), 0u);
    // The page's own value now differs from the document's 1. Without the intent controls, storing
    // must leave the document's value alone.
    table->m_nRenderingIntent = 3;
    table->ExchangeDocData(false);
    EXPECT_EQ(print->m_nRenderingIntent, 1);
}

} // namespace
