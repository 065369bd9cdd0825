/*
 * Creates the display wizard's pages and ties each to the ids by which it can be reached. The
 * position in the list gives the walking order, while the ids only name jump targets.
 */
#include "display/DisplayWizard.h"
#include "display/CreateViewProfile.h"
#include "display/QuarelSensorDlg.h"
#include "display/ViewBlackLevelPages.h"
#include "display/ViewEditPage.h"
#include "display/ViewEvalReadPage.h"
#include "display/ViewEvalTrendPage.h"
#include "display/ViewLcdAdjustPages.h"
#include "display/ViewLcdMeasurePages.h"
#include "display/ViewManualBright.h"
#include "display/ViewMatchPage.h"
#include "display/ViewOptions.h"
#include "display/ViewSelectDeviceDlg.h"
#include "display/ViewSetupAdvPage.h"
#include "display/WhitePointPages.h"

std::vector<WizardPage> MakeDisplayWizardPages(CProofViewDoc* doc)
{
    // The ids do not follow the order: kProfileParametersPage is 34 but stands between 21 and 22,
    // so a new page must be placed by position. The options and match pages each have two ids for
    // a single object, so both ids lead to the same page with the same state. CCreateViewProfile
    // has no id and is placed by its position alone, after the patch measuring page.
    return {
        {new CViewOptions(doc), {kViewOptionsPage, kViewOptionsAgainPage}},
        {new CViewSelectDeviceDlg(doc), {kViewSelectDevicePage}},
        {new CWhitePointDlg(doc), {kWhitePointPage}},
        {new CWhitePointAdvDlg(doc), {kWhitePointAdvPage}},
        {new CViewSetupAdvPage(doc), {kViewSetupAdvPage}},
        {new CProfileParametersDlg(doc), {kProfileParametersPage}},
        {new CViewLcdMeasureCont(doc), {kLcdMeasureContPage}},
        {new CViewLcdAdjustCont(doc), {kLcdAdjustContPage}},
        {new CViewLcdMeasureBright(doc), {kLcdMeasureBrightPage}},
        {new CViewLcdAdjustBright(doc), {kLcdAdjustBrightPage}},
        {new CViewLcdBrightness(doc), {kLcdBrightnessPage}},
        {new CViewLightestBlackDlg(doc), {kLightestBlackPage}},
        {new CViewDarkestBlackDlg(doc), {kDarkestBlackPage}},
        {new CViewBrightnessDlg(doc), {kBrightnessPage}},
        {new CViewManualBrightSel(doc), {kManualBrightSelPage}},
        {new CViewManualBright(doc), {kManualBrightPage}},
        {new CQuarelSensorDlg(doc), {kPatchMeasuringPage}},
        {new CCreateViewProfile(doc), {}},
        {new CViewEvalReadPage(doc), {kEvalReadPage}},
        {new CViewEvalTrendPage(doc), {kEvalTrendPage}},
        {new CViewEditPage(doc), {kCurveEditPage}},
        {new CViewMatchPage(doc), {kMatchPage, kMatchAgainPage}},
    };
}
