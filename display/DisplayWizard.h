#pragma once
// The display workflow's wizard: its pages in order and their page ids.

#include "wizard/WizardPage.h"

class CProofViewDoc;

enum : int {
    kViewOptionsPage = 17,
    kViewSelectDevicePage = 18,
    kWhitePointPage = 19,
    kWhitePointAdvPage = 20,
    kViewSetupAdvPage = 21,
    kLcdMeasureContPage = 22,
    kLcdAdjustContPage = 23,
    kLcdMeasureBrightPage = 24,
    kLcdAdjustBrightPage = 25,
    kLcdBrightnessPage = 27,
    kLightestBlackPage = 28,
    kDarkestBlackPage = 29,
    kManualBrightSelPage = 30,
    kManualBrightPage = 31,
    kBrightnessPage = 32,
    kPatchMeasuringPage = 33,
    kProfileParametersPage = 34,
    kEvalReadPage = 35,
    kEvalTrendPage = 36,
    kCurveEditPage = 37,
    kMatchPage = 38,
    // The options page and the match page once more, as the match page's
    // Back and its return lead to them.
    kViewOptionsAgainPage = 39,
    kMatchAgainPage = 40,
};

// New pages of the display wizard, in the order Next walks them; the caller
// owns them.
std::vector<WizardPage> MakeDisplayWizardPages(CProofViewDoc* doc);
