#pragma once
// The input workflow's wizard: its pages in order and their page ids.

#include "wizard/WizardPage.h"

enum : int {
    kScanRefFilePage = 15,
    kScanCreateProfilePage = 16,
};

// New pages of the input wizard, in the order Next walks them; the caller
// owns them.
std::vector<WizardPage> MakeInputWizardPages();
