// The Camvessa options dialog on the printer document itself: it opens at
// the document's counts and OK stores the new ones in the document.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "instruments/Camvessa.h"
#include "instruments/wx/CamvessaOptionsDlg.h"
#include "printer/ProofPrintDoc.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include <wx/slider.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

using namespace quarel::test;

namespace {

// The fixture starts the windowed program for each test and finishes it afterwards, and the test
// runs the dialog modally on that program's own printer document. ShowModal blocks, so the input
// comes from a CTicker callback that takes one step per call inside the modal loop. The counts are
// read before the dialog opens and again after OK, which checks the conversion between slider and
// document in both directions.
class CamvessaOptionsOnTheDocument : public ::testing::Test
{
protected:
    // Declared before program, so it is constructed first and destroyed last.
    shelltest::ShellEnv env;
    quarel::test::CProgramUnderTest program{quarel::test::CProgramUnderTest::Kind::Window};
    CamvessaOptionsOnTheDocument() : env("printer-camvessa-options") {}
    void SetUp() override { ASSERT_TRUE(program.Start()); }
    void TearDown() override { program.Finish(); }
};

} // namespace

TEST_F(CamvessaOptionsOnTheDocument, EditsTheDocumentsCounts)
{
    CProofPrintDoc* print = program.Shell().GetPrintDoc();
    ASSERT_TRUE(print);
    // A new document holds the counts' defaults.
    int averaging = 0, missed = 0;
    print->GetCamvessaCounts(averaging, missed);
    EXPECT_EQ(averaging, 7);
    EXPECT_EQ(missed, 12);

    ICamvessaOptionsDocument* document = print;
    // The callback returns a null pointer, so the dialog runs without an instrument.
    CCamvessaOptionsDlg dialog(program.MainFrame(), document, [] { return std::unique_ptr<CCamvessa>(); });
    int step = 0;
    CTicker ticker([&] {
        if (!dialog.IsShownOnScreen())
            return false;
        auto* slider = dynamic_cast<wxSlider*>(dialog.FindWindow(wxXmlResource::GetXRCID("IDC_CAMVESSA_SPEED")));
        wxWindow* number = dialog.FindWindow(wxXmlResource::GetXRCID("IDC_CAMVESSA_NUMBER"));
        if (!slider || !number) {
            ADD_FAILURE() << "no slider";
            // Without this, ShowModal would go on waiting and the failure would show as a hang.
            dialog.EndModal(wxID_CANCEL);
            return true;
        }
        switch (step++) {
        case 0:
            // Stored 7 opens at slider 9, showing 8.
            EXPECT_EQ(slider->GetValue(), 9);
            EXPECT_EQ(number->GetLabel(), "8");
            EXPECT_TRUE(PointerClick(slider, wxPoint(slider->GetSize().x / 2, slider->GetSize().y / 2)));
            return false;
        case 1: {
            wxUIActionSimulator keys;
            keys.Char(WXK_END);
            return false;
        }
        case 2:
            if (slider->GetValue() != 15) {
                // The switch has already raised step to 3; taking one back repeats case 2 on the
                // next tick until the End key has moved the slider.
                --step;
                return false;
            }
            EXPECT_EQ(number->GetLabel(), "14");
            EXPECT_TRUE(PointerClick(dialog.FindWindow(wxID_OK)));
            return true;
        }
        return true;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(ticker.Done());
    // OK at 15 stores 1 and 27 in the document.
    EXPECT_EQ(print->m_nCamvessaAveCount, 1);
    EXPECT_EQ(print->m_nCamvessaMissedCount, 27);
}
