/*
 * Creates the four input pages with new, in walking order; the first and last carry a page id, the
 * middle two none.
 */
#include "input/InputWizard.h"
#include "input/ScanCreateProfilePage.h"
#include "input/ScanCropTargetPage.h"
#include "input/ScanInputTargetPage.h"
#include "input/ScanRefFile.h"

std::vector<WizardPage> MakeInputWizardPages()
{
    return {
        {new CScanRefFile, {kScanRefFilePage}},
        {new CScanInputTargetPage, {}},
        {new CScanCropTargetPage, {}},
        {new CScanCreateProfilePage, {kScanCreateProfilePage}},
    };
}
