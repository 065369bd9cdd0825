/*
 * Ties the numeric ids of the wizard's scan pages and their controls to the names they carry in
 * the XRC resources, and builds a page's window from them. One static table serves twice: a
 * template id is looked up in it for its XRC name, and the same table then goes to the panel
 * loader to number the controls. A small helper fills multi-line labels without letting them
 * outgrow their layout.
 */
#include "input/ScanPageIds.h"

#include "controls/PanelTemplate.h"

#include <wx/stattext.h>

namespace {

// A template without a row here has no name to load by, so a new page needs its row first. The
// result captions and values have one enumerator each and go on by offset: IDC_RESULT_VALUE4 is
// 1210 + 3 = 1213.
const PanelControlId kTable[] = {
    {"IDD_SCAN_REF_FILE", IDD_SCAN_REF_FILE},
    {"IDD_SCAN_INPUT_TARGET", IDD_SCAN_INPUT_TARGET},
    {"IDD_SCAN_CROP_TARGET", IDD_SCAN_CROP_TARGET},
    {"IDD_SCAN_CREATE_PROFILE", IDD_SCAN_CREATE_PROFILE},
    {"IDD_SCAN_CREATE_PROFILE_DC", IDD_SCAN_CREATE_PROFILE_DC},
    {"IDC_TARGET_GROUP", IDC_TARGET_GROUP},
    {"IDC_TARGET_TEXT", IDC_TARGET_TEXT},
    {"IDC_TARGET_TYPE", IDC_TARGET_TYPE},
    {"IDC_REFERENCE_GROUP", IDC_REFERENCE_GROUP},
    {"IDC_REFERENCE_TEXT", IDC_REFERENCE_TEXT},
    {"IDC_CHOOSE_REFERENCE", IDC_CHOOSE_REFERENCE},
    {"IDC_REFERENCE_NAME", IDC_REFERENCE_NAME},
    {"IDC_IMAGE_GROUP", IDC_IMAGE_GROUP},
    {"IDC_IMAGE_TEXT", IDC_IMAGE_TEXT},
    {"IDC_IMAGE_HERE", IDC_IMAGE_HERE},
    {"IDC_LOAD_IMAGE", IDC_LOAD_IMAGE},
    {"IDC_CROP_GROUP1", IDC_CROP_GROUP1},
    {"IDC_CROP_TEXT1", IDC_CROP_TEXT1},
    {"IDC_CROP_GROUP2", IDC_CROP_GROUP2},
    {"IDC_CROP_TEXT2", IDC_CROP_TEXT2},
    {"IDC_MAIN_IMAGE", IDC_MAIN_IMAGE},
    {"IDC_TOP_LEFT_IMAGE", IDC_TOP_LEFT_IMAGE},
    {"IDC_TOP_RIGHT_IMAGE", IDC_TOP_RIGHT_IMAGE},
    {"IDC_BOTTOM_LEFT_IMAGE", IDC_BOTTOM_LEFT_IMAGE},
    {"IDC_BOTTOM_RIGHT_IMAGE", IDC_BOTTOM_RIGHT_IMAGE},
    {"IDC_PROFILE_GROUP", IDC_PROFILE_GROUP},
    {"IDC_PROFILE_INTRO", IDC_PROFILE_INTRO},
    {"IDC_PROFILE_TEXT", IDC_PROFILE_TEXT},
    {"IDC_BUILD_PROGRESS", IDC_BUILD_PROGRESS},
    {"IDC_BUILD_PERCENT", IDC_BUILD_PERCENT},
    {"IDC_CREATE_PROFILE", IDC_CREATE_PROFILE},
    {"IDC_COMPLETE_GROUP", IDC_COMPLETE_GROUP},
    {"IDC_COMPLETE_ICON", IDC_COMPLETE_ICON},
    {"IDC_COMPLETE_TEXT", IDC_COMPLETE_TEXT},
    {"IDC_COMPLETE_FILE", IDC_COMPLETE_FILE},
    {"IDC_RESULT_CAPTION1", IDC_RESULT_CAPTION1},
    {"IDC_RESULT_CAPTION2", IDC_RESULT_CAPTION1 + 1},
    {"IDC_RESULT_CAPTION3", IDC_RESULT_CAPTION1 + 2},
    {"IDC_RESULT_CAPTION4", IDC_RESULT_CAPTION1 + 3},
    {"IDC_RESULT_CAPTION5", IDC_RESULT_CAPTION1 + 4},
    {"IDC_RESULT_VALUE1", IDC_RESULT_VALUE1},
    {"IDC_RESULT_VALUE2", IDC_RESULT_VALUE1 + 1},
    {"IDC_RESULT_VALUE3", IDC_RESULT_VALUE1 + 2},
    {"IDC_RESULT_VALUE4", IDC_RESULT_VALUE1 + 3},
    {"IDC_RESULT_VALUE5", IDC_RESULT_VALUE1 + 4},
    {"IDC_LIGHTNESS_GROUP", IDC_LIGHTNESS_GROUP},
    {"IDC_LIGHTNESS_TEXT", IDC_LIGHTNESS_TEXT},
    {"IDC_LIGHTNESS_DARKER", IDC_LIGHTNESS_DARKER},
    {"IDC_LIGHTNESS_LIGHTER", IDC_LIGHTNESS_LIGHTER},
    {"IDC_LIGHTNESS_NORMAL", IDC_LIGHTNESS_NORMAL},
    {"IDC_LIGHTNESS_MARK", IDC_LIGHTNESS_MARK},
    {"IDC_LIGHTNESS_SLIDER", IDC_LIGHTNESS_SLIDER},
};

} // namespace

// Searches the table by number; an id without a row gives an empty name, which
// LoadScanPageTemplate takes as failure.
wxString ScanPageXrcName(int id)
{
    for (const PanelControlId& e : kTable)
        if (e.id == id)
            return e.name;
    return {};
}

bool LoadScanPageTemplate(wxWindow* parent, int templateId, wxPanel*& out)
{
    const wxString name = ScanPageXrcName(templateId);
    // The empty name is tested first, so an unknown template id never reaches the loader and out
    // stays as the caller had it.
    return !name.empty() && LoadPanelTemplate(parent, name.utf8_str(), kTable, out);
}

void SetWrappedItemText(wxWindow* page, int id, const wxString& text)
{
    wxWindow* item = page ? page->FindWindow(id) : nullptr;
    if (!item)
        return;
    // Taken before the label changes, because a static may resize itself to fit new text; this is
    // the width to wrap at and the size to put back.
    const wxSize size = item->GetSize();
    item->SetLabel(text);
    if (auto* st = dynamic_cast<wxStaticText*>(item)) {
        st->Wrap(size.x);
        st->SetSize(size);
    }
}
