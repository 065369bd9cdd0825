#pragma once
// The printer workflow's wizard: its pages in order and their page ids.

#include "wizard/WizardPage.h"

class CProofPrintDoc;

enum : int {
    kPrintSelectDataPage = 1,
    kPrintSelectDevicePage = 2,
    kLinearOptionsPage = 3,
    kLinearLocatePage = 4,
    kLinearReadPage = 5,
    kLinearStripReadPage = 6,
    kColorOptionsPage = 7,
    kColorLocatePage = 8,
    kColorReadPage = 9,
    kColorStripReadPage = 10,
    kColorStripReadPart2Page = 11,
    kPrintOptionsPage = 12,
    kCreatePrintProfilePage = 13,
    // The last id of the printer's range leads to the build page too.
    kPrintLastPageId = 14,
    // What a page's GetNextPageId/GetBackPageId give besides a page id: the
    // page next in order (the page dialog's default), or stay on this page.
    kPrintPageInOrder = -1,
    kPrintStayOnPage = -2,
};

// New pages of the printer wizard, in the order Next walks them; the caller
// owns them.
std::vector<WizardPage> MakePrinterWizardPages(CProofPrintDoc* doc);
