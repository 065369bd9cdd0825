/*
 * Builds the printer wizard's page list: each entry pairs a newly allocated page object with the
 * page ids that lead to it. The document pointer passed in is handed to the pages that take one,
 * so they work on the same state, while the two locate pages are made without it.
 */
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

std::vector<WizardPage> MakePrinterWizardPages(CProofPrintDoc* doc)
{
    // Linear locate and colour locate, like the two colour strip parts, are separate objects of
    // one class, so members set on one page don't show up on its twin. The last page answers to
    // two ids, which is why 13 entries cover ids 1 to 14.
    return {
        {new CPrintSelectDataDlg(doc), {kPrintSelectDataPage}},
        {new CPrintSelectDeviceDlg(doc), {kPrintSelectDevicePage}},
        {new CLinearizationOptionsDlg(doc), {kLinearOptionsPage}},
        {new CLocatePatchesDlg, {kLinearLocatePage}},
        {new CLinearReadPatchesDlg(doc), {kLinearReadPage}},
        {new CLinearReadPatchesThrumDlg(doc), {kLinearStripReadPage}},
        {new CColorOptionsDlg(doc), {kColorOptionsPage}},
        {new CLocatePatchesDlg, {kColorLocatePage}},
        {new CColorReadPatchesDlg(doc), {kColorReadPage}},
        {new CColorReadPatchesThrumDlg(doc), {kColorStripReadPage}},
        {new CColorReadPatchesThrumDlg(doc), {kColorStripReadPart2Page}},
        {new CPrintOptionsDlg(doc), {kPrintOptionsPage}},
        {new CCreatePrintProfile(doc), {kCreatePrintProfilePage, kPrintLastPageId}},
    };
}
