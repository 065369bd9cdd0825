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

std::vector<WizardPage> MakeDisplayWizardPages()
{
    return {
        {new CViewOptions, {kViewOptionsPage, kViewOptionsAgainPage}},
        {new CViewSelectDeviceDlg, {kViewSelectDevicePage}},
        {new CWhitePointDlg, {kWhitePointPage}},
        {new CWhitePointAdvDlg, {kWhitePointAdvPage}},
        {new CViewSetupAdvPage, {kViewSetupAdvPage}},
        {new CProfileParametersDlg, {kProfileParametersPage}},
        {new CViewLcdMeasureCont, {kLcdMeasureContPage}},
        {new CViewLcdAdjustCont, {kLcdAdjustContPage}},
        {new CViewLcdMeasureBright, {kLcdMeasureBrightPage}},
        {new CViewLcdAdjustBright, {kLcdAdjustBrightPage}},
        {new CViewLcdBrightness, {kLcdBrightnessPage}},
        {new CViewLightestBlackDlg, {kLightestBlackPage}},
        {new CViewDarkestBlackDlg, {kDarkestBlackPage}},
        {new CViewBrightnessDlg, {kBrightnessPage}},
        {new CViewManualBrightSel, {kManualBrightSelPage}},
        {new CViewManualBright, {kManualBrightPage}},
        {new CQuarelSensorDlg, {kPatchMeasuringPage}},
        {new CCreateViewProfile, {}},
        {new CViewEvalReadPage, {kEvalReadPage}},
        {new CViewEvalTrendPage, {kEvalTrendPage}},
        {new CViewEditPage, {kCurveEditPage}},
        {new CViewMatchPage, {kMatchPage, kMatchAgainPage}},
    };
}
