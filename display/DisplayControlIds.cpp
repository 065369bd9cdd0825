// The display workflow's templates and controls in the XRC name table.
// Built into every program that links the workflow (static libraries drop
// an unreferenced object), so the table is there before a page is made.
#include "wizard/ControlIds.h"
#include "display/ViewManualBright.h"

namespace {

const ControlIdName kIds[] = {
    {IDD_VIEW_MANUAL_BRIGHT_SEL, "IDD_VIEW_MANUAL_BRIGHT_SEL"},
    {IDD_VIEW_MANUAL_BRIGHT, "IDD_VIEW_MANUAL_BRIGHT"},
    {IDC_MANUAL_BOX1, "IDC_MANUAL_BOX1"},
    {IDC_MANUAL_BOX1 + 1, "IDC_MANUAL_BOX2"},
    {IDC_MANUAL_BOX1 + 2, "IDC_MANUAL_BOX3"},
    {IDC_MANUAL_BOX1 + 3, "IDC_MANUAL_BOX4"},
    {IDC_MANUAL_BOX1 + 4, "IDC_MANUAL_BOX5"},
    {IDC_MANUAL_BOX1 + 5, "IDC_MANUAL_BOX6"},
    {IDC_MANUAL_BACKGROUND, "IDC_MANUAL_BACKGROUND"},
    {IDC_MANUAL_PATCH, "IDC_MANUAL_PATCH"},
    {1622, "IDC_MANUAL_HEADING1"},
    {1623, "IDC_MANUAL_HEADING2"},
    {1624, "IDC_MANUAL_HEADING3"},
};

[[maybe_unused]] const bool kAdded = AddControlIds(kIds, std::size(kIds));

} // namespace
