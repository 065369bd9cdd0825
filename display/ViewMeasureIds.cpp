/*
 * Ties the numeric ids of the measuring templates and controls to their XRC names through one
 * table, read in both directions. Going from id to name finds the template to load; going from
 * name to id numbers the windows once they exist. Loading a page chains these steps: look up the
 * name, build the panel with the table, then wrap its long texts.
 */
#include "display/ViewMeasureIds.h"

#include "controls/PanelTemplate.h"

#include <wx/panel.h>
#include <wx/stattext.h>

namespace {

// Each number appears once, and an id without a row has no name here. The ten steps count up from
// IDC_VIEW_STEP1, so IDC_VIEW_STEP10 is 1655 + 9 = 1664; their numbers must stay consecutive.
const PanelControlId kTable[] = {
    {"IDD_VIEW_LOW_RANGE_CRT", IDD_VIEW_LOW_RANGE_CRT},
    {"IDD_VIEW_LOW_RANGE_LCD", IDD_VIEW_LOW_RANGE_LCD},
    {"IDD_VIEW_LIGHTEST_BLACK_LCD_AGAIN", IDD_VIEW_LIGHTEST_BLACK_LCD_AGAIN},
    {"IDD_VIEW_LIGHTEST_BLACK_CRT", IDD_VIEW_LIGHTEST_BLACK_CRT},
    {"IDD_VIEW_DARKEST_BLACK", IDD_VIEW_DARKEST_BLACK},
    {"IDD_VIEW_LIGHTEST_BLACK", IDD_VIEW_LIGHTEST_BLACK},
    {"IDD_VIEW_BRIGHTNESS", IDD_VIEW_BRIGHTNESS},
    {"IDD_VIEW_LIGHTEST_BLACK_LCD", IDD_VIEW_LIGHTEST_BLACK_LCD},
    {"IDD_VIEW_LCD_ADJUST_CONT", IDD_VIEW_LCD_ADJUST_CONT},
    {"IDD_VIEW_LCD_ROOM_BRIGHTNESS", IDD_VIEW_LCD_ROOM_BRIGHTNESS},
    {"IDD_VIEW_LCD_MEASURE_CONT", IDD_VIEW_LCD_MEASURE_CONT},
    {"IDD_VIEW_LCD_ADJUST_BRIGHT", IDD_VIEW_LCD_ADJUST_BRIGHT},
    {"IDD_VIEW_LCD_MEASURE_BRIGHT", IDD_VIEW_LCD_MEASURE_BRIGHT},
    {"IDC_VIEW_PATCH", IDC_VIEW_PATCH},
    {"IDC_VIEW_DEVICE_PICTURE", IDC_VIEW_DEVICE_PICTURE},
    {"IDC_VIEW_PROGRESS", IDC_VIEW_PROGRESS},
    {"IDC_VIEW_SAMPLE", IDC_VIEW_SAMPLE},
    {"IDC_VIEW_PANE_PLACE", IDC_VIEW_PANE_PLACE},
    {"IDC_VIEW_SKIP", IDC_VIEW_SKIP},
    {"IDC_VIEW_MEASURE", IDC_VIEW_MEASURE},
    {"IDC_VIEW_BLACK_LABEL", IDC_VIEW_BLACK_LABEL},
    {"IDC_VIEW_VALUE", IDC_VIEW_VALUE},
    {"IDC_VIEW_STEP1", IDC_VIEW_STEP1},
    {"IDC_VIEW_STEP2", IDC_VIEW_STEP1 + 1},
    {"IDC_VIEW_STEP3", IDC_VIEW_STEP1 + 2},
    {"IDC_VIEW_STEP4", IDC_VIEW_STEP1 + 3},
    {"IDC_VIEW_STEP5", IDC_VIEW_STEP1 + 4},
    {"IDC_VIEW_STEP6", IDC_VIEW_STEP1 + 5},
    {"IDC_VIEW_STEP7", IDC_VIEW_STEP1 + 6},
    {"IDC_VIEW_STEP8", IDC_VIEW_STEP1 + 7},
    {"IDC_VIEW_STEP9", IDC_VIEW_STEP1 + 8},
    {"IDC_VIEW_STEP10", IDC_VIEW_STEP1 + 9},
    {"IDC_VIEW_SKIP_HINT", IDC_VIEW_SKIP_HINT},
    {"IDC_VIEW_SKIP_ICON", IDC_VIEW_SKIP_ICON},
    {"IDC_VIEW_CHECK", IDC_VIEW_CHECK},
    {"IDC_VIEW_WARNING", IDC_VIEW_WARNING},
    {"IDC_VIEW_WARNING_ICON", IDC_VIEW_WARNING_ICON},
    {"IDC_VIEW_COMPLETE", IDC_VIEW_COMPLETE},
    {"IDC_VIEW_READOUT", IDC_VIEW_READOUT},
    {"IDC_VIEW_GOOD", IDC_VIEW_GOOD},
    {"IDC_VIEW_HINT", IDC_VIEW_HINT},
    {"IDC_VIEW_HINT_LABEL", IDC_VIEW_HINT_LABEL},
    {"IDC_VIEW_ROOM_DIM", IDC_VIEW_ROOM_DIM},
    {"IDC_VIEW_ROOM_MODERATE", IDC_VIEW_ROOM_MODERATE},
    {"IDC_VIEW_ROOM_BRIGHT", IDC_VIEW_ROOM_BRIGHT},
    {"IDC_VIEW_LOW_TEXT1", IDC_VIEW_LOW_TEXT1},
    {"IDC_VIEW_LOW_TEXT2", IDC_VIEW_LOW_TEXT2},
    {"IDC_VIEW_LOW_TEXT3", IDC_VIEW_LOW_TEXT3},
    {"IDC_VIEW_LOW_NOTE", IDC_VIEW_LOW_NOTE},
};

} // namespace

wxString ViewMeasureXrcName(int id)
{
    // The header gives 1646 and 1648 two names each. The table holds just one of them, so looking
    // up IDC_VIEW_LUM_LABEL (1646) returns "IDC_VIEW_BLACK_LABEL".
    for (const PanelControlId& e : kTable)
        if (e.id == id)
            return e.name;
    return {};
}

void ApplyViewMeasureIds(wxWindow* root)
{
    ApplyPanelIds(root, kTable, sizeof(kTable) / sizeof(kTable[0]));
}

bool LoadViewMeasureTemplate(wxWindow* parent, int templateId, wxPanel*& out)
{
    const wxString name = ViewMeasureXrcName(templateId);
    // An id outside the table fails here, before any load is tried.
    if (name.empty() || !LoadPanelTemplate(parent, name.utf8_str(), kTable, out))
        return false;
    // Comes last because wrapping needs the widths from the loaded template and recognises the
    // excepted lines by their numeric ids.
    WrapTemplateTexts(out);
    return true;
}

void WrapTemplateTexts(wxWindow* root)
{
    if (!root)
        return;
    // Visits direct children only; a text inside a nested panel keeps its single line.
    for (wxWindow* child : root->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            const int id = text->GetId();
            // The width is taken before Wrap changes the control. In a control 200 pixels wide, a
            // label of 350 is wrapped at 200 and one of 120 is left alone; a width of 0 gives no
            // limit to wrap to.
            const int width = text->GetSize().x;
            // Short labels keep their alignment.
            if (id != IDC_VIEW_SAMPLE && id != IDC_VIEW_VALUE && width > 0 &&
                text->GetTextExtent(text->GetLabel()).x > width)
                text->Wrap(width);
        }
}
