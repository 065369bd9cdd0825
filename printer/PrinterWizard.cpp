#include "printer/PrinterWizard.h"
#include "printer/CreatePrintProfile.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrintSelectDeviceDlg.h"
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/reading/ColorReadPatchesThrumDlg.h"
#include "printer/reading/LinearReadPatchesDlg.h"
#include "printer/reading/LinearReadPatchesThrumDlg.h"
#include "printer/reading/LocatePatchesDlg.h"

std::vector<WizardPage> MakePrinterWizardPages()
{
    return {
        {new CPrintSelectDataDlg, {kPrintSelectDataPage}},
        {new CPrintSelectDeviceDlg, {kPrintSelectDevicePage}},
        {new CLinearizationOptionsDlg, {kLinearOptionsPage}},
        {new CLocatePatchesDlg, {kLinearLocatePage}},
        {new CLinearReadPatchesDlg, {kLinearReadPage}},
        {new CLinearReadPatchesThrumDlg, {kLinearStripReadPage}},
        {new CColorOptionsDlg, {kColorOptionsPage}},
        {new CLocatePatchesDlg, {kColorLocatePage}},
        {new CColorReadPatchesDlg, {kColorReadPage}},
        {new CColorReadPatchesThrumDlg, {kColorStripReadPage}},
        {new CColorReadPatchesThrumDlg, {kColorStripReadPart2Page}},
        {new CPrintOptionsDlg, {kPrintOptionsPage}},
        {new CCreatePrintProfile, {kCreatePrintProfilePage, kPrintLastPageId}},
    };
}
