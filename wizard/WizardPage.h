#pragma once
// One page of a workflow's wizard as the workflow lists it for the shell:
// the page and the page ids (numbered across the program) that lead to it.

#include <vector>

class CPageDialog;

struct WizardPage
{
    CPageDialog* page;
    std::vector<int> ids;
};
